// A set-up that fails (no database to be had, as on a full disk) fails each
// test of this program and ends it normally: no fixture, on its way up or
// down, uses what its set-up did not make. The program runs itself for
// this, its other tests on a data source that cannot be reached.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

TEST(FailedSetUp, FailsEveryTestWithoutACrash)
{
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    ASSERT_FALSE(self.isEmpty());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NOMI_DB_DSN"), QStringLiteral("NOMI_NO_SUCH_SOURCE"));
    env.insert(QStringLiteral("NOMI_DB_SOCKET"), QStringLiteral("/nonexistent/nomi-no-server.sock"));
    env.insert(QStringLiteral("NOMI_REQUIRE_DATABASE_TESTS"), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(self, {QStringLiteral("--gtest_filter=-FailedSetUp.*")});
    ASSERT_TRUE(child.waitForStarted(10000));
    const bool ended = child.waitForFinished(120000);
    const QString out = QString::fromLocal8Bit(child.readAll());
    ASSERT_TRUE(ended) << out.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(child.exitCode(), 1) << out.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("[  PASSED  ] 0 tests."))) << out.toStdString();
    for (const char* suite : {"ModifyPwd.", "ChangeNetId.", "Upgrade.", "PointExchange.", "AccountDialogLayout."})
        EXPECT_TRUE(out.contains(QLatin1String("[  FAILED  ] ") + QLatin1String(suite))) << suite;
}
