#include "center/cashier/pendingrows.h"

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/cashiertexts.h"
#include "center/cashier/currentcashier.h"
#include "center/cashier/pendingjournal.h"
#include "center/link/centerenv.h"
#include "core/db/nomidal.h"
#include "core/util/money.h"
#include "core/util/workfolder.h"
#include "platform/text/durablefile.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <span>
#include <type_traits>
#include <variant>

namespace nomi::center {

namespace {

// The journal is used by the GUI thread and the online-member check
// thread. The mutex is held only while the file is read or written and the
// state below is looked at; the database is written without it and the
// cashier is told after it is released.
std::mutex g_fileMutex;
// A pass is writing the journal's entries to the database (one at a time).
bool g_passRunning = false;
std::condition_variable g_passEnded;
// Members whose row is being written straight to the database by a store:
// their later rows wait in the journal behind it.
QHash<int, int> g_busyMembers;
// The last time the database could not be reached, and the error then:
// for a short while after it, rows are kept without a new attempt, so that
// not every balance answer waits for the connect time-out.
std::optional<std::chrono::steady_clock::time_point> g_unreachableAt;
QString g_unreachableError;
std::chrono::milliseconds g_unreachablePause{20000};
// Members whose entries a pass left in the journal after a refusal, with
// the database's error and its kind: what a later row of theirs, waiting
// behind them, tells the cashier.
struct Held {
    QString error;
    int failure = CNomiDAL::TransientFailure;
};
QHash<int, Held> g_heldErrors;
// Entries of the journal that wait for a fault of the database (its
// error), by their key, and the faults the cashier has been told of. A
// fault is told once, when the first row that tells waits for it; once no
// entry waits for it any more it has passed, and should it come back it is
// told again. An entry that leaves the journal in any way (written, set
// aside, replaced by a newer member row, in a file that could not be read)
// leaves the record with it.
QHash<QByteArray, QString> g_waitingFor;
QHash<QString, int> g_faultRows;  // how many entries wait for each fault
QSet<QString> g_toldFaults;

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

// ---- the kinds ----------------------------------------------------------

bool isKnownKind(const QString& kind)
{
    static const QSet<QString> kinds{kCredited, kCardCredited, kReturned,      kMember, kShiftCash,
                                     kCardOpen, kMemberUpgrade, kRetail, kStockIn};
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
bool writeRow(const QJsonObject& row)
{
    CNomiDAL& dal = currentCashier()->Context().Dal();
    const QString kind = row.value(kKind).toString();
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

// The entry as the cashier is told of it: what it is, whose, how much, when.
QString describe(const QJsonObject& row)
{
    using nomi::core::Money;
    using nomi::util::formatText;
    const QString kind = row.value(kKind).toString();
    auto text = [&](const char* key) { return row.value(QLatin1String(key)).toString(); };
    auto number = [&](const char* key) { return row.value(QLatin1String(key)).toInt(); };
    auto money = [&](const char* key) { return Money::FromCents(number(key)); };
    if (kind == kCredited)
        return formatText(cashierFormat(kTextRowCredited), number("memberId"), money("creditAmount"), text("creditDate"));
    if (kind == kCardCredited)
        return formatText(cashierFormat(kTextRowCardCredited), number("memberId"), money("creditAmount"),
                          text("creditDate"));
    if (kind == kReturned)
        return formatText(cashierFormat(kTextRowReturned), number("memberId"), money("returnAmount"), text("returnDate"));
    if (kind == kMember)
        return formatText(cashierFormat(kTextRowMember), number("memberId"));
    if (kind == kShiftCash)
        return formatText(cashierFormat(kTextRowShiftCash), text("operator"), text("onDutyTime"), text("offDutyTime"));
    if (kind == kCardOpen)
        return formatText(cashierFormat(kTextRowCardOpen), number("memberId"), text("serialNum"),
                          text("operationDateTime"));
    if (kind == kMemberUpgrade)
        return formatText(cashierFormat(kTextRowMemberUpgrade), number("memberId"), text("operationTime"));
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

// ---- the file --------------------------------------------------------------

PendingJournal journal()
{
    return PendingJournal(CPendingRows::FilePath());
}

// What the cashier is to be told once the mutex is released.
using Notices = QStringList;

void forgetGone(const QJsonArray& entries);

// The journal's entries (the mutex held). An unreadable file is moved
// aside, logged, and the cashier told; `writable` false when it could not
// even be moved. Entries no longer in the journal leave the record of
// faults.
QJsonArray readJournal(Notices& notices, bool* writable = nullptr)
{
    const PendingJournal::Contents contents = journal().read(QDateTime::currentDateTime());
    if (contents.writable)
        forgetGone(contents.entries);
    if (writable)
        *writable = contents.writable;
    if (!contents.problem.isEmpty()) {
        const QString place = contents.movedTo.isEmpty() ? QStringLiteral("left where it is, nothing is written over it")
                                                         : QStringLiteral("kept as %1").arg(contents.movedTo);
        centerLog(QStringLiteral("PendingRows: %1 cannot be read (%2); %3")
                      .arg(CPendingRows::FilePath(), contents.problem, place));
        notices << nomi::util::formatText(cashierFormat(kTextPendingUnreadable), contents.problem,
                                          contents.movedTo.isEmpty() ? CPendingRows::FilePath() : contents.movedTo);
    }
    return contents.entries;
}

QByteArray entryKey(const QJsonObject& entry)
{
    return QJsonDocument(entry).toJson(QJsonDocument::Compact);
}

// ---- the faults rows wait for (the mutex held) -----------------------------

bool faultHeld(const QString& fault)
{
    return g_faultRows.contains(fault);
}

// The entry of that key waits for no fault any more; a fault no other
// entry waits for has passed.
void forgetEntry(const QByteArray& key)
{
    const auto it = g_waitingFor.constFind(key);
    if (it == g_waitingFor.constEnd())
        return;
    const QString fault = it.value();
    g_waitingFor.erase(it);
    if (--g_faultRows[fault] > 0)
        return;
    g_faultRows.remove(fault);
    g_toldFaults.remove(fault);
    centerLog(QStringLiteral("PendingRows: no kept row waits any more for: %1").arg(fault));
}

// Forgets the entries that are not among `entries` (the journal as it is).
void forgetGone(const QJsonArray& entries)
{
    if (g_waitingFor.isEmpty())
        return;
    QSet<QByteArray> present;
    for (const QJsonValue& entry : entries)
        present.insert(entryKey(entry.toObject()));
    const QList<QByteArray> keys = g_waitingFor.keys();
    for (const QByteArray& key : keys) {
        if (!present.contains(key))
            forgetEntry(key);
    }
}

struct Noted {
    bool newFault = false;  // no entry waited for it before
    bool tell = false;      // the cashier is to be told of it now
};

// Notes that an entry of the journal waits for a fault. With `tells` the
// cashier is to be told of the fault unless told already.
Noted noteFault(const QJsonObject& row, const QString& fault, bool tells)
{
    const QByteArray key = entryKey(row);
    Noted noted;
    noted.newFault = !faultHeld(fault);
    if (g_waitingFor.value(key) != fault) {
        forgetEntry(key);
        g_waitingFor.insert(key, fault);
        ++g_faultRows[fault];
    }
    if (tells && !g_toldFaults.contains(fault)) {
        g_toldFaults.insert(fault);
        noted.tell = true;
    }
    return noted;
}

// Saves the journal's entries (the mutex held); entries no longer among
// them leave the record of faults.
bool saveEntries(const QJsonArray& rows)
{
    if (!journal().write(rows))
        return false;
    forgetGone(rows);
    return true;
}

// Entries set aside: the same entry refused again (a member row comes with
// every balance answer) is not set aside or told twice. Read from the side
// files at start, so that a restart does not set it aside again.
QSet<QByteArray> g_setAside;
const QString kSetAsideBefore = QStringLiteral("<set aside before>");

// Retry files that are not lists of entries, with the problem: logged and
// told once, and again should a file be unreadable anew after it was read.
QSet<QString> g_retryProblemsTold;

// Takes the entries of the files put back by the administrator (and, with
// `misSetSideFiles`, of the side files an earlier build set aside for a
// database that was not set up right) into the journal, before its
// entries: they are older. The files go once the journal is saved. The
// mutex held.
void takeBack(Notices& notices, bool misSetSideFiles)
{
    const PendingJournal::TakenBack back = journal().takeBack(misSetSideFiles);
    QSet<QString> problems;
    for (const PendingJournal::Unreadable& file : back.problems) {
        const QString problem = QStringLiteral("%1: %2").arg(file.path, file.problem);
        problems.insert(problem);
        if (g_retryProblemsTold.contains(problem))
            continue;
        centerLog(QStringLiteral("PendingRows: %1; the file is left where it is until it is mended").arg(problem));
        notices << nomi::util::formatText(cashierFormat(kTextPendingRetryUnreadable), file.path, file.problem);
    }
    g_retryProblemsTold = problems;
    if (back.files.isEmpty())
        return;
    bool writable = true;
    const QJsonArray rows = readJournal(notices, &writable);
    if (!writable)
        return;
    QJsonArray merged = back.entries;
    for (const QJsonValue& row : rows)
        merged.append(row);
    if (!saveEntries(merged)) {
        centerLog(QStringLiteral("PendingRows: the rows of %1 could not be taken back").arg(back.files.join(u' ')));
        return;
    }
    // Should a file stay, its rows come back once more: their once-only
    // keys keep them from landing twice.
    for (const QString& file : back.files)
        nomi::platform::removeFileDurably(file);
    for (const QJsonValue& entry : back.entries)
        g_setAside.remove(entryKey(entry.toObject()));
    centerLog(QStringLiteral("PendingRows: %1 rows taken back into the journal from %2")
                  .arg(back.entries.size())
                  .arg(back.files.join(QStringLiteral(", "))));
}

// The journal of this work folder, looked at for the first time in this
// run: a journal and side files of the old place (NomiTemp) are taken
// over, side files of a mis-set database come back, and the entries set
// aside are noted. The mutex held.
QString g_startedFor;
void startUp(Notices& notices)
{
    const QString path = CPendingRows::FilePath();
    if (g_startedFor == path)
        return;
    g_startedFor = path;
    g_setAside.clear();
    g_waitingFor.clear();
    g_faultRows.clear();
    g_toldFaults.clear();
    g_retryProblemsTold.clear();
    const QString oldPath = nomi::core::workPath(QStringLiteral("NomiTemp/PendingRows.json"));
    const PendingJournal::TakenOver over = journal().takeOver(oldPath, QDateTime::currentDateTime());
    for (const QString& line : over.lines)
        centerLog(QStringLiteral("PendingRows: %1").arg(line));
    for (const PendingJournal::Unreadable& file : over.unreadable)
        notices << nomi::util::formatText(cashierFormat(kTextPendingUnreadable), file.problem, file.path);
    takeBack(notices, true);
    for (const QJsonObject& entry : journal().setAsideEntries())
        g_setAside.insert(entryKey(entry));
}

// The journal's entries (the mutex held), after taking over what the
// journal's first look in this run and the Retry folder give.
QJsonArray readEntries(Notices& notices, bool* writable = nullptr)
{
    startUp(notices);
    takeBack(notices, false);
    return readJournal(notices, writable);
}

enum class Kept {
    Added,       // in the journal
    Superseded,  // a newer member row of the member is kept already
    Failed,      // the journal could not be written
};

// Keeps the row for a later pass (the mutex held). A member row replaces
// older ones of that member, which it supersedes. With `beforeMember` the
// row goes before the first entry of its member: those were kept while the
// row itself was on its way to the database, so they came after it.
Kept keep(const QJsonObject& row, bool beforeMember, Notices& notices)
{
    bool writable = true;
    QJsonArray rows = readEntries(notices, &writable);
    if (!writable)
        return Kept::Failed;
    const int member = memberOf(row);
    const bool memberRow = row.value(kKind).toString() == kMember;
    qsizetype at = rows.size();
    if (beforeMember && member != 0) {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (memberOf(rows.at(i)) != member)
                continue;
            // A newer member row of that member is kept already.
            if (memberRow && kindOf(rows.at(i)) == kMember)
                return Kept::Superseded;
            at = qMin(at, i);
        }
    }
    if (memberRow) {
        for (qsizetype i = rows.size() - 1; i >= 0; --i) {
            if (kindOf(rows.at(i)) == kMember && memberOf(rows.at(i)) == member) {
                rows.removeAt(i);
                if (i < at)
                    --at;
            }
        }
    }
    rows.insert(at, row);
    return saveEntries(rows) ? Kept::Added : Kept::Failed;
}

// ---- the unreachable database ----------------------------------------------

bool recentlyUnreachable(QString* error)
{
    if (!g_unreachableAt)
        return false;
    if (std::chrono::steady_clock::now() - *g_unreachableAt >= g_unreachablePause) {
        g_unreachableAt.reset();
        return false;
    }
    if (error)
        *error = g_unreachableError;
    return true;
}

// Notes how a write failed (the mutex held): a database that cannot be
// reached is remembered for a while, anything else forgets it.
void noteOutcome(int failure, const QString& error)
{
    if (failure == CNomiDAL::Unreachable || failure == CNomiDAL::LinkLost) {
        g_unreachableAt = std::chrono::steady_clock::now();
        g_unreachableError = error;
    } else {
        g_unreachableAt.reset();
    }
}

QString refusedNotice(const QJsonObject& row, const QString& reason, const QString& path)
{
    return nomi::util::formatText(cashierFormat(kTextPendingRefused), describe(row), reason, path);
}

QString misSetNotice(const QJsonObject& row, const QString& fault)
{
    return nomi::util::formatText(cashierFormat(kTextPendingMisSet), describe(row), fault, CPendingRows::FilePath());
}

void showNotices(const Notices& notices)
{
    const auto desktop = cashierNeighbours().desktop;
    if (!desktop)
        return;
    for (const QString& text : notices)
        desktop->MsgBox(text);
}

// Moves an entry the database refuses for good to a file of its own (the
// mutex held): its path, kSetAsideBefore for an entry set aside already,
// empty when no file could be written.
QString setAside(const QJsonObject& entry, const QString& reason)
{
    const QByteArray key = entryKey(entry);
    if (g_setAside.contains(key))
        return kSetAsideBefore;
    const QString path = journal().setAside(entry, reason, QDateTime::currentDateTime());
    if (!path.isEmpty())
        g_setAside.insert(key);
    return path;
}

// The fault a row waits for: the database's error, or why the row waits
// without one of its own.
QString faultText(const QString& error)
{
    return error.isEmpty() ? cashierText(kTextPendingWaitsBehind) : error;
}

// Why rows wait, for the log.
QString waitReason(int failure)
{
    switch (failure) {
    case CNomiDAL::MisSet:
        return QStringLiteral("the database is not set up right");
    case CNomiDAL::Unreachable:
    case CNomiDAL::LinkLost:
        return QStringLiteral("the database cannot be reached");
    default:
        return QStringLiteral("a fault of the database");
    }
}

// ---- the pass --------------------------------------------------------------

// The kinds this build does not know that were logged already.
QSet<QString> g_unknownKindsLogged;

// Writes the journal's entries in the order they were kept, the database
// unlocked. Written entries leave the file; one the database refuses for
// good moves to a file of its own (the cashier told) and stops nothing;
// after any other failure the entry stays, and so do the later entries of
// its member; an unreachable database ends the pass. Entries of a kind
// this build does not know stay. With `wait`, a pass running on another
// thread is waited for and this one runs after it; without, this one is
// left out. The entries left.
int pass(Notices& notices, bool wait)
{
    QJsonArray entries;
    {
        std::unique_lock lock(g_fileMutex);
        if (g_passRunning) {
            if (!wait)
                return int(readEntries(notices).size());
            g_passEnded.wait(lock, [] { return !g_passRunning; });
        }
        entries = readEntries(notices);
        if (entries.isEmpty() || recentlyUnreachable(nullptr))
            return int(entries.size());
        for (const QJsonValue& entry : entries) {
            const QString kind = kindOf(entry);
            if (!isKnownKind(kind) && !g_unknownKindsLogged.contains(kind)) {
                g_unknownKindsLogged.insert(kind);
                centerLog(QStringLiteral("PendingRows: rows of kind \"%1\" are kept for a program that knows them")
                              .arg(kind));
            }
        }
        g_passRunning = true;
    }

    struct Refused {
        QJsonObject entry;
        QString reason;
    };
    QList<QJsonValue> written;
    QList<Refused> refused;
    QSet<int> held;
    // The faults this pass met first, with their kind and rows: one line
    // each in the log.
    struct Met {
        int failure = CNomiDAL::TransientFailure;
        int rows = 0;
    };
    QHash<QString, Met> newFaults;
    // The fault an entry of each held member waits for: the member's later
    // entries wait for it too.
    QHash<int, QString> heldFor;
    for (const QJsonValue& entry : entries) {
        if (!isKnownKind(kindOf(entry)))
            continue;
        const int member = memberOf(entry);
        if (member != 0 && held.contains(member)) {
            if (heldFor.contains(member)) {
                const QString fault = heldFor.value(member);
                std::lock_guard lock(g_fileMutex);
                noteFault(entry.toObject(), fault, false);
                if (newFaults.contains(fault))
                    ++newFaults[fault].rows;
            }
            continue;
        }
        {
            std::lock_guard lock(g_fileMutex);
            if (member != 0 && g_busyMembers.contains(member)) {
                held.insert(member);
                continue;
            }
        }
        CNomiDAL::ClearLastError();
        const QJsonObject row = entry.toObject();
        const bool done = writeRow(row);
        const int failure = failureOf(done);
        const QString error = CNomiDAL::LastError();
        {
            std::lock_guard lock(g_fileMutex);
            noteOutcome(failure, error);
            if (member != 0 && !done && failure != CNomiDAL::PermanentFailure)
                g_heldErrors.insert(member, Held{error, failure});
            else if (member != 0)
                g_heldErrors.remove(member);
            if (done || failure == CNomiDAL::PermanentFailure) {
                forgetEntry(entryKey(row));
            } else {
                // A pass tells the cashier only what the administrator must
                // mend; any other fault is told with the next row the
                // cashier makes that waits for it.
                const QString fault = faultText(error);
                const Noted noted = noteFault(row, fault, failure == CNomiDAL::MisSet);
                if (member != 0)
                    heldFor.insert(member, fault);
                if (noted.newFault || newFaults.contains(fault)) {
                    Met& met = newFaults[fault];
                    met.failure = failure;
                    ++met.rows;
                }
                if (noted.tell)
                    notices << misSetNotice(row, fault);
            }
        }
        if (done) {
            written << entry;
        } else if (failure == CNomiDAL::PermanentFailure) {
            refused << Refused{row, error};
        } else if (failure == CNomiDAL::Unreachable || failure == CNomiDAL::LinkLost) {
            break;
        } else if (member != 0) {
            held.insert(member);
        }
    }

    for (auto it = newFaults.cbegin(); it != newFaults.cend(); ++it)
        centerLog(QStringLiteral("PendingRows: %1 kept rows wait, %2 (%3)")
                      .arg(it.value().rows)
                      .arg(waitReason(it.value().failure), it.key()));

    std::lock_guard lock(g_fileMutex);
    g_passRunning = false;
    g_passEnded.notify_all();
    if (written.isEmpty() && refused.isEmpty())
        return int(entries.size());
    // The file as it is now: rows kept meanwhile follow the ones read.
    bool writable = true;
    QJsonArray rows = readEntries(notices, &writable);
    auto drop = [&rows](const QJsonValue& entry) {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows.at(i) == entry) {
                rows.removeAt(i);
                return;
            }
        }
    };
    for (const QJsonValue& entry : written)
        drop(entry);
    for (const Refused& r : refused) {
        const QString path = setAside(r.entry, r.reason);
        if (path == kSetAsideBefore) {
            drop(r.entry);
            continue;
        }
        if (path.isEmpty()) {
            centerLog(QStringLiteral("PendingRows: %1 refused for good (%2); it stays, no file of its own could be written")
                          .arg(logName(r.entry), r.reason));
            continue;
        }
        drop(r.entry);
        centerLog(QStringLiteral("PendingRows: %1 refused for good (%2); moved to %3").arg(logName(r.entry), r.reason, path));
        notices << refusedNotice(r.entry, r.reason, path);
    }
    if (!writable || !saveEntries(rows)) {
        centerLog(QStringLiteral("PendingRows: %1 rows written but the file could not be updated").arg(written.size()));
        return int(rows.size());
    }
    centerLog(QStringLiteral("PendingRows: %1 kept rows written, %2 left").arg(written.size()).arg(rows.size()));
    return int(rows.size());
}

// ---- storing a row -----------------------------------------------------------

using RefusedNotice = std::function<QString(const QString& setAsideIn)>;

void setOutcome(CPendingRows::Outcome* outcome, CPendingRows::Outcome value)
{
    if (outcome)
        *outcome = value;
}

bool store(const QJsonObject& row, bool tellCashier, CPendingRows::Outcome* outcome,
           const RefusedNotice& ownNotice = {})
{
    Notices notices;
    // Earlier rows first: the file keeps the order in which the center did
    // the work (a member row before the closing of that member).
    pass(notices, false);

    const int member = memberOf(row);
    bool direct = false;
    QString error;
    int failure = CNomiDAL::TransientFailure;
    {
        std::unique_lock lock(g_fileMutex);
        QJsonArray entries = readEntries(notices);
        // Earlier rows of the member in a pass of another thread: that pass
        // is waited for, and then this thread's own.
        if (member != 0 && g_passRunning && holdsMember(entries, member)) {
            lock.unlock();
            pass(notices, true);
            lock.lock();
            entries = readEntries(notices);
        }
        const bool waits = member != 0 && (holdsMember(entries, member) || g_busyMembers.contains(member));
        if (recentlyUnreachable(&error)) {
            failure = CNomiDAL::Unreachable;
        } else if (waits) {
            const Held held = g_heldErrors.value(member);
            error = held.error;
            if (held.failure == CNomiDAL::MisSet)
                failure = CNomiDAL::MisSet;
        } else {
            direct = true;
            if (member != 0)
                ++g_busyMembers[member];
        }
    }

    if (direct) {
        CNomiDAL::ClearLastError();
        const bool done = writeRow(row);
        failure = failureOf(done);
        error = CNomiDAL::LastError();
    }

    Kept kept = Kept::Failed;
    Noted noted;
    QString aside;
    {
        std::lock_guard lock(g_fileMutex);
        if (direct) {
            noteOutcome(failure, error);
            if (member != 0 && --g_busyMembers[member] == 0)
                g_busyMembers.remove(member);
        }
        if (failure == CNomiDAL::NoFailure) {
            // Written.
        } else if (failure == CNomiDAL::PermanentFailure) {
            aside = setAside(row, error);
            if (aside.isEmpty())
                kept = keep(row, direct, notices);
        } else {
            // Kept in the same hold of the mutex that ends the member's
            // write, so that no later row of the member passes it.
            kept = keep(row, direct, notices);
            // The member row's other faults are not told: the next balance
            // query writes it anyway. What the administrator must mend is.
            if (kept == Kept::Added)
                noted = noteFault(row, faultText(error), tellCashier || failure == CNomiDAL::MisSet);
        }
    }
    if (failure == CNomiDAL::NoFailure) {
        setOutcome(outcome, CPendingRows::Outcome::Written);
        showNotices(notices);
        return true;
    }

    error = faultText(error);
    if (!aside.isEmpty()) {
        setOutcome(outcome, CPendingRows::Outcome::SetAside);
        if (aside != kSetAsideBefore) {
            centerLog(QStringLiteral("PendingRows: %1 refused for good (%2); moved to %3").arg(logName(row), error, aside));
            const QString own = ownNotice ? ownNotice(aside) : QString();
            notices << (own.isEmpty() ? refusedNotice(row, error, aside) : own);
        } else {
            centerLog(QStringLiteral("PendingRows: %1 refused for good again (%2)").arg(logName(row), error));
        }
    } else if (kept == Kept::Failed) {
        setOutcome(outcome, CPendingRows::Outcome::NotKept);
        centerLog(QStringLiteral("PendingRows: %1 not stored (%2); could not be kept").arg(logName(row), error));
        if (tellCashier) {
            notices << nomi::util::formatText(cashierFormat(kTextDbWriteFailed), error) + u'\n'
                    + cashierText(kTextPendingLost);
        }
    } else if (failure == CNomiDAL::PermanentFailure) {
        // Refused for good, but no file of its own could be written: it
        // stays in the journal, and the cashier is told of it as of a row
        // refused for good.
        setOutcome(outcome, CPendingRows::Outcome::Waiting);
        centerLog(QStringLiteral("PendingRows: %1 refused for good (%2); kept, no file of its own could be written")
                      .arg(logName(row), error));
        if (tellCashier) {
            notices << nomi::util::formatText(cashierFormat(kTextDbWriteFailed), error) + u'\n'
                    + cashierText(kTextPendingKept);
        }
    } else {
        // Waits for a fault of the database, told once for all its rows.
        setOutcome(outcome, CPendingRows::Outcome::Waiting);
        if (kept == Kept::Superseded)
            centerLog(QStringLiteral("PendingRows: %1 not stored (%2); a newer one is kept").arg(logName(row), error));
        else
            centerLog(QStringLiteral("PendingRows: %1 not stored, %2 (%3); kept for a later pass")
                          .arg(logName(row), waitReason(failure), error));
        if (noted.tell) {
            if (failure == CNomiDAL::MisSet)
                notices << misSetNotice(row, error);
            else
                notices << nomi::util::formatText(cashierFormat(kTextDbWriteFailed), error) + u'\n'
                        + cashierText(kTextPendingKept);
        }
    }
    showNotices(notices);
    return false;
}

} // namespace

QString CPendingRows::FilePath()
{
    return nomi::core::workPath(QStringLiteral("NomiConfig/PendingRows/PendingRows.json"));
}

void CPendingRows::SetUnreachablePause(std::chrono::milliseconds pause)
{
    std::lock_guard lock(g_fileMutex);
    g_unreachablePause = pause;
    g_unreachableAt.reset();
}

int CPendingRows::Count()
{
    Notices notices;
    int count = 0;
    {
        std::lock_guard lock(g_fileMutex);
        count = int(readEntries(notices).size());
    }
    showNotices(notices);
    return count;
}

int CPendingRows::Complete()
{
    Notices notices;
    const int left = pass(notices, false);
    showNotices(notices);
    return left;
}

bool CPendingRows::StoreCredited(const CCreditedInfo& row, Outcome* outcome)
{
    return store(toJson<CCreditedInfo>(kCredited, row, kCreditedFields), true, outcome);
}

bool CPendingRows::StoreCardCredited(const CCreditedInfo& row, Outcome* outcome)
{
    return store(toJson<CCreditedInfo>(kCardCredited, row, kCreditedFields), true, outcome);
}

bool CPendingRows::StoreReturned(const CReturnedInfo& row, Outcome* outcome)
{
    return store(toJson<CReturnedInfo>(kReturned, row, kReturnedFields), true, outcome);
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
    return store(toJson<CMemberUpgradeInfo>(kMemberUpgrade, row, kMemberUpgradeFields), true, outcome);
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
