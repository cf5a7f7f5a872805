// CNomiDAL operations on the two tables of local mode: LocalConsume (stays
// of local users, with their check values) and CheckOutInfo (members
// checked out while the billing center could not be reached).

#include "core/db/nomidal.h"

#include <QFile>

#include "core/crypto/crypto.h"
#include "core/db/columnfit.h"
#include "core/db/dalcontext.h"
#include "core/db/dalsupport.h"
#include "core/db/dblog.h"
#include "core/util/workfolder.h"

using nomi::core::dalContext;
using nomi::core::dbLog;
using nomi::core::kLogOptionSql;
using namespace nomi::core::dal;

// ---- CLocalConsumeInfo -----------------------------------------------------

CLocalConsumeInfo::CLocalConsumeInfo()
{
    const auto ctx = dalContext();
    NetbarId = ctx->GetNetBarId();
    SerialNo = ctx->GetNextLocalSerialNo();
}

void CLocalConsumeInfo::MakeCheckData()
{
    const QString text = SerialNum + Name + IdNumber + QString::number(CreditAmount)
                         + QString::number(ConsumeAmount) + QString::number(ReturnAmount) + CheckinTime
                         + CheckoutTime + TermId + Operator + dalContext()->GetNetBarPSK();
    CheckData = nomi::core::MD5Hex(text);
}

// ---- LocalConsume -----------------------------------------------------------

namespace {

// The server's answer to a row whose key is stored already.
constexpr int kDuplicateKey = 1062;

// The columns of a LocalConsume row, in the order they are written.
Fields localConsumeFields(const CLocalConsumeInfo& info, int refNo)
{
    return {{"SubmitTime", info.SubmitTime},
            {"NetbarId", info.NetbarId},
            {"RefNo", refNo},
            {"SerialNo", info.SerialNo},
            {"SerialNum", info.SerialNum},
            {"Name", info.Name},
            {"IdNumber", info.IdNumber},
            {"MemberId", info.MemberId},
            {"CreditAmount", info.CreditAmount},
            {"ConsumeAmount", info.ConsumeAmount},
            {"ReturnAmount", info.ReturnAmount},
            {"CheckinTime", info.CheckinTime},
            {"CheckoutTime", info.CheckoutTime},
            {"TermId", info.TermId},
            {"Operator", info.Operator},
            {"ClassId", info.ClassId},
            {"PayType", info.PayType},
            {"PCClass", info.PCClass},
            {"dataStatus", info.DataStatus},
            {"CheckData", info.CheckData}};
}

// The row's values fitted to the table's columns; false when one that is
// not free text does not fit (the row is refused as its own fault). A name
// or an operator cut to its column would read back as a row altered
// behind the program's back: where the record's check value is its own, it
// is computed again over the texts as stored.
bool fittedLocalConsume(CADODatabase* db, const CLocalConsumeInfo& info, int refNo, Fields& fields)
{
    fields = localConsumeFields(info, refNo);
    if (!fitToColumns(db, QStringLiteral("localconsume"), fields, "CNomiDAL::SaveLocalConsume"))
        return false;
    CLocalConsumeInfo stored = info;
    for (const Field& f : fields) {
        const QString text = f.value.toString();
        const QLatin1String name(f.name);
        if (name == QLatin1String("SerialNum"))
            stored.SerialNum = text;
        else if (name == QLatin1String("Name"))
            stored.Name = text;
        else if (name == QLatin1String("IdNumber"))
            stored.IdNumber = text;
        else if (name == QLatin1String("CheckinTime"))
            stored.CheckinTime = text;
        else if (name == QLatin1String("CheckoutTime"))
            stored.CheckoutTime = text;
        else if (name == QLatin1String("TermId"))
            stored.TermId = text;
        else if (name == QLatin1String("Operator"))
            stored.Operator = text;
    }
    CLocalConsumeInfo given = info;
    given.MakeCheckData();
    if (given.CheckData.compare(info.CheckData, Qt::CaseInsensitive) == 0) {
        stored.MakeCheckData();
        if (stored.CheckData != given.CheckData)
            fields.back().value = stored.CheckData;
    }
    return true;
}

// Inside the caller's transaction, after the member's turn: whether his
// online row is there; its money (advancePayment) and the start of its
// stay ("yyyy-MM-dd HH:mm:ss", empty when unknown) when it is.
bool readOnlineRow(CADODatabase* db, int memberId, bool& online, int& advancePayment, QString* start = nullptr)
{
    online = false;
    advancePayment = 0;
    return readRows(db,
                    QStringLiteral("select advancePayment, date_format(coalesce(activationTime, checkinTime), "
                                   "'%Y-%m-%d %H:%i:%s') from activemember where memberId = ?"),
                    {memberId}, [&](const CADORecordset& rs) {
                        online = true;
                        rs.GetFieldValue(0, advancePayment);
                        if (start != nullptr)
                            rs.GetFieldValue(1, *start);
                    });
}

// The start of the stay a check-out ends, as the desk knows it: the
// online row's, or the desk's list's where that is earlier (the stay the
// list shows, though the member checked in again since); without an online
// row the list's. Empty when neither is known.
QString stayStart(bool online, const QString& rowStart, const CNomiDAL::StayCheck& stay)
{
    const QString listed = stay.fromList ? stay.listedStayStart : QString();
    if (!online || rowStart.isEmpty())
        return listed;
    return listed.isEmpty() ? rowStart : qMin(rowStart, listed);
}

// A check-out of a stay keeps a key of its own in the desk's table of
// once-only keys, beside its row: the upload deletes a check-out row (and a
// local user's LocalConsume row) once the center has it, and a desk whose
// list still holds the member (his online row gone, or written again from
// that list's copy) would then find nothing of the check-out and check him
// out again. The key names the member and the start of the stay; a member
// has one stay at a time, so a key of his from a stay's start on means that
// stay is over and checked out. Empty when the start is not a time.
QString stayEndKey(int memberId, const QString& start)
{
    QString digits;
    for (const QChar c : start)
        if (c.isDigit())
            digits += c;
    if (digits.size() != 14)
        return {};
    return QStringLiteral("so:%1:%2").arg(memberId).arg(digits);
}

// The member's keys from `key` on (the highest time a key holds).
QString lastStayEndKey(int memberId)
{
    return QStringLiteral("so:%1:99999999999999").arg(memberId);
}

// Whether a check-out of this stay (begun at `start`) or of a later one of
// the member is kept: a plain read on the table's key.
bool readStayEnded(CADODatabase* db, int memberId, const QString& start, bool& ended)
{
    ended = false;
    const QString key = stayEndKey(memberId, start);
    if (key.isEmpty())
        return true;
    int kept = 0;
    if (!readInt(db, QStringLiteral("select count(*) from pendingrowsdone where rowKey between ? and ?"),
                 {key, lastStayEndKey(memberId)}, kept))
        return false;
    ended = kept > 0;
    return true;
}

// Keeps the key of the stay's check-out in the check-out's transaction; the
// member's keys of earlier stays go (by their exact keys, found by a plain
// read): this one answers for them. The key itself is not there (the
// check found none from the stay's start on, under the same turn).
bool keepStayEnd(CADODatabase* db, int memberId, const QString& start, const char* who)
{
    const QString key = stayEndKey(memberId, start);
    if (key.isEmpty())
        return true;
    QStringList earlier;
    if (!readRows(db, QStringLiteral("select rowKey from pendingrowsdone where rowKey >= ? and rowKey < ?"),
                  {QStringLiteral("so:%1:0").arg(memberId), key}, [&earlier](const CADORecordset& rs) {
                      QString found;
                      if (rs.GetFieldValue(0, found))
                          earlier << found;
                  }))
        return false;
    for (const QString& old : std::as_const(earlier))
        if (!execute(db, QStringLiteral("delete from pendingrowsdone where rowKey = ?"), {old}, who))
            return false;
    return insertRow(db, "pendingrowsdone",
                     {{"rowKey", key}, {"kind", QStringLiteral("stayend")}, {"doneTime", dalContext()->GetNowText()}},
                     who);
}

// A check-out's row is known by its key, made once when the check-out
// began: found stored by a plain read (a second try, or a first whose
// answer was lost), nothing more is written (true). Otherwise `write`
// writes it on the same connection.
bool writeUnlessLanded(CNomiDAL& dal, const QString& landedSql, const SqlParams& key, CNomiDAL::StayCheck* stay,
                       const std::function<bool(CADODatabase* db)>& write)
{
    if (stay != nullptr)
        stay->refusal = CNomiDAL::StayRefusal::None;
    PooledConnection conn(dal);
    if (!conn)
        return false;
    int landed = 0;
    if (!readInt(conn.db(), landedSql, key, landed))
        return false;
    return landed > 0 || write(conn.db());
}

// A local user's LocalConsume row as it always was: the member's first row
// edited (its key too), or one appended. Two check-outs of one second
// differ in refNo: the key of the table. Another cash register may take the
// same number meanwhile; the store then fails and is tried again with a
// new number.
bool saveLocalConsumeRow(CADODatabase* db, const CLocalConsumeInfo& info, const char* who)
{
    for (int attempt = 0;; ++attempt) {
        int refNo = info.RefNo;
        int taken = 0;
        // A member's row saved again in the same second keeps its key.
        bool own = false;
        if (!readRows(db, QStringLiteral("select refNo from localconsume where memberId = ? and submitTime = ? and netBarId = ?"),
                      {info.MemberId, info.SubmitTime, info.NetbarId},
                      [&](const CADORecordset& rs) { own = rs.GetFieldValue(0, refNo); }))
            return false;
        if (!own && !readInt(db,
                     QStringLiteral("select count(*) from localconsume where submitTime = ? and netBarId = ? and refNo = ? "
                                    "and (memberId is null or memberId <> ?)"),
                     {info.SubmitTime, info.NetbarId, refNo, info.MemberId}, taken))
            return false;
        if (!own && taken > 0 && !readInt(db,
                                  QStringLiteral("select coalesce(max(refNo), 0) + 1 from localconsume "
                                                 "where submitTime = ? and netBarId = ?"),
                                  {info.SubmitTime, info.NetbarId}, refNo))
            return false;
        // The member's first row is edited (its key too), or one appended.
        QString submitTime;
        int netBarId = 0;
        int storedRefNo = 0;
        bool found = false;
        if (!readRows(db,
                      QStringLiteral("select submitTime, netBarId, refNo from localconsume where memberId = ? limit 1"),
                      {info.MemberId}, [&](const CADORecordset& rs) {
                          found = rs.GetFieldValue(0, submitTime) && rs.GetFieldValue(1, netBarId)
                                  && rs.GetFieldValue(2, storedRefNo);
                      }))
            return false;
        Fields fields;
        if (!fittedLocalConsume(db, info, refNo, fields))
            return false;
        // In a transaction where the table has them: a COMMIT whose answer
        // is lost is then told as such (LastOutcomeUnknown), not as a
        // failure.
        Transaction tx(db, who);
        if (!tx)
            return false;
        bool stored = false;
        if (found) {
            QStringList sets;
            SqlParams params;
            for (const Field& f : fields) {
                sets << QStringLiteral("%1 = ?").arg(QLatin1String(f.name));
                params << f.value;
            }
            params << submitTime << netBarId << storedRefNo;
            stored = execute(db,
                             QStringLiteral("update localconsume set %1 where submitTime = ? and netBarId = ? "
                                            "and refNo = ?")
                                 .arg(sets.join(QStringLiteral(", "))),
                             params, who);
        } else {
            stored = insertRow(db, "localconsume", fields, who);
        }
        stored = stored && tx.commit();
        // Only a key taken meanwhile is tried again: a lost answer, a lost
        // link or any other fault ends here, told to the caller.
        if (stored || attempt == 2 || lastOutcomeUnknown() || lastFailure() != CNomiDAL::PermanentFailure)
            return stored;
    }
}

// A local user's check-out and refund against his rows as they are: in one
// transaction under his turn, refused (nothing written) when his stay was
// refunded already or his money changed since the row was made.
bool saveLocalConsumeOfStay(CADODatabase* db, const CLocalConsumeInfo& info, const QString& landedSql,
                            const SqlParams& key, CNomiDAL::StayCheck& stay, const char* who)
{
    int landed = 0;
    Transaction tx(db, who);
    if (!tx || !takeMemberTurn(db, info.MemberId) || !readInt(db, landedSql, key, landed))
        return false;
    if (landed > 0)
        return tx.commit();
    bool online = false;
    int advance = 0;
    QString rowStart;
    int stored = 0;
    bool ended = false;
    const auto start = [&] { return stayStart(online, rowStart, stay); };
    if (!readOnlineRow(db, info.MemberId, online, advance, &rowStart)
        || !readInt(db, QStringLiteral("select count(*) from localconsume where memberId = ?"), {info.MemberId},
                    stored)
        || !readStayEnded(db, info.MemberId, start(), ended))
        return false;
    // His refund stored, or kept past its row's upload.
    if ((!online && !stay.fromList) || stored > 0 || ended) {
        stay.refusal = CNomiDAL::StayRefusal::CheckedOut;
        return true;
    }
    // The figures were made from the row as it held this money: a change
    // of it since (another desk's credit or sale) is not in them. From the
    // list, the record holds the row's money and the desk's own change not
    // written yet.
    const std::optional<int> madeFrom = stay.fromList ? stay.listedRowAdvance : std::optional<int>(info.CreditAmount);
    if (madeFrom && (!online || advance != *madeFrom)) {
        stay.refusal = CNomiDAL::StayRefusal::MoneyChanged;
        return true;
    }
    // Two check-outs of one second differ in refNo, the table's key.
    // Another desk's check-out of another user (under his own turn) may
    // take the same number meanwhile: the insert then clashes and is tried
    // again, in this transaction, with the next number.
    int refNo = info.RefNo;
    int taken = 0;
    if (!readInt(db, QStringLiteral("select count(*) from localconsume where submitTime = ? and netBarId = ? and refNo = ?"),
                 {info.SubmitTime, info.NetbarId, refNo}, taken))
        return false;
    for (int attempt = 0;; ++attempt) {
        if (taken > 0
            && !readInt(db,
                        QStringLiteral("select coalesce(max(refNo), 0) + 1 from localconsume "
                                       "where submitTime = ? and netBarId = ?"),
                        {info.SubmitTime, info.NetbarId}, refNo))
            return false;
        Fields fields;
        if (!fittedLocalConsume(db, info, refNo, fields))
            return false;
        if (insertRow(db, "localconsume", fields, who))
            return keepStayEnd(db, info.MemberId, start(), who) && tx.commit();
        if (lastErrorNumber() != kDuplicateKey || attempt == 2)
            return false;
        taken = 1;
    }
}

}  // namespace

bool CNomiDAL::SaveLocalConsume(const CLocalConsumeInfo& info, StayCheck* stay)
{
    const char* const who = "CNomiDAL::SaveLocalConsume";
    // The row's key: its member, its second and its serial number.
    const QString landedSql = QStringLiteral("select count(*) from localconsume where memberId = ? and submitTime = ? "
                                             "and netBarId = ? and serialNo = ?");
    const SqlParams key{info.MemberId, info.SubmitTime, info.NetbarId, info.SerialNo};
    const auto save = [&] {
        return writeUnlessLanded(*this, landedSql, key, stay, [&](CADODatabase* db) {
            return stay != nullptr ? saveLocalConsumeOfStay(db, info, landedSql, key, *stay, who)
                                   : saveLocalConsumeRow(db, info, who);
        });
    };
    // The stay's write is one transaction from its first look: run once
    // more on a new connection when the link went before it was sent.
    return stay != nullptr ? runOnceMoreIfLinkLost(save) : save();
}

bool CNomiDAL::GetLocalConsume(QList<CLocalConsumeInfo>& items)
{
    items.clear();
    const bool read = readRows(*this, QStringLiteral("select * from localconsume"), {}, [&items](const CADORecordset& rs) {
        // A row read back keeps its own serial number: no new one is drawn.
        CLocalConsumeInfo r{CLocalConsumeInfo::NoDraw{}};
        QString stored;
        if (!rs.GetFieldValue("CheckData", stored))
            return;
        rs.GetFieldValue("SubmitTime", r.SubmitTime);
        rs.GetFieldValue("NetbarId", r.NetbarId);
        rs.GetFieldValue("RefNo", r.RefNo);
        rs.GetFieldValue("SerialNo", r.SerialNo);
        rs.GetFieldValue("SerialNum", r.SerialNum);
        rs.GetFieldValue("Name", r.Name);
        rs.GetFieldValue("IdNumber", r.IdNumber);
        rs.GetFieldValue("MemberId", r.MemberId);
        rs.GetFieldValue("CreditAmount", r.CreditAmount);
        rs.GetFieldValue("ConsumeAmount", r.ConsumeAmount);
        rs.GetFieldValue("ReturnAmount", r.ReturnAmount);
        rs.GetFieldValue("CheckinTime", r.CheckinTime);
        rs.GetFieldValue("CheckoutTime", r.CheckoutTime);
        rs.GetFieldValue("TermId", r.TermId);
        rs.GetFieldValue("TimeConsume", r.TimeConsume);
        rs.GetFieldValue("Operator", r.Operator);
        rs.GetFieldValue("ClassId", r.ClassId);
        rs.GetFieldValue("PayType", r.PayType);
        rs.GetFieldValue("PCClass", r.PCClass);
        rs.GetFieldValue("uploadState", r.UploadState);
        rs.GetFieldValue("uploadStatus", r.UploadStatus);
        rs.GetFieldValue("uploadTime", r.UploadTime);
        rs.GetFieldValue("centerMemberId", r.CenterMemberId);
        // The record keeps the value computed from what was read; a row
        // changed behind the program's back no longer matches it.
        r.MakeCheckData();
        r.DataStatus = r.CheckData.compare(stored, Qt::CaseInsensitive) == 0 ? 0 : 1;
        items << r;
    });
    if (!read)
        items.clear();
    return read;
}

bool CNomiDAL::DeleteLocalConsume(int memberId)
{
    return ExecuteSQL(QStringLiteral("delete from localconsume where memberId = ?"), {memberId});
}

bool CNomiDAL::DeleteRefusedLocalConsume(int memberId)
{
    return ExecuteSQL(QStringLiteral("delete from localconsume where memberId = ? and uploadState = ?"),
                      {memberId, int(kLocalUploadRejected)});
}

bool CNomiDAL::MarkLocalConsume(int memberId, int state, int status, int centerMemberId)
{
    return ExecuteSQL(QStringLiteral("update localconsume set uploadState = ?, uploadStatus = ?, uploadTime = now(), "
                                     "centerMemberId = ? where memberId = ?"),
                      {state, status, centerMemberId, memberId});
}

bool CNomiDAL::CompleteLocalConsume(int memberId, int centerMemberId)
{
    PooledConnection conn(*this);
    if (!conn)
        return false;
    Transaction tx(conn.db(), "CNomiDAL::CompleteLocalConsume");
    if (!tx)
        return false;
    // The member's rows under the local id take the center's: the member
    // row and the opening row of a local registration, which would point at
    // no member otherwise (and a local id may be drawn again).
    if (centerMemberId != 0 && centerMemberId != memberId
        && (!execute(conn.db(), QStringLiteral("update member set memberId = ? where memberId = ?"),
                     {centerMemberId, memberId}, "CNomiDAL::CompleteLocalConsume")
            || !execute(conn.db(),
                        QStringLiteral("update cardopen set memberId = ? where memberId = ? and ")
                            + QLatin1String(kLocalOpening),
                        {centerMemberId, memberId}, "CNomiDAL::CompleteLocalConsume")))
        return false;
    return execute(conn.db(), QStringLiteral("delete from localconsume where memberId = ?"), {memberId},
                   "CNomiDAL::CompleteLocalConsume")
           && tx.commit();
}

// ---- CheckOutInfo -------------------------------------------------------------

namespace {

// Under the member's turn, what keeps a check-out row from being written:
// his stay checked out already, or his money changed since the row was
// made (see CNomiDAL::StayCheck). False when his rows could not be read.
bool checkStay(CADODatabase* db, int memberId, CNomiDAL::StayCheck& stay, QString& start)
{
    stay.refusal = CNomiDAL::StayRefusal::None;
    // The stay as it is now: checked out at or after its start (by another
    // desk or the terminal, whose row may still be there or already gone),
    // it is not checked out again. The start is the online row's, or the
    // list's where that is earlier (the stay the desk shows, though the
    // member checked in again since).
    bool online = false;
    int advance = 0;
    QString rowStart;
    bool ended = false;
    if (!readOnlineRow(db, memberId, online, advance, &rowStart))
        return false;
    start = stayStart(online, rowStart, stay);
    if (!readStayEnded(db, memberId, start, ended))
        return false;
    const QVariant listedStart =
        stay.fromList && !stay.listedStayStart.isEmpty() ? QVariant(stay.listedStayStart) : QVariant();
    int ofStay = 0;
    if (online) {
        if (!readInt(db,
                     QStringLiteral("select count(*) from checkoutinfo c, activemember a where c.memberId = ? "
                                    "and a.memberId = c.memberId and c.checkOutTime >= "
                                    "least(coalesce(a.activationTime, a.checkinTime), "
                                    "coalesce(?, a.activationTime, a.checkinTime))"),
                     {memberId, listedStart}, ofStay))
            return false;
    } else if (stay.fromList) {
        // No online row, the member taken from the desk's list: his row may
        // never have been written, so only a check-out row of this stay
        // shows it checked out. A row of his whose stay the list cannot
        // tell (it knows no start) is taken as this stay's: never replaced.
        if (!readInt(db,
                     QStringLiteral("select count(*) from checkoutinfo where memberId = ? "
                                    "and (? is null or checkOutTime >= ?)"),
                     {memberId, listedStart, listedStart}, ofStay))
            return false;
    }
    // The member read from his online row: that row gone, his stay was
    // checked out (by a desk whose row went up to the center already).
    // A check-out of the stay uploaded and its row deleted since is kept
    // by its key.
    if ((!online && !stay.fromList) || ofStay > 0 || ended)
        stay.refusal = CNomiDAL::StayRefusal::CheckedOut;
    // The balance was taken from the row as it held this money: a change of
    // it since (another desk's credit or sale) is not in it.
    else if (stay.listedRowAdvance && (!online || advance != *stay.listedRowAdvance))
        stay.refusal = CNomiDAL::StayRefusal::MoneyChanged;
    return true;
}

} // namespace

bool CNomiDAL::AddCheckOutInfo(const CCheckOutInfo& info, StayCheck* stay)
{
    const char* const who = "CNomiDAL::AddCheckOutInfo";
    // The row's key: its member, card, terminal and check-out time.
    const QVariant checkOutTime = info.checkOutTime.isEmpty() ? QVariant() : QVariant(info.checkOutTime);
    const QString landedSql = QStringLiteral("select count(*) from checkoutinfo where memberId = ? and serialNum = ? "
                                             "and terminalId = ? and checkOutTime <=> ?");
    const SqlParams key{info.MemberId, info.SerialNum, info.TerminalId, checkOutTime};
    const auto write = [&](CADODatabase* db) {
        // The member's earlier rows are replaced: in one transaction, so
        // that a failed insert leaves them where they were. Two check-outs
        // of one member take their turns on the member's row; the earlier
        // rows are then found by a plain read (the table's index on
        // memberId) and deleted by their primary key, so that only those
        // rows are locked: a delete by member would lock the index's gap
        // where another desk's check-out inserts its own row, and two such
        // check-outs would wait for each other.
        Transaction tx(db, who);
        int landed = 0;
        if (!tx || !takeMemberTurn(db, info.MemberId) || !readInt(db, landedSql, key, landed))
            return false;
        // An earlier try of this row committed while this one waited for
        // the member's turn: done.
        if (landed > 0)
            return tx.commit();
        QString start;
        if (stay != nullptr) {
            if (!checkStay(db, info.MemberId, *stay, start))
                return false;
            // Refused: nothing is written (the transaction rolls back).
            if (stay->refusal != StayRefusal::None)
                return true;
        }
        QList<QPair<QString, QString>> earlier;
        if (!readRows(db, QStringLiteral("select serialNum, terminalId from checkoutinfo where memberId = ?"),
                      {info.MemberId}, [&earlier](const CADORecordset& rs) {
                          QString serialNum;
                          QString terminalId;
                          rs.GetFieldValue(0, serialNum);
                          rs.GetFieldValue(1, terminalId);
                          earlier.append({serialNum, terminalId});
                      })) {
            dbLog(QStringLiteral("%1 - %2").arg(QLatin1String(who), lastError()));
            return false;
        }
        const QString remove =
            QStringLiteral("delete from checkoutinfo where serialNum = ? and terminalId = ? and memberId = ?");
        for (const auto& [serialNum, terminalId] : earlier) {
            logSql("AddCheckOutInfo", remove);
            if (!execute(db, remove, {serialNum, terminalId, info.MemberId}, who)) {
                dbLog(QStringLiteral("CheckOutInfo表中有重复记录，删除失败"));
                return false;
            }
        }
        if (insertRow(db, "checkoutinfo",
                      {{"checkOutTime", info.checkOutTime},
                       {"SerialNum", info.SerialNum},
                       {"MemberId", info.MemberId},
                       {"ClassId", info.ClassId},
                       {"BalanceMoney", info.BalanceMoney},
                       {"classState", info.classState},
                       {"ClassName", info.ClassName},
                       {"TerminalId", info.TerminalId},
                       {"GuarantyMoney", info.GuarantyMoney},
                       {"UserName", info.UserName},
                       {"PersonalId", info.PersonalId},
                       {"returnState", info.returnState}},
                      who))
            return (stay == nullptr || keepStayEnd(db, info.MemberId, start, who)) && tx.commit();
        // The same row written meanwhile by a try whose answer was lost
        // (its key clashes): a locking read of the key waits for that
        // transaction and sees what it left. This check-out's row stored:
        // done. Any other row of that card and terminal: the clash stands.
        if (lastErrorNumber() != kDuplicateKey)
            return false;
        const LastErrorState clash = lastErrorState();
        int same = 0;
        if (readInt(db, landedSql + QStringLiteral(" lock in share mode"), key, same) && same > 0)
            return tx.commit();
        restoreLastError(clash);
        return false;
    };
    return runOnceMoreIfLinkLost([&] { return writeUnlessLanded(*this, landedSql, key, stay, write); });
}

bool CNomiDAL::GetCheckOutInfo(QList<CCheckOutInfo>& items)
{
    return ReadCheckOutInfo(items) && !items.isEmpty();
}

bool CNomiDAL::ReadCheckOutInfo(QList<CCheckOutInfo>& items)
{
    items.clear();
    const QString sql = QStringLiteral("select * from checkoutinfo order by checkoutinfo.SerialNum desc");
    logSql("GetCheckOutInfo", sql);
    const bool read = readRows(*this, sql, {}, [&items](const CADORecordset& rs) {
        CCheckOutInfo r;
        rs.GetFieldValue("checkOutTime", r.checkOutTime);
        rs.GetFieldValue("SerialNum", r.SerialNum);
        rs.GetFieldValue("ClassName", r.ClassName);
        rs.GetFieldValue("TerminalId", r.TerminalId);
        rs.GetFieldValue("UserName", r.UserName);
        rs.GetFieldValue("PersonalId", r.PersonalId);
        rs.GetFieldValue("MemberId", r.MemberId);
        rs.GetFieldValue("ClassId", r.ClassId);
        rs.GetFieldValue("BalanceMoney", r.BalanceMoney);
        rs.GetFieldValue("classState", r.classState);
        rs.GetFieldValue("GuarantyMoney", r.GuarantyMoney);
        rs.GetFieldValue("returnState", r.returnState);
        rs.GetFieldValue("uploadState", r.uploadState);
        rs.GetFieldValue("uploadStatus", r.uploadStatus);
        rs.GetFieldValue("uploadTime", r.uploadTime);
        items << r;
    });
    if (!read) {
        items.clear();
        return false;
    }
    dbLog(QStringLiteral("GetCheckOutInfoEnd"), kLogOptionSql);
    return true;
}

namespace {

const char* const kMarkCheckOut =
    "update checkoutinfo set uploadState = ?, uploadStatus = ?, uploadTime = now() where serialNum = ? and terminalId = ?";

// The member's returned rows still waiting for the center (at most one).
bool countPendingReturned(CADODatabase* db, int memberId, int& pending)
{
    return readInt(db, QStringLiteral("select count(*) from returned where memberId = ? and pending = 1"), {memberId},
                   pending);
}

// A returned row of local mode: pending (1) until the center took the
// return.
Fields localReturnedFields(const CReturnedInfo& info, int pending)
{
    Fields fields = returnedFields(info);
    fields.push_back({"pending", pending});
    return fields;
}

} // namespace

bool CNomiDAL::MarkCheckOutInfo(const CCheckOutInfo& row, int state, int status)
{
    return ExecuteSQL(QLatin1String(kMarkCheckOut), {state, status, row.SerialNum, row.TerminalId});
}

bool CNomiDAL::DeleteCheckOutInfo(const CCheckOutInfo& row)
{
    return ExecuteSQL(QStringLiteral("delete from checkoutinfo where serialNum = ? and terminalId = ?"),
                      {row.SerialNum, row.TerminalId});
}

bool CNomiDAL::DeleteRefusedCheckOutInfo(const CCheckOutInfo& row)
{
    return ExecuteSQL(QStringLiteral("delete from checkoutinfo where serialNum = ? and terminalId = ? and uploadState = ?"),
                      {row.SerialNum, row.TerminalId, int(kCheckOutRejected)});
}

// ---- card returns of local mode ---------------------------------------------------

bool CNomiDAL::AddPendingReturned(const CReturnedInfo& info)
{
    PooledConnection conn(*this);
    if (!conn)
        return false;
    int pending = 0;
    if (!countPendingReturned(conn.db(), info.memberId, pending))
        return false;
    if (pending > 0)
        return true;
    return insertRow(conn.db(), "returned", localReturnedFields(info, 1), "CNomiDAL::AddPendingReturned");
}

bool CNomiDAL::CompleteReturned(const CReturnedInfo& info, const CCheckOutInfo& row, int state)
{
    {
        PooledConnection conn(*this);
        if (!conn)
            return false;
        Transaction tx(conn.db(), "CNomiDAL::CompleteReturned");
        if (!tx)
            return false;
        int pending = 0;
        if (!countPendingReturned(conn.db(), info.memberId, pending))
            return false;
        // Without a pending row, the return may be stored complete already:
        // this completion again after its COMMIT's answer was lost. Its key
        // (the center's work and the desk) finds it, and it is not written
        // twice. Otherwise a pending row lost to a failed write is written
        // now, complete.
        int stored = 0;
        if (pending == 0) {
            Fields fitted;
            if (!countStoredReturned(conn.db(), info, "CNomiDAL::CompleteReturned", fitted, stored))
                return false;
        }
        bool written = stored > 0;
        if (!written && pending > 0)
            written = execute(conn.db(),
                              QStringLiteral("update returned set returnDate = ?, netBarId = ?, refNo = ?, "
                                             "serialNo = ?, CardId = ?, deposit = ?, operator = ?, "
                                             "CashRegisterID = ?, classId = ?, returnAmount = ?, pending = 0 "
                                             "where memberId = ? and pending = 1"),
                              {info.returnDate, info.netBarId, info.refNo, info.serialNo, info.CardId, info.deposit,
                               info.operatorName, info.CashRegisterID, info.classId, info.returnAmount, info.memberId},
                              "CNomiDAL::CompleteReturned");
        else if (!written)
            written = insertRow(conn.db(), "returned", localReturnedFields(info, 0), "CNomiDAL::CompleteReturned");
        if (!written
            || !execute(conn.db(), QLatin1String(kMarkCheckOut), {state, 0, row.SerialNum, row.TerminalId},
                        "CNomiDAL::CompleteReturned")
            || !tx.commit())
            return false;
    }
    // As for every card return; a failure here loses nothing of the upload.
    DeleteLastUserInfo(info.memberId);
    ExecuteSQL(QStringLiteral("update member set available = 2 where memberId = ?"), {info.memberId});
    return true;
}

bool CNomiDAL::RejectReturned(const CCheckOutInfo& row, int status, bool dropPending)
{
    PooledConnection conn(*this);
    if (!conn)
        return false;
    Transaction tx(conn.db(), "CNomiDAL::RejectReturned");
    if (!tx)
        return false;
    if (dropPending
        && !execute(conn.db(), QStringLiteral("delete from returned where memberId = ? and pending = 1"),
                    {row.MemberId}, "CNomiDAL::RejectReturned"))
        return false;
    return execute(conn.db(), QLatin1String(kMarkCheckOut), {int(kCheckOutRejected), status, row.SerialNum, row.TerminalId},
                   "CNomiDAL::RejectReturned")
           && tx.commit();
}

bool CNomiDAL::UpdateLastUserInfo(const QString& serialNum, int returnState)
{
    const QString sql = QStringLiteral("update checkoutinfo set returnState = ? where SerialNum = ?");
    logSql("UpdateLastUserInfo", sql);
    return ExecuteSQL(sql, {returnState, serialNum});
}

bool CNomiDAL::UpdateLastUserInfo(const QString& serialNum, const QString& terminalId, int returnState)
{
    const QString sql =
        QStringLiteral("update checkoutinfo set returnState = ? where SerialNum = ? and TerminalId = ?");
    logSql("UpdateLastUserInfo", sql);
    PooledConnection conn(*this);
    if (!conn)
        return false;
    // The row must exist (an update that changes nothing is no failure).
    int rows = 0;
    if (!readInt(conn.db(), QStringLiteral("select count(*) from checkoutinfo where SerialNum = ? and TerminalId = ?"),
                 {serialNum, terminalId}, rows)
        || rows == 0)
        return false;
    return execute(conn.db(), sql, {returnState, serialNum, terminalId}, "CNomiDAL::UpdateLastUserInfo");
}

bool CNomiDAL::ClearCheckOutInfo()
{
    const QString uploadInfo = nomi::core::workPath(QStringLiteral("NomiConfig/UploadInfo.dat"));
    if (QFile::exists(uploadInfo))
        QFile::remove(uploadInfo);
    return ExecuteSQL(QStringLiteral("TRUNCATE checkoutinfo"));
}

// ---- the cash of local registrations ----------------------------------------

bool CNomiDAL::GetLocalOpenings(const QString& operatorName, int cashRegisterId, const QString& since,
                                QList<CLocalOpeningInfo>& rows)
{
    rows.clear();
    QString sql = QStringLiteral("select memberId, deposit, costExpense from cardopen where ")
                  + QLatin1String(kLocalOpening) + QStringLiteral(" and operator = ? and CashRegisterID = ?");
    SqlParams params{operatorName, cashRegisterId};
    if (!since.isEmpty()) {
        sql += QStringLiteral(" and operationDateTime >= ?");
        params << since;
    }
    sql += QStringLiteral(" order by operationDateTime");
    logSql("GetLocalOpenings", sql);
    QList<CLocalOpeningInfo> found;
    if (!readRows(*this, sql, params, [&found](const CADORecordset& rs) {
            CLocalOpeningInfo row;
            rs.GetFieldValue("memberId", row.memberId);
            rs.GetFieldValue("deposit", row.deposit);
            rs.GetFieldValue("costExpense", row.costExpense);
            found << row;
        }))
        return false;
    rows = found;
    return true;
}

bool CNomiDAL::GetLocalDeposit(int memberId, int& deposit)
{
    deposit = 0;
    if (memberId >= 0)
        return true;
    PooledConnection conn(*this);
    return conn
           && readInt(conn.db(),
                      QStringLiteral("select deposit from cardopen where memberId = ? and ") + QLatin1String(kLocalOpening)
                          + QStringLiteral(" order by operationDateTime desc limit 1"),
                      {memberId}, deposit);
}

// ---- a local user's stay and a temporary user's refund ----------------------

bool CNomiDAL::ReadLocalStayOpen(int memberId, bool& open)
{
    open = false;
    PooledConnection conn(*this);
    if (!conn)
        return false;
    Transaction tx(conn.db(), "CNomiDAL::ReadLocalStayOpen");
    bool online = false;
    int advance = 0;
    int stored = 0;
    if (!tx || !takeMemberTurn(conn.db(), memberId) || !readOnlineRow(conn.db(), memberId, online, advance)
        || !readInt(conn.db(), QStringLiteral("select count(*) from localconsume where memberId = ?"), {memberId},
                    stored))
        return false;
    open = online && stored == 0;
    return tx.commit();
}

bool CNomiDAL::MarkCheckOutRefunded(const CCheckOutInfo& row, int& marked)
{
    const char* const who = "CNomiDAL::MarkCheckOutRefunded";
    marked = 0;
    return runOnceMoreIfLinkLost([&] {
        marked = 0;
        PooledConnection conn(*this);
        if (!conn)
            return false;
        Transaction tx(conn.db(), who);
        if (!tx || !takeMemberTurn(conn.db(), row.MemberId))
            return false;
        // Whether the row is there, by a plain read: a locking read of a
        // key that is not there would lock the gap where other desks'
        // check-outs insert.
        int present = 0;
        if (!readInt(conn.db(), QStringLiteral("select count(*) from checkoutinfo where serialNum = ? and terminalId = ?"),
                     {row.SerialNum, row.TerminalId}, present))
            return false;
        if (present == 0)
            return tx.commit();
        bool found = false;
        int returnState = 0;
        if (!readRows(conn.db(),
                      QStringLiteral("select returnState from checkoutinfo where serialNum = ? and terminalId = ? "
                                     "for update"),
                      {row.SerialNum, row.TerminalId}, [&](const CADORecordset& rs) {
                          found = true;
                          rs.GetFieldValue(0, returnState);
                      }))
            return false;
        if (!found)
            return tx.commit();
        if (returnState != 0) {
            marked = 2;
            return tx.commit();
        }
        if (!execute(conn.db(),
                     QStringLiteral("update checkoutinfo set returnState = 1, uploadState = if(uploadState = ?, ?, "
                                    "uploadState) where serialNum = ? and terminalId = ? and returnState = 0"),
                     {int(kCheckOutAccepted), int(kCheckOutReturnDue), row.SerialNum, row.TerminalId}, who)
            || !tx.commit())
            return false;
        marked = 1;
        return true;
    });
}
