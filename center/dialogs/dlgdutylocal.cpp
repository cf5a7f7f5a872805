#include "center/dialogs/dlgdutylocal.h"

#include "core/util/money.h"

#include "center/cashier/cashierhelpers.h"
#include "center/cashier/cashierneighbours.h"
#include "center/cashier/cashierops.h"
#include "center/cashier/cashiertexts.h"
#include "center/cashier/currentcashier.h"
#include "center/localmode/localmode.h"
#include "core/config/cashierconfig.h"
#include "core/db/localconsumeinfo.h"
#include "core/db/nomidal.h"
#include "core/db/readcheck.h"
#include "ui/base/controlid.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

using namespace nomi::ui;

namespace {
constexpr int kTextUploadExplanation = 9961; // the explanation while no local user is online
} // namespace

CDlgDutyLocal::CDlgDutyLocal(QWidget* parent) : CCashierDialog(IDD, parent)
{
    setWindowTitle(QStringLiteral("恢复模式班次信息"));
    auto* shift = withId(new QGroupBox(QStringLiteral("本班信息"), this), 1492);
    auto* other = withId(new QGroupBox(QStringLiteral("本班其他信息"), this), 1486);
    auto* third = withId(new QGroupBox(QStringLiteral("Zantle信息"), this), 1508);
    placeControl(shift, 7, 7, 150, 186);
    placeControl(other, 163, 7, 150, 50);
    placeControl(third, 163, 62, 150, 50);

    addRow(1515, QStringLiteral("充值金额："), IDC_CREDIT, 14, 20);
    addRow(1513, QStringLiteral("退款金额："), IDC_RETURNED, 14, 36);
    addRow(1510, QStringLiteral("现金购物："), IDC_CASHPAY, 14, 52);
    addRow(1516, QStringLiteral("商品采购支出："), IDC_STOREIN, 14, 68);
    addRow(1512, QStringLiteral("其他支出："), IDC_OTHER, 14, 84);
    addRow(1519, QStringLiteral("押金："), IDC_DEPOSIT, 14, 100);
    addRow(IDC_COSTEXPENSE_LABEL, QStringLiteral("工本费："), IDC_COSTEXPENSE, 14, 116);
    addRow(1511, QStringLiteral("班次收入："), IDC_INCOME, 14, 132);
    addRow(1514, QStringLiteral("上一班预留："), IDC_RESERVE, 14, 148);
    addRow(IDC_CASHTOTAL_LABEL, QStringLiteral("现金总额："), IDC_CASHTOTAL, 14, 168);
    addRow(1517, QStringLiteral("充值卡金额："), IDC_CREDITCARD, 170, 20);
    addRow(1487, QStringLiteral("账户购物："), IDC_NETBARPAY, 170, 36);
    addRow(1507, QStringLiteral("Zantle消费："), IDC_THIRDPART, 170, 75);
    addRow(1509, QStringLiteral("预存款余额："), IDC_VEKBALANCE, 170, 91);

    auto* explanation =
        withId(new QLabel(QStringLiteral("由于之前网络中断，系统进入应急模式，但目前本地用户正在上网，暂时不能交班。\n"
                                         "如果需要现在交班，请通知本地用户结账下机，然后重新开户即可。\n\n\n"
                                         "提示：用户视图中绿色用户就是本地用户。"),
                          this),
               IDC_EXPLANATION);
    explanation->setWordWrap(true);
    placeControl(explanation, 163, 116, 150, 77);
    auto* close = withId(new QPushButton(QStringLiteral("关闭"), this), IDOK);
    close->setDefault(true);
    placeControl(close, 263, 199, 50, 14);
    setFixedSize(dialogUnitsToPixels(0, 0, 320, 220).size());
}

void CDlgDutyLocal::addRow(int labelId, const QString& label, int valueId, int x, int y)
{
    auto* caption = withId(new QLabel(label, this), labelId);
    auto* value = withId(new QLabel(this), valueId);
    value->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255);"));
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    placeControl(caption, x, y, 70, 12);
    placeControl(value, x + 72, y, 60, 12);
    m_valueLabels.insert(valueId, value);
}

QString CDlgDutyLocal::ValueText(int controlId) const
{
    return m_values.value(controlId);
}

bool CDlgDutyLocal::DoDataExchange(bool saveAndValidate)
{
    if (!saveAndValidate) {
        for (auto it = m_valueLabels.begin(); it != m_valueLabels.end(); ++it)
            it.value()->setText(m_values.value(it.key()));
    }
    return true;
}

bool CDlgDutyLocal::localUserOnline()
{
    const auto users = GetLocalModeEnvironment().localUsers;
    return users != nullptr && users->HasLocalUser();
}

bool CDlgDutyLocal::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    // The template's explanation speaks of local users online; with none
    // online, the shift waits for the upload of their consumption.
    if (!localUserOnline())
        SetWindowText(GetDlgItem(IDC_EXPLANATION),
                      LoadTextOr(kTextUploadExplanation,
                                 QStringLiteral("由于之前网络中断，系统进入应急模式，本地消费信息还没有全部上传到中心，"
                                                "暂时不能交班。\n上传完成后即可交班，请稍后再试。")));
    const auto cashier = nomi::center::currentCashier();
    if (!cashier->IsOnDuty())
        return true;

    if (QWidget* w = GetDlgItem(IDC_CASHTOTAL))
        w->setFont(GetFont(7));
    if (QWidget* w = GetDlgItem(IDC_CASHTOTAL_LABEL))
        w->setFont(GetFont(7));
    if (QWidget* w = GetDlgItem(IDC_EXPLANATION))
        w->setFont(GetFont(1));

    nomi::center::CLastTranInfo last;
    last.Load();
    m_ShiftTotal.SetUInt(QStringLiteral("lastTranType"), quint32(last.LastTranType));
    m_ShiftTotal.SetUInt(QStringLiteral("LastRefNo"), quint32(last.LastRefNo));
    m_ShiftTotal.SetText(QStringLiteral("lastTranTime"), last.LastTranTime);
    cashier->ShiftTotal(m_ShiftTotal);
    if (m_ShiftTotal.GetStatus() != 0) {
        ShowBalloonTip(m_ShiftTotal.GetStatusText(), true);
        return true;
    }

    auto field = [this](const char* name) { return qint64(m_ShiftTotal.GetInt(QLatin1String(name))); };
    // The money of local users that the center does not know yet: the
    // prepaid money of those online at this cash register (to the cent),
    // and the check-outs of this cashier's local users whose rows the
    // center has not taken yet (what they paid in and what they were paid
    // back). A row the center took is in its figures.
    qint64 localCredit = nomi::center::cashierNeighbours().members->GetLocalUserDeposit(
        cashier->Context().Settings().GetCashRegisterID());
    qint64 localReturned = 0;
    QList<CLocalConsumeInfo> rows;
    CNomiDAL& dal = cashier->Context().Dal();
    // Unread rows are not "no rows": no figures rather than short ones.
    const nomi::core::ReadFailure failure = nomi::core::CheckedRead(dal, [&] { return dal.GetLocalConsume(rows); });
    if (failure.Failed()) {
        ShowBalloonTip(nomi::core::ReadFailureText(failure), true);
        return true;
    }
    for (const CLocalConsumeInfo& row : rows) {
        if (row.UploadState == kLocalUploadAccepted
            || row.Operator.compare(cashier->GetName(), Qt::CaseInsensitive) != 0)
            continue;
        localCredit += row.CreditAmount;
        localReturned += row.ReturnAmount;
    }
    // The deposits and card fees of the local registrations, which the
    // center never learns (its upload carries the account's money only):
    // taken into the drawer, and the deposits paid back at the check-outs
    // among the refunds.
    const std::optional<nomi::center::CCashierOps::LocalShiftCash> localCash =
        nomi::center::CCashierOps::LocalCashOfShift();
    if (!localCash) {
        ShowBalloonTip(nomi::util::formatText(nomi::center::cashierFormat(nomi::center::kTextLocalCashUnread),
                                              nomi::center::DatabaseFaultWords(CNomiDAL::LastError(),
                                                                               CNomiDAL::LastFailure())),
                       true);
        return true;
    }
    const qint64 credit = field("creditAmount") + localCredit;
    const qint64 returned = field("returnedAmount") + localReturned + localCash->depositsPaidBack;
    const qint64 deposit = field("deposit") + localCash->depositsTaken;
    const qint64 cardFees = field("costExpense") + localCash->cardFees;
    const qint64 income = credit + field("cashPay") + deposit + cardFees - returned - field("storeInAmount");
    const qint64 cashTotal = income + field("reserveAmount");

    m_values[IDC_CREDIT] = nomi::core::MoneyText(credit);
    m_values[IDC_RETURNED] = nomi::core::MoneyText(returned);
    m_values[IDC_CASHPAY] = nomi::core::MoneyText(field("cashPay"));
    m_values[IDC_STOREIN] = nomi::core::MoneyText(field("storeInAmount"));
    m_values[IDC_OTHER] = QStringLiteral("0.00");
    m_values[IDC_DEPOSIT] = nomi::core::MoneyText(deposit);
    m_values[IDC_COSTEXPENSE] = nomi::core::MoneyText(cardFees);
    m_values[IDC_INCOME] = nomi::core::MoneyText(income);
    m_values[IDC_RESERVE] = nomi::core::MoneyText(field("reserveAmount"));
    m_values[IDC_CASHTOTAL] = nomi::core::MoneyText(cashTotal);
    m_values[IDC_CREDITCARD] = nomi::core::MoneyText(field("creditCard"));
    m_values[IDC_NETBARPAY] = nomi::core::MoneyText(field("netBarPay"));
    m_values[IDC_THIRDPART] = nomi::core::MoneyText(field("thirdPartPay"));
    m_values[IDC_VEKBALANCE] = nomi::core::MoneyText(field("vekBalance"));
    UpdateData(false);
    placeCashTotal();
    return true;
}

// The cash total in the big font: caption and amount side by side between
// the group box's borders. Where a longer caption (another language) leaves
// no room for both, the big font steps down until they fit.
void CDlgDutyLocal::placeCashTotal()
{
    auto* caption = qobject_cast<QLabel*>(GetDlgItem(IDC_CASHTOTAL_LABEL));
    auto* value = qobject_cast<QLabel*>(GetDlgItem(IDC_CASHTOTAL));
    auto* frame = GetDlgItem(1492);
    if (caption == nullptr || value == nullptr || frame == nullptr)
        return;
    const int left = caption->x();
    const int right = frame->geometry().right() - 6;
    QFont font = caption->font();
    for (int size = font.pixelSize();; --size) {
        font.setPixelSize(size);
        caption->setFont(font);
        value->setFont(font);
        if (left + textWidthNeeded(caption) + 4 + textWidthNeeded(value) <= right + 1 || size <= GetFont(1).pixelSize())
            break;
    }
    const int captionWidth = textWidthNeeded(caption);
    caption->setGeometry(left, caption->y(), captionWidth, caption->height());
    value->setGeometry(left + captionWidth + 4, value->y(), right + 1 - (left + captionWidth + 4), value->height());
}
