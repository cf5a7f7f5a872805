// The terminal and online-member views on the offscreen platform: grid
// contents and colours, the menus' enablement, every remote command's bytes
// at the simulated terminal server, client messages and point-card
// requests, the DataX sale confirmation, the online-member grid, the seat
// layout and the short messages.

#include "terminals_fixture.h"

#include <QApplication>
#include <QDomDocument>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>

#include "core/util/workfolder.h"
#include "platform/text/codepage.h"
#include "platform/text/ini.h"
#include "sim/lantor/lantorsimulator.h"
#include "terminals/lantorcommands.h"
#include "terminals/localserver.h"
#include "terminals/views/activememberview.h"
#include "terminals/views/computergrid.h"
#include "terminals/views/computerlistview.h"
#include "terminals/views/seatlayout.h"
#include "terminals/views/shortmsg.h"
#include "terminals/views/viewhost.h"
#include "platform/datax/datax.h"

using namespace nomi::terminals;
using namespace nomi::terminals::testing;
using nomi::sim::LantorSimulator;
using nomi::sim::SimTerminal;

namespace {

void EnsureGuiApp()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_views";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}

class RecordingHost : public MinimalViewHost {
public:
    bool onDuty = true;
    bool localMode = false;
    QStringList rights = {QStringLiteral("NOMIP_CREDIT"), QStringLiteral("NOMIP_BUNDLETIME"),
                          QStringLiteral("NOMIP_UNUSUAL"), QStringLiteral("NOMIP_CONSUMELIST"),
                          QStringLiteral("NOMIP_TERMCONSUME"), QStringLiteral("NOMIP_CONFIG")};
    QHash<int, int> classColors;
    QHash<int, bool> hiddenAreas;
    bool showAll = true;
    QString centerBase = QStringLiteral("http://center.example:8080");
    QStringList forwarded, statusTexts, opened, spoken, killCaptions;
    QList<CClientShortMsgInfo> messages;
    QList<CClientShortMsgInfo> stored;
    int boxAnswer = 1;
    MemberQueryResult query{true, 0, 0, false};
    MemberQueryResult QueryCurrentMember(const QString&) override { return query; }

    bool IsOnDuty() const override { return onDuty; }
    bool HasRight(const QString& r) const override { return rights.contains(r); }
    bool IsLocalMode() const override { return localMode; }
    QString CashierName() const override { return QStringLiteral("张三"); }
    int UserTypeColor(int id) const override { return classColors.value(id); }
    bool PCClassVisible(int pc) const override { return !hiddenAreas.value(pc); }
    bool ShowAllComputer() const override { return showAll; }
    QList<QPair<int, QString>> UserClasses() const override
    {
        return {{1, QStringLiteral("临时用户")}, {2, QStringLiteral("Member")}};
    }
    QList<QPair<int, QString>> PCClasses() const override { return {{1, QStringLiteral("大厅")}, {2, QStringLiteral("包房")}}; }
    bool ReminderBalance() const override { return true; }
    QString CenterBaseUrl() const override { return centerBase; }
    QString KillCaptions() const override { return killCaptions.join(QLatin1Char('|')); }
    bool ForwardPointCardRequest(const QString& url) override { forwarded << url; return true; }
    void SetStatusText(const QString& t) override { statusTexts << t; }
    void SaveClientMessage(const CClientShortMsgInfo& m) override { messages << m; }
    void SpeakLowBalance(const QString& t) override { spoken << t; }
    void OpenCredit(const QString& n) override { opened << QStringLiteral("credit:") + n; }
    void OpenReturn(const QString& n) override { opened << QStringLiteral("return:") + n; }
    void OpenRoom(const QString& n) override { opened << QStringLiteral("room:") + n; }
    void OpenBundleTime(const QString& n, bool) override { opened << QStringLiteral("bundle:") + n; }
    void OpenCheckIn(const QString& n, bool change) override
    {
        opened << (change ? QStringLiteral("change:") : QStringLiteral("checkin:")) + n;
    }
    int SyncCenterTime() override { return 0; }
    int MessageBox(const QString& t, unsigned) override { opened << QStringLiteral("box:") + t; return boxAnswer; }
    QList<CClientShortMsgInfo> GetClientShortMsg(const QDateTime&, const QDateTime&) override { return stored; }
};

class ViewsTest : public TerminalsTest {
protected:
    void SetUp() override
    {
        EnsureGuiApp();
        TerminalsTest::SetUp();
        ASSERT_TRUE(work.isValid());
        QDir(work.path()).mkpath(QStringLiteral("NomiConfig"));
        nomi::core::setWorkFolder(work.path());
        SetViewHost(&host);
        server = std::make_unique<CLocalServer>();
        server->SetActiveMemberList(&members);
    }
    void TearDown() override
    {
        view.reset();
        server.reset();
        SetViewHost(nullptr);
        TerminalsTest::TearDown();
    }

    int Add(StatusRecordFields f, int pcClass = 1)
    {
        CComputerInfo info(f.Build().constData());
        info.SetPCClass(pcClass);
        server->GetComputerList().AddOrUpdate(info);
        server->GetComputerList().RebuildIndex();
        return server->GetComputerList().FindByKey(f.termId, f.ip);
    }

    // A view connected to the simulated server with its terminals loaded.
    void ConnectToSimulator(int terminals)
    {
        sim.SetCredential(cashier.credential);
        sim.SetTerminals(LantorSimulator::Generate(terminals));
        ASSERT_TRUE(sim.Listen());
        netBar.port = sim.Port();
        view = std::make_unique<CComputerListView>(server.get());
        view->resize(800, 400);
        server->Connect();
        ASSERT_TRUE(WaitFor([&] {
            return server->GetLoginState() == CLocalServer::LoggedIn
                   && view->Grid()->Model()->Count() == terminals;
        }));
        sim.ClearReceived();
    }

    void SelectTerminals(const QStringList& termIds)
    {
        CComputerGridCtrl* grid = view->Grid();
        grid->clearSelection();
        for (const QString& id : termIds) {
            const int row = grid->Model()->FindRowByData(server->GetComputerList().FindByKey(
                id, sim.Terminals()[id.right(4).toInt() - 1].record.ip));
            grid->selectionModel()->select(grid->Model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
            grid->selectionModel()->setCurrentIndex(grid->Model()->index(row, 0), QItemSelectionModel::NoUpdate);
        }
        std::unique_ptr<QMenu> menu(view->PrepareContextMenu(QPoint(50, 100)));
        ASSERT_TRUE(menu);
    }

    TerminalAddress Address(int simIndex)
    {
        return {sim.Terminals()[simIndex].record.termId, sim.Terminals()[simIndex].record.ip};
    }

    QTemporaryDir work;
    RecordingHost host;
    SimpleActiveMemberList members;
    LantorSimulator sim;
    std::unique_ptr<CLocalServer> server;
    std::unique_ptr<CComputerListView> view;
};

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
    EXPECT_EQ(grid.Model()->Count(), 0);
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
    EXPECT_TRUE(host.statusTexts.last().startsWith(QStringLiteral("总机数:4 在线:1(25.00%) 锁屏:1(25.00%)")))
        << host.statusTexts.last().toStdString();
}

// ---- client messages ----

ClientMessageRecord Message(const QString& termId, const QString& ip, const QString& text, int kind, int memberId)
{
    ClientMessageRecord r;
    r.termId = termId;
    r.ip = ip;
    r.text = text;
    r.memberId = memberId;
    r.time = QStringLiteral("2024-05-17 14:30:00");
    QByteArray raw = r.Build();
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
    view->OnClientMessage(Message(QStringLiteral("PC 1"), QStringLiteral("10.0.0.1"),
                                  QStringLiteral("p-vekparam|/point/buy.jsp"), 0, 5));
    ASSERT_EQ(host.forwarded.size(), 1);
    EXPECT_EQ(host.forwarded[0], QStringLiteral("http://center.example:8080/point/buy.jsp?TermId=PC%201&UserName=")
                                     + QString::fromLatin1(nomi::platform::toAnsi(QStringLiteral("未知姓名")).toPercentEncoding()));
    struct Case {
        QString requested;
        bool accepted;
    };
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
        EXPECT_EQ(!url.isEmpty(), c.accepted) << c.requested.toStdString();
        if (c.accepted) {
            EXPECT_TRUE(url.endsWith(QStringLiteral("TermId=PC1&UserName=a%26b"))) << url.toStdString();
        }
    }
    EXPECT_TRUE(host.messages.size() == 1 && host.messages[0].memberId == 5);
}

TEST_F(ViewsTest, ClientMessagesPopUpOrAreListedAsLowBalance)
{
    view = std::make_unique<CComputerListView>(server.get());
    view->OnClientMessage(Message(QStringLiteral("PC1"), QStringLiteral("10.0.0.1"), QStringLiteral("来杯水"), 0, 7));
    ASSERT_TRUE(view->LastPopup());
    EXPECT_EQ(view->LastPopup()->windowTitle(), ViewText(159));
    EXPECT_TRUE(view->LastPopup()->GetMessageText().endsWith(QStringLiteral("来杯水")));
    view->OnClientMessage(Message(QString(), QString(), QStringLiteral("交班了"), 0, 0));
    EXPECT_EQ(view->LastPopup()->windowTitle(), ViewText(160));

    CMsgPopupWindow* before = view->LastPopup();
    view->OnClientMessage(Message(QStringLiteral("PC1"), QStringLiteral("10.0.0.1"), QStringLiteral("余额 1.00"), 2, 7));
    now = now.addSecs(5);
    view->OnClientMessage(Message(QStringLiteral("PC1"), QStringLiteral("10.0.0.1"), QStringLiteral("余额 0.50"), 2, 7));
    now = now.addSecs(6);
    view->OnClientMessage(Message(QStringLiteral("PC1"), QStringLiteral("10.0.0.1"), QStringLiteral("余额 0.10"), 2, 7));
    EXPECT_EQ(view->LastPopup(), before);
    EXPECT_EQ(host.spoken, (QStringList{QStringLiteral("余额 1.00"), QStringLiteral("余额 0.10")}));
    ASSERT_EQ(host.messages.size(), 5);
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
    ASSERT_TRUE(view->HasPointCardChannel());
    const CComputerInfo& t = server->GetComputerList().GetAt(server->GetComputerList().FindByKey(
        Address(2).termId, Address(2).ip));
    ASSERT_NE(t.GetMemberId(), 0);
    CDataXMSender sender;
    sender.Create(1, QString::fromLatin1(CComputerListView::kPointCardChannel), 4096, 10000);
    const QByteArray text = nomi::platform::toAnsi(QStringLiteral("点卡购买成功"));
    EXPECT_EQ(sender.SendData(1, t.GetMemberId(), 0, text.constData(), quint32(text.size())), 0);
    ASSERT_TRUE(WaitFor([&] { return !sim.Received().isEmpty(); }, 3000));
    EXPECT_TRUE(sim.Received()[0].contains(text));
    EXPECT_TRUE(log.Contains(QStringLiteral("发送点卡销售成功的消息给客户端,MemberID=%1").arg(t.GetMemberId())));
    // Another message number is not handled.
    sim.ClearReceived();
    EXPECT_EQ(sender.SendData(2, t.GetMemberId(), 0, text.constData(), quint32(text.size())), 0);
    EXPECT_FALSE(WaitFor([&] { return !sim.Received().isEmpty(); }, 200));
}

// ---- online members ----

CActiveMember Member(int id, const QString& netId, bool online, int balance)
{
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
    CActiveMember lost = Member(1, QStringLiteral("A"), true, 500);
    lost.isActive = 0;
    lost.isLocal = 1;
    CActiveMember low = Member(2, QStringLiteral("B"), true, 10);
    CActiveMember local = Member(3, QStringLiteral("C"), false, 500);
    local.isLocal = 1;
    CActiveMember member = Member(4, QStringLiteral("D"), true, 5000);
    CActiveMember temp = Member(5, QStringLiteral("E"), false, 500);
    temp.userClassId = 1;
    const QList<Case> cases = {{lost, 3}, {low, 4}, {local, 5}, {member, 1}, {temp, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(CActiveMemberGrid::IconOf(c.member, 50), c.icon) << c.member.netId.toStdString();
    EXPECT_EQ(CActiveMemberGrid::MakeRow(lost, 50).color, CActiveMemberGrid::kLocalUserColor);
    EXPECT_EQ(CActiveMemberGrid::MakeRow(member, 50).color, 0u);

    const QString notOnline = ViewText(128);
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
    const auto cmp = [](const CActiveMember& a, const CActiveMember& b, int column, int s) {
        return CActiveMemberGrid::CompareMembers(a, b, column, s, a.netId, b.netId);
    };
    EXPECT_EQ(cmp(off1, on3, 0, 0), 0);
    EXPECT_EQ(cmp(off1, on3, 0, 1), -1);
    EXPECT_EQ(cmp(off1, on3, 0, -1), 1);
    EXPECT_EQ(cmp(on3, off1, 0, 1), 1);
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
    members.AddOrUpdate(Member(7, QStringLiteral("00012345"), true, 5000), false);
    const int listed = Add(WithMember(Terminal(QStringLiteral("PC03"), QStringLiteral("10.0.0.3")), 7, QStringLiteral("李"), 5000));
    const int gone = Add(WithMember(Terminal(QStringLiteral("PC04"), QStringLiteral("10.0.0.4")), 8, QStringLiteral("王"), 900));
    view = std::make_unique<CComputerListView>(server.get());
    view->RefreshView(true);
    for (int index : {listed, gone}) {
        view->Grid()->SetCurrentRow(view->Grid()->Model()->FindRowByData(index));
        std::unique_ptr<QMenu> menu(view->PrepareContextMenu(QPoint(10, 100)));
        ASSERT_TRUE(menu);
        ASSERT_TRUE(view->IsCommandEnabled(CComputerListView::ID_CHECKOUT));
        view->OnCommand(CComputerListView::ID_CHECKOUT);
    }
    ASSERT_EQ(host.opened.size(), 2);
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
    EXPECT_EQ(memberView.FindRow(0, QStringLiteral("12345")), grid->Model()->FindRowByData(11));
    EXPECT_EQ(memberView.FindRow(1, QStringLiteral("12345")), -1);

    grid->clearSelection();
    EXPECT_FALSE(memberView.IsCommandEnabled(CActiveMemberView::ID_REBILL));
    memberView.SelectRow(grid->Model()->FindRowByData(11), false);
    EXPECT_TRUE(memberView.IsCommandEnabled(CActiveMemberView::ID_REBILL));
    EXPECT_TRUE(memberView.IsCommandEnabled(CActiveMemberView::ID_CHANGE_TERMINAL));
    EXPECT_FALSE(memberView.IsCommandEnabled(CActiveMemberView::ID_CHECKIN));
    memberView.OnDoubleClick(); // default action 2: check-out
    EXPECT_EQ(host.opened, QStringList{QStringLiteral("return:00012345")});

    // A member removed from the list loses its row at the next update; a
    // changed member is redrawn.
    list.RemoveMember(12);
    CActiveMember m;
    ASSERT_TRUE(list.FindByMemberId(11, m));
    m.lastRemainAmount = 100;
    list.AddOrUpdate(m, false);
    grid->OnTimer(1001);
    ASSERT_EQ(grid->Model()->Count(), 1);
    EXPECT_EQ(grid->Model()->Row(0).cells[2], QStringLiteral("1.00"));

    // A member the center no longer knows is removed with a notice.
    host.query = {false, 0, 0, false};
    memberView.SelectRow(0, false);
    memberView.OnDoubleClick();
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
    host.killCaptions = {QStringLiteral("广告"), QString(), QStringLiteral("game window")};
    memberView.CloseListedWindows();
    EXPECT_TRUE(WaitFor([&] { return !target.isVisible() && !game.isVisible(); }, 1000));
    EXPECT_TRUE(other.isVisible());
}

// ---- seats ----

TEST_F(ViewsTest, SeatsSaveAndReloadWithoutLosingAnyAtTheEdge)
{
    const QString path = nomi::core::workPath(QStringLiteral("NomiConfig/SeatConfig.ini"));
    QList<CSeat> seats;
    for (int i = 0; i < 3; ++i) {
        CSeat s;
        s.x = i == 1 ? 0 : 40 * i + 5;
        s.y = 30;
        s.termId = QStringLiteral("PC%1").arg(i);
        s.ip = QStringLiteral("10.0.0.%1").arg(i);
        s.orientation = i;
        seats << s;
    }
    ASSERT_TRUE(CSeatList::Save(path, seats));
    EXPECT_EQ(nomi::platform::getPrivateProfileInt(QStringLiteral("SeatConfig"), QStringLiteral("SeatPosX 2"), 0, path), 85);
    const QList<CSeat> back = CSeatList::Load(path);
    ASSERT_EQ(back.size(), 3);
    EXPECT_EQ(back[1].x, 1);
    EXPECT_EQ(back[2].termId, QStringLiteral("PC2"));
    EXPECT_EQ(back[2].orientation, 2);
    EXPECT_EQ(CSeatList::HitTest(back, QPoint(85 - 12, 30 + 11)), 2);
    EXPECT_EQ(CSeatList::HitTest(back, QPoint(85 + 12, 30)), -1);
}

TEST_F(ViewsTest, SeatViewEditsRotatesAndLocks)
{
    const int locked = Add(Terminal(QStringLiteral("PC01"), QStringLiteral("10.0.0.1")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(NOMI_TEST_SOURCE_DIR "/../../data/NomiConfig/STATUS.BMP"),
                            nomi::core::workPath(QStringLiteral("NomiConfig/STATUS.BMP"))));
    CSeatLayoutView seats(&server->GetComputerList(), nullptr);
    EXPECT_TRUE(seats.HasIconSheet());
    seats.SetBackground(QImage(400, 300, QImage::Format_RGB32));
    seats.OnCommand(CSeatLayoutView::ID_EDIT);
    EXPECT_EQ(seats.Mode(), CSeatLayoutView::ModeEdit);
    seats.AddSeat(QStringLiteral("PC01"), QStringLiteral("10.0.0.1"), QPoint(0, 50));
    ASSERT_EQ(seats.Seats().size(), 1);
    EXPECT_EQ(seats.Seats()[0].x, 1);
    for (int i = 0; i < 8; ++i) {
        seats.SetSelected(0);
        seats.OnCommand(CSeatLayoutView::ID_ROTATE);
    }
    EXPECT_EQ(seats.Seats()[0].orientation, 0);
    seats.SetSelected(0);
    seats.OnCommand(CSeatLayoutView::ID_ROTATE);
    seats.OnCommand(CSeatLayoutView::ID_LOCK);
    EXPECT_EQ(seats.Mode(), CSeatLayoutView::ModeLocked);
    seats.Seats().clear();
    seats.OnCommand(CSeatLayoutView::ID_LOAD);
    ASSERT_EQ(seats.Seats().size(), 1);
    EXPECT_EQ(seats.Seats()[0].orientation, 1);
    EXPECT_TRUE(seats.SeatTip(seats.Seats()[0]).contains(server->GetComputerList().GetAt(locked).GetStatusText()));
    EXPECT_EQ(CSeatList::StatusRow(CComputerInfo::Locked), 1);
    EXPECT_EQ(CSeatList::StatusRow(12), -1);
    // Off duty the layout cannot be changed.
    host.onDuty = false;
    EXPECT_FALSE(seats.IsCommandEnabled(CSeatLayoutView::ID_EDIT));
}

// ---- short messages ----

TEST_F(ViewsTest, BlankMessageOpensTheQuickMessagesAndCrLfLinesAreClean)
{
    QFile quick(nomi::core::workPath(QStringLiteral("NomiConfig/QuickMsg.txt")));
    ASSERT_TRUE(quick.open(QIODevice::WriteOnly));
    quick.write(nomi::platform::toAnsi(QStringLiteral("请勿吸烟\r\n即将关机\r\n")));
    quick.close();
    ConnectToSimulator(3);
    CShortMsgDlg dialog(server.get());
    dialog.SetShowMenus(false);
    dialog.AddTarget(Address(2).termId, Address(2).ip);
    dialog.show();
    dialog.MessageEdit()->setText(QStringLiteral("   "));
    EXPECT_FALSE(dialog.Send());
    EXPECT_EQ(dialog.QuickMenusShown(), 1);
    std::unique_ptr<QMenu> menu(dialog.BuildQuickMenu());
    ASSERT_EQ(menu->actions().size(), 4); // two lines, separator, edit item
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("请勿吸烟\r"));
    EXPECT_EQ(dialog.ScopeCombo()->count(), 5);
    dialog.ChooseQuickMessage(0);
    ASSERT_TRUE(WaitFor([&] { return !sim.Received().isEmpty(); }, 3000));
    const QByteArray packet = sim.Received()[0];
    EXPECT_TRUE(packet.contains(nomi::platform::toAnsi(QStringLiteral("请勿吸烟"))));
    EXPECT_FALSE(packet.contains(nomi::platform::toAnsi(QStringLiteral("请勿吸烟\r"))));
}

TEST_F(ViewsTest, MessageViewListsNewestFirstAndRepliesWithoutAStaleTarget)
{
    Add(Terminal(QStringLiteral("PC01"), QStringLiteral("10.0.0.1")));
    host.stored = {{1, 0, 7, QStringLiteral("10.0.0.1"), QStringLiteral("PC01"), QStringLiteral("一"), QStringLiteral("2024-05-17 10:00:00")},
                   {2, 0, 8, QStringLiteral("10.0.0.9"), QStringLiteral("PC09"), QStringLiteral("二"), QStringLiteral("2024-05-17 11:00:00")}};
    CShortMsgView msgView(server.get());
    msgView.resize(800, 500);
    msgView.show();
    msgView.Query();
    ASSERT_EQ(msgView.List()->rowCount(), 2);
    EXPECT_EQ(msgView.List()->item(0, 4)->text(), QStringLiteral("二"));
    EXPECT_EQ(msgView.List()->item(1, 3)->text(), QStringLiteral("7"));
    EXPECT_EQ(msgView.Result()->text(), QStringLiteral("查询到消息记录：2 条！"));
    int targets = -1;
    msgView.beforeReply = [&](CShortMsgDlg& d) {
        targets = d.TargetCount();
        QTimer::singleShot(0, &d, [&d] { d.reject(); });
    };
    msgView.Reply(0); // PC09 is not listed
    EXPECT_EQ(targets, 0);
    msgView.Reply(1);
    EXPECT_EQ(targets, 1);
}

TEST_F(ViewsTest, UnlockDialogRefusesAnEmptyPassword)
{
    CUnlockScreenDlg dialog;
    dialog.show();
    QMetaObject::invokeMethod(&dialog, "accept");
    EXPECT_TRUE(dialog.isVisible());
    dialog.PasswordEdit()->setText(QStringLiteral("pw"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_EQ(dialog.GetPassword(), QStringLiteral("pw"));
}

} // namespace

// ---- the windows in both languages ----

#include "shots.h"
#include "ui/base/looks.h"

// The add-terminal, message and unlock dialogs and the terminal view with a
// few terminals, drawn in Chinese and English and checked for overlapping,
// cut and untranslated texts.
TEST_F(ViewsTest, WindowsInBothLanguages)
{
    nomi::ui::ApplyLook(nomi::ui::kDefaultLook);
    Add(WithMember(Terminal(QStringLiteral("T0001"), QStringLiteral("10.0.0.1")), 11, QStringLiteral("王五"), 1250));
    Add(Terminal(QStringLiteral("T0002"), QStringLiteral("10.0.0.2")));
    shots::Options data;
    data.dataTexts = {QStringLiteral("王五"), QStringLiteral("会员"), QStringLiteral("大厅"), QStringLiteral("包房")};
    for (shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        ASSERT_TRUE(shots::LoadLanguage(language));
        {
            CDlgAddTerm dialog(&server->GetComputerList(), {});
            dialog.show();
            shots::Check(&dialog, QStringLiteral("terminals"), QStringLiteral("addterminal"), language, data);
        }
        {
            CShortMsgDlg dialog(server.get());
            dialog.SetShowMenus(false);
            dialog.show();
            shots::Check(&dialog, QStringLiteral("terminals"), QStringLiteral("shortmessage"), language, data);
        }
        {
            CUnlockScreenDlg dialog;
            dialog.show();
            shots::Check(&dialog, QStringLiteral("terminals"), QStringLiteral("unlock"), language, data);
        }
    }
    ASSERT_TRUE(shots::LoadLanguage(shots::Chinese));
}
