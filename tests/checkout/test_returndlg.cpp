// The refund and check-out dialog against the simulated center: what it
// shows for a temporary user and a member; the member check-out online and
// offline with the center's refusals; the temporary user's refund (his
// terminal logged off first), its refusal, its receipt and its row (the same figure as the credit-and-
// refund dialog's, kept when the database refuses it); the member's receipt.

#include "checkoutfixture.h"
#include "refusedinsert.h"
#include "shots.h"

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/currentcashier.h"
#include "center/commands/commands.h"
#include "center/cashier/pendingrows.h"
#include "core/text/stringcontainer.h"
#include "core/util/workfolder.h"
#include "members/checkout/ndreturndlg.h"
#include "members/creditrefund/creditdlg.h"
#include "members/register/registerdlg.h"
#include "terminals/activememberlist.h"
#include "ui/base/controlid.h"
#include "ui/dialogs/balloontip.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QTcpSocket>

#include <functional>
#include <memory>

using namespace checkouttest;
using namespace nomi::ui;

namespace {

class TestReturnDlg : public CNDReturnDlg {
public:
    using CNDReturnDlg::m_nMemberId;
    QString Shown(int id) const { return GetWindowText(GetDlgItem(id)); }
};

// The terminals as the cashier's: each log-off is also told to a watcher.
struct WatchedTerminals : cashiertest::RecordingTerminals {
    std::function<void()> onLogoff;
    void SendLogoff(const QString& termId, const QString& ip, int mode) override
    {
        RecordingTerminals::SendLogoff(termId, ip, mode);
        if (onLogoff)
            onLogoff();
    }
};

class RefundingCreditDlg : public CCreditDlg {
public:
    using CCreditDlg::m_strMemberNo;
    QString Shown(int id) const { return GetWindowText(GetDlgItem(id)); }
};

} // namespace

class ReturnDlgTest : public CheckOutTest {
protected:
    void open(TestReturnDlg& dialog, const QString& account)
    {
        dialog.SetNetId(account);
        dialog.show();
        ASSERT_TRUE(waitFor([&] { return dialog.m_nMemberId != 0; })) << account.toStdString();
    }
    void pressOk(TestReturnDlg& dialog) { static_cast<QAbstractButton*>(dialog.GetDlgItem(IDOK))->click(); }
    // The dialog's end, or -1 when it stays open (nothing pending ends it).
    static int endResult(TestReturnDlg& dialog, bool expectEnd)
    {
        if (!expectEnd) {
            QCoreApplication::processEvents();
            return dialog.isVisible() ? -1 : dialog.result();
        }
        if (!waitFor([&] { return !dialog.isVisible(); }))
            return -1;
        return dialog.result();
    }
    // The center's message for a status.
    static QString centersWords(int status)
    {
        CStatusMessageMethod message;
        message.SetStatusCode(status);
        message.Execute();
        return message.GetText(QStringLiteral("Message"));
    }
    int kindCount(int kind) const
    {
        return int(std::count_if(m_bar->records.begin(), m_bar->records.end(),
                                 [kind](const COperationRecord& r) { return r.operationType == kind; }));
    }
};

TEST_F(ReturnDlgTest, ShowsTheRefundOrTheBalance)
{
    const struct {
        const char* account;
        const char* amount;
        const char* colour;
        const char* title;
        const char* ok;
    } cases[] = {
        {"R0000001", "17.30", "255, 0, 0", " 结账", "结账退款(&R)"},
        {"M0000001", "40.00", "0, 0, 240", "会员结账", "会员结账(&R)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        TestReturnDlg dialog;
        open(dialog, QLatin1String(c.account));
        EXPECT_EQ(dialog.Shown(CNDReturnDlg::IDC_BALANCE), QLatin1String(c.amount));
        EXPECT_TRUE(dialog.GetDlgItem(CNDReturnDlg::IDC_BALANCE)->styleSheet().contains(QLatin1String(c.colour)));
        EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(dialog.Shown(IDOK), QString::fromUtf8(c.ok));
    }

    // In both languages the amount's caption, set once the account is
    // known (the balance's caption is longer than the refund's in
    // English), stands whole beside its amount.
    shots::UseProgramLook();
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        ASSERT_TRUE(shots::LoadLanguage(language));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.account);
            TestReturnDlg dialog;
            open(dialog, QLatin1String(c.account));
            const QWidget* caption = dialog.GetDlgItem(CNDReturnDlg::IDC_BALANCE_LABEL);
            EXPECT_LE(textWidthNeeded(caption), caption->width()) << dialog.Shown(CNDReturnDlg::IDC_BALANCE_LABEL).toStdString();
            EXPECT_LT(caption->geometry().right(), dialog.GetDlgItem(CNDReturnDlg::IDC_BALANCE)->x());
            shots::Options options;
            options.dataTexts = {QStringLiteral("临时卡"), QStringLiteral("会员")}; // the center's class names
            shots::Check(&dialog, QStringLiteral("checkout"), QStringLiteral("return-%1").arg(QLatin1String(c.account)),
                         language, options);
        }
    }
    ASSERT_TRUE(shots::LoadLanguage(shots::Chinese));
}

TEST_F(ReturnDlgTest, MemberCheckOutAndTheCentersRefusals)
{
    const struct {
        const char* name;
        const char* account;
        int memberId;
        const char* command; // the command refused, null: none
        int status;          // the refusal's status
        int result;          // -1: the dialog stays
        int kind6;
        bool removed;        // off the online-member list
        const char* logoff;  // the terminal's log-off, null: none
    } cases[] = {
        // Refused first: a check-out the center took changes its state. A
        // refused member is leaving all the same: his terminal logs him
        // off; he stays in the list, not checked out, with nothing recorded.
        {"online, refused", "M0000001", kRichMember, "Checkout2", 15, -1, 0, false, "C-01/0"},
        // -1: nothing more is done, whoever said it.
        {"online, the center answers -1", "M0000001", kRichMember, "Checkout2", -1, -1, 0, false, nullptr},
        {"online, taken", "M0000001", kRichMember, nullptr, 0, IDOK, 1, true, "C-01/2"},
        // Not at a terminal: off the list however the center answered.
        {"offline, refused", "F0000001", kOfflineMember, "Activation", 15, -1, 0, true, nullptr},
        {"offline, taken", "F0000001", kOfflineMember, nullptr, 0, IDOK, 1, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_sim->clearStatuses();
        if (c.command)
            m_sim->setStatus(QLatin1String(c.command), c.status);
        m_bar->records.clear();
        m_terminals->logoffs.clear();
        putOnline(c.memberId, QLatin1String(c.account), 1, QStringLiteral("C-01"), 100);
        m_terminals->seats.insert(c.memberId, {QStringLiteral("C-01"), QStringLiteral("10.0.0.1")});
        const int activations = m_sim->requestCount(QStringLiteral("Activation"));

        TestReturnDlg dialog;
        open(dialog, QLatin1String(c.account));
        pressOk(dialog);
        EXPECT_EQ(endResult(dialog, c.result != -1), c.result);
        EXPECT_EQ(kindCount(6), c.kind6);
        CActiveMember listed;
        EXPECT_EQ(!m_list->FindByMemberId(c.memberId, listed), c.removed);
        EXPECT_EQ(m_terminals->logoffs, c.logoff ? QStringList{QLatin1String(c.logoff)} : QStringList());
        if (c.memberId == kOfflineMember) {
            EXPECT_EQ(m_sim->requestCount(QStringLiteral("Activation")) - activations, 1);
        }
        if (c.status > 0) {
            // The center's own words for its refusal.
            ASSERT_FALSE(centersWords(c.status).isEmpty());
            EXPECT_TRUE(tipText(dialog).endsWith(centersWords(c.status))) << tipText(dialog).toStdString();
        }
        if (c.status == -1) {
            EXPECT_TRUE(tipText(dialog).endsWith(QStringLiteral("中心维护中"))) << tipText(dialog).toStdString();
        }
        clearCheckOutState();
        m_terminals->seats.clear();
    }
}

// The terminal logs the temporary user off before the center is asked to
// close his account (no session runs on a closed account). A refusal
// leaves the account and its balance at the center, and the user in the
// list, for the next try; the cashier reads the center's reason.
TEST_F(ReturnDlgTest, TemporaryUserRefundAndItsRefusal)
{
    putOnline(kRefundTemp, QStringLiteral("R0000001"), 2, QStringLiteral("C-02"), 1230);
    m_terminals->seats.insert(kRefundTemp, {QStringLiteral("C-02"), QStringLiteral("10.0.0.2")});
    // When each log-off left, the number of closings asked of the center.
    auto closingsAtLogoff = std::make_shared<QList<int>>();
    auto watched = std::make_shared<WatchedTerminals>();
    watched->seats = m_terminals->seats;
    watched->onLogoff = [closingsAtLogoff, sim = m_sim.get()] {
        *closingsAtLogoff << sim->requestCount(QStringLiteral("IDDeregister"));
    };
    m_terminals = watched;
    nomi::center::CashierNeighbours neighbours = nomi::center::cashierNeighbours();
    neighbours.terminals = watched;
    nomi::center::setCashierNeighbours(neighbours);
    const int closings = m_sim->requestCount(QStringLiteral("IDDeregister"));
    {
        m_sim->setStatus(QStringLiteral("IDDeregister"), 15);
        TestReturnDlg dialog;
        open(dialog, QStringLiteral("R0000001"));
        const int queries = m_sim->requestCount(QStringLiteral("IDBalanceNew"));
        pressOk(dialog);
        EXPECT_EQ(endResult(dialog, false), -1);
        EXPECT_EQ(m_sim->requestCount(QStringLiteral("IDBalanceNew")) - queries, 1); // queried again
        EXPECT_EQ(m_sim->requestCount(QStringLiteral("IDDeregister")) - closings, 1);
        EXPECT_EQ(kindCount(2), 0);
        EXPECT_TRUE(tipText(dialog).endsWith(centersWords(15))) << tipText(dialog).toStdString();
        EXPECT_EQ(m_terminals->logoffs, QStringList{QStringLiteral("C-02/0")});
        EXPECT_EQ(*closingsAtLogoff, QList<int>{closings});
        CActiveMember listed;
        ASSERT_TRUE(m_list->FindByMemberId(kRefundTemp, listed));
        EXPECT_EQ(listed.lastRemainAmount, 1230);
        EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from returned")), QStringLiteral("0"));
    }
    m_sim->clearStatuses();
    m_terminals->logoffs.clear();
    closingsAtLogoff->clear();
    TestReturnDlg dialog;
    open(dialog, QStringLiteral("R0000001"));
    pressOk(dialog);
    EXPECT_EQ(endResult(dialog, true), IDOK);
    EXPECT_EQ(m_terminals->logoffs, QStringList{QStringLiteral("C-02/0")});
    EXPECT_EQ(*closingsAtLogoff, QList<int>{closings + 1});
    ASSERT_EQ(kindCount(2), 1);
    const COperationRecord& record = m_bar->records.last();
    EXPECT_EQ(record.refundTotal, 1730);
    EXPECT_EQ(record.deposit, 500);
    EXPECT_EQ(db().scalar(QStringLiteral("select concat(memberId, ':', returnAmount, ':', deposit) from returned")),
              QStringLiteral("1101:1730:500"));
}

// The same refund of 12.30 and a 5.00 deposit, closed by this dialog and by
// the credit-and-refund dialog: both rows hold the whole amount paid out.
TEST_F(ReturnDlgTest, ReturnedRowHoldsTheWholePayoutInBothDialogs)
{
    m_settings->SetPopMsgBox(0);
    putOnline(kRefundTemp, QStringLiteral("R0000001"), 2, QStringLiteral("C-02"), 1230);
    {
        TestReturnDlg dialog;
        open(dialog, QStringLiteral("R0000001"));
        pressOk(dialog);
        EXPECT_EQ(endResult(dialog, true), IDOK);
    }
    RefundingCreditDlg dialog;
    dialog.SetNetId(QStringLiteral("R0000002"), true);
    dialog.show();
    ASSERT_TRUE(waitFor([&] { return !dialog.m_strMemberNo.isEmpty(); }));
    EXPECT_EQ(dialog.Shown(CCreditDlg::IDC_REFUNDABLE), QStringLiteral("17.30"));
    static_cast<QAbstractButton*>(dialog.GetDlgItem(CCreditDlg::IDC_REFUND))->click();
    EXPECT_EQ(dialog.Shown(CCreditDlg::IDC_STATUS), QStringLiteral("退款成功 已退金额: 17.30元"));

    EXPECT_EQ(db().scalar(QStringLiteral("select group_concat(concat(memberId, ':', returnAmount, ':', deposit) "
                                         "order by memberId) from returned")),
              QStringLiteral("%1:1730:500,%2:1730:500").arg(kRefundTemp).arg(kRefundTempOffline));
    QList<int> totals;
    for (const COperationRecord& r : m_bar->records)
        if (r.operationType == 2)
            totals << r.refundTotal;
    EXPECT_EQ(totals, (QList<int>{1730, 1730}));
}

// The receipt, the record and the row give what the center's answer paid
// out, not the figure of the opening query: here the account was credited
// at another desk while the dialog was open.
TEST_F(ReturnDlgTest, RefundReceiptGivesTheAmountOfTheCentersAnswer)
{
    m_settings->SetPrintTicketReturnTemp(1);
    putOnline(kRefundTemp, QStringLiteral("R0000001"), 2, QStringLiteral("C-02"), 1230);
    newReceipts();
    TestReturnDlg dialog;
    open(dialog, QStringLiteral("R0000001"));
    EXPECT_EQ(dialog.Shown(CNDReturnDlg::IDC_BALANCE), QStringLiteral("17.30"));

    CCreditMethod credit;
    credit.SetMemberId(quint32(kRefundTemp));
    credit.SetUInt(QStringLiteral("activityId"), 0);
    credit.SetUInt(QStringLiteral("noPresent"), 1);
    credit.SetAmount(200);
    ASSERT_TRUE(m_cashier->Credit(credit));
    ASSERT_EQ(credit.GetStatus(), 0);

    pressOk(dialog);
    EXPECT_EQ(endResult(dialog, true), IDOK);
    EXPECT_EQ(dialog.RefundAmount(), 1930);
    const QStringList receipts = newReceipts();
    ASSERT_EQ(receipts.size(), 1);
    const QString text = receipts.first().simplified();
    EXPECT_TRUE(text.contains(QStringLiteral("退款金额：19.30 元"))) << text.toStdString();
    ASSERT_EQ(kindCount(2), 1);
    EXPECT_EQ(m_bar->records.last().refundTotal, 1930);
    EXPECT_EQ(db().scalar(QStringLiteral("select concat(memberId, ':', returnAmount, ':', deposit) from returned")),
              QStringLiteral("1101:1930:500"));
}

// The center has closed the account: a returned row the database refuses
// is kept and written once later, and the cashier is told; the refund
// itself stands.
TEST_F(ReturnDlgTest, RefusedReturnedRowIsKeptAndTheCashierTold)
{
    putOnline(kRefundTemp, QStringLiteral("R0000001"), 2, QStringLiteral("C-02"), 1230);
    dbtest::RefusedInsert refused(db(), "returned");
    ASSERT_EQ(refused.error(), QString());
    m_desktop->boxes.clear();
    TestReturnDlg dialog;
    open(dialog, QStringLiteral("R0000001"));
    pressOk(dialog);
    EXPECT_EQ(endResult(dialog, true), IDOK);
    EXPECT_EQ(kindCount(2), 1);
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from returned")), QStringLiteral("0"));
    EXPECT_EQ(nomi::center::CPendingRows::Count(), 1);
    ASSERT_EQ(m_desktop->boxes.size(), 1);
    EXPECT_TRUE(m_desktop->boxes[0].contains(QStringLiteral("disk quota exceeded"))) << m_desktop->boxes[0].toStdString();

    // The database takes rows again: the row lands, and the file as it was
    // before that pass, written once more, adds nothing.
    refused.lift();
    const QString pendingFile = nomi::center::CPendingRows::FilePath();
    const QString saved = pendingFile + QStringLiteral(".copy");
    QFile::remove(saved);
    ASSERT_TRUE(QFile::copy(pendingFile, saved));
    EXPECT_EQ(nomi::center::CPendingRows::Complete(), 0);
    ASSERT_TRUE(QFile::rename(saved, pendingFile));
    EXPECT_EQ(nomi::center::CPendingRows::Complete(), 0);
    EXPECT_EQ(m_desktop->boxes.size(), 1);
    EXPECT_EQ(db().scalar(QStringLiteral("select group_concat(concat(memberId, ':', returnAmount, ':', deposit)) "
                                         "from returned")),
              QStringLiteral("1101:1730:500"));
}

TEST_F(ReturnDlgTest, MemberReceiptReturnsNothing)
{
    m_settings->SetPrintTicketReturnMember(1);
    putOnline(kRichMember, QStringLiteral("M0000001"), 1, QStringLiteral("C-01"), 4000);
    newReceipts();
    TestReturnDlg dialog;
    open(dialog, QStringLiteral("M0000001"));
    pressOk(dialog);
    EXPECT_EQ(endResult(dialog, true), IDOK);
    const QStringList receipts = newReceipts();
    ASSERT_EQ(receipts.size(), 1);
    const QString text = receipts.first().simplified();
    EXPECT_TRUE(text.contains(QStringLiteral("退款金额：0.00 元"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("账户余额：40.00 元"))) << text.toStdString();
}

namespace {

// A member logs in at a terminal: its client tells the center, as the
// terminal server's terminals do. False when the center did not take it.
bool logInAtTerminal(quint16 centerPort, int memberId, const QString& termId)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, centerPort);
    if (!socket.waitForConnected(5000))
        return false;
    socket.write(QStringLiteral("GET /netbar/terminal/login.jsp?memberId=%1&termId=%2 HTTP/1.0\r\n"
                                "Host: 127.0.0.1\r\n\r\n")
                     .arg(memberId)
                     .arg(termId)
                     .toLatin1());
    QByteArray answer;
    while (socket.waitForReadyRead(5000))
        answer += socket.readAll();
    answer += socket.readAll();
    return answer.contains("status=0");
}

template <typename T> T* control(QWidget& dialog, int id)
{
    return static_cast<T*>(nomi::ui::GetDlgItem(&dialog, id));
}

} // namespace

// A temporary user opened at this desk with the default password setting
// (a password made up for him that the cashier never sees) logs in at a
// terminal and is checked out here. The center closes the account without
// his password: his terminal logs him off, then 80.00 balance and the 5.00
// deposit are paid back. A center that refuses keeps the account and its
// balance and changes no member, and the cashier reads its reason.
TEST_F(ReturnDlgTest, ATemporaryUserOpenedAtTheDeskIsCheckedOut)
{
    m_netBar->SetUserClasses({CMemberClassInfo{2, QStringLiteral("临时卡"), 0, 500, 0},
                              CMemberClassInfo{1, QStringLiteral("会员"), 1000, 2000, 1}});
    m_settings->SetDefUserClassID(2);
    m_settings->SetTempPasswordType(0);
    int memberId = 0;
    {
        CRegisterDlg dialog;
        dialog.show();
        control<QLineEdit>(dialog, CRegisterDlg::IDC_NETID)->setText(QStringLiteral("80000001"));
        control<QLineEdit>(dialog, CRegisterDlg::IDC_NAME_EDIT)->setText(QStringLiteral("张三"));
        control<QLineEdit>(dialog, CRegisterDlg::IDC_ID_NUMBER)->setText(QStringLiteral("110101199001011234"));
        control<QComboBox>(dialog, CRegisterDlg::IDC_SEX)->setCurrentIndex(1);
        control<QLineEdit>(dialog, CRegisterDlg::IDC_AMOUNT)->setText(QStringLiteral("85"));
        control<QAbstractButton>(dialog, IDOK)->click();
        memberId = dialog.MemberId();
        ASSERT_GT(memberId, 0) << tipText(dialog).toStdString();
    }
    CActiveMember opened;
    ASSERT_TRUE(m_list->FindByMemberId(memberId, opened));
    ASSERT_EQ(m_sim->stateValue(QStringLiteral("member:%1:cash").arg(memberId)), 8000);
    ASSERT_TRUE(logInAtTerminal(m_sim->port(), memberId, QStringLiteral("C-05")));
    m_terminals->seats.insert(memberId, {QStringLiteral("C-05"), QStringLiteral("10.0.0.5")});
    m_bar->records.clear();

    {
        SCOPED_TRACE("refused");
        m_sim->setStatus(QStringLiteral("IDDeregister"), 4);
        TestReturnDlg dialog;
        open(dialog, opened.netId);
        EXPECT_EQ(dialog.Shown(CNDReturnDlg::IDC_BALANCE), QStringLiteral("85.00"));
        pressOk(dialog);
        EXPECT_EQ(endResult(dialog, false), -1);
        EXPECT_TRUE(tipText(dialog).endsWith(QStringLiteral("密码错误"))) << tipText(dialog).toStdString();
        EXPECT_EQ(m_terminals->logoffs, QStringList{QStringLiteral("C-05/0")});
        CActiveMember listed;
        ASSERT_TRUE(m_list->FindByMemberId(memberId, listed));
        EXPECT_EQ(listed.lastRemainAmount, opened.lastRemainAmount);
        EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:%1:cash").arg(memberId)), 8000);
        EXPECT_EQ(kindCount(2), 0);
    }
    m_sim->clearStatuses();
    m_terminals->logoffs.clear();
    TestReturnDlg dialog;
    open(dialog, opened.netId);
    pressOk(dialog);
    EXPECT_EQ(endResult(dialog, true), IDOK) << tipText(dialog).toStdString();
    EXPECT_EQ(m_sim->acceptedCount(QStringLiteral("IDDeregister"), QString::number(memberId)), 1);
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:%1:cash").arg(memberId)), -1); // the account is closed
    ASSERT_EQ(kindCount(2), 1);
    EXPECT_EQ(m_bar->records.last().refundTotal, 8500);
    EXPECT_EQ(m_bar->records.last().deposit, 500);
    EXPECT_EQ(m_terminals->logoffs, QStringList{QStringLiteral("C-05/0")});
    CActiveMember listed;
    EXPECT_FALSE(m_list->FindByMemberId(memberId, listed));
}

// The center closes an account without a password only for a cashier's
// check-out of a temporary user; a password that is given must be the
// account's, and a member's account is never closed without it.
TEST_F(ReturnDlgTest, TheCenterChecksAPasswordThatIsGiven)
{
    const struct {
        const char* name;
        int memberId;
        const char* password;
        int status;
    } cases[] = {
        {"temporary user, a wrong password", kRefundTempOffline, "1234", 4},
        {"member, no password", kRichMember, "", 4},
        {"temporary user, no password", kRefundTempOffline, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDeregisterMethod deregister;
        deregister.SetMemberId(quint32(c.memberId));
        deregister.SetPassword(QLatin1String(c.password));
        deregister.SetUInt(QStringLiteral("returnMode"), 0);
        ASSERT_TRUE(m_cashier->Deregister(deregister));
        EXPECT_EQ(deregister.GetStatus(), c.status);
    }
}

// In local mode the dialog checks a local user out with the desk's own row:
// a row the database does not take is told in the dialog's balloon with its
// cause, and the user stays; pressed again, the dialog writes the row of the
// first press, once. Drawn with its balloon in both languages
// (checkout/return-local-refused-<language>.png).
TEST_F(ReturnDlgTest, ALocalCheckOutTheDatabaseRefusesSaysWhyInItsBalloon)
{
    const QString workFolder = nomi::core::workFolder();
    shots::UseProgramLook();
    m_localMode->SetLocalModeState(1);
    const QString folder = shots::folder(QStringLiteral("checkout"));
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        CStringContainer::GetInstance().Unload();
        ASSERT_TRUE(shots::LoadLanguage(language));
        putOnline(-5, QStringLiteral("L9000005"), 9999, QStringLiteral("C-05"), 0, true, 500);
        TestReturnDlg dialog;
        open(dialog, QStringLiteral("L9000005"));
        {
            dbtest::RefusedInsert refused(db(), "localconsume");
            ASSERT_EQ(refused.error(), QString());
            pressOk(dialog);
        }
        EXPECT_EQ(endResult(dialog, false), -1);
        const QString tip = tipText(dialog);
        EXPECT_TRUE(tip.contains(LoadText(399))) << tip.toStdString();
        EXPECT_TRUE(tip.contains(QStringLiteral("disk quota exceeded"))) << tip.toStdString();
        CActiveMember listed;
        EXPECT_TRUE(m_list->FindByMemberId(-5, listed));

        // The dialog with its balloon, as the cashier sees them.
        const CPPToolTip* balloon = dialog.GetToolTip();
        ASSERT_TRUE(balloon);
        EXPECT_TRUE(shots::WithBalloon(&dialog, balloon).save(
            QDir(folder).filePath(QStringLiteral("return-local-refused-%1.png").arg(shots::tag(language)))));

        pressOk(dialog);
        EXPECT_EQ(endResult(dialog, true), 2);
        EXPECT_EQ(db().scalar(QStringLiteral("select concat_ws('|', count(*), min(serialNum)) from localconsume")),
                  QStringLiteral("1|L9000005"));
        EXPECT_FALSE(m_list->FindByMemberId(-5, listed));
        clearCheckOutState();
        ASSERT_EQ(db().exec(QStringLiteral("delete from localconsume")), QString());
    }
    CStringContainer::GetInstance().Unload();
    nomi::core::setWorkFolder(workFolder);
}
