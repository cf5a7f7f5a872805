// A stay known by an identity of its own, and a check-out by the cashier's
// action that made its row: two desks checking out one stay in the same
// second, a member's next stay whose start is not after the last one's, a
// check-out whose answer was lost settled while another desk closed the
// same stay, and a temporary user paid at the check-out dialog.

#include "checkoutfixture.h"

#include "center/cashier/cashierops.h"
#include "center/cashier/cashiertexts.h"
#include "center/cashier/pendingrows.h"
#include "members/checkout/ndreturndlg.h"
#include "terminals/activememberlist.h"
#include "terminals/cashierlinks.h"
#include "terminals/membercheck.h"
#include "ui/base/controlid.h"

#include <QAbstractButton>
#include <QCoreApplication>

#include <latch>
#include <thread>

using namespace checkouttest;
using namespace nomi::ui;

namespace {

class StayIdentity : public CheckOutTest {
protected:
    void SetUp() override
    {
        CheckOutTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_localMode->SetLocalModeState(1);
        db().exec(QStringLiteral("delete from memberstay"));
    }
    void TearDown() override
    {
        m_localMode->SetLocalModeState(0);
        CheckOutTest::TearDown();
    }

    static QString timeText(const QDateTime& when) { return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

    // A member online in the list and his row since `start` (activation
    // and check-in), with no terminal: the automatic check's pass checks
    // him out at once while the center is away.
    void beginStay(int memberId, const QString& account, int classId, const QDateTime& start)
    {
        CActiveMember m;
        m.memberId = memberId;
        m.netId = account;
        m.name = QStringLiteral("用户%1").arg(memberId);
        m.idNumber = QStringLiteral("ID-%1").arg(memberId);
        m.refNo = 1;
        m.isOnline = 1;
        m.SetUserClassId(classId);
        m.lastRemainAmount = 1000;
        m.checkinTime = start;
        m.activationTime = start;
        m_list->AddOrUpdate(m, true);
        ASSERT_TRUE(m_list->WaitForDbWork(std::chrono::seconds(10)));
        db().exec(QStringLiteral("insert ignore into member (memberId, serialNum, classId) values (?, ?, ?)"),
                  {memberId, account, classId});
    }

    QString listedStay(int memberId)
    {
        CActiveMember listed;
        return m_list->FindByMemberId(memberId, listed) ? listed.stayId : QStringLiteral("<not listed>");
    }

    void automaticCheck()
    {
        const auto ops = m_list->CheckOps();
        m_list->SetCheckOps(std::make_shared<CenterAwayCheckOps>());
        m_list->CheckAll();
        m_list->SetCheckOps(ops);
    }

    // The member's check-out rows: "actionKey|BalanceMoney|returnState" each.
    QString checkOutRows(int memberId)
    {
        return db().scalar(QStringLiteral("select coalesce(group_concat(concat_ws('|', actionKey, BalanceMoney, "
                                          "returnState) order by checkOutTime), 'none') from checkoutinfo "
                                          "where memberId = ?"),
                           {memberId});
    }

    CCheckOutInfo checkOutRow(int memberId, const QString& account, const QString& time)
    {
        CCheckOutInfo row;
        row.checkOutTime = time;
        row.SerialNum = account;
        row.MemberId = memberId;
        row.TerminalId = QStringLiteral("T-01");
        row.ClassName = QStringLiteral("会员");
        row.UserName = QStringLiteral("乙");
        row.PersonalId = QStringLiteral("ID");
        row.BalanceMoney = 1000;
        row.classState = 1;
        row.returnState = 1;
        return row;
    }
};

} // namespace

// Two desks check out the same stay in the same second, at once: the rows
// of both are alike but for the action that made them. One closes the
// stay; the other is told the stay is checked out (never that its own
// earlier try landed), and each desk's retry of its own action finds what
// it left.
TEST_F(StayIdentity, TwoDesksCheckingOutOneStayInTheSameSecondCloseItOnce)
{
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        clearCheckOutState();
        ASSERT_NO_FATAL_FAILURE(beginStay(5101, QStringLiteral("A5101"), 1, m_clock->now().addSecs(-3600)));
        const QString stayId = listedStay(5101);
        ASSERT_FALSE(stayId.isEmpty());
        const QString second = timeText(m_clock->now());

        struct Desk {
            QString action;
            CNomiDAL::StayCheck stay;
            bool ran = false;
        };
        Desk desks[2];
        desks[0].action = QStringLiteral("d1-same-second");
        desks[1].action = QStringLiteral("d2-same-second");
        std::latch start(2);
        std::vector<std::thread> threads;
        for (Desk& desk : desks) {
            threads.emplace_back([&, this] {
                CNomiDAL dal(db().connectionString());
                CCheckOutInfo row = checkOutRow(5101, QStringLiteral("A5101"), second);
                row.ActionKey = desk.action;
                desk.stay.fromList = true;
                desk.stay.stayId = stayId;
                start.arrive_and_wait();
                desk.ran = dal.AddCheckOutInfo(row, &desk.stay);
            });
        }
        for (std::thread& t : threads)
            t.join();
        ASSERT_TRUE(desks[0].ran && desks[1].ran);
        const int winner = desks[0].stay.refusal == CNomiDAL::StayRefusal::None ? 0 : 1;
        EXPECT_EQ(desks[winner].stay.refusal, CNomiDAL::StayRefusal::None);
        EXPECT_EQ(desks[1 - winner].stay.refusal, CNomiDAL::StayRefusal::CheckedOut);
        const QString stored = desks[winner].action + QStringLiteral("|1000|1");
        EXPECT_EQ(checkOutRows(5101), stored);
        EXPECT_EQ(db().scalar(QStringLiteral("select concat_ws('|', stayId, closedBy) from memberstay "
                                             "where memberId = 5101")),
                  stayId + u'|' + desks[winner].action);

        // Each desk tries its own action again (its answer lost).
        for (int d : {winner, 1 - winner}) {
            CNomiDAL dal(db().connectionString());
            CCheckOutInfo row = checkOutRow(5101, QStringLiteral("A5101"), second);
            row.ActionKey = desks[d].action;
            CNomiDAL::StayCheck stay;
            stay.fromList = true;
            stay.stayId = stayId;
            ASSERT_TRUE(dal.AddCheckOutInfo(row, &stay)) << CNomiDAL::LastError().toStdString();
            EXPECT_EQ(stay.refusal,
                      d == winner ? CNomiDAL::StayRefusal::None : CNomiDAL::StayRefusal::CheckedOut);
        }
        EXPECT_EQ(checkOutRows(5101), stored);
    }
}

// A member's second stay whose start is not after the first one's end is
// checked out as a stay of its own: the first stay's closing never refuses
// it, whatever the times say.
TEST_F(StayIdentity, AMembersNextStayIsCheckedOutWhateverItsStart)
{
    struct Case {
        const char* what;
        qint64 startAfterLastCheckOut; // seconds; ignored with `cancelled`
        bool cancelled;                // the credit window's cancelled activation
        bool listKeepsEarlierStart;
    };
    const Case cases[] = {
        {"the activation cancelled in the credit window (1970-01-01 08:00)", 0, true, false},
        {"a terminal's clock an hour behind the desk's", -3600, false, false},
        {"begun in the second of the last check-out", 0, false, false},
        {"begun later, the list still holding the earlier start", 60, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearCheckOutState();
        const QDateTime firstStart = m_clock->now().addSecs(-7200);
        ASSERT_NO_FATAL_FAILURE(beginStay(5102, QStringLiteral("A5102"), 1, firstStart));
        const QString firstStay = listedStay(5102);
        const int bars = int(m_bar->records.size());
        automaticCheck();
        ASSERT_EQ(listedStay(5102), QStringLiteral("<not listed>"));
        ASSERT_EQ(int(m_bar->records.size()), bars + 1);
        ASSERT_EQ(db().scalar(QStringLiteral("select count(*) from checkoutinfo where memberId = 5102")),
                  QStringLiteral("1"));
        ASSERT_TRUE(m_list->WaitForDbWork(std::chrono::seconds(10)));

        const QDateTime secondStart =
            c.cancelled ? QDateTime(QDate(1970, 1, 1), QTime(8, 0)) : m_clock->now().addSecs(c.startAfterLastCheckOut);
        ASSERT_NO_FATAL_FAILURE(beginStay(5102, QStringLiteral("A5102"), 1, secondStart));
        const QString secondStay = listedStay(5102);
        EXPECT_FALSE(secondStay.isEmpty());
        EXPECT_NE(secondStay, firstStay);
        if (c.listKeepsEarlierStart)
            m_list->UpdateIfPresent(5102, [&](CActiveMember& m) { m.activationTime = m.checkinTime = firstStart; },
                                    false);
        automaticCheck();

        EXPECT_EQ(listedStay(5102), QStringLiteral("<not listed>"));
        EXPECT_EQ(int(m_bar->records.size()), bars + 2);
        EXPECT_EQ(db().scalar(QStringLiteral("select concat_ws('|', count(*), min(stayId)) from checkoutinfo "
                                             "where memberId = 5102")),
                  QStringLiteral("1|") + secondStay);
        EXPECT_EQ(db().scalar(QStringLiteral("select stayId from memberstay where memberId = 5102 and closedBy "
                                             "is not null")),
                  secondStay);
    }
}

// This desk's check-out whose COMMIT got no answer waits in the journal;
// meanwhile another desk checks out the same stay and pays the customer.
// The journal's pass finds the stay closed by that desk's action: it
// writes nothing (that desk's row stays as it is), the member leaves this
// list, his terminal is not logged off again, nothing is recorded, and the
// cashier is told the check-out was not done here (never "done").
TEST_F(StayIdentity, AJournalsCheckOutLeavesAnotherDesksCheckOutOfTheStay)
{
    struct Case {
        const char* what;
        int memberId;
        const char* account;
        int classId;
        bool local;
        const char* rows; // the check-out or refund rows of the member
        const char* theirs;
    };
    const Case cases[] = {
        {"a temporary user's check-out row", 5103, "T5103", 2, false,
         "select group_concat(concat_ws('|', actionKey, BalanceMoney, returnState)) from checkoutinfo "
         "where memberId = 5103",
         "d9-other|700|1"},
        {"a local user's check-out and refund", -8, "L0008", 9999, true,
         "select group_concat(concat_ws('|', actionKey, ConsumeAmount, ReturnAmount)) from localconsume "
         "where memberId = -8",
         "d9-other|300|700"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearCheckOutState();
        db().exec(QStringLiteral("delete from localconsume"));
        const QString account = QLatin1String(c.account);
        putOnline(c.memberId, account, c.classId, QStringLiteral("T-06"), 1000, c.local, 1000);
        m_terminals->seats.insert(c.memberId, {QStringLiteral("T-06"), QStringLiteral("10.0.0.6")});
        m_terminals->logoffs.clear();
        m_desktop->boxes.clear();
        CActiveMember listed;
        ASSERT_TRUE(m_list->FindByMemberId(c.memberId, listed));
        ASSERT_FALSE(listed.stayId.isEmpty());
        const CActiveMemberRecord record = nomi::terminals::ToCashierRecord(listed);

        CNomiDAL otherDesk(db().connectionString());
        CNomiDAL::StayCheck stay;
        stay.fromList = true;
        stay.stayId = listed.stayId;
        QString ours;
        if (c.local) {
            CLocalConsumeInfo row = CLocalConsumeInfo::Undrawn();
            nomi::center::CCashierOps::FillLocalConsumeInfo(record, row);
            ASSERT_TRUE(nomi::center::CPendingRows::KeepUnsettledLocalConsume(row));
            ours = nomi::center::CPendingRows::DescribeLocalConsume(row);
            CLocalConsumeInfo theirs = row;
            theirs.SerialNo = 9002;
            theirs.ActionKey = QStringLiteral("d9-other");
            theirs.ConsumeAmount = 300;
            theirs.ReturnAmount = 700;
            theirs.Operator = QStringLiteral("bob");
            theirs.MakeCheckData();
            stay.listedRowAdvance = 1000;
            ASSERT_TRUE(otherDesk.SaveLocalConsume(theirs, &stay)) << CNomiDAL::LastError().toStdString();
        } else {
            CCheckOutInfo row;
            nomi::center::CCashierOps::FillCheckOutInfo(record, row);
            row.returnState = 1;
            ASSERT_TRUE(nomi::center::CPendingRows::KeepUnsettledCheckOut(row));
            ours = nomi::center::CPendingRows::DescribeCheckOut(row);
            CCheckOutInfo theirs = row;
            theirs.ActionKey = QStringLiteral("d9-other");
            theirs.BalanceMoney = 700;
            ASSERT_TRUE(otherDesk.AddCheckOutInfo(theirs, &stay)) << CNomiDAL::LastError().toStdString();
        }
        ASSERT_EQ(stay.refusal, CNomiDAL::StayRefusal::None);
        const int bars = int(m_bar->records.size());

        EXPECT_EQ(nomi::center::CPendingRows::Complete(), 0);

        EXPECT_EQ(db().scalar(QLatin1String(c.rows)), QLatin1String(c.theirs));
        EXPECT_FALSE(m_list->FindByMemberId(c.memberId, listed));
        EXPECT_TRUE(m_terminals->logoffs.isEmpty()) << m_terminals->logoffs.join(u',').toStdString();
        EXPECT_EQ(int(m_bar->records.size()), bars);
        const QString told =
            nomi::util::formatText(nomi::center::cashierFormat(nomi::center::kTextCheckOutClosedElsewhere), ours);
        const QString done =
            nomi::util::formatText(nomi::center::cashierFormat(nomi::center::kTextCheckOutSettled), ours);
        EXPECT_TRUE(m_desktop->boxes.contains(told)) << m_desktop->boxes.join(u'\n').toStdString();
        EXPECT_FALSE(m_desktop->boxes.contains(done));
        // Settled: a second pass has nothing of it left.
        EXPECT_FALSE(nomi::center::CPendingRows::HoldsCheckOutRowOf(c.memberId));
    }
}

// A temporary user checked out and paid at the check-out dialog while the
// center is away: his row says nothing is left to refund, so the
// all-checkout never offers his money again.
TEST_F(StayIdentity, ATemporaryUserPaidAtTheCheckOutDialogHasNoRefundLeftOpen)
{
    clearCheckOutState();
    putOnline(5104, QStringLiteral("T5104"), 2, QStringLiteral("T-07"), 1230);
    m_terminals->seats.insert(5104, {QStringLiteral("T-07"), QStringLiteral("10.0.0.7")});

    MemberReturnDlg dialog;
    dialog.SetNetId(QStringLiteral("T5104"));
    dialog.show();
    ASSERT_TRUE(waitFor([&] { return dialog.m_nMemberId != 0; }));
    static_cast<QAbstractButton*>(dialog.GetDlgItem(IDOK))->click();
    ASSERT_TRUE(waitFor([&] { return !dialog.isVisible(); })) << tipText(dialog).toStdString();

    EXPECT_EQ(db().scalar(QStringLiteral("select concat_ws('|', classState, returnState) from checkoutinfo "
                                         "where memberId = 5104")),
              QStringLiteral("0|1"));
}
