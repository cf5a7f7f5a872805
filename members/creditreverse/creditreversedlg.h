#pragma once
// CCreditReverseDlg: corrects a credit that went wrong during the current
// duty. It lists the credits the center holds for one member in this duty
// (the first 20) and offers, per credit, two link cells: change the amount
// (credit the right amount, then reverse the wrong credit) and reverse the
// credit.
//
// A change stores the new credit's credited row (through the pending rows,
// like every credit). A change whose reversal fails takes the new credit
// back at once; when
// that fails as well, both credits stand and a message box names both so
// that the cashier corrects them by hand.
//
// While a correction runs, the list's link cells and the reverse command
// are disabled, so that a second click cannot reverse a credit twice.
//
// Callers: construct with no parent, SetNetId (account, auto-query),
// DoModal. UI thread only.

#include "members/dialogs/nddialogbase.h"

#include <chrono>

class CPyxListCtrl;
struct NMCELLNOTIFY;

class CCreditReverseDlg : public CNDDialogBase {
    Q_OBJECT
public:
    enum { IDD = 172 };
    enum {
        IDC_PERSONALID = 1214,
        IDC_BALANCE = 1218,
        IDC_CREDITLIST = 1107,
        // Captions of the value fields (value id + 1000).
        IDC_NETID_CAPTION = 2094,
    };
    // The list's columns of link cells.
    enum { kChangeColumn = 3, kReverseColumn = 4 };
    // At most this many credits are listed.
    static constexpr int kMaxRows = 20;

    explicit CCreditReverseDlg(QWidget* parent = nullptr);
    ~CCreditReverseDlg() override;

    // The pause before a failed change takes its new credit back (1 s).
    void SetRetryWait(std::chrono::milliseconds wait) { m_retryWait = wait; }

    CPyxListCtrl* CreditList() const { return m_CreditList; }

protected:
    void OnCardChecked(unsigned cardId, unsigned memberId) override;
    void OnBalanceReceived(CBalanceNewMethod& balance) override;
    void OnBeforeQuery() override;

    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;
    void OnOK() override;
    void OnTimer(int id) override;

    // ---- data (in addition to the base's) ----
    CPyxListCtrl* m_CreditList = nullptr;
    QString m_strSelMemberId;
    QString m_strSelCreditTime;
    QString m_strSelAmount;
    QString m_strSelRefNo;
    QString m_strQueryNetId;
    CShiftCreditMethod m_ShiftCredit;
    int m_nSelPresent = 0; // cents: the selected credit's present
    int m_nSelPoint = 0;   // the selected credit's points

private:
    void fillCreditList(unsigned memberId);
    bool selectRow(int row);
    void onListClicked(const QModelIndex& index);
    void onCellNotify(const NMCELLNOTIFY& notify);
    void reverseCredit();
    void changeAmount();
    // The reverse steps on the selected credit; true when the center took
    // it back. The reversal's credited row is built from the selected
    // credit's own figures (no stored row is needed, so a credit whose row
    // still waits in the pending rows is reversed too) and goes through
    // the pending rows.
    bool reverseSteps(bool notifyTerminal);
    void requery();
    // Disables (or enables again) the link cells and the reverse command
    // while a correction runs.
    void setBusy(bool busy);

    int m_tipAnchor = nomi::ui::IDOK;
    bool m_busy = false;
    std::chrono::milliseconds m_retryWait{1000};
};
