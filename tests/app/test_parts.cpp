// The parts the program loads on first use, through its start-up with fakes
// at the edges: the web view library installed beside the program and the
// view made after start-up the real one; a missing web view, pay-card or
// card issuer library written to the log with the loader's own reason and
// told to the cashier once, in the program's language; the start-up check's
// line per absent part; the pay-card platform loaded when first needed, not
// at the login (a recording stand-in of its library); the start-up's window
// of the schema update drawn.

#include "app/cashierapp.h"
#include "app/missingparts.h"
#include "platform/toolkit/sharedlibrary.h"
#include "app/paycardplatform.h"
#include "app/realnameparts.h"
#include "app/schemaupdatewindow.h"
#include "center/localmode/localmode.h"
#include "core/log/applog.h"
#include "core/text/stringcontainer.h"
#include "core/util/workfolder.h"
#include "ui/msgbox/msgboxdlg.h"
#include "platform/toolkit/websandbox.h"
#include "ui/web/webloader.h"

#include "shots.h"

#include "../support/programapplication.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <memory>

using nomi::app::Part;

namespace {

// Every object of the platform layer lives in folders of this test run;
// WebEngine is prepared as Nomi's main does.
const bool g_environment = [] {
    static QTemporaryDir runtime(QDir::tempPath() + QStringLiteral("/nomi-parts-XXXXXX"));
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    qputenv("NOMI_REGISTRY_DIR", (runtime.path() + QStringLiteral("/registry")).toLocal8Bit());
    // Offscreen, on the desk's screen where the run names one.
    if (!qEnvironmentVariable("QT_QPA_PLATFORM").startsWith(QStringLiteral("offscreen")))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

int argc = 1;
char arg0[] = "app_parts";
char* argv[] = {arg0, nullptr};

// Never destroyed: WebEngine's profile outlives the tests' objects.
QApplication& app()
{
    static QApplication* a = new testsupport::ProgramApplication(argc, argv);
    return *a;
}

// The work folder of the run: NomiBin with the text library only (no web
// view, no pay-card platform), NomiConfig with the Chinese texts.
struct WorkFolder {
    QTemporaryDir dir;
    QString root;

    WorkFolder()
    {
        root = QDir(dir.path()).canonicalPath();
        QDir(root).mkpath(QStringLiteral("NomiBin"));
        QDir(root).mkpath(QStringLiteral("NomiConfig"));
        QFile::copy(QStringLiteral(NOMI_TEXTBANK_LIBRARY), root + QStringLiteral("/NomiBin/libTextbank.so"));
        QFile::copy(QStringLiteral(NOMI_SOURCE_DIR "/data/NomiConfig/Nomi0.grc"),
                    root + QStringLiteral("/NomiConfig/Nomi0.grc"));
        QFile ini(root + QStringLiteral("/NomiConfig/Nomi.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write("[Nomi]\r\nLanguageType=0\r\n");
        ini.close();
        nomi::core::setWorkFolder(root);
    }
    QString bin(const char* file) const { return root + QStringLiteral("/NomiBin/") + QLatin1String(file); }
};

WorkFolder& workFolder()
{
    static WorkFolder w;
    return w;
}

CCashierApp::Edges fakeEdges()
{
    CCashierApp::Edges e;
    e.programPath = workFolder().bin("Nomi");
    e.instanceName = QStringLiteral("Local\\NOMI_PARTS_TEST_%1").arg(::getpid());
    e.useDatabase = false;
    e.startTerminalLink = false;
    e.startPhotoThread = false;
    e.login = [] { return true; };
    e.systemMessage = [](const QString&, unsigned) {};
    e.startProgram = [](const QString&) { return pid_t(-1); };
    return e;
}

// The program log from a position on.
QString logFrom(qint64 offset)
{
    QFile log(CAppLog::GetInstance()->CurrentLogFilePath());
    if (!log.open(QIODevice::ReadOnly) || !log.seek(offset))
        return {};
    return QString::fromUtf8(log.readAll());
}

qint64 logSize()
{
    return QFileInfo(CAppLog::GetInstance()->CurrentLogFilePath()).size();
}

class Parts : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(g_environment);
        app();
        workFolder();
        SetLocalModeState(0);
        nomi::app::ResetMissingPartReports();
        nomi::app::SetMissingPartNotice([this](const QString& text) { told << text; });
        nomi::app::LogPartsToProgramLog();
        // The log exists before its position is taken.
        CAppLog::GetInstance()->Write(QStringLiteral("test %1").arg(
            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())));
        logStart = logSize();
    }
    void TearDown() override { nomi::app::SetMissingPartNotice({}); }

    // What the cashier was told once the event loop has run.
    QStringList toldNow()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        return told;
    }

    QStringList told;
    qint64 logStart = 0;
};

} // namespace

// The build puts libNomiWeb.so and libVekPcp.so beside the program, where
// the program's start-up looks for them; a view made after the start-up
// is the library's, and nothing is reported missing.
TEST_F(Parts, TheWebViewLibraryIsInstalledBesideTheProgramAndMakesTheRealView)
{
    const QString stagedProgram = QStringLiteral(NOMI_STAGE_DIR "/NomiBin/Nomi");
    const CCashierApp::Edges program = CCashierApp::Edges::program(stagedProgram);
    EXPECT_EQ(program.webViewLibrary, QStringLiteral(NOMI_STAGE_DIR "/NomiBin/libNomiWeb.so"));
    EXPECT_EQ(program.payCardLibrary, QStringLiteral(NOMI_STAGE_DIR "/NomiBin/libVekPcp.so"));
    ASSERT_TRUE(QFileInfo(program.webViewLibrary).isFile()) << "not installed: " << program.webViewLibrary.toStdString();
    ASSERT_TRUE(QFileInfo(program.payCardLibrary).isFile()) << "not installed: " << program.payCardLibrary.toStdString();

    CCashierApp::Edges edges = fakeEdges();
    edges.webViewLibrary = program.webViewLibrary;
    edges.payCardLibrary = program.payCardLibrary;
    CCashierApp a(edges);
    ASSERT_TRUE(a.InitInstance());
    EXPECT_EQ(nomi::ui::WebViewLibraryPath(), program.webViewLibrary);
    EXPECT_FALSE(logFrom(logStart).contains(QStringLiteral("start-up check: the web view library")));
    EXPECT_FALSE(logFrom(logStart).contains(QStringLiteral("start-up check: the pay-card platform library")));

    QWidget pane;
    std::unique_ptr<nomi::ui::WebView> view(nomi::ui::CreateWebView(&pane));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(qobject_cast<nomi::ui::RecordingWebView*>(view.get()), nullptr);
    EXPECT_STREQ(view->metaObject()->className(), "CWebBrowser");
    EXPECT_TRUE(nomi::ui::IsWebViewLibraryLoaded());
    EXPECT_TRUE(toldNow().isEmpty()) << toldNow().join(u'\n').toStdString();
    view.reset();
    a.ExitInstance();
}

// Without the libraries beside the program: the start-up check writes a
// line for each, the views are the blank stand-in, and the first view made
// writes the loader's reason and tells the cashier, once, what is missing.
TEST_F(Parts, AMissingWebViewLibraryIsLoggedAndToldOnce)
{
    CCashierApp::Edges edges = fakeEdges();
    edges.webViewLibrary = workFolder().bin("libNomiWeb.so");
    edges.payCardLibrary = workFolder().bin("libVekPcp.so");
    CCashierApp a(edges);
    ASSERT_TRUE(a.InitInstance());
    const QString atStart = logFrom(logStart);
    EXPECT_EQ(atStart.count(QStringLiteral("start-up check: the web view library %1 is not installed")
                                .arg(edges.webViewLibrary)),
              1)
        << atStart.toStdString();
    EXPECT_EQ(atStart.count(QStringLiteral("start-up check: the pay-card platform library %1 is not installed")
                                .arg(edges.payCardLibrary)),
              1)
        << atStart.toStdString();
    EXPECT_FALSE(atStart.contains(QStringLiteral("start-up check: the HTTP library")));

    QWidget pane;
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<nomi::ui::WebView> view(nomi::ui::CreateWebView(&pane));
        EXPECT_NE(qobject_cast<nomi::ui::RecordingWebView*>(view.get()), nullptr);
    }
    const QStringList shown = toldNow();
    ASSERT_EQ(shown.size(), 1) << shown.join(u'\n').toStdString();
    EXPECT_EQ(shown[0], nomi::app::MissingPartText(Part::WebView, edges.webViewLibrary));
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("缺少网页显示组件 libNomiWeb.so：\n"))) << shown[0].toStdString();
    // The dynamic loader's own words are in the log.
    const QString log = logFrom(logStart);
    EXPECT_TRUE(log.contains(QStringLiteral("the web view library %1 could not be loaded: ").arg(edges.webViewLibrary)))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("No such file or directory"))) << log.toStdString();
    a.ExitInstance();
}

// The login and the duty start hand the platform its element; the library
// is loaded, and given the latest element, only when the platform is
// needed: its window (F11, the toast's button) or a terminal's request for
// a toast. An element dropped at the duty end is never handed over.
TEST_F(Parts, ThePayCardPlatformIsLoadedWhenFirstNeededNotAtTheLogin)
{
    const QByteArray file = QByteArrayLiteral(NOMI_FAKE_VEKPCP);
    ASSERT_EQ(::dlopen(file.constData(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    auto calls = [&] {
        void* handle = ::dlopen(file.constData(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle)
            return std::string("(not loaded)");
        auto record = reinterpret_cast<const char* (*)()>(::dlsym(handle, "FakeVekPcpCalls"));
        const std::string text = record ? record() : "?";
        ::dlclose(handle);
        return text;
    };

    nomi::app::VekPcpPlatform atLogin(QString::fromUtf8(file));
    EXPECT_EQ(atLogin.Initialize(QStringLiteral("<A/>")), 1); // the login
    EXPECT_EQ(atLogin.Initialize(QStringLiteral("<B/>")), 1); // the duty start
    EXPECT_FALSE(atLogin.IsLoaded());
    EXPECT_EQ(calls(), "(not loaded)");
    EXPECT_EQ(atLogin.Show(), 1); // F11
    EXPECT_TRUE(atLogin.IsLoaded());
    EXPECT_EQ(calls(), "init:<B/>;show;");
    EXPECT_EQ(atLogin.Initialize(QStringLiteral("<C/>")), 1); // loaded: handed over at once
    EXPECT_EQ(calls(), "init:<B/>;show;init:<C/>;");

    // A terminal's request for a toast starts the platform first. (The
    // channel is left unopened: the toast channel is one per user, and
    // another program's platform must not get the test's request.)
    nomi::app::VekPcpPlatform forToast(QString::fromUtf8(file));
    EXPECT_EQ(forToast.Initialize(QStringLiteral("<D/>")), 1);
    EXPECT_EQ(forToast.SendRequest("http://127.0.0.1/x"), -1);
    EXPECT_EQ(calls(), "init:<B/>;show;init:<C/>;init:<D/>;");

    // Ended before it was needed: nothing to end, and the element goes.
    nomi::app::VekPcpPlatform ended(QString::fromUtf8(file));
    EXPECT_EQ(ended.Initialize(QStringLiteral("<E/>")), 1);
    EXPECT_EQ(ended.Terminate(), 0);
    EXPECT_FALSE(ended.KeptElement().has_value());
    EXPECT_EQ(ended.Show(), 1);
    EXPECT_EQ(calls(), "init:<B/>;show;init:<C/>;init:<D/>;show;");
    EXPECT_TRUE(toldNow().isEmpty());
}

// A missing pay-card platform or card issuer library: each use fails as
// without the part, the loader's reason is in the log and the cashier is
// told once which part is missing and what will not work.
TEST_F(Parts, AMissingPayCardOrCardIssuerLibraryIsLoggedAndToldOnce)
{
    const QString payCard = workFolder().bin("libVekPcp.so");
    nomi::app::VekPcpPlatform platform(payCard, [&payCard](const QString& reason) {
        nomi::app::ReportMissingPart(Part::PayCard, payCard, reason); // as the program's start-up wires it
    });
    EXPECT_EQ(platform.Initialize(QStringLiteral("<A/>")), 1); // kept: nothing loaded at the login
    EXPECT_EQ(platform.Show(), -1);
    EXPECT_EQ(platform.Show(), -1);
    EXPECT_EQ(platform.Initialize(QStringLiteral("<B/>")), -1);
    EXPECT_EQ(platform.SendRequest("http://127.0.0.1/x"), -1); // channel unopened, as above

    const QString issuer = QStringLiteral("libnomi-no-such-issuer.so");
    const auto reader = nomi::realname::ProgramRealNameEdges(workFolder().root, issuer).reader;
    EXPECT_EQ(reader->Init(1), 0u);
    char card[15] = {};
    EXPECT_EQ(reader->ReadIdCard(card, 0), 0u);

    EXPECT_EQ(toldNow(), (QStringList{nomi::app::MissingPartText(Part::PayCard, payCard),
                                      nomi::app::MissingPartText(Part::CardIssuer, issuer)}));
    const QString log = logFrom(logStart);
    const struct {
        QString line;
    } expected[] = {
        {QStringLiteral("the pay-card platform library %1 could not be loaded: ").arg(payCard)},
        {QStringLiteral("the card issuer library %1 could not be loaded: %1: cannot open shared object file").arg(issuer)},
    };
    for (const auto& e : expected)
        EXPECT_EQ(log.count(e.line), 1) << e.line.toStdString() << "\n" << log.toStdString();
}

// Started as root with the web engine's sandbox on (the decision's facts
// set in its place), the program makes no web view, which would end it:
// the start-up check says so, the panes get the blank stand-in, the
// pay-card platform is not loaded, the log says why and the cashier is told
// once what does not work and how to run the desk.
TEST_F(Parts, AsRootWithTheSandboxOnTheWebViewsAreLeftOutAndTheCashierIsToldOnce)
{
    nomi::platform::SetWebEngineStartFacts(nomi::platform::WebEngineStartFacts{true, false, {}});
    CCashierApp::Edges edges = fakeEdges();
    edges.webViewLibrary = QStringLiteral(NOMI_STAGE_DIR "/NomiBin/libNomiWeb.so");
    CCashierApp a(edges);
    ASSERT_TRUE(a.InitInstance());
    EXPECT_EQ(logFrom(logStart).count(QStringLiteral("start-up check: web views will be left out: the program runs "
                                                     "as root")),
              1)
        << logFrom(logStart).toStdString();

    QWidget pane;
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<nomi::ui::WebView> view(nomi::ui::CreateWebView(&pane));
        EXPECT_NE(qobject_cast<nomi::ui::RecordingWebView*>(view.get()), nullptr);
    }
    EXPECT_FALSE(nomi::ui::IsWebViewLibraryLoaded());

    const QString payCard = QStringLiteral(NOMI_FAKE_VEKPCP);
    nomi::app::VekPcpPlatform platform(
        payCard, [&payCard](const QString& reason) { nomi::app::ReportMissingPart(Part::PayCard, payCard, reason); },
        [](const QString& reason) { nomi::app::ReportWebViewsRefused(reason); });
    EXPECT_EQ(platform.Initialize(QStringLiteral("<A/>")), 1); // kept: nothing loaded at the login
    EXPECT_EQ(platform.Show(), -1);
    EXPECT_FALSE(platform.IsLoaded());
    EXPECT_EQ(platform.Initialize(QStringLiteral("<B/>")), -1);

    EXPECT_EQ(toldNow(), QStringList{nomi::app::WebViewsRefusedText()});
    const QString log = logFrom(logStart);
    EXPECT_EQ(log.count(QStringLiteral("web views left out: the program runs as root")), 2) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("could not be loaded"))) << log.toStdString();
    a.ExitInstance();
    nomi::platform::SetWebEngineStartFacts(std::nullopt);
}

// The start-up check finds libraries as the dynamic loader would, loads
// none, and writes one line for each absent part.
TEST_F(Parts, TheStartUpCheckWritesALinePerAbsentPart)
{
    const QString curl = nomi::platform::FindSharedLibrary(QStringLiteral("libcurl.so.4"));
    EXPECT_TRUE(curl.endsWith(QStringLiteral("/libcurl.so.4"))) << curl.toStdString();
    EXPECT_EQ(nomi::platform::FindSharedLibrary(QStringLiteral("libnomi-no-such.so")), QString());
    EXPECT_EQ(nomi::platform::FindSharedLibrary(workFolder().bin("libTextbank.so")), workFolder().bin("libTextbank.so"));

    const QList<nomi::app::PartFile> program = nomi::app::ProgramParts(
        workFolder().bin("libNomiWeb.so"), workFolder().bin("libVekPcp.so"), workFolder().bin("libNomiSpeech.so"),
        workFolder().bin("libNomiSound.so"));
    QList<Part> listed;
    for (const nomi::app::PartFile& p : program)
        listed << p.part;
    EXPECT_EQ(listed, (QList<Part>{Part::HttpLibrary, Part::WebView, Part::PayCard, Part::CardIssuer, Part::Speech,
                                   Part::Sound}));

    const QList<Part> absent = nomi::app::CheckPartsAtStartup({
        {Part::HttpLibrary, QStringLiteral("libcurl.so.4")},
        {Part::WebView, workFolder().bin("libNomiWeb.so")},
        {Part::PayCard, workFolder().bin("libTextbank.so")},
        {Part::CardIssuer, QStringLiteral("libnomi-no-such-issuer.so")},
        {Part::Speech, workFolder().bin("libNomiSpeech.so")},
        {Part::Sound, workFolder().bin("libTextbank.so")},
    });
    EXPECT_EQ(absent, (QList<Part>{Part::WebView, Part::CardIssuer, Part::Speech}));
    const QString log = logFrom(logStart);
    EXPECT_EQ(log.count(QStringLiteral("start-up check: ")), 3) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("start-up check: the speech library %1 is not installed (not found at that path)")
                            .arg(workFolder().bin("libNomiSpeech.so"))),
              1)
        << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("start-up check: the card issuer library libnomi-no-such-issuer.so is not "
                                       "installed (not found where the dynamic loader looks)")),
              1)
        << log.toStdString();
    EXPECT_TRUE(toldNow().isEmpty()); // the check tells the log only

    // The components by ProgID: at the path the key store registers, or
    // not registered at all.
    QTemporaryDir keys;
    nomi::platform::automation::ComponentRegistry registry{nomi::platform::KeyStore(keys.path())};
    const QString installed = workFolder().bin("libTextbank.so");
    const QString gone = workFolder().bin("libVekReportGone.so");
    ASSERT_TRUE(registry.registerClass({QStringLiteral("Test.Installed"), installed, QStringLiteral("Unity")}));
    ASSERT_TRUE(registry.registerClass({QStringLiteral("Test.Gone"), gone, QStringLiteral("Unity")}));
    const QList<nomi::app::PartFile> components = nomi::app::ProgramComponents(
        {QStringLiteral("Test.Installed"), QStringLiteral("Test.Gone"), QStringLiteral("Test.Unknown")}, registry);
    ASSERT_EQ(components.size(), 3);
    EXPECT_EQ(components[0].file, installed);
    EXPECT_EQ(components[2].file, QString());
    const qint64 before = logSize();
    EXPECT_EQ(nomi::app::CheckPartsAtStartup(components), (QList<Part>{Part::Component, Part::Component}));
    const QString componentLog = logFrom(before);
    EXPECT_EQ(componentLog.count(QStringLiteral("start-up check: ")), 2) << componentLog.toStdString();
    EXPECT_TRUE(componentLog.contains(QStringLiteral("start-up check: the component library %1 of the component "
                                                     "Test.Gone is not installed (not found at that path)")
                                          .arg(gone)))
        << componentLog.toStdString();
    EXPECT_TRUE(componentLog.contains(QStringLiteral("start-up check: the component Test.Unknown is not registered")))
        << componentLog.toStdString();
}

// The cashier's texts in both languages: each names the file, the English
// one without Chinese; the program's message box shows the longest whole.
TEST_F(Parts, TheCashierIsToldInBothLanguages)
{
    shots::UseProgramLook();
    const QList<Part> parts{Part::HttpLibrary, Part::WebView, Part::PayCard, Part::CardIssuer};
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        ASSERT_TRUE(shots::LoadLanguage(language));
        QSet<QString> texts;
        for (const Part part : parts) {
            const QString text = nomi::app::MissingPartText(part, QStringLiteral("/opt/x/libPart.so"));
            EXPECT_TRUE(text.contains(QStringLiteral("libPart.so"))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("/opt/x"))) << text.toStdString();
            const bool chinese = std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x3400; });
            EXPECT_EQ(chinese, language == shots::Chinese) << text.toStdString();
            texts.insert(text);
        }
        EXPECT_EQ(texts.size(), parts.size());
        CMsgBoxDlg box;
        box.SetText(nomi::app::MissingPartText(Part::HttpLibrary, QStringLiteral("libcurl.so.4")), false);
        box.m_nStyle = nomi::ui::MB_OK | nomi::ui::MB_ICONWARNING;
        box.show();
        shots::Check(&box, QStringLiteral("app"), QStringLiteral("missingpart"), language);

        // The web views left out as root: how to run the desk instead.
        const QString refused = nomi::app::WebViewsRefusedText();
        EXPECT_TRUE(refused.contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX=1"))) << refused.toStdString();
        EXPECT_EQ(std::any_of(refused.begin(), refused.end(), [](QChar c) { return c.unicode() >= 0x3400; }),
                  language == shots::Chinese)
            << refused.toStdString();
        CMsgBoxDlg refusedBox;
        refusedBox.SetText(refused, false);
        refusedBox.m_nStyle = nomi::ui::MB_OK | nomi::ui::MB_ICONWARNING;
        refusedBox.show();
        shots::Check(&refusedBox, QStringLiteral("app"), QStringLiteral("webviewsrefused"), language);
    }
}

// The start-up's window while the local database is updated, in both
// languages.
TEST_F(Parts, TheSchemaUpdateWindowIsDrawnInBothLanguages)
{
    const QString work = nomi::core::workFolder();
    shots::UseProgramLook();
    nomi::core::setWorkFolder(work);
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        ASSERT_TRUE(shots::LoadLanguage(language));
        nomi::app::SchemaUpdateWindow window;
        window.show();
        shots::Check(&window, QStringLiteral("app"), QStringLiteral("schemaupdate"), language);
    }
    ASSERT_TRUE(shots::LoadLanguage(shots::Chinese));
}
