#pragma once
// The rows of the output bar's lists, without a window: what an operation
// record, a card swipe and a consumption answer put in each cell, and the
// headers of the five lists.
//
// A row keeps what happened, not its words: the program's own words in a
// cell (an operation's kind, "赠送:%.2f" with its amount, a sex) are kept
// as references to their texts, and RenderCell puts them into words in the
// language loaded when the row is shown, so a row written in one language
// reads in the other after a switch. The record's data (names, accounts,
// remarks) stands as it is. Texts come from the loaded text container with
// the Chinese built-ins as the fallback; times are given by the caller.

#include "core/util/money.h"
#include "center/cashier/cashierneighbours.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class CBalanceNewMethod;
class CConsumeListMethod;

namespace nomi::mainwnd {

// ---- cells: data and references to the program's texts ----

// A reference to a text of the program: the whole text (part -1) or one
// part of a '|'-separated list.
QString WordCell(int textId, int part = -1);
// A reference to a money text with one or two "%.2f" amounts (cents).
QString AmountCell(int textId, qint64 cents);
QString AmountCell(int textId, qint64 first, qint64 second);
// Data as a cell: the reference markers, should the data hold them, go.
QString DataCell(const QString& text);
// The cell in the words of the language loaded.
QString RenderCell(const QString& cell);
QStringList RenderCells(const QStringList& cells);
// The markers around a reference in a stored cell (characters no text
// holds); the list files write a reference as "\{<reference>}".
inline constexpr char16_t kReferenceOpen = 0xFDD0;
inline constexpr char16_t kReferenceClose = 0xFDD1;
// Whether the text is a reference this program writes ("529.1" a part of
// text 529, "336" a whole text, "565:500" and "531:100,200" money texts).
bool IsReference(QStringView text);

// The five lists in the order of their table (loading and deleting).
enum class OutputList { Operation = 0, Card = 1, CheckOut = 2, Consume = 3, Message = 4 };
inline constexpr int kOutputListCount = 5;
// Card-swipe rows kept on screen when a row is added.
inline constexpr int kMaxCardRows = 50;

// The list file's suffix ("_operation.dat" ...).
QString ListFileSuffix(OutputList list);
// The header texts (text 251, 268, 551, 362, 273) and column widths.
QStringList ListHeaders(OutputList list);
QList<int> ListColumnWidths(OutputList list);
// The tab caption (text 181, 266, 549, 296, 159).
QString ListCaption(OutputList list);

// The name of an operation kind (text 529); empty outside 0..16.
QString OperationKindName(int kind);
// The account left-padded with '0' to 10 characters.
QString PadNetId(const QString& netId);
using nomi::core::MoneyText;

// The cells of an operation row (time first). Kind 11's remark is shown as
// text 336; a kind without a layout gives the time only. The row builders
// give stored cells (see RenderCell).
QStringList OperationRowCells(const COperationRecord& record, const QDateTime& now);
// Kinds 2, 5, 6 and 16 give a check-out row.
bool HasCheckoutRow(int kind);
// The cells of a check-out row; userClassName names the record's class.
QStringList CheckoutRowCells(const COperationRecord& record, const QDateTime& now,
                             const std::function<QString(int)>& userClassName);
// The cells of a card-swipe row from a balance answer.
QStringList CardRowCells(const CBalanceNewMethod& balance, const QDateTime& now,
                         const std::function<QString(int)>& userClassName);

// The name of a consumption type (text 245, type n is part n-1); a type
// outside 1..8 is shown as its number. The cell refers to the name.
QString ConsumeTypeName(int type);
QString ConsumeTypeCell(int type);
// The consumption rows of a ConsumeList answer, in answer order, for the
// member shown with that account and name. `sawRefund` is set when the
// answer holds a refund (type 6).
QList<QStringList> ConsumeRows(const CConsumeListMethod& answer, const QString& netId, const QString& userName,
                               bool* sawRefund);
// The row of the refund just made, put on top of the consumption rows.
QStringList RefundConsumeRow(const COperationRecord& record, const QDateTime& now, const QString& cashierName);

// The text of a record for a log line: kind, account, user, amounts and
// remark; never the password.
QString DescribeRecord(const COperationRecord& record);

} // namespace nomi::mainwnd
