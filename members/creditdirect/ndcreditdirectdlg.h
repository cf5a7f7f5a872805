#pragma once
// CNDCreditDirectDlg: adds money to or takes money from one of the three
// parts of a member account at the center (the account without present,
// the present account, the account with present), without the present
// rules of a normal credit: one CreditDirect request per OK.
//
// The member is found by the query of CNDDialogBase; local users are
// refused when queried (a message box) and never credited here. The amount
// is typed in yuan with at most two decimals; after the center accepted
// the request the account is queried again, so the three parts shown are
// the center's.
//
// UI thread only; the requests run synchronously in the handlers.

#include "members/dialogs/nddialogbase.h"

class QComboBox;
class QLabel;
class QLineEdit;

class CNDCreditDirectDlg : public CNDDialogBase {
    Q_OBJECT
public:
    enum { IDD = 328 };
    enum {
        IDC_OPEN_NETBAR = 1217,    // name of the net bar that opened the account
        IDC_PERSONAL_ID = 1214,    // ID document number
        IDC_USER_CLASS = 1223,     // user-class name
        IDC_CASH = 1225,           // account without present
        IDC_USE_PRESENT = 1224,    // account with present
        IDC_CREDIT_PRESENT = 1226, // present account
        IDC_TOTAL = 1426,          // account total
        IDC_OPERATION = 1480,      // add money / subtract money
        IDC_ACCOUNT_TYPE = 1461,   // which part of the account
        IDC_AMOUNT = 1086,         // amount in yuan
    };
    // The labels in front of the values (their texts are localized too).
    enum {
        IDC_LABEL_NETID = 1901,
        IDC_LABEL_NAME,
        IDC_LABEL_OPEN_NETBAR,
        IDC_LABEL_PERSONAL_ID,
        IDC_LABEL_USER_CLASS,
        IDC_LABEL_CASH,
        IDC_LABEL_USE_PRESENT,
        IDC_LABEL_CREDIT_PRESENT,
        IDC_LABEL_TOTAL,
        IDC_LABEL_OPERATION,
        IDC_LABEL_ACCOUNT_TYPE,
        IDC_LABEL_AMOUNT,
        IDC_LABEL_YUAN,
    };

    explicit CNDCreditDirectDlg(QWidget* parent = nullptr);
    ~CNDCreditDirectDlg() override;

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;
    void OnOK() override;
    void OnTimer(int id) override;

    bool QueryLocalMember() override;
    void OnBalanceReceived(CBalanceNewMethod& balance) override;
    void OnBeforeQuery() override;

    // ---- data ----
    QLineEdit* m_AmountEdit = nullptr;
    QComboBox* m_OperationList = nullptr;
    QComboBox* m_AccountTypeList = nullptr;
    QString m_strAmount;
    int m_nOperation = 1;   // 0 add money, 1 subtract money
    int m_nAccountType = 0; // 0 without present, 1 present, 2 with present
    QString m_strOpenNetBarName;
    QString m_strCashBalance;
    QString m_strUsePresent;
    QString m_strCreditPresent;

private:
    // The items of a text of the form "a|b|c".
    static void fillList(QComboBox* list, const QString& items);
};
