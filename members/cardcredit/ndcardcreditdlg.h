#pragma once
// CNDCardCreditDlg: credits a member account with a prepaid card. The
// cashier finds the member (the query of CNDDialogBase), types the card's
// serial number, password and type or takes the next card of the café's
// card list (NomiConfig/cards.txt), and sends CardCreditNew. A card of the
// list that the center accepted, or that has expired, leaves the list; the
// list is written back when the dialog is destroyed.
//
// UI thread only; the requests run synchronously in the handlers.

#include "members/cards/cardlistfile.h"
#include "members/dialogs/nddialogbase.h"

#include <memory>

class QComboBox;
class QLineEdit;

class CNDCardCreditDlg : public CNDDialogBase {
    Q_OBJECT
public:
    enum { IDD = 215 };
    enum {
        IDC_MEMBER_ID = 1032,      // member number
        IDC_OPEN_NETBAR = 1220,    // name of the net bar that opened the account
        IDC_PERSONAL_ID = 1214,    // ID document number
        IDC_USER_CLASS = 1223,     // user-class name
        IDC_POINTS = 1219,         // points
        IDC_CASH = 1225,           // account without present
        IDC_USE_PRESENT = 1224,    // account with present
        IDC_CREDIT_PRESENT = 1226, // present account
        IDC_TOTAL = 1218,          // account total
        IDC_CARD_SERIAL = 1093,    // card serial number
        IDC_CARD_PASSWORD = 1048,  // card password
        IDC_CARD_TYPE = 1061,      // virtual card / real card
        IDC_AMOUNT = 1086,         // amount in yuan
        IDC_READ_CARD = 1092,      // the next card of the card list
        IDC_CREDIT = 1206,         // credit
    };
    // The labels in front of the values (their texts are localized too).
    enum {
        IDC_LABEL_NETID = 1901,
        IDC_LABEL_NAME,
        IDC_LABEL_MEMBER_ID,
        IDC_LABEL_OPEN_NETBAR,
        IDC_LABEL_PERSONAL_ID,
        IDC_LABEL_USER_CLASS,
        IDC_LABEL_POINTS,
        IDC_LABEL_CASH,
        IDC_LABEL_USE_PRESENT,
        IDC_LABEL_CREDIT_PRESENT,
        IDC_LABEL_TOTAL,
        IDC_LABEL_CARD_SERIAL,
        IDC_LABEL_CARD_PASSWORD,
        IDC_LABEL_CARD_TYPE,
        IDC_LABEL_AMOUNT,
    };
    // The card serial the center takes (longer ones would be cut).
    static constexpr int kCardSerialLength = 8;

    explicit CNDCardCreditDlg(QWidget* parent = nullptr);
    ~CNDCardCreditDlg() override;

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;
    bool OnCommand(int id) override;
    void OnTimer(int id) override;

    void OnCardChecked(unsigned cardId, unsigned memberId) override;
    void OnBalanceReceived(CBalanceNewMethod& balance) override;
    void OnBeforeQuery() override;

    // 1092: fills the card fields from the next card of the list.
    void OnReadCard();
    // 1206: sends CardCreditNew for the card typed.
    void OnCredit();

    // ---- data ----
    std::unique_ptr<CCardListFile> m_CardList;
    QComboBox* m_CardTypeList = nullptr;
    QString m_strMemberNumber; // "%d" of the member id found by the card check
    QString m_strPoints;
    QString m_strCashBalance;
    QString m_strUsePresent;
    QString m_strCreditPresent;
    QString m_strCardSerial;
    QString m_strCardPassword;
    QString m_strAmount;
    int m_nCardType = 0; // 0 virtual card ("XN"), 1 real card ("ZS")

private:
    void enable(int controlId, bool enabled);
    void tipAt(int controlId, const QString& text, bool error);
    // Records the credit in table cardcredited.
    void storeCardCredited(const CCardCreditNewMethod& credit, const QString& category, int memberId);
};
