// The input guard against input injected for real: xdotool drives the X
// server's XTEST devices under Xvfb, as an input robot would, and sends key
// and button events to windows as another X client; the clicks and keys it
// makes, and the text Qt's compose input method makes of its keys, must not
// reach a platform window unless the page allowed remote input, while the
// program's other windows get them. A probe that cannot reach the X server
// refuses every input to a platform window until it can. The repeats of a
// key the robot holds, a key behind a flood of pointer moves and text
// dropped from another program do not reach a platform window either.
// Runs under xvfb-run only (the test fails elsewhere).

#undef QT_NO_CAST_FROM_ASCII
#include "vekpcp/inputguard.h"

#include "vekpcp/pcplog.h"

#include "vekpcptestapp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>

using namespace nomi::vekpcp;

namespace {

QApplication& app()
{
    // Qt's compose input method (dead keys), the one the tests drive.
    static const bool compose = qputenv("QT_IM_MODULE", "compose");
    (void)compose;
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

bool moveTo(QWidget* widget)
{
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    return xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
}

bool click(QWidget* widget)
{
    return moveTo(widget) && xdotool({"click", "1"});
}

QString windowId(QWidget* widget)
{
    return QString::number(widget->window()->winId());
}

// A click another client sends to the window of `widget` (SendEvent), at
// the pointer, which is moved over `widget` first.
bool sendClick(QWidget* widget)
{
    return moveTo(widget) && xdotool({"click", "--window", windowId(widget), "1"});
}

// A top-level window with a button and a line edit, placed at `x`.
struct Window {
    QWidget top;
    QPushButton* button = new QPushButton(QStringLiteral("购买"), &top);
    QLineEdit* edit = new QLineEdit(&top);
    QPushButton* close = new QPushButton(QStringLiteral("×"), &top);
    int clicks = 0, closeClicks = 0;

    explicit Window(int x, int y = 40)
    {
        top.setGeometry(x, y, 300, 200);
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

// The guard with the built-in probe and a local session, installed.
CInputGuard& installGuard()
{
    CInputGuard& guard = CInputGuard::GetInstance();
    guard.Reset();
    guard.SetProbes(std::make_shared<LocalSession>(), nullptr);
    guard.Install();
    return guard;
}

TEST(InputGuard, RefusesKeysAndClicksAnotherClientSends)
{
    app();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "this test needs an X server (xvfb-run)";
    CInputGuard& guard = installGuard();
    Window platform(0), desk(400), other(400, 300);
    CInputGuard::Watch(&platform.top);
    CInputGuard::Free(platform.close);

    // Keys sent to another window of the program while the platform's has
    // the focus: Qt hands them to the focus, and the guard refuses them.
    // Then keys sent the same way while the desk has the focus reach it: Qt
    // takes sent keys, and once they arrived the first ones were dealt with.
    ASSERT_TRUE(platform.focus());
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "--window", windowId(&desk.top), "30"}));
    ASSERT_TRUE(desk.focus());
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "--window", windowId(&other.top), "ab"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.edit->text() == "ab"; }, 10000));
    EXPECT_EQ(platform.edit->text(), "");
    // Keys sent to the platform's window itself, wherever the focus is.
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "--window", windowId(&platform.top), "45"}));
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "--window", windowId(&other.top), "c"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.edit->text() == "abc"; }, 10000));
    EXPECT_EQ(platform.edit->text(), "");

    // Clicks sent to the platform's window, then to the desk's.
    ASSERT_TRUE(sendClick(platform.button));
    ASSERT_TRUE(sendClick(desk.button));
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.clicks == 1; }, 10000));
    EXPECT_EQ(platform.clicks, 0);
    // The window's close takes them.
    ASSERT_TRUE(sendClick(platform.close));
    EXPECT_TRUE(QTest::qWaitFor([&] { return platform.closeClicks == 1; }, 10000));
    EXPECT_EQ(platform.clicks, 0);

    // The page allowed remote input: sent input is remote input.
    guard.EnableRemoteInput(true);
    ASSERT_TRUE(sendClick(platform.button));
    EXPECT_TRUE(QTest::qWaitFor([&] { return platform.clicks == 1; }, 10000));
    guard.Reset();
}

// xdotool run while the program handles no event at all: the X server's
// events wait for it, as they would behind a busy window.
bool xdotoolWhileBusy(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(NOMI_XDOTOOL), arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// `count` moves of the pointer, back and forth, by the robot's pointer
// device (a relative move is device input; an absolute one only warps the
// pointer).
QStringList motionFlood(int count)
{
    QStringList moves;
    for (int i = 0; i < count; ++i)
        moves << "mousemove_relative" << "--" << QString::number(i % 2 ? -7 : 7) << "0";
    return moves;
}

TEST(InputGuard, RefusesTheRepeatsOfAKeyTheRobotHoldsAndKeysBehindAFloodOfMotion)
{
    app();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "this test needs an X server (xvfb-run)";
    CInputGuard& guard = installGuard();
    Window platform(0), desk(400);
    CInputGuard::Watch(&platform.top);

    // The X server repeats a held key by itself (the desk shows the
    // repeats); into the platform's window none of them arrives.
    struct Case {
        Window* window;
        bool takes;
    };
    for (const Case& c : {Case{&desk, true}, Case{&platform, false}}) {
        ASSERT_TRUE(c.window->focus());
        ASSERT_TRUE(xdotool({"keydown", "5"}));
        QTest::qWait(1000);
        ASSERT_TRUE(xdotool({"keyup", "5"}));
    }
    ASSERT_TRUE(desk.focus());
    ASSERT_TRUE(xdotool({"type", "x"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.edit->text().endsWith("x"); }, 10000));
    EXPECT_GT(desk.edit->text().count("5"), 3) << desk.edit->text().toStdString();
    EXPECT_EQ(platform.edit->text(), "");

    // A key amid more moves of the pointer than the probe keeps of them,
    // all made before the program looks: the key's own raw event is still
    // there when the key is judged.
    for (const Case& c : {Case{&desk, true}, Case{&platform, false}}) {
        ASSERT_TRUE(c.window->focus());
        ASSERT_TRUE(xdotoolWhileBusy(motionFlood(700) + QStringList{"key", "7"} + motionFlood(700)));
    }
    ASSERT_TRUE(desk.focus());
    ASSERT_TRUE(xdotool({"type", "y"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.edit->text().endsWith("y"); }, 10000));
    EXPECT_TRUE(desk.edit->text().endsWith("7y")) << desk.edit->text().toStdString();
    EXPECT_EQ(platform.edit->text(), "");
    guard.Reset();
}

TEST(InputGuard, RefusesDropsFromAnotherProgram)
{
    app();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "this test needs an X server (xvfb-run)";
    CInputGuard& guard = installGuard();
    Window platform(0), desk(400);
    CInputGuard::Watch(&platform.top);

    // Text dropped from outside the program (no drag of its own is under
    // way): the desk's line edit takes it, the platform's refuses it.
    for (Window* window : {&desk, &platform}) {
        QMimeData data;
        data.setText("42");
        const QPoint at = window->edit->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window->edit, &enter);
        EXPECT_EQ(enter.isAccepted(), window == &desk);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window->edit, &drop);
    }
    EXPECT_EQ(desk.edit->text(), "42");
    EXPECT_EQ(platform.edit->text(), "");
    guard.Reset();
}

// Maps a keycode that has no symbol to dead_acute, so that xdotool presses
// that key (a keymap of the Xvfb server has no dead keys).
bool mapDeadAcute()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return false;
    xcb_connection_t* connection = x11->connection();
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr);
    if (!mapping)
        return false;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
    const int perCode = mapping->keysyms_per_keycode;
    int free = -1;
    for (int i = 0; i < count && free < 0; ++i) {
        bool empty = true;
        for (int j = 0; j < perCode; ++j)
            empty = empty && syms[i * perCode + j] == 0;
        if (empty)
            free = setup->min_keycode + i;
    }
    std::free(mapping);
    if (free < 0)
        return false;
    const xcb_keysym_t deadAcute[2] = {0xfe51, 0xfe51};
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_change_keyboard_mapping_checked(connection, 1, xcb_keycode_t(free), 2, deadAcute));
    std::free(error);
    return error == nullptr;
}

TEST(InputGuard, AnInputMethodComposesNoTextOfInjectedKeys)
{
    app();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "this test needs an X server (xvfb-run)";
    ASSERT_TRUE(mapDeadAcute());
    CInputGuard& guard = installGuard();
    Window platform(0), desk(400);
    CInputGuard::Watch(&platform.top);

    // The input method takes the dead key and commits "é" on the "e": into
    // the desk's line edit, the robot's keys make the text.
    ASSERT_TRUE(desk.focus());
    ASSERT_TRUE(xdotool({"key", "--delay", "20", "dead_acute", "e"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.edit->text() == "é"; }, 10000));
    // Into the platform's, after a key typed there was taken, neither the
    // robot's keys nor the text the method makes of them arrive.
    ASSERT_TRUE(platform.focus());
    QTest::keyClick(platform.edit, Qt::Key_1);
    ASSERT_EQ(platform.edit->text(), "1");
    ASSERT_TRUE(xdotool({"key", "--delay", "20", "dead_acute", "e"}));
    ASSERT_TRUE(desk.focus());
    ASSERT_TRUE(xdotool({"key", "--delay", "20", "dead_acute", "a"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.edit->text() == "éá"; }, 10000));
    EXPECT_EQ(platform.edit->text(), "1");

    guard.EnableRemoteInput(true);
    ASSERT_TRUE(platform.focus());
    ASSERT_TRUE(xdotool({"key", "--delay", "20", "dead_acute", "e"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return platform.edit->text() == "1é"; }, 10000));
    guard.Reset();
}

TEST(InputGuard, AProbeThatCannotListenRefusesEverythingUntilItListens)
{
    app();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "this test needs an X server (xvfb-run)";
    QTemporaryDir logDir;
    CPcpLog& log = CPcpLog::GetInstance();
    const QString logBefore = log.GetFolder();
    log.SetFolder(logDir.path() + QLatin1Char('/'));
    Window platform(0), desk(400);
    CInputGuard::Watch(&platform.top);
    CInputGuard::Free(platform.close);

    // The probe's own connection goes to a display that is not there.
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":9731");
    CInputGuard& guard = installGuard();
    EXPECT_FALSE(guard.IsListening());
    EXPECT_FALSE(XTestInputProbe().IsListening());
    // Input made in the program itself passes the probe when it listens;
    // now the platform's window takes none of it, the rest of the program
    // and the window's close do.
    QTest::mouseClick(platform.button, Qt::LeftButton);
    QTest::keyClicks(platform.edit, "30");
    QTest::mouseClick(desk.button, Qt::LeftButton);
    QTest::mouseClick(platform.close, Qt::LeftButton);
    EXPECT_EQ(platform.clicks, 0);
    EXPECT_EQ(platform.edit->text(), "");
    EXPECT_EQ(desk.clicks, 1);
    EXPECT_EQ(platform.closeClicks, 1);

    // The server is there again: the next press makes the probe listen.
    qputenv("DISPLAY", display);
    QTest::mouseClick(platform.button, Qt::LeftButton);
    EXPECT_EQ(platform.clicks, 1);
    EXPECT_TRUE(guard.IsListening());
    guard.Reset();

    log.CloseFile();
    QByteArray text;
    for (const QString& name : QDir(logDir.path()).entryList({QStringLiteral("*.log")})) {
        QFile file(logDir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += file.readAll();
    }
    EXPECT_TRUE(text.contains("Input guard: cannot tell injected input (no connection to the X server :9731); "
                              "the pay-card windows take no input until it can"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Input guard: reads the X server's input again")) << text.toStdString();
    log.SetFolder(logBefore);
}

} // namespace
