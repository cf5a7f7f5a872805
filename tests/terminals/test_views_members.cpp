// The terminal views and the clients: client messages and point-card
// requests, the DataX sale confirmation, and the online-member grid with its
// rows, order, menu and check-out.

#include "viewstest.h"

#include <cstring>

namespace {

// ---- client messages ----

ClientMessageRecord Message(const QString& termId, const QString& ip, const QString& text, int kind, int memberId)
{
    // The record makes a round trip: Build turns it into bytes, two fields are patched in those
    // bytes, and Read decodes them again. The view therefore gets a record decoded from raw bytes,
    // not one filled in by hand.
    ClientMessageRecord r;
    r.termId = termId;
    r.ip = ip;
    r.text = text;
    r.memberId = memberId;
    r.time = QStringLiteral("2024-05-17 14:30:00");
    QByteArray raw = r.Build();
    // The kind goes in at byte 314 and the id at byte 0, so both offsets must follow the layout
    // that Build writes. memcpy checks no bounds: the buffer must hold at least 318 bytes, and
    // after a layout change the patch would land in another field without any error.
    std::memcpy(raw.data() + 314, &kind, 4);
    const qint32 id = 41;
    std::memcpy(raw.data(), &id, 4);
    ClientMessageRecord read;
    read.Read(raw);
    return read;
}

TEST_F(ViewsTest, PointCardRequestsStayOnTheCenterHost)
{
    view = std::make_unique<CComputerListView>(server.get());
    // The part after the bar is a path, which is joined to the center's base address. The space in
    // the terminal ID has to arrive as %20. The test adds no member 5, so the user name is
    // expected to be the placeholder, percent-encoded from its ANSI bytes and not from UTF-8.
    view->OnClientMessage(Message(QStringLiteral("PC 1"), QStringLiteral("10.0.0.1"),
                                  QStringLiteral("p-vekparam|/point/buy.jsp"), 0, 5));
    // An ASSERT, because the next line reads element 0 and would index an empty list.
    ASSERT_EQ(host.forwarded.size(), 1);
    EXPECT_EQ(host.forwarded[0], QStringLiteral("http://center.example:8080/point/buy.jsp?TermId=PC%201&UserName=")
                                     + QString::fromLatin1(nomi::platform::toAnsi(QStringLiteral("未知姓名")).toPercentEncoding()));
    struct Case {
        QString requested;
        bool accepted;
    };
    // Only the host decides: the second address has another scheme, upper-case letters and no
    // port, and still passes. The refused ones name another host, no host at all, another host
    // without a scheme, and a host that follows an @ sign, where the center's name is merely the
    // user part.
    const QList<Case> cases = {
        {QStringLiteral("http://center.example:8080/a.jsp?x=1"), true},
        {QStringLiteral("https://CENTER.example/a.jsp"), true},
        {QStringLiteral("http://evil.example/a.jsp"), false},
        {QStringLiteral("file:///etc/passwd"), false},
        {QStringLiteral("//evil.example/a"), false},
        {QStringLiteral("http://center.example@evil.example/"), false},
    };
    for (const Case& c : cases) {
        const QString url = CComputerListView::MakePointCardUrl(c.requested, host.centerBase, QStringLiteral("PC1"),
                                                                QStringLiteral("a&b"));
        // A refused address comes back as an empty string, so emptiness is the whole verdict.
        EXPECT_EQ(!url.isEmpty(), c.accepted) << c.requested.toStdString();
        if (c.accepted) {
            // The & in the user name must become %26, otherwise "b" would start a parameter of its
            // own. Just the tail is compared, because the first case already carries a query of
            // its own (x=1) and the second has none.
            EXPECT_TRUE(url.endsWith(QStringLiteral("TermId=PC1&UserName=a%26b"))) << url.toStdString();
        }
    }
    // The forwarded request is also stored as a message with its member ID. The direct
    // MakePointCardUrl calls above store nothing, so the count stays at one.
    EXPECT_TRUE(host.messages.size() == 1 && host.messages[0].memberId == 5);
}

TEST_F(ViewsTest, ClientMessagesPopUpOrAreListedAsLowBalance)
{
    view = std::make_unique<CComputerListView>(server.get());
    // Kind 0 with ordinary text opens a popup. With a terminal and a member its title is text 159;
    // the message further down, with no terminal, no address and member 0, gets title 160.
    view->OnClientMessage(Message(QStringLiteral("PC1"), QStringLiteral("10.0.0.1"), QStringLiteral("来杯水"), 0, 7));
    ASSERT_TRUE(view->LastPopup());
    EXPECT_EQ(view->LastPopup()->windowTitle(), ViewText(159));
    EXPECT_TRUE(view->LastPopup()->GetMessageText().endsWith(QStringLiteral("来杯水")));
    view->OnClientMessage(Message(QString(), QString(), QStringLiteral("交班了"), 0, 0));
    EXPECT_EQ(view->LastPopup()->windowTitle(), ViewText(160));

    // The popup is remembered so that the pointer comparison below can prove that messages of kind
    // 2 leave it in place and open no new one.
    CMsgPopupWindow* before = view->LastPopup();
    view->OnClientMessage(Message(QStringLiteral("PC1"), QStringLiteral("10.0.0.1"), QStringLiteral("余额 1.00"), 2, 7));
    // The clock is moved by hand, which puts the three warnings at 0, 5 and 11 seconds. The one at
    // 5 seconds follows the spoken one too closely and stays silent; the one at 11 seconds is
    // spoken again.
    now = now.addSecs(5);
    view->OnClientMessage(Message(QStringLiteral("PC1"), QStringLiteral("10.0.0.1"), QStringLiteral("余额 0.50"), 2, 7));
    now = now.addSecs(6);
    view->OnClientMessage(Message(QStringLiteral("PC1"), QStringLiteral("10.0.0.1"), QStringLiteral("余额 0.10"), 2, 7));
    EXPECT_EQ(view->LastPopup(), before);
    EXPECT_EQ(host.spoken, (QStringList{QStringLiteral("余额 1.00"), QStringLiteral("余额 0.10")}));
    // Two messages of kind 0 and three of kind 2 make five: the silent warning is stored as well.
    ASSERT_EQ(host.messages.size(), 5);
    // Index 2 is the first warning. Its body is the fixed text 546 in place of the text the client
    // sent, while the id 41 is the one patched into the raw bytes by Message.
    const CClientShortMsgInfo& low = host.messages[2];
    EXPECT_EQ(low.msgBody, ViewText(546));
    EXPECT_EQ(low.msgType, 2);
    EXPECT_EQ(low.memberId, 7);
    EXPECT_EQ(low.id, 41);
    EXPECT_EQ(low.termId, QStringLiteral("PC1"));
}

TEST_F(ViewsTest, PointCardSaleArrivesThroughDataXAndGoesToTheMembersTerminal)
{
    ConnectToSimulator(6);
    // Without the channel the sender below would have no receiver, so the test stops here.
    ASSERT_TRUE(view->HasPointCardChannel());
    const CComputerInfo& t = server->GetComputerList().GetAt(server->GetComputerList().FindByKey(
        Address(2).termId, Address(2).ip));
    // The sale carries a member ID and no terminal, so the terminal has to be found through its
    // member. An ID of 0 would make the rest of the test meaningless.
    ASSERT_NE(t.GetMemberId(), 0);
    CDataXMSender sender;
    // The sender opens the channel by the view's own constant, so both ends keep using the same
    // name if it changes.
    sender.Create(1, QString::fromLatin1(CComputerListView::kPointCardChannel), 4096, 10000);
    const QByteArray text = nomi::platform::toAnsi(QStringLiteral("点卡购买成功"));
    // The result 0 tells that the data was delivered, not that it was acted on: the unhandled
    // message number 2 below returns 0 too. What counts is the packet the simulator receives.
    EXPECT_EQ(sender.SendData(1, t.GetMemberId(), 0, text.constData(), quint32(text.size())), 0);
    ASSERT_TRUE(WaitFor([&] { return !sim.Received().isEmpty(); }, 3000));
    EXPECT_TRUE(sim.Received()[0].contains(text));
    EXPECT_TRUE(log.Contains(QStringLiteral("发送点卡销售成功的消息给客户端,MemberID=%1").arg(t.GetMemberId())));
    // Another message number is not handled.
    sim.ClearReceived();
    EXPECT_EQ(sender.SendData(2, t.GetMemberId(), 0, text.constData(), quint32(text.size())), 0);
    // The wait has to run its full 200 ms to show that nothing came. It relies on the
    // ClearReceived call above, since the first packet would otherwise end it at once.
    EXPECT_FALSE(WaitFor([&] { return !sim.Received().isEmpty(); }, 200));
}

// ---- online members ----

CActiveMember Member(int id, const QString& netId, bool online, int balance)
{
    // The ID also sets the activation minute, so member 3 is activated at 10:03, which gives the
    // sort test distinct times. The balance is in hundredths: 100 is shown as 1.00. Only an online
    // member gets a terminal, named after its ID.
    CActiveMember m;
    m.memberId = id;
    m.netId = netId;
    m.isOnline = online ? 1 : 0;
    m.isActive = 1;
    m.lastRemainAmount = balance;
    m.userClassId = 2;
    m.userClassName = QStringLiteral("Member");
    m.activationTime = QDateTime(QDate(2024, 5, 17), QTime(10, id % 60));
    m.checkinTime = m.activationTime;
    if (online)
        m.termId = QStringLiteral("PC%1").arg(id);
    return m;
}

TEST_F(ViewsTest, MemberRowIconsRemarksAndColours)
{
    struct Case {
        CActiveMember member;
        int icon;
    };
    // This member is both inactive and local, and icon 3 is expected, so being inactive outranks
    // being local.
    CActiveMember lost = Member(1, QStringLiteral("A"), true, 500);
    lost.isActive = 0;
    lost.isLocal = 1;
    CActiveMember low = Member(2, QStringLiteral("B"), true, 10);
    CActiveMember local = Member(3, QStringLiteral("C"), false, 500);
    local.isLocal = 1;
    CActiveMember member = Member(4, QStringLiteral("D"), true, 5000);
    CActiveMember temp = Member(5, QStringLiteral("E"), false, 500);
    temp.userClassId = 1;
    // With a low-balance limit of 50, the balance of 10 gives icon 4. Of the members with enough
    // balance, the local one gets 5, the one of class 2 gets 1 and the one of class 1 gets 2.
    const QList<Case> cases = {{lost, 3}, {low, 4}, {local, 5}, {member, 1}, {temp, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(CActiveMemberGrid::IconOf(c.member, 50), c.icon) << c.member.netId.toStdString();
    // The colour follows the local flag even where the icon shows another state; 0 stands for no
    // special colour.
    EXPECT_EQ(CActiveMemberGrid::MakeRow(lost, 50).color, CActiveMemberGrid::kLocalUserColor);
    EXPECT_EQ(CActiveMemberGrid::MakeRow(member, 50).color, 0u);

    const QString notOnline = ViewText(128);
    // One record is changed step by step, so the order of the checks matters. A stored "not
    // online" remark is dropped while the member is online, the same text is produced for an
    // offline member with registerBT set and no remark, and a remark of its own wins over that.
    CActiveMember r = Member(6, QStringLiteral("F"), true, 0);
    r.remark = notOnline;
    EXPECT_EQ(CActiveMemberGrid::RemarkText(r), QString());
    r.isOnline = 0;
    r.registerBT = 1;
    r.remark.clear();
    EXPECT_EQ(CActiveMemberGrid::RemarkText(r), notOnline);
    r.remark = QStringLiteral("熟客");
    EXPECT_EQ(CActiveMemberGrid::RemarkText(r), QStringLiteral("熟客"));
    EXPECT_EQ(CActiveMemberGrid::RemarkText(local), ViewText(336));
}

TEST_F(ViewsTest, MemberSortOrder)
{
    const CActiveMember off1 = Member(1, QStringLiteral("A"), false, 0);  // 10:01
    const CActiveMember off2 = Member(2, QStringLiteral("B"), false, 0);  // 10:02
    const CActiveMember on3 = Member(3, QStringLiteral("C"), true, 0);
    const CActiveMember on4 = Member(4, QStringLiteral("D"), true, 0);
    // The net IDs serve as the cell texts of the compared column, and s is the direction: 1, -1,
    // or 0 for unsorted.
    const auto cmp = [](const CActiveMember& a, const CActiveMember& b, int column, int s) {
        return CActiveMemberGrid::CompareMembers(a, b, column, s, a.netId, b.netId);
    };
    // Direction 0 makes even an offline and an online member equal, so the rows keep the order
    // they have.
    EXPECT_EQ(cmp(off1, on3, 0, 0), 0);
    EXPECT_EQ(cmp(off1, on3, 0, 1), -1);
    EXPECT_EQ(cmp(off1, on3, 0, -1), 1);
    EXPECT_EQ(cmp(on3, off1, 0, 1), 1);
    // The offline pair runs opposite to the online pair: in direction 1 the member of 10:01
    // compares greater than the one of 10:02, while on3 compares less than on4 in the last two
    // checks. Direction -1 turns both around.
    EXPECT_EQ(cmp(off1, off2, 0, 1), 1);
    EXPECT_EQ(cmp(off1, off2, 0, -1), -1);
    EXPECT_EQ(cmp(on4, on3, 3, 1), 1);
    EXPECT_EQ(cmp(on4, on3, 6, -1), 1);
    EXPECT_EQ(cmp(on3, on4, 0, 1), -1);
    EXPECT_EQ(cmp(on3, on4, 0, -1), 1);
}

// Check-out from the terminal list opens the member's check-out; a member
// the online list no longer holds gets a message naming the terminal
// instead of nothing at all.
TEST_F(ViewsTest, TerminalCheckOutOpensTheMemberOrSaysWhyNot)
{
    // Only member 7 enters the online list. Member 8 sits at a terminal but is left out on
    // purpose, which produces the message case.
    members.AddOrUpdate(Member(7, QStringLiteral("00012345"), true, 5000), false);
    const int listed = Add(WithMember(Terminal(QStringLiteral("PC03"), QStringLiteral("10.0.0.3")), 7, QStringLiteral("李"), 5000));
    const int gone = Add(WithMember(Terminal(QStringLiteral("PC04"), QStringLiteral("10.0.0.4")), 8, QStringLiteral("王"), 900));
    view = std::make_unique<CComputerListView>(server.get());
    view->RefreshView(true);
    for (int index : {listed, gone}) {
        // Add returned indexes into the terminal list, not grid rows, so each one is translated by
        // FindRowByData. This needs the rows that RefreshView has just built.
        view->Grid()->SetCurrentRow(view->Grid()->Model()->FindRowByData(index));
        std::unique_ptr<QMenu> menu(view->PrepareContextMenu(QPoint(10, 100)));
        ASSERT_TRUE(menu);
        // Check-out stays enabled for the terminal whose member is gone; the difference shows only
        // when the command runs.
        ASSERT_TRUE(view->IsCommandEnabled(CComputerListView::ID_CHECKOUT));
        view->OnCommand(CComputerListView::ID_CHECKOUT);
    }
    ASSERT_EQ(host.opened.size(), 2);
    // The host notes an opened check-out as "return:" with the net ID and a message box as "box:"
    // with its text, in the order of the loop.
    EXPECT_EQ(host.opened[0], QStringLiteral("return:00012345"));
    EXPECT_TRUE(host.opened[1].startsWith(QStringLiteral("box:终端 PC04 的用户不在在线用户列表中"))) << host.opened[1].toStdString();
}

TEST_F(ViewsTest, MemberViewFollowsTheListAndItsMenu)
{
    CActiveMemberList& list = server->GetOnlineMembers();
    list.AddOrUpdate(Member(11, QStringLiteral("00012345"), true, 5000), false);
    list.AddOrUpdate(Member(12, QStringLiteral("00099999"), false, 0), false);
    CActiveMemberView memberView(server.get(), nullptr, false);
    memberView.RefreshGrid(true);
    CActiveMemberGrid* grid = memberView.Grid();
    ASSERT_EQ(grid->Model()->Count(), 2);
    // The search for 12345 finds the net ID 00012345, so leading zeros need not be typed. The same
    // text in column 1 finds nothing and gives -1.
    EXPECT_EQ(memberView.FindRow(0, QStringLiteral("12345")), grid->Model()->FindRowByData(11));
    EXPECT_EQ(memberView.FindRow(1, QStringLiteral("12345")), -1);

    grid->clearSelection();
    EXPECT_FALSE(memberView.IsCommandEnabled(CActiveMemberView::ID_REBILL));
    memberView.SelectRow(grid->Model()->FindRowByData(11), false);
    EXPECT_TRUE(memberView.IsCommandEnabled(CActiveMemberView::ID_REBILL));
    EXPECT_TRUE(memberView.IsCommandEnabled(CActiveMemberView::ID_CHANGE_TERMINAL));
    // The selected member is already online, so check-in is off while rebilling and changing the
    // terminal are on.
    EXPECT_FALSE(memberView.IsCommandEnabled(CActiveMemberView::ID_CHECKIN));
    memberView.OnDoubleClick(); // default action 2: check-out
    EXPECT_EQ(host.opened, QStringList{QStringLiteral("return:00012345")});

    // A member removed from the list loses its row at the next update; a
    // changed member is redrawn.
    list.RemoveMember(12);
    CActiveMember m;
    // The member is fetched into a local object, changed there and handed back; AddOrUpdate
    // recognises ID 11 and replaces the entry, so the count below is 1.
    ASSERT_TRUE(list.FindByMemberId(11, m));
    m.lastRemainAmount = 100;
    list.AddOrUpdate(m, false);
    // The timer handler is called directly, so the update runs now and the test need not wait for
    // the real timer.
    grid->OnTimer(1001);
    ASSERT_EQ(grid->Model()->Count(), 1);
    EXPECT_EQ(grid->Model()->Row(0).cells[2], QStringLiteral("1.00"));

    // A member the center no longer knows is removed with a notice.
    host.query = {false, 0, 0, false};
    memberView.SelectRow(0, false);
    memberView.OnDoubleClick();
    // The row disappears with no further timer call. The last note is compared because the first
    // double-click already left one.
    EXPECT_EQ(grid->Model()->Count(), 0);
    EXPECT_EQ(host.opened.last(), QStringLiteral("box:用户 00012345 已注销或作废"));
}

// Without X11 (the offscreen platform) the program's own windows: the
// listed titles come lower-cased from the configuration and match any case.
TEST_F(ViewsTest, ListedWindowTitlesAreClosed)
{
    CActiveMemberView memberView(server.get(), nullptr, false);
    QWidget target, game, other;
    target.setWindowTitle(QStringLiteral("广告"));
    game.setWindowTitle(QStringLiteral("Game Window"));
    other.setWindowTitle(QStringLiteral("收银"));
    target.show();
    game.show();
    other.show();
    // The empty entry must match nothing: taken as part of a title it would fit every window,
    // including the one that has to stay open.
    host.killCaptions = {QStringLiteral("广告"), QString(), QStringLiteral("game window")};
    memberView.CloseListedWindows();
    // Closing may need the event loop, hence the wait. The third window is checked only
    // afterwards, when it has had the same chance to be closed.
    EXPECT_TRUE(WaitFor([&] { return !target.isVisible() && !game.isVisible(); }, 1000));
    EXPECT_TRUE(other.isVisible());
}

} // namespace

// ---- the lists filled, in both languages ----

#include "shots.h"
#include "ui/base/looks.h"

// The online-member and terminal lists as the cashier meets them, filled
// with a café's data in English (a class name longer than its column's
// default width): every cell shows its whole text.
TEST_F(ViewsTest, FilledListsShowEveryCellWhole)
{
    nomi::ui::ApplyLook(nomi::ui::kDefaultLook);
    const QString longClass = QStringLiteral("Normal member with deposit");
    StatusRecordFields online = WithMember(Terminal(QStringLiteral("T0001"), QStringLiteral("10.0.0.1")), 11,
                                           QStringLiteral("Wang Wu"), 1250);
    // The long class name is set on the terminal's record and again on the member, because each
    // list shows its own copy.
    online.userClassName = longClass;
    Add(online);
    Add(Terminal(QStringLiteral("T0002"), QStringLiteral("10.0.0.2")));
    CActiveMember member = Member(11, QStringLiteral("00012345"), true, 5000);
    member.userClassName = longClass;
    server->GetOnlineMembers().AddOrUpdate(member, false);
    server->GetOnlineMembers().AddOrUpdate(Member(12, QStringLiteral("00099999"), false, 0), false);
    shots::Options data;
    // The café's data, and the texts of the test's view host (the states,
    // the billing kind, the sex), which speaks Chinese in either language.
    data.dataTexts = {QStringLiteral("Wang Wu"), longClass,          QStringLiteral("用户在线"), QStringLiteral("终端锁屏"),
                      QStringLiteral("普通计费"), QStringLiteral("男"), QStringLiteral("大厅")};
    for (shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        // The language is loaded before the windows are built, and the blocks below destroy each
        // window before the next language comes.
        ASSERT_TRUE(shots::LoadLanguage(language));
        {
            CActiveMemberView view(server.get(), nullptr, false);
            view.RefreshGrid(true);
            view.resize(900, 200);
            view.show();
            shots::Options options = data;
            // The allowance is set on a copy, so the shared data stays unchanged for the other
            // checks.
            options.allowEmptyRight = true;
            shots::Check(&view, QStringLiteral("terminals"), QStringLiteral("memberlist"), language, options);
        }
        {
            QWidget window;
            // The window is the grid's parent and deletes it at the end of the block. It has no
            // layout, so the grid gets its size by hand.
            auto* grid = new CComputerGridCtrl(&server->GetComputerList(), &window);
            grid->Refresh(true);
            window.resize(900, 200);
            grid->setGeometry(0, 0, 900, 200);
            window.show();
            shots::Options options = data;
            options.allowEmptyRight = true;
            shots::Check(&window, QStringLiteral("terminals"), QStringLiteral("terminallist"), language, options);
        }
    }
    // The language outlives the test, and other tests compare Chinese texts.
    ASSERT_TRUE(shots::LoadLanguage(shots::Chinese));
}
