#pragma once
// CDlgDutyLocal (template 344): shown instead of the shift hand-over while
// the program recovers from local mode. It shows the figures of the current
// shift (ShiftTotal at the center plus the money of local users that the
// center does not know yet, the deposits and card fees their registrations
// took in cash among them) and explains why the shift cannot be handed
// over now. The figures add up to the drawer, to the cent: every amount of
// the shift income has its row, the card fees included.

#include "center/commands/commands.h"
#include "ui/dialogs/cashierdialog.h"

#include <QMap>

class QLabel;

class CDlgDutyLocal : public CCashierDialog {
    Q_OBJECT
public:
    enum {
        IDD = 344,
        IDC_CREDIT = 1234,
        IDC_RETURNED = 1236,
        IDC_CASHPAY = 1237,
        IDC_STOREIN = 1037,
        IDC_OTHER = 1501,
        IDC_DEPOSIT = 1232,
        IDC_COSTEXPENSE = 1233,
        IDC_COSTEXPENSE_LABEL = 1520,
        IDC_INCOME = 1282,
        IDC_RESERVE = 1231,
        IDC_CASHTOTAL = 1218,
        IDC_CREDITCARD = 1035,
        IDC_NETBARPAY = 1036,
        IDC_THIRDPART = 1040,
        IDC_VEKBALANCE = 1041,
        IDC_CASHTOTAL_LABEL = 1491,
        IDC_EXPLANATION = 1505,
    };

    explicit CDlgDutyLocal(QWidget* parent = nullptr);

    // The value text shown for a control id (empty until computed).
    QString ValueText(int controlId) const;

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;
    // Close (button 1, also Enter) closes: the plain dialog OK, not the
    // cashier dialogs' OK that does nothing.
    void OnOK() override { CLocalizedDialog::OnOK(); }

private:
    void addRow(int labelId, const QString& label, int valueId, int x, int y);
    void placeCashTotal();
    // Whether a local user is online (the explanation says why the shift
    // waits: local users online, or local consumption not uploaded yet).
    static bool localUserOnline();

    CShiftTotalMethod m_ShiftTotal;
    QMap<int, QLabel*> m_valueLabels;
    QMap<int, QString> m_values;
};
