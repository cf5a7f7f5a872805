// The desk's two web panes with the real web view, as the program gets it:
// libNomiWeb.so loaded when the first view is made. The task pane's
// announcement page and the portal tab load the simulated center's pages;
// their pictures are taken in both languages. Runs under Xvfb (or
// offscreen); as root WebEngine's sandbox has to be off.

#include "center/cashier/currentcashier.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "core/util/workfolder.h"
#include "mainwnd/smallwindows.h"
#include "mainwnd/taskpane/maintaskpane.h"
#include "mainwnd/taskpane/taskpanetext.h"
#include "sim/center/simcenter.h"
#include "ui/web/webloader.h"

#include "../support/programapplication.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include "shots.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace nomi::mainwnd;

namespace {

int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};

// Before the application object exists, as Nomi's main does.
const bool kPrepared = [] {
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

// WebEngine starts processes of its own: pages take seconds, not
// milliseconds, on a busy machine.
bool waitLong(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 60000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// Waits until the view has loaded a page with that title.
bool loaded(nomi::ui::WebView* view, const QString& title)
{
    return waitLong([&] { return view->GetLocationName() == title; });
}

// Lets a loaded page paint before its picture is taken.
void settle()
{
    QElapsedTimer clock;
    clock.start();
    waitLong([&] { return clock.elapsed() > 1500; });
}

class WebPanes : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(kPrepared);
        // Never destroyed: WebEngine's profile outlives the test's objects.
        static QApplication* app = new testsupport::ProgramApplication(argc, argv);
        Q_UNUSED(app);
        nomi::ui::InstallWebViewLibrary(QStringLiteral(NOMI_WEB_LIBRARY));
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_work.isValid());
        nomi::core::setWorkFolder(m_work.path());
        m_netBarId = CNetBarConfig::GetInstance()->GetNetBarId();
        m_center = std::make_unique<nomi::sim::SimCenter>(QJsonObject{
            {QStringLiteral("netBarId"), m_netBarId},
            {QStringLiteral("cashiers"),
             QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("demo")},
                                    {QStringLiteral("password"), QStringLiteral("demo123")}}}},
            {QStringLiteral("notices"),
             QJsonArray{QJsonObject{{QStringLiteral("title"), QStringLiteral("会员日")},
                                    {QStringLiteral("text"), QStringLiteral("每周三充值满50元送10元。")}}}},
            {QStringLiteral("portal"),
             QJsonObject{{QStringLiteral("heading"), QStringLiteral("星河网咖 · Zantle")},
                         {QStringLiteral("lines"), QJsonArray{QStringLiteral("今日手机充值：12 笔")}}}},
        });
        ASSERT_TRUE(m_center->start());
    }

    void TearDown() override
    {
        m_center->stop();
        CStringContainer::GetInstance().Unload();
    }

    void loadTexts(int language)
    {
        CStringContainer::GetInstance().Unload();
        ASSERT_TRUE(CStringContainer::GetInstance().Load(
            QStringLiteral(NOMI_TEXTBANK_LIBRARY),
            QStringLiteral(NOMI_SOURCE_DIR "/data/NomiConfig/Nomi%1.grc").arg(language)));
    }

    QTemporaryDir m_work;
    int m_netBarId = 0;
    std::unique_ptr<nomi::sim::SimCenter> m_center;
};

} // namespace

TEST_F(WebPanes, TaskPaneShowsTheCentersNotices)
{
    for (int language : {0, 1}) {
        SCOPED_TRACE(language);
        loadTexts(language);
        TaskPaneServices services;
        services.announcementUrl =
            AnnouncementUrl(QStringLiteral("127.0.0.1"), m_center->port(), QStringLiteral("netbar"), m_netBarId);
        services.cashierName = [] { return QStringLiteral("demo"); };
        services.cashierOnDuty = [] { return true; };
        services.onDutyTimeText = [] { return QStringLiteral("2024-03-05 08:00"); };
        CMainTaskPane pane(nullptr, services);
        pane.resize(270, 600);
        pane.show();
        nomi::ui::WebView* browser = pane.Browser();
        ASSERT_NE(browser, nullptr);
        // The real view, from the library, loaded now.
        EXPECT_TRUE(nomi::ui::IsWebViewLibraryLoaded());
        EXPECT_STREQ(browser->metaObject()->className(), "CWebBrowser");
        EXPECT_FALSE(browser->IsContextMenuAllowed());
        ASSERT_TRUE(loaded(browser, QStringLiteral("系统公告")));
        settle();
        shots::Check(&pane, QStringLiteral("mainwnd"), QStringLiteral("taskpane-web"),
                     language ? shots::English : shots::Chinese);
    }
}

TEST_F(WebPanes, PortalTabShowsThePortalPageForTheCashier)
{
    CNetBarConfig* netBar = CNetBarConfig::GetInstance();
    netBar->SetQueryHost(QStringLiteral("127.0.0.1:%1").arg(m_center->port()));
    auto cashier = nomi::center::currentCashier();
    cashier->SetName(QStringLiteral("demo"));
    for (int language : {0, 1}) {
        SCOPED_TRACE(language);
        loadTexts(language);
        cashier->SetPassword(QStringLiteral("demo123"));
        CQuesselView portal;
        portal.resize(800, 500);
        portal.show();
        bool ok = false, done = false;
        QObject::connect(portal.Web(), &nomi::ui::WebView::DocumentComplete, [&](const QString&, bool success) {
            done = true;
            ok = success;
        });
        // The address in the log hides the password's MD5.
        EXPECT_TRUE(portal.OnInitialUpdate().contains(QStringLiteral("&password=******&")));
        EXPECT_STREQ(portal.Web()->metaObject()->className(), "CWebBrowser");
        ASSERT_TRUE(waitLong([&] { return done; }));
        EXPECT_TRUE(ok);
        // The center took the cashier: its portal page, not the refusal.
        ASSERT_TRUE(loaded(portal.Web(), QStringLiteral("Zantle")));
        settle();
        shots::Check(&portal, QStringLiteral("mainwnd"), QStringLiteral("portal-web"),
                     language ? shots::English : shots::Chinese);
    }
    cashier->SetName(QString());
    cashier->SetPassword(QString());
    netBar->SetQueryHost(QString());
}
