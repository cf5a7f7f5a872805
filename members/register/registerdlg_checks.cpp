// CRegisterDlg: the checks at OK, in order: the real-name system's
// consent, the scan the café requires, the form's input (the rules
// themselves are in registerrules.h), the characters of the typed texts
// (the café's tables are gbk), the amount, then the password of the new
// account.

#include "members/register/registerdlg.h"

#include "core/config/cashierconfig.h"
#include "core/log/applog.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/gbkfit.h"
#include "core/text/stringcontainer.h"
#include "core/util/textformat.h"
#include "members/edit/dlgpwd.h"
#include "members/register/registerdlg_common.h"
#include "ui/base/controlid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

using namespace nomi::ui;
using namespace nomi::members::reg;

namespace {

// The texts of the checks, with the program's own wording where the text
// file has none.
QString checkText(int id)
{
    switch (id) {
    case 168: return LoadTextOr(168, QStringLiteral("请输入开户金额！"));
    case 185: return LoadTextOr(185, QStringLiteral("金额必须小于1万！"));
    case 211: return LoadTextOr(211, QStringLiteral("账号必须为6到20个数字或字母。"));
    case 233: return LoadTextOr(233, QStringLiteral("用户姓名必须为2到10字符。"));
    case 234: return LoadTextOr(234, QStringLiteral("身份证号码有误，请检查！"));
    case 236: return LoadTextOr(236, QStringLiteral("请输入证件号码！"));
    case 286: return LoadTextOr(286, QStringLiteral("开户金额不足，请重新输入！"));
    default: return LoadTextOr(id, QString());
    }
}

} // namespace

bool CRegisterDlg::RunScanCheck()
{
    const auto realName = nomi::center::cashierNeighbours().realName;
    ScanInput input;
    input.mustScan = ctx().NetBar().GetGintMustScan();
    input.scanRequired = input.mustScan == 1 && realName && realName->IsScanRequired();
    input.fromRealNameCard = m_bFromRealNameCard;
    input.fromScan = m_bFromScan;
    input.idNumber = m_strIdNumber;
    input.netId = m_strNewNetId;
    input.cardNetId = m_strCardNetId;
    switch (CheckScan(input)) {
    case ScanCheck::Passed:
        return true;
    case ScanCheck::BadIdNumber:
        MsgBox(QStringLiteral("证件号码长度不能小于11且第一位不能为0！"), MB_ICONINFORMATION);
        return false;
    case ScanCheck::NotScanned:
        CAppLog::GetInstance()->Write(QStringLiteral("CheckScan failed!"));
        break;
    case ScanCheck::Mismatch:
        break;
    }
    MsgBox(QStringLiteral("请先刷实名卡或者扫描证件！"), MB_ICONINFORMATION);
    return false;
}

bool CRegisterDlg::RunChecks()
{
    UpdateData(true);
    // The real-name system shows its own reason when it refuses.
    if (const auto realName = nomi::center::cashierNeighbours().realName; realName && !realName->AllowRegister())
        return false;
    if (!RunScanCheck())
        return false;
    ReadClassChoice();

    RegisterInput input;
    input.netId = m_strNewNetId;
    input.name = m_strName;
    input.idNumber = m_strIdNumber;
    input.idType = m_nIdType;
    input.idTypeSelected = m_cboIdType->currentIndex() >= 0;
    input.idTypeName = m_cboIdType->currentText();
    input.autoNetId = m_chkAutoNetId->isChecked();
    input.enableReadCard = ctx().NetBar().GetGintEnableReadCard() != 0;
    input.mustScan = ctx().NetBar().GetGintMustScan();
    input.registerAge = ctx().Settings().GetRegisterAge();
    input.today = ctx().Clock().now().date();
    CheckResult check = ValidateInput(input);
    m_strName = input.name;
    if (!check.ok()) {
        const QString text = check.textId == 626
                                 ? nomi::util::formatText(LoadFormat(626, QStringLiteral("此用户年龄未满%d岁")), check.arg)
                                 : checkText(check.textId);
        ShowTipAt(check.control, text, false);
        if (QWidget* control = GetDlgItem(check.control))
            control->setFocus();
        return false;
    }

    // A character the café's gbk tables (and the center's GBK wire) cannot
    // hold is refused at its field: a lenient server would store "?" in its
    // place, a strict one refuse the row after the center opened the
    // account.
    const struct {
        int control;
        int caption;
        const QString& text;
    } typed[] = {{IDC_NETID, IDC_LABEL_NETID, m_strNewNetId},
                 {IDC_NAME_EDIT, IDC_LABEL_NAME, m_strName},
                 {IDC_ID_NUMBER, IDC_LABEL_ID_NUMBER, m_strIdNumber}};
    for (const auto& field : typed) {
        const QString outside = nomi::core::CharactersOutsideGbk(field.text);
        if (outside.isEmpty())
            continue;
        ShowTipAt(field.control, nomi::core::OutsideGbkWords(GetWindowText(GetDlgItem(field.caption)), outside), true);
        if (QWidget* control = GetDlgItem(field.control))
            control->setFocus();
        return false;
    }

    const AmountResult amount = ParseAmount(m_strAmount, m_nDeposit, m_nCostExpense, m_bOwnIdCard,
                                            m_nTimeId != 0 ? m_nBundleAmount : 0);
    if (!amount.check.ok()) {
        ShowTipAt(IDC_AMOUNT, checkText(amount.check.textId), false);
        m_edtAmount->setFocus();
        return false;
    }
    m_nDeposit = amount.deposit;
    m_nCostExpense = amount.costExpense;
    m_nCreditAmount = amount.creditAmount;
    return true;
}

bool CRegisterDlg::PreparePassword()
{
    const CCashierConfig& settings = ctx().Settings();
    PasswordInput input;
    input.password = m_strPassword;
    input.fromRealNameCard = m_bFromRealNameCard;
    input.fromScan = m_bFromScan;
    input.glwPassword = ctx().NetBar().GetGintGlwPassword();
    input.mode = m_bTempUser ? settings.GetTempPasswordType() : settings.GetPasswordType();
    input.defaultPassword = m_bTempUser ? settings.GetTempDefPassword() : settings.GetDefPassword();
    input.idNumber = m_strIdNumber;
    const PasswordResult result = nomi::members::reg::PreparePassword(input, [this] {
        CDlgPwd ask(this);
        return ask.DoModal() == IDOK ? ask.GetPassword() : QString();
    });
    m_strPassword = result.password;
    if (result.warnEmpty)
        MsgBox(LoadTextOr(298, QStringLiteral("密码为空，请检查实名或收银台密码设置是否正确！")), MB_ICONINFORMATION);
    return true;
}
