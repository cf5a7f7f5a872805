#include "members/creditreverse/dlgcreditmodify.h"

#include "core/util/money.h"
#include "ui/base/controlid.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

using namespace nomi::ui;

CDlgCreditModify::CDlgCreditModify(QWidget* parent) : CCashierDialog(IDD, parent)
{
    setWindowTitle(QStringLiteral(" 修改充值金额"));
    auto* oldCaption = withId(new QLabel(QStringLiteral("这一笔充入的金额："), this), IDC_OLD_CAPTION);
    auto* oldAmount = withId(new QLabel(this), IDC_OLD_AMOUNT);
    auto* newCaption = withId(new QLabel(QStringLiteral("实际应该充入的金额："), this), IDC_NEW_CAPTION);
    m_NewAmountEdit = withId(new QLineEdit(this), IDC_NEW_AMOUNT);
    auto* hint = withId(new QLabel(QStringLiteral("输入的金额必须小于这一笔充入的金额"), this), IDC_HINT);
    auto* group = withId(new QGroupBox(QStringLiteral("说明"), this), IDC_NOTES_GROUP);
    auto* notes = withId(new QLabel(QStringLiteral("1. 当收银员多充了金额时使用本功能修正。\n"
                                                   "2. 不接受负数金额；误充的金额已被消费时，因余额不足将被拒绝。"),
                                    this),
                         IDC_NOTES);
    auto* ok = withId(new QPushButton(QStringLiteral("修改"), this), IDOK);

    oldCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    newCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    oldAmount->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    hint->setStyleSheet(QStringLiteral("color: rgb(128, 128, 128);"));
    notes->setWordWrap(true);
    ok->setDefault(true);

    placeControl(oldCaption, 7, 12, 96, 10);
    placeControl(oldAmount, 106, 12, 90, 10);
    placeControl(newCaption, 7, 30, 96, 10);
    placeControl(m_NewAmountEdit, 106, 27, 70, 14);
    placeControl(ok, 184, 27, 50, 14);
    placeControl(hint, 106, 44, 150, 10);
    placeControl(group, 7, 60, 248, 52);
    placeControl(notes, 14, 72, 234, 36);
    setFixedSize(dialogUnitsToPixels(0, 0, 262, 120).size());

    // Digits and the point only, at most 6 characters.
    m_NewAmountEdit->setMaxLength(6);
    m_NewAmountEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]{0,6}")), m_NewAmountEdit));
}

int CDlgCreditModify::CheckAmount(const QString& oldAmount, const QString& newAmount)
{
    using nomi::core::Money;
    const std::optional<Money> entered = Money::Parse(newAmount);
    if (!entered || entered->Cents() < 1)
        return 578;
    const std::optional<Money> credited = Money::Parse(oldAmount);
    if (!credited || *entered >= *credited)
        return 577;
    return 0;
}

bool CDlgCreditModify::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    UpdateData(false);
    selectEntry();
    return false;
}

bool CDlgCreditModify::DoDataExchange(bool saveAndValidate)
{
    if (saveAndValidate) {
        m_strNewAmount = m_NewAmountEdit->text().trimmed();
        return true;
    }
    SetWindowText(GetDlgItem(IDC_OLD_AMOUNT), m_strOldAmount);
    m_NewAmountEdit->setText(m_strNewAmount);
    return true;
}

void CDlgCreditModify::selectEntry()
{
    m_NewAmountEdit->setFocus();
    m_NewAmountEdit->selectAll();
}

void CDlgCreditModify::OnOK()
{
    UpdateData(true);
    const int refusal = CheckAmount(m_strOldAmount, m_strNewAmount);
    if (refusal == 578) {
        MsgBox(LoadTextOr(578, QStringLiteral("请输入有效的修正金额")), MB_ICONINFORMATION);
    } else if (refusal == 577) {
        MsgBox(LoadTextOr(577, QStringLiteral("修正金额必须小于误充时的金额")), MB_ICONINFORMATION);
    } else {
        EndDialogLater(IDOK);
        return;
    }
    selectEntry();
}
