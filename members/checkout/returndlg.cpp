/*
 * Builds and fills a small modal box of four caption and value rows over an OK and a Cancel
 * button. The constructor lays out the controls. OnInitDialog then sets the fonts, copies the
 * record into the string members and calls UpdateData(false), for which DoDataExchange writes
 * those strings into the value labels. The record must therefore be in m_CheckOutInfo before the
 * dialog opens.
 */
#include "members/checkout/returndlg.h"

#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "members/checkout/allcheckout.h"
#include "members/dialogs/memberlookup.h"
#include "ui/base/controlid.h"

#include <QLabel>
#include <QPushButton>

using namespace nomi::ui;

CReturnDlg::CReturnDlg(QWidget* parent) : CCashierDialog(IDD, parent)
{
    setWindowTitle(QStringLiteral(" 退款"));
    struct Row {
        int labelId;
        const char16_t* text;
        int valueId;
    };
    const Row rows[] = {{IDC_NETID_LABEL, u"上网账号：", IDC_NETID},
                        {IDC_USERNAME_LABEL, u"用户姓名：", IDC_USERNAME},
                        {IDC_PERSONALID_LABEL, u"证件号码：", IDC_PERSONALID},
                        {IDC_AMOUNT_LABEL, u"可退金额：", IDC_AMOUNT}};
    int y = 10;
    for (const Row& r : rows) {
        auto* label = withId(new QLabel(QString::fromUtf16(r.text), this), r.labelId);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* value = withId(new QLabel(this), r.valueId);
        const int height = r.valueId == IDC_AMOUNT ? 16 : 10;
        placeControl(label, 4, y, 56, height);
        placeControl(value, 64, y, 130, height);
        // Rows start at 10, 28, 46 and 64; the taller amount row leaves y at 88, so the buttons
        // stand at 92 and the dialog is 116 units high.
        y += height + 8;
    }
    auto* ok = withId(new QPushButton(QStringLiteral("确定"), this), IDOK);
    auto* cancel = withId(new QPushButton(QStringLiteral("取消"), this), IDCANCEL);
    ok->setDefault(true);
    placeControl(ok, 70, y + 4, 56, 16);
    placeControl(cancel, 134, y + 4, 56, 16);
    setFixedSize(dialogUnitsToPixels(0, 0, 202, y + 28).size());
}

bool CReturnDlg::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    // This loop reaches the amount label too, so the amount's larger font has to be set after it.
    for (QLabel* label : findChildren<QLabel*>()) {
        if (hasControlId(label))
            label->setFont(GetFont(2));
    }
    if (QWidget* amount = GetDlgItem(IDC_AMOUNT)) {
        amount->setFont(GetFont(7));
        amount->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255);"));
    }
    m_strUserName = m_CheckOutInfo.UserName;
    m_strNetId = m_CheckOutInfo.SerialNum;
    m_strPersonalId = m_CheckOutInfo.PersonalId;
    const QString amount =
        nomi::members::RefundAmountText(m_CheckOutInfo.BalanceMoney, nomi::members::CurrentNetBar().GetRoundType());
    // The amount is already rounded text, so it replaces the placeholder as a string: "12.50"
    // gives "12.50 元" with the fallback text.
    m_strAmount = LoadTextOr(632, QStringLiteral("%.2f 元")).replace(QStringLiteral("%.2f"), amount);
    UpdateData(false);
    return true;
}

bool CReturnDlg::DoDataExchange(bool saveAndValidate)
{
    // The dialog has labels only, so there is nothing to read back.
    if (saveAndValidate)
        return true;
    SetWindowText(GetDlgItem(IDC_USERNAME), m_strUserName);
    SetWindowText(GetDlgItem(IDC_NETID), m_strNetId);
    SetWindowText(GetDlgItem(IDC_PERSONALID), m_strPersonalId);
    SetWindowText(GetDlgItem(IDC_AMOUNT), m_strAmount);
    return true;
}
