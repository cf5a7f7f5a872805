// RZX Close ends this user's processes whose executable file is named
// rzxsurename, and no process that only calls itself so.

#include "realnamefixture.h"

#include "realname/rzx/rzxrealname.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace realnametest;
using namespace nomi::realname;

namespace {

using RzxClose = RealNameTest;

// Starts two sleeping processes, one running a copy of the sleep program under the searched file
// name and one that only carries that name as its first argument, then calls Close. The search
// must find the first alone, and only the first may end.
TEST_F(RzxClose, EndsTheStandInByItsExecutableOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString standIn = dir.filePath(QStringLiteral("rzxsurename"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), standIn));
    QFile::setPermissions(standIn, QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);

    QProcess real;
    real.start(standIn, {QStringLiteral("600")});
    ASSERT_TRUE(real.waitForStarted());
    // Another program that merely names itself so.
    QProcess pretender;
    pretender.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), QStringLiteral("exec -a rzxsurename /bin/sleep 600")});
    ASSERT_TRUE(pretender.waitForStarted());
    // Until exec has happened the process is still bash without the assumed name, and the check
    // below would prove nothing.
    ASSERT_TRUE(waitFor([&] {
        return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pretender.processId())).endsWith(QStringLiteral("/sleep"));
    }));

    const pid_t realPid = pid_t(real.processId());
    EXPECT_EQ(FindOwnProcessesByExecutable(QStringLiteral("rzxsurename")), QList<pid_t>{realPid});
    CRZXRealName rzx;
    EXPECT_TRUE(rzx.Close());
    EXPECT_TRUE(real.waitForFinished(20000));
    EXPECT_EQ(pretender.state(), QProcess::Running);
    EXPECT_TRUE(m_log.contains(QStringLiteral("Ending rzxsurename (pid %1)").arg(realPid)));
    // The survivor would otherwise sleep on for up to ten minutes.
    pretender.kill();
    pretender.waitForFinished();
}

} // namespace
