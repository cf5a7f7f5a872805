#pragma once
// CReturnDlg (template 309): asks the cashier to confirm the refund of one
// account that was checked out while the center could not be reached. It
// shows the account, the holder's name and ID number, and the refundable
// balance rounded by the café's rounding rule; OK confirms, Cancel
// declines. The caller (the all check-out) fills m_CheckOutInfo before
// DoModal and acts on the result.

#include "core/db/localconsumeinfo.h"
#include "ui/dialogs/cashierdialog.h"

class CReturnDlg : public CCashierDialog {
    Q_OBJECT
public:
    enum { IDD = 309 };
    enum {
        IDC_USERNAME = 1031,
        IDC_NETID = 1458,
        IDC_AMOUNT = 1277,
        IDC_PERSONALID = 1214,
        IDC_NETID_LABEL = 1486,
        IDC_USERNAME_LABEL = 1487,
        IDC_PERSONALID_LABEL = 1507,
        IDC_AMOUNT_LABEL = 1506,
    };

    explicit CReturnDlg(QWidget* parent = nullptr);

    // The record shown; set before DoModal.
    CCheckOutInfo m_CheckOutInfo;

    // The amount text shown for the record's balance (text 632).
    QString AmountText() const { return m_strAmount; }

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;
    // OK (also Enter) confirms: the plain dialog OK, not the cashier
    // dialogs' OK that does nothing.
    void OnOK() override { CLocalizedDialog::OnOK(); }

private:
    QString m_strUserName;
    QString m_strNetId;
    QString m_strAmount;
    QString m_strPersonalId;
};
