#include "center/cashier/pendingrows.h"

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/cashiertexts.h"
#include "center/cashier/currentcashier.h"
#include "center/link/centerenv.h"
#include "core/db/nomidal.h"
#include "core/util/workfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUuid>

#include <mutex>
#include <span>
#include <type_traits>
#include <variant>

namespace nomi::center {

namespace {

// The file is read and rewritten by the GUI thread and the check thread.
std::recursive_mutex g_fileMutex;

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
const QString kDetails = QStringLiteral("details");
const QString kLines = QStringLiteral("lines");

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

template <class Row>
QJsonObject toJson(const QString& kind, const Row& row, std::span<const Field<Row>> fields)
{
    QJsonObject o{{kKind, kind}};
    for (const Field<Row>& f : fields)
        std::visit([&](auto member) { o.insert(QLatin1String(f.key), row.*member); }, f.member);
    return o;
}

// A missing or mistyped value reads as 0 or empty.
template <class Row>
Row fromJson(const QJsonObject& o, std::span<const Field<Row>> fields)
{
    Row row;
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

QJsonArray readFile()
{
    QFile file(CPendingRows::FilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    return doc.array();
}

bool writeFile(const QJsonArray& rows)
{
    const QString path = CPendingRows::FilePath();
    if (rows.isEmpty())
        return !QFile::exists(path) || QFile::remove(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(rows).toJson(QJsonDocument::Indented));
    return file.commit();
}

CNomiDAL& dal()
{
    return currentCashier()->Context().Dal();
}

bool writeRow(const QJsonObject& row)
{
    const QString kind = row.value(kKind).toString();
    if (kind == kCredited)
        return dal().AddCreditedOnce(fromJson<CCreditedInfo>(row, kCreditedFields));
    if (kind == kCardCredited)
        return dal().AddCardCreditedOnce(fromJson<CCreditedInfo>(row, kCreditedFields));
    if (kind == kReturned)
        return dal().AddReturnedOnce(fromJson<CReturnedInfo>(row, kReturnedFields));
    if (kind == kMember)
        return dal().SaveMember(fromJson<CMemberBalanceInfo>(row, kMemberFields));
    if (kind == kShiftCash)
        return dal().AddShiftCashOnce(fromJson<CShiftCashInfo>(row, kShiftCashFields));
    if (kind == kCardOpen)
        return dal().AddCardOpenOnce(fromJson<CCardOpenInfo>(row, kCardOpenFields));
    if (kind == kMemberUpgrade)
        return dal().AddMemberUpgradeOnce(fromJson<CMemberUpgradeInfo>(row, kMemberUpgradeFields));
    if (kind == kRetail)
        return dal().AddRetailOnce(fromJson<CRetailVoucherInfo>(row, kVoucherFields),
                                   fromJsonList<CRetailDetailInfo>(row.value(kDetails), kDetailFields));
    if (kind == kStockIn) {
        CStoreStockIn stockIn = fromJson<CStoreStockIn>(row, kStockInFields);
        stockIn.lines = fromJsonList<CStoreStockLine>(row.value(kLines), kStockLineFields);
        return dal().RaiseStoreStock(stockIn);
    }
    centerLog(QStringLiteral("PendingRows: unknown row kind %1 dropped").arg(kind));
    return true;
}

// Keeps the row for a later pass. A member row replaces an older one of the
// same member, which it supersedes.
bool keep(const QJsonObject& row)
{
    QJsonArray rows = readFile();
    if (row.value(kKind).toString() == kMember) {
        for (qsizetype i = rows.size() - 1; i >= 0; --i) {
            const QJsonObject old = rows.at(i).toObject();
            if (old.value(kKind).toString() == kMember && old.value(QStringLiteral("memberId")) == row.value(QStringLiteral("memberId")))
                rows.removeAt(i);
        }
    }
    rows.append(row);
    return writeFile(rows);
}

bool store(const QJsonObject& row, bool tellCashier)
{
    std::lock_guard lock(g_fileMutex);
    // Earlier rows first: the file keeps the order in which the center did
    // the work (a member row before the closing of that member).
    if (CPendingRows::Complete() == 0 && writeRow(row))
        return true;
    const QString error = CNomiDAL::LastError();
    const bool kept = keep(row);
    centerLog(QStringLiteral("PendingRows: %1 row of MemberID=%2 not stored (%3); %4")
                  .arg(row.value(kKind).toString())
                  .arg(row.value(QStringLiteral("memberId")).toInt())
                  .arg(error, kept ? QStringLiteral("kept for a later pass") : QStringLiteral("could not be kept")));
    if (tellCashier) {
        QString box = nomi::util::formatText(cashierFormat(kTextDbWriteFailed), error);
        box += u'\n' + cashierText(kept ? kTextPendingKept : kTextPendingLost);
        cashierNeighbours().desktop->MsgBox(box);
    }
    return false;
}

} // namespace

QString CPendingRows::FilePath()
{
    return nomi::core::workPath(QStringLiteral("NomiTemp/PendingRows.json"));
}

int CPendingRows::Count()
{
    std::lock_guard lock(g_fileMutex);
    return int(readFile().size());
}

int CPendingRows::Complete()
{
    std::lock_guard lock(g_fileMutex);
    QJsonArray rows = readFile();
    if (rows.isEmpty())
        return 0;
    qsizetype done = 0;
    while (done < rows.size() && writeRow(rows.at(done).toObject()))
        ++done;
    if (done == 0)
        return int(rows.size());
    for (qsizetype i = 0; i < done; ++i)
        rows.removeFirst();
    if (!writeFile(rows))
        centerLog(QStringLiteral("PendingRows: %1 rows written but the file could not be updated").arg(done));
    else
        centerLog(QStringLiteral("PendingRows: %1 kept rows written, %2 left").arg(done).arg(rows.size()));
    return int(rows.size());
}

bool CPendingRows::StoreCredited(const CCreditedInfo& row)
{
    return store(toJson<CCreditedInfo>(kCredited, row, kCreditedFields), true);
}

bool CPendingRows::StoreCardCredited(const CCreditedInfo& row)
{
    return store(toJson<CCreditedInfo>(kCardCredited, row, kCreditedFields), true);
}

bool CPendingRows::StoreReturned(const CReturnedInfo& row)
{
    return store(toJson<CReturnedInfo>(kReturned, row, kReturnedFields), true);
}

bool CPendingRows::StoreMember(const CMemberBalanceInfo& row)
{
    return store(toJson<CMemberBalanceInfo>(kMember, row, kMemberFields), false);
}

bool CPendingRows::StoreShiftCash(const CShiftCashInfo& row)
{
    return store(toJson<CShiftCashInfo>(kShiftCash, row, kShiftCashFields), true);
}

bool CPendingRows::StoreCardOpen(const CCardOpenInfo& row)
{
    return store(toJson<CCardOpenInfo>(kCardOpen, row, kCardOpenFields), true);
}

bool CPendingRows::StoreMemberUpgrade(const CMemberUpgradeInfo& row)
{
    return store(toJson<CMemberUpgradeInfo>(kMemberUpgrade, row, kMemberUpgradeFields), true);
}

bool CPendingRows::StoreRetail(const CRetailVoucherInfo& voucher, const QList<CRetailDetailInfo>& details)
{
    QJsonObject entry = toJson<CRetailVoucherInfo>(kRetail, voucher, kVoucherFields);
    entry.insert(kDetails, toJsonList<CRetailDetailInfo>(details, kDetailFields));
    return store(entry, true);
}

bool CPendingRows::StoreStockIn(const CStoreStockIn& stockIn)
{
    CStoreStockIn keyed = stockIn;
    if (keyed.key.isEmpty())
        keyed.key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QJsonObject entry = toJson<CStoreStockIn>(kStockIn, keyed, kStockInFields);
    entry.insert(kLines, toJsonList<CStoreStockLine>(keyed.lines, kStockLineFields));
    return store(entry, true);
}

} // namespace nomi::center
