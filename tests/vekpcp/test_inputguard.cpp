// The input guard against input injected for real: xdotool drives the X
// server's XTEST devices under Xvfb, as an input robot would, and the
// clicks and keys it makes must not reach a platform window unless the
// page allowed remote input, while the program's other windows get them.
// Runs under xvfb-run only (the test fails elsewhere).

#undef QT_NO_CAST_FROM_ASCII
#include "vekpcp/inputguard.h"

#include "vekpcptestapp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

using namespace nomi::vekpcp;

namespace {

QApplication& app()
{
    return vekpcptest::app("vekpcp_inputguard");
}

class LocalSession : public IRemoteSessionProbe {
public:
    bool IsRemoteSession() override { return false; }
};

// xdotool with these arguments, run to its end while events are handled.
bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(NOMI_XDOTOOL), arguments);
    if (!process.waitForStarted())
        return false;
    (void)QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool click(QWidget* widget)
{
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    return xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

// A top-level window with a button and a line edit, placed at `x`.
struct Window {
    QWidget top;
    QPushButton* button = new QPushButton(QStringLiteral("购买"), &top);
    QLineEdit* edit = new QLineEdit(&top);
    QPushButton* close = new QPushButton(QStringLiteral("×"), &top);
    int clicks = 0, closeClicks = 0;

    explicit Window(int x)
    {
        top.setGeometry(x, 40, 300, 200);
        button->setGeometry(20, 20, 120, 40);
        edit->setGeometry(20, 100, 200, 30);
        close->setGeometry(200, 20, 40, 40);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        QObject::connect(close, &QPushButton::clicked, [this] { ++closeClicks; });
        top.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&top));
    }
    // Gives the window and its line edit the keyboard.
    bool focus()
    {
        top.activateWindow();
        edit->setFocus();
        return QTest::qWaitFor([&] { return top.isActiveWindow() && edit->hasFocus(); }, 10000);
    }
};

TEST(InputGuard, RefusesClicksAndKeysOfTheXTestDevices)
{
    app();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "this test needs an X server (xvfb-run)";
    EXPECT_TRUE(XTestInputProbe().IsListening());
    CInputGuard& guard = CInputGuard::GetInstance();
    guard.Reset();
    guard.SetProbes(std::make_shared<LocalSession>(), nullptr);
    guard.Install();

    Window platform(0), desk(400);
    CInputGuard::Watch(&platform.top);
    CInputGuard::Free(platform.close);

    // A click on the platform's button, then one on the desk's: the X
    // server hands them over in this order, so once the desk's arrived the
    // platform's was dealt with.
    ASSERT_TRUE(click(platform.button));
    ASSERT_TRUE(click(desk.button));
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.clicks == 1; }, 10000));
    EXPECT_EQ(platform.clicks, 0);
    // A control left free (the window's close) takes the robot's click.
    ASSERT_TRUE(click(platform.close));
    EXPECT_TRUE(QTest::qWaitFor([&] { return platform.closeClicks == 1; }, 10000));
    EXPECT_EQ(platform.clicks, 0);

    ASSERT_TRUE(platform.focus());
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "30"}));
    ASSERT_TRUE(desk.focus());
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "abc"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.edit->text() == "abc"; }, 10000));
    EXPECT_EQ(platform.edit->text(), "");

    // The page allowed remote input: the same robot gets through.
    guard.EnableRemoteInput(true);
    ASSERT_TRUE(click(platform.button));
    EXPECT_TRUE(QTest::qWaitFor([&] { return platform.clicks == 1; }, 10000));
    ASSERT_TRUE(platform.focus());
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "30"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return platform.edit->text() == "30"; }, 10000));
    guard.Reset();
}

} // namespace
