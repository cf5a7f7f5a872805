#include "tablefixture.h"

#include "schemaupdate.h"

namespace dbtest {

std::unique_ptr<ScratchDatabase> makeTableDatabase(const QString& name, QString* updateFailure)
{
    auto db = std::make_unique<ScratchDatabase>(name, true);
    if (!db->ok())
        return db;
    const QString failure = updateSchema(*db);
    if (updateFailure)
        *updateFailure = failure;
    return db;
}

QString TableTest::s_updateFailure;

std::unique_ptr<ScratchDatabase> TableTest::s_db;

void TableTest::openDatabase(const QString& name)
{
    if (!dataSource().isEmpty())
        s_db = makeTableDatabase(name, &s_updateFailure);
}

void TableTest::closeDatabase()
{
    s_db.reset();
    nomi::core::setDalContext(nullptr);
}

void TableTest::SetUp()
{
    REQUIRE_DATABASE();
    ASSERT_TRUE(s_db && s_db->ok()) << (s_db ? s_db->error().toStdString() : std::string("no database"));
    ASSERT_TRUE(s_updateFailure.isEmpty()) << "Nomi's schema update failed: " << s_updateFailure.toStdString();
    for (const QString& table : tables())
        ASSERT_EQ(s_db->exec(QStringLiteral("TRUNCATE TABLE %1").arg(table)), QString()) << table.toStdString();
    m_ctx = std::make_shared<FakeDalContext>();
    nomi::core::setDalContext(m_ctx);
    m_dal = std::make_unique<CNomiDAL>(s_db->connectionString());
}

void TableTest::TearDown()
{
    if (m_dal) {
        // After a lost link the DAL's worker checks the other connections
        // with a round trip of its own (a bounded step): the count is of
        // the callers' connections once it rests.
        EXPECT_TRUE(m_dal->WaitUntilWorkerRests(std::chrono::seconds(10)));
        EXPECT_EQ(m_dal->GetInUseCount(), 0u) << "a pooled connection was not given back";
    }
}

}  // namespace dbtest
