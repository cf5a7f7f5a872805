// The demo café's database as a café's: with the schema and the demo's rows
// (data/demo/*.sql) loaded, the net-bar and client configuration read every
// row they look for, so that a start logs no "Read … Error!", and the
// password rows hold digests of the demo's passwords, never the passwords.

#include "core/crypto/crypto.h"
#include "core/netbar/clientconfig.h"
#include "core/netbar/netbarconfig.h"
#include "netbardbfixture.h"
#include "tests/support/sqlfile.h"

#include <QDir>

namespace {

class DemoRows : public NetBarDbTest {
protected:
    void loadDemoRows()
    {
        const QDir demo(QStringLiteral(NOMI_DEMO_DIR));
        const QStringList files = demo.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
        ASSERT_FALSE(files.isEmpty());
        for (const QString& file : files) {
            for (const QString& statement : sqlfile::statementsOfFile(demo.filePath(file)))
                ASSERT_EQ(db().exec(statement), QString()) << file.toStdString() << ": " << statement.left(120).toStdString();
        }
    }
};

} // namespace

TEST_F(DemoRows, TheConfigurationFindsEveryRowItReads)
{
    loadDemoRows();
    CNetBarConfig netBar(m_dal.get(), ini());
    ASSERT_TRUE(netBar.LoadFromDB());
    CClientConfig client(m_dal.get());
    ASSERT_TRUE(client.Load());
    EXPECT_TRUE(log().filter(QStringLiteral(" Error!")).isEmpty()) << log().join(u'\n').toStdString();

    EXPECT_TRUE(netBar.IsBossPassword(QStringLiteral("boss")));
    EXPECT_FALSE(netBar.IsBossPassword(QStringLiteral("8888")));
    EXPECT_EQ(client.GetClientPassword(), nomi::core::MD5Hex(QStringLiteral("8888")).toUpper());
    EXPECT_TRUE(netBar.GetStandbyHost().isEmpty());
    for (const char* key : {"BossPwd", "clientPassword", "SETUP_PASSWORD"}) {
        SCOPED_TRACE(key);
        EXPECT_NE(value3(key), QStringLiteral("boss"));
        EXPECT_NE(value3(key), QStringLiteral("8888"));
    }
}
