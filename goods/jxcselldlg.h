#pragma once
// CJXCSellDlg: the sale page of the goods window. The cashier builds the
// sale lines by code (Enter in the code edit looks the code up as the end
// of a bar code) or with the commodity chooser, then checks out in cash or
// from a member's account: one Retail request at the center, then the
// local voucher and its lines (the stock falls with them), the member's
// spend in the online-member list, the last transaction and, when asked
// for, the goods ticket. The account field follows the member's leaving.

#include "center/commands/commands.h"
#include "goods/linepage.h"
#include "goods/member/memberpagelogic.h"
#include "ui/dialogs/cashierdialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

class CJXCSellDlg : public CEntryPage<CCashierDialog> {
    Q_OBJECT
public:
    enum {
        IDD = 237,
        IDC_PAYTYPE = 1275, IDC_ACCOUNT = 1273, IDC_PASSWORD = 1048, IDC_AMOUNT_DUE = IDC_DUE, IDC_NAME = IDC_COMMODITY,
        IDC_PRINT = 1454,
        IDC_LABEL_ACCOUNT = 1486, IDC_LABEL_NAME = IDC_LABEL_COMMODITY, IDC_LABEL_PASSWORD = 1510,
        IDC_LABEL_PAYTYPE = 1512, IDC_LABEL_DUE = 1513, IDC_LABEL_STOCK = 1514,
    };

    explicit CJXCSellDlg(QWidget* parent = nullptr);
    ~CJXCSellDlg() override;

    QString LastTaxRate() const { return m_lastTaxRate; }

    void OnCancelSale();
    void OnCheckout();
    void OnPayTypeChanged();
    // The account field (and the password with it) is emptied when the
    // member of the account, seen online, has left (checked out).
    void FollowMember();

protected:
    bool OnInitDialog() override;
    bool PreTranslateMessage(QObject* target, QEvent* event) override;
    void confirmLines() override { OnCheckout(); }
    void cancelLines() override { OnCancelSale(); }

private:
    bool checkAccount(unsigned& cardId, unsigned& memberId);
    void reset();
    bool writeLocalRecords(const CRetailMethod& cmd, unsigned memberId, nomi::center::CPendingRows::Outcome* outcome);
    void printTicket();

    QComboBox* m_payType = nullptr;
    QLineEdit* m_account = nullptr;
    QLineEdit* m_password = nullptr;
    QCheckBox* m_print = nullptr;
    QString m_lastTaxRate;
    nomi::goods::MemberFollow m_follow;
};
