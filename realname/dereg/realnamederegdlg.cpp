#include "realname/dereg/realnamederegdlg.h"

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/currentcashier.h"
#include "realname/realnameedges.h"
#include "ui/base/controlid.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace nomi::ui;

namespace {

CRealNameDeRegDlg::CardAnswer askCenter(const QString& account)
{
    CRealNameDeRegDlg::CardAnswer answer;
    auto c = nomi::center::currentCashier();
    if (!c)
        return answer;
    CCheckCardMethod check;
    check.SetSerialNum(account);
    check.SetSerialNumType(1);
    c->IDCheckCard(check);
    answer.status = check.GetStatus();
    answer.statusText = check.GetStatusText();
    answer.memberId = answer.status == 0 ? check.GetMemberId() : 0;
    return answer;
}

} // namespace

CRealNameDeRegDlg::CRealNameDeRegDlg(QWidget* parent) : CCashierDialog(IDD, parent)
{
    setWindowTitle(QStringLiteral("注销临时卡"));
    auto* label = withId(new QLabel(QStringLiteral("上网账号："), this), IDC_STATIC_ACCOUNT);
    m_edit = withId(new QLineEdit(this), IDC_EDIT_ACCOUNT);
    auto* ok = withId(new QPushButton(QStringLiteral("确定"), this), IDOK);
    auto* cancel = withId(new QPushButton(QStringLiteral("取消"), this), IDCANCEL);
    ok->setDefault(true);
    placeControl(label, 7, 10, 45, 10);
    placeControl(m_edit, 55, 7, 120, 14);
    placeControl(ok, 70, 30, 50, 14);
    placeControl(cancel, 125, 30, 50, 14);
    setFixedSize(dialogUnitsToPixels(0, 0, 182, 51).size());

    m_hooks.checkCard = askCenter;
    m_hooks.openCheckOut = [](const QString& account) {
        if (const auto dialogs = nomi::realname::realNameEdges().dialogs)
            dialogs->OpenCheckOut(account);
    };
    m_hooks.deregister = [](const QString& account) {
        const auto link = nomi::center::cashierNeighbours().realName;
        return link ? link->InvokeRealName(100, account, 0) : 0;
    };
}

bool CRealNameDeRegDlg::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    SetEditFont();
    m_edit->setFocus();
    return false;
}

bool CRealNameDeRegDlg::DoDataExchange(bool saveAndValidate)
{
    if (saveAndValidate)
        m_strAccount = m_edit->text().trimmed();
    else
        m_edit->setText(m_strAccount);
    return true;
}

bool CRealNameDeRegDlg::OnCommand(int id)
{
    if (id == IDOK) {
        OnOK();
        return true;
    }
    return CCashierDialog::OnCommand(id);
}

void CRealNameDeRegDlg::OnOK()
{
    UpdateData(true);
    SetTipAnchor(IDOK);
    if (m_strAccount.isEmpty()) {
        ShowBalloonTipById(237, false);
        m_edit->setFocus();
        return;
    }
    // Only a clear answer that the card has no member de-registers it: a
    // member's card or a center that did not answer must not lose it.
    const CardAnswer answer = m_hooks.checkCard ? m_hooks.checkCard(m_strAccount) : CardAnswer{};
    if (answer.status == 0 && answer.memberId != 0) {
        MsgBoxById(299, MB_OK | MB_ICONINFORMATION);
        if (m_hooks.openCheckOut)
            m_hooks.openCheckOut(m_strAccount);
        return;
    }
    if (answer.status != 0) {
        ShowBalloonTip(answer.statusText.isEmpty() ? QStringLiteral("%1").arg(answer.status) : answer.statusText, true);
        m_edit->setFocus();
        return;
    }
    if (m_hooks.deregister && m_hooks.deregister(m_strAccount) != 0) {
        ShowBalloonTipById(209, false);
        m_strAccount.clear();
        UpdateData(false);
    }
    m_edit->setFocus();
}
