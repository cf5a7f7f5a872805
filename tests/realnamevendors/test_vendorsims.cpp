// The vendors against their simulated outside programs (sim/realname): the
// YBWW bridge stand-in kept running by the watchdog and handing a person
// over, the RZX console and rzxsurename, the GLW console windows and the GLW
// in-channel sender. Window titles, classes and single-instance names are
// per user, so this program takes a runtime folder of its own.

#include "realnamefixture.h"
#include "shots.h"

#include "core/text/stringcontainer.h"
#include "core/util/workfolder.h"
#include "ui/base/controlid.h"
#include "platform/winmsg/winmsg.h"
#include "realname/dereg/realnamederegdlg.h"
#include "realname/glw/glwrealname.h"
#include "app/realnameparts.h"
#include "realname/rzx/rzxrealname.h"
#include "realname/ybww/ybwwrealname.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdlib>

using namespace realnametest;
using namespace nomi::realname;
namespace platform = nomi::platform;

namespace {

// Before any window or named object exists.
const bool g_privateRuntime = [] {
    static QTemporaryDir runtime(QDir::tempPath() + QStringLiteral("/vendorsims-XXXXXX"));
    return runtime.isValid() && ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()).constData(), 1) == 0;
}();

QString binary(const QString& name)
{
    return QStringLiteral(NOMI_BIN_DIR "/") + name;
}

// Runs the event loop until the condition holds (or a generous limit).
bool waitUntil(const std::function<bool()>& condition)
{
    QDeadlineTimer limit(20000);
    while (!condition()) {
        if (limit.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A simulated program, its output collected as it comes.
struct Sim {
    QProcess process;
    QString output;

    Sim() { process.setProcessChannelMode(QProcess::MergedChannels); }
    ~Sim()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    bool start(const QString& program, const QStringList& arguments, const QString& readyText)
    {
        process.start(program, arguments);
        return process.waitForStarted() && waitForText(readyText);
    }
    QString read()
    {
        output += QString::fromUtf8(process.readAll());
        return output;
    }
    bool waitForText(const QString& text)
    {
        return waitUntil([&] { return read().contains(text); });
    }
};

class VendorSims : public RealNameTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(g_privateRuntime);
        RealNameTest::SetUp();
    }
};

// Runs a command of a simulated program to its end; its output.
QString run(const QString& program, const QStringList& arguments)
{
    Sim sim;
    sim.process.start(program, arguments);
    waitUntil([&] { return sim.process.state() == QProcess::NotRunning; });
    return sim.read();
}

// Process ids of the bridge starts recorded in the bridge's log.
QList<qint64> bridgeStarts(const QString& folder)
{
    QList<qint64> pids;
    QFile log(folder + QStringLiteral("/YB2Nomi.log"));
    if (!log.open(QIODevice::ReadOnly | QIODevice::Text))
        return pids;
    static const QRegularExpression started(QStringLiteral("^(\\d+) started YBWW$"), QRegularExpression::MultilineOption);
    auto it = started.globalMatch(QString::fromUtf8(log.readAll()));
    while (it.hasNext())
        pids << it.next().captured(1).toLongLong();
    return pids;
}

QString bridgeLog(const QString& folder)
{
    QFile log(folder + QStringLiteral("/YB2Nomi.log"));
    return log.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(log.readAll()) : QString();
}

TEST_F(VendorSims, YbwwBridgeStandInIsRestartedAndHandsAPersonOver)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString folder = work.filePath(QStringLiteral("NomiRealName"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::copy(QStringLiteral(NOMI_STAGE_DIR "/NomiRealName/YB2Nomi"), folder + QStringLiteral("/YB2Nomi")));
    // Its libraries, found beside it in ../NomiBin as in the work folder:
    // links to the staged files, but copies of the helper programs that
    // write their command lines beside themselves, so that nothing is
    // written into the staged folder.
    const QString bin = work.filePath(QStringLiteral("NomiBin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    const QStringList writesBesideItself = {QStringLiteral("Vumo"), QStringLiteral("Ostrel"),
                                            QStringLiteral("CorvanneAuditProxy")};
    for (const QFileInfo& staged : QDir(QStringLiteral(NOMI_BIN_DIR)).entryInfoList(QDir::Files)) {
        const QString to = bin + QLatin1Char('/') + staged.fileName();
        if (writesBesideItself.contains(staged.fileName()))
            ASSERT_TRUE(QFile::copy(staged.absoluteFilePath(), to));
        else if (!staged.fileName().endsWith(QLatin1String(".args")))
            ASSERT_TRUE(QFile::link(staged.absoluteFilePath(), to));
    }
    // The program's own way of finding and starting the bridge; the bridge
    // writes its hand-off into this test's key store.
    RealNameEdges edges = realNameEdges();
    edges.programs = ProgramRealNameEdges(work.path()).programs;
    edges.workPath = work.path();
    setRealNameEdges(edges);
    qputenv("NOMI_REGISTRY_DIR", QFile::encodeName(m_dir.filePath(QStringLiteral("registry"))));

    CYBWWRealName ybww(std::chrono::milliseconds(20));
    // Nomi's main window: 0x464 becomes a notification of type 0.
    QObject mainWindow;
    int notices = 0;
    const platform::HWND hwnd = platform::RegisterWindow(&mainWindow, [&](platform::UINT msg, platform::WPARAM w, platform::LPARAM) {
        if (msg != 0x464)
            return platform::LRESULT(0);
        ++notices;
        return platform::LRESULT(ybww.OnRealNameMsg(w == 999 ? 999 : 0, nullptr, 0));
    });
    ASSERT_TRUE(platform::RegisterWindowClass(hwnd, QStringLiteral("NOMI_MAINWINDOW_CLASS")));

    ASSERT_TRUE(ybww.Open());
    ASSERT_TRUE(waitFor([&] { return bridgeStarts(folder).size() == 1; })) << qPrintable(bridgeLog(folder));
    EXPECT_FALSE(m_log.contains(ybww.BridgePath() + QStringLiteral(" 不存在！不能正常刷卡")));

    // The bridge hands a person over: Hc1-Hc3, then 0x464.
    const QString handed = run(folder + QStringLiteral("/YB2Nomi"),
                               {QStringLiteral("handoff"), QStringLiteral(" ") + QLatin1String(kUnknownCard),
                                QStringLiteral("王 小明"), QStringLiteral(" 男 ")});
    EXPECT_TRUE(handed.startsWith(QStringLiteral("handed over by %1").arg(bridgeStarts(folder).value(0)))) << qPrintable(handed);
    ASSERT_TRUE(waitFor([&] { return notices == 1 && bridgeLog(folder).contains(QStringLiteral("0x464 answered 0")); }))
        << qPrintable(bridgeLog(folder));
    ASSERT_EQ(m_dialogs->registered.size(), 1);
    const CIdentityInfo& person = m_dialogs->registered.first();
    EXPECT_EQ(person.GetSerialNum(), QLatin1String(kUnknownCard));
    EXPECT_EQ(person.GetIdNumber(), QLatin1String(kUnknownCard));
    EXPECT_EQ(person.GetName(), QStringLiteral("王小明"));
    EXPECT_EQ(person.m_nSex, 0);
    EXPECT_EQ(person.m_nIdType, 11);

    // The bridge ends: the watchdog starts another.
    run(folder + QStringLiteral("/YB2Nomi"), {QStringLiteral("quit")});
    ASSERT_TRUE(waitFor([&] { return bridgeStarts(folder).size() == 2; })) << qPrintable(bridgeLog(folder));
    EXPECT_NE(bridgeStarts(folder).at(0), bridgeStarts(folder).at(1));

    EXPECT_TRUE(ybww.Close());
    EXPECT_FALSE(ybww.IsWatchdogRunning());
    // With the watchdog's short period, a start it made while the last
    // bridge was still starting up may win the name late: quit until the
    // name is free.
    platform::NamedMutex name;
    EXPECT_TRUE(waitFor([&] {
        run(folder + QStringLiteral("/YB2Nomi"), {QStringLiteral("quit")});
        return !name.open(kYbwwBridgeName);
    }));
    qunsetenv("NOMI_REGISTRY_DIR");
}

TEST_F(VendorSims, RzxConsoleGetsTheCommandsAndCloseEndsOnlyRzxsurename)
{
    Sim console;
    ASSERT_TRUE(console.start(binary(QStringLiteral("nomi-sim-rzxconsole")), {}, QStringLiteral("ready")));
    Sim sureName;
    ASSERT_TRUE(sureName.start(binary(QStringLiteral("rzxsurename")), {}, QStringLiteral("runs")));

    const qint64 sureNamePid = sureName.process.processId();
    CRZXRealName rzx;
    EXPECT_EQ(rzx.InvokeRealName(2, nullptr, 0), 1);
    EXPECT_TRUE(console.waitForText(QStringLiteral("command 2 (report a card lost)")));
    EXPECT_EQ(rzx.InvokeRealName(100, "123456789012", 0), 1);
    EXPECT_TRUE(console.waitForText(QStringLiteral("deregister 3456789012 (10 bytes)"))) << qPrintable(console.output);

    // Close ends rzxsurename by SIGTERM, and nothing else.
    rzx.SetTerminateGrace(std::chrono::minutes(1));
    EXPECT_TRUE(rzx.Close());
    EXPECT_TRUE(sureName.process.waitForFinished(20000));
    EXPECT_TRUE(sureName.read().contains(QStringLiteral("ended by signal 15"))) << qPrintable(sureName.output);
    EXPECT_TRUE(m_log.contains(QStringLiteral("Ending rzxsurename (pid %1)").arg(sureNamePid)))
        << qPrintable(m_log.join(QLatin1Char('\n')));
    EXPECT_EQ(console.process.state(), QProcess::Running);

    // One that ignores SIGTERM is killed once the grace is over.
    Sim stubborn;
    ASSERT_TRUE(stubborn.start(binary(QStringLiteral("rzxsurename")), {QStringLiteral("--ignore-term")}, QStringLiteral("runs")));
    const qint64 pid = stubborn.process.processId();
    rzx.SetTerminateGrace(std::chrono::milliseconds(0));
    EXPECT_TRUE(rzx.Close());
    EXPECT_TRUE(stubborn.process.waitForFinished(20000));
    EXPECT_EQ(stubborn.process.exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(m_log.contains(QStringLiteral("Killing rzxsurename (pid %1)").arg(pid)));
    EXPECT_EQ(console.process.state(), QProcess::Running);
}

TEST_F(VendorSims, GlwConsoleWindowsGetTheCommands)
{
    CGLWRealName glw;
    {
        // The pre-opening list alone is the target.
        Sim prepare;
        ASSERT_TRUE(prepare.start(binary(QStringLiteral("nomi-sim-glw")), {QStringLiteral("console"), QStringLiteral("--prepare")},
                                  QStringLiteral("ready")));
        EXPECT_EQ(glw.InvokeRealName(1, nullptr, 0), 1);
        EXPECT_TRUE(prepare.waitForText(QStringLiteral("预开户列表: command 1")));
    }
    // With MessageForm, the message goes there and the console is shown.
    Sim console;
    ASSERT_TRUE(console.start(binary(QStringLiteral("nomi-sim-glw")), {QStringLiteral("console")}, QStringLiteral("ready")));
    EXPECT_EQ(glw.InvokeRealName(4, nullptr, 0), 1);
    EXPECT_TRUE(console.waitForText(QStringLiteral("MessageForm: command 4")));
    EXPECT_TRUE(console.waitForText(QStringLiteral("控制台6: ")));
    EXPECT_FALSE(console.read().contains(QStringLiteral("控制台6: command")));
}

TEST_F(VendorSims, GlwSenderRecordsAreReadAsSent)
{
    CGLWRealName glw;
    ASSERT_TRUE(glw.Open());
    const auto send = [&](const QStringList& arguments) {
        return run(binary(QStringLiteral("nomi-sim-glw")), QStringList{QStringLiteral("--channel"), m_inChannel} + arguments);
    };
    // A known member with nothing to activate: 1.
    EXPECT_TRUE(send({QStringLiteral("send101"), QLatin1String(kCardNumber), QLatin1String(kCardNumber), QStringLiteral("111"),
                      QStringLiteral("pw"), QStringLiteral("卡会员")})
                    .contains(QStringLiteral("message 101 answered 1")));
    // A new person: every field of the record reaches the register dialog.
    EXPECT_TRUE(send({QStringLiteral("send101"), QLatin1String(kUnknownCard), QStringLiteral("110101199001014323"),
                      QStringLiteral("335"), QStringLiteral("secret"), QStringLiteral("李四")})
                    .contains(QStringLiteral("message 101 answered 0")));
    ASSERT_EQ(m_dialogs->registered.size(), 1);
    const CIdentityInfo& person = m_dialogs->registered.first();
    EXPECT_EQ(person.GetSerialNum(), QLatin1String(kUnknownCard));
    EXPECT_EQ(person.GetIdNumber(), QStringLiteral("110101199001014323"));
    EXPECT_EQ(person.m_nIdType, 20);
    EXPECT_EQ(person.GetPassword(), QStringLiteral("secret"));
    EXPECT_EQ(person.GetName(), QStringLiteral("李四"));
    // 102 without the force flag: no member id 2, a member 1.
    EXPECT_TRUE(send({QStringLiteral("send102"), QLatin1String(kUnknownCard), QStringLiteral("T1"), QStringLiteral("10.0.0.1"),
                      QStringLiteral("0")})
                    .contains(QStringLiteral("message 102 answered 2")));
    EXPECT_TRUE(send({QStringLiteral("send102"), QLatin1String(kCardNumber), QStringLiteral("T1"), QStringLiteral("10.0.0.1"),
                      QStringLiteral("0")})
                    .contains(QStringLiteral("message 102 answered 1")));
    glw.Close();
}

// The de-registration dialog takes its texts from the container of each
// language and passes the shared layout check in both.
TEST_F(VendorSims, DeRegDialogInBothLanguages)
{
    const QString workFolder = nomi::core::workFolder();
    shots::UseProgramLook();
    struct Language {
        const char* tag;
        const char* container;
        QString caption, label, ok;
    };
    const QList<Language> languages = {
        {"zh", "Nomi0.grc", QStringLiteral("注销临时卡"), QStringLiteral("上网账号："), QStringLiteral("确定")},
        {"en", "Nomi1.grc", QStringLiteral("De-register temporary card"), QStringLiteral("Account:"), QStringLiteral("OK")},
    };
    for (const Language& language : languages) {
        SCOPED_TRACE(language.tag);
        ASSERT_TRUE(CStringContainer::GetInstance().Load(QStringLiteral(TEXTBANK_LIBRARY),
                                                         QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/") +
                                                             QLatin1String(language.container)));
        CRealNameDeRegDlg dlg;
        dlg.show();
        QApplication::processEvents();
        EXPECT_EQ(dlg.windowTitle(), language.caption);
        EXPECT_EQ(qobject_cast<QLabel*>(dlg.GetDlgItem(CRealNameDeRegDlg::IDC_STATIC_ACCOUNT))->text(), language.label);
        EXPECT_EQ(qobject_cast<QPushButton*>(dlg.GetDlgItem(nomi::ui::IDOK))->text(), language.ok);
        shots::Check(&dlg, QStringLiteral("realname"), QStringLiteral("dereg"),
                     QLatin1String(language.tag) == QLatin1String("zh") ? shots::Chinese : shots::English);
    }
    nomi::core::setWorkFolder(workFolder);
}

} // namespace
