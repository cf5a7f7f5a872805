// The credit correction against the simulated center: the list of the
// duty's credits, the plain reversal, the amount change with its two
// fall-backs, and the amount dialog's check.

#include "creditfixture.h"
#include "layoutcheck.h"
#include "modalanswer.h"

#include "center/cashier/cashierhelpers.h"
#include "center/cashier/pendingrows.h"
#include "core/util/workfolder.h"
#include "members/creditreverse/creditreversedlg.h"
#include "members/creditreverse/dlgcreditmodify.h"
#include "ui/base/controlid.h"
#include "ui/controls/pyxlistctrl.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

using namespace nomi::ui;

namespace {

// Drives the credit correction through the links of its list and compares four results: the listed
// amounts, the `credited` rows, the operation records and the messages to terminals. The fixture
// first makes credits at the simulated center with their local rows, then opens the dialog and
// waits for its list. Answers to modal windows are queued before the click that opens them, in the
// order the windows appear. The amount dialog is also tested by itself, both its static check and
// its typing. The derived dialog opens inherited members to the tests, which wait on the member
// id.
class TestCreditReverseDlg : public CCreditReverseDlg {
public:
    using CCreditReverseDlg::m_nMemberId;
    using CCreditReverseDlg::m_strSelRefNo;
};

constexpr int kMember = memberstest::kMember; // A1000001, class 1 with 10 % present

class CreditReverseTest : public credittest::CreditTest {
protected:
    // A credit at the center in this duty, with its local `credited` row as
    // the credit dialog stores it; its refNo.
    // With rowPending the database refuses the row, which waits in the
    // pending rows.
    int creditAtCenter(int cents, bool noPresent = false, bool rowPending = false)
    {
        CCreditMethod credit;
        credit.SetMemberId(kMember);
        credit.SetText(QStringLiteral("termTime"), QStringLiteral("20240101123000"));
        credit.SetUInt(QStringLiteral("activityId"), 0);
        credit.SetUInt(QStringLiteral("noPresent"), noPresent ? 1 : 0);
        credit.SetAmount(quint32(cents));
        m_cashier->Credit(credit);
        EXPECT_EQ(credit.GetStatus(), 0);
        CCreditedInfo row;
        row.creditDate = QStringLiteral("2024-01-01 12:00:00");
        row.netBarId = cashiertest::kNetBarId;
        // The refNo and the present are taken from the center's answer, so the credit has to be
        // made before its row is filled. At 10 % a credit of 5000 cents brings a present of 500.
        row.refNo = credit.GetInt(QStringLiteral("refNo"));
        row.memberId = kMember;
        row.creditAmount = cents;
        row.creditPresent = credit.GetInt(QStringLiteral("creditPresent"));
        row.operatorName = QStringLiteral("alice");
        // False from StoreCredited means the row was not written and waits. A caller passing
        // rowPending must therefore make the table refuse inserts beforehand, or this expectation
        // fails.
        if (rowPending)
            EXPECT_FALSE(nomi::center::CPendingRows::StoreCredited(row));
        else
            EXPECT_TRUE(m_dal->AddCredited(row));
        return row.refNo;
    }

    void open(TestCreditReverseDlg& dialog, int expectedRows)
    {
        dialog.SetNetId(QStringLiteral("A1000001"), true);
        // With a retry wait of zero the tests do not sleep where the dialog would pause between
        // tries.
        dialog.SetRetryWait(std::chrono::milliseconds(0));
        dialog.show();
        // The row count and the member id are awaited together, as the links need both a filled
        // list and a known member.
        ASSERT_TRUE(waitFor([&] { return dialog.CreditList()->GetItemCount() == expectedRows && dialog.m_nMemberId != 0; }))
            << dialog.CreditList()->GetItemCount();
    }

    static QAbstractButton* link(TestCreditReverseDlg& dialog, int row, int column)
    {
        // Null when the cell holds no button. The tests look the link up again at each use,
        // because a correction changes the rows and with them the credit that a row number means.
        return qobject_cast<QAbstractButton*>(dialog.CreditList()->GetCellControl(row, column));
    }

    // The amounts the list shows, top down.
    static QStringList amounts(TestCreditReverseDlg& dialog)
    {
        QStringList shown;
        for (int row = 0; row < dialog.CreditList()->GetItemCount(); ++row)
            shown << dialog.CreditList()->GetItemText(row, 1);
        return shown;
    }

    // Queues the answers of a change of the amount to `amount` (confirmed).
    static void answerChange(const QString& amount, ModalAnswer& modal)
    {
        // The amount dialog opens before the confirming box, so its handler is queued first. It
        // works through the dialog's own field and OK button, which keeps the amount check part of
        // the tested path.
        modal.then([amount](QDialog& d) {
            auto* edit = qobject_cast<QLineEdit*>(static_cast<CCashierDialog&>(d).GetDlgItem(CDlgCreditModify::IDC_NEW_AMOUNT));
            ASSERT_NE(edit, nullptr);
            edit->setText(amount);
            qobject_cast<QAbstractButton*>(static_cast<CCashierDialog&>(d).GetDlgItem(IDOK))->click();
        });
        modal.answer(IDOK); // 确定修改充值金额?
    }

    // Picks the bar's operation records of one type: the tests expect 9 for a reversal and 10 for
    // a changed amount.
    QList<COperationRecord> records(int kind) const
    {
        QList<COperationRecord> found;
        for (const COperationRecord& r : m_bar->records)
            if (r.operationType == kind)
                found << r;
        return found;
    }
};

TEST_F(CreditReverseTest, ListsTheFirstTwentyCreditsOfTheDutyWithTheirLinks)
{
    // Credits of 1.00 up to 25.00 make five more than the list shows. Row 0 is then the 1.00 made
    // first, with 10 % or 0.10 as present, and row 19 is the last one listed.
    for (int i = 1; i <= 25; ++i)
        creditAtCenter(100 * i);
    TestCreditReverseDlg dialog;
    open(dialog, 20);
    EXPECT_EQ(dialog.CreditList()->GetItemText(0, 0), QStringLiteral("2024-01-01 12:00:00"));
    EXPECT_EQ(dialog.CreditList()->GetItemText(0, 1), QStringLiteral("1.00"));
    EXPECT_EQ(dialog.CreditList()->GetItemText(0, 2), QStringLiteral("0.10"));
    EXPECT_EQ(link(dialog, 19, CCreditReverseDlg::kChangeColumn)->text(), QStringLiteral("修改充值金额"));
    EXPECT_EQ(link(dialog, 19, CCreditReverseDlg::kReverseColumn)->text(), QStringLiteral("撤销充值(冲正)"));
}

TEST_F(CreditReverseTest, ReversingTellsTheTerminalRecordsAndStoresTheReversal)
{
    const int refNo = creditAtCenter(5000);
    creditAtCenter(700);
    TestCreditReverseDlg dialog;
    open(dialog, 2);
    ModalAnswer modal;
    // Queued before the click, because the box runs inside it: when click() returns, the answer is
    // already used up, which the next assertion relies on.
    modal.answer(IDOK); // 您确定撤销该笔充值交易吗？
    link(dialog, 0, CCreditReverseDlg::kReverseColumn)->click();
    ASSERT_TRUE(modal.done());
    EXPECT_EQ(modal.boxes, QStringList{QStringLiteral("您确定撤销该笔充值交易吗？")});

    // The center's remaining credit of the duty.
    EXPECT_EQ(amounts(dialog), QStringList{QStringLiteral("7.00")});
    EXPECT_EQ(m_terminals->messages, QStringList{QStringLiteral("1001:在线充值冲正:50.00元")});
    const QList<COperationRecord> reversed = records(9);
    ASSERT_EQ(reversed.size(), 1);
    EXPECT_EQ(reversed[0].amount, 5000);
    EXPECT_EQ(reversed[0].memberId, kMember);
    EXPECT_EQ(reversed[0].GetNetId(), QStringLiteral("A1000001"));
    // The `credited` reversal row: the credited amounts negated.
    EXPECT_EQ(db().scalar(QStringLiteral("select concat(creditAmount, ':', creditPresent) from credited "
                                         "where refNo = ? and creditAmount < 0"),
                          {refNo}),
              QStringLiteral("-5000:-500"));
    // Loaded into a new object, so the values come from what the reversal stored. The refNo is
    // that of the reversed credit, not a new one, and the time is 12:00:00, not the termTime of
    // 12:30:00 sent with the credit.
    nomi::center::CLastTranInfo last;
    last.Load();
    EXPECT_EQ(last.LastTranType, 6);
    EXPECT_EQ(last.LastRefNo, refNo);
    EXPECT_EQ(last.LastTranTime, QStringLiteral("20240101120000"));
}

TEST_F(CreditReverseTest, RefusedReversalChangesNothingLocally)
{
    creditAtCenter(5000);
    TestCreditReverseDlg dialog;
    open(dialog, 1);
    // Set only after the dialog is open, so that the credit and the query succeed and just the
    // reversal is refused. The tip must end with the center's reason, while messages, records and
    // negative rows stay absent.
    m_sim->setStatus(QStringLiteral("IDCreditReverse"), 15);
    ModalAnswer modal;
    modal.answer(IDOK);
    link(dialog, 0, CCreditReverseDlg::kReverseColumn)->click();
    EXPECT_TRUE(tipText(dialog).endsWith(QStringLiteral("余额不足"))) << tipText(dialog).toStdString();
    EXPECT_TRUE(m_terminals->messages.isEmpty());
    EXPECT_TRUE(records(9).isEmpty());
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from credited where creditAmount < 0")), QStringLiteral("0"));
}

// The credit's row still waits in the pending rows: the reversal's row,
// built from the listed credit, waits behind it, and both land once the
// database takes rows again.
TEST_F(CreditReverseTest, AReversalOfACreditStillPendingWaitsBehindIt)
{
    // The trigger makes each insert into `credited` fail, so it must exist before the credit is
    // made; otherwise the credit's row would be stored at once and nothing would wait.
    ASSERT_EQ(db().exec(QStringLiteral("create trigger credited_refused before insert on credited for each row "
                                       "signal sqlstate '45000' set message_text = 'disk quota exceeded'")),
              QString());
    creditAtCenter(5000, false, true);
    TestCreditReverseDlg dialog;
    open(dialog, 1);
    ModalAnswer modal;
    modal.answer(IDOK);
    link(dialog, 0, CCreditReverseDlg::kReverseColumn)->click();
    ASSERT_TRUE(modal.done());
    // The center has taken the reversal, so the cashier is told of success and the operation is
    // recorded, although the local row cannot be written yet.
    EXPECT_TRUE(tipText(dialog).endsWith(QStringLiteral("冲正成功！"))) << tipText(dialog).toStdString();
    EXPECT_EQ(records(9).size(), 1);
    // The credit's row, the member row of the dialog's balance query and
    // the reversal's row, in that order; the fault was told with the
    // credit's row, once.
    EXPECT_EQ(nomi::center::CPendingRows::Count(), 3);
    ASSERT_EQ(m_desktop->boxes.size(), 1);
    EXPECT_TRUE(m_desktop->boxes[0].contains(QStringLiteral("disk quota exceeded")));

    // The trigger has to go first: Complete() writes the waiting rows into the same table and
    // would be refused again.
    ASSERT_EQ(db().exec(QStringLiteral("drop trigger credited_refused")), QString());
    EXPECT_EQ(nomi::center::CPendingRows::Complete(), 0);
    // Sorting by amount, largest first, fixes the order in the joined text. The credit's row has 0
    // points because the fixture sets none, while the reversal's row has the 50 points of the
    // listed credit.
    EXPECT_EQ(db().scalar(QStringLiteral("select group_concat(concat(creditAmount, ':', creditPresent, ':', point) "
                                         "order by creditAmount desc) from credited")),
              QStringLiteral("5000:500:0,-5000:-500:50")); // the listed credit's points
}

// Changing 50.00 to 30.00: the right credit first, then the wrong one taken
// back; when that fails the new credit is taken back; when that fails too
// the cashier is told of both.
TEST_F(CreditReverseTest, ChangingTheAmountAndItsFallBacks)
{
    // The local `credited` rows (count, amount, present) sum to what the
    // center still holds: the new credit's row, the reversal's row of the
    // wrong one or of the new one.
    struct Case {
        // How many reversals the center refuses from the click on. The first refusal hits the
        // wrong credit's reversal, the second the attempt to take the new credit back.
        int reversalFailures;
        QStringList listAfter;
        // Whether the change went through, and with it whether an operation record and a terminal
        // message are expected.
        bool recorded;
        bool bothNamed;
        QString creditedRows;
    };
    // The amounts behind the sums: with no refusal 5000 + 3000 - 5000 = 3000 in three rows; with
    // one, 5000 + 3000 - 3000 = 5000, again in three; with two, both credits stay and 5000 + 3000
    // = 8000 in two rows. The presents follow at a tenth.
    const Case cases[] = {
        {0, {QStringLiteral("30.00")}, true, false, QStringLiteral("3|3000|300")},
        {1, {QStringLiteral("50.00")}, false, false, QStringLiteral("3|5000|500")},
        {2, {QStringLiteral("50.00"), QStringLiteral("30.00")}, false, true, QStringLiteral("2|8000|800")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reversalFailures);
        // A status left from the round before could refuse the clean-up reversals that follow.
        m_sim->clearStatuses();
        // Start from no credits of the duty.
        {
            // Takes back at the center what the round before left there, such as the 30.00 of the
            // first case. Without it open() would wait for one row and find two. These calls
            // bypass the dialog, so the local rows are deleted separately below.
            CShiftCreditMethod shift;
            shift.SetMemberId(kMember);
            m_cashier->ShiftCredit(shift);
            for (int i = 0; i < shift.GetRecordCount(); ++i) {
                CCreditReverseMethod reverse;
                reverse.SetMemberId(kMember);
                reverse.SetUInt(QStringLiteral("lastRefNo"), quint32(shift.RecordInt(i, QStringLiteral("refNo"))));
                reverse.SetText(QStringLiteral("trantime"), shift.RecordText(i, QStringLiteral("creditTime")).trimmed());
                m_cashier->CreditReverse(reverse);
                ASSERT_EQ(reverse.GetStatus(), 0);
            }
        }
        m_bar->records.clear();
        m_terminals->messages.clear();
        ASSERT_EQ(db().exec(QStringLiteral("delete from credited")), QString());
        const int oldRefNo = creditAtCenter(5000);
        // Set after the clean-up and the new credit, so that the limited number of refusals is
        // spent on the dialog's own reversals.
        if (c.reversalFailures > 0)
            m_sim->applyControl(QStringLiteral("status=IDCreditReverse:15:%1").arg(c.reversalFailures));

        TestCreditReverseDlg dialog;
        open(dialog, 1);
        ModalAnswer modal;
        bool linksDisabledAtBox = false;
        answerChange(QStringLiteral("30.00"), modal);
        if (c.bothNamed) {
            // Runs while the box that names both credits is still open, the one moment at which
            // the links can be seen disabled. The flag starts as false, so the test also fails if
            // this box never shows.
            modal.then([&](QDialog& box) {
                linksDisabledAtBox = !link(dialog, 0, CCreditReverseDlg::kChangeColumn)->isEnabled() &&
                                     !link(dialog, 0, CCreditReverseDlg::kReverseColumn)->isEnabled();
                box.done(IDOK);
            });
        }
        link(dialog, 0, CCreditReverseDlg::kChangeColumn)->click();
        ASSERT_TRUE(waitFor([&] { return modal.done(); }));
        // Catches a box too many, for example a warning in the two cases that need none.
        EXPECT_EQ(modal.unexpected, 0);
        EXPECT_EQ(amounts(dialog), c.listAfter);
        EXPECT_EQ(db().scalar(QStringLiteral("select concat_ws('|', count(*), sum(creditAmount), sum(creditPresent)) "
                                             "from credited where memberId = ?"),
                              {kMember}),
                  c.creditedRows);

        const QList<COperationRecord> changed = records(10);
        EXPECT_EQ(changed.size(), c.recorded ? 1 : 0);
        if (c.recorded) {
            EXPECT_EQ(changed[0].amount, 3000);
            EXPECT_EQ(changed[0].GetRemark(), QStringLiteral("修改前的充值金额为:50.00"));
            EXPECT_EQ(m_terminals->messages, QStringList{QStringLiteral("1001:充值金额50.00,修改后的金额为:30.00")});
        } else {
            EXPECT_TRUE(m_terminals->messages.isEmpty()) << m_terminals->messages.join(u'|').toStdString();
        }
        if (c.bothNamed) {
            // The confirming question and the warning; the amount dialog is no message box, so its
            // text is not collected. The new credit is recognised by oldRefNo + 1, as the
            // simulated center numbers credits one after another.
            ASSERT_EQ(modal.boxes.size(), 2);
            const QString named = modal.boxes.last();
            EXPECT_TRUE(named.contains(QString::number(oldRefNo))) << named.toStdString();
            EXPECT_TRUE(named.contains(QString::number(oldRefNo + 1))) << named.toStdString();
            EXPECT_TRUE(named.contains(QStringLiteral("50.00")) && named.contains(QStringLiteral("30.00")));
            EXPECT_TRUE(linksDisabledAtBox);
            EXPECT_TRUE(link(dialog, 0, CCreditReverseDlg::kChangeColumn)->isEnabled());
        }
    }
}

// The right credit has no present when the wrong one had none.
TEST_F(CreditReverseTest, ChangedCreditKeepsTheWrongCreditsPresentRule)
{
    for (bool noPresent : {true, false}) {
        SCOPED_TRACE(noPresent);
        const int refNo = creditAtCenter(5000, noPresent);
        TestCreditReverseDlg dialog;
        open(dialog, 1);
        ModalAnswer modal;
        answerChange(QStringLiteral("30.00"), modal);
        link(dialog, 0, CCreditReverseDlg::kChangeColumn)->click();
        ASSERT_TRUE(waitFor([&] { return modal.done(); }));
        ASSERT_EQ(amounts(dialog), QStringList{QStringLiteral("30.00")});
        // The new credit of 30.00 would bring 3.00 at 10 %, so 0.00 shows that the rule was
        // carried over from the wrong credit.
        EXPECT_EQ(dialog.CreditList()->GetItemText(0, 2), noPresent ? QStringLiteral("0.00") : QStringLiteral("3.00"));
        EXPECT_GT(refNo, 0);
        // Leave no credit for the next round.
        modal.answer(IDOK);
        link(dialog, 0, CCreditReverseDlg::kReverseColumn)->click();
        ASSERT_EQ(dialog.CreditList()->GetItemCount(), 0);
    }
}

TEST(CreditModifyCheck, ComparesWholeCents)
{
    // The new amount must be above zero and below the old one. "50" equals "50.00" and gives 577
    // like the larger "60", while 49.99 is 4999 against 5000 cents and passes. Empty text, zero, a
    // second point, a third decimal and a lone point give 578.
    const struct {
        const char* entered;
        int refusal;
    } cases[] = {
        {"", 578}, {"0", 578}, {"0.00", 578}, {"1.2.3", 578}, {"12.345", 578}, {".", 578},
        {"50.00", 577}, {"50", 577}, {"60", 577}, {"49.99", 0}, {"0.01", 0}, {"30", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CDlgCreditModify::CheckAmount(QStringLiteral("50.00"), QString::fromUtf8(c.entered)), c.refusal)
            << c.entered;
}

TEST(CreditModifyCheck, EditTakesSixDigitsOrPoints)
{
    // Letters and signs are dropped while the rest is kept, so "-3" becomes "3" and no negative
    // amount can be typed. The seventh character of "1234567" is cut off.
    const struct {
        const char* typed;
        const char* kept;
    } cases[] = {{"1234567", "123456"}, {"12a.5", "12.5"}, {"-3", "3"}, {"4.50", "4.50"}};
    for (const auto& c : cases) {
        CDlgCreditModify dialog;
        auto* edit = qobject_cast<QLineEdit*>(dialog.GetDlgItem(CDlgCreditModify::IDC_NEW_AMOUNT));
        ASSERT_NE(edit, nullptr);
        edit->clear();
        // Typed key by key, so that whatever filters a user's typing takes effect here too.
        QTest::keyClicks(edit, QString::fromUtf8(c.typed));
        EXPECT_EQ(edit->text(), QString::fromUtf8(c.kept)) << c.typed;
    }
}

TEST_F(CreditReverseTest, AmountDialogRefusesWithItsTexts)
{
    const struct {
        const char* entered;
        const char* shown; // empty: accepted
    } cases[] = {{"0.00", "请输入有效的修正金额"}, {"12.345", "请输入有效的修正金额"},
                 {"50.00", "修正金额必须小于误充时的金额"}, {"49.99", ""}};
    for (const auto& c : cases) {
        CDlgCreditModify dialog;
        dialog.m_strOldAmount = QStringLiteral("50.00");
        ModalAnswer modal;
        // An answer is queued only where a refusal is expected; for 49.99 a box would show up in
        // modal.boxes and fail the test.
        if (*c.shown != 0)
            modal.answer(IDOK);
        // Shown without exec(), so the test keeps running and the message box is the only modal
        // window to answer.
        dialog.show();
        ASSERT_TRUE(waitFor([&] { return dialog.isVisible(); }));
        qobject_cast<QLineEdit*>(dialog.GetDlgItem(CDlgCreditModify::IDC_NEW_AMOUNT))->setText(QString::fromUtf8(c.entered));
        qobject_cast<QAbstractButton*>(dialog.GetDlgItem(IDOK))->click();
        if (*c.shown != 0) {
            EXPECT_EQ(modal.boxes, QStringList{QString::fromUtf8(c.shown)}) << c.entered;
            // A refusal leaves the dialog open for another try; only an accepted amount ends it
            // with IDOK.
            EXPECT_TRUE(dialog.isVisible());
        } else {
            EXPECT_TRUE(modal.boxes.isEmpty());
            ASSERT_TRUE(waitFor([&] { return !dialog.isVisible(); }));
            EXPECT_EQ(dialog.result(), IDOK);
        }
    }
}

} // namespace

namespace {

TEST_F(CreditReverseTest, LayoutInBothLanguages)
{
    creditAtCenter(5000);
    // The second credit has no present, so the list is checked with both kinds of row.
    creditAtCenter(700, true);
    const QString workFolder = nomi::core::workFolder();
    shots::UseProgramLook();
    for (const char* language : {"Nomi0", "Nomi1"}) {
        SCOPED_TRACE(language);
        const shots::Language shown = QLatin1String(language) == QLatin1String("Nomi0") ? shots::Chinese : shots::English;
        ASSERT_TRUE(CStringContainer::GetInstance().Load(
            QStringLiteral(TEXTBANK_LIBRARY), QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/%1.grc").arg(QLatin1String(language))));
        TestCreditReverseDlg dialog;
        open(dialog, 2);
        // Empty fields would pass the width check without proving anything, so the name and the
        // balance must be filled in first.
        for (int id : {int(CNDDialogBase::IDC_NAME), int(CCreditReverseDlg::IDC_BALANCE)})
            EXPECT_FALSE(GetWindowText(dialog.GetDlgItem(id)).isEmpty()) << id;
        CheckLayout(dialog, QStringLiteral("creditreverse"), shown);
        // The links sit centred in their cells, clear of the cell's sides,
        // and show their whole text.
        for (int row = 0; row < dialog.CreditList()->GetItemCount(); ++row)
            for (int column : {int(CCreditReverseDlg::kChangeColumn), int(CCreditReverseDlg::kReverseColumn)}) {
                auto* cellLink = qobject_cast<QAbstractButton*>(link(dialog, row, column));
                ASSERT_NE(cellLink, nullptr);
                const QRect cell = dialog.CreditList()->CellRect(row, column);
                const QRect at = cellLink->geometry();
                const int left = at.left() - cell.left();
                const int right = cell.right() - at.right();
                EXPECT_GE(qMin(left, right), 3) << row << "/" << column;
                // One pixel of difference is allowed because an odd remainder cannot be halved: a
                // link 80 wide in a cell 101 wide leaves 21, which is 10 on one side and 11 on the
                // other.
                EXPECT_LE(qAbs(left - right), 1) << row << "/" << column;
                EXPECT_LE(textWidthNeeded(cellLink), at.width()) << cellLink->text().toStdString();
            }

        CDlgCreditModify modify;
        modify.m_strOldAmount = QStringLiteral("50.00");
        modify.show();
        ASSERT_TRUE(waitFor([&] { return modify.isVisible(); }));
        CheckLayout(modify, QStringLiteral("creditmodify"), shown);
    }
    // Puts back the folder remembered before the look and the languages were loaded, for the tests
    // that run later in this process.
    nomi::core::setWorkFolder(workFolder);
}

} // namespace
