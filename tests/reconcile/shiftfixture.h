#pragma once
// The shift test's fixture: the dialogs opened up for the test, the shift's
// amounts, and a fixture whose operations are the cashier's (in
// shift_operations.cpp) and whose checks are the books' (in
// shift_books.cpp).

#include "checkoutfixture.h"
#include "modalanswer.h"
#include "refusedinsert.h"

#include "center/cashier/cashierhelpers.h"
#include "center/cashier/cashierops.h"
#include "center/cashier/pendingrows.h"
#include "goods/goodscontrols.h"
#include "goods/jxcmaindlg.h"
#include "goods/jxcselldlg.h"
#include "goods/member/jxcexchangedlg.h"
#include "goods/member/jxcreturndlg.h"
#include "core/rights/cashierstate.h"
#include "goods/store/jxcstoredlg.h"
#include "mainwnd/duty/dlgnomiduty.h"
#include "members/bundletime/dlgbundletime.h"
#include "members/bundletime/netbarbundletime.h"
#include "members/cardcredit/ndcardcreditdlg.h"
#include "members/checkout/ndreturndlg.h"
#include "members/creditdirect/ndcreditdirectdlg.h"
#include "members/rooms/netbarroomdlg.h"
#include "members/creditreverse/creditreversedlg.h"
#include "members/creditreverse/dlgcreditmodify.h"
#include "members/register/registerdlg.h"
#include "ui/base/controlid.h"
#include "ui/controls/pyxlistctrl.h"
#include "ui/msgbox/msgboxdlg.h"
#include "platform/automation/componentregistry.h"
#include "platform/text/codepage.h"
#include "reports/vekreport/unity.h"
#include "vekpcp/paycard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTest>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <optional>
#include <tuple>

using namespace checkouttest;
using namespace nomi::ui;

namespace shifttest {

class ReverseDlg : public CCreditReverseDlg {
public:
    using CCreditReverseDlg::m_nMemberId;
};

class BundleDlg : public CDlgBundleTime {
public:
    using CDlgBundleTime::m_nMemberId;
    using CDlgBundleTime::OnCommand;
};

class RoomDlg : public CNetbarRoomDlg {
public:
    using CNetbarRoomDlg::m_nMemberId;
};

// The rights' view of the cashier: alice, on duty.
struct OnDuty : nomi::core::ICashierState {
    QString GetUserId() const override { return QStringLiteral("alice"); }
    bool IsLoggedInAndOnDuty() const override { return true; }
    int GetLocalModeState() const override { return 0; }
};

class ReturnDlg : public CNDReturnDlg {
public:
    using CNDReturnDlg::m_nMemberId;
};

class DutyDlg : public CDlgNomiDuty {
public:
    QString Shown(int id) const
    {
        const QWidget* control = GetDlgItem(id);
        return control != nullptr ? GetWindowText(control) : QString();
    }
};

// Answers the program's message boxes with OK as they show and keeps their
// texts, for as long as it lives.
class BoxAnswers : public QObject {
public:
    BoxAnswers()
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<CMsgBoxDlg*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible() || box == m_last)
                return;
            m_last = box;
            texts << box->GetText();
            box->done(IDOK);
        });
        m_timer.start();
    }
    QStringList texts;

private:
    QTimer m_timer;
    QPointer<CMsgBoxDlg> m_last;
};

inline QString yuan(qint64 cents)
{
    return QStringLiteral("%1%2.%3")
        .arg(cents < 0 ? QStringLiteral("-") : QString())
        .arg(qAbs(cents) / 100)
        .arg(qAbs(cents) % 100, 2, 10, QLatin1Char('0'));
}

// The amounts of the shift (cents).
constexpr int kRegPaid = 2000;       // reg00001 opened as a temporary account (class 2) with 20.00 ...
constexpr int kRegDeposit = 500;     // ... of which the class's deposit 5.00 ...
constexpr int kRegCredit = kRegPaid - kRegDeposit; // ... and the rest credited, ...
constexpr int kRegBundle = 1000;     // ... 10.00 of it for the package 13 (three hours)
constexpr int kCredit = 3000;        // A1000001 credited 30.00 (present 10 %: 3.00) ...
constexpr int kCorrected = 2000;     // ... corrected to 20.00
constexpr int kCardCredit = 2500;    // A1000001 credited with the prepaid card ZS 20000001 of 25.00
constexpr int kDirect = 1250;        // A1000001's cash raised by 12.50 directly (no till money)
constexpr int kBundle = 1500;        // A1000001 buys 10:00 - 18:00 from the account
constexpr int kTempBalance = 1230;   // R0000001's balance ...
constexpr int kTempDeposit = 500;    // ... and deposit, paid out at the check-out
constexpr int kTempRefund = kTempBalance + kTempDeposit;
constexpr int kRoomGuest = 1016;     // G0000004, temporary, in room 3 of A1000001 ...
constexpr int kRoomBalance = 800;    // ... with 8.00 and a deposit of 5.00 left at the room's check-out
constexpr int kRoomDeposit = 500;
constexpr int kRoomRefund = kRoomBalance + kRoomDeposit;
constexpr int kRoom = 3;
constexpr int kRefunds = kTempRefund + kRoomRefund;
constexpr int kGumPrice = 145;
constexpr int kCashSale = 4 * kGumPrice;    // GUM x 4 for cash
constexpr int kAccountSale = 3 * kGumPrice; // GUM x 3 to A1000001's account ...
constexpr int kGoodsReturn = 1 * kGumPrice; // ... of which one comes back
constexpr int kAccountNet = kAccountSale - kGoodsReturn;
constexpr int kChipsPoints = 50;            // CHIPS: 50 points each ...
constexpr int kExchanged = 2;               // ... two exchanged by A1000001 for 100 of its points
constexpr int kStockGum = 10 * 100;         // stock-in: GUM x 10 at 1.00 ...
constexpr int kStockTea = 4 * 300;          // ... and TEA x 4 at 3.00
constexpr int kStockIn = kStockGum + kStockTea;
constexpr int kPointCard = 3000;            // point card PC30 sold for cash to A1000001
constexpr int kReserve = 10000;             // the standby cash the shift began with
constexpr int kCredits = kCorrected + kRegCredit; // the shift's credits in cash
constexpr int kIncome = kCredits - kRefunds + kCashSale + kPointCard - kStockIn + kRegDeposit;
inline const QString kPayKey = QStringLiteral("5E0A93C7B1D4F268"); // the point-card platform's signing key

} // namespace shifttest

using namespace shifttest;

// Alice on duty with 100.00 standby cash; gum in the database and at the
// center; receipts for every operation.
class ReconcileTest : public CheckOutTest {
protected:
    void AdjustCenterFixture(QJsonObject& fixture) override;
    void SetUp() override;
    void TearDown() override;

    // ---- the operations, as the cashier does them --------------------------------------------------

    // A temporary account opened with its deposit and a package.
    void registration();
    void credit();
    // The credit changed to another amount in the credit correction.
    void creditCorrection();
    // A prepaid card from the card list (cards.txt) credited to A1000001;
    // its line leaves the list when the dialog closes.
    void cardCredit();
    // The account's cash part raised in the direct credit dialog.
    void directCredit();
    void bundleTime();
    void temporaryUserCheckOut();
    // A member in the online-member list, in room 3 of A1000001.
    void seatInRoom(int memberId, const QString& netId, int classId);
    // Room 3, opened for A1000001 with a temporary guest in it, checked out
    // from the room list.
    void roomCheckOut();
    CJXCSellDlg* sellPage();
    void sell(int quantity, bool toAccount);
    void cashSale() { sell(kCashSale / kGumPrice, false); }
    // A point card bought on the platform's page: the desk hands the
    // pay-card platform its element, and the platform's "vek" link becomes
    // the signed request to the verify page, as the pay-card dialog sends it.
    void pointCardSale();
    void stockIn();
    void accountSale() { sell(kAccountSale / kGumPrice, true); }
    // Part of the account sale taken back on the return page.
    void goodsReturn();
    // Goods for the member's points on the exchange page.
    void pointExchange();
    void handOver();

    // ---- the shift ---------------------------------------------------------------------------------

    struct Operation {
        const char* name;
        const char* refused; // the table that refuses rows during it in the second run; null: none
        void (ReconcileTest::*run)();
        // It works on rows an earlier operation wrote: the member check's
        // periodic pass over the pending rows runs before it.
        bool afterPendingPass = false;
    };
    // Runs the shift; with `refuse`, each operation's table refuses inserts
    // while it runs. The receipts printed by each operation, by name.
    void runShift(bool refuse);

    // ---- the books ---------------------------------------------------------------------------------

    QString row(const QString& sql) { return db().scalar(sql); }
    // The receipt of the operation contains the text.
    void receiptShows(const char* op, const QString& text);
    int barRecords(int kind) const;

    void checkTheBooks();

    // The A4 report: each figure the shift's, every printed total the sum of
    // the rows printed above it, as its formula says.
    void checkTheReport();

    qint64 m_cashBefore = 0;
    int m_newMember = 0; // the account opened in the registration
    qint64 m_pointsAtStart = 0;
    qint64 m_pointsBefore = 0; // A1000001's points at the center as the exchange begins
    QMap<QString, qint64> m_totals; // the duty's figures at the center before the hand-over
    QStringList m_handOverBoxes;
    QString m_reportXml; // the running shift's A4 report, as the dialog handed it over
    QMap<QString, QString> m_receiptsOf;
    QMap<QString, QString> m_screens; // what an operation's window showed at its end
};
