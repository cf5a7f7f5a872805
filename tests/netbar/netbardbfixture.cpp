/*
 * Gives the configuration tests one scratch database per suite and a clean state per test. The
 * suite setup creates the database if a data source is configured, and the suite teardown deletes
 * it. Before each test the base tables are emptied, the key store is moved into the test's
 * temporary folder, the log sinks are set and a fresh DAL is opened. The helpers then write and
 * read systemconfig rows through the admin connection, apart from the code under test.
 */
#include "netbardbfixture.h"

#include "core/db/dblog.h"
#include "core/netbar/netbarenv.h"
#include "platform/registry/keystore.h"

dbtest::ScratchDatabase* NetBarDbTest::s_db = nullptr;

void NetBarDbTest::SetUpTestSuite()
{
    if (!dbtest::dataSource().isEmpty())
        s_db = new dbtest::ScratchDatabase(QStringLiteral("nomi_test_%1")
                                               .arg(QString::fromLatin1(::testing::UnitTest::GetInstance()
                                                                            ->current_test_suite()
                                                                            ->name())
                                                        .toLower()),
                                           true);
}

void NetBarDbTest::TearDownTestSuite()
{
    delete s_db;
    s_db = nullptr;
}

void NetBarDbTest::SetUp()
{
    // Has to come before the first use of s_db, which stays null when no data source is set.
    REQUIRE_DATABASE();
    ASSERT_TRUE(s_db->ok()) << s_db->error().toStdString();
    ASSERT_TRUE(m_dir.isValid());
    for (const char* table : {"systemconfig", "idtype", "pcclass", "netbarinfo", "memberclass", "cashregister"})
        ASSERT_EQ(db().exec(QStringLiteral("TRUNCATE TABLE %1").arg(QLatin1String(table))), QString());
    nomi::platform::KeyStore::setDefaultFolder(m_dir.filePath(QStringLiteral("registry")));
    nomi::core::setNetBarLogSink([this](const QString& line) { m_log << line; });
    nomi::core::setDbLogSink([](const QString&, quint32) {});
    m_dal = std::make_unique<CNomiDAL>(s_db->connectionString());
}

void NetBarDbTest::TearDown()
{
    // The sink holds this fixture's address, and the fixture is destroyed after each test, so the
    // sink must go first.
    nomi::core::setNetBarLogSink({});
    nomi::core::setDbLogSink({});
    nomi::platform::KeyStore::setDefaultFolder(QString());
}

void NetBarDbTest::seed(const char* key, int v1, int v2, const QString& v3, const char* type)
{
    // A null v3 is stored as SQL NULL, while an empty but non-null one is stored as empty text.
    const bool ok = db().admin().Execute(
        QStringLiteral("insert into systemconfig (keyId, keyType, keyName, keyString, keyValue1, keyValue2, keyValue3) "
                       "values (?, ?, ?, ?, ?, ?, ?)"),
        {m_nextKeyId++, QString::fromLatin1(type), QString::fromLatin1(key), QString::fromLatin1(key), v1, v2,
         v3.isNull() ? QVariant() : QVariant(v3)});
    ASSERT_TRUE(ok) << db().admin().GetErrorDescription().toStdString();
}

QString NetBarDbTest::row(const char* key)
{
    // concat_ws skips NULL arguments, so without ifnull a NULL column would shift the fields after
    // it.
    return db().scalar(QStringLiteral("select concat_ws('|', ifnull(keyType, '-'), ifnull(keyName, '-'), keyValue1, "
                                      "keyValue2, ifnull(keyValue3, '')) from systemconfig where keyString = ?"),
                       {QString::fromLatin1(key)});
}

QString NetBarDbTest::value3(const char* key)
{
    return db().scalar(
        QStringLiteral("select keyValue3 from systemconfig where keyString = ?"), {QString::fromLatin1(key)});
}

int NetBarDbTest::rows(const char* key)
{
    return db().scalar(QStringLiteral("select count(*) from systemconfig where keyString = '%1'")
                           .arg(QLatin1String(key)))
        .toInt();
}
