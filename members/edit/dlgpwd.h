#pragma once
// CDlgPwd (template 161): asks for one password of up to 8 characters and
// hands it to its caller, who reads it after DoModal returned IDOK. OK is
// enabled only while the edit holds text.

#include "ui/dialogs/cashierdialog.h"

class QLineEdit;
class QPushButton;

class CDlgPwd : public CCashierDialog {
    Q_OBJECT
public:
    enum { IDD = 161, IDC_EDIT_PWD = 1048, IDC_STATIC_PWD = 1486 };
    enum { kMaxLength = 8 };

    explicit CDlgPwd(QWidget* parent = nullptr);

    QString GetPassword() const { return m_strPwd; }

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;
    bool OnCommand(int id) override;
    void OnOK() override;

private:
    void onPasswordChanged();

    QLineEdit* m_edit = nullptr;
    QPushButton* m_ok = nullptr;
    QString m_strPwd;
};
