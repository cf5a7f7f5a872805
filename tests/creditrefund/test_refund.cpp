// The credit-and-refund dialog's account actions: the refund (by the
// cashier and automatic), the remote log-off, the bundle-time button and
// the cancellation of an activation.

#include "creditrefundfixture.h"
#include "shots.h"

#include "center/cashier/cashierops_shown.h"
#include "center/cashier/cashiertexts.h"
#include "center/cashier/currentcashier.h"
#include "core/netbar/netbarconfig.h"
#include "core/util/workfolder.h"
#include "members/current/currentmember.h"
#include "terminals/activememberlist.h"
#include "ui/base/controlid.h"
#include "ui/dialogs/balloontip.h"

#include <QDir>
#include <QTest>

#include <tuple>

using namespace creditrefundtest;
using namespace nomi::ui;

namespace {

class RefundTest : public CreditRefundTest {
protected:
    // Buys offer 31 or 33 for the member at the center.
    void buyBundle(int memberId, int offer)
    {
        CNewBundleTimeMethod buy;
        buy.SetMemberId(quint32(memberId));
        buy.SetInt(QStringLiteral("reserve"), 0);
        buy.SetInt(QStringLiteral("timeId"), offer);
        ASSERT_TRUE(m_cashier->NewBundleTime(buy));
        ASSERT_EQ(buy.GetStatus(), 0);
    }
    static nomi::members::ChosenBundleOffer offer(int id, int price)
    {
        return {id, 1, price, QStringLiteral("12:30"), QStringLiteral("14:30"), QStringLiteral("02:00:00")};
    }
};

const QString kAsk230 = QStringLiteral("box:远程下机失败，是否要执行换机？");
// R0000001 .. R0000003 have 20.00 to return and no deposit.
const QString kAsk231 = QStringLiteral("box:用户在线，确定强制退款 20.00 元？");

} // namespace

// The refund of an online member: the log-off and the re-query first, then
// the questions, the check-out at the center and the closing.
TEST_F(RefundTest, OnlineMemberRefundOrder)
{
    struct Case {
        const char* what;
        int memberId;
        const char* account;
        QList<int> answers;
        QStringList after; // the events after the log-off, its pause and re-query
    } cases[] = {
        {"log-off fails, not checked out: forced refund", kOnlineTemp, "R0000001", {IDCANCEL, IDOK},
         {kAsk230, kAsk231, QStringLiteral("Checkout2"), QStringLiteral("Deregister"),
          QStringLiteral("speak-return:2000")}},
        {"log-off fails, checked out at the center: no more question", kOnlineTemp2, "R0000002", {IDOK},
         {kAsk230, QStringLiteral("Checkout2"), QStringLiteral("BalanceNew"), QStringLiteral("Deregister"),
          QStringLiteral("speak-return:2000")}},
        {"forced refund refused", kOnlineTemp3, "R0000003", {IDCANCEL, IDCANCEL}, {kAsk230, kAsk231}},
    };
    // PopMsgBox is off: the online member is asked all the same.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_terms->seats[c.memberId] = QStringLiteral("C-01");
        TestCreditDlg dialog;
        open(dialog, QLatin1String(c.account));
        ASSERT_TRUE(dialog.m_bOnline);
        type(dialog, CCreditDlg::IDC_REFUND_PWD, QStringLiteral("4321"));
        events();
        answerBoxes(c.answers);
        click(dialog, CCreditDlg::IDC_REFUND);
        const QStringList expected = QStringList{QStringLiteral("logoff:C-01:0"), QStringLiteral("pause:2000"),
                                                 QStringLiteral("BalanceNew")} +
                                     c.after;
        EXPECT_EQ(events(), expected);
    }
}

// An offline member is asked only with PopMsgBox; the refund is recorded.
TEST_F(RefundTest, OfflineRefundAsksOnlyWithPopMsgBox)
{
    struct Case {
        int popMsgBox;
        QList<int> answers;
        bool refunded;
    } cases[] = {{1, {IDCANCEL}, false}, {1, {IDOK}, true}};
    for (const Case& c : cases) {
        m_settings->SetPopMsgBox(c.popMsgBox);
        TestCreditDlg dialog;
        open(dialog, QStringLiteral("T0000001"));
        events();
        answerBoxes(c.answers);
        click(dialog, CCreditDlg::IDC_REFUND);
        QStringList expected{QStringLiteral("box:确定给 t1(男) 退款 10.00 元吗？")};
        if (c.refunded)
            expected << QStringLiteral("Deregister") << QStringLiteral("speak-return:1000");
        EXPECT_EQ(events(), expected) << c.refunded;
    }
    // Without PopMsgBox: no question.
    m_settings->SetPopMsgBox(0);
    TestCreditDlg dialog;
    open(dialog, QStringLiteral("A1000001"));
    type(dialog, CCreditDlg::IDC_REFUND_PWD, QStringLiteral("1234"));
    events();
    click(dialog, CCreditDlg::IDC_REFUND);
    EXPECT_EQ(events(), (QStringList{QStringLiteral("Deregister"), QStringLiteral("speak-return:14000")}));
    EXPECT_FALSE(dialog.Enabled(IDOK));
    EXPECT_FALSE(dialog.Enabled(CCreditDlg::IDC_REFUND));
    EXPECT_FALSE(dialog.Visible(CCreditDlg::IDC_CONSUME));
    EXPECT_TRUE(dialog.Shown(CCreditDlg::IDC_REFUNDABLE).isEmpty());
}

// The real-name interface hears of a closed account unless its class is the
// return-only class (class 2 in the fixture); the refund is recorded like
// any (kind 2, the returned row).
TEST_F(RefundTest, RefundRecordsAndRealNameByClass)
{
    struct Case {
        const char* account;
        const char* password;
        int memberId;
        int total;
        QStringList invokes;
    } cases[] = {
        {"A1000001", "1234", memberstest::kMember, 14000, {QStringLiteral("100:A1000001")}},
        {"T0000001", "", memberstest::kTemporary, 1000, {}},
    };
    for (const Case& c : cases) {
        m_realName->invokes.clear();
        m_bar->records.clear();
        m_peers->clearedTerminals.clear();
        TestCreditDlg dialog;
        open(dialog, QLatin1String(c.account));
        type(dialog, CCreditDlg::IDC_REFUND_PWD, QLatin1String(c.password));
        click(dialog, CCreditDlg::IDC_REFUND);
        EXPECT_EQ(m_realName->invokes, c.invokes) << c.account;
        ASSERT_EQ(m_bar->records.size(), 1) << c.account;
        EXPECT_EQ(m_bar->records.first().operationType, 2);
        EXPECT_EQ(m_bar->records.first().refundTotal, c.total);
        EXPECT_EQ(m_peers->clearedTerminals, QList<int>{c.memberId});
        EXPECT_EQ(rows(QStringLiteral("select concat_ws(':', CardId, returnAmount, operator, classId) from returned "
                                      "where memberId = %1")
                           .arg(c.memberId)),
                  QStringLiteral("%1:%2:alice:%3")
                      .arg(c.memberId + 1000 + (c.memberId == memberstest::kTemporary ? 8 : 0))
                      .arg(c.total)
                      .arg(c.memberId == memberstest::kMember ? 1 : 2))
            << c.account;
    }
}

// The amount shown as refundable is the one the question names and the
// closing pays out, also after a credit (the center's balance answer and
// its account closing agree).
TEST_F(RefundTest, RefundableAmountIsTheAmountPaidOut)
{
    m_settings->SetPopMsgBox(1);
    TestCreditDlg dialog;
    open(dialog, QStringLiteral("A1000001")); // 120.00 cash, 1.50 presents, 20.00 deposit
    EXPECT_EQ(dialog.Shown(CCreditDlg::IDC_REFUNDABLE), QStringLiteral("140.00"));
    answerBoxes({IDOK});
    type(dialog, CCreditDlg::IDC_AMOUNT, QStringLiteral("30"));
    click(dialog, IDOK);
    EXPECT_EQ(dialog.Shown(CCreditDlg::IDC_REFUNDABLE), QStringLiteral("170.00"));
    events();
    answerBoxes({IDOK});
    type(dialog, CCreditDlg::IDC_REFUND_PWD, QStringLiteral("1234"));
    click(dialog, CCreditDlg::IDC_REFUND);
    EXPECT_EQ(events(), (QStringList{QStringLiteral("box:确定给 wangxm(女) 退款 170.00 元吗？"),
                                     QStringLiteral("Deregister"), QStringLiteral("speak-return:17000")}));
    EXPECT_EQ(dialog.Shown(CCreditDlg::IDC_STATUS), QStringLiteral("退款成功 已退金额: 170.00元"));
    EXPECT_EQ(rows(QStringLiteral("select returnAmount from returned where memberId = %1").arg(memberstest::kMember)),
              QStringLiteral("17000"));
}

// Esc or the close box while an action runs (here during the terminal's
// pause after the log-off of a refund) leaves the dialog open: the refund
// goes on with its dialog on screen, and Esc closes it afterwards.
TEST_F(RefundTest, DialogStaysOpenWhileAnActionRuns)
{
    m_terms->seats[kOnlineTemp] = QStringLiteral("C-01");
    TestCreditDlg dialog;
    open(dialog, QStringLiteral("R0000001"));
    type(dialog, CCreditDlg::IDC_REFUND_PWD, QStringLiteral("4321"));
    bool shownDuringPause = false;
    m_peers->duringPause = [&] {
        QTest::keyClick(&dialog, Qt::Key_Escape);
        dialog.close();
        QCoreApplication::processEvents();
        shownDuringPause = dialog.isVisible();
    };
    events();
    answerBoxes({IDCANCEL, IDOK});
    click(dialog, CCreditDlg::IDC_REFUND);
    m_peers->duringPause = {};
    EXPECT_TRUE(shownDuringPause);
    EXPECT_TRUE(dialog.isVisible());
    const QStringList seen = events();
    EXPECT_TRUE(seen.contains(QStringLiteral("Deregister"))) << seen.join(u'|').toStdString();
    EXPECT_EQ(dialog.Shown(CCreditDlg::IDC_STATUS), QStringLiteral("退款成功 已退金额: 20.00元"));

    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(endResult(dialog), IDCANCEL);
}

TEST_F(RefundTest, WrongPasswordRefusedAtTheButton)
{
    TestCreditDlg dialog;
    open(dialog, QStringLiteral("A1000001"));
    type(dialog, CCreditDlg::IDC_REFUND_PWD, QStringLiteral("9999"));
    click(dialog, CCreditDlg::IDC_REFUND);
    EXPECT_FALSE(tip(dialog).isEmpty());
    EXPECT_TRUE(tipAt(dialog, CCreditDlg::IDC_REFUND));
    EXPECT_TRUE(m_bar->records.isEmpty());
    EXPECT_TRUE(dialog.Enabled(IDOK));
}

// An idle temporary user is refunded when queried; spoken only with the
// café's option.
TEST_F(RefundTest, AutomaticRefundSpeaksOnlyWithTheOption)
{
    for (const auto& [account, remind] : {std::pair{"I0000001", 0}, std::pair{"I0000002", 1}}) {
        m_netBar->SetReminderAutoReturn(remind);
        m_bar->records.clear();
        events();
        TestCreditDlg dialog;
        dialog.SetNetId(QLatin1String(account), true);
        dialog.show();
        ASSERT_TRUE(waitFor([&] { return m_bar->records.size() == 1; })) << remind;
        QStringList expected{QStringLiteral("BalanceNew"), QStringLiteral("Deregister")};
        if (remind)
            expected << QStringLiteral("speak-return:0");
        EXPECT_EQ(events(), expected) << remind;
        EXPECT_EQ(m_bar->records.first().operationType, 2);
        EXPECT_EQ(dialog.Shown(CCreditDlg::IDC_STATUS), QStringLiteral("退款成功 已退金额: 0.00元"));
        EXPECT_FALSE(dialog.Enabled(IDOK));
    }
}

// The remote log-off button: the member went off (no question) or the
// terminal is not known (only the check-out question).
TEST_F(RefundTest, RemoteLogoff)
{
    TestCreditDlg dialog;
    open(dialog, QStringLiteral("R0000001"));
    ASSERT_TRUE(dialog.Visible(CCreditDlg::IDC_LOGOFF));
    events();
    answerBoxes({IDOK});
    click(dialog, CCreditDlg::IDC_LOGOFF); // no terminal holds the member
    EXPECT_EQ(events(), (QStringList{kAsk230, QStringLiteral("Checkout2"), QStringLiteral("BalanceNew")}));
    EXPECT_FALSE(dialog.m_bOnline);
    EXPECT_FALSE(dialog.Visible(CCreditDlg::IDC_LOGOFF));

    // A member whose log-off the center forbids has no log-off button.
    TestCreditDlg other;
    open(other, QStringLiteral("L0000001"));
    EXPECT_FALSE(other.Visible(CCreditDlg::IDC_LOGOFF));
    EXPECT_EQ(other.Shown(CCreditDlg::IDC_STATUS), QStringLiteral("该用户正在终端C-02上机！"));
}

// The bundle-time button by the member's state.
TEST_F(RefundTest, BundleButtonByState)
{
    // Offline without bundle time: choose an offer, bought from the balance.
    {
        m_peers->offer = offer(33, 500);
        TestCreditDlg dialog;
        open(dialog, QStringLiteral("A1000001"));
        EXPECT_EQ(dialog.Shown(CCreditDlg::IDC_BUNDLETIME), QStringLiteral("选包时(&B)"));
        events();
        click(dialog, CCreditDlg::IDC_BUNDLETIME);
        EXPECT_EQ(events(), (QStringList{QStringLiteral("offers:1:0"), QStringLiteral("NewBundleTime"),
                                         QStringLiteral("BundleTimeAction"), QStringLiteral("speak-bundle:500"),
                                         QStringLiteral("BalanceNew")}));
        EXPECT_TRUE(dialog.m_bHasBundle);
        EXPECT_EQ(dialog.m_nBundleTimeId, 0u);
        EXPECT_TRUE(dialog.Shown(CCreditDlg::IDC_STATUS).startsWith(QStringLiteral("该用户累计封顶包时：")));
        EXPECT_EQ(dialog.Shown(CCreditDlg::IDC_BUNDLETIME), QStringLiteral("取消包时(&C)"));

        // Offline with bundle time: the button cancels it.
        click(dialog, CCreditDlg::IDC_BUNDLETIME);
        EXPECT_EQ(events(), (QStringList{QStringLiteral("CancelBundleTime"), QStringLiteral("BalanceNew")}));
        EXPECT_FALSE(dialog.m_bHasBundle);
        EXPECT_EQ(dialog.Shown(CCreditDlg::IDC_BUNDLETIME), QStringLiteral("选包时(&B)"));
    }
    // Online without bundle time: bought on the terminal, checked by a new query.
    {
        m_peers->offer = offer(31, 300);
        TestCreditDlg dialog;
        open(dialog, QStringLiteral("R0000001"));
        events();
        m_peers->duringPause = [this] { buyBundle(kOnlineTemp, 31); };
        answerBoxes({IDOK});
        click(dialog, CCreditDlg::IDC_BUNDLETIME);
        m_peers->duringPause = {};
        EXPECT_EQ(events(), (QStringList{QStringLiteral("offers:2:1"), QStringLiteral("notice:1201:31"),
                                         QStringLiteral("pause:2000"), QStringLiteral("NewBundleTime"),
                                         QStringLiteral("BalanceNew"), QStringLiteral("box:在线包时成功！")}));
        // Online with bundle time: the button is disabled.
        EXPECT_TRUE(dialog.m_bHasBundle);
        EXPECT_FALSE(dialog.Enabled(CCreditDlg::IDC_BUNDLETIME));
    }
}

// An offer dearer than the balance waits for a credit of at least its price.
TEST_F(RefundTest, DearOfferWaitsForTheCredit)
{
    m_peers->offer = offer(31, 1500);
    m_settings->SetPopMsgBox(0);
    TestCreditDlg dialog;
    open(dialog, QStringLiteral("T0000001")); // 5.00
    events();
    click(dialog, CCreditDlg::IDC_BUNDLETIME);
    EXPECT_EQ(tip(dialog), QStringLiteral("请先充值！"));
    EXPECT_EQ(dialog.Shown(CCreditDlg::IDC_AMOUNT), QStringLiteral("15"));
    EXPECT_EQ(dialog.m_nBundleTimeId, 31u);
    events();
    type(dialog, CCreditDlg::IDC_AMOUNT, QStringLiteral("10"));
    click(dialog, IDOK);
    EXPECT_EQ(tip(dialog), QStringLiteral("请先充值！"));
    EXPECT_EQ(events(), QStringList());
    // The credit of the price buys the offer after it, and prints both.
    type(dialog, CCreditDlg::IDC_AMOUNT, QStringLiteral("15"));
    click(dialog, CCreditDlg::IDC_CREDIT_PRINT);
    EXPECT_EQ(events(), (QStringList{QStringLiteral("Credit"), QStringLiteral("NewBundleTime"),
                                     QStringLiteral("BundleTimeAction"),
                                     QStringLiteral("speak-credit-bundle:1500/0/1700/300"),
                                     QStringLiteral("BalanceNew")}));
    const QStringList receipts = newReceipts();
    ASSERT_EQ(receipts.size(), 1);
    EXPECT_FALSE(receipts.first().contains(QStringLiteral("[pcclass]")));
    EXPECT_TRUE(receipts.first().contains(QStringLiteral("15.00")));
}

// Text 201 names the bundle kind of the center's answer.
TEST_F(RefundTest, BundleKindTextByPayType)
{
    buyBundle(memberstest::kTemporary, 31);
    for (int payType : {1, 2, 3}) {
        CBalanceNewMethod& balance = CCurrentMember::GetInstance()->BalanceMethod();
        balance.SetMemberId(quint32(memberstest::kTemporary));
        balance.SetCardid(2010);
        ASSERT_TRUE(m_cashier->BalanceNew(balance));
        balance.Fields().SetValue(QStringLiteral("payType"), QString::number(payType));
        // Opened by the card swipe: the answer the real-name code just had.
        TestCreditDlg dialog;
        dialog.SetNetId(QStringLiteral("T0000001"), true);
        dialog.m_bFromCardSwipe = true;
        dialog.show();
        ASSERT_TRUE(waitFor([&] { return !dialog.m_strMemberNo.isEmpty(); }));
        const QString kind = payType == 1 ? QStringLiteral("累计封顶") : QStringLiteral("足额预扣");
        EXPECT_TRUE(dialog.Shown(CCreditDlg::IDC_STATUS).startsWith(QStringLiteral("该用户") + kind + QStringLiteral("包时："))) << payType;
    }
}

// Cancelling an activation: a temporary user stays listed as not activated,
// a member leaves the list.
TEST_F(RefundTest, CancelActivationByKind)
{
    m_netBar->ParseRealNameOptions(QStringLiteral("gintneedactivation=1"));
    struct Case {
        const char* account;
        int memberId;
        bool listedAfter;
    } cases[] = {{"T0000001", memberstest::kTemporary, true}, {"A1000001", memberstest::kMember, false}};
    for (const Case& c : cases) {
        addOnline(c.memberId, QLatin1String(c.account), false);
        TestCreditDlg dialog;
        open(dialog, QLatin1String(c.account));
        ASSERT_TRUE(dialog.Visible(CCreditDlg::IDC_CANCEL_ACTIVATION)) << c.account;
        events();
        click(dialog, CCreditDlg::IDC_CANCEL_ACTIVATION);
        EXPECT_EQ(events(), QStringList{QStringLiteral("Activation")}) << c.account;
        CActiveMember listed;
        EXPECT_EQ(m_list->FindByMemberId(c.memberId, listed), c.listedAfter) << c.account;
        if (c.listedAfter)
            EXPECT_EQ(listed.activationTime, QDateTime(QDate(1970, 1, 1), QTime(8, 0))) << c.account;
    }
}

// A local user refunded from this dialog is paid what is left of his money
// and the deposit taken at his registration: the dialog shows the deposit
// and their sum, as the check-out dialog does, and the refund pays that sum.
// A deposit that cannot be read shows no amount rather than one short of it.
TEST_F(RefundTest, ALocalUsersRefundShowsAndPaysTheDeposit)
{
    ASSERT_EQ(db().exec(QStringLiteral("delete from cardopen")), QString());
    m_localMode->SetLocalModeState(1);
    const auto registerLocally = [&](int memberId, const QString& account) {
        CLocalRegisterInfo info;
        info.netBarId = 1;
        info.memberId = memberId;
        info.userClassId = 9999;
        info.netId = info.serialNum = account;
        info.name = QStringLiteral("本地甲");
        info.balance = 2000;
        info.password = QStringLiteral("pw");
        info.deposit = 1000;
        info.costExpense = 200;
        return m_list->AddLocalMember(info);
    };

    ASSERT_TRUE(registerLocally(-21, QStringLiteral("L000000021")));
    TestCreditDlg dialog;
    dialog.SetNetId(QStringLiteral("L000000021"), false);
    dialog.show();
    click(dialog, CNDDialogBase::IDC_QUERY);
    ASSERT_EQ(dialog.m_strMemberNo, QStringLiteral("-21"));
    EXPECT_EQ(dialog.Shown(CCreditDlg::IDC_DEPOSIT), QStringLiteral("10.00"));
    EXPECT_EQ(dialog.Shown(CCreditDlg::IDC_REFUNDABLE), QStringLiteral("30.00"));
    // A credit raises the sum shown.
    type(dialog, CCreditDlg::IDC_AMOUNT, QStringLiteral("5"));
    click(dialog, IDOK);
    EXPECT_EQ(dialog.Shown(CCreditDlg::IDC_REFUNDABLE), QStringLiteral("35.00"));
    m_bar->records.clear();
    click(dialog, CCreditDlg::IDC_REFUND);
    ASSERT_EQ(m_bar->records.size(), 1);
    EXPECT_EQ(m_bar->records.last().deposit, 1000);
    EXPECT_EQ(m_bar->records.last().refundTotal, 3500);

    // The deposit unread: no amount, and the balloon says why.
    ASSERT_TRUE(registerLocally(-22, QStringLiteral("L000000022")));
    ASSERT_EQ(db().exec(QStringLiteral("rename table cardopen to cardopen_away")), QString());
    TestCreditDlg unread;
    unread.SetNetId(QStringLiteral("L000000022"), false);
    unread.show();
    click(unread, CNDDialogBase::IDC_QUERY);
    ASSERT_EQ(unread.m_strMemberNo, QStringLiteral("-22"));
    EXPECT_EQ(unread.Shown(CCreditDlg::IDC_REFUNDABLE), QString());
    EXPECT_EQ(unread.Shown(CCreditDlg::IDC_DEPOSIT), QString());
    EXPECT_TRUE(tipText(unread).contains(QStringLiteral("cardopen"))) << tipText(unread).toStdString();
    ASSERT_EQ(db().exec(QStringLiteral("rename table cardopen_away to cardopen")), QString());
    m_localMode->SetLocalModeState(0);
}

// With the center away, the refund of a member whom another desk (a
// connection of its own) has checked out already, which this desk's list
// does not know yet: that desk's check-out row of his stay stays as it is,
// nothing is recorded or paid, his terminal is not logged off again, he
// leaves the list and the cashier reads why.
TEST_F(RefundTest, AnOfflineRefundLeavesAnotherDesksCheckOutOfTheStay)
{
    m_localMode->SetLocalModeState(1);
    ASSERT_EQ(db().exec(QStringLiteral("delete from checkoutinfo")), QString());
    const QDateTime now = nomi::center::currentCashier()->Context().Clock().now();
    CActiveMember m;
    m.memberId = 5101;
    m.netId = QStringLiteral("A5101");
    m.name = QStringLiteral("丙");
    m.refNo = 1;
    m.isOnline = 1;
    m.SetUserClassId(1);
    m.SetTermId(QStringLiteral("T-11"));
    m.lastRemainAmount = 1000;
    m.checkinTime = now.addSecs(-3600);
    m.activationTime = m.checkinTime;
    m_list->AddOrUpdate(m, true);
    ASSERT_TRUE(m_list->WaitForDbWork(std::chrono::seconds(10)));
    m_terms->seats.insert(5101, QStringLiteral("T-11"));

    CCheckOutInfo theirs;
    theirs.checkOutTime = now.addSecs(-60).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    theirs.SerialNum = QStringLiteral("A5101");
    theirs.MemberId = 5101;
    theirs.TerminalId = QStringLiteral("T-11");
    theirs.BalanceMoney = 1000;
    theirs.classState = 1;
    theirs.returnState = 1;
    theirs.ActionKey = QStringLiteral("d9-theirs");
    // As the other desk's list checks him out: the stay it knows closed by
    // its action.
    CActiveMember known;
    ASSERT_TRUE(m_list->FindByMemberId(5101, known));
    CNomiDAL::StayCheck stay;
    stay.fromList = true;
    stay.stayId = known.stayId;
    CNomiDAL otherDesk(db().connectionString());
    ASSERT_TRUE(otherDesk.AddCheckOutInfo(theirs, &stay)) << CNomiDAL::LastError().toStdString();
    ASSERT_EQ(stay.refusal, CNomiDAL::StayRefusal::None);

    TestCreditDlg dialog;
    dialog.SetNetId(QStringLiteral("A5101"), false);
    dialog.show();
    click(dialog, CNDDialogBase::IDC_QUERY);
    ASSERT_EQ(dialog.m_strMemberNo, QStringLiteral("5101"));
    events();
    m_bar->records.clear();
    m_desktop->boxes.clear();
    answerBoxes({IDOK});
    click(dialog, CCreditDlg::IDC_REFUND);

    EXPECT_EQ(db().scalar(QStringLiteral("select group_concat(checkOutTime) from checkoutinfo where memberId = 5101")),
              theirs.checkOutTime);
    EXPECT_TRUE(m_bar->records.isEmpty());
    CActiveMember listed;
    EXPECT_FALSE(m_list->FindByMemberId(5101, listed));
    const QStringList seen = events();
    EXPECT_FALSE(seen.join(u'\n').contains(QStringLiteral("logoff:"))) << seen.join(u'\n').toStdString();
    EXPECT_EQ(m_desktop->boxes,
              QStringList{nomi::util::formatText(nomi::center::cashierFormat(nomi::center::kTextCheckOutAlreadyDone),
                                                 QStringLiteral("A5101"))});
    m_localMode->SetLocalModeState(0);
}

// Another desk credits a local user 2.00 after this desk's list last read
// his row: the window shows it (32.00 with his 10.00 deposit). It credits
// 3.00 more while the window is open: 退款 books and pays nothing, the
// balloon names both amounts and the window shows 35.00; the next 退款 pays
// 35.00, once.
TEST_F(RefundTest, ALocalUsersRefundPaysTheAmountShown)
{
    ASSERT_EQ(db().exec(QStringLiteral("delete from cardopen")), QString());
    ASSERT_EQ(db().exec(QStringLiteral("delete from localconsume")), QString());
    m_localMode->SetLocalModeState(1);
    CLocalRegisterInfo info;
    info.netBarId = 1;
    info.memberId = -23;
    info.userClassId = 9999;
    info.netId = info.serialNum = QStringLiteral("L000000023");
    info.name = QStringLiteral("本地乙");
    info.balance = 2000;
    info.password = QStringLiteral("pw");
    info.deposit = 1000;
    ASSERT_TRUE(m_list->AddLocalMember(info));
    ASSERT_TRUE(m_list->WaitForDbWork(std::chrono::seconds(10)));
    // The other desk's credit window's write, on a connection of its own.
    const auto creditThere = [&](int amount, int serialNo) {
        CCreditedInfo credit;
        credit.creditDate = nomi::center::currentCashier()->Context().Clock().now().toString(
            QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        credit.netBarId = 1;
        credit.serialNo = serialNo;
        credit.memberId = -23;
        credit.creditAmount = amount;
        credit.operatorName = QStringLiteral("bob");
        credit.CashRegisterID = 4;
        credit.status = 1;
        CNomiDAL otherDesk(db().connectionString());
        EXPECT_TRUE(otherDesk.AddLocalCredit(-23, amount, QStringLiteral("+%1").arg(amount / 100), credit))
            << CNomiDAL::LastError().toStdString();
    };

    creditThere(200, 7301);
    TestCreditDlg dialog;
    dialog.SetNetId(QStringLiteral("L000000023"), false);
    dialog.show();
    click(dialog, CNDDialogBase::IDC_QUERY);
    ASSERT_EQ(dialog.m_strMemberNo, QStringLiteral("-23"));
    EXPECT_EQ(dialog.Shown(CCreditDlg::IDC_REFUNDABLE), QStringLiteral("32.00"));

    creditThere(300, 7302);
    m_bar->records.clear();
    m_desktop->boxes.clear();
    click(dialog, CCreditDlg::IDC_REFUND);
    EXPECT_TRUE(m_bar->records.isEmpty());
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from localconsume")), QStringLiteral("0"));
    EXPECT_EQ(dialog.Shown(CCreditDlg::IDC_REFUNDABLE), QStringLiteral("35.00"));
    EXPECT_EQ(tip(dialog), nomi::center::ShownMoneyChangedWords(true, QStringLiteral("L000000023"), 3200, 3500));
    EXPECT_TRUE(m_desktop->boxes.isEmpty()) << m_desktop->boxes.join(u'\n').toStdString();

    click(dialog, CCreditDlg::IDC_REFUND);
    ASSERT_EQ(m_bar->records.size(), 1);
    EXPECT_EQ(m_bar->records[0].refundTotal, 3500);
    EXPECT_EQ(db().scalar(QStringLiteral("select concat_ws('|', CreditAmount, ConsumeAmount + ReturnAmount) from "
                                         "localconsume where memberId = -23")),
              QStringLiteral("2500|2500"));
    m_localMode->SetLocalModeState(0);
}

// The window still shows a temporary user (40.00) whom another desk has
// checked out and refunded at the center since: 退款 asks, the center no
// longer holds the account. Nothing is paid, the balloon says so in the
// desk's own words, and the amount and 退款 go. Drawn with its balloon in
// both languages (members/creditrefund-closed-there-<language>.png).
TEST_F(RefundTest, ARefundOfAnAccountAnotherDeskClosedIsToldAndClosed)
{
    const QString workFolder = nomi::core::workFolder();
    shots::UseProgramLook();
    const QString folder = shots::folder(QStringLiteral("members"));
    m_settings->SetPopMsgBox(1);
    for (const auto& [language, memberId, account] :
         {std::tuple{shots::Chinese, kClosedThere, "W0000001"}, std::tuple{shots::English, kClosedThere2, "W0000002"}}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        ASSERT_TRUE(shots::LoadLanguage(language));
        TestCreditDlg dialog;
        open(dialog, QLatin1String(account));
        ASSERT_EQ(dialog.Shown(CCreditDlg::IDC_REFUNDABLE), QStringLiteral("40.00"));
        CDeregisterMethod there;
        there.SetMemberId(quint32(memberId));
        there.SetPassword(QString());
        there.SetUInt(QStringLiteral("returnMode"), 0);
        ASSERT_TRUE(m_cashier->Deregister(there));
        ASSERT_EQ(there.GetStatus(), 0);
        events();
        m_bar->records.clear();

        answerBoxes({IDOK});
        click(dialog, CCreditDlg::IDC_REFUND);
        const QStringList seen = events();
        ASSERT_EQ(seen.size(), 2) << seen.join(u'\n').toStdString();
        EXPECT_TRUE(seen[0].startsWith(QStringLiteral("box:"))) << seen[0].toStdString();
        EXPECT_EQ(seen[1], QStringLiteral("Deregister"));
        if (language == shots::Chinese)
            EXPECT_EQ(seen[0], QStringLiteral("box:确定给 w0000001(男) 退款 40.00 元吗？"));
        EXPECT_TRUE(m_bar->records.isEmpty());
        EXPECT_EQ(tip(dialog), nomi::util::formatText(nomi::center::cashierFormat(nomi::center::kTextRefundAlreadyDone),
                                                      QLatin1String(account)));
        EXPECT_TRUE(dialog.Shown(CCreditDlg::IDC_REFUNDABLE).isEmpty());
        EXPECT_FALSE(dialog.Enabled(CCreditDlg::IDC_REFUND));
        EXPECT_FALSE(dialog.Enabled(IDOK));

        const CPPToolTip* balloon = dialog.GetToolTip();
        ASSERT_TRUE(balloon);
        EXPECT_TRUE(shots::WithBalloon(&dialog, balloon).save(
            QDir(folder).filePath(QStringLiteral("creditrefund-closed-there-%1.png").arg(shots::tag(language)))));
    }
    nomi::core::setWorkFolder(workFolder);
}
