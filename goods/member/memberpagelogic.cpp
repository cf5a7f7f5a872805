/*
 * Merges goods lines by code, sums their points and top-up amounts, turns a top-up into a card
 * credit, and reports what changed about a member between two looks. The line helpers keep nothing
 * between calls; TopUpTotal yields cents, the unit TopUpFromCardList takes as its total.
 * MemberFollow does keep state: each Look compares the online list and the last balance answer
 * with what the previous Look stored, then stores the new readings.
 */
#include "goods/member/memberpagelogic.h"

#include "members/cards/cardlistfile.h"
#include "terminals/activememberlist.h"

#include <algorithm>

namespace nomi::goods {

namespace {

// Stops at the 32-bit limits: 3,000,000,000 becomes 2,147,483,647 instead of turning negative.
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
        // The product takes the unclamped 64-bit sum, so it is cut to range just once, at the end.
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
    // GetCount limits the reads, so the loop ends even if ReadNext keeps succeeding. The break
    // leaves the matching card current, which the getters and RemoveCurrent below depend on.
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

MemberNews MemberFollow::Look(unsigned memberId, const QString& account, CActiveMemberList& online,
                              const CBalanceNewMethod& lastAnswer)
{
    const bool fresh = memberId != m_memberId || account.compare(m_account, Qt::CaseInsensitive) != 0;
    if (fresh) {
        m_memberId = memberId;
        m_account = account;
        m_seenOnline = 0;
    }
    MemberNews news;
    std::optional<qint64> listTotal, answerTotal;
    std::optional<int> answerPoints;
    if (memberId != 0 || !account.isEmpty()) {
        CActiveMember member;
        const bool isOnline = memberId != 0 ? online.FindByMemberId(int(memberId), member)
                                            : online.FindByNetId(account, member, true);
        if (isOnline) {
            m_seenOnline = member.memberId;
            listTotal = member.lastRemainAmount;
        } else if (m_seenOnline != 0) {
            // Forgetting the id makes the departure reported once: the next look finds 0 here.
            m_seenOnline = 0;
            news.left = true;
        }
        if (memberId != 0 && lastAnswer.GetStatus() == 0 && lastAnswer.GetMemberIdSet() == memberId) {
            answerTotal = lastAnswer.TotalBalance().Cents();
            answerPoints = lastAnswer.GetInt(QStringLiteral("currentPort"));
        }
    }
    // A first look and one that reports the departure only take notes.
    if (!fresh && !news.left) {
        // A changed answer wins over a changed list balance; the list's change is stored below all
        // the same and not reported later.
        if (answerTotal && answerTotal != m_answerTotal)
            news.total = answerTotal;
        else if (listTotal && listTotal != m_listTotal)
            news.total = listTotal;
        if (answerPoints && answerPoints != m_answerPoints)
            news.points = answerPoints;
    }
    // Missing readings are stored too, so a balance that disappears and comes back at the same
    // value counts as new.
    m_listTotal = listTotal;
    m_answerTotal = answerTotal;
    m_answerPoints = answerPoints;
    return news;
}

} // namespace nomi::goods
