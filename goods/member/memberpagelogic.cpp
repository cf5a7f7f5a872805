#include "goods/member/memberpagelogic.h"

#include "members/cards/cardlistfile.h"

#include <algorithm>

namespace nomi::goods {

namespace {

qint32 clamped(qint64 value)
{
    return qint32(std::clamp<qint64>(value, INT32_MIN, INT32_MAX));
}

} // namespace

void MergeByCommodityCode(std::vector<CSellRecord>& lines, const CSellRecord& line, bool keepPoints)
{
    for (CSellRecord& existing : lines) {
        if (existing.commodityCode.compare(line.commodityCode, Qt::CaseInsensitive) != 0)
            continue;
        // Kept in range: a sum beyond the request's fixed fields is refused
        // before sending, never wrapped around.
        const qint64 quantity = qint64(existing.quantity) + line.quantity;
        existing.quantity = clamped(quantity);
        existing.amount = clamped(quantity * line.price);
        existing.point = keepPoints ? clamped(qint64(existing.point) + line.point) : 0;
        return;
    }
    CSellRecord added = line;
    if (!keepPoints)
        added.point = 0;
    lines.push_back(added);
}

qint64 PointTotal(const std::vector<CSellRecord>& lines)
{
    qint64 total = 0;
    for (const CSellRecord& line : lines)
        total += line.point;
    return total;
}

qint64 TopUpTotal(const std::vector<CSellRecord>& lines)
{
    qint64 total = 0;
    for (const CSellRecord& line : lines)
        if (line.commodityCode.left(3).toUpper() == QLatin1String("CZK"))
            total += line.amount;
    return total;
}

TopUpResult TopUpFromCardList(CCardListFile& cards, unsigned memberId, qint64 total,
                              const std::function<int(CCardCreditNewMethod&)>& send)
{
    if (total <= 0)
        return TopUpResult::Nothing;
    bool found = false;
    for (int tries = cards.GetCount(); tries > 0; --tries) {
        if (!cards.ReadNext())
            break;
        if (cards.GetClassId() == 99 && cards.IsNotExpired()) {
            found = true;
            break;
        }
    }
    if (!found)
        return TopUpResult::NoCard;
    CCardCreditNewMethod credit;
    credit.SetCategory(QStringLiteral("XN"));
    credit.SetCardPwd(cards.GetPassword());
    credit.SetMemberId(memberId);
    credit.SetCardSerial(cards.GetCardSerial());
    credit.SetUInt(QStringLiteral("amount"), quint32(total));
    if (send(credit) != 0)
        return TopUpResult::Refused;
    cards.RemoveCurrent();
    return TopUpResult::Done;
}

} // namespace nomi::goods
