/*
 * Edits three credit and refund settings, with the refund minutes depending on a net-bar option.
 * OnInitDialog reads the option and the stored values, and DoDataExchange moves the minutes and
 * the confirmation flag between members and controls. The return action stays outside that
 * exchange: it is read from and written to its list directly. OnOK writes only after the exchange
 * has accepted the minutes.
 */
#include "mainwnd/settings/setpageofcredit.h"

#include "core/config/cashierconfig.h"
#include "core/netbar/netbarconfig.h"
#include "mainwnd/settings/pagehelpers.h"
#include "ui/dialogs/ddxhelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpressionValidator>

using namespace nomi::settings;

CSetPageOfCredit::CSetPageOfCredit(CCashierConfig* config, CNetBarConfig* netBar, QWidget* parent)
    : CLocalizedPropertyPage(IDD, 0, parent),
      m_config(config ? *config : *CCashierConfig::GetInstance()),
      m_netBar(netBar ? *netBar : *CNetBarConfig::GetInstance())
{
    setWindowTitle(QStringLiteral("充值退款"));
    m_pop = addCheck(this, IDC_CHECK_POPMSGBOX, QStringLiteral("允许充值退款操作时弹出确认提示框"), 14, 12, 316);
    addLabel(this, IDC_STATIC_REFUNDBEFORE, QStringLiteral("临时用户钱用完"), 14, 32, 110);
    m_refund = addEdit(this, IDC_EDIT_REFUNDTIME, 128, 32, 40);
    addLabel(this, IDC_STATIC_REFUNDAFTER, QStringLiteral("分钟后自动退款"), 172, 32, 160);
    addLabel(this, IDC_STATIC_RETURNACTION, QStringLiteral("充值退款界面充值金额为空时的回车动作："), 14, 54, 316);
    m_returnAction = addList(this, IDC_COMBO_RETURNACTION, 14, 68, 120);
    // Digits only.
    m_refund->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), m_refund));
    setPageSize(this, 344, 200);
}

CSetPageOfCredit::~CSetPageOfCredit() = default;

bool CSetPageOfCredit::OnInitDialog()
{
    const bool result = CLocalizedPropertyPage::OnInitDialog();
    // Six digits allow at most 999999, which fits the int that OnOK casts the minutes to.
    m_refund->setMaxLength(6);
    m_mustAutoReturn = m_netBar.GetGintMustAutoReturn() == 1;
    // With automatic refunds required the minutes are fixed: shown as 0.
    m_refundTime = m_mustAutoReturn ? 0u : static_cast<unsigned>(m_config.GetRefundmentTime());
    m_refund->setEnabled(!m_mustAutoReturn);
    m_returnAction->addItems(listEntries(575, QStringLiteral("关闭窗口;执行退款;")));
    const int action = m_config.GetReturnAction();
    m_returnAction->setCurrentIndex(action >= 0 && action < m_returnAction->count() ? action : -1);
    m_popMsgBox = m_config.GetPopMsgBox() != 0;
    UpdateData(false);
    return result;
}

bool CSetPageOfCredit::DoDataExchange(bool saveAndValidate)
{
    if (saveAndValidate) {
        // Parsed before either member changes, so a rejected text leaves both as they were. The
        // validator lets an empty field through, so the text still has to be checked here.
        const std::optional<unsigned> minutes = nomi::ui::parseUIntText(m_refund->text());
        if (!minutes)
            return nomi::ui::failIntExchange(m_refund);
        m_refundTime = *minutes;
        m_popMsgBox = m_pop->isChecked();
    } else {
        m_refund->setText(QString::number(m_refundTime));
        m_pop->setChecked(m_popMsgBox);
    }
    return true;
}

void CSetPageOfCredit::OnOK()
{
    if (!IsInitialised() || !UpdateData(true))
        return;
    // The fixed 0 is not the user's choice. A stored 30 stays 30 and appears again when the option
    // is no longer 1.
    if (!m_mustAutoReturn)
        m_config.SetRefundmentTime(static_cast<int>(m_refundTime));
    // A blank list, from a stored action outside its entries, leaves that action stored.
    if (m_returnAction->currentIndex() >= 0)
        m_config.SetReturnAction(m_returnAction->currentIndex());
    m_config.SetPopMsgBox(m_popMsgBox ? 1 : 0);
}
