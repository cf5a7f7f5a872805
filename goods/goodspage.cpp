/*
 * Turns a bar code typed at the desk into a sale line, and a sale the center has accepted into
 * local voucher rows. A lookup leaves its result in the chooser's own list, and the add step later
 * takes the first entry of that list instead of reading the labels, so both must work on the same
 * chooser and in that order. A booking puts the collected lines under the voucher number of the
 * center's answer and hands them over in one call. The outcome of that call decides what the page
 * says. The functions keep no state of their own: it lives in the chooser, the entry's widgets and
 * the caller's lines.
 */
#include "goods/goodspage.h"

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/currentcashier.h"
#include "center/cashier/pendingrows.h"
#include "core/config/cashierconfig.h"
#include "core/db/backgroundread.h"
#include "core/db/nomidal.h"
#include "core/text/stringcontainer.h"
#include "core/util/textformat.h"
#include "core/netbar/netbarconfig.h"
#include "core/util/helpers.h"
#include "goods/goodslogic.h"
#include "goods/goodstexts.h"
#include "platform/toolkit/clock.h"
#include "goods/jxccommoditydlg.h"
#include "core/util/money.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>

#include <algorithm>
#include <climits>

namespace nomi::goods::page {

namespace {

// The unit is taken as 64 bits so that the product is formed before it is cut to 32: 2,000,000
// times 2,000 gives 4,000,000,000, which is held at 2,147,483,647 instead of wrapping to a
// negative amount.
qint32 clampedProduct(qint64 unit, int quantity)
{
    return qint32(std::clamp<qint64>(unit * quantity, INT32_MIN, INT32_MAX));
}

} // namespace

// Needs a current cashier: the pointer is dereferenced as it comes, so a page may call this only
// while one is set.
CCurrentCashier& cashier()
{
    return *nomi::center::currentCashier();
}

// Empties only the labels. The code, the quantity and the state of the add button are left to the
// caller.
void ClearCommodityFields(const CommodityEntry& entry)
{
    for (QLabel* l : {entry.name, entry.price, entry.group, entry.stock})
        l->clear();
}

void LookupByBarCode(CJXCCommodityDlg& chooser, const CommodityEntry& entry, bool points,
                     const std::function<void()>& startPause,
                     const std::function<void(const QString& readFailure)>& notFound)
{
    const QString code = entry.code->text();
    if (code.isEmpty())
        return;
    ClearCommodityFields(entry);
    chooser.ClearCommodities();
    CCommodityFilter filter;
    filter.barCodeSuffix = code;
    if (points)
        filter.pointsOnly = 1;
    const nomi::core::ReadFailure failure = chooser.QueryStoreCommodity(filter);
    // A reference into the chooser, not a copy: the entry found here is the one AddChosenCommodity
    // takes later.
    const QList<CCommodityInfo>& found = chooser.Commodities();
    startPause();
    if (failure.Failed()) {
        // Not "no such goods": the code stays selected for another try.
        notFound(nomi::core::ReadFailureText(failure));
        entry.code->setFocus();
        entry.code->selectAll();
        return;
    }
    if (found.size() == 1) {
        const CCommodityInfo& c = found.first();
        // The typed ending gives way to the full bar code, so typing 1234 may leave a longer code
        // in the edit.
        entry.code->setText(c.barCode);
        entry.name->setText(c.commodityName);
        entry.price->setText(points ? QString::number(c.point) : MoneyText(c.price));
        entry.group->setText(c.groupName);
        entry.stock->setText(QString::number(c.remainQuantity));
        entry.add->setEnabled(true);
    } else if (found.isEmpty()) {
        notFound(QString());
    } else {
        // The list is not empty here, so the chooser shows these matches and runs no query of its
        // own. The lines picked there go to the chooser's owner, not through this entry.
        chooser.DoModal();
    }
    // The quantity's text is selected too, so that the number typed next
    // replaces it rather than being added to it.
    entry.quantity->setFocus();
    entry.quantity->selectAll();
    entry.code->selectAll();
}

CSellRecord SellLine(const CCommodityInfo& c, int quantity)
{
    CSellRecord line;
    line.commodityCode = c.commodityCode;
    line.barCode = c.barCode;
    line.commodityName = c.commodityName;
    line.price = c.price;
    line.quantity = quantity;
    line.amount = clampedProduct(c.price, quantity);
    line.point = clampedProduct(c.point, quantity);
    return line;
}

void AddChosenCommodity(const CJXCCommodityDlg& chooser, const CommodityEntry& entry,
                        const std::function<void(const CSellRecord&)>& addLine,
                        const std::function<void()>& badQuantity)
{
    // toInt gives 0 for text that is not a number, so an empty edit, "abc", "0" and "-2" all end
    // in badQuantity, with the entry left as it was.
    const int quantity = entry.quantity->text().toInt();
    if (quantity <= 0) {
        badQuantity();
        return;
    }
    if (chooser.Commodities().isEmpty())
        return;
    addLine(SellLine(chooser.Commodities().first(), quantity));
    entry.code->clear();
    ClearCommodityFields(entry);
    // Disabled until the next lookup finds exactly one commodity; the chooser's list still holds
    // the one just added.
    entry.add->setEnabled(false);
    entry.code->setFocus();
}

bool DeleteSelectedLine(QTableWidget* list, std::vector<CSellRecord>& lines)
{
    const QList<QTableWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty())
        return false;
    // The table row is used directly as the index into lines, so the table must show the lines in
    // the same order, one row each. Only the vector changes here; the caller has to redraw the
    // table.
    const int row = selected.first()->row();
    if (row < 0 || row >= int(lines.size()))
        return false;
    lines.erase(lines.begin() + row);
    return true;
}

bool WriteLocalBooking(const nomi::center::CashierContext& context, const QString& cashierName,
                       const CRetailBase& answer, CRetailVoucherInfo voucher, const std::vector<CSellRecord>& lines,
                       const std::function<void(const CSellRecord&, CRetailDetailInfo&)>& fillDetail,
                       nomi::center::CPendingRows::Outcome* outcome)
{
    // The accounting year and month come from the context's clock, while the voucher time comes
    // from the center's answer.
    const QDateTime now = context.Clock().now();
    voucher.voucherNo = answer.GetText(QStringLiteral("voucherNo")).trimmed();
    voucher.netBarId = context.NetBar().GetNetBarId();
    voucher.storeId = context.Settings().GetStoreID();
    voucher.refNo = answer.GetInt(QStringLiteral("refNo"));
    voucher.userId = cashierName;
    voucher.voucherTime = nomi::core::CompactTimeToText(answer.GetText(QStringLiteral("tranTime")).trimmed());
    voucher.cashRegisterID = context.Settings().GetCashRegisterID();
    voucher.accountYear = now.toString(QStringLiteral("yyyy"));
    voucher.accountMonth = now.toString(QStringLiteral("MM"));
    QList<CRetailDetailInfo> details;
    for (const CSellRecord& line : lines) {
        CRetailDetailInfo detail;
        detail.voucherNo = voucher.voucherNo;
        detail.commodityCode = line.commodityCode;
        detail.price = line.price;
        // Runs after the common fields are set, so a page's function can rely on them and has the
        // last word on the row.
        fillDetail(line, detail);
        details << detail;
    }
    // The center has booked the sale: the voucher, its lines and their
    // stock land together, now or from the pending rows later. Nothing is
    // read before: the booking itself refuses a number another voucher
    // holds, for good, and that refusal is worded for the cashier.
    const QString voucherNo = voucher.voucherNo;
    return nomi::center::CPendingRows::StoreRetail(
        voucher, details,
        [voucherNo](const QString& setAsideIn) {
            return RefusedForItsNumber(voucherNo, RefusalReasonIn(setAsideIn))
                       ? VoucherTakenNotice(voucherNo, setAsideIn)
                       : QString();
        },
        outcome);
}

QString SaidAfterBooking(const QString& success, nomi::center::CPendingRows::Outcome outcome)
{
    using Outcome = nomi::center::CPendingRows::Outcome;
    // Rows being checked: the pending rows' own word says so, with the
    // success, in one box.
    if (outcome == Outcome::Written || outcome == Outcome::Checking)
        return success;
    if (outcome == Outcome::Waiting)
        return success + u'\n'
               + LoadTextOr(texts::kLocalRecordsWait,
                            QStringLiteral("本地记录暂时无法写入网吧数据库，已暂存在本机，数据库恢复后将自动写入。"));
    return {};
}

void BoxAfterBooking(const QString& said, const QList<nomi::center::CPendingRows::HeldNotices::Word>& fault)
{
    nomi::center::CPendingRows::TellHeld(said, fault);
}

QString RefusalReasonIn(const QString& setAsideIn)
{
    QFile file(setAsideIn);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Every step falls back to an empty value: text that is not JSON, a document that is not an
    // array, or a missing reason all end in an empty string. Only the first entry is read, as in
    // [{"refusedReason": "..."}].
    const QJsonArray entries = QJsonDocument::fromJson(file.readAll()).array();
    return entries.isEmpty() ? QString() : entries.first().toObject().value(QStringLiteral("refusedReason")).toString();
}

bool RefusedForItsNumber(const QString& voucherNo, const QString& reason)
{
    // The number as a word of its own, not a part of another.
    const QString number = voucherNo.trimmed();
    // An empty number must be ruled out first, since the pattern would then match nearly any
    // reason. For A12, "duplicate 'a12'" matches, while A123 and XA12 do not; escaping keeps
    // punctuation in a number literal.
    return !number.isEmpty()
           && reason.contains(QRegularExpression(QStringLiteral("(?<![0-9A-Za-z])%1(?![0-9A-Za-z])")
                                                     .arg(QRegularExpression::escape(number)),
                                                 QRegularExpression::CaseInsensitiveOption));
}

QString VoucherTakenNotice(const QString& voucherNo, const QString& setAsideIn)
{
    // Each sentence a paragraph of its own, the file on a line of its own,
    // so that no line of the box needs to break inside a word.
    return nomi::util::formatText(
        LoadFormat(9780, QStringLiteral("本次交易已在中心完成，但单号 %s 已被本机数据库中的另一张单据使用，"
                                        "本次交易没有记入本机账目。\n\n"
                                        "请不要重复收款，也不要重新交易。\n\n"
                                        "本次交易已另存于：\n%s\n请通知管理员核对。")),
        voucherNo, QDir::toNativeSeparators(setAsideIn));
}

// Has the signature of WriteLocalBooking's fillDetail and can be passed as it is; amount and
// points were already held to their range by SellLine.
void SaleDetail(const CSellRecord& line, CRetailDetailInfo& detail)
{
    detail.quantity = line.quantity;
    detail.amount = line.amount;
    detail.Point = line.point;
}

} // namespace nomi::goods::page
