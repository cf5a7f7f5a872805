#pragma once
// The rules of the goods pages that book for a member without a window:
// the merge of the exchange and present lines (by commodity code), the
// prepaid top-up that an exchange of top-up cards triggers, the text of a
// line's points, and the member a page shows following what the desk
// learns of it.

#include "center/commands/commands.h"
#include "core/db/goodsrecords.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class CActiveMemberList;
class CCardListFile;

namespace nomi::goods {

// Adds the line: a line whose commodity code equals its code, ignoring
// case, takes the sum of both quantities, that sum times the new line's
// price as amount and, with keepPoints, the sum of both points (otherwise
// 0); a new commodity is appended (its points kept only with keepPoints).
void MergeByCommodityCode(std::vector<CSellRecord>& lines, const CSellRecord& line, bool keepPoints);

// The sum of the points of the lines.
qint64 PointTotal(const std::vector<CSellRecord>& lines);

// The amount in cents of the lines whose commodity code begins with "CZK"
// in any case: the prepaid top-up cards among the goods.
qint64 TopUpTotal(const std::vector<CSellRecord>& lines);

// How a top-up ended.
enum class TopUpResult { Nothing, Done, NoCard, Refused };

// Tops the member's account up by `total` cents from the first unexpired
// card of class 99 of the list: one CardCreditNew of category "XN" with the
// card's serial and password, sent through `send` (which returns the
// center's status, -1 without an answer). The card's line leaves the list
// only when the center accepted the credit (status 0). A total of 0 does
// nothing.
TopUpResult TopUpFromCardList(CCardListFile& cards, unsigned memberId, qint64 total,
                              const std::function<int(CCardCreditNewMethod&)>& send);

// What the desk has learnt of the member a page shows since the last look.
struct MemberNews {
    // Seen online and no longer in the online-member list: the member has
    // left (checked out).
    bool left = false;
    // A new account total in cents: a balance answer about the member (a
    // query of any dialog) or, when no new answer came, the online-member
    // list's balance of the member that changed (a credit, a spend, the
    // list's own check at the center).
    std::optional<qint64> total;
    // New points, from a balance answer about the member.
    std::optional<int> points;
};

// Follows the member that a page shows, from one look to the next (the
// goods window looks every half second, and a page right after its own
// query): by member id, or by the account alone where the page has no
// member id (the sale page's account field).
class MemberFollow {
public:
    // The member shown now (0 and an empty account: none). Another member
    // or account than at the last look starts afresh: that look reports
    // nothing and notes what the list and the last answer say. A member is
    // taken for gone only once it was seen online under the same member and
    // account.
    MemberNews Look(unsigned memberId, const QString& account, CActiveMemberList& online,
                    const CBalanceNewMethod& lastAnswer);

private:
    unsigned m_memberId = 0;
    QString m_account;
    int m_seenOnline = 0; // the member id while the member was seen online
    std::optional<qint64> m_listTotal, m_answerTotal;
    std::optional<int> m_answerPoints;
};

} // namespace nomi::goods
