// The main window: command enablement by rights, duty and local mode as a
// table; the frame's message routing to the real-name interface, the
// identity text and the send-message dialog; the copy-data checks; the
// frame as the host of the program's terminal, online-member, seat and
// message views; the "not available" notice of commands still to come in the
// language of the loaded texts.

#include "center/cashier/currentcashier.h"
#include "core/crypto/crypto.h"
#include "core/netbar/netbarconfig.h"
#include "ui/web/webview.h"
#include "core/rights/cashierstate.h"
#include "core/rights/operatorrights.h"
#include "mainwnd/commandids.h"
#include "mainwnd/commandrules.h"
#include "mainwnd/duty/goodswindows.h"
#include "mainwnd/mainframe.h"
#include "members/cardcredit/ndcardcreditdlg.h"
#include "members/creditdirect/ndcreditdirectdlg.h"
#include "members/current/currentmember.h"
#include "realname/realnamefacade.h"
#include "mainwnd/programviews.h"
#include "mainwnd/smallwindows.h"
#include "core/config/cashierconfig.h"
#include "core/log/applog.h"
#include "core/util/workfolder.h"
#include "platform/registry/keystore.h"
#include "platform/toolkit/clock.h"
#include "terminals/localserver.h"
#include "terminals/views/activememberview.h"
#include "terminals/views/computerlistview.h"
#include "terminals/views/seatlayout.h"
#include "terminals/views/shortmsg.h"
#include "ui/base/appservices.h"
#include "ui/base/controlid.h"
#include "core/text/stringcontainer.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStyle>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

using namespace nomi::mainwnd;
using nomi::realname::NoRealNameFacade;
using nomi::realname::setRealNameFacade;

namespace {

struct FakeState : nomi::core::ICashierState {
    bool duty = false;
    int local = 0;
    QString GetUserId() const override { return QStringLiteral("demo"); }
    bool IsLoggedInAndOnDuty() const override { return duty; }
    int GetLocalModeState() const override { return local; }
};

struct RecordingFacade : NoRealNameFacade {
    QList<int> codes;
    QList<QByteArray> blocks;
    int cards = 0;
    int OnRealNameMsg(int code, const QByteArray& data) override
    {
        codes << code;
        blocks << data;
        return 7;
    }
    int OnCardArrived() override { return ++cards; }
};

// Message boxes are recorded and answered with Cancel.
struct RecordingServices : nomi::ui::AppServices {
    QStringList boxes;
    QWidget* GetMainWnd() const override { return nullptr; }
    int MsgBox(const QString& text, nomi::ui::UINT, bool) override
    {
        boxes << text;
        return nomi::ui::IDCANCEL;
    }
    bool PostToMainWindow(nomi::ui::UINT, nomi::ui::WPARAM, nomi::ui::LPARAM) override { return false; }
    bool PostToMainTabView(nomi::ui::UINT, nomi::ui::WPARAM, nomi::ui::LPARAM) override { return false; }
};

int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};

QApplication& app()
{
    static QApplication a(argc, argv);
    return a;
}

} // namespace

TEST(CommandRules, EnablementByRightsDutyAndLocalMode)
{
    auto state = std::make_shared<FakeState>();
    nomi::core::setCashierState(state);
    COperatorRights rights;
    rights.SetRights(QStringLiteral("NOMIP_CREDIT,NOMIP_OPERATIONQUERY"), 0);
    CommandContext c;
    c.rights = &rights;

    struct Case {
        UINT id;
        bool duty;
        int local;
        int allowNegative;
        bool enabled;
    } cases[] = {
        {ID_CREDIT, true, 0, 0, true},         // right held, on duty
        {ID_CREDIT, false, 0, 0, false},       // duty required
        {ID_REGISTER, true, 0, 0, true},       // online: right asked when run
        {ID_REGISTER, true, 1, 0, false},      // local mode: right required
        {ID_CREDIT, true, 1, 0, true},         // local mode with the right
        {ID_CREDITREVERSE, true, 1, 0, false}, // not in local mode
        {ID_CONFIG, false, 0, 0, true},        // settings: no duty
        {ID_CREDITDIRECT, true, 0, 0, false},  // negative credit not allowed
        {ID_CREDITDIRECT, true, 0, 1, true},
        {ID_CREDITDIRECT, true, 1, 1, false},
        {ID_OPERATIONQUERY, false, 0, 0, true},
        {ID_CONSUMELIST, true, 0, 0, false},   // query right missing
        {ID_PORTAL, false, 0, 0, true},        // the portal tab, online
        {ID_PORTAL, true, 1, 0, false},        // not in local mode
        {ID_ROOM, false, 0, 0, false},
        {ID_APP_ABOUT, false, 1, 0, true},
        {ID_DUTY, false, 1, 0, false},
        {ID_DUTY, false, 0, 0, true},
        // Local mode: of the member commands only new account, credit, all
        // check-out and password, each on duty and with the right.
        {ID_ALLCHECKOUT, true, 1, 0, true},
        {ID_ALLCHECKOUT, false, 1, 0, false},
        {ID_MODIFYPWD, true, 1, 0, false},     // right missing: no fallback here
        {ID_MODIFYPWD, true, 0, 0, true},      // online: the boss password later
        {ID_CHANGESN, true, 1, 0, false},
        {ID_BUNDLETIME, true, 1, 0, false},
        {ID_ROOM, true, 1, 0, true},
        // Settings: no duty needed; in local mode the rule asks both.
        {ID_NETBARSET, false, 0, 0, true},
        {ID_CLIENTSET, false, 0, 0, true},
        {ID_CONFIG, false, 1, 0, false},
        // Queries: not in local mode, except the client messages.
        {ID_CARDOPENCONSUME, false, 0, 0, true},
        {ID_CARDOPENCONSUME, false, 1, 0, false},
        {ID_SHORTMSGQUERY, false, 1, 0, true},
    };
    for (const Case& k : cases) {
        state->duty = k.duty;
        state->local = k.local;
        c.allowCreditNegative = k.allowNegative;
        EXPECT_EQ(IsCommandEnabled(k.id, c), k.enabled) << k.id << " duty " << k.duty << " local " << k.local;
    }
    // Point cards: the right itself, on duty, not in local mode.
    const struct {
        bool duty;
        int local;
        bool right;
        bool enabled;
    } pointCards[] = {{true, 0, true, true}, {true, 0, false, false}, {false, 0, true, false}, {true, 1, true, false}};
    for (const auto& p : pointCards) {
        state->duty = p.duty;
        state->local = p.local;
        c.hasPointCardRight = p.right;
        EXPECT_EQ(IsCommandEnabled(ID_POINTCARD, c), p.enabled) << p.duty << p.local << p.right;
    }
    state->duty = true;
    state->local = 0;
    c.noModifyMember = 1;
    EXPECT_FALSE(IsCommandEnabled(ID_MODIFYUSER, c));
    c.forbidModifyPwd = 1;
    EXPECT_FALSE(IsCommandEnabled(ID_MODIFYPWD, c));
    c.showShiftTotalInfo = 0;
    rights.SetRights(QStringLiteral("NOMIP_CASHSHIFTQUERY"), 0);
    EXPECT_FALSE(IsCommandEnabled(ID_SHIFTCASHQUERY, c));
    // "NOMIP_CREDITDIRECT," does not grant "NOMIP_CREDIT"; without a prompt
    // the boss fallback refuses; off duty refuses before any prompt.
    rights.SetRights(QStringLiteral("NOMIP_CREDITDIRECT"), 0);
    EXPECT_FALSE(CheckCommandRight(ID_CREDIT, rights));
    rights.SetRights(QString(), 1);
    EXPECT_TRUE(CheckCommandRight(ID_CREDIT, rights));
    state->duty = false;
    EXPECT_FALSE(CheckCommandRight(ID_CREDIT, rights));
    EXPECT_TRUE(CheckCommandRight(ID_CONFIG, rights));

    // The scan keys follow the real-name interface as the menu does.
    struct ScanFacade : NoRealNameFacade {
        bool IsScanEnabled() override { return true; }
    };
    setRealNameFacade(std::make_shared<ScanFacade>());
    EXPECT_TRUE(IsCommandEnabled(ID_SCAN2, CommandContext::program()));
    setRealNameFacade(nullptr);
    EXPECT_FALSE(IsCommandEnabled(ID_SCAN2, CommandContext::program()));
    nomi::core::setCashierState(nullptr);
}

TEST(MainFrame, RoutesMessages)
{
    app();
    auto state = std::make_shared<FakeState>();
    nomi::core::setCashierState(state);
    auto facade = std::make_shared<RecordingFacade>();
    setRealNameFacade(facade);
    QList<QPair<int, int>> sendDialogs;
    MainFrameServices services;
    services.sendMessageDialog = [&](int mode, int terminal) { sendDialogs.append({mode, terminal}); };
    CMainFrame frame(services);

    state->duty = true;
    EXPECT_EQ(frame.HandleMessage(WM_REALNAME, 999, 0), 7);
    EXPECT_EQ(frame.HandleMessage(WM_REALNAME, 2, 100), 7);
    EXPECT_EQ(facade->codes, (QList<int>{999, 0}));
    EXPECT_EQ(frame.HandleMessage(WM_CARD_ARRIVED, 0, 0), 0);
    state->duty = false;
    EXPECT_EQ(frame.HandleMessage(WM_CARD_ARRIVED, 0, 0), -1); // silently ignored
    EXPECT_EQ(facade->cards, 1);

    state->duty = true;
    const QByteArray good("320102199001011234\r\nname");
    nomi::platform::COPYDATASTRUCT copy{0, quint32(good.size()), good.constData()};
    frame.HandleMessage(nomi::platform::WM_COPYDATA, 0, reinterpret_cast<nomi::platform::LPARAM>(&copy));
    const QByteArray bad("a\x01" "b", 3);
    nomi::platform::COPYDATASTRUCT badCopy{0, 3, bad.constData()};
    frame.HandleMessage(nomi::platform::WM_COPYDATA, 0, reinterpret_cast<nomi::platform::LPARAM>(&badCopy));
    nomi::platform::COPYDATASTRUCT other{5, quint32(good.size()), good.constData()};
    frame.HandleMessage(nomi::platform::WM_COPYDATA, 0, reinterpret_cast<nomi::platform::LPARAM>(&other));
    ASSERT_EQ(facade->blocks.size(), 3); // the two 0x464 messages and the good block
    EXPECT_EQ(facade->blocks.last(), good);

    frame.HandleMessage(WM_APP_SENDMESSAGE, 9999, 0);
    frame.HandleMessage(WM_APP_SENDMESSAGE, 10000, 0);
    EXPECT_EQ(sendDialogs, (QList<QPair<int, int>>{{1, 9999}, {2, 10000}}));

    // WM_APP+6 takes its text from the in-process table only.
    const quintptr key = PutIdentityText(QStringLiteral("NET000003"));
    frame.HandleMessage(WM_APP_SETNETID, key, 1);
    EXPECT_EQ(frame.IdentityText(), QStringLiteral("NET000003"));
    frame.HandleMessage(WM_APP_SETNETID, 0x12345678, 1); // a key nobody put: ignored
    EXPECT_EQ(frame.IdentityText(), QStringLiteral("NET000003"));

    // Menu pruning: no direct credit without negative credit, no real-name menu.
    EXPECT_FALSE(frame.HasMenuCommand(ID_CREDITDIRECT));
    EXPECT_FALSE(frame.HasMenuCommand(ID_SCAN1));
    EXPECT_FALSE(frame.HasMenuCommand(ID_HELPDOC));
    EXPECT_TRUE(frame.HasMenuCommand(ID_CREDIT));
    EXPECT_EQ(frame.MenuTitles().size(), 6);
    EXPECT_TRUE(frame.ToolbarTexts().contains(QStringLiteral("充值退款(F3)")));
    EXPECT_EQ(frame.createPopupMenu(), nullptr); // no bar context menu
    setRealNameFacade(nullptr);
    nomi::core::setCashierState(nullptr);
}

TEST(SmallWindows, AboutAndNotice)
{
    app();
    EXPECT_EQ(CNomiAboutDlg::VersionText(QStringLiteral("1.2.3.4")), QStringLiteral("1.2"));
    EXPECT_EQ(CNomiAboutDlg::BuildText(QStringLiteral("1.2.3.4"), QStringLiteral("X")), QStringLiteral("Build: 34 Time:X"));
    QStringList opened;
    int signedReports = 0;
    CDlgNotice::SetLinkOpener([&](const QString& url) { opened << url; });
    CDlgNotice::SetSignedReporter([&] { ++signedReports; });
    CDlgNotice notice;
    notice.SetNotice(QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("file:///etc/passwd"), false, true);
    EXPECT_TRUE(notice.LinkAddress().isEmpty()); // only http and https
    notice.SetNotice(QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("http://127.0.0.1/n"), false, true);
    notice.show();
    notice.OkButton()->click();
    EXPECT_EQ(opened, QStringList{QStringLiteral("http://127.0.0.1/n")});
    EXPECT_TRUE(notice.isVisible()); // a link leaves the notice open
    notice.SetNotice(QStringLiteral("t"), QStringLiteral("x"), QString(), true, true);
    EXPECT_EQ(notice.OkButton()->text(), QStringLiteral("签收"));
    notice.close();
    EXPECT_TRUE(notice.isVisible()); // must be signed first
    notice.OkButton()->click();
    EXPECT_EQ(signedReports, 1);
    EXPECT_FALSE(notice.isVisible());
}

TEST(MainFrame, HostsTheProgramViews)
{
    app();
    QTemporaryDir work;
    nomi::core::setWorkFolder(work.path());
    auto state = std::make_shared<FakeState>();
    state->duty = true;
    nomi::core::setCashierState(state);
    RecordingServices services;
    nomi::ui::setAppServices(&services);
    CCashierConfig::GetInstance()->SetDisplayType(0);

    CLocalServer server;
    CActiveMember member;
    member.memberId = 11;
    member.netId = QStringLiteral("00012345");
    member.termId = QStringLiteral("T01");
    member.isOnline = 1;
    member.isActive = 1;
    server.GetOnlineMembers().AddOrUpdate(member, false);
    const void* frameHost = nullptr;
    {
        CMainFrame frame({}, ProgramViews(&server));
        frameHost = static_cast<nomi::terminals::IViewHost*>(&frame);
        EXPECT_EQ(&nomi::terminals::viewHost(), static_cast<nomi::terminals::IViewHost*>(&frame));
        auto* terminals = qobject_cast<CComputerListView*>(frame.View()->TerminalView());
        auto* members = qobject_cast<CActiveMemberView*>(frame.View()->MemberView());
        ASSERT_NE(terminals, nullptr);
        ASSERT_NE(members, nullptr);
        EXPECT_EQ(server.GetView(), static_cast<nomi::terminals::ITerminalView*>(terminals));
        EXPECT_EQ(server.GetMemberView(), static_cast<nomi::terminals::IMemberView*>(members));
        EXPECT_FALSE(server.GetOnlineMembers().IsRunning()); // started after the login, not by the view
        members->RefreshGrid(true);
        ASSERT_EQ(members->Grid()->Model()->Count(), 1);

        // The account shown selects its row; selecting makes it the current
        // member again, which must not loop.
        frame.SetCurrentNetId(QStringLiteral("00012345"));
        EXPECT_EQ(frame.IdentityText(), QStringLiteral("00012345"));
        EXPECT_EQ(members->Grid()->CurrentRow(), 0);
        EXPECT_EQ(CCurrentMember::GetInstance()->GetNetId(), QStringLiteral("00012345"));

        // The action queries the member at the center; with no center to
        // reach the member stays in the list and nothing is opened.
        members->RunAction(1);
        CActiveMember still;
        EXPECT_TRUE(server.GetOnlineMembers().FindByMemberId(11, still));
        EXPECT_EQ(CCurrentMember::GetInstance()->GetLastStatus(), -1);
        EXPECT_TRUE(services.boxes.isEmpty());

        // Colours from the settings.
        EXPECT_EQ(frame.StatusColor(0), 255);
        EXPECT_EQ(frame.StatusColor(1), 0xFF0000);
        EXPECT_EQ(frame.StatusColor(3), 0xFF00);
        EXPECT_EQ(frame.StatusColor(12), 0);

        // The seat layout and the client messages open as their own tabs.
        frame.OnCommand(ID_SEATLAYOUT);
        EXPECT_NE(qobject_cast<CSeatLayoutView*>(frame.View()->Tabs()->currentWidget()), nullptr);
        frame.OnCommand(ID_SHORTMSGQUERY);
        EXPECT_NE(qobject_cast<CShortMsgView*>(frame.View()->Tabs()->currentWidget()), nullptr);
        EXPECT_EQ(frame.View()->Tabs()->count(), 4);
    }
    // The views and the host are gone with the frame.
    EXPECT_EQ(server.GetView(), nullptr);
    EXPECT_EQ(server.GetMemberView(), nullptr);
    EXPECT_NE(static_cast<const void*>(&nomi::terminals::viewHost()), frameHost);
    CCashierConfig::GetInstance()->SetDisplayType(0);
    nomi::ui::setAppServices(nullptr);
    nomi::core::setCashierState(nullptr);
}

// A view not built yet says so in the language of the loaded texts; without
// a text container the Chinese text is built in.
TEST(MainFrame, NotAvailableNoticeInTheChosenLanguage)
{
    app();
    auto state = std::make_shared<FakeState>();
    state->duty = true;
    nomi::core::setCashierState(state);
    RecordingServices services;
    nomi::ui::setAppServices(&services);
    const struct {
        const char* container; // empty: none loaded
        QString text;
    } cases[] = {
        {"", QStringLiteral("此功能尚未提供。")},
        {"Nomi0.grc", QStringLiteral("此功能尚未提供。")},
        {"Nomi1.grc", QStringLiteral("This function is not available yet.")},
    };
    for (const auto& c : cases) {
        CStringContainer::GetInstance().Unload();
        if (*c.container) {
            ASSERT_TRUE(CStringContainer::GetInstance().Load(
                QStringLiteral(NOMI_TEXTBANK_LIBRARY),
                QStringLiteral(NOMI_SOURCE_DIR "/data/NomiConfig/") + QLatin1String(c.container)));
        }
        CMainFrame frame{MainFrameServices{}};
        // The client messages without the program's views.
        frame.View()->ShowShortMsgView();
        auto* page = qobject_cast<QLabel*>(frame.View()->SlotWindow(CNomiView::Slot::ShortMsg));
        ASSERT_NE(page, nullptr) << c.container;
        EXPECT_EQ(page->text(), c.text) << c.container;
    }
    CStringContainer::GetInstance().Unload();
    nomi::ui::setAppServices(nullptr);
    nomi::core::setCashierState(nullptr);
}

// The portal command opens the portal tab once: the portal page of the
// query host for the cashier (the password as its MD5), in the program's
// web view (here the recording stand-in); opening it again only brings the
// tab to the front.
TEST(MainFrame, PortalCommandOpensThePortalPageInATab)
{
    app();
    auto state = std::make_shared<FakeState>();
    state->duty = true;
    nomi::core::setCashierState(state);
    RecordingServices services;
    nomi::ui::setAppServices(&services);
    CNetBarConfig* netBar = CNetBarConfig::GetInstance();
    const QString queryHost = netBar->GetQueryHost();
    netBar->SetQueryHost(QStringLiteral("127.0.0.1:8080"));
    auto cashier = nomi::center::currentCashier();
    cashier->SetName(QStringLiteral("demo"));
    cashier->SetPassword(QStringLiteral("demo123"));
    {
        CMainFrame frame{MainFrameServices{}};
        frame.OnCommand(ID_PORTAL);
        auto* portal = qobject_cast<CQuesselView*>(frame.View()->SlotWindow(CNomiView::Slot::Portal));
        ASSERT_NE(portal, nullptr);
        QTabWidget* tabs = frame.View()->Tabs();
        EXPECT_EQ(tabs->currentWidget(), portal);
        EXPECT_EQ(tabs->tabText(tabs->indexOf(portal)), QStringLiteral("Zantle"));
        auto* web = qobject_cast<nomi::ui::RecordingWebView*>(portal->Web());
        ASSERT_NE(web, nullptr);
        ASSERT_EQ(web->Navigations().size(), 1);
        const QString address = web->Navigations().first();
        EXPECT_TRUE(address.startsWith(
            QStringLiteral("http://127.0.0.1:8080/netbar/common/thirdpartquessel.jsp?netBarId=%1&userId=demo&password=%2&linkPage=")
                .arg(netBar->GetNetBarId())
                .arg(nomi::core::MD5Hex(QStringLiteral("demo123")).toLower())))
            << address.toStdString();
        EXPECT_TRUE(address.endsWith(QStringLiteral("&flag=vantoro"))) << address.toStdString();

        tabs->setCurrentIndex(0);
        frame.OnCommand(ID_PORTAL);
        EXPECT_EQ(frame.View()->SlotWindow(CNomiView::Slot::Portal), portal);
        EXPECT_EQ(tabs->currentWidget(), portal);
        EXPECT_EQ(web->Navigations().size(), 1);
    }
    cashier->SetName(QString());
    cashier->SetPassword(QString());
    netBar->SetQueryHost(queryHost);
    nomi::ui::setAppServices(nullptr);
    nomi::core::setCashierState(nullptr);
}

// Online shopping from the terminal and member views opens the goods window
// on its online-shopping page, terminal first, and says nothing.
TEST(MainFrame, OnlineShoppingOpensTheGoodsWindow)
{
    app();
    struct Recording : nomi::mainwnd::NullGoodsWindows {
        QStringList opened;
        void ShowJXCRetailOnline(const QString& termId, const QString& netId) override
        {
            opened << termId + QLatin1Char('/') + netId;
        }
    };
    auto goods = std::make_shared<Recording>();
    nomi::mainwnd::setGoodsWindows(goods);
    RecordingServices services;
    nomi::ui::setAppServices(&services);
    {
        CMainFrame frame{MainFrameServices{}};
        frame.OpenOnlineShopping(QStringLiteral("A1000001"), QStringLiteral("T0003"));
    }
    EXPECT_EQ(goods->opened, QStringList{QStringLiteral("T0003/A1000001")});
    EXPECT_TRUE(services.boxes.isEmpty()) << services.boxes.join(u'|').toStdString();
    nomi::mainwnd::setGoodsWindows(nullptr);
    nomi::ui::setAppServices(nullptr);
}

// The direct credit (33103) and card credit (32960) commands open their
// dialogs modally, with the current member's account.
TEST(MainFrame, CreditCommandsOpenTheirDialogs)
{
    app();
    QTemporaryDir dir;
    nomi::core::setWorkFolder(dir.path());
    auto state = std::make_shared<FakeState>();
    state->duty = true;
    nomi::core::setCashierState(state);
    RecordingServices services;
    nomi::ui::setAppServices(&services);
    COperatorRights::GetInstance()->SetRights(QString(), 1);
    CCurrentMember::GetInstance()->SetNetId(QStringLiteral("A1000001"));
    CMainFrame frame{MainFrameServices{}};
    for (const UINT id : {UINT(ID_CREDITDIRECT), UINT(ID_CARDCREDIT)}) {
        QString opened;
        QTimer::singleShot(0, [&opened] {
            auto* dialog = qobject_cast<CNDDialogBase*>(QApplication::activeModalWidget());
            if (dialog == nullptr)
                return;
            opened = QStringLiteral("%1:%2").arg(dialog->GetTemplateId()).arg(
                nomi::ui::GetWindowText(dialog->GetDlgItem(CNDDialogBase::IDC_NETID)));
            dialog->reject();
        });
        frame.OnCommand(id);
        EXPECT_EQ(opened, id == ID_CREDITDIRECT ? QStringLiteral("328:A1000001") : QStringLiteral("215:A1000001"));
    }
    EXPECT_TRUE(services.boxes.isEmpty()) << services.boxes.join(u'|').toStdString();
    COperatorRights::GetInstance()->SetRights(QString(), 0);
    CCurrentMember::DestroyInstance();
    nomi::ui::setAppServices(nullptr);
    nomi::core::setCashierState(nullptr);
}

namespace {

// The tab view's member lookups: two online members, the center's answer,
// the credit right; the calls that matter are recorded in order.
QStringList L(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* i : items)
        list << QString::fromUtf8(i);
    return list;
}

struct RecordingOpening : IMemberOpening {
    int mode = 0;
    bool right = true;
    std::optional<CenterMemberRef> center = CenterMemberRef{2001, true};
    QList<OnlineMemberRef> online{{QStringLiteral("L0012345"), QStringLiteral("A-07"), true},
                                  {QStringLiteral("NET000039"), QStringLiteral("T0039"), false}};
    QStringList actions;

    int LocalModeState() override { return mode; }
    bool CheckCreditRight() override { return actions << QStringLiteral("right"), right; }
    std::optional<OnlineMemberRef> FindOnlineByNetId(const QString& text) override
    {
        for (const OnlineMemberRef& m : online)
            if (m.netId.contains(text))
                return m;
        return std::nullopt;
    }
    std::optional<OnlineMemberRef> FindOnlineByTerminal(const QString& text) override
    {
        for (const OnlineMemberRef& m : online)
            if (m.termId.contains(text))
                return m;
        return std::nullopt;
    }
    bool IsOnline(int memberId) override { return memberId == 2002; }
    std::optional<CenterMemberRef> QueryCenterMember(const QString& account) override
    {
        actions << QStringLiteral("query:") + account;
        return center;
    }
    void OpenReturn(const QString& netId) override { actions << QStringLiteral("return:") + netId; }
    void OpenCredit(const QString& netId) override { actions << QStringLiteral("creditdlg:") + netId; }
};

} // namespace

// Opening the member of an account from the tab view: the online local
// member (or any online member in local mode) without the center, else the
// center's answer decides between the credit and the refund dialog; the
// credit right is asked once; false only when the center query failed.
TEST(NomiView, OpensTheMemberOfAnAccountOrTerminal)
{
    app();
    CCashierConfig::GetInstance()->SetDisplayType(0);
    struct Case {
        const char* name;
        const char* account;
        std::function<void(RecordingOpening&)> setup;
        bool result;
        QStringList expected;
    };
    const auto none = [](RecordingOpening&) {};
    const Case cases[] = {
        {"member account offline: credit dialog", "A1000001", none, true,
         L({"query:A1000001", "right", "creditdlg:A1000001"})},
        {"member account online at the center: refund dialog", "A1000002",
         [](RecordingOpening& o) { o.center = CenterMemberRef{2002, true}; }, true,
         L({"query:A1000002", "right", "return:A1000002"})},
        {"temporary account offline: refund dialog", "T0000001",
         [](RecordingOpening& o) { o.center = CenterMemberRef{2003, false}; }, true,
         L({"query:T0000001", "right", "return:T0000001"})},
        {"center query fails: nothing opens", "A1000009", [](RecordingOpening& o) { o.center.reset(); }, false,
         L({"query:A1000009"})},
        {"without the credit right: nothing opens", "A1000001", [](RecordingOpening& o) { o.right = false; }, true,
         L({"query:A1000001", "right"})},
        {"online local member by part of its account: refund without the center", "12345", none, true,
         L({"right", "return:L0012345"})},
        {"online center member in local mode: refund without the center", "0039",
         [](RecordingOpening& o) { o.mode = 1; }, true, L({"right", "return:NET000039"})},
        {"online center member in normal mode: the center decides", "NET000039",
         [](RecordingOpening& o) { o.center = CenterMemberRef{2002, true}; }, true,
         L({"query:NET000039", "right", "return:NET000039"})},
    };
    for (const Case& c : cases) {
        CNomiView view(nullptr, {});
        EXPECT_FALSE(view.OpenMemberByAccount(QStringLiteral("A1000001"), true)) << "no lookups yet";
        auto opening = std::make_shared<RecordingOpening>();
        c.setup(*opening);
        view.SetMemberOpening(opening);
        view.Tabs()->setCurrentIndex(0);
        EXPECT_EQ(view.OpenMemberByAccount(QString::fromUtf8(c.account), false), c.result) << c.name;
        EXPECT_EQ(opening->actions, c.expected) << c.name << ": " << opening->actions.join(u' ').toStdString();
        EXPECT_EQ(view.Tabs()->currentIndex(), 0) << c.name;
    }

    // With activate the online members come to the front.
    CNomiView view(nullptr, {});
    auto opening = std::make_shared<RecordingOpening>();
    view.SetMemberOpening(opening);
    view.Tabs()->setCurrentIndex(0);
    EXPECT_TRUE(view.OpenMemberByAccount(QStringLiteral("A1000001"), true));
    EXPECT_EQ(view.Tabs()->currentIndex(), 1);

    // By terminal: the member's terminal id comes back and its account is
    // opened without bringing the members to the front; nobody there: false,
    // the text left alone.
    view.Tabs()->setCurrentIndex(0);
    opening->actions.clear();
    opening->center = CenterMemberRef{2002, true};
    QString terminal = QStringLiteral("039");
    EXPECT_TRUE(view.OpenMemberAtTerminal(terminal, &terminal));
    EXPECT_EQ(terminal, QStringLiteral("T0039"));
    EXPECT_EQ(opening->actions, (L({"query:NET000039", "right", "return:NET000039"})));
    EXPECT_EQ(view.Tabs()->currentIndex(), 0);
    opening->actions.clear();
    terminal = QStringLiteral("B12");
    EXPECT_FALSE(view.OpenMemberAtTerminal(terminal, &terminal));
    EXPECT_EQ(terminal, QStringLiteral("B12"));
    EXPECT_TRUE(opening->actions.isEmpty());
    EXPECT_TRUE(view.OpenMemberAtTerminal(QStringLiteral("A-0"), nullptr));
    EXPECT_EQ(opening->actions, (L({"right", "return:L0012345"})));
}

// The duty command through the frame, with the dialogs recorded: going on
// duty runs the duty dialog only; a hand-over that cannot close the shift
// (recovery mode, local consumption waiting) shows the local figures; a
// hand-over confirmed starts the companion programs again and asks for the
// next cashier's login, whose Cancel ends the program without the exit
// question; without the duty right nothing opens.
TEST(MainFrame, DutyCommandHandsOverAndLogsTheNextCashierIn)
{
    app();
    auto state = std::make_shared<FakeState>();
    nomi::core::setCashierState(state);
    RecordingServices boxes;
    nomi::ui::setAppServices(&boxes);
    COperatorRights::GetInstance()->SetRights(QStringLiteral("NOMIP_ONOFFDUTY"), 0);

    struct Case {
        const char* name;
        bool onDuty;
        int localMode;
        bool rowsWaiting;
        int dutyAnswer;
        int loginAnswer;
        QStringList expected;
        bool closed;
    };
    const Case cases[] = {
        {"going on duty", false, 0, false, nomi::ui::IDOK, 0, L({"duty"}), false},
        {"going on duty, cancelled", false, 0, false, nomi::ui::IDCANCEL, 0, L({"duty"}), false},
        {"going on duty in recovery mode", false, 2, false, nomi::ui::IDOK, 0, L({"duty"}), false},
        {"hand-over in recovery mode: the local figures", true, 2, false, nomi::ui::IDOK, 0, L({"figures"}), false},
        {"hand-over with local rows waiting: the local figures", true, 0, true, nomi::ui::IDOK, 0, L({"figures"}),
         false},
        {"hand-over cancelled", true, 0, false, nomi::ui::IDCANCEL, 0, L({"duty"}), false},
        {"hand-over, next cashier logs in", true, 0, false, nomi::ui::IDOK, nomi::ui::IDOK,
         L({"duty", "helpers", "relogin"}), false},
        {"hand-over, login cancelled: the program ends", true, 0, false, nomi::ui::IDOK, nomi::ui::IDCANCEL,
         L({"duty", "helpers", "relogin"}), true},
    };
    for (const Case& c : cases) {
        state->duty = c.onDuty;
        state->local = c.localMode;
        QStringList actions;
        MainFrameServices services;
        services.handOverPossible = [&] { return c.localMode != 2 && !c.rowsWaiting; };
        services.startHelperPrograms = [&] { actions << QStringLiteral("helpers"); };
        services.runDutyDialog = [&](DutyDialog which) {
            switch (which) {
            case DutyDialog::LocalFigures: actions << QStringLiteral("figures"); return int(nomi::ui::IDOK);
            case DutyDialog::Duty: actions << QStringLiteral("duty"); return c.dutyAnswer;
            case DutyDialog::Relogin: actions << QStringLiteral("relogin"); return c.loginAnswer;
            }
            return int(nomi::ui::IDCANCEL);
        };
        CMainFrame frame(services);
        frame.show();
        boxes.boxes.clear();
        frame.OnCommand(ID_DUTY);
        EXPECT_EQ(actions, c.expected) << c.name << ": " << actions.join(u' ').toStdString();
        EXPECT_EQ(!frame.isVisible(), c.closed) << c.name;
        EXPECT_TRUE(boxes.boxes.isEmpty()) << c.name << ": " << boxes.boxes.join(u'|').toStdString();
    }

    // The program's own rule: recovery mode refuses the hand-over before
    // the database is asked.
    state->local = 2;
    EXPECT_FALSE(IsHandOverPossible());

    // Without the right the boss password stands in; no prompt here, so the
    // check fails and nothing opens.
    state->duty = true;
    state->local = 0;
    COperatorRights::GetInstance()->SetRights(QString(), 0);
    QStringList actions;
    MainFrameServices services;
    services.handOverPossible = [] { return true; };
    services.runDutyDialog = [&](DutyDialog) { return actions << QStringLiteral("dialog"), int(nomi::ui::IDOK); };
    CMainFrame frame(services);
    frame.OnCommand(ID_DUTY);
    EXPECT_TRUE(actions.isEmpty());

    nomi::ui::setAppServices(nullptr);
    nomi::core::setCashierState(nullptr);
}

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
