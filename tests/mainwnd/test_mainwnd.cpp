// The main window: command enablement by rights, duty and local mode as a
// table; the frame's message routing to the real-name interface, the
// identity text and the send-message dialog; the copy-data checks; the
// frame as the host of the program's terminal, online-member, seat and
// message views and the member they show following the credit and the
// check-out; the "not available" notice of commands still to come in the
// language of the loaded texts; the commands that open the portal, the goods
// window and the credit dialogs. (Opening a member and the duty command are
// in test_mainwnd_duty.cpp, skins, the system time and the desktop's
// programs in test_mainwnd_desktop.cpp.)

#include "mainwndtest.h"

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

    // WM_APP+6 takes its text from the in-process table only. The account
    // told (here one just opened, while another member's row was the
    // current one) is the one the member commands open next.
    CCurrentMember::GetInstance()->SetNetId(QStringLiteral("SELECTED01"));
    const quintptr key = PutIdentityText(QStringLiteral("NET000003"));
    frame.HandleMessage(WM_APP_SETNETID, key, 1);
    EXPECT_EQ(frame.IdentityText(), QStringLiteral("NET000003"));
    EXPECT_EQ(CCurrentMember::GetInstance()->GetNetId(), QStringLiteral("NET000003"));
    frame.HandleMessage(WM_APP_SETNETID, 0x12345678, 1); // a key nobody put: ignored
    EXPECT_EQ(frame.IdentityText(), QStringLiteral("NET000003"));
    CCurrentMember::GetInstance()->SetNetId(QString());

    // Menu pruning: no direct credit without negative credit, no real-name menu.
    EXPECT_FALSE(frame.HasMenuCommand(ID_CREDITDIRECT));
    EXPECT_FALSE(frame.HasMenuCommand(ID_SCAN1));
    EXPECT_FALSE(frame.HasMenuCommand(ID_HELPDOC));
    EXPECT_TRUE(frame.HasMenuCommand(ID_CREDIT));
    EXPECT_EQ(frame.MenuTitles().size(), 6);
    EXPECT_TRUE(frame.ToolbarTexts().contains(QStringLiteral("充值退款\n(F3)")));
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

namespace {

// The set-up of the tests that host the program views: the test's work
// folder and boxes, a cashier on duty, the members shown as a list.
void hostOnDuty(const QTemporaryDir& work, RecordingServices& services)
{
    app();
    nomi::core::setWorkFolder(work.path());
    auto state = std::make_shared<FakeState>();
    state->duty = true;
    nomi::core::setCashierState(state);
    nomi::ui::setAppServices(&services);
    CCashierConfig::GetInstance()->SetDisplayType(0);
}

// A member online and active at the terminal.
CActiveMember onlineMember(int memberId, const QString& netId, const QString& termId)
{
    CActiveMember member;
    member.memberId = memberId;
    member.netId = netId;
    member.termId = termId;
    member.isOnline = 1;
    member.isActive = 1;
    return member;
}

} // namespace

TEST(MainFrame, HostsTheProgramViews)
{
    QTemporaryDir work;
    RecordingServices services;
    hostOnDuty(work, services);

    CLocalServer server;
    CActiveMember member = onlineMember(11, QStringLiteral("00012345"), QStringLiteral("T01"));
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

// The member shown follows what the desk learns. Selected in the online-
// member view, the temporary user is on the identity button and in the task
// pane; a credit's new balance in the online-member list reaches the pane;
// once checked out (no longer in the list) the pane's member group is
// empty, the button shows no account and the account is no longer the one
// looked up last. An account looked up that is not online stays shown.
TEST(MainFrame, MemberShownFollowsTheCreditAndTheCheckOut)
{
    QTemporaryDir work;
    RecordingServices boxes;
    hostOnDuty(work, boxes);

    CLocalServer server;
    CActiveMember member = onlineMember(11, QStringLiteral("T25000001"), QStringLiteral("CK-01"));
    member.lastRemainAmount = 1230;
    server.GetOnlineMembers().AddOrUpdate(member, false);
    MainFrameServices services;
    services.onlineMembers = [&server] { return &server.GetOnlineMembers(); };
    {
        CMainFrame frame(services, ProgramViews(&server));
        auto* members = qobject_cast<CActiveMemberView*>(frame.View()->MemberView());
        ASSERT_NE(members, nullptr);
        members->RefreshGrid(true);
        members->SelectRow(0, false);
        auto paneText = [&frame] { return frame.TaskPane()->MemberGroupTexts().value(0); };
        EXPECT_EQ(frame.IdentityText(), QStringLiteral("T25000001"));
        EXPECT_TRUE(paneText().contains(QStringLiteral("可用金额:12.30\n"))) << paneText().toStdString();
        frame.FollowMembers();
        EXPECT_EQ(frame.IdentityText(), QStringLiteral("T25000001"));

        // A credit of 22.00.
        server.GetOnlineMembers().UpdateIfPresent(11, [](CActiveMember& m) { m.lastRemainAmount = 3430; }, false);
        frame.FollowMembers();
        EXPECT_TRUE(paneText().contains(QStringLiteral("可用金额:34.30\n"))) << paneText().toStdString();
        EXPECT_EQ(frame.IdentityText(), QStringLiteral("T25000001"));

        // Checked out.
        ASSERT_TRUE(server.GetOnlineMembers().RemoveMember(11));
        frame.FollowMembers();
        EXPECT_TRUE(frame.TaskPane()->MemberGroupTexts().isEmpty());
        EXPECT_EQ(frame.IdentityText(), QString());
        EXPECT_EQ(frame.IdentityLabel()->text(), QString());
        EXPECT_EQ(CCurrentMember::GetInstance()->GetNetId(), QString());

        // An account looked up at the center, not online.
        frame.SetCurrentNetId(QStringLiteral("A1000001"));
        frame.FollowMembers();
        EXPECT_EQ(frame.IdentityText(), QStringLiteral("A1000001"));
        EXPECT_EQ(CCurrentMember::GetInstance()->GetNetId(), QStringLiteral("A1000001"));
        EXPECT_TRUE(boxes.boxes.isEmpty()) << boxes.boxes.join(u'|').toStdString();
    }
    CCurrentMember::DestroyInstance();
    nomi::ui::setAppServices(nullptr);
    nomi::core::setCashierState(nullptr);
}

// The side bar follows the account the desk has just opened: the new
// member is in the online-member list before the grid shows its row, and
// when the desk shows the account (the identity button), the task pane
// shows that member, not the one selected before. An account that is not
// online leaves the pane as it is.
TEST(MainFrame, TaskPaneFollowsANewAccount)
{
    QTemporaryDir work;
    RecordingServices boxes;
    hostOnDuty(work, boxes);

    CLocalServer server;
    CActiveMember before = onlineMember(11, QStringLiteral("M1100001"), QStringLiteral("T0005"));
    before.name = QStringLiteral("张伟");
    before.idNumber = QStringLiteral("110101199001011234");
    server.GetOnlineMembers().AddOrUpdate(before, false);
    MainFrameServices services;
    services.onlineMembers = [&server] { return &server.GetOnlineMembers(); };
    {
        CMainFrame frame(services, ProgramViews(&server));
        auto* members = qobject_cast<CActiveMemberView*>(frame.View()->MemberView());
        ASSERT_NE(members, nullptr);
        members->RefreshGrid(true);
        members->SelectRow(0, false);
        auto paneText = [&frame] { return frame.TaskPane()->MemberGroupTexts().value(0); };
        ASSERT_TRUE(paneText().contains(QStringLiteral("张伟"))) << paneText().toStdString();

        // The new account, as its opening adds it from the balance answer.
        CActiveMember opened = onlineMember(5007, QStringLiteral("00A1000007"), QString());
        opened.name = QStringLiteral("李娜");
        opened.idNumber = QStringLiteral("110105194912310035");
        server.GetOnlineMembers().AddOrUpdate(opened, false);
        frame.SetCurrentNetId(QStringLiteral("00A1000007"));
        EXPECT_EQ(frame.IdentityText(), QStringLiteral("00A1000007"));
        EXPECT_EQ(frame.TaskPane()->ShownMemberId(), 5007);
        EXPECT_TRUE(paneText().contains(QStringLiteral("账号:00A1000007\n"))) << paneText().toStdString();
        EXPECT_TRUE(paneText().contains(QStringLiteral("证件号码:110105194912310035\n"))) << paneText().toStdString();
        frame.FollowMembers();
        EXPECT_EQ(frame.TaskPane()->ShownMemberId(), 5007);

        // An account looked up that is not online.
        frame.SetCurrentNetId(QStringLiteral("A1000001"));
        EXPECT_EQ(frame.TaskPane()->ShownMemberId(), 5007);
        EXPECT_TRUE(boxes.boxes.isEmpty()) << boxes.boxes.join(u'|').toStdString();
    }
    CCurrentMember::DestroyInstance();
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
