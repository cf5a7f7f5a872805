#pragma once
// CDlgCreditModify: asks for the amount that should have been credited when
// a credit was too high. The caller sets m_strOldAmount (the credited
// amount, "%.2f" yuan), calls DoModal and on OK reads m_strNewAmount. The
// dialog only takes and checks the amount; it sends nothing.

#include "ui/dialogs/cashierdialog.h"

class QLineEdit;

class CDlgCreditModify : public CCashierDialog {
    Q_OBJECT
public:
    enum { IDD = 341 };
    enum {
        IDC_OLD_CAPTION = 1486,
        IDC_OLD_AMOUNT = 1490,
        IDC_NEW_CAPTION = 1487,
        IDC_NEW_AMOUNT = 1173,
        IDC_HINT = 1506,
        IDC_NOTES_GROUP = 1507,
        IDC_NOTES = 1508,
    };

    explicit CDlgCreditModify(QWidget* parent = nullptr);

    // Why an entry is refused: 0 when it may stand, else the number of the
    // text to show (578: no valid amount of at least 0.01 with at most two
    // decimals; 577: not below the credited amount). Compared in cents.
    static int CheckAmount(const QString& oldAmount, const QString& newAmount);

    QString m_strNewAmount = QStringLiteral("0.00");
    QString m_strOldAmount = QStringLiteral("0.00");

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;
    void OnOK() override;

private:
    void selectEntry();

    QLineEdit* m_NewAmountEdit = nullptr;
};
