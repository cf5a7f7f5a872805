// A check-out at this desk, with the center away, of a member whom another
// desk on the same database (a connection of its own) has checked out
// already, which this desk's list does not know yet: from the check-out
// dialog and from the online-member check's pass. The other desk's row of
// the stay stays as it is, his terminal is not logged off again, no second
// operation is recorded, he leaves this desk's list, and the cashier reads
// why; so too where that desk's row went up to the center and was deleted
// since. A member whose online row was never written, or whose earlier
// stay's row is still stored, is checked out as before. A check-out after
// another desk's credit books the money as the member's row holds it.

#include "checkoutfixture.h"

#include "center/cashier/cashierops.h"
#include "center/cashier/cashiertexts.h"
#include "core/text/stringcontainer.h"
#include "members/checkout/ndreturndlg.h"
#include "terminals/activememberlist.h"
#include "terminals/membercheck.h"
#include "ui/base/controlid.h"

#include <QAbstractButton>
#include <QCoreApplication>

using namespace checkouttest;
using namespace nomi::ui;

namespace {

// What the other desk, or this desk's earlier check-out, left of a stay.
enum class Stored {
    Nothing,         // no check-out row of the member
    TheirsOfTheStay, // another desk's row of this stay
    TheirsUploaded,  // another desk's check-out of this stay, its row uploaded and deleted there
    OfAnEarlierStay, // a row of his stay before this one, not uploaded yet
};

struct Case {
    const char* what;
    Stored stored;
    bool onlineRowThere; // false: deleted by the other desk, or never written
    bool checkedOutThere() const { return stored == Stored::TheirsOfTheStay || stored == Stored::TheirsUploaded; }
};

// The cases of both paths: only a check-out of this stay, its row stored
// or gone with the upload, keeps the member from being checked out here.
const Case kCases[] = {
    {"checked out at another desk, its list has not removed his online row", Stored::TheirsOfTheStay, true},
    {"checked out at another desk, his online row deleted there", Stored::TheirsOfTheStay, false},
    {"checked out at another desk and uploaded, his online row deleted there", Stored::TheirsUploaded, false},
    {"checked out at another desk and uploaded, his online row written again by this desk's list",
     Stored::TheirsUploaded, true},
    {"his online row never written", Stored::Nothing, false},
    {"a row of his earlier stay stored", Stored::OfAnEarlierStay, true},
};

class SecondDeskCheckOut : public CheckOutTest {
protected:
    void SetUp() override
    {
        CheckOutTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_localMode->SetLocalModeState(1);
    }
    void TearDown() override
    {
        m_localMode->SetLocalModeState(0);
        CheckOutTest::TearDown();
    }

    static QString timeText(const QDateTime& when) { return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

    // The other desk's check-out of the stay as its list makes it, against
    // the member's rows; then its upload deletes the row (the center has
    // it).
    void otherDeskChecksOut(const CCheckOutInfo& row, int memberId, bool uploaded)
    {
        CActiveMember listed;
        EXPECT_TRUE(m_list->FindByMemberId(memberId, listed));
        EXPECT_FALSE(listed.stayId.isEmpty());
        CNomiDAL otherDesk(db().connectionString());
        CNomiDAL::StayCheck stay;
        stay.fromList = true;
        stay.stayId = listed.stayId;
        EXPECT_TRUE(otherDesk.AddCheckOutInfo(row, &stay)) << CNomiDAL::LastError().toStdString();
        EXPECT_EQ(stay.refusal, CNomiDAL::StayRefusal::None);
        if (uploaded)
            EXPECT_TRUE(otherDesk.DeleteCheckOutInfo(row)) << CNomiDAL::LastError().toStdString();
    }

    // A member of class 1 online in this desk's list (and, as the case
    // says, in the table) since an hour ago, with what the case says the
    // other desk left of a check-out. Returns his check-out rows as rowsOf
    // tells them then.
    QString arrange(const Case& c, int memberId, const QString& account, const QString& terminal)
    {
        clearCheckOutState();
        putOnline(memberId, account, 1, terminal, 1000);
        if (!terminal.isEmpty())
            m_terminals->seats.insert(memberId, {terminal, QStringLiteral("10.0.0.1")});
        m_terminals->logoffs.clear();
        m_desktop->boxes.clear();
        if (c.stored != Stored::Nothing) {
            // This stay began an hour ago: its check-out a minute ago, the
            // earlier stay's two hours ago.
            const QString time =
                timeText(m_clock->now().addSecs(c.stored == Stored::OfAnEarlierStay ? -7200 : -60));
            CCheckOutInfo row;
            row.checkOutTime = time;
            row.SerialNum = account;
            row.MemberId = memberId;
            row.TerminalId = terminal.isEmpty() ? QStringLiteral("T-09") : terminal;
            row.ClassName = QStringLiteral("会员");
            row.UserName = QStringLiteral("乙");
            row.BalanceMoney = 1000;
            row.classState = 1;
            row.returnState = 1;
            if (c.checkedOutThere()) {
                row.ActionKey = QStringLiteral("d9-theirs");
                otherDeskChecksOut(row, memberId, c.stored == Stored::TheirsUploaded);
            } else {
                CNomiDAL otherDesk(db().connectionString());
                EXPECT_TRUE(otherDesk.AddCheckOutInfo(row)) << CNomiDAL::LastError().toStdString();
            }
        }
        if (!c.onlineRowThere)
            EXPECT_EQ(db().exec(QStringLiteral("delete from activemember where memberId = ?"), {memberId}), QString());
        return rowsOf(memberId);
    }

    // The member's check-out rows, "time" each, in order.
    QString rowsOf(int memberId)
    {
        return db().scalar(QStringLiteral("select coalesce(group_concat(checkOutTime order by checkOutTime), 'none') "
                                          "from checkoutinfo where memberId = %1")
                               .arg(memberId));
    }

    // The cashier's check-out of the account: the check-out dialog opened
    // on it and OK clicked.
    void clickCheckOut(MemberReturnDlg& dialog, const QString& account)
    {
        m_barsBefore = int(m_bar->records.size());
        dialog.SetNetId(account);
        dialog.show();
        ASSERT_TRUE(waitFor([&] { return dialog.m_nMemberId != 0; }));
        static_cast<QAbstractButton*>(dialog.GetDlgItem(IDOK))->click();
    }
    // Refused: the dialog stays with the words that say why (`told`, in
    // the account's words), not that the check-out failed (text `failed`);
    // nothing is recorded and no terminal logged off.
    void expectRefused(MemberReturnDlg& dialog, int told, const QString& account, int failed)
    {
        QCoreApplication::processEvents();
        EXPECT_TRUE(dialog.isVisible());
        const QString tip = tipText(dialog);
        EXPECT_TRUE(tip.contains(nomi::util::formatText(nomi::center::cashierFormat(told), account)))
            << tip.toStdString();
        EXPECT_FALSE(tip.contains(LoadText(failed))) << tip.toStdString();
        EXPECT_TRUE(m_terminals->logoffs.isEmpty()) << m_terminals->logoffs.join(u',').toStdString();
        EXPECT_EQ(int(m_bar->records.size()), m_barsBefore);
        dialog.reject();
    }
    // Done here: the dialog ends as a local check-out does, with one
    // operation recorded.
    void expectDone(MemberReturnDlg& dialog)
    {
        ASSERT_TRUE(waitFor([&] { return !dialog.isVisible(); })) << tipText(dialog).toStdString();
        EXPECT_EQ(dialog.result(), 2);
        EXPECT_EQ(int(m_bar->records.size()), m_barsBefore + 1);
    }

    int m_barsBefore = 0;
};

} // namespace

// The cashier checks the member out in the check-out dialog. Checked out at
// another desk: the dialog stays with the words that say so (not that the
// check-out failed). Otherwise the check-out is done here, its row replacing
// an earlier stay's.
TEST_F(SecondDeskCheckOut, TheCheckOutDialogLeavesAnotherDesksCheckOutOfTheStay)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const QString theirs = arrange(c, 5001, QStringLiteral("A5001"), QStringLiteral("T-01"));

        MemberReturnDlg dialog;
        ASSERT_NO_FATAL_FAILURE(clickCheckOut(dialog, QStringLiteral("A5001")));

        CActiveMember listed;
        EXPECT_FALSE(m_list->FindByMemberId(5001, listed));
        if (c.checkedOutThere()) {
            expectRefused(dialog, nomi::center::kTextCheckOutAlreadyDone, QStringLiteral("A5001"), 400);
            EXPECT_EQ(rowsOf(5001), theirs);
        } else {
            ASSERT_NO_FATAL_FAILURE(expectDone(dialog));
            EXPECT_EQ(rowsOf(5001), timeText(m_clock->now()));
            EXPECT_EQ(m_terminals->logoffs, QStringList{QStringLiteral("T-01/0")});
        }
        EXPECT_TRUE(m_desktop->boxes.isEmpty()) << m_desktop->boxes.join(u'\n').toStdString();
    }
}

// The online-member check's pass, with the center away, checks out a
// member whose terminal is gone: beside another desk's check-out of the
// stay it writes nothing and tells the cashier nothing (it logs it), and the
// member leaves the list; otherwise it checks him out as before.
TEST_F(SecondDeskCheckOut, TheAutomaticCheckLeavesAnotherDesksCheckOutOfTheStay)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // No terminal: the check's pass checks him out at once.
        const QString theirs = arrange(c, 5002, QStringLiteral("A5002"), QString());
        const int bars = int(m_bar->records.size());

        const auto ops = m_list->CheckOps();
        m_list->SetCheckOps(std::make_shared<CenterAwayCheckOps>());
        m_list->CheckAll();
        m_list->SetCheckOps(ops);

        CActiveMember listed;
        EXPECT_FALSE(m_list->FindByMemberId(5002, listed));
        if (c.checkedOutThere()) {
            EXPECT_EQ(rowsOf(5002), theirs);
            EXPECT_EQ(int(m_bar->records.size()), bars);
        } else {
            EXPECT_EQ(rowsOf(5002), timeText(m_clock->now()));
            EXPECT_EQ(int(m_bar->records.size()), bars + 1);
        }
        EXPECT_TRUE(m_desktop->boxes.isEmpty()) << m_desktop->boxes.join(u'\n').toStdString();
    }
}

// A local user's check-out and refund in the check-out dialog, after
// another desk checked him out and refunded him (3.00 spent, 7.00 back):
// nothing is paid here, that desk's row stays as it is (or went up to the
// center and was deleted since), his terminal is not logged off again, he
// leaves the list and the cashier reads why. A local user whose online row
// was never written is refunded as before.
TEST_F(SecondDeskCheckOut, TheCheckOutDialogLeavesAnotherDesksRefundOfALocalUser)
{
    struct LocalCase {
        const char* what;
        bool refundedThere;
        bool onlineRowThere;
        bool uploaded; // the refund row taken by the center and deleted there
    };
    for (const LocalCase& c :
         {LocalCase{"refunded at another desk, his online row still there", true, true, false},
          LocalCase{"refunded at another desk, his online row deleted there", true, false, false},
          LocalCase{"refunded at another desk and uploaded, his online row deleted there", true, false, true},
          LocalCase{"his online row never written", false, false, false}}) {
        SCOPED_TRACE(c.what);
        clearCheckOutState();
        ASSERT_EQ(db().exec(QStringLiteral("delete from localconsume")), QString());
        putOnline(-7, QStringLiteral("L0007"), 9999, QStringLiteral("T-04"), 0, true, 1000);
        m_terminals->seats.insert(-7, {QStringLiteral("T-04"), QStringLiteral("10.0.0.4")});
        m_terminals->logoffs.clear();
        m_desktop->boxes.clear();
        if (c.refundedThere) {
            CLocalConsumeInfo row = CLocalConsumeInfo::Undrawn();
            row.SubmitTime = timeText(m_clock->now().addSecs(-60));
            row.NetbarId = 1;
            row.RefNo = 1;
            row.SerialNo = 9001;
            row.SerialNum = QStringLiteral("L0007");
            row.MemberId = -7;
            row.CreditAmount = 1000;
            row.ConsumeAmount = 300;
            row.ReturnAmount = 700;
            row.CheckinTime = row.CheckoutTime = row.SubmitTime;
            row.TermId = QStringLiteral("T-04");
            row.Operator = QStringLiteral("bob");
            row.MakeCheckData();
            CNomiDAL otherDesk(db().connectionString());
            if (c.uploaded) {
                // As its list makes it, against his rows; then the upload
                // ends with the row deleted.
                CActiveMember listed;
                ASSERT_TRUE(m_list->FindByMemberId(-7, listed));
                CNomiDAL::StayCheck stay;
                stay.fromList = true;
                stay.stayId = listed.stayId;
                ASSERT_TRUE(otherDesk.SaveLocalConsume(row, &stay)) << CNomiDAL::LastError().toStdString();
                ASSERT_EQ(stay.refusal, CNomiDAL::StayRefusal::None);
                ASSERT_TRUE(otherDesk.CompleteLocalConsume(-7, 0)) << CNomiDAL::LastError().toStdString();
            } else {
                ASSERT_TRUE(otherDesk.SaveLocalConsume(row)) << CNomiDAL::LastError().toStdString();
            }
        }
        if (!c.onlineRowThere)
            ASSERT_EQ(db().exec(QStringLiteral("delete from activemember where memberId = -7")), QString());

        MemberReturnDlg dialog;
        ASSERT_NO_FATAL_FAILURE(clickCheckOut(dialog, QStringLiteral("L0007")));

        CActiveMember listed;
        EXPECT_FALSE(m_list->FindByMemberId(-7, listed));
        const QString rows = QStringLiteral("select coalesce(group_concat(concat_ws('|', ConsumeAmount + ReturnAmount, "
                                            "Operator)), 'none') from localconsume");
        if (c.refundedThere) {
            expectRefused(dialog, nomi::center::kTextRefundAlreadyDone, QStringLiteral("L0007"), 399);
            EXPECT_EQ(db().scalar(rows), c.uploaded ? QStringLiteral("none") : QStringLiteral("1000|bob"));
        } else {
            ASSERT_NO_FATAL_FAILURE(expectDone(dialog));
            EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from localconsume where memberId = -7")),
                      QStringLiteral("1"));
            EXPECT_EQ(m_terminals->logoffs, QStringList{QStringLiteral("T-04/0")});
        }
        EXPECT_TRUE(m_desktop->boxes.isEmpty()) << m_desktop->boxes.join(u'\n').toStdString();
    }
}

// Another desk credited 4.00 to the user after this desk's list last read
// his row (its pass has not run since): the check-out dialog books the
// money as his row holds it, not the list's copy: a local user's refund
// row holds the whole 14.00 paid in and the output bar pays back its
// refund; a member's check-out row keeps his balance of 14.00.
TEST_F(SecondDeskCheckOut, TheCheckOutDialogBooksWhatAnotherDeskCreditedSinceTheListsPass)
{
    struct MoneyCase {
        const char* what;
        int memberId;
        const char* account;
        int classId;
        bool local;
        const char* booked; // the check-out row's figures
    };
    const MoneyCase cases[] = {
        {"a local user", -7, "L0007", 9999, true,
         "select concat_ws('|', CreditAmount, ConsumeAmount + ReturnAmount) from localconsume where memberId = -7"},
        {"a member", 5007, "A5007", 1, false, "select BalanceMoney from checkoutinfo where memberId = 5007"},
    };
    for (const MoneyCase& c : cases) {
        SCOPED_TRACE(c.what);
        clearCheckOutState();
        for (const char* table : {"localconsume", "checkoutinfo"})
            ASSERT_EQ(db().exec(QStringLiteral("delete from %1").arg(QLatin1String(table))), QString());
        const QString account = QLatin1String(c.account);
        putOnline(c.memberId, account, c.classId, QStringLiteral("T-04"), 1000, c.local, 1000);
        m_terminals->seats.insert(c.memberId, {QStringLiteral("T-04"), QStringLiteral("10.0.0.4")});
        m_desktop->boxes.clear();
        // The other desk's credit, in his row.
        ASSERT_EQ(db().exec(QStringLiteral("update activemember set advancePayment = advancePayment + 400, "
                                           "lastRemainAmount = lastRemainAmount + 400 where memberId = ?"),
                            {c.memberId}),
                  QString());
        CActiveMember listed;
        ASSERT_TRUE(m_list->FindByMemberId(c.memberId, listed));
        ASSERT_EQ(listed.advancePayment, 1000);

        MemberReturnDlg dialog;
        ASSERT_NO_FATAL_FAILURE(clickCheckOut(dialog, account));
        ASSERT_NO_FATAL_FAILURE(expectDone(dialog));
        EXPECT_EQ(db().scalar(QLatin1String(c.booked)), c.local ? QStringLiteral("1400|1400") : QStringLiteral("1400"));
        ASSERT_FALSE(m_bar->records.isEmpty());
        if (c.local)
            EXPECT_EQ(m_bar->records.last().amount,
                      db().scalar(QStringLiteral("select ReturnAmount from localconsume where memberId = -7")).toInt());
        else
            EXPECT_EQ(m_bar->records.last().amount, 1400);
        EXPECT_FALSE(m_list->FindByMemberId(c.memberId, listed));
        EXPECT_TRUE(m_desktop->boxes.isEmpty()) << m_desktop->boxes.join(u'\n').toStdString();
    }
}
