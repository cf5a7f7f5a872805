// CNomiDAL operations on the two tables of local mode: LocalConsume (stays
// of local users, with their check values) and CheckOutInfo (members
// checked out while the billing center could not be reached).

#include "core/db/nomidal.h"

#include <QFile>
#include <QUuid>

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

// A row's stay and action, named where the row has them (a row kept by an
// older version has neither).
void addStayAndAction(Fields& fields, const QString& stayId, const QString& actionKey)
{
    if (!stayId.isEmpty())
        fields.push_back({"stayId", stayId});
    if (!actionKey.isEmpty())
        fields.push_back({"actionKey", actionKey});
}

// The row's values fitted to the table's columns; false when one that is
// not free text does not fit (the row is refused as its own fault). A name
// or an operator cut to its column would read back as a row altered
// behind the program's back: where the record's check value is its own, it
// is computed again over the texts as stored.
bool fittedLocalConsume(CADODatabase* db, const CLocalConsumeInfo& info, int refNo, Fields& fields)
{
    fields = localConsumeFields(info, refNo);
    addStayAndAction(fields, info.StayId, info.ActionKey);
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
            for (Field& f : fields)
                if (QLatin1String(f.name) == QLatin1String("CheckData"))
                    f.value = stored.CheckData;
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

// A member's latest stay as memberstay holds it (read under his turn:
// every writer of the record has ended by then).
struct StayRecord {
    bool found = false;
    QString stayId;
    QString closedBy; // the action that closed it; empty while it is open
};

bool readStayRecord(CADODatabase* db, int memberId, StayRecord& record)
{
    record = {};
    return readRows(db, QStringLiteral("select stayId, coalesce(closedBy, '') from memberstay where memberId = ?"),
                    {memberId}, [&record](const CADORecordset& rs) {
                        record.found = rs.GetFieldValue(0, record.stayId);
                        rs.GetFieldValue(1, record.closedBy);
                    });
}

// The stay a check-out closes and whether it is closed already, from the
// member's rows under his turn. His online row there: the stay its record
// holds (the row is the truth, whatever the list's copy says), or, where
// no record of it was made (a row written before the desk kept one), the
// list's stay or one made now. His online row gone: the all-checkout's
// member (read from his row) was checked out; the list's member is
// checked out unless the record shows his stay closed or a later stay
// begun since (a list's record that names no stay is a stay of its own).
bool resolveStay(CADODatabase* db, int memberId, bool online, CNomiDAL::StayCheck& stay, bool& closed)
{
    closed = false;
    StayRecord record;
    if (!readStayRecord(db, memberId, record))
        return false;
    const QString listed = stay.stayId;
    if (online || !stay.fromList) {
        if (record.found) {
            stay.stayId = record.stayId;
            closed = !record.closedBy.isEmpty();
        } else if (listed.isEmpty()) {
            stay.stayId = CNomiDAL::NewStayId();
        }
        if (!online)
            closed = true;
        return true;
    }
    if (listed.isEmpty()) {
        // A record that knows no stay was never written by this desk (an
        // insert names its stay) nor read open from the table: a stay of
        // its own, whatever the member's last stay was.
        stay.stayId = CNomiDAL::NewStayId();
    } else if (record.found) {
        // Another stay begun since: the listed one ended before it.
        closed = record.stayId != listed || !record.closedBy.isEmpty();
    }
    return true;
}

// Closes the stay in the check-out's transaction: its record names the
// action that closed it, so a second desk's check-out of the same stay
// finds it closed and a retry of this action finds its own.
bool closeStay(CADODatabase* db, int memberId, const QString& stayId, const QString& actionKey, const char* who)
{
    if (stayId.isEmpty())
        return true;
    return execute(db,
                   QStringLiteral("insert into memberstay (memberId, stayId, beganAt, closedBy, closedAt) "
                                  "values (?, ?, null, ?, now()) on duplicate key update stayId = values(stayId), "
                                  "closedBy = values(closedBy), closedAt = values(closedAt)"),
                   {memberId, stayId, actionKey.isEmpty() ? CNomiDAL::NewActionKey() : actionKey}, who);
}

// How a row of a cashier's action is found written before: by the action
// (in its table, or as the closer of a stay once the upload deleted the
// row); a row without one (kept by an older version) by its old key.
struct LandedQuery {
    QString sql;
    SqlParams key;
};

LandedQuery landedByAction(const char* table, const QString& actionKey, const QString& oldSql, const SqlParams& oldKey)
{
    if (actionKey.isEmpty())
        return {oldSql, oldKey};
    return {QStringLiteral("select (select count(*) from %1 where actionKey = ?) + "
                           "(select count(*) from memberstay where closedBy = ?)")
                .arg(QLatin1String(table)),
            {actionKey, actionKey}};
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
// closed or refunded already or his money changed since the row was made.
bool saveLocalConsumeOfStay(CADODatabase* db, const CLocalConsumeInfo& given, const QString& landedSql,
                            const SqlParams& key, CNomiDAL::StayCheck& stay, const char* who)
{
    int landed = 0;
    Transaction tx(db, who);
    if (!tx || !takeMemberTurn(db, given.MemberId) || !readInt(db, landedSql, key, landed))
        return false;
    if (landed > 0)
        return tx.commit();
    bool online = false;
    int advance = 0;
    int stored = 0;
    bool closed = false;
    if (!readOnlineRow(db, given.MemberId, online, advance)
        || !readInt(db, QStringLiteral("select count(*) from localconsume where memberId = ?"), {given.MemberId},
                    stored)
        || !resolveStay(db, given.MemberId, online, stay, closed))
        return false;
    // His refund stored, or his stay closed by another action.
    if (stored > 0 || closed) {
        stay.refusal = CNomiDAL::StayRefusal::CheckedOut;
        return true;
    }
    // The figures were made from the row as it held this money: a change
    // of it since (another desk's credit or sale) is not in them. From the
    // list, the record holds the row's money and the desk's own change not
    // written yet.
    const std::optional<int> madeFrom = stay.fromList ? stay.listedRowAdvance : std::optional<int>(given.CreditAmount);
    if (madeFrom && (!online || advance != *madeFrom)) {
        stay.refusal = CNomiDAL::StayRefusal::MoneyChanged;
        return true;
    }
    CLocalConsumeInfo info = given;
    info.StayId = stay.stayId;
    if (info.ActionKey.isEmpty())
        info.ActionKey = CNomiDAL::NewActionKey();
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
            return closeStay(db, info.MemberId, info.StayId, info.ActionKey, who) && tx.commit();
        if (lastErrorNumber() != kDuplicateKey || attempt == 2)
            return false;
        taken = 1;
    }
}

}  // namespace

bool CNomiDAL::SaveLocalConsume(const CLocalConsumeInfo& info, StayCheck* stay)
{
    const char* const who = "CNomiDAL::SaveLocalConsume";
    // The row's key: the cashier's action that made it (a row kept by an
    // older version: its member, its second and its serial number).
    const LandedQuery landed = landedByAction(
        "localconsume", info.ActionKey,
        QStringLiteral("select count(*) from localconsume where memberId = ? and submitTime = ? "
                       "and netBarId = ? and serialNo = ?"),
        {info.MemberId, info.SubmitTime, info.NetbarId, info.SerialNo});
    const QString& landedSql = landed.sql;
    const SqlParams& key = landed.key;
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
// his stay closed already, or his money changed since the row was made
// (see CNomiDAL::StayCheck). False when his rows could not be read.
bool checkStay(CADODatabase* db, int memberId, CNomiDAL::StayCheck& stay)
{
    stay.refusal = CNomiDAL::StayRefusal::None;
    bool online = false;
    int advance = 0;
    bool closed = false;
    if (!readOnlineRow(db, memberId, online, advance) || !resolveStay(db, memberId, online, stay, closed))
        return false;
    if (closed)
        stay.refusal = CNomiDAL::StayRefusal::CheckedOut;
    // The balance was taken from the row as it held this money: a change of
    // it since (another desk's credit or sale) is not in it.
    else if (stay.listedRowAdvance && (!online || advance != *stay.listedRowAdvance))
        stay.refusal = CNomiDAL::StayRefusal::MoneyChanged;
    return true;
}

} // namespace

QString CNomiDAL::NewStayId()
{
    return QStringLiteral("s-") + QUuid::createUuid().toString(QUuid::Id128);
}

QString CNomiDAL::NewActionKey()
{
    // The desk's cash register, then 24 random hex digits: 40 characters
    // at most whatever the register's number.
    return QStringLiteral("d%1-%2")
        .arg(dalContext()->GetCashRegisterId())
        .arg(QUuid::createUuid().toString(QUuid::Id128).left(24));
}

bool CNomiDAL::AddCheckOutInfo(const CCheckOutInfo& given, StayCheck* stay)
{
    const char* const who = "CNomiDAL::AddCheckOutInfo";
    // The row's key: the cashier's action that made it (a row kept by an
    // older version: its member, card, terminal and check-out time).
    const QVariant checkOutTime = given.checkOutTime.isEmpty() ? QVariant() : QVariant(given.checkOutTime);
    const LandedQuery landed = landedByAction(
        "checkoutinfo", given.ActionKey,
        QStringLiteral("select count(*) from checkoutinfo where memberId = ? and serialNum = ? "
                       "and terminalId = ? and checkOutTime <=> ?"),
        {given.MemberId, given.SerialNum, given.TerminalId, checkOutTime});
    const QString& landedSql = landed.sql;
    const SqlParams& key = landed.key;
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
        int landedRows = 0;
        if (!tx || !takeMemberTurn(db, given.MemberId) || !readInt(db, landedSql, key, landedRows))
            return false;
        // An earlier try of this action committed while this one waited
        // for the member's turn: done.
        if (landedRows > 0)
            return tx.commit();
        CCheckOutInfo info = given;
        if (stay != nullptr) {
            if (!checkStay(db, info.MemberId, *stay))
                return false;
            // Refused: nothing is written (the transaction rolls back).
            if (stay->refusal != StayRefusal::None)
                return true;
            info.StayId = stay->stayId;
            if (info.ActionKey.isEmpty())
                info.ActionKey = NewActionKey();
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
        Fields fields{{"checkOutTime", info.checkOutTime},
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
                      {"returnState", info.returnState}};
        addStayAndAction(fields, info.StayId, info.ActionKey);
        if (insertRow(db, "checkoutinfo", fields, who))
            return (stay == nullptr || closeStay(db, info.MemberId, info.StayId, info.ActionKey, who)) && tx.commit();
        // The same row written meanwhile by a try whose answer was lost
        // (its key clashes): a locking read of the key waits for that
        // transaction and sees what it left. This check-out's row stored:
        // done. Any other row of that card and terminal: the clash stands.
        if (lastErrorNumber() != kDuplicateKey)
            return false;
        const LastErrorState clash = lastErrorState();
        int same = 0;
        if (readInt(db,
                    given.ActionKey.isEmpty()
                        ? landedSql + QStringLiteral(" lock in share mode")
                        : QStringLiteral("select count(*) from checkoutinfo where actionKey = ? lock in share mode"),
                    given.ActionKey.isEmpty() ? key : SqlParams{given.ActionKey}, same)
            && same > 0)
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
