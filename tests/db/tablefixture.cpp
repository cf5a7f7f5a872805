#include "tablefixture.h"

#include "core/db/updatedbthread.h"

namespace dbtest {

std::unique_ptr<ScratchDatabase> makeTableDatabase(const QString& name)
{
    auto db = std::make_unique<ScratchDatabase>(name, true);
    if (!db->ok())
        return db;
    CNomiDAL dal(db->connectionString());
    CUpdateDBThread thread(&dal, name);
    if (thread.Start(0))
        thread.Wait();
    return db;
}

std::unique_ptr<ScratchDatabase> TableTest::s_db;

void TableTest::openDatabase(const QString& name)
{
    if (!dataSource().isEmpty())
        s_db = makeTableDatabase(name);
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
    for (const QString& table : tables())
        ASSERT_EQ(s_db->exec(QStringLiteral("TRUNCATE TABLE %1").arg(table)), QString()) << table.toStdString();
    m_ctx = std::make_shared<FakeDalContext>();
    nomi::core::setDalContext(m_ctx);
    m_dal = std::make_unique<CNomiDAL>(s_db->connectionString());
}

void TableTest::TearDown()
{
    if (m_dal) {
        EXPECT_EQ(m_dal->GetInUseCount(), 0u) << "a pooled connection was not given back";
    }
}

}  // namespace dbtest
