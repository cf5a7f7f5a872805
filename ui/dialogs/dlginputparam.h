#pragma once
// CDlgInputParam: a small dialog that edits one text field (such as an
// online member's remark). Set caption, label and value with SetParams
// before DoModal; after OK (1) the entered text is in GetValue().

#include "ui/dialogs/cashierdialog.h"

class QLabel;
class QLineEdit;

class CDlgInputParam : public CCashierDialog {
    Q_OBJECT
public:
    enum { IDD = 340, IDC_STATIC_LABEL = 1488, IDC_EDIT_VALUE = 1479 };

    explicit CDlgInputParam(QWidget* parent = nullptr);

    void SetParams(const QString& caption, const QString& label, const QString& value);
    QString GetValue() const { return m_strValue; }

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;
    bool OnCommand(int id) override;

private:
    QString m_strCaption;
    QString m_strLabel;
    QString m_strValue;
    QLabel* m_label;
    QLineEdit* m_edit;
};
