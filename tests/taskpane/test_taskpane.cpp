// The task pane on the offscreen platform: the announcement page it asks
// for, the member text, the member group after free and occupied
// terminals, the member group following the online-member list, the
// sessions task, the quick note across a restart, and the pane drawn in
// both languages.

#include "shots.h"

#include "center/commands/commands.h"
#include "core/text/stringcontainer.h"
#include "mainwnd/taskpane/maintaskpane.h"
#include "mainwnd/taskpane/taskpanetext.h"
#include "platform/text/codepage.h"
#include "terminals/computerinfo.h"
#include "terminals/lantorrecords.h"
#include "terminals/neighbours.h"
#include "ui/base/looks.h"
#include "ui/web/webview.h"

#include <QAbstractButton>
#include "../support/programapplication.h"
#include <QApplication>
#include <QImage>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace nomi::mainwnd;

namespace {

int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};

// The terminal parts' texts from the container loaded, as in the program
// (the built-in ones while none is).
struct ContainerTexts final : nomi::terminals::ITexts {
    QString Text(int id) const override { return LoadTextOr(nomi::platform::UINT(id), builtIn.Text(id)); }
    nomi::terminals::BuiltInTexts builtIn;
};

class TaskPane : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Never destroyed: the input devices go before it at exit.
        static QApplication* app = new testsupport::ProgramApplication(argc, argv);
        Q_UNUSED(app);
        ASSERT_TRUE(m_dir.isValid());
        m_netBar.pcClasses = {{1, QStringLiteral("大厅")}};
        m_netBar.userClasses = {{1, QStringLiteral("普通会员"), true}, {2, QStringLiteral("临时用户"), false}};
        nomi::terminals::Neighbours n;
        n.netBar = &m_netBar;
        n.texts = &m_texts;
        n.now = [] { return QDateTime(QDate(2024, 3, 5), QTime(12, 35)); };
        nomi::terminals::SetNeighbours(n);
    }
    void TearDown() override { nomi::terminals::ResetNeighbours(); }

    TaskPaneServices services()
    {
        TaskPaneServices s;
        s.announcementUrl = AnnouncementUrl(QStringLiteral("127.0.0.1"), 8080, QStringLiteral("netbar"), 12345);
        s.quickNotePath = m_dir.filePath(QStringLiteral("QuickNote.dat"));
        s.cashierName = [] { return QStringLiteral("alice"); };
        s.cashierOnDuty = [this] { return m_onDuty; };
        s.onDutyTimeText = [] { return QStringLiteral("2024-03-05 08:00"); };
        s.findOnlineMember = [this](int id, CActiveMember& out) {
            if (id != m_member.memberId)
                return false;
            out = m_member;
            return true;
        };
        s.consumeList = [this](CConsumeListMethod& list) {
            m_requests << list.GetParam(QStringLiteral("beginTime")).trimmed();
            return false; // not sent
        };
        return s;
    }

    static CActiveMember member()
    {
        CActiveMember m;
        m.memberId = 1001;
        m.netId = QStringLiteral("A1000001");
        m.name = QStringLiteral("张三");
        m.sex = 1;
        m.userClassId = 1;
        m.userClassName = QStringLiteral("普通会员");
        m.idNumber = QStringLiteral("110101199001011234");
        m.termId = QStringLiteral("A-01");
        m.pcClass = 1;
        m.isOnline = 1;
        m.checkinTime = QDateTime(QDate(2024, 3, 5), QTime(10, 5));
        m.activationTime = QDateTime(QDate(2024, 3, 5), QTime(10, 5));
        m.lastRemainAmount = 12345;
        m.amount = 250;
        return m;
    }

    QTemporaryDir m_dir;
    nomi::terminals::SimpleNetBarConfig m_netBar;
    ContainerTexts m_texts;
    CActiveMember m_member = member();
    bool m_onDuty = true;
    QStringList m_requests;
};

CComputerInfo terminal(int status, int memberId)
{
    CComputerInfo t;
    CActiveMember m;
    m.memberId = memberId;
    if (memberId)
        t.AttachMember(m);
    t.SetStatus(status);
    return t;
}

} // namespace

TEST_F(TaskPane, AsksForTheCafesAnnouncementPage)
{
    CMainTaskPane pane(nullptr, services());
    // No web view while the pane has not been shown (the main window is
    // made before the login); the first showing makes it and navigates.
    EXPECT_EQ(pane.Browser(), nullptr);
    pane.show();
    auto* browser = qobject_cast<nomi::ui::RecordingWebView*>(pane.Browser());
    ASSERT_NE(browser, nullptr);
    pane.hide();
    pane.show();
    EXPECT_EQ(pane.Browser(), browser);
    EXPECT_EQ(browser->Navigations(),
              QStringList{QStringLiteral(
                  "http://127.0.0.1:8080/netbar/advertiseplay/advertise.jsp?netBarId=12345&posId=4&colCount=2")});
}

TEST_F(TaskPane, MemberTextNamesTheMemberAndTheStay)
{
    const QString state = m_member.GetStateText();
    EXPECT_EQ(MemberPaneText(m_member),
              QStringLiteral("姓名:张三\r\n账号:A1000001\r\n用户级别:普通会员\r\n证件号码:110101199001011234\r\n\r\n\r\n"
                             "电脑名称:A-01\r\n机器区域:大厅\r\n使用时间:10:05(%1)\r\n使用时长:02:30\r\n\r\n\r\n"
                             "可用金额:123.45\r\n消费金额:2.50\r\n\r\n")
                  .arg(state));
    // Offline: no check-in time and no state after it.
    CActiveMember offline = m_member;
    offline.isOnline = 0;
    EXPECT_TRUE(MemberPaneText(offline).contains(QStringLiteral("使用时间:\r\n使用时长:\r\n")));
}

TEST_F(TaskPane, FreeTerminalShowsTheCashierAndAnOccupiedOneTheMemberAgain)
{
    CMainTaskPane pane(nullptr, services());
    EXPECT_TRUE(pane.MemberGroupTexts().isEmpty());

    pane.ShowMember(m_member);
    ASSERT_EQ(pane.MemberGroupTexts().size(), 3);
    EXPECT_TRUE(pane.MemberGroupTexts()[0].startsWith(QStringLiteral("姓名:张三\n")));
    EXPECT_EQ(pane.MemberGroupTexts()[1], QStringLiteral("上机记录>>"));

    pane.ShowTerminalMember(terminal(CComputerInfo::Off, 0));
    EXPECT_EQ(pane.MemberGroupTexts(), QStringList{QStringLiteral("\n收银员:alice\n\n上班时间:2024-03-05 08:00\n\n")});
    m_onDuty = false;
    pane.ShowTerminalMember(terminal(CComputerInfo::Off, 0));
    EXPECT_EQ(pane.MemberGroupTexts(), QStringList{QStringLiteral("\n收银员:alice\n\n您还没上班，请先上班!\n\n")});

    // A terminal in use whose member is not online leaves the pane alone.
    pane.ShowTerminalMember(terminal(CComputerInfo::UserOnline, 4711));
    EXPECT_EQ(pane.MemberGroupTexts().size(), 1);
    pane.ShowTerminalMember(terminal(CComputerInfo::UserOnline, 1001));
    ASSERT_EQ(pane.MemberGroupTexts().size(), 3);
    EXPECT_EQ(pane.SessionsTaskText(), QStringLiteral("上机记录>>"));
}

// The member group follows the online-member list: a credit's new balance
// replaces the old one (the sessions list shown stays), and a member who
// has left (checked out) is shown no longer; the cashier's text is not a
// member's and stays.
TEST_F(TaskPane, MemberGroupFollowsTheBalanceAndTheLeaving)
{
    CMainTaskPane pane(nullptr, services());
    m_member.lastRemainAmount = 5020;
    pane.ShowMember(m_member);
    pane.OnSessionsTask();
    ASSERT_TRUE(pane.MemberGroupTexts().value(0).contains(QStringLiteral("可用金额:50.20\n")));
    pane.FollowMember();
    EXPECT_TRUE(pane.MemberGroupTexts().value(0).contains(QStringLiteral("可用金额:50.20\n")));

    // A credit of 22.00: the list holds 72.20.
    m_member.lastRemainAmount = 7220;
    pane.FollowMember();
    EXPECT_TRUE(pane.MemberGroupTexts().value(0).contains(QStringLiteral("可用金额:72.20\n")))
        << pane.MemberGroupTexts().value(0).toStdString();
    EXPECT_TRUE(pane.SessionsShown());

    // Checked out: the list no longer has the member.
    m_member.memberId = 0;
    pane.FollowMember();
    EXPECT_TRUE(pane.MemberGroupTexts().isEmpty());
    m_member = member();
    pane.FollowMember();
    EXPECT_TRUE(pane.MemberGroupTexts().isEmpty());

    pane.ShowTerminalMember(terminal(CComputerInfo::Off, 0));
    const QStringList cashier = pane.MemberGroupTexts();
    m_member.memberId = 0;
    pane.FollowMember();
    EXPECT_EQ(pane.MemberGroupTexts(), cashier);
}

// The check-in of a member just registered, as a terminal reports it when it
// logged the member in from the desk's check-in notice: no ID number.
QByteArray checkInWithoutIdNumber(const CActiveMember& m)
{
    nomi::terminals::StatusRecordFields f;
    f.ip = QStringLiteral("10.0.0.1");
    f.termId = m.termId;
    f.memberId = m.memberId;
    f.netId = m.netId;
    f.userName = m.name;
    f.balance = m.lastRemainAmount;
    f.refNo = 9;
    f.checkInTime = QDateTime(QDate(2024, 3, 5), QTime(12, 30));
    return f.Build();
}

// The member shown before the check-in keeps the ID number the register
// step knew when the list's record comes from the terminal's report.
TEST_F(TaskPane, MemberGroupKeepsTheIdNumberAfterTheCheckIn)
{
    CMainTaskPane pane(nullptr, services());
    pane.ShowMember(m_member);
    ASSERT_TRUE(pane.MemberGroupTexts().value(0).contains(m_member.idNumber));
    m_member.LoadFromTerminalRecord(checkInWithoutIdNumber(m_member).constData());
    pane.FollowMember();
    EXPECT_TRUE(pane.MemberGroupTexts().value(0).contains(QStringLiteral("110101199001011234")))
        << pane.MemberGroupTexts().value(0).toStdString();
    // A number the list's record brings replaces the one shown.
    m_member.idNumber = QStringLiteral("220202199202022222");
    pane.FollowMember();
    EXPECT_TRUE(pane.MemberGroupTexts().value(0).contains(QStringLiteral("220202199202022222")));
}

// The online-member list's record after the check-in holds the ID number it
// held before, so the member shows it wherever it is chosen (the online
// list's row, the terminal), not only where the pane already showed it.
// The list takes the terminal's record in CActiveMember::LoadFromTerminalRecord:
// a report without a number keeps the one the list knows.
TEST_F(TaskPane, OnlineRecordKeepsTheIdNumberAfterTheCheckIn)
{
    CActiveMember listed = m_member;
    listed.LoadFromTerminalRecord(checkInWithoutIdNumber(m_member).constData());
    EXPECT_EQ(listed.idNumber, m_member.idNumber);
    CMainTaskPane pane(nullptr, services());
    pane.ShowMember(listed);
    EXPECT_TRUE(pane.MemberGroupTexts().value(0).contains(m_member.idNumber));
}

TEST_F(TaskPane, SessionsTaskTogglesAndAnotherMemberHidesTheList)
{
    CMainTaskPane pane(nullptr, services());
    pane.ShowMember(m_member);
    pane.OnSessionsTask();
    EXPECT_TRUE(pane.SessionsShown());
    EXPECT_EQ(pane.SessionsTaskText(), QStringLiteral("<<上机记录"));
    // The request failed: the text of an empty list.
    EXPECT_EQ(pane.MemberGroupTexts().last(), QStringLiteral("没有上机记录。\n\n"));
    // A member account is asked from its activation.
    EXPECT_EQ(m_requests, QStringList{QStringLiteral("20240305100500")});

    pane.OnSessionsTask();
    EXPECT_FALSE(pane.SessionsShown());
    EXPECT_EQ(pane.MemberGroupTexts().last(), QString());
    EXPECT_EQ(pane.SessionsTaskText(), QStringLiteral("上机记录>>"));

    pane.OnSessionsTask();
    CActiveMember other = m_member;
    other.memberId = 1002;
    other.userClassId = 2; // a temporary user: no begin time
    pane.ShowMember(other);
    EXPECT_FALSE(pane.SessionsShown());
    EXPECT_EQ(pane.MemberGroupTexts().last(), QString());
    pane.OnSessionsTask();
    EXPECT_EQ(m_requests.last(), QString());
}

TEST_F(TaskPane, QuickNoteSurvivesARestartInTheAnsiCodePage)
{
    {
        CMainTaskPane pane(nullptr, services());
        EXPECT_TRUE(pane.QuickNote()->toPlainText().isEmpty());
        pane.QuickNote()->setPlainText(QStringLiteral("3号机键盘坏了\n明天进货"));
    }
    QFile file(m_dir.filePath(QStringLiteral("QuickNote.dat")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), nomi::platform::toAnsi(QStringLiteral("3号机键盘坏了\n明天进货")));
    file.close();
    {
        CMainTaskPane pane(nullptr, services());
        EXPECT_EQ(pane.QuickNote()->toPlainText(), QStringLiteral("3号机键盘坏了\n明天进货"));
        // A character outside the code page does not come back as it was.
        pane.QuickNote()->setPlainText(QStringLiteral("note \U0001F600"));
    }
    CMainTaskPane pane(nullptr, services());
    EXPECT_NE(pane.QuickNote()->toPlainText(), QStringLiteral("note \U0001F600"));
    EXPECT_TRUE(pane.QuickNote()->toPlainText().startsWith(QStringLiteral("note ")));
}

TEST_F(TaskPane, QuickNoteThatCannotBeWrittenIsReported)
{
    TaskPaneServices s = services();
    s.quickNotePath = m_dir.filePath(QStringLiteral("missing/QuickNote.dat"));
    CMainTaskPane pane(nullptr, s);
    pane.QuickNote()->setPlainText(QStringLiteral("x"));
    EXPECT_FALSE(pane.SaveQuickNote());
}

TEST_F(TaskPane, PicturesInBothLanguages)
{
    shots::Options options;
    // The member, the classes and the area are the café's data.
    options.dataTexts = {m_member.name, QStringLiteral("普通会员"), QStringLiteral("临时用户"), QStringLiteral("大厅")};
    shots::UseProgramLook();
    for (int language : {0, 1}) {
        CStringContainer::GetInstance().Unload();
        ASSERT_TRUE(shots::LoadLanguage(language ? shots::English : shots::Chinese));
        CMainTaskPane pane(nullptr, services());
        // As tall as the side bar of a 1024x768 screen.
        pane.resize(270, 640);
        pane.show();
        pane.ShowMember(m_member);
        pane.OnSessionsTask();
        pane.QuickNote()->setPlainText(language ? QStringLiteral("Keyboard of A-03 is broken") : QStringLiteral("3号机键盘坏了"));
        // The layout requests go up from the labels one level per pass.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        shots::Check(&pane, QStringLiteral("mainwnd"), QStringLiteral("taskpane"),
                     language ? shots::English : shots::Chinese, options);
        EXPECT_FALSE(pane.MemberGroupTexts().first().contains(u'%'));
    }
    CStringContainer::GetInstance().Unload();
}

// At its least width, with the member's longest line wider than that, the
// pane does not scroll sideways: every group keeps its right border beside
// the vertical scroll bar, the long ID number shows whole and the lines
// wrap between words. Drawn in both languages.
TEST_F(TaskPane, LongLinesWrapAndThePaneNeverScrollsSideways)
{
    shots::Options options;
    options.dataTexts = {QStringLiteral("欧阳长城建国"), QStringLiteral("普通会员"), QStringLiteral("大厅")};
    shots::UseProgramLook();
    m_member.name = QStringLiteral("欧阳长城建国");
    m_member.idNumber = QStringLiteral("E1234567890123456789012");
    m_member.netId = QStringLiteral("0012345678901234");
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        CStringContainer::GetInstance().Unload();
        ASSERT_TRUE(shots::LoadLanguage(language));
        CMainTaskPane pane(nullptr, services());
        pane.resize(270, 640);
        pane.show();
        pane.ShowMember(m_member);
        pane.OnSessionsTask();
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        // As narrow as the dock area lets it be.
        pane.resize(pane.minimumSizeHint().width(), 640);
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        auto* scroll = pane.findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        // Taller than the pane: the vertical bar is there.
        ASSERT_TRUE(scroll->verticalScrollBar()->isVisible());
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
        const int room = scroll->viewport()->width();
        EXPECT_LE(scroll->widget()->width(), room);
        for (QGroupBox* group : scroll->widget()->findChildren<QGroupBox*>())
            EXPECT_LE(group->geometry().right(), room - 1) << group->title().toStdString();
        auto* label = pane.MemberGroup()->findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(m_member.idNumber));
        shots::Check(&pane, QStringLiteral("mainwnd"), QStringLiteral("taskpane-narrow"), language, options);
    }
    CStringContainer::GetInstance().Unload();
}

// Under each look the title bar's close button shows a cross that stands
// out from the pane's face (the dark look's grey face among them).
TEST_F(TaskPane, CloseButtonStandsOutUnderEveryLook)
{
    for (unsigned look : {32837u, 32838u, 32839u}) {
        SCOPED_TRACE(look);
        ASSERT_TRUE(nomi::ui::ApplyLook(look));
        CMainTaskPane pane(nullptr, services());
        pane.show();
        auto* close = pane.findChild<QAbstractButton*>(QStringLiteral("qt_dockwidget_closebutton"));
        ASSERT_TRUE(close);
        const QImage cross = close->icon().pixmap(16, 16).toImage();
        const int face = pane.palette().color(QPalette::Window).lightness();
        int contrast = 0;
        for (int y = 0; y < cross.height(); ++y)
            for (int x = 0; x < cross.width(); ++x)
                if (const QColor c = cross.pixelColor(x, y); c.alpha() > 192)
                    contrast = qMax(contrast, qAbs(c.lightness() - face));
        EXPECT_GE(contrast, 100);
    }
    shots::UseProgramLook();
}
