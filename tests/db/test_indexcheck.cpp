// The start-up's look at the indexes of the café's tables: which of the
// indexes its locks, once-only checks and hand-over reads rely on are
// missing, told once in the log with the statement that makes each; the
// tables are left as they are.

#include "core/db/indexcheck.h"
#include "dbfixture.h"

#include <gtest/gtest.h>

#include "core/db/nomidal.h"

using dbtest::LogCapture;
using dbtest::ScratchDatabase;

namespace {

class IndexCheckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!dbtest::dataSource().isEmpty())
            s_db = new ScratchDatabase(QStringLiteral("nomi_test_indexcheck"), true);
    }
    static void TearDownTestSuite()
    {
        delete s_db;
        s_db = nullptr;
    }
    void SetUp() override
    {
        REQUIRE_DATABASE();
        ASSERT_TRUE(s_db->ok()) << s_db->error().toStdString();
    }
    static QStringList names(const QList<nomi::core::IndexNeed>& needs)
    {
        QStringList out;
        for (const nomi::core::IndexNeed& need : needs)
            out << need.table + u'(' + need.columns.join(u'|') + u')';
        return out;
    }
    static ScratchDatabase* s_db;
};

ScratchDatabase* IndexCheckTest::s_db = nullptr;

TEST_F(IndexCheckTest, MissingIndexesAreFoundAndLoggedOnceWithoutChangingTheTables)
{
    CNomiDAL dal(s_db->connectionString());
    QList<nomi::core::IndexNeed> missing;
    {
        // The base tables have them all: nothing to say.
        LogCapture log;
        ASSERT_TRUE(nomi::core::FindMissingIndexes(dal, missing));
        EXPECT_TRUE(missing.isEmpty()) << names(missing).join(u' ').toStdString();
        nomi::core::LogMissingCafeIndexes(dal);
        for (const QString& line : log.lines())
            EXPECT_FALSE(line.startsWith(QLatin1String("0|"))) << line.toStdString();
    }

    // A café whose credited table has neither index, whose retailvoucher
    // has none on the time and whose cardopen keeps one on the time only.
    for (const char* sql : {"alter table credited drop index cr_memberid, drop index cr_creditdate",
                            "alter table retailvoucher drop index rv_time",
                            "alter table cardopen drop index co_memberid",
                            "alter table activemember drop index am_memberid",
                            // an index whose first column is another does not serve
                            "alter table credited add index cr_other (netBarId, memberId)"})
        ASSERT_EQ(s_db->exec(QString::fromLatin1(sql)), QString()) << sql;
    ASSERT_TRUE(nomi::core::FindMissingIndexes(dal, missing));
    EXPECT_EQ(names(missing), (QStringList{QStringLiteral("activemember(memberId)"),
                                           QStringLiteral("credited(memberId|creditDate)"),
                                           QStringLiteral("retailvoucher(voucherTime|userId)")}));

    const QString indexesBefore = s_db->scalar(
        QStringLiteral("select count(*) from information_schema.STATISTICS where TABLE_SCHEMA = database()"));
    LogCapture log;
    nomi::core::LogMissingCafeIndexes(dal);
    QStringList told;
    for (const QString& line : log.lines()) {
        if (line.startsWith(QLatin1String("0|")))
            told << line;
    }
    ASSERT_EQ(told.size(), 1) << told.join(u'\n').toStdString();
    // Each with the statement that makes it and what the café meets meanwhile.
    EXPECT_TRUE(told[0].contains(QLatin1String("credited (memberId or creditDate) for the once-only check of a credit: "
                                               "without it each credit reads the whole table")));
    EXPECT_TRUE(told[0].contains(QLatin1String("\"alter table credited add index nomi_credited_memberid (memberId)\"")));
    EXPECT_TRUE(told[0].contains(QLatin1String("activemember (memberId) for the member's turn of a credit: without it "
                                               "each credit locks every online member's row")));
    EXPECT_TRUE(told[0].contains(QLatin1String("retailvoucher (voucherTime or userId")));
    EXPECT_FALSE(told[0].contains(QLatin1String("cardopen")));
    EXPECT_EQ(s_db->scalar(QStringLiteral(
                  "select count(*) from information_schema.STATISTICS where TABLE_SCHEMA = database()")),
              indexesBefore);

    // The statements told make what is missing.
    for (const nomi::core::IndexNeed& need : missing)
        ASSERT_EQ(s_db->exec(need.create), QString()) << need.create.toStdString();
    ASSERT_TRUE(nomi::core::FindMissingIndexes(dal, missing));
    EXPECT_TRUE(missing.isEmpty()) << names(missing).join(u' ').toStdString();
}

// The private server stores and compares table names in lower case, as a
// café's Windows server: nothing to say (the case-sensitive server is
// db_tablecase's).
TEST_F(IndexCheckTest, AServerThatComparesTableNamesInLowerCaseIsNotTold)
{
    CNomiDAL dal(s_db->connectionString());
    nomi::core::TableNameCase found;
    ASSERT_TRUE(nomi::core::ReadTableNameCase(dal, found)) << CNomiDAL::LastError().toStdString();
    EXPECT_FALSE(found.caseSensitive);
    LogCapture log;
    nomi::core::LogTableNameCase(dal);
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.startsWith(QLatin1String("0|"))) << line.toStdString();
}

TEST_F(IndexCheckTest, IndexesThatCannotBeReadAreSaidSo)
{
    CNomiDAL down(QStringLiteral("DSN=NO_SUCH_SOURCE_INDEXCHECK;"));
    QList<nomi::core::IndexNeed> missing{nomi::core::CafeIndexNeeds().first()};
    EXPECT_FALSE(nomi::core::FindMissingIndexes(down, missing));
    EXPECT_TRUE(missing.isEmpty());
    LogCapture log;
    nomi::core::LogMissingCafeIndexes(down);
    bool said = false;
    for (const QString& line : log.lines())
        said = said || line.contains(QLatin1String("could not be read"));
    EXPECT_TRUE(said) << log.lines().join(u'\n').toStdString();
}

} // namespace
