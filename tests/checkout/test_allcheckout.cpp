// The all check-out against the café's database: the check-out of members,
// temporary and local users with its table, report and terminal log-off;
// the confirmation; a failed check-out; row refunds by the clicked row;
// the fast lane; printing; the boss password at every entry; and the
// refund confirmation's rounding.

#include "checkoutfixture.h"
#include "databaseaway.h"
#include "forwardedcashier.h"
#include "shots.h"

#include "center/cashier/cashierops.h"
#include "center/cashier/cashiertexts.h"
#include "center/cashier/centeradapters.h"
#include "center/cashier/pendingrows.h"
#include "center/commands/commands.h"
#include "center/localmode/localmode.h"
#include "center/dialogs/dlgbosspwd.h"
#include "core/db/backgroundread.h"
#include "core/text/stringcontainer.h"
#include "core/util/workfolder.h"
#include "members/checkout/allcheckoutentry.h"
#include "members/checkout/dlgallcheckout.h"
#include "members/checkout/returndlg.h"
#include "terminals/activememberlist.h"
#include "ui/base/controlid.h"
#include "ui/controls/pyxlistctrl.h"
#include "ui/msgbox/msgboxdlg.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrinter>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <mutex>

using namespace checkouttest;
using namespace nomi::ui;

namespace {

class TestAllCheckOut : public CDlgAllCheckOut {
public:
    TestAllCheckOut()
    {
        nomi::members::AllCheckOutTerminals t;
        t.logoffAll = [this] { ++logoffAlls; };
        t.refreshViews = [this] { ++refreshes; };
        SetTerminals(t);
    }
    using CDlgAllCheckOut::FastLaneSearch;
    using CDlgAllCheckOut::OnListCellCommand;
    int logoffAlls = 0;
    int refreshes = 0;

    // Clicks the refund button of list row `row`.
    void clickRefund(int row)
    {
        CELLCOMMAND command;
        command.nCode = BN_CLICKED;
        NMCELLNOTIFY notify;
        notify.nRow = row;
        notify.nCol = kButtonColumn;
        notify.nKind = CPyxListCtrl::KindButton;
        notify.pDetail = &command;
        OnListCellCommand(notify);
    }
    using CDlgAllCheckOut::setFailureLine;
    QString report() const { return GetWindowText(GetDlgItem(IDC_REPORT)); }
    // The failure line, empty while it is not shown.
    QString failure() const
    {
        const QWidget* line = GetDlgItem(IDC_FAILURE);
        return line->isVisible() ? GetWindowText(line) : QString();
    }
    bool checkOutEnabled() const { return GetDlgItem(IDOK)->isEnabled(); }
    void clickCheckOut() { static_cast<QAbstractButton*>(GetDlgItem(IDOK))->click(); }
    bool printEnabled() const { return GetDlgItem(IDC_PRINT)->isEnabled(); }
    QStringList listRow(int row) const
    {
        QStringList cells;
        for (int c = 0; c < kColumnCount; ++c)
            cells << List()->GetItemText(row, c);
        return cells;
    }
    QStringList gridRow(int row) const
    {
        QStringList cells;
        for (int c = 0; c < kColumnCount; ++c)
            cells << (Grid()->item(row, c) != nullptr ? Grid()->item(row, c)->text() : QString());
        return cells;
    }
    bool hasButton(int row) const { return List()->GetCellKind(row, kButtonColumn) == CPyxListCtrl::KindButton; }

};

// The output-bar lines local mode's uploads send, as "kind|account|remark".
class UploadLines final : public ILocalModeUi {
public:
    void NotifyLocalModeState(bool) override {}
    bool AskBossPassword() override { return false; }
    void ShowLocalModeNotice(const QString&) override {}
    void PostMessageBox(const QString&, unsigned) override {}
    void SendOperationRecord(const COperationRecord& record) override
    {
        std::lock_guard lock(m_mutex);
        m_lines << QStringLiteral("%1|%2|%3").arg(record.operationType).arg(record.netId, record.remark);
    }
    void InvokeRealName(int, const QString&, int) override {}
    QString LoadText(int id) override { return ::LoadText(UINT(id)); }
    QStringList lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

} // namespace

TEST_F(CheckOutTest, CheckOutOfWhoIsOnline)
{
    struct Who {
        int memberId;
        const char* netId;
        int classId; // 1 member, 2 temporary, 9999 local
        const char* termId;
        int balance;
        int advance;
    };
    struct Case {
        const char* name;
        std::vector<Who> online;
        const char* report;
        QStringList shown; // accounts listed, in order
        bool print;
    };
    const Case cases[] = {
        {"nobody online", {}, "成功结账会员用户 0 位, 临时用户 0 位, 本地用户 0 位", {}, false},
        {"members only",
         {{5001, "A5001", 1, "T-01", 1000, 0}, {5002, "A5002", 1, "T-02", 250, 0}},
         "成功结账会员用户 2 位, 临时用户 0 位, 本地用户 0 位",
         {},
         false},
        {"a mix",
         {{5001, "A5001", 1, "T-01", 1000, 0},
          {5003, "B5003", 2, "T-03", 1230, 0},
          {-7, "L0007", 9999, "T-04", 0, 1000},
          {5004, "B5004", 2, "T-05", -150, 0}},
         "成功结账会员用户 1 位, 临时用户 2 位, 本地用户 1 位",
         {QStringLiteral("B5003"), QStringLiteral("L0007"), QStringLiteral("B5004")},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearCheckOutState();
        for (const Who& w : c.online)
            putOnline(w.memberId, QLatin1String(w.netId), w.classId, QLatin1String(w.termId), w.balance,
                      w.classId == 9999, w.advance);
        const int bars = int(m_bar->records.size());
        TestAllCheckOut dialog;
        dialog.show();
        QStringList boxes = answeringModals([&] { static_cast<QAbstractButton*>(dialog.GetDlgItem(IDOK))->click(); },
                                            [](QDialog* box) { box->done(IDOK); });
        EXPECT_EQ(boxes.size(), 1);
        EXPECT_TRUE(dialog.report().contains(QString::fromUtf8(c.report))) << dialog.report().toStdString();
        EXPECT_FALSE(dialog.GetDlgItem(IDOK)->isEnabled());
        EXPECT_EQ(dialog.printEnabled(), c.print);
        EXPECT_EQ(dialog.logoffAlls, 1);
        EXPECT_EQ(dialog.refreshes, 1);
        // List and grid show the same rows, in read order; members are not listed.
        ASSERT_EQ(dialog.List()->GetItemCount(), c.shown.size());
        ASSERT_EQ(dialog.Grid()->rowCount(), c.shown.size());
        for (int r = 0; r < c.shown.size(); ++r) {
            EXPECT_EQ(dialog.listRow(r).first(), c.shown[r]);
            EXPECT_EQ(dialog.listRow(r).mid(0, 5), dialog.gridRow(r).mid(0, 5));
            EXPECT_TRUE(dialog.hasButton(r));
            EXPECT_EQ(dialog.gridRow(r)[6], QStringLiteral("退款"));
        }
        // Everyone is off the list; members and temporary users have their rows.
        EXPECT_EQ(m_list->GetCount(), c.name == std::string("a mix") ? 1 : 0); // the local user until refunded
        const int nonLocal = int(std::count_if(c.online.begin(), c.online.end(), [](const Who& w) { return w.classId != 9999; }));
        EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from CheckOutInfo")), QString::number(nonLocal));
        EXPECT_EQ(int(m_bar->records.size()) - bars, nonLocal);
        if (c.name == std::string("a mix")) {
            EXPECT_EQ(dialog.listRow(0)[4], QStringLiteral("12.30"));
            EXPECT_EQ(dialog.listRow(2)[4], QStringLiteral("0.00")); // in debt: nothing to pay out
            EXPECT_EQ(db().scalar(QStringLiteral("select group_concat(concat(SerialNum, ':', returnState) order by "
                                                 "SerialNum) from CheckOutInfo")),
                      QStringLiteral("A5001:1,B5003:0,B5004:0"));
        }
    }
}

// A member checked out by another path while the run goes on (his
// terminal's check-out, between two members of the run) is skipped: his
// check-out row is the one his check-out wrote, he is not put back in the
// list, and the run counts only whom it checked out.
TEST_F(CheckOutTest, AMemberWhoLeavesDuringTheRunIsCheckedOutOnce)
{
    clearCheckOutState();
    putOnline(5001, QStringLiteral("A5001"), 1, QStringLiteral("T-01"), 1000);
    putOnline(5002, QStringLiteral("A5002"), 1, QStringLiteral("T-02"), 250);
    const int bars = int(m_bar->records.size());
    // Once the run has checked out its first member, the other leaves.
    int leftMeanwhile = 0;
    QTimer other;
    other.setInterval(1);
    QObject::connect(&other, &QTimer::timeout, [&] {
        if (db().scalar(QStringLiteral("select count(*) from CheckOutInfo")) != QStringLiteral("1"))
            return;
        other.stop();
        for (const int id : {5001, 5002}) {
            CActiveMemberRecord listed;
            if (nomi::center::cashierNeighbours().members->FindByMemberId(id, listed)) {
                leftMeanwhile = id;
                EXPECT_EQ(nomi::center::CCashierOps::LocalCheckOut(listed), 1);
            }
        }
    });
    other.start();
    TestAllCheckOut dialog;
    dialog.show();
    answeringModals([&] { static_cast<QAbstractButton*>(dialog.GetDlgItem(IDOK))->click(); },
                    [](QDialog* box) { box->done(IDOK); });
    ASSERT_NE(leftMeanwhile, 0);
    EXPECT_TRUE(dialog.report().contains(QStringLiteral("成功结账会员用户 1 位, 临时用户 0 位, 本地用户 0 位")))
        << dialog.report().toStdString();
    EXPECT_EQ(db().scalar(QStringLiteral("select group_concat(SerialNum order by SerialNum) from CheckOutInfo")),
              QStringLiteral("A5001,A5002"));
    EXPECT_EQ(int(m_bar->records.size()) - bars, 2);
    EXPECT_EQ(m_list->GetCount(), 0);
    ASSERT_TRUE(m_list->WaitForDbWork(std::chrono::seconds(10)));
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from activemember where memberId in (5001, 5002)")),
              QStringLiteral("0"));
}

TEST_F(CheckOutTest, CancelAtTheConfirmationChangesNothing)
{
    putOnline(5003, QStringLiteral("B5003"), 2, QStringLiteral("T-03"), 1230);
    TestAllCheckOut dialog;
    dialog.show();
    answeringModals([&] { static_cast<QAbstractButton*>(dialog.GetDlgItem(IDOK))->click(); },
                    [](QDialog* box) { box->done(IDCANCEL); });
    EXPECT_TRUE(dialog.GetDlgItem(IDOK)->isEnabled());
    EXPECT_EQ(dialog.logoffAlls, 0);
    EXPECT_EQ(m_list->GetCount(), 1);
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from CheckOutInfo")), QStringLiteral("0"));
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from activemember")), QStringLiteral("1"));
}

// The database fails (away, or the desk set up wrongly for it). At the
// opening the earlier check-outs cannot be read: a line under the warning
// says so in the words of the query views, instead of an empty table, the
// warning stays, and "stop all billing" waits for a database that answers
// (the window opened again reads anew). At the check-out the online users
// cannot be read: the same line, nothing is stopped, and the cashier may
// try again; a check-out that then runs takes the line away.
TEST_F(CheckOutTest, AReadThatFailsStopsNothingAndSaysWhy)
{
    const QString warning = QStringLiteral("正常情况下，严禁操作！该操作会导致全场锁屏，停止计费！！！");
    putOnline(5003, QStringLiteral("B5003"), 2, QStringLiteral("T-03"), 1230);
    for (const cashiertest::DatabaseFault fault : {cashiertest::DatabaseFault::Away, cashiertest::DatabaseFault::MisSet}) {
        SCOPED_TRACE(cashiertest::faultName(fault));
        const QString said = fault == cashiertest::DatabaseFault::Away
                                 ? QStringLiteral("本地数据库没有响应，查询未完成，请稍后再试。")
                                 : QStringLiteral("本地数据库设置有误，查询未完成，请通知管理员：");
        {
            SCOPED_TRACE("at the opening");
            cashiertest::CashierDatabaseFails fails(*m_cashier, fault, db().connectionString());
            TestAllCheckOut dialog;
            dialog.show();
            EXPECT_EQ(dialog.report(), warning);
            EXPECT_TRUE(dialog.failure().startsWith(said)) << dialog.failure().toStdString();
            EXPECT_FALSE(dialog.checkOutEnabled());
            EXPECT_EQ(dialog.List()->GetItemCount(), 0);
        }
        SCOPED_TRACE("at the check-out");
        TestAllCheckOut dialog;
        dialog.show();
        EXPECT_EQ(dialog.failure(), QString());
        ASSERT_TRUE(dialog.checkOutEnabled());
        const int height = dialog.height();
        {
            cashiertest::CashierDatabaseFails fails(*m_cashier, fault, db().connectionString());
            const QStringList boxes = answeringModals([&] { dialog.clickCheckOut(); },
                                                      [](QDialog* box) { box->done(IDOK); });
            EXPECT_EQ(boxes.size(), 1); // the confirmation
        }
        EXPECT_EQ(dialog.report(), warning);
        EXPECT_TRUE(dialog.failure().startsWith(said)) << dialog.failure().toStdString();
        EXPECT_GT(dialog.height(), height); // the line takes room of its own
        EXPECT_TRUE(dialog.checkOutEnabled());
        EXPECT_EQ(dialog.logoffAlls, 0);
        EXPECT_EQ(dialog.refreshes, 0);
        EXPECT_EQ(m_list->GetCount(), 1);
        EXPECT_TRUE(m_desktop->boxes.isEmpty()) << m_desktop->boxes.join(u'|').toStdString();
        EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from CheckOutInfo")), QStringLiteral("0"));
        EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from activemember")), QStringLiteral("1"));
        if (fault == cashiertest::DatabaseFault::MisSet) {
            // The database answers again: the check-out runs and the line goes.
            answeringModals([&] { dialog.clickCheckOut(); }, [](QDialog* box) { box->done(IDOK); });
            EXPECT_EQ(dialog.failure(), QString());
            EXPECT_EQ(dialog.height(), height);
            EXPECT_TRUE(dialog.report().contains(QStringLiteral("临时用户 1 位"))) << dialog.report().toStdString();
            EXPECT_EQ(dialog.logoffAlls, 1);
        }
    }
}

// The failure line as the cashier sees it, in both languages and in the
// desk's look: the database away, set up wrongly (the server's own
// reason), and the longest line a server's reason makes of it.
TEST_F(CheckOutTest, FailureLinePictures)
{
    const QString workFolder = nomi::core::workFolder();
    shots::UseProgramLook();
    const QString longReason = QStringLiteral(
        "[1045] Access denied for user 'nomi_cashier'@'cashier-pc-03.netbar.local' (using password: YES)");
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        CStringContainer::GetInstance().Unload();
        ASSERT_TRUE(shots::LoadLanguage(language));
        for (const cashiertest::DatabaseFault fault :
             {cashiertest::DatabaseFault::Away, cashiertest::DatabaseFault::MisSet}) {
            cashiertest::CashierDatabaseFails fails(*m_cashier, fault, db().connectionString());
            TestAllCheckOut dialog;
            dialog.show();
            EXPECT_FALSE(dialog.failure().isEmpty());
            QCoreApplication::processEvents();
            shots::Check(&dialog, QStringLiteral("checkout"),
                         fault == cashiertest::DatabaseFault::Away ? QStringLiteral("allcheckout-unread")
                                                                   : QStringLiteral("allcheckout-misset"),
                         language);
        }
        TestAllCheckOut dialog;
        dialog.show();
        dialog.setFailureLine(nomi::core::ReadFailureText({CNomiDAL::MisSet, longReason}));
        QCoreApplication::processEvents();
        shots::Check(&dialog, QStringLiteral("checkout"), QStringLiteral("allcheckout-longest-failure"), language);
    }
    nomi::core::setWorkFolder(workFolder);
}

TEST_F(CheckOutTest, AFailedCheckOutIsNotCountedAndHasNoRow)
{
    putOnline(5001, QStringLiteral("A5001"), 1, QStringLiteral("T-01"), 1000);
    putOnline(5003, QStringLiteral("B5003"), 2, QStringLiteral("T-03"), 1230);
    putOnline(5004, QStringLiteral("B5004"), 2, QStringLiteral("T-05"), 800);
    // The database refuses the rows of two check-outs: their writes fail.
    ASSERT_EQ(db().exec(QStringLiteral("create trigger refuse_two before insert on checkoutinfo for each row "
                                       "if new.SerialNum in ('A5001', 'B5003') then "
                                       "signal sqlstate '45000' set message_text = 'disk quota exceeded'; end if")),
              QString());
    TestAllCheckOut dialog;
    dialog.show();
    answeringModals([&] { static_cast<QAbstractButton*>(dialog.GetDlgItem(IDOK))->click(); },
                    [](QDialog* box) { box->done(IDOK); });
    EXPECT_TRUE(dialog.report().contains(QStringLiteral("会员用户 0 位, 临时用户 1 位, 本地用户 0 位")))
        << dialog.report().toStdString();
    ASSERT_EQ(dialog.List()->GetItemCount(), 1);
    EXPECT_EQ(dialog.listRow(0).first(), QStringLiteral("B5004"));
    db().exec(QStringLiteral("drop trigger refuse_two"));
    // The fault is told once, with its cause, and how many more it kept
    // out, in one box.
    ASSERT_EQ(m_desktop->boxes.size(), 1) << m_desktop->boxes.join(u'\n').toStdString();
    const QString box = m_desktop->boxes[0];
    EXPECT_EQ(box.count(QStringLiteral("disk quota exceeded")), 1) << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("A5001"))) << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("另有 1 位用户"))) << box.toStdString();
}

// Rows the database refuses for good are set aside and their check-outs
// go on: fourteen of them, for two reasons, make one box at the end that
// says how many, each reason once with one row's words in full, and the
// other accounts of that reason, a long list cut short. Every row is kept
// in a file of its own, every member is checked out.
TEST_F(CheckOutTest, RowsRefusedForGoodAreToldInOneBox)
{
    ASSERT_EQ(db().exec(QStringLiteral("create trigger refuse_rows before insert on checkoutinfo for each row begin "
                                       "if new.SerialNum like 'A%' then "
                                       "signal sqlstate '22001' set message_text = 'first reason'; end if; "
                                       "if new.SerialNum like 'B%' then "
                                       "signal sqlstate '23000' set message_text = 'second reason'; end if; end")),
              QString());
    const QString folder = QFileInfo(nomi::center::CPendingRows::FilePath()).absolutePath();
    const auto setAsideFiles = [&] {
        return QDir(folder).entryList({QStringLiteral("*.refused-*.json")}, QDir::Files).size();
    };
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        ASSERT_TRUE(shots::LoadLanguage(language));
        clearCheckOutState();
        m_desktop->boxes.clear();
        // Accounts of their own in each language: a row set aside once is
        // known by its account and time.
        const int base = language == shots::Chinese ? 5000 : 6000;
        QStringList refusedA;
        for (int i = 1; i <= 12; ++i) {
            refusedA << QStringLiteral("A%1").arg(base + i);
            putOnline(base + i, refusedA.last(), 1, QStringLiteral("T-%1").arg(i), 100);
        }
        const QString b1 = QStringLiteral("B%1").arg(base + 101);
        const QString b2 = QStringLiteral("B%1").arg(base + 102);
        const QString fine = QStringLiteral("C%1").arg(base + 201);
        putOnline(base + 101, b1, 1, QStringLiteral("T-21"), 100);
        putOnline(base + 102, b2, 1, QStringLiteral("T-22"), 100);
        putOnline(base + 201, fine, 1, QStringLiteral("T-31"), 100);
        const qsizetype filesBefore = setAsideFiles();
        TestAllCheckOut dialog;
        dialog.show();
        answeringModals([&] { dialog.clickCheckOut(); }, [](QDialog* box) { box->done(IDOK); });

        // Everyone is checked out; every refused row is kept.
        EXPECT_EQ(m_list->GetCount(), 0);
        EXPECT_EQ(setAsideFiles() - filesBefore, 14);
        EXPECT_EQ(db().scalar(QStringLiteral("select group_concat(SerialNum) from CheckOutInfo")), fine);

        ASSERT_EQ(m_desktop->boxes.size(), 1) << m_desktop->boxes.join(u'\n').toStdString();
        const QString box = m_desktop->boxes[0];
        EXPECT_TRUE(box.startsWith(nomi::util::formatText(LoadFormat(9987, QString()), 14))) << box.toStdString();
        EXPECT_EQ(box.count(QStringLiteral("first reason")), 1) << box.toStdString();
        EXPECT_EQ(box.count(QStringLiteral("second reason")), 1) << box.toStdString();
        EXPECT_TRUE(box.contains(refusedA.first())) << box.toStdString();
        EXPECT_TRUE(box.contains(b1)) << box.toStdString();
        // The others of the first reason: ten named, the eleventh left out.
        const QString separator = LoadText(9720);
        const QString named = refusedA.mid(1, 5).join(separator) + u'\n' + refusedA.mid(6, 5).join(separator)
                              + separator + QStringLiteral("…");
        EXPECT_TRUE(box.contains(nomi::util::formatText(LoadFormat(9988, QString()), 11, named))) << box.toStdString();
        EXPECT_FALSE(box.contains(refusedA.last())) << box.toStdString();
        EXPECT_TRUE(box.contains(nomi::util::formatText(LoadFormat(9988, QString()), 1, b2))) << box.toStdString();
        EXPECT_FALSE(box.contains(fine)) << box.toStdString();

        // The box as the cashier sees it (drawn with the program's look,
        // which takes the work folder of the staged program for a while).
        const QString workFolder = nomi::core::workFolder();
        shots::UseProgramLook();
        CMsgBoxDlg shown;
        shown.SetText(box, false); // as the desk shows a text of its own lines
        shown.m_nStyle = MB_OK | MB_ICONINFORMATION;
        shown.show();
        QCoreApplication::processEvents();
        shots::Check(&shown, QStringLiteral("checkout"), QStringLiteral("allcheckout-refused-rows"), language);
        nomi::core::setWorkFolder(workFolder);
    }
    db().exec(QStringLiteral("drop trigger refuse_rows"));
    ASSERT_TRUE(shots::LoadLanguage(shots::Chinese));
}

// The desk reaches the database through a forwarder of the test's own,
// which passes every answer of the server 4 ms late, as a slow server's.
class AllCheckOutOnASlowServer : public cashiertest::ThroughCuttingForwarder<CheckOutTest> {};

// 200 members' check-outs take longer than the database's bound (2 s here)
// in all: each is an action of its own, so every one is checked out, and
// the window handles its other events between them. The click reaches the
// dialog as an event, as in the program, under the program's application
// object.
TEST_F(AllCheckOutOnASlowServer, EveryMemberIsCheckedOutWithinABoundOfItsOwn)
{
    constexpr int kMembers = 200;
    for (int i = 0; i < kMembers; ++i)
        putOnline(6000 + i, QStringLiteral("S%1").arg(6000 + i), 1, QStringLiteral("T-%1").arg(i), 500);
    ASSERT_EQ(m_list->GetCount(), kMembers);
    m_dal->SetStatementTimeout(2);
    m_forwarder->delayAnswers(std::chrono::milliseconds(4));
    TestAllCheckOut dialog;
    dialog.show();
    // Turns of the window's event loop while some are checked out and some
    // are not.
    int turnsMidway = 0;
    QTimer turns;
    QObject::connect(&turns, &QTimer::timeout, [&] {
        const int left = m_list->GetCount();
        if (left > 0 && left < kMembers)
            ++turnsMidway;
    });
    turns.start(10);
    const QStringList boxes = answeringModals([&] { QTest::mouseClick(dialog.GetDlgItem(IDOK), Qt::LeftButton); },
                                              [](QDialog* box) { box->done(IDOK); });
    turns.stop();
    m_forwarder->delayAnswers(std::chrono::milliseconds(0));
    EXPECT_EQ(boxes.size(), 1); // the confirmation
    EXPECT_TRUE(dialog.report().contains(QStringLiteral("成功结账会员用户 200 位"))) << dialog.report().toStdString();
    EXPECT_EQ(m_list->GetCount(), 0);
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from CheckOutInfo")), QString::number(kMembers));
    EXPECT_TRUE(m_desktop->boxes.isEmpty()) << m_desktop->boxes.join(u'\n').toStdString();
    EXPECT_GT(turnsMidway, 0);
}

TEST_F(CheckOutTest, ARowRefundActsOnTheClickedRowOnly)
{
    // A reused temporary account, checked out twice at two terminals.
    for (const char* term : {"T-08", "T-09"})
        db().exec(QStringLiteral("insert into CheckOutInfo (SerialNum, TerminalId, MemberId, ClassName, UserName, "
                                 "PersonalId, BalanceMoney, classState, returnState) values "
                                 "('B7777', ?, ?, '临时卡', '甲', 'X1', 1249, 0, 0)"),
                  {QLatin1String(term), QString::fromLatin1(term).endsWith(u'8') ? 7008 : 7009});
    {
        TestAllCheckOut dialog;
        dialog.show();
        ASSERT_EQ(dialog.List()->GetItemCount(), 2);
        // Declined: nothing changes.
        answeringModals([&] { dialog.clickRefund(1); }, [](QDialog* box) { box->done(IDCANCEL); });
        EXPECT_TRUE(dialog.hasButton(1));
        const QStringList shown =
            answeringModals([&] { dialog.clickRefund(1); }, [](QDialog* box) { box->done(IDOK); });
        EXPECT_EQ(shown, QStringList{QStringLiteral("CReturnDlg")});
        EXPECT_FALSE(dialog.hasButton(1));
        EXPECT_EQ(dialog.listRow(1)[5], QStringLiteral("已退款"));
        EXPECT_TRUE(dialog.hasButton(0));
        const QString term1 = dialog.listRow(1)[3];
        EXPECT_EQ(db().scalar(QStringLiteral("select group_concat(concat(TerminalId, ':', returnState) order by "
                                             "TerminalId) from CheckOutInfo")),
                  term1 == QStringLiteral("T-08") ? QStringLiteral("T-08:1,T-09:0") : QStringLiteral("T-08:0,T-09:1"));
    }
    // Opened again, the refunded row has no button.
    TestAllCheckOut again;
    again.show();
    ASSERT_EQ(again.List()->GetItemCount(), 2);
    EXPECT_EQ(again.hasButton(0) + again.hasButton(1), 1);
}

TEST_F(CheckOutTest, ALocalUserIsRefundedByItsOwnRecord)
{
    putOnline(-7, QStringLiteral("L0007"), 9999, QStringLiteral("T-04"), 0, true, 1000);
    m_terminals->seats.insert(-7, {QStringLiteral("T-04"), QStringLiteral("10.0.0.4")});
    TestAllCheckOut dialog;
    dialog.show();
    answeringModals([&] { static_cast<QAbstractButton*>(dialog.GetDlgItem(IDOK))->click(); },
                    [](QDialog* box) { box->done(IDOK); });
    ASSERT_EQ(dialog.List()->GetItemCount(), 1);
    m_terminals->logoffs.clear();
    dialog.clickRefund(0);
    EXPECT_FALSE(dialog.hasButton(0));
    // The member of the record leaves the list and its terminal logs off.
    EXPECT_EQ(m_list->GetCount(), 0);
    EXPECT_EQ(m_terminals->logoffs, QStringList{QStringLiteral("T-04/0")});
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from LocalConsume where memberId = -7")), QStringLiteral("1"));
}

TEST_F(CheckOutTest, FastLaneFindsAnAccountByItsTail)
{
    for (const char* serial : {"B1234", "C5678", "D1234"})
        db().exec(QStringLiteral("insert into CheckOutInfo (SerialNum, TerminalId, MemberId, ClassName, UserName, "
                                 "PersonalId, classState, returnState) values (?, 'T', 1, '', '', '', 0, 0)"),
                  {QLatin1String(serial)});
    TestAllCheckOut dialog;
    dialog.show();
    // Read in descending account order: D1234, C5678, B1234.
    const struct {
        const char* typed;
        int row; // -1: none selected
    } cases[] = {{"1234", 0}, {"5678", 1}, {"b1234", 2}, {"XB1234", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        dialog.Grid()->clearSelection();
        static_cast<QLineEdit*>(dialog.GetDlgItem(CDlgAllCheckOut::IDC_FASTLANE))->setText(QLatin1String(c.typed));
        dialog.FastLaneSearch();
        const QList<QTableWidgetItem*> selected = dialog.Grid()->selectedItems();
        EXPECT_EQ(selected.isEmpty() ? -1 : selected.first()->row(), c.row);
        EXPECT_TRUE(static_cast<QLineEdit*>(dialog.GetDlgItem(CDlgAllCheckOut::IDC_FASTLANE))->text().isEmpty());
    }
    dialog.FastLaneSearch();
    EXPECT_TRUE(tipText(dialog).contains(QStringLiteral("输入错误"))) << tipText(dialog).toStdString();
}

TEST_F(CheckOutTest, PrintsTheGridsSevenColumns)
{
    db().exec(QStringLiteral("insert into CheckOutInfo (SerialNum, TerminalId, MemberId, ClassName, UserName, "
                             "PersonalId, BalanceMoney, classState, returnState) values "
                             "('B4321', 'T-07', 1, 'Temp', 'Li', '', 880, 0, 0)"));
    TestAllCheckOut dialog;
    const QString pdf = m_pdfDir.filePath(QStringLiteral("grid.pdf"));
    dialog.SetPrinterChoice([&pdf](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    });
    dialog.show();
    static_cast<QAbstractButton*>(dialog.GetDlgItem(CDlgAllCheckOut::IDC_PRINT))->setEnabled(true);
    static_cast<QAbstractButton*>(dialog.GetDlgItem(CDlgAllCheckOut::IDC_PRINT))->click();
    const QString text = pdfText(pdf).simplified();
    for (const char* part : {"上网账号", "退款状态", "B4321", "Li", "Temp", "T-07", "8.80", "退款"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << " in " << text.toStdString();
}

TEST_F(CheckOutTest, TheBossPasswordIsAskedAtEveryEntry)
{
    int linkUps = 0;
    const auto bringUp = [&linkUps] { ++linkUps; };
    // Refused: no link, no dialog.
    QStringList shown = answeringModals([&] { nomi::members::OpenAllCheckOut(nullptr, bringUp); },
                                        [](QDialog* box) { box->done(IDCANCEL); });
    EXPECT_EQ(shown, QStringList{QStringLiteral("CDlgBossPwd")});
    EXPECT_EQ(linkUps, 0);
    // Twice with the password: asked each time, the link brought up before the dialog.
    for (int i = 1; i <= 2; ++i) {
        shown = answeringModals([&] { nomi::members::OpenAllCheckOut(nullptr, bringUp); },
                                [](QDialog* box) { box->done(box->inherits("CDlgBossPwd") ? IDOK : IDCANCEL); });
        EXPECT_EQ(shown, (QStringList{QStringLiteral("CDlgBossPwd"), QStringLiteral("CDlgAllCheckOut")}));
        EXPECT_EQ(linkUps, i);
    }
}

TEST(RefundAmount, RoundedByTheCafesRuleAndNeverBelowZero)
{
    const struct {
        int roundType;
        int cents;
        const char* shown;
    } cases[] = {
        {0, 1249, "12.49"}, {0, 1250, "12.50"}, {1, 1249, "12.00"}, {1, 1250, "13.00"}, {2, 1249, "12.50"},
        {2, 1224, "12.00"}, {3, 1299, "12.00"}, {4, 1249, "12.00"}, {4, 1250, "12.50"}, {5, 1239, "12.00"},
        {5, 1240, "12.50"}, {1, -300, "0.00"}, {0, -1, "0.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nomi::members::RefundAmountText(c.cents, c.roundType), QLatin1String(c.shown))
            << c.roundType << "/" << c.cents;
}

TEST_F(CheckOutTest, RefundConfirmationShowsTheRecord)
{
    const struct {
        int cents;
        const char* shown;
    } cases[] = {{1249, "12.49 元"}, {-300, "0.00 元"}};
    for (const auto& c : cases) {
        CReturnDlg dialog;
        dialog.m_CheckOutInfo.SerialNum = QStringLiteral("B1");
        dialog.m_CheckOutInfo.UserName = QStringLiteral("甲");
        dialog.m_CheckOutInfo.PersonalId = QStringLiteral("X1");
        dialog.m_CheckOutInfo.BalanceMoney = c.cents;
        dialog.show();
        EXPECT_EQ(GetWindowText(dialog.GetDlgItem(CReturnDlg::IDC_AMOUNT)), QString::fromUtf8(c.shown));
        EXPECT_EQ(GetWindowText(dialog.GetDlgItem(CReturnDlg::IDC_NETID)), QStringLiteral("B1"));
        EXPECT_EQ(GetWindowText(dialog.GetDlgItem(CReturnDlg::IDC_USERNAME)), QStringLiteral("甲"));
        EXPECT_EQ(GetWindowText(dialog.GetDlgItem(CReturnDlg::IDC_PERSONALID)), QStringLiteral("X1"));
    }
}

// ---- against the rows as they are ---------------------------------------------

namespace {

// A check-out row of another desk, at `time`.
CCheckOutInfo otherDesksCheckOut(int memberId, const QString& account, const QString& terminal, int balance,
                                 const QString& time, int returnState)
{
    CCheckOutInfo row;
    row.checkOutTime = time;
    row.SerialNum = account;
    row.MemberId = memberId;
    row.TerminalId = terminal;
    row.ClassName = QStringLiteral("临时卡");
    row.UserName = QStringLiteral("乙");
    row.PersonalId = QStringLiteral("X2");
    row.BalanceMoney = balance;
    row.classState = 0;
    row.returnState = returnState;
    return row;
}

// A local user's check-out and refund at another desk: 10.00 paid in, 3.00
// spent, 7.00 back.
CLocalConsumeInfo otherDesksRefund(int memberId, const QString& account, const QString& time)
{
    CLocalConsumeInfo row = CLocalConsumeInfo::Undrawn();
    row.SubmitTime = time;
    row.NetbarId = 1;
    row.RefNo = 1;
    row.SerialNo = 9001;
    row.SerialNum = account;
    row.MemberId = memberId;
    row.CreditAmount = 1000;
    row.ConsumeAmount = 300;
    row.ReturnAmount = 700;
    row.CheckinTime = row.CheckoutTime = time;
    row.TermId = QStringLiteral("T-04");
    row.Operator = QStringLiteral("bob");
    row.MakeCheckData();
    return row;
}

} // namespace

// Another desk on the same database (a connection of its own) checks out
// members of this desk's list, which nobody tells: before the run a local
// user it checked out and refunded (3.00 spent, 7.00 back; its list has not
// removed his online row yet), and while the run goes on (once it has
// checked out its first member) a temporary user whose check-out row it
// wrote and refunded (his online row still there) and a temporary user his
// terminal checked out (gone from the online table). This desk's all
// check-out takes each from his rows as they are just before his own
// check-out: none of them is checked out again or told to log off, their
// rows stay as the other desk wrote them, and the run's box names them;
// the member is checked out.
TEST_F(CheckOutTest, TheAllCheckOutSkipsAndNamesWhomAnotherDeskCheckedOut)
{
    putOnline(5001, QStringLiteral("A5001"), 1, QStringLiteral("T-01"), 1000);
    putOnline(5003, QStringLiteral("B5003"), 2, QStringLiteral("T-03"), 250);
    putOnline(5004, QStringLiteral("B5004"), 2, QStringLiteral("T-05"), 400);
    putOnline(-7, QStringLiteral("L0007"), 9999, QStringLiteral("T-04"), 0, true, 1000);
    for (const auto& [id, term] : {std::pair{5001, "T-01"}, {5003, "T-03"}, {5004, "T-05"}, {-7, "T-04"}})
        m_terminals->seats.insert(id, {QLatin1String(term), QStringLiteral("10.0.0.1")});
    m_terminals->logoffs.clear();

    CNomiDAL otherDesk(db().connectionString());
    const QString theirTime = m_clock->now().addSecs(-60).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    ASSERT_TRUE(otherDesk.SaveLocalConsume(otherDesksRefund(-7, QStringLiteral("L0007"), theirTime)));
    // The other desk checks 5003 out as its list does: the stay it knows
    // of him closed by its action.
    CActiveMember listed5003;
    ASSERT_TRUE(m_list->FindByMemberId(5003, listed5003));
    bool actedMidway = false;
    QTimer other;
    other.setInterval(1);
    QObject::connect(&other, &QTimer::timeout, [&] {
        if (db().scalar(QStringLiteral("select count(*) from CheckOutInfo where MemberId = 5001")) != QStringLiteral("1"))
            return;
        other.stop();
        actedMidway = db().scalar(QStringLiteral("select count(*) from CheckOutInfo")) == QStringLiteral("1");
        CNomiDAL::StayCheck stay;
        stay.fromList = true;
        stay.stayId = listed5003.stayId;
        EXPECT_TRUE(otherDesk.AddCheckOutInfo(
            otherDesksCheckOut(5003, QStringLiteral("B5003"), QStringLiteral("T-03"), 250, theirTime, 1), &stay));
        EXPECT_EQ(stay.refusal, CNomiDAL::StayRefusal::None);
        EXPECT_EQ(db().exec(QStringLiteral("delete from activemember where memberId = 5004")), QString());
    });
    other.start();
    const int bars = int(m_bar->records.size());
    m_desktop->boxes.clear();

    TestAllCheckOut dialog;
    dialog.show();
    answeringModals([&] { dialog.clickCheckOut(); }, [](QDialog* box) { box->done(IDOK); });

    ASSERT_TRUE(actedMidway); // the run read the members before the other desk acted
    EXPECT_TRUE(dialog.report().contains(QStringLiteral("成功结账会员用户 1 位, 临时用户 0 位, 本地用户 0 位")))
        << dialog.report().toStdString();
    EXPECT_EQ(dialog.List()->GetItemCount(), 0);
    EXPECT_EQ(db().scalar(QStringLiteral("select group_concat(concat_ws(':', SerialNum, returnState) order by SerialNum) "
                                         "from CheckOutInfo")),
              QStringLiteral("A5001:1,B5003:1"));
    EXPECT_EQ(db().scalar(QStringLiteral("select checkOutTime from CheckOutInfo where SerialNum = 'B5003'")), theirTime);
    EXPECT_EQ(db().scalar(QStringLiteral("select group_concat(concat_ws('|', ConsumeAmount, ReturnAmount, Operator)) "
                                         "from LocalConsume")),
              QStringLiteral("300|700|bob"));
    // Only the member's terminal is told to log off, and only his check-out
    // reaches the output bar.
    EXPECT_EQ(m_terminals->logoffs, QStringList{QStringLiteral("T-01/0")});
    EXPECT_EQ(int(m_bar->records.size()) - bars, 1);
    EXPECT_EQ(m_list->GetCount(), 0);
    ASSERT_EQ(m_desktop->boxes.size(), 1) << m_desktop->boxes.join(u'\n').toStdString();
    const QString box = m_desktop->boxes[0];
    EXPECT_TRUE(box.startsWith(nomi::util::formatText(
        nomi::center::cashierFormat(nomi::center::kTextAllCheckOutAlreadyOut), 3, QString())))
        << box.toStdString();
    for (const char* account : {"B5003", "B5004", "L0007"})
        EXPECT_EQ(box.count(QLatin1String(account)), 1) << box.toStdString();
    for (const char* account : {"B5003", "B5004", "L0007"})
        EXPECT_TRUE(box.contains(QLatin1String(account))) << box.toStdString();
    EXPECT_FALSE(box.contains(QStringLiteral("A5001"))) << box.toStdString();
}

// A local user's refund clicked after the run, his rows changed meanwhile
// at another desk: checked out and refunded there (3.00 spent, 7.00 back;
// his online row gone), or credited 5.00 there. The click pays nothing
// from the run's figures: it is refused in words that name him, his row
// stays the other desk's, no refund reaches the output bar and his
// terminal is not told again.
TEST_F(CheckOutTest, ALocalUsersRefundClickBooksAgainstHisRowsAsTheyAre)
{
    struct Case {
        const char* what;
        bool refundedThere;
        int text;
    };
    for (const Case& c : {Case{"checked out and refunded at another desk", true, nomi::center::kTextRefundAlreadyDone},
                          Case{"credited at another desk", false, nomi::center::kTextRefundMoneyChanged}}) {
        SCOPED_TRACE(c.what);
        clearCheckOutState();
        putOnline(-7, QStringLiteral("L0007"), 9999, QStringLiteral("T-04"), 0, true, 1000);
        m_terminals->seats.insert(-7, {QStringLiteral("T-04"), QStringLiteral("10.0.0.4")});
        TestAllCheckOut dialog;
        dialog.show();
        answeringModals([&] { dialog.clickCheckOut(); }, [](QDialog* box) { box->done(IDOK); });
        ASSERT_EQ(dialog.List()->GetItemCount(), 1);
        EXPECT_FALSE(dialog.listRow(0)[4].isEmpty());

        CNomiDAL otherDesk(db().connectionString());
        const QString theirTime = m_clock->now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (c.refundedThere) {
            ASSERT_TRUE(otherDesk.SaveLocalConsume(otherDesksRefund(-7, QStringLiteral("L0007"), theirTime)));
            ASSERT_EQ(db().exec(QStringLiteral("delete from activemember where memberId = -7")), QString());
        } else {
            ASSERT_EQ(db().exec(QStringLiteral("update activemember set advancePayment = 1500 where memberId = -7")),
                      QString());
        }
        const int bars = int(m_bar->records.size());
        m_terminals->logoffs.clear();
        m_desktop->boxes.clear();
        dialog.clickRefund(0);

        ASSERT_FALSE(m_desktop->boxes.isEmpty());
        EXPECT_EQ(m_desktop->boxes.last(),
                  nomi::util::formatText(nomi::center::cashierFormat(c.text), QStringLiteral("L0007")));
        EXPECT_EQ(db().scalar(QStringLiteral("select coalesce(group_concat(concat_ws('|', ConsumeAmount, ReturnAmount, "
                                             "Operator)), 'none') from LocalConsume")),
                  c.refundedThere ? QStringLiteral("300|700|bob") : QStringLiteral("none"));
        EXPECT_EQ(int(m_bar->records.size()), bars);
        EXPECT_TRUE(m_terminals->logoffs.isEmpty()) << m_terminals->logoffs.join(u',').toStdString();
        // Refunded there: nothing is left to refund here. Credited there:
        // he stays, to be checked out from the online list.
        EXPECT_EQ(dialog.hasButton(0), !c.refundedThere);
        EXPECT_EQ(m_list->GetCount(), c.refundedThere ? 0 : 1);
    }
}

// Another desk credits 4.00 to a member, a temporary user and a local user
// after this desk's list last read their rows (its pass has not run
// since). The all check-out books each from his row as it is: the
// member's and the temporary user's check-out rows hold the credit, the
// temporary user's refund offered and paid is 6.50 (his 2.50 and the
// credit), and the local user's refund click books his 14.00 (not refused
// as money changed since the run).
TEST_F(CheckOutTest, TheAllCheckOutBooksAnotherDesksCreditFromEachRow)
{
    putOnline(5001, QStringLiteral("A5001"), 1, QStringLiteral("T-01"), 1000, false, 1000);
    putOnline(5003, QStringLiteral("B5003"), 2, QStringLiteral("T-03"), 250, false, 250);
    putOnline(-7, QStringLiteral("L0007"), 9999, QStringLiteral("T-04"), 0, true, 1000);
    for (const auto& [id, term] : {std::pair{5001, "T-01"}, {5003, "T-03"}, {-7, "T-04"}})
        m_terminals->seats.insert(id, {QLatin1String(term), QStringLiteral("10.0.0.1")});
    int serialNo = 7201;
    for (int id : {5001, 5003, -7})
        creditAtAnotherDesk(id, 400, serialNo++);
    CActiveMember listed;
    ASSERT_TRUE(m_list->FindByMemberId(5003, listed));
    ASSERT_EQ(listed.lastRemainAmount, 250);

    TestAllCheckOut dialog;
    dialog.show();
    answeringModals([&] { dialog.clickCheckOut(); }, [](QDialog* box) { box->done(IDOK); });
    EXPECT_EQ(db().scalar(QStringLiteral("select group_concat(concat_ws(':', SerialNum, BalanceMoney) order by "
                                         "SerialNum) from CheckOutInfo")),
              QStringLiteral("A5001:1400,B5003:650"));
    ASSERT_EQ(dialog.List()->GetItemCount(), 2);
    const int temporary = dialog.listRow(0)[0] == QStringLiteral("B5003") ? 0 : 1;
    const int local = 1 - temporary;
    ASSERT_EQ(dialog.listRow(local)[0], QStringLiteral("L0007"));
    EXPECT_EQ(dialog.listRow(temporary)[4], QStringLiteral("6.50"));

    QString offered;
    answeringModals([&] { dialog.clickRefund(temporary); },
                    [&](QDialog* box) {
                        if (auto* refund = qobject_cast<CReturnDlg*>(box))
                            offered = refund->AmountText();
                        box->done(IDOK);
                    });
    EXPECT_TRUE(offered.contains(QStringLiteral("6.50"))) << offered.toStdString();
    EXPECT_FALSE(dialog.hasButton(temporary));

    m_desktop->boxes.clear();
    dialog.clickRefund(local);
    EXPECT_FALSE(dialog.hasButton(local));
    EXPECT_TRUE(m_desktop->boxes.isEmpty()) << m_desktop->boxes.join(u'\n').toStdString();
    EXPECT_EQ(db().scalar(QStringLiteral("select concat_ws('|', CreditAmount, ConsumeAmount + ReturnAmount) from "
                                         "LocalConsume")),
              QStringLiteral("1400|1400"));
}

// A local user's deposit that cannot be read (the registrations' table
// away): his row shows no amount rather than one without the deposit, and
// his refund waits for the deposit.
TEST_F(CheckOutTest, ADepositThatCannotBeReadShowsNoAmount)
{
    putOnline(-7, QStringLiteral("L0007"), 9999, QStringLiteral("T-04"), 0, true, 1000);
    ASSERT_EQ(db().exec(QStringLiteral("rename table cardopen to cardopen_away")), QString());
    TestAllCheckOut dialog;
    dialog.show();
    answeringModals([&] { dialog.clickCheckOut(); }, [](QDialog* box) { box->done(IDOK); });
    ASSERT_EQ(dialog.List()->GetItemCount(), 1);
    EXPECT_EQ(dialog.listRow(0)[4], QString());
    EXPECT_EQ(dialog.gridRow(0)[4], QString());
    m_desktop->boxes.clear();
    dialog.clickRefund(0);
    EXPECT_TRUE(dialog.hasButton(0));
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from LocalConsume")), QStringLiteral("0"));
    ASSERT_EQ(m_desktop->boxes.size(), 1);
    EXPECT_TRUE(m_desktop->boxes[0].startsWith(QStringLiteral("无法读取该本地用户的押金"))) << m_desktop->boxes[0].toStdString();
    ASSERT_EQ(db().exec(QStringLiteral("rename table cardopen_away to cardopen")), QString());
    // The deposit read again: the amount is shown and the refund made.
    dialog.clickRefund(0);
    EXPECT_FALSE(dialog.hasButton(0));
    EXPECT_EQ(db().scalar(QStringLiteral("select ConsumeAmount + ReturnAmount from LocalConsume")), QStringLiteral("1000"));
}

// The all check-out with the center answering, then the refund of a
// temporary user (R0000001: 12.30 left, a 5.00 deposit). His check-out row
// goes up during the run and stays, taken, until his refund is marked;
// the refund's mark makes his card return due, the upload returns the card
// at the center once, the center's figures of the shift show the 17.30
// paid out, and the row goes. Opened again, the window offers no refund.
TEST_F(CheckOutTest, ATemporaryUsersRefundWithTheCenterAnsweringIsBookedOnce)
{
    const LocalModeEnvironment saved = GetLocalModeEnvironment();
    LocalModeEnvironment env = saved;
    env.dal = m_dal.get();
    env.netBarConfig = m_netBar.get();
    env.cashierConfig = m_settings.get();
    env.cashier = std::make_shared<nomi::center::LocalModeCashier>(m_cashier);
    const auto bar = std::make_shared<UploadLines>();
    env.ui = bar;
    SetLocalModeEnvironment(env);
    SetLocalModeState(0);
    // The desk's time after this program started: its rows are of this run.
    m_clock->setNow(QDateTime::currentDateTime().addSecs(60));
    nomi::center::CashierNeighbours n = nomi::center::cashierNeighbours();
    n.localMode = std::make_shared<nomi::center::ProgramLocalModeLink>();
    nomi::center::setCashierNeighbours(n);
    const auto returnedAtCenter = [this] {
        CShiftTotalMethod total;
        EXPECT_TRUE(m_cashier->ShiftTotal(total));
        return total.GetInt(QStringLiteral("returnedAmount"));
    };
    const int returnedBefore = returnedAtCenter();

    putOnline(kRefundTemp, QStringLiteral("R0000001"), 2, QStringLiteral("C-02"), 1230);
    {
        TestAllCheckOut dialog;
        dialog.show();
        answeringModals([&] { dialog.clickCheckOut(); }, [](QDialog* box) { box->done(IDOK); });
        ASSERT_EQ(dialog.List()->GetItemCount(), 1);
        EXPECT_EQ(dialog.listRow(0)[4], QStringLiteral("12.30"));
        // Taken by the center, kept for the refund.
        EXPECT_TRUE(waitFor([&] { return db().scalar(QStringLiteral("select uploadState from CheckOutInfo")) == QStringLiteral("4"); }))
            << db().scalar(QStringLiteral("select concat_ws(':', uploadState, returnState) from CheckOutInfo")).toStdString();
        EXPECT_EQ(m_sim->requestCount(QStringLiteral("Checkout2")), 1);
        EXPECT_EQ(db().scalar(QStringLiteral("select returnState from CheckOutInfo")), QStringLiteral("0"));

        const QStringList shown = answeringModals([&] { dialog.clickRefund(0); }, [](QDialog* box) { box->done(IDOK); });
        EXPECT_EQ(shown, QStringList{QStringLiteral("CReturnDlg")});
        EXPECT_FALSE(dialog.hasButton(0));
        EXPECT_EQ(dialog.listRow(0)[5], QStringLiteral("已退款"));
        EXPECT_TRUE(m_desktop->boxes.isEmpty()) << m_desktop->boxes.join(u'\n').toStdString();
        // The card return reaches the center and the row goes.
        EXPECT_TRUE(waitFor([&] { return db().scalar(QStringLiteral("select count(*) from CheckOutInfo")) == QStringLiteral("0"); }))
            << db().scalar(QStringLiteral("select concat_ws(':', uploadState, returnState) from CheckOutInfo")).toStdString();
    }
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("IDDeregister")), 1);
    // The center took both as they were made: no outage is named.
    EXPECT_EQ(bar->lines(), (QStringList{QStringLiteral("6|R0000001|") + LoadText(14101),
                                         QStringLiteral("2|R0000001|") + LoadText(14101)}));
    EXPECT_FALSE(LoadText(14101).isEmpty());
    EXPECT_EQ(db().scalar(QStringLiteral("select concat_ws('|', returnAmount, deposit, pending) from returned "
                                         "where memberId = %1").arg(kRefundTemp)),
              QStringLiteral("1730|500|0"));
    EXPECT_EQ(returnedAtCenter() - returnedBefore, 1730);
    // Opened again: nothing left to refund.
    TestAllCheckOut again;
    again.show();
    EXPECT_EQ(again.List()->GetItemCount(), 0);
    // The upload once more: nothing is sent again.
    CBrokenNetworkResume::GetInstance().ResumeCheckOuts();
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("IDDeregister")), 1);

    CBrokenNetworkResume::GetInstance().Stop();
    n.localMode = m_localMode;
    nomi::center::setCashierNeighbours(n);
    SetLocalModeEnvironment(saved);
}
