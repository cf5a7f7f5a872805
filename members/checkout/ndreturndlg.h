#pragma once
// CNDReturnDlg (template 319): ends a member's stay. For a temporary user
// it is the refund: the center closes the account (Deregister) and the
// cashier pays back the balance and the deposit. For a member it is the
// check-out: Checkout2 when online, the activation taken back (Activation
// mode 2) when not; the account stays. A member found in the online-member
// list by a local query (local mode, local accounts) is checked out by the
// cashier operations without the center. The dialog also refunds what is
// left after a time package and has shortcuts to credit, bundle time and
// the consumption lists.
//
// A refusal of the center shows the center's text and leaves the dialog
// open; nothing is recorded for a check-out that did not happen. The
// terminal is logged off before the center is asked to close a temporary
// user's account, and when the center refuses a member's check-out (the
// member is leaving); a member who is not online leaves the online list
// however the center answers.
//
// Callers: construct with no parent, SetNetId (queried when the dialog
// opens; without it the current member's last answer is shown), DoModal.
// The credit and bundle-time shortcuts open their dialogs after DoModal's
// loop has ended.
//
// UI thread only.

#include "members/credit/ndlinkeddlg.h"

class QCheckBox;
class QLabel;

class CNDReturnDlg : public CNDLinkedDlg {
    Q_OBJECT
public:
    enum { IDD = 319 };
    enum {
        IDC_TERMINAL = 1466,
        IDC_BALANCE = 1218,
        IDC_BALANCE_LABEL = 1344,
        IDC_OPENNETBAR = 1217,
        IDC_BUNDLEINFO = 1303,
        IDC_BIRTHDAY = 1544,
        IDC_RACE = 1545,
        IDC_CONSUME = 1193,
        IDC_CREDIT = 1206,
        IDC_REFUND_BALANCE = 1207,
        IDC_BUNDLETIME = 1184,
        IDC_ZANTLE_CONSUME = 1194,
        IDC_PRINT = 1454,
        IDC_TERMINAL_CAPTION = 1600,
        IDC_OPENNETBAR_CAPTION = 1601,
    };

    explicit CNDReturnDlg(QWidget* parent = nullptr);
    ~CNDReturnDlg() override;

    void SetNetId(const QString& netId);

    // DoModal (CNDLinkedDlg) then opens what a shortcut asked for. OK
    // after a check-out or refund, 2 after a local check-out.

    // The refund shown (cents): a temporary user's refund or a member's
    // balance; after a temporary user's refund, what the center paid out.
    int RefundAmount() const { return m_nRefund; }

protected:
    bool QueryLocalMember() override;
    bool DoLocalOperation() override;
    void OnBalanceReceived(CBalanceNewMethod& balance) override;
    void OnBeforeQuery() override;
    MemberPhotoKind PhotoKind() const override { return MemberPhotoKind::Other; }

    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;
    bool OnCommand(int id) override;
    bool PreTranslateMessage(QObject* target, QEvent* event) override;
    void OnOK() override;

    int m_nRefund = 0; // cents
    QString m_strPassword;
    QString m_strEndUsingTime;
    QString m_strInfo;
    QString m_strBundleInfo;
    QString m_strBirthDate;
    QString m_strRace;
    bool m_bPrintTicket = false;
    // Set when a local check-out found the member's money changed since it
    // was shown: the words for the cashier, with the new amount shown.
    QString m_strMoneyChanged;

private:
    bool checkOutMember();
    // Deregister for the account shown (mode 0 the refund, 2 what is left
    // after a package); the answer is in `deregister`.
    void deregisterAtCenter(CDeregisterMethod& deregister, unsigned returnMode);
    void refundTemporaryUser();
    void refundAfterPackage();
    void printReceipt(const QString& curAmount, const QString& taxRate);
    void clearTerminalOf(int memberId);
    void logoffTerminalOf(int memberId, int mode);
    void fillPackageText(const CBalanceNewMethod& balance);
    void setCaptions(const QString& text, bool withLabel);
    // The amount's caption, its value moved clear of it when the text is
    // longer than the one it was placed for.
    void setBalanceCaption(const QString& text);
    void requestConsumeList(int filter);
    void applyAmountColour();

    QCheckBox* m_PrintCheck = nullptr;
};
