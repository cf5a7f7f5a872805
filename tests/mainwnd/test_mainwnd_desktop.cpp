// The main window and the desktop: skins that change the look of every
// window, the log of a change of the system time, the commands that start
// the desktop's calculator and text editor, and the frame brought forward
// at another program's request.

#include "mainwndtest.h"

// ---- skins ----

namespace {

QColor windowColour(const QWidget& w)
{
    return w.palette().color(QPalette::Window);
}

} // namespace

// The stored skin is applied when the frame is made; a chosen one at once,
// stored and marked. Each of the six gives every window (the frame, its
// views, a dialog made later) its own colours and a style; 32833 is stored
// but keeps the appearance in force and marks no item.
TEST(MainFrame, SkinsChangeTheLookOfEveryWindow)
{
    app();
    QTemporaryDir dir;
    nomi::platform::Profile profile(QStringLiteral("Corvanne"), QStringLiteral("Nomi"),
                                    nomi::platform::KeyStore(dir.path()));
    const QString section = QStringLiteral("BCGUI\\Workspace");
    const QString entry = QStringLiteral("ApplicationLook");
    ASSERT_TRUE(profile.writeProfileInt(section, entry, 32839));
    CMainFrame frame{MainFrameServices{}, {}, &profile};
    EXPECT_EQ(frame.ApplicationLook(), 32839u);
    EXPECT_TRUE(frame.Action(32839)->isChecked());
    // The dark one, still with dark text on the bars and in the fields.
    EXPECT_LT(windowColour(frame).lightness(), 150);
    EXPECT_LT(frame.palette().color(QPalette::WindowText).lightness(), 60);
    EXPECT_LT(frame.palette().color(QPalette::Text).lightness(), 60);

    const struct {
        UINT id;
        const char* style;
    } looks[] = {{32835, "fusion"}, {32837, "windows"}, {32838, "fusion"},
                 {32839, "fusion"}, {32840, "fusion"},  {32841, "fusion"}};
    QList<QRgb> seen;
    for (const auto& look : looks) {
        frame.OnCommand(look.id);
        EXPECT_EQ(frame.ApplicationLook(), look.id);
        EXPECT_EQ(profile.getProfileInt(section, entry, 0), int(look.id));
        EXPECT_EQ(QApplication::style()->name(), QLatin1String(look.style)) << look.id;
        const QColor window = windowColour(frame);
        EXPECT_FALSE(seen.contains(window.rgb())) << look.id;
        seen << window.rgb();
        EXPECT_EQ(windowColour(*frame.View()), window) << look.id;
        QDialog later;
        EXPECT_EQ(windowColour(later), window) << look.id;
        for (UINT skin : {32835u, 32837u, 32838u, 32839u, 32840u, 32841u})
            EXPECT_EQ(frame.Action(skin)->isChecked(), skin == look.id) << look.id << " " << skin;
    }
    const QColor last = windowColour(frame);
    frame.OnCommand(32833);
    EXPECT_EQ(profile.getProfileInt(section, entry, 0), 32833);
    EXPECT_EQ(windowColour(frame), last);
    for (UINT skin : {32835u, 32837u, 32838u, 32839u, 32840u, 32841u})
        EXPECT_FALSE(frame.Action(skin)->isChecked()) << skin;
}

// ---- the system time ----

namespace {

int linesWith(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? int(file.readAll().count(text)) : 0;
}

} // namespace

// A change of the system time is logged once, forwards or backwards; time
// that passes on both clocks (however long the program stood still) and a
// small correction are none.
TEST(MainFrame, LogsAChangeOfTheSystemTime)
{
    app();
    QTemporaryDir dir;
    CAppLog* log = CAppLog::GetInstance();
    const QString previous = log->GetLogPath();
    log->SetLogPath(dir.path());
    nomi::platform::ManualClock clock(QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
    MainFrameServices services;
    services.clock = &clock;
    CMainFrame frame{services};
    EXPECT_TRUE(frame.ClockTimer()->isActive());

    using namespace std::chrono_literals;
    const struct {
        const char* what;
        std::chrono::milliseconds both; // both clocks move
        qint64 wallOnlyMs;              // then the wall clock alone
        bool logged;
    } steps[] = {
        {"a tick", 2s, 0, false},
        {"a long stall", 1h, 0, false},
        {"set forward", 2s, 3600 * 1000, true},
        {"the check after", 2s, 0, false},
        {"set back", 2s, -600 * 1000, true},
        {"a small correction", 2s, 800, false},
        {"a small correction back", 2s, -900, false},
    };
    int expected = 0;
    for (const auto& step : steps) {
        clock.advance(step.both);
        if (step.wallOnlyMs != 0)
            clock.setNow(clock.now().addMSecs(step.wallOnlyMs));
        EXPECT_EQ(frame.CheckTimeChange(), step.logged) << step.what;
        expected += step.logged ? 1 : 0;
        EXPECT_EQ(linesWith(log->CurrentLogFilePath(), "CMainFrame::OnTimeChange"), expected) << step.what;
    }
    log->SetLogPath(previous);
}

// ---- brought forward ----

namespace {

// The windows in the order they were last raised (QEvent::ZOrderChange).
struct RaiseOrder : QObject {
    QList<QWidget*> windows;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ZOrderChange)
            if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow()) {
                windows.removeAll(w);
                windows.append(w);
            }
        return false;
    }
    // Whether `upper` was raised after `lower`.
    bool above(QWidget* upper, QWidget* lower) const { return windows.indexOf(upper) > windows.indexOf(lower); }
};

void pumpFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

// A second start of the program (the upgrader starts one after an update)
// asks the running copy's frame to come forward, through the message layer.
// The frame comes up, but the goods window the cashier works in, an open
// modal dialog and the program's other windows stay above it, and the
// cashier's window keeps the keyboard.
TEST(MainFrame, BroughtForwardItLowersNoWindowOfTheCashier)
{
    app();
    CMainFrame frame{MainFrameServices{}};
    frame.show();
    QDialog goods; // a modeless top-level window, as the goods window is
    goods.setWindowTitle(QStringLiteral("goods"));
    goods.show();
    QDialog notice(&frame); // a window of the frame's own
    notice.show();
    RaiseOrder order;
    qApp->installEventFilter(&order);
    goods.activateWindow();
    pumpFor(50);
    ASSERT_EQ(QApplication::activeWindow(), &goods);

    // The cashier works in the goods window.
    order.windows.clear();
    ASSERT_TRUE(nomi::platform::SetForegroundWindow(frame.Hwnd()));
    pumpFor(100);
    EXPECT_TRUE(order.windows.contains(&frame));
    EXPECT_TRUE(order.above(&goods, &frame));
    EXPECT_TRUE(order.above(&notice, &frame));
    EXPECT_EQ(order.windows.value(order.windows.size() - 1), &goods);
    EXPECT_EQ(QApplication::activeWindow(), &goods);

    // A modal dialog open over both.
    QDialog modal(&frame);
    modal.setModal(true);
    modal.show();
    pumpFor(50);
    order.windows.clear();
    frame.HandleMessage(nomi::platform::WM_ACTIVATE_REQUEST, 0, 0);
    pumpFor(50);
    EXPECT_TRUE(order.above(&modal, &frame));
    EXPECT_TRUE(order.above(&modal, &goods));
    EXPECT_EQ(QApplication::activeWindow(), &modal);
    modal.hide();

    // A minimised frame is shown again and, with no window of the cashier
    // active, takes the keyboard; a minimised goods window stays so.
    notice.hide();
    goods.showMinimized();
    frame.showMinimized();
    pumpFor(50);
    ASSERT_TRUE(nomi::platform::SetForegroundWindow(frame.Hwnd()));
    pumpFor(100);
    EXPECT_FALSE(frame.isMinimized());
    EXPECT_TRUE(goods.isMinimized());
    EXPECT_EQ(QApplication::activeWindow(), &frame);
    qApp->removeEventFilter(&order);
}

// ---- calculator and notepad ----

// The commands start the desktop's calculator and text editor: the first of
// the usual ones that is installed.
TEST(MainFrame, CalculatorAndNotepadStartTheDesktopsPrograms)
{
    app();
    QTemporaryDir bin;
    const QString marker = bin.filePath(QStringLiteral("started"));
    for (const char* name : {"galculator", "xcalc", "mousepad"}) {
        QFile script(bin.filePath(QLatin1String(name)));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho %1 >> '%2'\n").arg(QLatin1String(name), marker).toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()));
    {
        CMainFrame frame{MainFrameServices{}};
        frame.OnCommand(ID_CALC);
        frame.OnCommand(ID_NOTEPAD);
    }
    qputenv("PATH", path);
    QStringList started;
    QDeadlineTimer deadline(10000);
    while (started.size() < 2 && !deadline.hasExpired()) {
        QFile file(marker);
        if (file.open(QIODevice::ReadOnly))
            started = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
        QThread::msleep(20);
    }
    started.sort();
    EXPECT_EQ(started, (QStringList{QStringLiteral("galculator"), QStringLiteral("mousepad")}));
}
