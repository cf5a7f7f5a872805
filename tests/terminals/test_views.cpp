// The terminal view on the offscreen platform: grid contents and colours,
// the menus' enablement and every remote command's bytes at the simulated
// terminal server. (Client messages and the online-member grid are in
// test_views_members.cpp, the seat layout, the short messages and the
// pictures in test_views_seats.cpp.)

#include "viewstest.h"

#include <QHeaderView>

namespace {

// ---- terminal grid ----

TEST_F(ViewsTest, GridRowsAndColoursFollowTheTerminalStates)
{
    host.classColors = {{2, 0x123456}};
    struct Case {
        StatusRecordFields record;
        int status;
        nomi::ui::COLORREF color;
    };
    StatusRecordFields bundled = WithMember(Terminal(QStringLiteral("PC05"), QStringLiteral("10.0.0.5")), 8, QStringLiteral("赵"), 9000);
    bundled.payType = 1;
    StatusRecordFields classless = WithMember(Terminal(QStringLiteral("PC06"), QStringLiteral("10.0.0.6")), 9, QStringLiteral("钱"), 9000);
    classless.userClassName = QStringLiteral("其他");
    const QList<Case> cases = {
        {Terminal(QStringLiteral("PC01"), QStringLiteral("10.0.0.1"), 0, QString()), 0, 255},
        {Terminal(QStringLiteral("PC02"), QStringLiteral("10.0.0.2")), 3, 0xFF00},
        {Terminal(QStringLiteral("PC03"), QStringLiteral("10.0.0.3"), 128), 9, 255},
        // Online: the user class's colour replaces the OnLine colour.
        {WithMember(Terminal(QStringLiteral("PC04"), QStringLiteral("10.0.0.4")), 7, QStringLiteral("李"), 9000), 1, 0x123456},
        {bundled, 1, 0xFF0080},
        {classless, 1, 0xFF0000},
        {Terminal(QStringLiteral("PC07"), QStringLiteral("10.0.0.7"), 48), 4, 0},
    };
    for (const Case& c : cases)
        Add(c.record);
    CComputerGridCtrl grid(&server->GetComputerList());
    grid.Refresh(true);
    ASSERT_EQ(grid.Model()->Count(), cases.size());
    for (const Case& c : cases) {
        const int index = server->GetComputerList().FindByKey(c.record.termId, c.record.ip);
        const int row = grid.Model()->FindRowByData(index);
        ASSERT_GE(row, 0) << c.record.termId.toStdString();
        const CGridRow& r = grid.Model()->Row(row);
        EXPECT_EQ(server->GetComputerList().GetAt(index).GetStatus(), c.status) << c.record.termId.toStdString();
        EXPECT_EQ(r.color, c.color) << c.record.termId.toStdString();
        EXPECT_EQ(r.cells[0], c.record.termId);
        EXPECT_EQ(r.cells[1], server->GetComputerList().GetAt(index).GetStatusText());
        EXPECT_EQ(r.cells[12], c.record.ip);
    }
    const CGridRow& online = grid.Model()->Row(grid.Model()->FindRowByData(3));
    EXPECT_EQ(online.cells[2], QStringLiteral("N7"));
    EXPECT_EQ(online.cells[8], QStringLiteral("90.00"));
    EXPECT_EQ(online.cells[9], QStringLiteral("李(男)"));
    EXPECT_EQ(online.cells[11], QStringLiteral("大厅"));
}

TEST_F(ViewsTest, OffTerminalsAndHiddenAreasLeaveTheGrid)
{
    const int on = Add(Terminal(QStringLiteral("PC01"), QStringLiteral("10.0.0.1")));
    Add(Terminal(QStringLiteral("PC02"), QStringLiteral("10.0.0.2")), 2);
    host.hiddenAreas = {{2, true}};
    host.showAll = false;
    CComputerGridCtrl grid(&server->GetComputerList());
    grid.Refresh(true);
    ASSERT_EQ(grid.Model()->Count(), 1);
    // The terminal goes off: its row goes at the next refresh of changed rows.
    CComputerInfo t = server->GetComputerList().GetAt(on);
    t.SetStatus(CComputerInfo::Off);
    server->GetComputerList().UpdateAt(on, t);
    grid.Refresh(false);
    grid.Flush();
    EXPECT_EQ(grid.Model()->Count(), 0);
}

// A status report rewrites amounts and times: the grid widens a column only
// for a text written anew, so a column the cashier narrowed keeps its width
// through the reports until one of its texts changes. A changed name, a
// changed amount and a text written while its column was hidden still widen
// their column to show it whole.
TEST_F(ViewsTest, GridWidensAColumnOnlyForTextsWrittenAnew)
{
    enum { kClass = 3, kBalance = 8, kUser = 9 };
    StatusRecordFields report = WithMember(Terminal(QStringLiteral("PC01"), QStringLiteral("10.0.0.1")), 7,
                                           QStringLiteral("Li"), 9000);
    Add(report);
    CComputerGridCtrl grid(&server->GetComputerList());
    grid.Refresh(true);
    QHeaderView* header = grid.horizontalHeader();
    // Whether the column shows its cell whole (the text as the report left
    // it, within the record's field).
    const auto showsWhole = [&](int column) {
        const QString text = grid.Model()->Row(0).cells.value(column);
        const int needed = grid.fontMetrics().horizontalAdvance(text);
        return ::testing::AssertionResult(header->sectionSize(column) >= needed)
               << text.toStdString() << " needs " << needed << " px, has " << header->sectionSize(column);
    };
    const auto sendReport = [&] {
        Add(report);
        grid.Refresh(false);
        grid.Flush();
    };

    header->resizeSection(kClass, 20);
    const int narrowed = header->sectionSize(kClass);
    report.balance = 8750;
    report.amount = 250;
    report.checkInTime = report.checkInTime.addSecs(60);
    sendReport();
    EXPECT_EQ(header->sectionSize(kClass), narrowed);

    report.userClassName = QStringLiteral("Member with deposit");
    sendReport();
    EXPECT_TRUE(showsWhole(kClass));

    header->resizeSection(kBalance, 20);
    report.balance = 123456789;
    sendReport();
    EXPECT_TRUE(showsWhole(kBalance));

    header->resizeSection(kUser, 20);
    grid.setColumnHidden(kUser, true);
    report.userName = QStringLiteral("Longer name");
    sendReport();
    grid.setColumnHidden(kUser, false);
    EXPECT_TRUE(showsWhole(kUser));
}

TEST_F(ViewsTest, MoneyTextsSortByAmount)
{
    const QString yen(QChar(0xFFE5));
    EXPECT_LT(CMoneySortGridCtrl::CompareMoneyText(yen + QStringLiteral("9.50"), yen + QStringLiteral("10.00")), 0);
    EXPECT_GT(CMoneySortGridCtrl::CompareMoneyText(QStringLiteral("9.50"), QStringLiteral("10.00")), 0);
    EXPECT_EQ(CMoneySortGridCtrl::CompareMoneyText(yen + QStringLiteral("3"), yen + QStringLiteral("3")), 0);
}

TEST_F(ViewsTest, ActiveMembersFileOnlyOnDutyWithSomeoneOnlineAndPrivate)
{
    Add(WithMember(Terminal(QStringLiteral("PC01"), QStringLiteral("10.0.0.1")), 7, QStringLiteral("李"), 1234));
    Add(Terminal(QStringLiteral("PC02"), QStringLiteral("10.0.0.2")));
    CComputerGridCtrl grid(&server->GetComputerList());
    grid.Refresh(true);
    host.onDuty = false;
    grid.OnMinuteTimer();
    EXPECT_FALSE(QFile::exists(grid.ExportPath()));
    host.onDuty = true;
    grid.OnMinuteTimer();
    QFile file(grid.ExportPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(&file));
    const QDomElement root = doc.documentElement();
    EXPECT_EQ(root.tagName(), QStringLiteral("ActiveMembers"));
    EXPECT_EQ(root.firstChildElement(QStringLiteral("Operator")).text(), QStringLiteral("张三"));
    const QDomNodeList infos = root.elementsByTagName(QStringLiteral("MemberInfo"));
    ASSERT_EQ(infos.size(), 1);
    QStringList names;
    for (QDomElement e = infos.at(0).firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        names << e.tagName();
    EXPECT_EQ(names.join(QLatin1Char(',')),
              QStringLiteral("TermId,TermIP,Status,NetId,MemberId,UserName,Sex,IdType,PersonalId,ClassName,ClassId,"
                             "IsMember,AvailavleBalance,Amount,PayType,Lcation,CheckInTime,UseTime"));
    EXPECT_EQ(infos.at(0).firstChildElement(QStringLiteral("UserName")).text(), QStringLiteral("李"));
    EXPECT_EQ(infos.at(0).firstChildElement(QStringLiteral("AvailavleBalance")).text(), QStringLiteral("1234"));
    EXPECT_EQ(infos.at(0).firstChildElement(QStringLiteral("IsMember")).text(), QStringLiteral("1"));
}

// ---- terminal view: menus and commands ----

TEST_F(ViewsTest, TerminalMenuEnablementByState)
{
    const int off = Add(Terminal(QStringLiteral("PC01"), QStringLiteral("10.0.0.1"), 0, QString()));
    const int locked = Add(Terminal(QStringLiteral("PC02"), QStringLiteral("10.0.0.2")));
    const int online = Add(WithMember(Terminal(QStringLiteral("PC03"), QStringLiteral("10.0.0.3")), 7, QStringLiteral("李"), 9000));
    const int suspicious = Add(Terminal(QStringLiteral("PC04"), QStringLiteral("10.0.0.4"), 128));
    view = std::make_unique<CComputerListView>(server.get());
    view->RefreshView(true);
    using V = CComputerListView;
    const QList<int> ids = {V::ID_CREDIT, V::ID_CHECKOUT, V::ID_BUNDLETIME, V::ID_CHANGE_TERMINAL, V::ID_SEND_MESSAGE,
                            V::ID_UNLOCK, V::ID_CAPTURE, V::ID_SHUTDOWN, V::ID_POWER_ON, V::ID_ONLINE_SHOPPING,
                            V::ID_CONSUME_RECORDS};
    struct Case {
        int index;
        QString expected; // one flag per id above
    };
    const QList<Case> cases = {
        {off, QStringLiteral("00011000100")},
        {locked, QStringLiteral("00001111000")},
        {online, QStringLiteral("11111011011")},
        {suspicious, QStringLiteral("00000000000")},
    };
    for (const Case& c : cases) {
        view->Grid()->SetCurrentRow(view->Grid()->Model()->FindRowByData(c.index));
        std::unique_ptr<QMenu> menu(view->PrepareContextMenu(QPoint(10, 100)));
        ASSERT_TRUE(menu);
        QString got;
        for (int id : ids)
            got += view->IsCommandEnabled(id) ? QLatin1Char('1') : QLatin1Char('0');
        EXPECT_EQ(got, c.expected) << "terminal " << c.index;
    }
    // Off duty: the member commands are greyed, the remote ones are not.
    host.onDuty = false;
    view->Grid()->SetCurrentRow(view->Grid()->Model()->FindRowByData(online));
    std::unique_ptr<QMenu> menu(view->PrepareContextMenu(QPoint(10, 100)));
    EXPECT_FALSE(view->IsCommandEnabled(V::ID_CREDIT));
    EXPECT_TRUE(view->IsCommandEnabled(V::ID_SHUTDOWN));
}

TEST_F(ViewsTest, HeaderShowsTheColumnMenuAndEmptySpaceNothing)
{
    Add(Terminal(QStringLiteral("PC01"), QStringLiteral("10.0.0.1")));
    view = std::make_unique<CComputerListView>(server.get());
    view->RefreshView(true);
    view->Grid()->clearSelection();
    view->Grid()->setColumnHidden(3, true);
    EXPECT_EQ(view->PrepareContextMenu(QPoint(10, 200)), nullptr);
    std::unique_ptr<QMenu> menu(view->PrepareContextMenu(QPoint(10, 5)));
    ASSERT_TRUE(menu);
    const QList<QAction*> actions = menu->actions();
    ASSERT_GE(actions.size(), 15);
    EXPECT_TRUE(actions[0]->isChecked());
    EXPECT_FALSE(actions[3]->isChecked());
    view->OnCommand(CComputerListView::ID_COLUMN_FIRST + 3);
    EXPECT_FALSE(view->Grid()->isColumnHidden(3));
}

TEST_F(ViewsTest, RemoteCommandsReachTheTerminalServer)
{
    ConnectToSimulator(6); // T0001 off, T0002 locked, T0003 in use, ...
    using V = CComputerListView;
    struct Case {
        QStringList selection;
        int command;
        QList<QByteArray> expected;
    };
    const TerminalAddress third = Address(2);
    const QList<Case> cases = {
        {{QStringLiteral("T0001"), QStringLiteral("T0002"), QStringLiteral("T0003")}, V::ID_SHUTDOWN,
         {lantor::Shutdown(Address(1), false), lantor::Shutdown(Address(2), false)}},
        {{QStringLiteral("T0002"), QStringLiteral("T0003")}, V::ID_RESTART,
         {lantor::Shutdown(Address(1), true), lantor::Shutdown(Address(2), true)}},
        {{QStringLiteral("T0001"), QStringLiteral("T0004")}, V::ID_POWER_ON,
         {lantor::PowerOn(Address(0)), lantor::PowerOn(Address(3))}},
        {{QStringLiteral("T0003")}, V::ID_VOLUME_FIRST + 3, {lantor::Volume(&third, 30)}},
        {{QStringLiteral("T0003")}, V::ID_REFRESH_THIS, {lantor::RefreshUserTerminal(Address(2))}},
        {{QStringLiteral("T0002")}, V::ID_REFRESH_THIS, {lantor::RefreshTerminal(Address(1).termId)}},
        {{QStringLiteral("T0003")}, V::ID_CAPTURE, {lantor::CaptureScreen(Address(2))}},
        {{QStringLiteral("T0003")}, V::ID_UPLOAD_LOG, {lantor::UploadLog(Address(2))}},
        {{QStringLiteral("T0003")}, V::ID_REFRESH, {lantor::RequestTerminals()}},
    };
    for (const Case& c : cases) {
        // Each command starts from the same café (the server acts on some).
        sim.SetTerminals(LantorSimulator::Generate(6));
        sim.SendTerminalList();
        ASSERT_TRUE(WaitFor([&] {
            return server->GetComputerList().GetAt(2).GetStatus() == CComputerInfo::UserOnline
                   && server->GetComputerList().GetAt(1).GetStatus() == CComputerInfo::Locked;
        }));
        sim.ClearReceived();
        SelectTerminals(c.selection);
        view->OnCommand(c.command);
        EXPECT_TRUE(WaitFor([&] { return sim.Received().size() >= c.expected.size(); }, 3000)) << c.command;
        QList<QByteArray> got = sim.Received();
        // The refresh of the list may bring more packets after its request.
        EXPECT_EQ(got.mid(0, c.expected.size()), c.expected) << "command " << c.command;
    }
}

TEST_F(ViewsTest, UnlockSendsThePasswordToTheLockedSelectedTerminalsOnly)
{
    ConnectToSimulator(6);
    SelectTerminals({QStringLiteral("T0003"), QStringLiteral("T0002"), QStringLiteral("T0005")});
    // The current row is the last selected: T0005 (locked).
    QTimer::singleShot(50, [] {
        auto* dialog = qobject_cast<CUnlockScreenDlg*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        dialog->PasswordEdit()->setText(QStringLiteral("maint"));
        dialog->accept();
    });
    view->OnCommand(CComputerListView::ID_UNLOCK);
    ASSERT_TRUE(WaitFor([&] { return sim.Received().size() >= 2; }, 3000));
    EXPECT_EQ(sim.Received(), (QList<QByteArray>{lantor::Unlock(Address(1), QStringLiteral("maint")),
                                                 lantor::Unlock(Address(4), QStringLiteral("maint"))}));
}

TEST_F(ViewsTest, CommandsFollowTheTerminalsWhenTheListIsReloadedMeanwhile)
{
    ConnectToSimulator(6);
    SelectTerminals({QStringLiteral("T0002"), QStringLiteral("T0003")});
    // The server sends the list again in another order while the menu is open.
    QList<SimTerminal> reversed = sim.Terminals();
    std::reverse(reversed.begin(), reversed.end());
    sim.SetTerminals(reversed);
    sim.SendTerminalList();
    ASSERT_TRUE(WaitFor([&] { return server->GetComputerList().GetAt(0).GetTermId() == QStringLiteral("T0006"); }));
    sim.ClearReceived();
    view->OnCommand(CComputerListView::ID_SHUTDOWN);
    ASSERT_TRUE(WaitFor([&] { return sim.Received().size() >= 2; }, 3000));
    QList<QByteArray> got = sim.Received();
    std::sort(got.begin(), got.end());
    QList<QByteArray> wanted = {lantor::Shutdown({QStringLiteral("T0002"), reversed[4].record.ip}, false),
                                lantor::Shutdown({QStringLiteral("T0003"), reversed[3].record.ip}, false)};
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(got, wanted);
}

TEST_F(ViewsTest, MessageDialogSendsToTheSelectedTerminals)
{
    ConnectToSimulator(6);
    SelectTerminals({QStringLiteral("T0003"), QStringLiteral("T0006")});
    QTimer::singleShot(50, [] {
        auto* dialog = qobject_cast<CShortMsgDlg*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        dialog->MessageEdit()->setText(QStringLiteral("  请保持安静  "));
        dialog->Send();
    });
    view->OnCommand(CComputerListView::ID_SEND_MESSAGE);
    ASSERT_TRUE(WaitFor([&] { return sim.ReceivedCommand(sim.Received().value(0).size() > 5 ? quint8(sim.Received()[0][5]) : 0).size() >= 2; }, 3000));
    const QList<QByteArray> got = sim.Received();
    ASSERT_EQ(got.size(), 2);
    EXPECT_TRUE(got[0].contains(nomi::platform::toAnsi(QStringLiteral("请保持安静"))));
    EXPECT_TRUE(got[0].contains("T0003"));
    EXPECT_TRUE(got[1].contains("T0006"));
}

TEST_F(ViewsTest, StatusBarShowsCountsOrTheLinkDown)
{
    Add(Terminal(QStringLiteral("PC01"), QStringLiteral("10.0.0.1")));
    view = std::make_unique<CComputerListView>(server.get());
    view->RefreshView(true);
    EXPECT_EQ(host.statusTexts.value(0), ViewText(180));
    ConnectToSimulator(4);
    view->RefreshView(false);
    view->Flush();
    EXPECT_TRUE(host.statusTexts.last().startsWith(QStringLiteral("总机数:4 在线:1(25.00%) 锁屏:1(25.00%)")))
        << host.statusTexts.last().toStdString();

    // A refresh that changes no count gives the bar nothing new; the online
    // terminal locked meanwhile does.
    const qsizetype shown = host.statusTexts.size();
    view->RefreshView(false);
    view->Flush();
    EXPECT_EQ(host.statusTexts.size(), shown);
    CComputerList& list = server->GetComputerList();
    int online = -1;
    for (int i = 0; i < list.GetCount() && online < 0; ++i) {
        if (list.GetAt(i).IsInUse())
            online = i;
    }
    ASSERT_GE(online, 0);
    CComputerInfo locked = list.GetAt(online);
    locked.ClearMember();
    locked.SetStatus(CComputerInfo::Locked);
    list.UpdateAt(online, locked);
    view->RefreshView(false);
    view->Flush();
    ASSERT_EQ(host.statusTexts.size(), shown + 1);
    EXPECT_TRUE(host.statusTexts.last().contains(QStringLiteral("锁屏:2(50.00%)"))) << host.statusTexts.last().toStdString();
}

// The reports handled in one pass of the event loop reach the grid together
// at the pass's end, with one announcement for the rows they changed, and
// the selection follows its terminal through the sort. Code that reads the
// grid before then flushes it: a search finds the terminal's row as the
// latest report sorted it.
TEST_F(ViewsTest, ReportsOfOnePassReachTheGridTogether)
{
    enum { kNetId = 2 };
    const int first = Add(WithMember(Terminal(QStringLiteral("PC01"), QStringLiteral("10.0.0.1")), 7, QStringLiteral("Li"), 9000));
    const int second = Add(WithMember(Terminal(QStringLiteral("PC02"), QStringLiteral("10.0.0.2")), 8, QStringLiteral("Wu"), 9000));
    view = std::make_unique<CComputerListView>(server.get());
    view->RefreshView(true);
    CComputerGridCtrl* grid = view->Grid();
    grid->SetSortColumn(kNetId, 1);
    ASSERT_EQ(grid->GetRowData(0), first);
    grid->SetCurrentRow(0);
    QList<QPair<int, int>> announced;
    QObject::connect(grid->Model(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex& to) { announced << qMakePair(from.row(), to.row()); });
    const qsizetype texts = host.statusTexts.size();

    // Two reports: the first terminal's account sorted past the second's,
    // the second terminal locked.
    CComputerList& list = server->GetComputerList();
    CComputerInfo renamed = list.GetAt(first);
    renamed.SetNetId(QStringLiteral("N9"));
    list.UpdateAt(first, renamed);
    view->RefreshView(false);
    CComputerInfo locked = list.GetAt(second);
    locked.SetStatus(CComputerInfo::Locked);
    list.UpdateAt(second, locked);
    view->RefreshView(false);
    EXPECT_TRUE(grid->HasPending());
    EXPECT_TRUE(announced.isEmpty());

    QCoreApplication::processEvents();
    EXPECT_FALSE(grid->HasPending());
    EXPECT_EQ(announced, (QList<QPair<int, int>>{{0, 1}}));
    // The link is down all along: the bar keeps its text.
    EXPECT_EQ(host.statusTexts.size(), texts);
    EXPECT_EQ(grid->GetRowData(0), second);
    EXPECT_EQ(grid->GetRowData(1), first);
    EXPECT_EQ(grid->Model()->Row(1).cells.value(kNetId), QStringLiteral("N9"));
    EXPECT_EQ(grid->CurrentRow(), 1);

    // Read before the pass ends: the search flushes first.
    renamed.SetNetId(QStringLiteral("N0"));
    list.UpdateAt(first, renamed);
    view->RefreshView(false);
    ASSERT_TRUE(view->FindAndSelect(1, QStringLiteral("N0")));
    EXPECT_FALSE(grid->HasPending());
    EXPECT_EQ(grid->CurrentRow(), 0);
    EXPECT_EQ(grid->GetRowData(grid->CurrentRow()), first);
}

// The grid's model announces changed rows once per pass of the event loop:
// rows changed after an early announcement (the refresh after each status
// report makes one) are announced by the announcement already waiting, and
// a change after that one posts the next.
TEST_F(ViewsTest, RowsChangedAfterAnEarlyAnnouncementAreAnnouncedFromTheEventLoop)
{
    CGridModel model;
    model.SetHeadings({QStringLiteral("a"), QStringLiteral("b")});
    model.AppendRows({{1, {QStringLiteral("x"), QStringLiteral("y")}, 0, -1},
                      {2, {QStringLiteral("u"), QStringLiteral("v")}, 0, -1}});
    QCoreApplication::processEvents();
    QList<int> announced;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
        for (int r = from.row(); r <= to.row(); ++r)
            announced << r;
    });
    model.SetCell(0, 1, QStringLiteral("y2"));
    model.Flush();
    EXPECT_EQ(announced, QList<int>{0});
    model.SetCell(1, 0, QStringLiteral("u2"));
    EXPECT_EQ(announced, QList<int>{0});
    QCoreApplication::processEvents();
    EXPECT_EQ(announced, (QList<int>{0, 1}));
    model.SetCell(0, 0, QStringLiteral("x2"));
    QCoreApplication::processEvents();
    EXPECT_EQ(announced, (QList<int>{0, 1, 0}));
}

} // namespace
