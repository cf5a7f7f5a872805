/*
 * Takes one password and keeps the OK button in step with it. A change of the edit runs
 * onPasswordChanged, which copies the text into m_strPwd and enables OK from that copy; OnOK
 * copies once more and ends the dialog if there is text. The password stays in m_strPwd after the
 * dialog has closed, where GetPassword finds it.
 */
#include "members/edit/dlgpwd.h"

#include "members/dialogs/dialogfields.h"
#include "ui/base/controlid.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace nomi::ui;

CDlgPwd::CDlgPwd(QWidget* parent) : CCashierDialog(IDD, parent)
{
    setWindowTitle(QStringLiteral(" 请输入密码"));
    auto* label = withId(new QLabel(QStringLiteral("密码："), this), IDC_STATIC_PWD);
    m_edit = withId(new QLineEdit(this), IDC_EDIT_PWD);
    m_edit->setEchoMode(QLineEdit::Password);
    m_ok = withId(new QPushButton(QStringLiteral("确定"), this), IDOK);
    m_ok->setDefault(true);
    placeControl(label, 10, 13, 34, 10);
    placeControl(m_edit, 46, 10, 80, 14);
    placeControl(m_ok, 132, 10, 42, 14);
    setFixedSize(dialogUnitsToPixels(0, 0, 184, 34).size());
    connect(m_edit, &QLineEdit::textChanged, this, &CDlgPwd::onPasswordChanged);
}

bool CDlgPwd::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    nomi::members::SpaceCaptions(this, {{IDC_STATIC_PWD, IDC_EDIT_PWD}});
    m_edit->setMaxLength(kMaxLength);
    // textChanged fires on a change of the text, so an untouched empty edit would leave the button
    // enabled; it has to start disabled.
    m_ok->setEnabled(false);
    m_edit->setFocus();
    return false;
}

bool CDlgPwd::DoDataExchange(bool saveAndValidate)
{
    if (saveAndValidate)
        m_strPwd = m_edit->text();
    else
        m_edit->setText(m_strPwd);
    return CCashierDialog::DoDataExchange(saveAndValidate);
}

void CDlgPwd::onPasswordChanged()
{
    // Refreshes m_strPwd first, because the test below reads the member and not the edit.
    UpdateData(true);
    m_ok->setEnabled(!m_strPwd.isEmpty());
}

bool CDlgPwd::OnCommand(int id)
{
    if (id == IDOK) {
        OnOK();
        return true;
    }
    return CCashierDialog::OnCommand(id);
}

void CDlgPwd::OnOK()
{
    UpdateData(true);
    // Enter reaches here only through the enabled OK button; keep the rule
    // for any other caller of the command as well.
    if (m_strPwd.isEmpty())
        return;
    EndDialog(IDOK);
}
