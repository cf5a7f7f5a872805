#pragma once
// CNDCreditDlg: the cashier's top-up dialog for one member account. It
// shows the member the query of the member-dialog base found, takes an
// amount in yuan and sends the Credit request through the current cashier;
// on success it updates the online-member list, prints the credit receipt,
// sends the operation record to the output bar, stores the `credited` row,
// tells the member's terminal, speaks the result and closes with OK. In
// local mode only local users are credited, locally (CCashierOps::
// ApplyCredit).
//
// Callers: construct with no parent, SetNetId (the account; the dialog
// queries it when it opens), DoModal. Without SetNetId (or with an empty
// account) the dialog shows the current member's last balance answer
// without asking the center again.
//
// The check-out and bundle-time links close the dialog and open the refund
// or bundle-time dialog once DoModal's loop has ended.
//
// UI thread only.

#include "core/db/moneyintent.h"
#include "members/credit/ndlinkeddlg.h"

#include <optional>

class CBCGPLinkStatic;
class QCheckBox;
class QLabel;
class QLineEdit;

class CNDCreditDlg : public CNDLinkedDlg {
    Q_OBJECT
public:
    enum { IDD = 317 };
    enum {
        IDC_TERMINAL = 1466,
        IDC_BALANCE = 1218,
        IDC_BIRTHDAY = 1544,
        IDC_JOB = 1545,
        IDC_NOTICE = 1494,
        IDC_AMOUNT = 1086,
        IDC_NOPRESENT = 1065,
        IDC_CANCEL_ACTIVATION = 1045,
        IDC_PRINT = 1454,
        IDC_CHECKOUT = 3,
        IDC_BUNDLETIME = 1184,
        IDC_CONSUME = 1193,
        IDC_ZANTLE_CONSUME = 1194,
        IDC_DETAILS = 1195,
        // Captions of the value fields.
        IDC_TERMINAL_CAPTION = 1600,
        IDC_BALANCE_CAPTION = 1601,
        IDC_AMOUNT_CAPTION = 1602,
    };

    explicit CNDCreditDlg(QWidget* parent = nullptr);
    ~CNDCreditDlg() override;

    // The account to query when the dialog opens; empty: the current
    // member as last queried, without a new query.
    void SetNetId(const QString& netId);
    // The red notice line (control 1494), set before the dialog is shown.
    void SetNoticeText(const QString& text);

    // DoModal (CNDLinkedDlg) afterwards opens the dialog a link asked for
    // (refund and check-out, bundle time). The result: OK (1) after a
    // successful credit, IDCANCEL otherwise.

    // The details page's address with the password as given (opened) and
    // the text that may be logged (password masked).
    static QString DetailsUrl(const QString& queryHost, int netBarId, const QString& cashier,
                              const QString& password);
    static QString MaskedDetailsUrl(const QString& url);
    // The birth date of the first six characters of an ID number (YYMMDD,
    // YY up to 20 is 20YY), "%04d-%02d-%02d"; empty when that is no date or
    // falls in the current year.
    static QString BirthDateText(const QString& idNumber, int currentYear);

protected:
    bool QueryLocalMember() override;
    bool DoLocalOperation() override;
    void OnBalanceReceived(CBalanceNewMethod& balance) override;
    void OnBeforeQuery() override;
    MemberPhotoKind PhotoKind() const override { return MemberPhotoKind::Credit; }

    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;
    bool OnCommand(int id) override;
    bool PreTranslateMessage(QObject* target, QEvent* event) override;
    void OnOK() override;
    void OnCancel() override;

    // ---- data (in addition to the base's) ----
    bool m_bNoPresent = false;
    int m_nBalance = 0; // cents, shown in 1218
    int m_nAmount = 0;  // cents
    QString m_strAmount;
    QString m_strDeposit; // yuan text of the deposit
    int m_nDeposit = 0;   // cents
    QString m_strMemberPwd;
    QString m_strBalanceText;
    QString m_strMemberLine;
    QString m_strBirthday;
    QString m_strJob;
    QString m_strNotice;
    bool m_bPrintReceipt = false;
    // The local credit asked for last, until it is shown booked.
    nomi::core::db::MoneyIntent m_localCreditIntent;

private:
    void refreshDisplay();
    // The amount text in cents; shows why when it is refused (nothing).
    std::optional<int> readAmount();
    bool confirmNoPresent();
    void creditAtCenter();
    void creditSucceeded(CCreditMethod& credit);
    void printReceipt(int availableBalance);
    void cancelActivation();
    void requestConsumeList(int filter);
    void showAccountParts();
    void openDetails();
    void readIdType99(const CBalanceNewMethod& balance);
    void clearAmount();
    // A row of the member being checked is settled: the balance and the
    // tip follow.
    void followSettled(int memberId, const QString& notice);

    QLineEdit* m_AmountEdit = nullptr;
    CBCGPLinkStatic* m_BalanceLink = nullptr;
    QFont m_bigFont;
    int m_settledListener = 0;
};
