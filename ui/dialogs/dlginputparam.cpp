/*
 * Asks for one line of text: SetParams stores the strings, the data exchange moves them to and
 * from the controls, and OK ends the dialog with the typed value stored.
 */
#include "ui/dialogs/dlginputparam.h"

#include "ui/base/controlid.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace nomi::ui;

CDlgInputParam::CDlgInputParam(QWidget* parent) : CCashierDialog(IDD, parent) {
    setWindowTitle(QStringLiteral("Input"));
    m_label = withId(new QLabel(this), IDC_STATIC_LABEL);
    m_edit = withId(new QLineEdit(this), IDC_EDIT_VALUE);
    auto* ok = withId(new QPushButton(QStringLiteral("确定"), this), IDOK);
    auto* cancel = withId(new QPushButton(QStringLiteral("取消"), this), IDCANCEL);
    placeControl(m_label, 7, 9, 176, 10);
    placeControl(m_edit, 7, 22, 176, 14);
    placeControl(ok, 78, 44, 50, 14);
    placeControl(cancel, 133, 44, 50, 14);
    setFixedSize(dialogUnitsToPixels(0, 0, 190, 66).size());
}

void CDlgInputParam::SetParams(const QString& caption, const QString& label, const QString& value) {
    m_strCaption = caption;
    m_strLabel = label;
    m_strValue = value;
}

bool CDlgInputParam::OnInitDialog() {
    CCashierDialog::OnInitDialog();
    setWindowTitle(m_strCaption);
    // The base class localizes the controls after its own transfer, so the label and value are
    // written once more.
    UpdateData(false);
    return true;
}

bool CDlgInputParam::DoDataExchange(bool saveAndValidate) {
    if (saveAndValidate) {
        // The only place where typed text reaches m_strValue; after Cancel, GetValue still returns
        // what SetParams stored.
        m_strValue = m_edit->text();
    } else {
        m_label->setText(m_strLabel);
        m_edit->setText(m_strValue);
    }
    return true;
}

bool CDlgInputParam::OnCommand(int id) {
    // Handled here because CCashierDialog::OnOK does nothing and would leave the dialog open.
    if (id == IDOK) {
        UpdateData(true);
        done(IDOK);
        return true;
    }
    return CCashierDialog::OnCommand(id);
}
