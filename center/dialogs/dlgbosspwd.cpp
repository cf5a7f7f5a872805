/*
 * Two modal password dialogs share one base, which owns the edit, the typed text and the test of
 * it. OK runs from OnCommand to OnOK, which reads the edit and ends the dialog with IDOK on a
 * match, or empties the edit and stays open. The two functions at the end run these dialogs over
 * the main window and reduce the result to a comparison with IDOK.
 */
#include "center/dialogs/dlgbosspwd.h"

#include "core/netbar/bosspassword.h"
#include "core/netbar/netbarconfig.h"
#include "ui/base/appservices.h"
#include "ui/base/controlid.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace nomi::ui;

CBossPwdDialog::CBossPwdDialog(UINT templateId, QWidget* parent) : CCashierDialog(templateId, parent)
{
    // Created here but not placed: the derived constructors position the edit by their own
    // template's coordinates.
    m_edit = withId(new QLineEdit(this), IDC_EDIT_PWD);
    m_edit->setEchoMode(QLineEdit::Password);
}

bool CBossPwdDialog::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    m_edit->setFocus();
    // By the MFC convention, false says that the focus has already been set here.
    return false;
}

bool CBossPwdDialog::DoDataExchange(bool saveAndValidate)
{
    if (saveAndValidate)
        m_strPwd = m_edit->text();
    else
        m_edit->setText(m_strPwd);
    return true;
}

bool CBossPwdDialog::OnCommand(int id)
{
    if (id == IDOK) {
        OnOK();
        return true;
    }
    return CCashierDialog::OnCommand(id);
}

// A check given by the caller comes first, then a digest source, and with neither the digest of
// the net-bar configuration.
void CBossPwdDialog::OnOK()
{
    UpdateData(true);
    // The digest is MD5 over MD5 of "QZT" and the password as typed; only
    // the final comparison ignores case.
    const bool correct = m_check ? m_check(m_strPwd)
                                 : nomi::core::IsBossPassword(m_strPwd, m_digest ? m_digest()
                                                                                 : CNetBarConfig::GetInstance()->GetBossPwd());
    if (correct) {
        m_strPwd.clear();
        EndDialog(IDOK);
        return;
    }
    // The member is emptied before UpdateData(false) copies it to the edit; in the other order the
    // wrong password would stay there.
    m_strPwd.clear();
    UpdateData(false);
    SetTipAnchor(IDC_EDIT_PWD);
    ShowBalloonTipById(196, false);
    m_edit->setFocus();
}

CDlgBossPwd::CDlgBossPwd(QWidget* parent) : CBossPwdDialog(IDD, parent)
{
    setWindowTitle(QStringLiteral(" 输入管理密码"));
    auto* text = withId(new QLabel(QStringLiteral("您没有权限，请输入管理密码。"), this), IDC_STATIC_TEXT);
    // A longer text (another language) wraps at the template's width and
    // moves the edit and the buttons down, never the window's right edge.
    text->setWordWrap(true);
    auto* ok = withId(new QPushButton(QStringLiteral("确定"), this), IDOK);
    auto* cancel = withId(new QPushButton(QStringLiteral("取消"), this), IDCANCEL);
    ok->setDefault(true);
    // Dialog units: Cancel ends at 127 + 50 = 177, flush with the edit's 7 + 170, which leaves a
    // margin of 7 in the width of 184.
    placeControl(text, 7, 7, 170, 10);
    placeControl(m_edit, 7, 21, 170, 14);
    placeControl(ok, 72, 42, 50, 14);
    placeControl(cancel, 127, 42, 50, 14);
    setFixedSize(dialogUnitsToPixels(0, 0, 184, 63).size());
}

CDlgBossPwdEx::CDlgBossPwdEx(QWidget* parent) : CBossPwdDialog(IDD, parent)
{
    setWindowTitle(QStringLiteral("Mirrowen请求进入应急模式"));
    auto* note = withId(new QLabel(QStringLiteral("收银台与计费中心的网络已中断，进入应急模式之后，您需要注意几下3点：\n\n"
                                                 "1.收银台只能使用开户，充值退款，修改密码，全场结账功能\n"
                                                 "2.客户端只能查看余额，扣率，请勿随意上下机，更换机器\n"
                                                 "3.网络刚恢复正常时，交班将有少许延迟，请等待几分钟之后重试"),
                                  this),
                       IDC_STATIC_NOTE);
    note->setWordWrap(true);
    auto* confirm = withId(new QLabel(QStringLiteral("请先输入管理密码然后再确认,确认之后收银台进入应急模式"), this),
                           IDC_STATIC_CONFIRM);
    confirm->setWordWrap(true);
    auto* label = withId(new QLabel(QStringLiteral("管理密码:"), this), IDC_STATIC_LABEL);
    auto* ok = withId(new QPushButton(QStringLiteral("确定"), this), IDOK);
    auto* cancel = withId(new QPushButton(QStringLiteral("取消"), this), IDCANCEL);
    ok->setDefault(true);
    placeControl(note, 7, 7, 260, 60);
    placeControl(confirm, 7, 71, 260, 10);
    // The label's middle, 88 + 5, meets the edit's, 86 + 7, at 93, so that both stand on one line.
    placeControl(label, 7, 88, 40, 10);
    placeControl(m_edit, 50, 86, 110, 14);
    placeControl(ok, 162, 106, 50, 14);
    placeControl(cancel, 217, 106, 50, 14);
    setFixedSize(dialogUnitsToPixels(0, 0, 274, 127).size());
}

namespace nomi::center {

bool AskLocalModeBossPassword()
{
    // Neither a check nor a digest source is set, so the configuration's digest decides.
    CDlgBossPwdEx dialog(nomi::ui::appServices().GetMainWnd());
    return dialog.DoModal() == IDOK;
}

bool BossPasswordPrompt::Ask(const std::function<bool(const QString& typed)>& isCorrect)
{
    CDlgBossPwd dialog(nomi::ui::appServices().GetMainWnd());
    // An empty function leaves the dialog on its stored digest.
    if (isCorrect)
        dialog.SetPasswordCheck(isCorrect);
    return dialog.DoModal() == IDOK;
}

} // namespace nomi::center
