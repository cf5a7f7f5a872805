// The rows as the journal keeps them: an entry is a JSON object with its
// "kind" and the row's fields (a group's rows in a list of their own), and
// back; writing an entry to the database; how the cashier and the log name
// it. The Store functions make the entry of their row and store it.

#include "center/cashier/pendingrowsparts.h"

#include "center/cashier/cashierops.h"
#include "center/cashier/cashiertexts.h"
#include "center/cashier/cashierneighbours.h"
#include "center/link/centerenv.h"
#include "center/cashier/currentcashier.h"
#include "core/db/nomidal.h"
#include "core/util/money.h"
#include "core/util/textformat.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <span>
#include <type_traits>
#include <variant>

namespace nomi::center::pending {

const QString kKind = QStringLiteral("kind");
const QString kCredited = QStringLiteral("credited");
const QString kCardCredited = QStringLiteral("cardcredited");
const QString kReturned = QStringLiteral("returned");
const QString kMember = QStringLiteral("member");
const QString kShiftCash = QStringLiteral("shiftcash");
const QString kCardOpen = QStringLiteral("cardopen");
const QString kMemberUpgrade = QStringLiteral("memberupgrade");
const QString kRetail = QStringLiteral("retail");
const QString kStockIn = QStringLiteral("storein");
const QString kLocalConsume = QStringLiteral("localconsume");
const QString kCheckOut = QStringLiteral("checkoutinfo");
const QString kDetails = QStringLiteral("details");
const QString kLines = QStringLiteral("lines");
const QString kLocalCredit = QStringLiteral("localcredit");
const QString kIntent = QStringLiteral("intent");
const QString kCreditStep = QStringLiteral("creditStep");
// The mark of an entry whose write's COMMIT had no answer (not a field of
// the row: writing the entry reads only the row's own fields).
const QString kChecking = QStringLiteral("checking");
// The member's account beside an entry that names the member by id only
// (shown to the cashier, never written to the database).
const QString kAccount = QStringLiteral("account");

namespace {


// One field of a kept row: its key in the file and the member it holds.
template <class Row>
struct Field {
    const char* key;
    std::variant<int Row::*, QString Row::*> member;
};

const Field<CCreditedInfo> kCreditedFields[] = {
    {"creditDate", &CCreditedInfo::creditDate},
    {"netBarId", &CCreditedInfo::netBarId},
    {"refNo", &CCreditedInfo::refNo},
    {"serialNo", &CCreditedInfo::serialNo},
    {"memberId", &CCreditedInfo::memberId},
    {"creditAmount", &CCreditedInfo::creditAmount},
    {"operator", &CCreditedInfo::operatorName},
    {"category", &CCreditedInfo::category},
    {"cardSerial", &CCreditedInfo::cardSerial},
    {"creditPresent", &CCreditedInfo::creditPresent},
    {"point", &CCreditedInfo::point},
    {"CashRegisterID", &CCreditedInfo::CashRegisterID},
    {"week", &CCreditedInfo::week},
    {"classId", &CCreditedInfo::classId},
    {"status", &CCreditedInfo::status},
};

const Field<CReturnedInfo> kReturnedFields[] = {
    {"returnDate", &CReturnedInfo::returnDate},
    {"netBarId", &CReturnedInfo::netBarId},
    {"refNo", &CReturnedInfo::refNo},
    {"serialNo", &CReturnedInfo::serialNo},
    {"memberId", &CReturnedInfo::memberId},
    {"CardId", &CReturnedInfo::CardId},
    {"returnAmount", &CReturnedInfo::returnAmount},
    {"deposit", &CReturnedInfo::deposit},
    {"operator", &CReturnedInfo::operatorName},
    {"CashRegisterID", &CReturnedInfo::CashRegisterID},
    {"costExpense", &CReturnedInfo::costExpense},
    {"classId", &CReturnedInfo::classId},
    {"roundAmount", &CReturnedInfo::roundAmount},
};

const Field<CMemberBalanceInfo> kMemberFields[] = {
    {"memberId", &CMemberBalanceInfo::memberId},
    {"openNetbarId", &CMemberBalanceInfo::openNetbarId},
    {"idType", &CMemberBalanceInfo::idType},
    {"personalId", &CMemberBalanceInfo::personalId},
    {"accountNetBarId", &CMemberBalanceInfo::accountNetBarId},
    {"serailNum", &CMemberBalanceInfo::serailNum},
    {"userClass", &CMemberBalanceInfo::userClass},
    {"sex", &CMemberBalanceInfo::sex},
    {"username", &CMemberBalanceInfo::username},
    {"memberName", &CMemberBalanceInfo::memberName},
    {"isMember", &CMemberBalanceInfo::isMember},
    {"allowReturn", &CMemberBalanceInfo::allowReturn},
    {"disallowLogout", &CMemberBalanceInfo::disallowLogout},
    // Absent from the entries of older builds: read as empty, a row of
    // unknown age.
    {"answeredAt", &CMemberBalanceInfo::answeredAt},
};

const Field<CShiftCashInfo> kShiftCashFields[] = {
    {"onDutyTime", &CShiftCashInfo::onDutyTime},
    {"standbyAmount", &CShiftCashInfo::standbyAmount},
    {"deposit", &CShiftCashInfo::deposit},
    {"creditAmount", &CShiftCashInfo::creditAmount},
    {"presentAmount", &CShiftCashInfo::presentAmount},
    {"returnAmount", &CShiftCashInfo::returnAmount},
    {"cardSoldAmount", &CShiftCashInfo::cardSoldAmount},
    {"cashSoldAmount", &CShiftCashInfo::cashSoldAmount},
    {"cardCreditedAmount", &CShiftCashInfo::cardCreditedAmount},
    {"totalAmount", &CShiftCashInfo::totalAmount},
    {"costExpense", &CShiftCashInfo::costExpense},
    {"localDeposit", &CShiftCashInfo::localDeposit},
    {"localCostExpense", &CShiftCashInfo::localCostExpense},
    {"operator", &CShiftCashInfo::operatorName},
    {"shiftName", &CShiftCashInfo::shiftName},
    {"description", &CShiftCashInfo::description},
    {"offDutyTime", &CShiftCashInfo::offDutyTime},
    {"cashRegisterId", &CShiftCashInfo::cashRegisterId},
    {"remainAmount", &CShiftCashInfo::remainAmount},
    {"payout", &CShiftCashInfo::payout},
    {"countAmount", &CShiftCashInfo::countAmount},
};

const Field<CCardOpenInfo> kCardOpenFields[] = {
    {"operationDateTime", &CCardOpenInfo::operationDateTime},
    {"netBarId", &CCardOpenInfo::netBarId},
    {"refNo", &CCardOpenInfo::refNo},
    {"serialNo", &CCardOpenInfo::serialNo},
    {"memberId", &CCardOpenInfo::memberId},
    {"cardId", &CCardOpenInfo::cardId},
    {"deposit", &CCardOpenInfo::deposit},
    {"costExpense", &CCardOpenInfo::costExpense},
    {"operator", &CCardOpenInfo::operatorName},
    {"CashRegisterID", &CCardOpenInfo::CashRegisterID},
    {"week", &CCardOpenInfo::week},
    {"classId", &CCardOpenInfo::classId},
    {"status", &CCardOpenInfo::status},
    {"serialNum", &CCardOpenInfo::serialNum},
    {"idNumber", &CCardOpenInfo::idNumber},
    {"idType", &CCardOpenInfo::idType},
    {"accountNetBarId", &CCardOpenInfo::accountNetBarId},
    {"name", &CCardOpenInfo::name},
    {"sex", &CCardOpenInfo::sex},
};

const Field<CMemberUpgradeInfo> kMemberUpgradeFields[] = {
    {"operationTime", &CMemberUpgradeInfo::operationTime},
    {"netBarId", &CMemberUpgradeInfo::netBarId},
    {"refNo", &CMemberUpgradeInfo::refNo},
    {"serialNo", &CMemberUpgradeInfo::serialNo},
    {"memberId", &CMemberUpgradeInfo::memberId},
    {"classId", &CMemberUpgradeInfo::classId},
    {"oldClassId", &CMemberUpgradeInfo::oldClassId},
    {"reason", &CMemberUpgradeInfo::reason},
    {"operator", &CMemberUpgradeInfo::operatorName},
};

const Field<CRetailVoucherInfo> kVoucherFields[] = {
    {"voucherNo", &CRetailVoucherInfo::voucherNo},
    {"oldVoucherNo", &CRetailVoucherInfo::oldVoucherNo},
    {"netBarId", &CRetailVoucherInfo::netBarId},
    {"storeId", &CRetailVoucherInfo::storeId},
    {"refNo", &CRetailVoucherInfo::refNo},
    {"serialNo", &CRetailVoucherInfo::serialNo},
    {"payType", &CRetailVoucherInfo::payType},
    {"retailType", &CRetailVoucherInfo::retailType},
    {"memberId", &CRetailVoucherInfo::memberId},
    {"week", &CRetailVoucherInfo::week},
    {"classId", &CRetailVoucherInfo::classId},
    {"userId", &CRetailVoucherInfo::userId},
    {"voucherTime", &CRetailVoucherInfo::voucherTime},
    {"description", &CRetailVoucherInfo::description},
    {"cashRegisterID", &CRetailVoucherInfo::cashRegisterID},
    {"point", &CRetailVoucherInfo::point},
    {"accountYear", &CRetailVoucherInfo::accountYear},
    {"voucherStatus", &CRetailVoucherInfo::voucherStatus},
    {"accountMonth", &CRetailVoucherInfo::accountMonth},
};

const Field<CRetailDetailInfo> kDetailFields[] = {
    {"voucherNo", &CRetailDetailInfo::voucherNo},
    {"commodityCode", &CRetailDetailInfo::commodityCode},
    {"quantity", &CRetailDetailInfo::quantity},
    {"price", &CRetailDetailInfo::price},
    {"amount", &CRetailDetailInfo::amount},
    {"cost", &CRetailDetailInfo::cost},
    {"Point", &CRetailDetailInfo::Point},
    {"returnQuantity", &CRetailDetailInfo::returnQuantity},
};

const Field<CStoreStockIn> kStockInFields[] = {
    {"key", &CStoreStockIn::key},
    {"storeId", &CStoreStockIn::storeId},
    {"netBarId", &CStoreStockIn::netBarId},
    {"accountYear", &CStoreStockIn::accountYear},
    {"accountMonth", &CStoreStockIn::accountMonth},
};

const Field<CStoreStockLine> kStockLineFields[] = {
    {"commodityCode", &CStoreStockLine::commodityCode},
    {"quantity", &CStoreStockLine::quantity},
};

const Field<CLocalConsumeInfo> kLocalConsumeFields[] = {
    {"SubmitTime", &CLocalConsumeInfo::SubmitTime},
    {"NetbarId", &CLocalConsumeInfo::NetbarId},
    {"RefNo", &CLocalConsumeInfo::RefNo},
    {"SerialNo", &CLocalConsumeInfo::SerialNo},
    {"SerialNum", &CLocalConsumeInfo::SerialNum},
    {"Name", &CLocalConsumeInfo::Name},
    {"IdNumber", &CLocalConsumeInfo::IdNumber},
    {"memberId", &CLocalConsumeInfo::MemberId},
    {"CreditAmount", &CLocalConsumeInfo::CreditAmount},
    {"ConsumeAmount", &CLocalConsumeInfo::ConsumeAmount},
    {"ReturnAmount", &CLocalConsumeInfo::ReturnAmount},
    {"CheckinTime", &CLocalConsumeInfo::CheckinTime},
    {"CheckoutTime", &CLocalConsumeInfo::CheckoutTime},
    {"TermId", &CLocalConsumeInfo::TermId},
    {"Operator", &CLocalConsumeInfo::Operator},
    {"ClassId", &CLocalConsumeInfo::ClassId},
    {"PayType", &CLocalConsumeInfo::PayType},
    {"PCClass", &CLocalConsumeInfo::PCClass},
    {"DataStatus", &CLocalConsumeInfo::DataStatus},
    {"CheckData", &CLocalConsumeInfo::CheckData},
    {"StayId", &CLocalConsumeInfo::StayId},
    {"ActionKey", &CLocalConsumeInfo::ActionKey},
};

const Field<CCheckOutInfo> kCheckOutFields[] = {
    {"checkOutTime", &CCheckOutInfo::checkOutTime},
    {"SerialNum", &CCheckOutInfo::SerialNum},
    {"ClassName", &CCheckOutInfo::ClassName},
    {"TerminalId", &CCheckOutInfo::TerminalId},
    {"UserName", &CCheckOutInfo::UserName},
    {"PersonalId", &CCheckOutInfo::PersonalId},
    {"classState", &CCheckOutInfo::classState},
    {"memberId", &CCheckOutInfo::MemberId},
    {"ClassId", &CCheckOutInfo::ClassId},
    {"BalanceMoney", &CCheckOutInfo::BalanceMoney},
    {"GuarantyMoney", &CCheckOutInfo::GuarantyMoney},
    {"returnState", &CCheckOutInfo::returnState},
    {"StayId", &CCheckOutInfo::StayId},
    {"ActionKey", &CCheckOutInfo::ActionKey},
};

template <class Row>
QJsonObject toJson(const QString& kind, const Row& row, std::span<const Field<Row>> fields)
{
    QJsonObject o{{kKind, kind}};
    for (const Field<Row>& f : fields)
        std::visit([&](auto member) { o.insert(QLatin1String(f.key), row.*member); }, f.member);
    return o;
}

// A missing or mistyped value reads as 0 or empty; `row` gives what the
// fields do not set.
template <class Row>
Row fromJson(const QJsonObject& o, std::span<const Field<Row>> fields, Row row = Row())
{
    for (const Field<Row>& f : fields) {
        const QJsonValue value = o.value(QLatin1String(f.key));
        std::visit(
            [&](auto member) {
                if constexpr (std::is_same_v<std::remove_cvref_t<decltype(row.*member)>, int>)
                    row.*member = value.toInt();
                else
                    row.*member = value.toString();
            },
            f.member);
    }
    return row;
}

// The rows of a group (a voucher's lines, a stock-in's lines) as an array
// of their fields, and back.
template <class Row, class Rows>
QJsonArray toJsonList(const Rows& rows, std::span<const Field<Row>> fields)
{
    QJsonArray list;
    for (const Row& row : rows) {
        QJsonObject o = toJson<Row>(QString(), row, fields);
        o.remove(kKind);
        list.append(o);
    }
    return list;
}

template <class Row>
QList<Row> fromJsonList(const QJsonValue& list, std::span<const Field<Row>> fields)
{
    QList<Row> rows;
    for (const QJsonValue& v : list.toArray())
        rows << fromJson<Row>(v.toObject(), fields);
    return rows;
}

} // namespace

// ---- the kinds ----------------------------------------------------------

bool isKnownKind(const QString& kind)
{
    static const QSet<QString> kinds{kCredited, kCardCredited, kReturned, kMember,       kShiftCash,
                                     kCardOpen, kMemberUpgrade, kRetail,   kStockIn, kLocalConsume,
                                     kCheckOut, kLocalCredit};
    return kinds.contains(kind);
}

QString kindOf(const QJsonValue& entry)
{
    return entry.toObject().value(kKind).toString();
}

// The member whose rows must land in order; 0 for an entry whose order does
// not matter (a shift, a stock-in, a cash sale) or of a kind this build
// does not know (kept for a build that does, and waited for by nothing).
int memberOf(const QJsonValue& entry)
{
    const QString kind = kindOf(entry);
    if (!isKnownKind(kind) || kind == kShiftCash || kind == kStockIn)
        return 0;
    return entry.toObject().value(QStringLiteral("memberId")).toInt();
}

bool holdsMember(const QJsonArray& entries, int member)
{
    for (const QJsonValue& entry : entries) {
        if (memberOf(entry) == member)
            return true;
    }
    return false;
}

// Writes one entry of a known kind (a false result leaves the database's
// error in CNomiDAL::LastError and LastFailure).
bool writeRow(const QJsonObject& row, bool* storedBefore, bool* closedElsewhere)
{
    if (closedElsewhere != nullptr)
        *closedElsewhere = false;
    CNomiDAL& dal = currentCashier()->Context().Dal();
    const QString kind = row.value(kKind).toString();
    if (kind == kLocalCredit) {
        const CCreditedInfo credited = fromJson<CCreditedInfo>(row, kCreditedFields);
        return dal.AddLocalCredit(credited.memberId, credited.creditAmount, row.value(kCreditStep).toString(), credited,
                                  storedBefore);
    }
    if (kind == kCredited)
        return dal.AddCreditedOnce(fromJson<CCreditedInfo>(row, kCreditedFields));
    if (kind == kCardCredited)
        return dal.AddCardCreditedOnce(fromJson<CCreditedInfo>(row, kCreditedFields));
    if (kind == kReturned)
        return dal.AddReturnedOnce(fromJson<CReturnedInfo>(row, kReturnedFields));
    if (kind == kMember)
        return dal.SaveMember(fromJson<CMemberBalanceInfo>(row, kMemberFields));
    if (kind == kShiftCash)
        return dal.AddShiftCashOnce(fromJson<CShiftCashInfo>(row, kShiftCashFields));
    if (kind == kCardOpen)
        return dal.AddCardOpenOnce(fromJson<CCardOpenInfo>(row, kCardOpenFields));
    if (kind == kMemberUpgrade)
        return dal.AddMemberUpgradeOnce(fromJson<CMemberUpgradeInfo>(row, kMemberUpgradeFields));
    if (kind == kLocalConsume || kind == kCheckOut) {
        // A check-out row of a cashier's action goes through the same stay
        // check as its first try: found written by its action, or its stay
        // closed by another desk (never closed again), or written once. A
        // row kept by an older version (no action of its own) is written
        // as it was.
        CNomiDAL::StayCheck stay;
        stay.fromList = true;
        bool done = false;
        bool checked = false;
        if (kind == kLocalConsume) {
            const auto info = fromJson<CLocalConsumeInfo>(row, kLocalConsumeFields, CLocalConsumeInfo::Undrawn());
            checked = !info.ActionKey.isEmpty();
            stay.stayId = info.StayId;
            done = dal.SaveLocalConsume(info, checked ? &stay : nullptr);
        } else {
            const auto info = fromJson<CCheckOutInfo>(row, kCheckOutFields);
            checked = !info.ActionKey.isEmpty();
            stay.stayId = info.StayId;
            done = dal.AddCheckOutInfo(info, checked ? &stay : nullptr);
        }
        if (done && closedElsewhere != nullptr)
            *closedElsewhere = stay.refusal != CNomiDAL::StayRefusal::None;
        return done;
    }
    if (kind == kRetail)
        return dal.AddRetailOnce(fromJson<CRetailVoucherInfo>(row, kVoucherFields),
                                 fromJsonList<CRetailDetailInfo>(row.value(kDetails), kDetailFields));
    CStoreStockIn stockIn = fromJson<CStoreStockIn>(row, kStockInFields);
    stockIn.lines = fromJsonList<CStoreStockLine>(row.value(kLines), kStockLineFields);
    return dal.RaiseStoreStock(stockIn);
}

// How a write ended: a failure without a database error of its own counts
// as one that may pass.
int failureOf(bool done)
{
    if (done)
        return CNomiDAL::NoFailure;
    const int failure = CNomiDAL::LastFailure();
    return failure == CNomiDAL::NoFailure ? int(CNomiDAL::TransientFailure) : failure;
}

namespace {

// The account of the member the entry is about, as the online-member list
// knows it now; empty when the member is not in the list.
QString onlineAccount(int memberId)
{
    CActiveMemberRecord member;
    const auto members = cashierNeighbours().members;
    if (memberId == 0 || !members || !members->FindByMemberId(memberId, member))
        return {};
    return member.netId;
}

// An entry named by a member id only, with the member's account beside it
// while the member is still in the online list (the cashier knows the
// account; the member may have left when the box names the entry).
QJsonObject withAccount(QJsonObject entry)
{
    const QString account = onlineAccount(entry.value(QStringLiteral("memberId")).toInt());
    if (!account.isEmpty())
        entry.insert(kAccount, account);
    return entry;
}

} // namespace

// The entry as the cashier is told of it: what it is, whose (the account,
// or the member id where no account is known), how much, when.
QString describe(const QJsonObject& row)
{
    using nomi::core::Money;
    using nomi::util::formatText;
    const QString kind = row.value(kKind).toString();
    auto text = [&](const char* key) { return row.value(QLatin1String(key)).toString(); };
    auto number = [&](const char* key) { return row.value(QLatin1String(key)).toInt(); };
    auto money = [&](const char* key) { return Money::FromCents(number(key)); };
    // A row that names its member by id: by the account kept with it where
    // there is one (the same words each time the entry is named: a box's
    // topic is its entry's words).
    auto whose = [&](int byId, int byAccount, const auto&... rest) {
        QString account = row.value(kAccount).toString();
        if (account.isEmpty() && kind == kMember)
            account = text("serailNum");
        return account.isEmpty() ? formatText(cashierFormat(byId), number("memberId"), rest...)
                                 : formatText(cashierFormat(byAccount), account, rest...);
    };
    if (kind == kLocalCredit)
        return formatText(cashierFormat(kTextRowLocalCredit), text("cardSerial"), money("creditAmount"),
                          text("creditDate"));
    if (kind == kCredited)
        return whose(kTextRowCredited, kTextRowCreditedByAccount, money("creditAmount"), text("creditDate"));
    if (kind == kCardCredited)
        return whose(kTextRowCardCredited, kTextRowCardCreditedByAccount, money("creditAmount"), text("creditDate"));
    if (kind == kReturned)
        return whose(kTextRowReturned, kTextRowReturnedByAccount, money("returnAmount"), text("returnDate"));
    if (kind == kMember)
        return whose(kTextRowMember, kTextRowMemberByAccount);
    if (kind == kShiftCash)
        return formatText(cashierFormat(kTextRowShiftCash), text("operator"), text("onDutyTime"), text("offDutyTime"));
    if (kind == kCardOpen)
        return DescribeCardOpenRow(number("memberId"), text("serialNum"), text("operationDateTime"));
    if (kind == kMemberUpgrade)
        return whose(kTextRowMemberUpgrade, kTextRowMemberUpgradeByAccount, text("operationTime"));
    if (kind == kLocalConsume)
        return DescribeLocalConsumeRow(number("memberId"), text("SerialNum"), number("ReturnAmount"),
                                       text("SubmitTime"));
    if (kind == kCheckOut)
        return DescribeCheckOutRow(number("memberId"), text("SerialNum"), text("checkOutTime"));
    if (kind == kRetail)
        return formatText(cashierFormat(kTextRowRetail), text("voucherNo"), text("voucherTime"));
    QStringList lines;
    for (const QJsonValue& line : row.value(kLines).toArray())
        lines << QStringLiteral("%1 x%2").arg(line.toObject().value(QStringLiteral("commodityCode")).toString())
                     .arg(line.toObject().value(QStringLiteral("quantity")).toInt());
    return formatText(cashierFormat(kTextRowStockIn), lines.join(QStringLiteral(", ")));
}

QString logName(const QJsonObject& row)
{
    return QStringLiteral("%1 row of MemberID=%2").arg(row.value(kKind).toString()).arg(row.value(QStringLiteral("memberId")).toInt());
}

QString topicOf(const QJsonObject& row)
{
    const QString intent = intentOf(row);
    if (!intent.isEmpty())
        return intent;
    QJsonObject unmarked = row;
    unmarked.remove(kChecking);
    return describe(unmarked);
}

QJsonObject markedChecking(const QJsonObject& row)
{
    QJsonObject marked = row;
    marked.insert(kChecking, true);
    return marked;
}

bool isChecking(const QJsonObject& row)
{
    return row.value(kChecking).toBool();
}

QByteArray entryKey(const QJsonObject& entry)
{
    return QJsonDocument(entry).toJson(QJsonDocument::Compact);
}

QString intentOf(const QJsonValue& entry)
{
    return entry.toObject().value(kIntent).toString();
}

// What the desk does once a row kept unsettled is booked.
QString settled(const QJsonObject& row, bool storedBefore, bool ofThisRun)
{
    const QString kind = row.value(kKind).toString();
    if (kind == kLocalCredit) {
        // Kept by this run, the desk never added the credit to the
        // member's list row. Kept by an earlier run, the list was read from
        // the member's row at start: it holds the credit when the first
        // try had landed, and not when it is written only now.
        const bool toList = ofThisRun || !storedBefore;
        return CCashierOps::SettleLocalCredit(fromJson<CCreditedInfo>(row, kCreditedFields),
                                              row.value(kCreditStep).toString(), toList);
    }
    // A check-out whose row's fate was not known: the row is stored now,
    // the check-out is finished (the member leaves the list).
    if (kind == kCheckOut)
        return CCashierOps::FinishCheckOut(fromJson<CCheckOutInfo>(row, kCheckOutFields));
    if (kind == kLocalConsume)
        return CCashierOps::FinishCheckOut(
            fromJson<CLocalConsumeInfo>(row, kLocalConsumeFields, CLocalConsumeInfo::Undrawn()));
    return {};
}

} // namespace nomi::center::pending

namespace nomi::center {

using pending::store;
using namespace pending;

bool CPendingRows::StoreCredited(const CCreditedInfo& row, Outcome* outcome)
{
    return store(withAccount(toJson<CCreditedInfo>(kCredited, row, kCreditedFields)), true, outcome);
}

bool CPendingRows::StoreCardCredited(const CCreditedInfo& row, Outcome* outcome)
{
    return store(withAccount(toJson<CCreditedInfo>(kCardCredited, row, kCreditedFields)), true, outcome);
}

bool CPendingRows::StoreReturned(const CReturnedInfo& row, Outcome* outcome)
{
    return store(withAccount(toJson<CReturnedInfo>(kReturned, row, kReturnedFields)), true, outcome);
}

bool CPendingRows::StoreMember(const CMemberBalanceInfo& row, Outcome* outcome)
{
    return store(toJson<CMemberBalanceInfo>(kMember, row, kMemberFields), false, outcome);
}

bool CPendingRows::StoreShiftCash(const CShiftCashInfo& row, Outcome* outcome)
{
    return store(toJson<CShiftCashInfo>(kShiftCash, row, kShiftCashFields), true, outcome);
}

bool CPendingRows::StoreCardOpen(const CCardOpenInfo& row, Outcome* outcome)
{
    return store(toJson<CCardOpenInfo>(kCardOpen, row, kCardOpenFields), true, outcome);
}

bool CPendingRows::StoreMemberUpgrade(const CMemberUpgradeInfo& row, Outcome* outcome)
{
    return store(withAccount(toJson<CMemberUpgradeInfo>(kMemberUpgrade, row, kMemberUpgradeFields)), true, outcome);
}

bool CPendingRows::StoreRetail(const CRetailVoucherInfo& voucher, const QList<CRetailDetailInfo>& details)
{
    return StoreRetail(voucher, details, {}, nullptr);
}

bool CPendingRows::StoreRetail(const CRetailVoucherInfo& voucher, const QList<CRetailDetailInfo>& details,
                               const std::function<QString(const QString& setAsideIn)>& refusedNotice,
                               Outcome* outcome)
{
    QJsonObject entry = toJson<CRetailVoucherInfo>(kRetail, voucher, kVoucherFields);
    entry.insert(kDetails, toJsonList<CRetailDetailInfo>(details, kDetailFields));
    return store(entry, true, outcome, refusedNotice);
}

namespace {

// A row of a local check-out set aside (the mutex held by setAsideRow).
QString setAsideEntry(const QJsonObject& entry, const QString& reason)
{
    std::lock_guard lock(g_fileMutex);
    const QString path = setAside(entry, reason);
    if (path == kSetAsideBefore)
        return QFileInfo(CPendingRows::FilePath()).absolutePath();
    if (!path.isEmpty())
        centerLog(QStringLiteral("PendingRows: %1 refused for good (%2); moved to %3").arg(logName(entry), reason, path));
    return path;
}

} // namespace

QString CPendingRows::SetAsideLocalConsume(const CLocalConsumeInfo& row, const QString& reason)
{
    return setAsideEntry(toJson<CLocalConsumeInfo>(kLocalConsume, row, kLocalConsumeFields), reason);
}

QString CPendingRows::SetAsideCheckOut(const CCheckOutInfo& row, const QString& reason)
{
    return setAsideEntry(toJson<CCheckOutInfo>(kCheckOut, row, kCheckOutFields), reason);
}

QString CPendingRows::DescribeLocalConsume(const CLocalConsumeInfo& row)
{
    return describe(toJson<CLocalConsumeInfo>(kLocalConsume, row, kLocalConsumeFields));
}

QString CPendingRows::DescribeCheckOut(const CCheckOutInfo& row)
{
    return describe(toJson<CCheckOutInfo>(kCheckOut, row, kCheckOutFields));
}

void CPendingRows::Tell(const QString& text)
{
    showNotices({text});
}

bool CPendingRows::KeepUnsettledLocalCredit(const CCreditedInfo& credited, const QString& creditStep)
{
    QJsonObject entry = toJson<CCreditedInfo>(kLocalCredit, credited, kCreditedFields);
    entry.insert(kCreditStep, creditStep);
    entry.insert(kIntent,
                 nomi::core::db::MoneyIntentKey{credited.creditDate, credited.serialNo, credited.CashRegisterID}.Text());
    return keepUnsettled(entry);
}

namespace {

// Keeps a check-out's row whose write's answer never came, under the
// check-out's key.
bool keepCheckOutRow(QJsonObject entry, int memberId, const QString& time)
{
    entry.insert(kIntent, CPendingRows::CheckOutIntent(memberId, time));
    return keepUnsettled(entry);
}

// The journal's entries as they are now (the mutex taken here); the
// notices of reading it are shown.
QJsonArray entriesNow()
{
    Notices notices;
    QJsonArray entries;
    {
        std::lock_guard lock(g_fileMutex);
        entries = readEntries(notices);
    }
    showNotices(notices);
    return entries;
}

// The member's entry of that kind kept under a key (being checked).
std::optional<QJsonObject> unsettledOf(int memberId, const QString& kind)
{
    for (const QJsonValue& entry : entriesNow()) {
        if (kindOf(entry) == kind && memberOf(entry) == memberId && !intentOf(entry).isEmpty())
            return entry.toObject();
    }
    return std::nullopt;
}

bool isCheckOutKind(const QString& kind)
{
    return kind == kLocalConsume || kind == kCheckOut;
}

} // namespace

QList<CCreditedInfo> CPendingRows::CreditsBeingChecked(int memberId)
{
    QList<CCreditedInfo> credits;
    for (const QJsonValue& entry : entriesNow()) {
        const QString kind = kindOf(entry);
        const QJsonObject row = entry.toObject();
        const bool credit = (kind == kLocalCredit && !intentOf(entry).isEmpty())
                            || ((kind == kCredited || kind == kCardCredited) && isChecking(row));
        if (credit && memberOf(entry) == memberId)
            credits << fromJson<CCreditedInfo>(row, kCreditedFields);
    }
    return credits;
}

QString CPendingRows::CheckOutIntent(int memberId, const QString& time)
{
    return QStringLiteral("checkout|%1|%2").arg(memberId).arg(time);
}

QString CPendingRows::CheckOutKeyOf(const QString& actionKey, const QString& time)
{
    return actionKey.isEmpty() ? time : actionKey;
}

bool CPendingRows::KeepUnsettledCheckOut(const CCheckOutInfo& row)
{
    return keepCheckOutRow(toJson<CCheckOutInfo>(kCheckOut, row, kCheckOutFields), row.MemberId,
                           CheckOutKeyOf(row.ActionKey, row.checkOutTime));
}

bool CPendingRows::KeepUnsettledLocalConsume(const CLocalConsumeInfo& row)
{
    return keepCheckOutRow(toJson<CLocalConsumeInfo>(kLocalConsume, row, kLocalConsumeFields), row.MemberId,
                           CheckOutKeyOf(row.ActionKey, row.SubmitTime));
}

std::optional<CCheckOutInfo> CPendingRows::CheckOutBeingChecked(int memberId)
{
    const std::optional<QJsonObject> entry = unsettledOf(memberId, kCheckOut);
    if (!entry)
        return std::nullopt;
    return fromJson<CCheckOutInfo>(*entry, kCheckOutFields);
}

std::optional<CLocalConsumeInfo> CPendingRows::LocalConsumeBeingChecked(int memberId)
{
    const std::optional<QJsonObject> entry = unsettledOf(memberId, kLocalConsume);
    if (!entry)
        return std::nullopt;
    return fromJson<CLocalConsumeInfo>(*entry, kLocalConsumeFields, CLocalConsumeInfo::Undrawn());
}

bool CPendingRows::SettleByTry(const QString& intent)
{
    Notices notices;
    bool first = false;
    {
        std::lock_guard lock(g_fileMutex);
        QJsonArray rows = readEntries(notices);
        for (qsizetype i = rows.size() - 1; i >= 0; --i) {
            if (intentOf(rows.at(i)) == intent) {
                forgetEntry(entryKey(rows.at(i).toObject()));
                rows.removeAt(i);
            }
        }
        saveEntries(rows);
    }
    bool ofThisRun = false;
    first = settleKey(intent, &ofThisRun);
    if (first)
        centerLog(QStringLiteral("PendingRows: the row of intent %1 is settled by a further try").arg(intent));
    showNotices(notices);
    return first;
}

bool CPendingRows::HoldsCheckOutRowOf(int memberId)
{
    for (const QJsonValue& entry : entriesNow()) {
        if (isCheckOutKind(kindOf(entry)) && memberOf(entry) == memberId)
            return true;
    }
    return false;
}

int CPendingRows::CheckOutsBeingChecked()
{
    int count = 0;
    for (const QJsonValue& entry : entriesNow()) {
        if (isCheckOutKind(kindOf(entry)) && !intentOf(entry).isEmpty())
            ++count;
    }
    return count;
}

QStringList CPendingRows::CheckOutRowsNotStored()
{
    QStringList rows;
    const QString folder = QFileInfo(FilePath()).absolutePath();
    for (const QJsonValue& entry : entriesNow()) {
        if (isCheckOutKind(kindOf(entry)))
            rows << nomi::util::formatText(cashierFormat(kTextRowWaitsInJournal), describe(entry.toObject()), FilePath());
    }
    // A row set aside names the file that holds it, which the cashier's
    // administrator moves into the Retry folder; with more than three such
    // files, the folder, how many they are and their names' pattern.
    QList<PendingJournal::SetAside> aside;
    QStringList files;
    for (const PendingJournal::SetAside& entry : journal().setAsideEntriesWithFiles()) {
        if (!isCheckOutKind(kindOf(entry.entry)))
            continue;
        aside << entry;
        if (!files.contains(entry.file))
            files << entry.file;
    }
    if (files.size() > 3) {
        rows << nomi::util::formatText(cashierFormat(kTextRowsSetAsideMany), int(aside.size()),
                                       QDir::toNativeSeparators(folder), int(files.size()),
                                       journal().setAsideNamePattern());
        return rows;
    }
    for (const PendingJournal::SetAside& entry : aside)
        rows << nomi::util::formatText(cashierFormat(kTextRowSetAsideWaits), describe(entry.entry),
                                       QDir::toNativeSeparators(entry.file));
    return rows;
}

bool CPendingRows::StoreStockIn(const CStoreStockIn& stockIn, Outcome* outcome)
{
    CStoreStockIn keyed = stockIn;
    if (keyed.key.isEmpty())
        keyed.key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QJsonObject entry = toJson<CStoreStockIn>(kStockIn, keyed, kStockInFields);
    entry.insert(kLines, toJsonList<CStoreStockLine>(keyed.lines, kStockLineFields));
    return store(entry, true, outcome);
}

} // namespace nomi::center
