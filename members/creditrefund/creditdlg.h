#pragma once
// CCreditDlg: the credit-and-refund dialog for one member account. It shows
// the account's money and state after a query (at the center, or in the
// online-member list in local mode), credits it (at the center, or locally
// for a local user found locally) and stays open, re-querying after each
// credit at the center. Beside the credit it refunds the account (also
// automatically for an idle temporary user), logs the member off his
// terminal, buys, chooses or cancels bundle time, cancels an activation,
// reprints the last receipt and jumps to the consumption records.
//
// Callers: construct with no parent, SetNetId (account, auto-query), set
// m_bFromCardSwipe when the real-name code has just queried the member,
// DoModal (0 at once, showing nothing, when nobody is on duty).
//
// One dialog is the open one of the program while its modal loop runs;
// HandOverAccount gives it an account to show (the card swipe of the real-
// name code), and OpenCreditDlgFor is that code's one entry.
//
// While an action runs (a credit, a refund, a log-off, a bundle-time
// purchase), the action buttons are disabled, the hand-over refuses and
// the dialog does not close, so that the events handled during the
// terminal's pause neither repeat the action, switch the account under it
// nor leave it running without its dialog.
//
// UI thread only.

#include "core/db/moneyintent.h"
#include "members/dialogs/nddialogbase.h"

#include <QFont>
#include <QHash>
#include <QPointer>

#include <optional>

class QLineEdit;

class CCreditDlg : public CNDDialogBase {
    Q_OBJECT
public:
    enum { IDD = 162 };
    enum {
        IDC_USERNO = 1032,
        IDC_PERSONALID = 1214,
        IDC_OPENNETBAR = 1217,
        IDC_CLASS = 1223,
        IDC_POINTS = 1219,
        IDC_DEPOSIT = 1232,
        IDC_CASHBALANCE = 1225,
        IDC_USEPRESENT = 1224,
        IDC_CREDITPRESENT = 1226,
        IDC_RESERVE = 1426,
        IDC_BIRTHDAY = 1544,
        IDC_NATION = 1545,
        IDC_CONSUME = 1193,
        IDC_CANCEL_ACTIVATION = 1045,
        IDC_AMOUNT = 1086,
        IDC_NOPRESENT = 1065,
        IDC_CREDIT_PRINT = 1046,
        IDC_REPRINT = 1311,
        IDC_BUNDLETIME = 1042,
        IDC_BUNDLE_REMAIN = 1380,
        IDC_BUNDLE_PERIOD = 1381,
        IDC_BUNDLE_AMOUNT = 1382,
        IDC_REFUNDABLE_LABEL = 1399,
        IDC_REFUNDABLE = 1248,
        IDC_REFUND_PWD = 1048,
        IDC_REFUND = 1089,
        IDC_STATUS = 1073,
        IDC_LOGOFF = 1183,
        IDC_OWN_IDCARD = 1064,
        // Captions of the fields.
        IDC_ACCOUNT_LABEL = 1600,
        IDC_NAME_LABEL,
        IDC_USERNO_LABEL,
        IDC_PERSONALID_LABEL,
        IDC_OPENNETBAR_LABEL,
        IDC_CLASS_LABEL,
        IDC_POINTS_LABEL,
        IDC_DEPOSIT_LABEL,
        IDC_CASHBALANCE_LABEL,
        IDC_USEPRESENT_LABEL,
        IDC_CREDITPRESENT_LABEL,
        IDC_RESERVE_LABEL,
        IDC_BIRTHDAY_LABEL,
        IDC_NATION_LABEL,
        IDC_AMOUNT_LABEL,
        IDC_BUNDLE_REMAIN_LABEL,
        IDC_BUNDLE_PERIOD_LABEL,
        IDC_BUNDLE_AMOUNT_LABEL,
        IDC_REFUND_PWD_LABEL,
        IDC_BUNDLE_GROUP,
        IDC_REFUND_GROUP,
    };
    // The pause after a command to the member's terminal.
    enum { kTerminalPauseMs = 2000 };

    explicit CCreditDlg(QWidget* parent = nullptr);
    ~CCreditDlg() override;

    // 0 at once when the current cashier is not on duty; else the modal
    // loop's result. The dialog is the open one while the loop runs.
    int DoModal();

    // The account hand-over (the card swipe; a direct call on the GUI
    // thread in place of a window message): 1 when the dialog took the
    // account and queried it; 0 while an amount is typed, for the account
    // shown, or while an action runs.
    int HandOverAccount(QString account);

    // A price as the four-character amount edit can hold it: without
    // needless zeros, else whole yuan rounded up (never below the price).
    static QString AmountEditText(int cents);

    // The open dialog, null when none.
    static CCreditDlg* OpenDialog();

    // The real-name code opened the dialog for the member it has just queried.
    bool m_bFromCardSwipe = false;

protected:
    bool QueryLocalMember() override;
    void OnCardChecked(unsigned cardId, unsigned memberId) override;
    void OnBalanceReceived(CBalanceNewMethod& balance) override;
    void OnBeforeQuery() override;
    MemberPhotoKind PhotoKind() const override { return MemberPhotoKind::CreditAndReturn; }

    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;
    bool OnCommand(int id) override;
    bool PreTranslateMessage(QObject* target, QEvent* event) override;
    void OnOK() override;
    // Refused while an action runs.
    void OnCancel() override;
    void OnTimer(int id) override;

    // The credit of a member held locally (a local user).
    virtual bool CreditLocalMember(int amount);

    // ---- the actions ----
    // The credit command (OK; with print from 1046); fromEnterKey: Enter
    // in the amount edit, not a click.
    void OnCredit(bool fromEnterKey);
    bool CreditSteps();
    void OnRefund();
    void RefundSteps(bool automatic);
    void OnRemoteLogoff();
    void OnBundleTime();
    void BuyOnTerminal();
    void ChooseOffer();
    void PurchaseChosenOffer();
    void CancelBundleTime();
    void OnCancelActivation();
    void OnReprint();
    void OnConsumeRecords();

    // ---- data (in addition to the base's) ----
    bool m_bOwnIdCard = false;
    bool m_bNoPresent = false;
    bool m_bPrintReceipt = false;
    int m_nTotalBalance = 0;      // cents
    int m_nLastCreditAmount = 0;  // cents
    int m_nLastCreditPresent = 0; // cents
    int m_nDeposit = 0;           // cents, of the last answer
    int m_nBundlePrice = 0;       // cents, of the offer shown
    QString m_strAmount;
    QString m_strRefundPwd;
    QString m_strMemberPwd;
    QString m_strRefundable;
    QString m_strMemberNo;
    QString m_strOpenNetBarName;
    QString m_strDeposit;
    QString m_strCashBalance;
    QString m_strUsePresent;
    QString m_strCreditPresent;
    QString m_strStatus;
    QString m_strPoints;
    QString m_strReserve;
    QString m_strBirthDate;
    QString m_strNation;
    bool m_bHasBundle = false;
    unsigned m_nBundleTimeId = 0;
    QString m_strBundleStart, m_strBundleEnd, m_strBundlePcClass;
    QString m_strBundlePeriod, m_strBundleAmount, m_strBundleRemain;
    bool m_bQueriedLocally = false;
    // What a local user's refund shows (cents): what is left of his money
    // (without the deposit) and with the deposit.
    int m_nLocalLeft = 0;
    int m_nLocalRefund = 0;
    CActiveMember m_OnlineMember;
    // The local credit asked for last, until it is shown booked.
    nomi::core::db::MoneyIntent m_localCreditIntent;

private:
    friend class CreditDlgAction;

    // An action button's state as the dialog wants it; applied at once
    // unless an action runs, then when it ends.
    void SetActionEnabled(int id, bool enabled);
    void applyActionStates();
    bool IsActionRunning() const { return m_actionDepth > 0; }
    void setVisible(int id, bool visible);
    void setEnterAmount(const QString& text);
    void clearAmount();
    std::optional<int> readAmount();
    void printCreditReceipt(int amount);
    void printCreditAndBundleReceipt();
    void fillBundleTime(const CBalanceNewMethod& balance);
    void readIdType99(const CBalanceNewMethod& balance);
    bool confirm(const QString& text);
    void updateColours();
    void emptyDisplay();
    // A row of the member shown whose fate was being checked (a local
    // credit) is settled: the balance and the tip follow.
    void followSettled(int memberId, const QString& notice);
    // A local user's deposit and what his refund pays (what is left of his
    // money and the deposit) into their fields; false, with both emptied,
    // when the deposit could not be read (tellDepositUnread says so).
    bool showLocalUserRefund();
    void tellDepositUnread();
    // The local check-out or refund of the member queried locally, of the
    // money shown; his money changed since: the new amount is shown and
    // the cashier told.
    void refundLocally();
    // The refund done or gone: the amounts emptied, the account's actions
    // closed.
    void closeRefund();

    QLineEdit* m_AmountEdit = nullptr;
    QLineEdit* m_NetIdEdit = nullptr;
    QFont m_bigFont;
    bool m_enterKeyCredit = false;
    int m_actionDepth = 0;
    QHash<int, bool> m_wantedEnabled;
    int m_settledListener = 0;
};

namespace nomi::members {

// The card swipe of the real-name code for an existing member: the open
// credit-and-refund dialog takes the account (and is raised and focused),
// or a new dialog opens for it (auto-query, from the card swipe). The
// account is copied: the caller's text may go away.
void OpenCreditDlgFor(const QString& account);

} // namespace nomi::members
