#include "app/cashierapp.h"

#include "app/programneighbours.h"
#include "mainwnd/netbarcfg/dlgnetbarconfig.h"
#include "app/goodsparts.h"
#include "app/missingparts.h"
#include "app/paycardplatform.h"
#include "app/realnameparts.h"
#include "app/schemaupdatewindow.h"
#include "center/cashier/centeradapters.h"
#include "center/cashier/currentcashier.h"
#include "center/dialogs/cashierui.h"
#include "center/dialogs/nomilogindlg.h"
#include "center/duty/shiftreport.h"
#include "center/localmode/localmode.h"
#include "core/config/cashierconfig.h"
#include "core/db/indexcheck.h"
#include "core/db/nomidal.h"
#include "core/db/updatedbthread.h"
#include "core/log/applog.h"
#include "core/netbar/netbarenv.h"
#include "core/netbar/netbarconfig.h"
#include "core/util/helpers.h"
#include "core/util/workfolder.h"
#include "core/voice/tts.h"
#include "mainwnd/databasenotice.h"
#include "mainwnd/mainframe.h"
#include "mainwnd/outputbar/outputrows.h"
#include "mainwnd/outputbar/programoutputbar.h"
#include "mainwnd/smallwindows.h"
#include "mainwnd/programviews.h"
#include "members/checkout/allcheckoutentry.h"
#include "members/current/currentmember.h"
#include "members/bundletime/netbarbundletime.h"
#include "platform/http/httpclient.h"
#include "platform/process/process.h"
#include "platform/registry/keystore.h"
#include "platform/text/ini.h"
#include "terminals/localserver.h"
#include "terminals/membercheck.h"
#include "terminals/views/activememberview.h"
#include "ui/base/controlid.h"
#include "ui/base/looks.h"
#include "ui/base/qttranslations.h"
#include "ui/msgbox/msgboxdlg.h"
#include "ui/web/webloader.h"
#include "core/text/stringcontainer.h"
#include "realname/photo/photofiles.h"
#include "realname/realname.h"
#include "realname/realnameseams.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHostInfo>
#include <QImageReader>
#include <QMessageBox>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <cstdio>

#include <unistd.h>

using nomi::mainwnd::CMainFrame;

namespace {

CCashierApp* g_app = nullptr;

void appLog(const QString& text)
{
    CAppLog::GetInstance()->Write(text);
}

} // namespace

// The start-up measurement (bench/bench_startup): one line with the memory
// of the process, how many shared libraries it has mapped, how many of them
// are Qt WebEngine's and whether the pay-card platform is among them.
static void ReportWindow(const char* window)
{
    long rssKb = 0, hwmKb = 0;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                rssKb = line.mid(6).trimmed().split(' ').value(0).toLong();
            else if (line.startsWith("VmHWM:"))
                hwmKb = line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    QSet<QByteArray> libraries;
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (maps.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : maps.readAll().split('\n')) {
            const qsizetype slash = line.indexOf('/');
            if (slash >= 0 && line.contains(".so"))
                libraries.insert(line.mid(slash));
        }
    }
    qlonglong webEngine = 0, payCard = 0;
    for (const QByteArray& library : std::as_const(libraries)) {
        webEngine += library.contains("WebEngine") ? 1 : 0;
        payCard += library.endsWith("/libVekPcp.so") ? 1 : 0;
    }
    std::printf("%s rss_kb=%ld hwm_kb=%ld libraries=%lld webengine=%lld paycard=%lld\n", window, rssKb, hwmKb,
                qlonglong(libraries.size()), webEngine, payCard);
    std::fflush(stdout);
}

// The line, then the process ends without its exit work.
static void ReportWindowAndExit(const char* window)
{
    ReportWindow(window);
    ::_exit(0);
}

// The measurement of the login (NOMI_EXIT_AT_MAIN_WINDOW): once the login
// window is up and the hidden main window is built (as when a cashier
// starts typing), the line "login-window"; then the account and the
// password are read from standard input, a line each, typed into the
// window and OK is pressed.
static void LogInFromStandardInput(CNomiLoginDlg& dialog)
{
    auto* poll = new QTimer(&dialog);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, &dialog, [poll, &dialog] {
        const CCashierApp* app = CCashierApp::GetInstance();
        if (!app || !app->MainFrame())
            return;
        poll->stop();
        ReportWindow("login-window");
        auto readLine = [] {
            char buffer[256] = {};
            if (!std::fgets(buffer, sizeof buffer, stdin))
                ::_exit(3);
            return QString::fromLocal8Bit(buffer).trimmed();
        };
        const QString account = readLine();
        const QString password = readLine();
        nomi::ui::SetWindowText(nomi::ui::GetDlgItem(&dialog, CNomiLoginDlg::IDC_COMBO_ACCOUNT), account);
        nomi::ui::SetWindowText(nomi::ui::GetDlgItem(&dialog, CNomiLoginDlg::IDC_EDIT_PWD), password);
        if (auto* ok = qobject_cast<QAbstractButton*>(nomi::ui::GetDlgItem(&dialog, nomi::ui::IDOK)))
            ok->click();
    });
    poll->start();
}

void CCashierApp::ReportMainWindowForMeasurement()
{
    // After the start-up, once the event loop runs with the main window up.
    if (qEnvironmentVariableIsSet("NOMI_EXIT_AT_MAIN_WINDOW"))
        QTimer::singleShot(0, [] { ReportWindowAndExit("main-window"); });
}

QString GetOperationTypeName(int index)
{
    return nomi::mainwnd::OperationKindName(index);
}

CCashierApp::Edges CCashierApp::Edges::program(const QString& programPath)
{
    Edges e;
    e.programPath = programPath;
    e.login = [] {
        CNomiLoginDlg dialog;
        if (CCashierApp* app = CCashierApp::GetInstance())
            app->BuildFrameOnceDrawn(&dialog);
        // The start-up measurement (bench/bench_startup): the program ends
        // as soon as the login window is up and its event loop runs; or it
        // logs in with what it reads and ends once the main window is up.
        if (qEnvironmentVariableIsSet("NOMI_EXIT_AT_LOGIN_WINDOW"))
            QTimer::singleShot(0, &dialog, [] { ReportWindowAndExit("login-window"); });
        else if (qEnvironmentVariableIsSet("NOMI_EXIT_AT_MAIN_WINDOW"))
            LogInFromStandardInput(dialog);
        return dialog.DoModal() == nomi::ui::IDOK;
    };
    e.systemMessage = [](const QString& text, unsigned) {
        QMessageBox box(QMessageBox::Critical, QString(), text, QMessageBox::Ok);
        box.exec();
    };
    e.frameAfterLoginWindow = true;
    e.reportMachine = [] { nomi::center::currentCashier()->AssetStatus(); };
    e.startProgram = [](const QString& program) { return nomi::platform::startHiddenProgram(program); };
    const QString bin = QFileInfo(programPath).absolutePath();
    e.webViewLibrary = bin + QStringLiteral("/libNomiWeb.so");
    e.payCardLibrary = bin + QStringLiteral("/libVekPcp.so");
    e.speechLibrary = bin + QStringLiteral("/libNomiSpeech.so");
    e.soundLibrary = bin + QStringLiteral("/libNomiSound.so");
    e.execProgram = [](const QString& program) {
        const QByteArray path = QFile::encodeName(program);
        char* argv[] = {const_cast<char*>(path.constData()), nullptr};
        ::execv(path.constData(), argv);
        return false;
    };
    return e;
}

CCashierApp::CCashierApp(Edges edges) : m_edges(std::move(edges))
{
    g_app = this;
}

CCashierApp::~CCashierApp()
{
    ExitInstance();
    if (g_app == this)
        g_app = nullptr;
}

CCashierApp* CCashierApp::GetInstance()
{
    return g_app;
}

bool CCashierApp::InitInstance()
{
    // 1. Environment: one running copy; a second start brings the first
    // copy's main window forward and ends silently.
    m_instance = std::make_unique<CQelInstance>(m_edges.instanceName, 4096);
    const bool firstCopy = m_instance->CreateInstance();
    if (!firstCopy && !m_instance->ErrorString().isEmpty()) {
        // Not a second copy: the named objects cannot be made (a runtime
        // folder refused). Said, never a silent end.
        const QString why = m_instance->ErrorString();
        appLog(QStringLiteral("Nomi cannot start: ") + why);
        if (m_edges.systemMessage)
            m_edges.systemMessage(QStringLiteral("Nomi cannot start: ") + why, nomi::ui::MB_ICONERROR);
        m_instance.reset();
        m_stopReason = QStringLiteral("runtime folder");
        return false;
    }
    if (!firstCopy) {
        m_instance->UpdateInstanceData(false);
        m_instance->ActiveMainWnd();
        m_instance.reset();
        m_stopReason = QStringLiteral("second");
        return false;
    }
    // The terminal-server link ends when the event loop is about to end;
    // the windows that show it and the threads that use it end first (this
    // connection is made before the link exists, so it runs before).
    if (QCoreApplication* application = QCoreApplication::instance()) {
        m_quitWatch = std::make_unique<QObject>();
        QObject::connect(application, &QCoreApplication::aboutToQuit, m_quitWatch.get(), [this] { closeWindows(); });
    }
    m_workPath = nomi::core::workFolderForProgram(m_edges.programPath);
    nomi::core::setWorkFolder(m_workPath);
    // What an earlier version left open to other accounts is narrowed.
    for (const QString& error : nomi::core::narrowWorkFolder(m_workPath))
        appLog(QStringLiteral("cannot make private: ") + error);
    QDir::setCurrent(m_workPath);
    nomi::core::AppendToPathVariable(m_workPath + QStringLiteral("/NomiScan"));
    nomi::core::AppendToPathVariable(m_workPath + QStringLiteral("/NomiRealName"));

    // 2. Services.
    m_profile = std::make_unique<nomi::platform::Profile>();
    m_profile->writeProfileString(QStringLiteral("Setting"), QStringLiteral("WorkPath"), m_workPath);
    nomi::ui::setAppServices(this);
    // The parts loaded on first use write why one cannot be loaded to the
    // program log.
    nomi::app::LogPartsToProgramLog();
    // The panes' web view: its library is loaded when the first view is
    // made, after the login window. A part that cannot be loaded when it is
    // first used tells the log why and the cashier what will not work; so
    // do the web views when the web engine would end the program (run as
    // root with its sandbox on): the program goes on without them.
    if (!m_edges.webViewLibrary.isEmpty()) {
        const QString webView = m_edges.webViewLibrary;
        nomi::ui::InstallWebViewLibrary(
            webView, [webView](const QString& reason) {
                nomi::app::ReportMissingPart(nomi::app::Part::WebView, webView, reason);
            },
            [](const QString& reason) { nomi::app::ReportWebViewsRefused(reason); });
    }
    nomi::platform::http::SetMissingLibraryHandler([](const QString& reason) {
        nomi::app::ReportMissingPart(nomi::app::Part::HttpLibrary, nomi::platform::http::LibraryFileName(), reason);
    });
    // The schema update has the database to itself. It runs on its own
    // thread while this one reads the settings file, the texts and the
    // fonts, which need no database, so that the two waits overlap; the
    // café's configuration is read from the database once it is done.
    CUpdateDBThread update;
    if (m_edges.useDatabase)
        update.Start();
    CCashierConfig* settings = CCashierConfig::GetInstance();
    settings->Load();
    appLog(QString::asprintf("language type: %d", settings->GetLanguageType()));
    loadTexts();
    loadWindowResources();
    // An ALTER of a big table may take minutes: a window says so meanwhile,
    // and after a minute offers to start without the rest of the update.
    nomi::app::WaitForSchemaUpdate(update, std::chrono::milliseconds(700), [&update] { update.Stop(); });
    if (m_edges.useDatabase) {
        // A configuration that could not be read from the database is said
        // once (the program then goes on with the ini copy), in the texts
        // of the language chosen.
        nomi::core::setNetBarTextSource([](int id) { return LoadTextOr(static_cast<unsigned>(id), QString()); });
        nomi::core::setDatabaseFailureNotice([say = m_edges.systemMessage](const QString& text) {
            if (say)
                say(text, nomi::ui::MB_ICONWARNING);
        });
        CNetBarConfig::GetInstance();
        // Whether the café's tables have the indexes the desk's checks need:
        // told once in the log (one bounded read; nothing is changed).
        nomi::core::LogMissingCafeIndexes(*CNomiDAL::GetInstance());
        // A server that compares table names exactly: the café's tables
        // must be named in lower case (told once in the log).
        nomi::core::LogTableNameCase(*CNomiDAL::GetInstance());
    }
    wireServices();
    // One log line for each part that is not installed (nothing is loaded).
    nomi::app::CheckPartsAtStartup(
        nomi::app::ProgramParts(m_edges.webViewLibrary, m_edges.payCardLibrary, speechLibrary(), soundLibrary()) +
        nomi::app::ProgramComponents({nomi::center::ShiftReportProgId(0), nomi::center::ShiftReportProgId(1)}));

    // 3. Companion programs.
    StartHelperPrograms();

    // 4. The main window, hidden until the login succeeded: built now, or
    // once the login window is on the screen. The login window has the
    // stored look either way.
    nomi::ui::ApplyLook(CMainFrame::StoredApplicationLook(m_profile.get()));
    if (!m_edges.frameAfterLoginWindow && !buildFrame())
        return false;

    // 5. The stored local-mode state.
    if (m_edges.useDatabase)
        RestoreLocalModeAtStartup();

    // 6. The login.
    if (!m_edges.login || !m_edges.login()) {
        m_stopReason = QStringLiteral("login");
        return false;
    }

    // 7. After the login.
    if (!buildFrame())
        return false;
    QApplication::setApplicationDisplayName(QStringLiteral(" ") + m_frame->windowTitle());
    m_instance->SetMainWnd(m_frame->Hwnd());
    m_instance->UpdateInstanceData(true);
    if (GetLocalModeState() != 1 && m_edges.reportMachine)
        m_edges.reportMachine();
    m_frame->StartNomi();
    // The cashier is told when the café database stops answering and when
    // it answers again.
    if (m_edges.useDatabase)
        nomi::mainwnd::InstallDatabaseNotice(m_frame, *CNomiDAL::GetInstance());
    if (m_edges.startPhotoThread)
        m_photos->Start();
    return true;
}

QString CCashierApp::speechLibrary() const
{
    return !m_edges.speechLibrary.isEmpty() ? m_edges.speechLibrary
                                            : QCoreApplication::applicationDirPath() + QStringLiteral("/libNomiSpeech.so");
}

QString CCashierApp::soundLibrary() const
{
    return !m_edges.soundLibrary.isEmpty() ? m_edges.soundLibrary
                                           : QCoreApplication::applicationDirPath() + QStringLiteral("/libNomiSound.so");
}

bool CCashierApp::buildFrame()
{
    if (m_frame)
        return true;
    if (m_edges.createFrame) {
        m_frame = m_edges.createFrame();
    } else {
        nomi::mainwnd::MainFrameServices services;
        services.openPath = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
        services.restartProgram = [this] { RestartProgram(); };
        services.startHelperPrograms = [this] { StartHelperPrograms(); };
        CNomiView::Factories views;
        if (m_edges.startTerminalLink) {
            services.startTerminalLink = [this] { startTerminalLink(); };
            nomi::mainwnd::AddProgramServices(services, CLocalServer::GetInstance());
            views = nomi::mainwnd::ProgramViews(CLocalServer::GetInstance());
        }
        m_frame = new CMainFrame(services, views, m_profile.get());
    }
    if (!m_frame)
        m_stopReason = QStringLiteral("frame");
    return m_frame != nullptr;
}

void CCashierApp::BuildFrameOnceDrawn(QWidget* window)
{
    if (!window || m_frame)
        return;
    // The first paint of the window: the frame is built from the event loop
    // right after it, once the window is on the screen.
    class FirstPaint : public QObject {
    public:
        FirstPaint(QWidget* window, CCashierApp* app) : QObject(window), m_app(app) { window->installEventFilter(this); }
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && !m_posted) {
                m_posted = true;
                watched->removeEventFilter(this);
                QTimer::singleShot(0, this, [this] {
                    if (CCashierApp::GetInstance() == m_app && !m_app->m_exited)
                        m_app->buildFrame();
                    deleteLater();
                });
            }
            return false;
        }

    private:
        CCashierApp* m_app;
        bool m_posted = false;
    };
    new FirstPaint(window, this);
}

void CCashierApp::loadTexts()
{
    const int language = CCashierConfig::GetInstance()->GetLanguageType();
    // Qt's own widgets follow the language: their texts (standard buttons,
    // the file dialog) and their locale (the calendar pop-up's names).
    nomi::ui::InstallQtTranslations(language);
    const QString container = m_workPath + QString::asprintf("/NomiConfig/Nomi%d.grc", language);
    if (!QFile::exists(container)) {
        if (m_edges.systemMessage)
            m_edges.systemMessage(QStringLiteral("%1 not exist").arg(container), nomi::ui::MB_ICONERROR);
        return;
    }
    if (!CStringContainer::GetInstance().Load(m_workPath + QStringLiteral("/NomiBin/libTextbank.so"), container) &&
        m_edges.systemMessage)
        m_edges.systemMessage(QStringLiteral("Loading Nomi.grc error!"), nomi::ui::MB_ICONERROR);
}

void CCashierApp::loadWindowResources()
{
    QFontMetrics(QApplication::font()).horizontalAdvance(QStringLiteral("收银台登录 Login"));
    QImageReader::supportedImageFormats();
}

void CCashierApp::wireServices()
{
    // The cashier in the rights, the database context, the center link and
    // local mode (with the boss-password prompt of the rights).
    nomi::center::installCashierServices();
    nomi::center::installCashierUi();
    {
        // Every operation reaches the output bar of the main window.
        nomi::center::CashierNeighbours n = nomi::center::cashierNeighbours();
        n.outputBar = std::make_shared<nomi::mainwnd::ProgramOutputBar>();
        // Each login starts the bundle-time offer loader.
        n.localMode = std::make_shared<nomi::app::ProgramLocalModeLinkWithOffers>();
        // The pay-card platform library and its toast channel.
        if (!m_edges.payCardLibrary.isEmpty()) {
            const QString payCard = m_edges.payCardLibrary;
            n.payCard = std::make_shared<nomi::app::VekPcpPlatform>(
                payCard,
                [payCard](const QString& reason) {
                    nomi::app::ReportMissingPart(nomi::app::Part::PayCard, payCard, reason);
                },
                [](const QString& reason) { nomi::app::ReportWebViewsRefused(reason); });
        }
        nomi::center::setCashierNeighbours(n);
    }
    // The real-name interface behind the main window's and the cashier
    // operations' seams.
    nomi::realname::setRealNameEdges(nomi::realname::ProgramRealNameEdges(m_workPath));
    {
        auto realName = [this] { return GetRealName(); };
        nomi::realname::setRealNameFacade(std::make_shared<nomi::realname::FrameRealNameFacade>(realName));
        nomi::center::CashierNeighbours n = nomi::center::cashierNeighbours();
        n.realName = std::make_shared<nomi::realname::CashierRealNameLink>(realName);
        nomi::center::setCashierNeighbours(n);
    }
    LocalModeEnvironment env = GetLocalModeEnvironment();
    env.ui = std::make_shared<nomi::app::ProgramLocalModeUi>();
    SetLocalModeEnvironment(env);

    // The spoken prompts: created once, here, before any thread speaks.
    nomi::app::InstallVoiceParts(speechLibrary(), soundLibrary());
    CTTS::GetInstance();
    nomi::center::CashierNeighbours neighbours = nomi::center::cashierNeighbours();
    neighbours.voice = std::make_shared<nomi::app::TtsVoicePrompts>();
    nomi::center::setCashierNeighbours(neighbours);

    // The goods window behind the goods command.
    nomi::app::InstallGoodsParts();

    // The terminal link's neighbours.
    static nomi::app::NetBarTerminalConfig netBar;
    static nomi::app::ContainerTexts texts;
    static nomi::app::ProgramDesktop desktop;
    desktop.frame = [] { return g_app ? g_app->m_frame : nullptr; };
    nomi::terminals::Neighbours set;
    set.netBar = &netBar;
    set.texts = &texts;
    set.desktop = &desktop;
    nomi::terminals::SetNeighbours(set);

    nomi::center::LoginDialogActions actions = nomi::center::loginDialogActions();
    // Before the login the terminal link and the online members are not up:
    // the check-out brings them up first, so that the terminals are told
    // and the members are found.
    actions.allCheckOut = [this](QWidget* parent) {
        nomi::members::OpenAllCheckOut(parent, [this] {
            if (m_edges.startTerminalLink)
                startTerminalLink();
        });
    };
    // The net-bar configuration from the login window, on the logging-in
    // cashier's configuration: its own all check-out brings the terminal
    // link up first as well.
    actions.netbarConfig = [this](QWidget*) {
        CDlgNetbarConfig::Hooks hooks;
        hooks.allCheckOut = [this](QWidget* parent) {
            nomi::members::OpenAllCheckOut(parent, [this] {
                if (m_edges.startTerminalLink)
                    startTerminalLink();
            });
        };
        return nomi::mainwnd::OpenNetbarConfigFromLogin(hooks);
    };
    actions.languageSelect = [this](QWidget* parent) {
        CDlgLanguageSelect dialog(parent, [this] { RestartProgram(); });
        dialog.exec();
    };
    nomi::center::setLoginDialogActions(actions);

    m_photos = std::make_unique<nomi::core::CPhotoTransfer>();
    // The capture dialog queues new photos and the photo panel fetches
    // missing ones through the application object.
    nomi::realname::PhotoServices photoServices;
    photoServices.queueUpload = [this](const QString& memberNo) { QueuePhotoUpload(memberNo); };
    photoServices.download = [this](const QString& memberNo) { return DownloadPhoto(memberNo); };
    nomi::realname::setPhotoServices(photoServices);

    // The member dialogs and the current member tell the main window the
    // account they found.
    nomi::members::SetCurrentNetIdHook([](const QString& netId, bool force) {
        if (g_app)
            g_app->SetCurrentNetId(netId, force);
    });
}

void CCashierApp::startTerminalLink()
{
    // Once: the login window's all check-out may have started it already.
    if (m_linkStarted)
        return;
    CLocalServer* server = CLocalServer::GetInstance();
    CActiveMemberList& members = server->GetOnlineMembers();
    members.SetCheckCashier(std::make_shared<nomi::terminals::CurrentCashierChecks>(*nomi::center::currentCashier()));
    server->Connect();
    members.LoadFromDb();
    if (auto* view = dynamic_cast<CActiveMemberView*>(server->GetMemberView()))
        view->RefreshGrid(true);
    members.Start();
    m_linkStarted = true;
}

void CCashierApp::StartHelperPrograms()
{
    const QString ini = m_workPath + QStringLiteral("/NomiBin/Zupro.ini");
    nomi::platform::writePrivateProfileString(QStringLiteral("INFO"), QStringLiteral("IP"),
                                              m_edges.useDatabase ? CNetBarConfig::GetInstance()->GetLocalServerIP()
                                                                  : QString(),
                                              ini);
    nomi::platform::writePrivateProfileString(QStringLiteral("INFO"), QStringLiteral("LOCATION"), QStringLiteral("2"),
                                              ini);
    auto start = [this](const QString& name) -> pid_t {
        const QString program = m_workPath + QStringLiteral("/NomiBin/") + name;
        if (!QFile::exists(program)) {
            appLog(QStringLiteral("%1 is not installed: not started").arg(name));
            return -1;
        }
        return m_edges.startProgram ? m_edges.startProgram(program) : -1;
    };
    start(QStringLiteral("Zupro"));
    // The hot-key program runs once: a hand-over starts it again only when
    // the copy started before has ended.
    if (m_hotKeyPid < 0 || !nomi::platform::isChildRunning(m_hotKeyPid))
        m_hotKeyPid = start(QStringLiteral("NomiHotKey"));
}

void CCashierApp::closeWindows()
{
    // Every worker is asked to stop before any is waited for: a worker may
    // be handing work to this (the GUI) thread, and gives that up once asked,
    // whereas waiting for one while the others still run could wait on them.
    if (m_photos)
        m_photos->RequestStop();
    if (m_linkStarted)
        CLocalServer::GetInstance()->GetOnlineMembers().RequestStop();
    CBrokenNetworkResume::GetInstance().RequestStop();

    if (m_photos)
        m_photos->Stop();
    if (m_linkStarted) {
        m_linkStarted = false;
        CLocalServer::GetInstance()->GetOnlineMembers().Terminate(CThread::kInfinite);
    }
    CBrokenNetworkResume::GetInstance().Stop();
    // The windows of the libraries the program loaded go with its own: the
    // pay-card platform ends (its dialogs and toasts are destroyed).
    nomi::center::cashierNeighbours().payCard->Terminate();
    // The views go with the frame, while the link they show still exists.
    if (m_edges.useDatabase && m_frame)
        nomi::mainwnd::UninstallDatabaseNotice(*CNomiDAL::GetInstance());
    delete m_frame;
    m_frame = nullptr;
}

// Only the hot-key program this copy started is ended.
void CCashierApp::stopHotKeyProgram()
{
    if (m_hotKeyPid > 0) {
        nomi::platform::terminateChild(m_hotKeyPid);
        m_hotKeyPid = -1;
    }
}

int CCashierApp::ExitInstance()
{
    if (m_exited)
        return 0;
    m_exited = true;
    nomi::realname::setPhotoServices({});
    // The offer loader talks to the center: it ends before anything it uses.
    CNetbarBundleTime::DestroyInstance();
    closeWindows();
    // The threads that speak have ended: the prompts' worker stops and the
    // templates are written back.
    CTTS::DestroyInstance();
    stopHotKeyProgram();
    // The real-name implementation closes its reader and channels.
    nomi::realname::setRealNameFacade(nullptr);
    m_realName.reset();
    nomi::members::SetCurrentNetIdHook(nullptr);
    CCurrentMember::DestroyInstance();
    if (nomi::ui::appServices().GetMainWnd() == nullptr || g_app == this)
        nomi::ui::setAppServices(nullptr);
    m_instance.reset();
    return 0;
}

QWidget* CCashierApp::GetMainWnd() const
{
    return m_frame;
}

bool CCashierApp::PostToMainWindow(nomi::ui::UINT msg, nomi::ui::WPARAM wParam, nomi::ui::LPARAM lParam)
{
    return m_frame && nomi::platform::PostMessage(m_frame->Hwnd(), msg, wParam, lParam);
}

bool CCashierApp::PostToMainTabView(nomi::ui::UINT msg, nomi::ui::WPARAM wParam, nomi::ui::LPARAM lParam)
{
    return m_frame && m_frame->View() && nomi::platform::PostMessage(m_frame->View()->Hwnd(), msg, wParam, lParam);
}

nomi::realname::CRealName* CCashierApp::GetRealName()
{
    if (!m_realName && !m_exited)
        m_realName = std::make_unique<nomi::realname::CRealName>();
    return m_realName.get();
}

QString CCashierApp::GetCurrentNetId() const
{
    // In local mode the identity button is not kept up to date by center
    // queries: the member last looked up is the one the cashier works on.
    if (GetLocalModeState() == 1)
        return CCurrentMember::GetInstance()->GetNetId();
    return m_frame ? m_frame->IdentityText() : QString();
}

nomi::platform::LRESULT CCashierApp::SetCurrentNetId(const QString& netId, bool force)
{
    if (!m_frame)
        return 0;
    const quintptr key = nomi::mainwnd::PutIdentityText(netId);
    // GUI thread: the views call this; a send to a window of this thread is a direct call.
    const auto result = nomi::platform::SendMessage(m_frame->Hwnd(), nomi::mainwnd::WM_APP_SETNETID, key,
                                                    force ? 1 : 0);
    nomi::mainwnd::TakeIdentityText(key); // not taken when the window was gone
    return result;
}

void CCashierApp::QueuePhotoUpload(const QString& memberNo)
{
    if (m_photos)
        m_photos->QueuePhotoUpload(memberNo);
}

bool CCashierApp::DownloadPhoto(const QString& memberNo)
{
    return m_photos && m_photos->DownloadPhoto(memberNo);
}

bool CCashierApp::RestartProgram()
{
    const QByteArray program = QFile::encodeName(m_edges.programPath);
    if (program.isEmpty() || ::access(program.constData(), X_OK) != 0 || !m_edges.execProgram)
        return false;
    appLog(QStringLiteral("Auto retart Nomi.exe"));
    // Release the single-instance lock and what this copy started, then
    // become the new copy.
    if (m_photos)
        m_photos->Stop();
    stopHotKeyProgram();
    m_instance.reset();
    return m_edges.execProgram(m_edges.programPath);
}
