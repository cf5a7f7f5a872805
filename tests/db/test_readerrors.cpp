// The reads whose "none" has a meaning (a configuration row, the café's
// rounding rule, the cash register's last reserve): a read that failed
// keeps its error and is told apart from a row that is not there.

#include "core/db/readcheck.h"
#include "tablefixture.h"

#include <functional>

using dbtest::TableTest;

namespace {

// Runs the same three DAL reads through CheckedRead under different conditions and looks at the
// ReadFailure it returns. The reads come from one table of cases, each pairing a call with the
// database table it depends on. One test runs them with the tables in place; the other renames
// each table away in turn, then repeats the reads on a DAL whose data source does not exist.
class ReadErrorsTest : public TableTest {
protected:
    static void SetUpTestSuite() { openDatabase(QStringLiteral("nomi_test_readerrors")); }
    static void TearDownTestSuite() { closeDatabase(); }
    QStringList tables() const override
    {
        return {QStringLiteral("systemconfig"), QStringLiteral("netbarinfo"), QStringLiteral("shiftcash")};
    }

    struct Read {
        const char* name;
        // The table that is renamed away to make this read fail, so it must be one that run really
        // queries.
        const char* table;
        std::function<bool(CNomiDAL&)> run;
    };
    static std::vector<Read> reads()
    {
        return {
            {"GetSystemConfig", "systemconfig",
             [](CNomiDAL& dal) {
                 CSystemConfigItem item;
                 item.SetKeyString(QStringLiteral("LocalModeConfig"));
                 return dal.GetSystemConfig(item);
             }},
            {"GetRoundType", "netbarinfo",
             [](CNomiDAL& dal) {
                 // Starts at -1 so that the 0 expected below can only have been written by the
                 // read, with no row as well as after an error.
                 int roundType = -1;
                 const bool read = dal.GetRoundType(4101, roundType);
                 EXPECT_EQ(roundType, 0);
                 return read;
             }},
            {"GetLastRemainAmount", "shiftcash",
             [](CNomiDAL& dal) {
                 int remain = -1;
                 const bool read = dal.GetLastRemainAmount(remain);
                 EXPECT_EQ(remain, 0);
                 return read;
             }},
        };
    }
};

TEST_F(ReadErrorsTest, ARowThatIsNotThereIsNoFailure)
{
    for (const Read& r : reads()) {
        SCOPED_TRACE(r.name);
        const nomi::core::ReadFailure failure = nomi::core::CheckedRead(*m_dal, [&] { return r.run(*m_dal); });
        EXPECT_FALSE(failure.Failed()) << CNomiDAL::LastError().toStdString();
    }
}

TEST_F(ReadErrorsTest, AReadThatFailedKeepsItsError)
{
    for (const Read& r : reads()) {
        SCOPED_TRACE(r.name);
        const QString table = QString::fromLatin1(r.table);
        // shiftcash, for example, becomes shiftcash_away, so the read's query meets a missing
        // table while the connection itself still works.
        ASSERT_EQ(db().exec(QStringLiteral("rename table %1 to %1_away").arg(table)), QString());
        // Starts true, so the check for false also proves that CheckedRead ran the read.
        bool found = true;
        const nomi::core::ReadFailure failure =
            nomi::core::CheckedRead(*m_dal, [&] { return found = r.run(*m_dal); });
        EXPECT_FALSE(found);
        EXPECT_TRUE(failure.Failed());
        EXPECT_FALSE(CNomiDAL::LastError().isEmpty());
        EXPECT_EQ(db().exec(QStringLiteral("rename table %1_away to %1").arg(table)), QString());
    }

    CNomiDAL down(QStringLiteral("DSN=NO_SUCH_SOURCE_READERRORS;"));
    for (const Read& r : reads()) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(nomi::core::CheckedRead(down, [&] { return r.run(down); }).Failed());
    }
}

} // namespace
