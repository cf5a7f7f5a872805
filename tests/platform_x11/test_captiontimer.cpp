// The online-member view's caption timer on an X11 display: the view, made
// as the program makes it in a program of its own on the test's virtual
// display, closes another program's window whose title its settings list,
// and its own listed window, and leaves other titles alone. The view's
// period (3 s) is shortened for the test.

#include "x11fixture.h"

using namespace x11test;

namespace {

class CaptionTimer : public X11WindowClose {};

} // namespace

TEST_F(CaptionTimer, TheViewClosesAnotherProgramsListedWindow)
{
    auto advert = open(QStringLiteral("广告"));
    auto other = open(QStringLiteral("收银"));

    QProcess view;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    view.setProcessEnvironment(env);
    view.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    view.start(QStringLiteral(NOMI_MEMBER_VIEW), {QStringLiteral("20"), QStringLiteral("广告"), QStringLiteral("Game Window")});
    ASSERT_TRUE(view.waitForStarted(10000));
    QDeadlineTimer started(20000);
    while (!view.canReadLine() && !started.hasExpired() && view.waitForReadyRead(int(started.remainingTime()))) {
    }
    EXPECT_EQ(view.readLine().trimmed(), QByteArray("ready xcb 3000"));

    EXPECT_TRUE(advert->closedByDelete());
    EXPECT_EQ(readLine(view), QByteArray("own window closed"));
    EXPECT_TRUE(other->running());

    view.closeWriteChannel();
    ASSERT_TRUE(view.waitForFinished(10000));
    EXPECT_EQ(view.exitCode(), 0);
}
