#pragma once
// The rules of the goods pages that book for a member without a window:
// the merge of the exchange and present lines (by commodity code), the
// prepaid top-up that an exchange of top-up cards triggers, and the text
// of a line's points.

#include "center/commands/commands.h"
#include "core/db/goodsrecords.h"

#include <QString>

#include <functional>
#include <vector>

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

} // namespace nomi::goods
