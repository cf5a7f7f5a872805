// The program's start-up with fakes at its edges (login dialog, message
// boxes, the center report, companion programs; no database and no terminal
// link): the order of the steps, login OK and Cancel, a missing or broken
// text container, local mode, the companion program this copy started and
// ends, the restart that hands the single-instance object to the new copy,
// and a second start as a real second process that finds the first,
// asks its main window to come forward and ends silently.

#include "app/cashierapp.h"
#include "core/log/applog.h"
#include "core/util/workfolder.h"
#include "center/localmode/localmode.h"
#include "mainwnd/mainframe.h"
#include "platform/process/process.h"
#include "platform/winmsg/winmsg.h"

#include "../support/programapplication.h"
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <signal.h>
#include <unistd.h>

namespace {

// Every object of the platform layer (window classes, registry) lives in
// folders of this test run, set before anything reads them.
QString g_runtime;
const bool g_environment = [] {
    static QTemporaryDir runtime(QDir::tempPath() + QStringLiteral("/nomi-startup-XXXXXX"));
    g_runtime = runtime.path();
    QFile::setPermissions(g_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (qEnvironmentVariableIsEmpty("NOMI_STARTUP_FIRST_COPY")) {
        qputenv("XDG_RUNTIME_DIR", g_runtime.toLocal8Bit());
        qputenv("NOMI_REGISTRY_DIR", (g_runtime + QStringLiteral("/registry")).toLocal8Bit());
    }
    // Offscreen, on the desk's screen where the run names one.
    if (!qEnvironmentVariable("QT_QPA_PLATFORM").startsWith(QStringLiteral("offscreen")))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}();

int argc = 1;
char arg0[] = "app_startup";
char* argv[] = {arg0, nullptr};

// Never destroyed: Qt's input devices may go before it in the exit handlers.
QApplication& app()
{
    static QApplication* a = new testsupport::ProgramApplication(argc, argv);
    return *a;
}

// One work folder for the whole run (the settings object keeps its file):
// NomiBin with the program, the text library and a companion program that
// runs until it is ended; NomiConfig with the texts and the settings.
struct WorkFolder {
    QTemporaryDir dir;
    QString root;
    QString program;

    WorkFolder()
    {
        root = QDir(dir.path()).canonicalPath();
        QDir(root).mkpath(QStringLiteral("NomiBin"));
        QDir(root).mkpath(QStringLiteral("NomiConfig"));
        program = root + QStringLiteral("/NomiBin/Nomi");
        QFile::copy(QStringLiteral(NOMI_TEXTBANK_LIBRARY), root + QStringLiteral("/NomiBin/libTextbank.so"));
        QFile::copy(QStringLiteral(NOMI_SOURCE_DIR "/data/NomiConfig/Nomi0.grc"),
                    root + QStringLiteral("/NomiConfig/Nomi0.grc"));
        QFile hotKey(root + QStringLiteral("/NomiBin/NomiHotKey"));
        hotKey.open(QIODevice::WriteOnly);
        hotKey.write("#!/bin/sh\nexec sleep 60\n");
        hotKey.close();
        hotKey.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        SetLanguage(0);
        // The settings object takes its file from the work folder when it is
        // first used, which may be before the start-up sets it.
        nomi::core::setWorkFolder(root);
    }

    void SetLanguage(int language)
    {
        QFile ini(root + QStringLiteral("/NomiConfig/Nomi.ini"));
        ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
        ini.write(QByteArray("[Nomi]\r\nLanguageType=") + QByteArray::number(language) + "\r\n");
    }
};

WorkFolder& workFolder()
{
    static WorkFolder w;
    return w;
}

// What the edges saw, in order.
struct Record {
    QStringList steps;
    QStringList messages;
    QList<pid_t> started;
};

QString uniqueInstanceName()
{
    return QStringLiteral("Local\\NOMI_STARTUP_TEST_%1").arg(::getpid());
}

CCashierApp::Edges fakeEdges(Record& r, bool loginResult)
{
    CCashierApp::Edges e;
    e.programPath = workFolder().program;
    e.instanceName = uniqueInstanceName();
    e.useDatabase = false;
    e.startTerminalLink = false;
    e.startPhotoThread = false;
    e.login = [&r, loginResult] {
        CCashierApp* a = CCashierApp::GetInstance();
        // The main window exists, hidden, while the cashier logs in.
        const bool hiddenFrame = a && a->MainFrame() && !a->MainFrame()->isVisible();
        r.steps << (hiddenFrame ? QStringLiteral("login") : QStringLiteral("login without hidden frame"));
        return loginResult;
    };
    e.systemMessage = [&r](const QString& text, unsigned) { r.messages << text; };
    e.reportMachine = [&r] { r.steps << QStringLiteral("report"); };
    e.startProgram = [&r](const QString& program) {
        const pid_t pid = nomi::platform::startHiddenProgram(program);
        r.steps << QFileInfo(program).fileName();
        r.started << pid;
        return pid;
    };
    return e;
}

bool processGone(pid_t pid)
{
    return pid > 0 && (::kill(pid, 0) != 0 || !nomi::platform::isChildRunning(pid));
}

} // namespace

TEST(Startup, LoginOkShowsTheMainWindowAndExitEndsWhatThisCopyStarted)
{
    app();
    workFolder();
    Record r;
    SetLocalModeState(0);
    CCashierApp a(fakeEdges(r, true));
    ASSERT_TRUE(a.InitInstance());
    EXPECT_EQ(a.StopReason(), QString());
    // Work folder: the parent of the program's folder, also the current one.
    EXPECT_EQ(a.GetWorkPath(), workFolder().root);
    EXPECT_EQ(QDir::currentPath(), workFolder().root);
    // The companion program, the hidden frame at the login, then the report
    // to the center; the container of language 0 loaded without a message.
    EXPECT_EQ(r.steps, (QStringList{QStringLiteral("NomiHotKey"), QStringLiteral("login"), QStringLiteral("report")}));
    EXPECT_TRUE(r.messages.isEmpty()) << r.messages.join(u'\n').toStdString();
    ASSERT_NE(a.MainFrame(), nullptr);
    EXPECT_TRUE(a.MainFrame()->isVisible());
    EXPECT_TRUE(a.MainFrame()->windowTitle().endsWith(QStringLiteral(" - Mirrowen收银台")))
        << a.MainFrame()->windowTitle().toStdString();
    // Zupro's settings are written for it even though it is not installed.
    EXPECT_TRUE(QFile::exists(workFolder().root + QStringLiteral("/NomiBin/Zupro.ini")));

    ASSERT_EQ(r.started.size(), 1);
    ASSERT_GT(r.started[0], 0);
    EXPECT_TRUE(nomi::platform::isChildRunning(r.started[0]));
    a.ExitInstance();
    EXPECT_EQ(a.MainFrame(), nullptr);
    EXPECT_TRUE(processGone(r.started[0]));
}

TEST(Startup, LoginCancelStopsBeforeTheMainWindowShows)
{
    app();
    workFolder();
    Record r;
    SetLocalModeState(0);
    CCashierApp a(fakeEdges(r, false));
    EXPECT_FALSE(a.InitInstance());
    EXPECT_EQ(a.StopReason(), QStringLiteral("login"));
    EXPECT_EQ(r.steps, (QStringList{QStringLiteral("NomiHotKey"), QStringLiteral("login")})); // no report
    ASSERT_NE(a.MainFrame(), nullptr);
    EXPECT_FALSE(a.MainFrame()->isVisible());
    ASSERT_EQ(r.started.size(), 1);
    a.ExitInstance();
    EXPECT_TRUE(processGone(r.started[0])); // the copy's own hot-key program ends
}

// The program's order: its login window is drawn first and the hidden main
// window is built from the event loop right after, before the cashier has
// logged in; a login that ends before its window was drawn gets the frame
// after it. Either way the frame is shown after the login.
TEST(Startup, MainWindowIsBuiltOnceTheLoginWindowIsDrawn)
{
    app();
    workFolder();
    SetLocalModeState(0);
    for (const bool drawn : {true, false}) {
        Record r;
        CCashierApp::Edges e = fakeEdges(r, true);
        e.frameAfterLoginWindow = true;
        bool frameBeforeDrawn = true;
        bool hiddenFrameAtLogin = false;
        e.login = [&] {
            CCashierApp* a = CCashierApp::GetInstance();
            QDialog window;
            a->BuildFrameOnceDrawn(&window);
            frameBeforeDrawn = a->MainFrame() != nullptr;
            if (drawn) {
                window.show();
                for (int i = 0; i < 200 && !a->MainFrame(); ++i)
                    QCoreApplication::processEvents();
            }
            hiddenFrameAtLogin = a->MainFrame() && !a->MainFrame()->isVisible();
            return true;
        };
        CCashierApp a(e);
        ASSERT_TRUE(a.InitInstance()) << drawn;
        EXPECT_FALSE(frameBeforeDrawn) << drawn;
        EXPECT_EQ(hiddenFrameAtLogin, drawn);
        ASSERT_NE(a.MainFrame(), nullptr) << drawn;
        EXPECT_TRUE(a.MainFrame()->isVisible()) << drawn;
        a.ExitInstance();
    }
}

TEST(Startup, LocalModeSendsNoMachineReport)
{
    app();
    workFolder();
    Record r;
    SetLocalModeState(1);
    CCashierApp a(fakeEdges(r, true));
    EXPECT_TRUE(a.InitInstance());
    EXPECT_FALSE(r.steps.contains(QStringLiteral("report")));
    a.ExitInstance();
    SetLocalModeState(0);
}

TEST(Startup, TextContainerMissingOrBrokenIsReportedAndStartUpGoesOn)
{
    app();
    QFile broken(workFolder().root + QStringLiteral("/NomiConfig/Nomi5.grc"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a text container");
    broken.close();
    const struct {
        int language;
        QString message;
    } cases[] = {
        {7, workFolder().root + QStringLiteral("/NomiConfig/Nomi7.grc not exist")},
        {5, QStringLiteral("Loading Nomi.grc error!")},
    };
    for (const auto& c : cases) {
        workFolder().SetLanguage(c.language);
        Record r;
        CCashierApp a(fakeEdges(r, true));
        EXPECT_TRUE(a.InitInstance()) << c.language;
        EXPECT_EQ(r.messages, QStringList{c.message});
        EXPECT_TRUE(r.steps.contains(QStringLiteral("login"))); // start-up went on
        a.ExitInstance();
    }
    workFolder().SetLanguage(0);
}

// The restart (after a change of language): the program file runs again in
// place of this process, and at that moment the single-instance object is
// free for the new copy and the photo thread and the hot-key program are
// stopped. A program file that cannot be run changes nothing.
TEST(Startup, RestartFreesTheInstanceStopsWhatItStartedAndRunsTheProgramAgain)
{
    app();
    workFolder();
    Record r;
    SetLocalModeState(0);
    const QString instanceName = uniqueInstanceName() + QStringLiteral("_RESTART");
    auto instanceFree = [&] { return CQelInstance(instanceName, 4096).CreateInstance(); };
    QFile program(workFolder().program);
    ASSERT_TRUE(program.open(QIODevice::WriteOnly | QIODevice::Truncate));
    program.write("#!/bin/sh\nexit 0\n");
    program.close();
    ASSERT_TRUE(program.setPermissions(QFile::ReadOwner | QFile::WriteOwner));

    CCashierApp::Edges edges = fakeEdges(r, true);
    edges.instanceName = instanceName;
    edges.startPhotoThread = true;
    QStringList executed;
    CCashierApp* running = nullptr;
    edges.execProgram = [&](const QString& path) {
        executed << path;
        r.steps << (instanceFree() ? QStringLiteral("instance free") : QStringLiteral("instance held"));
        r.steps << (running->PhotoThreadRunning() ? QStringLiteral("photos running") : QStringLiteral("photos stopped"));
        r.steps << (processGone(r.started.value(0)) ? QStringLiteral("hot key ended") : QStringLiteral("hot key runs"));
        return true;
    };
    CCashierApp a(edges);
    running = &a;
    ASSERT_TRUE(a.InitInstance());
    ASSERT_EQ(r.started.size(), 1);
    ASSERT_TRUE(a.PhotoThreadRunning());
    r.steps.clear();

    // Not executable: nothing happens, the copy keeps running as it was.
    EXPECT_FALSE(a.RestartProgram());
    EXPECT_TRUE(executed.isEmpty());
    EXPECT_FALSE(instanceFree());
    EXPECT_TRUE(a.PhotoThreadRunning());
    EXPECT_TRUE(nomi::platform::isChildRunning(r.started[0]));

    ASSERT_TRUE(program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EXPECT_TRUE(a.RestartProgram());
    EXPECT_EQ(executed, QStringList{workFolder().program});
    EXPECT_EQ(r.steps.join(u',').toStdString(), "instance free,photos stopped,hot key ended");
    EXPECT_EQ(a.HotKeyProcess(), -1);

    QFile log(CAppLog::GetInstance()->CurrentLogFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << log.fileName().toStdString();
    EXPECT_TRUE(log.readAll().contains("Auto retart Nomi.exe"));
    a.ExitInstance();
}

// The first copy, run as a child process by the next test: it starts, logs
// in, says "ready", says "activated" when it is asked to come forward, and
// ends when its standard input closes.
TEST(SecondInstance, FirstCopy)
{
    const QString name = qEnvironmentVariable("NOMI_STARTUP_FIRST_COPY");
    if (name.isEmpty())
        GTEST_SKIP() << "runs only as the first copy of the next test";
    app();
    Record r;
    CCashierApp::Edges edges = fakeEdges(r, true);
    edges.instanceName = name;
    edges.startProgram = [](const QString&) { return pid_t(-1); };
    CCashierApp a(edges);
    ASSERT_TRUE(a.InitInstance());
    nomi::platform::SetActivateHandler(a.MainFrame()->Hwnd(), [] {
        std::fputs("activated\n", stdout);
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QApplication::quit();
    });
    QTimer::singleShot(30000, [] { QApplication::quit(); }); // never outlives the test
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    QApplication::exec();
    a.ExitInstance();
}

TEST(SecondInstance, FindsTheFirstCopyBringsItForwardAndEndsSilently)
{
    if (!qEnvironmentVariableIsEmpty("NOMI_STARTUP_FIRST_COPY"))
        GTEST_SKIP();
    app();
    const QString name = uniqueInstanceName() + QStringLiteral("_TWO");
    QProcess first;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NOMI_STARTUP_FIRST_COPY"), name);
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SecondInstance.FirstCopy")});
    ASSERT_TRUE(first.waitForStarted(10000));
    QByteArray out;
    while (!out.contains("ready\n") && first.waitForReadyRead(20000))
        out += first.readAllStandardOutput();
    ASSERT_TRUE(out.contains("ready\n")) << out.toStdString();

    Record r;
    CCashierApp::Edges edges = fakeEdges(r, true);
    edges.instanceName = name;
    {
        CCashierApp second(edges);
        EXPECT_FALSE(second.InitInstance());
        EXPECT_EQ(second.StopReason(), QStringLiteral("second"));
        EXPECT_EQ(second.MainFrame(), nullptr);
        second.ExitInstance();
    }
    // Nothing was shown, started or asked of the cashier.
    EXPECT_TRUE(r.steps.isEmpty()) << r.steps.join(u',').toStdString();
    EXPECT_TRUE(r.messages.isEmpty());

    while (!out.contains("activated\n") && first.waitForReadyRead(10000))
        out += first.readAllStandardOutput();
    EXPECT_TRUE(out.contains("activated\n")) << out.toStdString();

    first.closeWriteChannel();
    ASSERT_TRUE(first.waitForFinished(20000));
    out += first.readAllStandardOutput();
    EXPECT_EQ(first.exitCode(), 0) << out.toStdString();
}
