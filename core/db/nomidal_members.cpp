// CNomiDAL operations on the member and account tables: the member table,
// the history of card openings, returns and class upgrades (the credit rows
// are in nomidal_credits.cpp), the last user of each terminal, shift cash,
// cashiers and cash register, the temporary net-id counter and client
// messages.

#include "core/db/nomidal.h"

#include <QDateTime>

#include <optional>

#include "core/crypto/crypto.h"
#include "core/db/columnfit.h"
#include "core/db/dalcontext.h"
#include "core/db/dalsupport.h"
#include "core/db/dblog.h"
#include "core/db/timebound.h"
#include "core/db/updatedbthread.h"

using nomi::core::dalContext;
using nomi::core::dbLog;
using nomi::core::kLogOptionSql;
using namespace nomi::core::dal;

namespace {

const QString kTempNetIdKey = QStringLiteral("NetIdIncrement");
constexpr int kTempNetIdLast = 99999;
// A draw of the counter that loses a deadlock to another desk is tried again.
constexpr int kTempNetIdAttempts = 5;

Fields memberUpgradeFields(const CMemberUpgradeInfo& info)
{
    return {{"operationTime", info.operationTime},
            {"netBarId", info.netBarId},
            {"refNo", info.refNo},
            {"serialNo", info.serialNo},
            {"memberId", info.memberId},
            {"oldClassId", info.oldClassId},
            {"classId", info.classId},
            {"reason", info.reason},
            {"operator", info.operatorName}};
}

Fields cardOpenFields(const CCardOpenInfo& info)
{
    return {{"operationDateTime", info.operationDateTime},
            {"netBarId", info.netBarId},
            {"refNo", info.refNo},
            {"serialNo", info.serialNo},
            {"memberId", info.memberId},
            {"cardId", info.cardId},
            {"deposit", info.deposit},
            {"costExpense", info.costExpense},
            {"operator", info.operatorName},
            {"CashRegisterID", info.CashRegisterID},
            {"week", info.week},
            {"classId", info.classId},
            {"status", info.status}};
}

// The member row of a card opening, edited or appended by member id.
bool saveCardOpenMember(CADODatabase* db, const CCardOpenInfo& info, const char* who, bool* queried)
{
    Fields fields{{"operationDateTime", info.operationDateTime},
                  {"startTime", info.operationDateTime},
                  {"netBarId", info.netBarId},
                  {"expireTime", QStringLiteral("3000-01-01 00:00:00")},
                  {"idType", info.idType},
                  {"idNumber", info.idNumber},
                  {"serialNum", info.serialNum},
                  {"accountNetBarId", info.accountNetBarId},
                  {"cardId", info.cardId},
                  {"deposit", info.deposit},
                  {"costExpense", info.costExpense},
                  {"operator", info.operatorName},
                  {"CashRegisterID", info.CashRegisterID},
                  {"classId", info.classId},
                  {"sex", info.sex},
                  {"name", info.name},
                  {"available", 0}};
    if (!fitToColumns(db, QStringLiteral("member"), fields, who)) {
        if (queried)
            *queried = true;
        return false;
    }
    return saveRow(db, QStringLiteral("select * from member where memberId = ?"), {info.memberId},
                   {{"memberId", info.memberId}}, fields, who, queried);
}

// How long ago a balance answer came, in whole seconds, by the clock of the
// desk that got it: the answer's time and the desk's time now are read on
// that one clock, so the clocks of other desks do not enter. Empty when the
// age is unknown: no answer time (an entry of an older build), a text that
// is no time, or an answer time later than now (the desk's clock was set
// back since). The times are cut to the second, so the answer counts as
// the newest it may be: a second younger (an answer written within a
// second or two of coming counts as current).
std::optional<qint64> answerAge(const QString& answeredAt, const QString& now)
{
    if (answeredAt.isEmpty())
        return std::nullopt;
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    const QDateTime answered = QDateTime::fromString(answeredAt, format);
    const QDateTime current = QDateTime::fromString(now, format);
    if (!answered.isValid() || !current.isValid())
        return std::nullopt;
    const qint64 age = answered.secsTo(current);
    if (age < 0)
        return std::nullopt;
    return qMax<qint64>(0, age - 1);
}

// The shift's row. The cash of its local registrations goes into columns of
// its own where the database has them (localColumns); without them (a user
// that may not ALTER) into the deposits and the card fees, so that the row
// still adds up to what was handed in.
Fields shiftCashFields(const CShiftCashInfo& info, bool localColumns)
{
    Fields fields{{"StartDate", info.onDutyTime},
                  {"StandbyAmount", info.standbyAmount},
                  {"Deposit", localColumns ? info.deposit : info.deposit + info.localDeposit},
                  {"CreditAmount", info.creditAmount},
                  {"PresentAmount", info.presentAmount},
                  {"ReturnAmount", -info.returnAmount},
                  {"CardSoldAmount", info.cardSoldAmount},
                  {"CashSoldAmount", info.cashSoldAmount},
                  {"CardCreditedAmount", info.cardCreditedAmount},
                  {"TotalAmount", info.totalAmount},
                  {"CostExpense", localColumns ? info.costExpense : info.costExpense + info.localCostExpense},
                  {"Operator", info.operatorName},
                  {"NextOperator", info.shiftName},
                  {"Description", info.description},
                  {"EndDate", info.offDutyTime},
                  {"CashRegisterID", info.cashRegisterId},
                  {"remainAmount", info.remainAmount},
                  {"Payout", info.payout},
                  {"CountAmount", info.countAmount}};
    if (localColumns) {
        fields.push_back({"LocalDeposit", info.localDeposit});
        fields.push_back({"LocalCostExpense", info.localCostExpense});
    } else if (info.localDeposit != 0 || info.localCostExpense != 0) {
        dbLog(QStringLiteral("AddShiftCash - shiftcash has no LocalDeposit and LocalCostExpense: the local "
                             "registrations' cash is stored in Deposit and CostExpense"));
    }
    return fields;
}

}  // namespace

// ---- member table ----------------------------------------------------------

bool CNomiDAL::SaveMember(const CMemberBalanceInfo& m)
{
    // One write by the member's key: run again after a lost answer, it
    // leaves the same row (checked by its key).
    return runOnceMoreIfLinkLost([&] {
        const auto ctx = dalContext();
        PooledConnection conn(*this);
        if (!conn)
            return false;
        // One statement, so that a row another desk of the café wrote
        // between a look-up and an insert is updated, not refused for its
        // key: inserted when the member has no row.
        //
        // A stored row is replaced only by an answer not older than the
        // row's last change. Both are told on the database server's clock,
        // the one clock every desk shares: the server stamps the row's
        // changedAt at every change, by any statement of any desk (the
        // column's ON UPDATE: a card returned, a class changed), and the
        // answer's time is the server's time now less the answer's age (an
        // answer kept in the journal while the database was away is written
        // late, with its age). A stored row without a stamp counts as the
        // oldest. An answer of unknown age only adds a missing row.
        const std::optional<qint64> age = answerAge(m.answeredAt, ctx->GetNowText());
        Fields fields{{"memberId", m.memberId},
                      {"netBarId", m.openNetbarId},
                      {"idType", m.idType},
                      {"idNumber", m.personalId},
                      {"accountNetBarId", m.accountNetBarId},
                      {"serialNum", m.serailNum},
                      {"operator", ctx->GetCashierName()},
                      {"CashRegisterID", ctx->GetCashRegisterId()},
                      {"classId", m.userClass},
                      {"sex", m.sex},
                      {"name", m.username},
                      {"membername", m.memberName},
                      {"available", 0},
                      {"isMember", m.isMember},
                      {"allowReturn", m.allowReturn},
                      {"disallowLogout", m.disallowLogout},
                      {"operationDateTime", m.answeredAt.isEmpty() ? ctx->GetNowText() : m.answeredAt}};
        // changedAt comes last (see UpsertRule), so that every column
        // compares the stored stamp. A database without the column (a user
        // that may not ALTER) has no clock guard: the answer replaces the
        // row as it comes.
        UpsertRule rule;
        rule.keepStored = !age;
        if (nomi::core::dal::ownColumnsOf(conn.db()).memberChangedAt) {
            rule.updateWhen = QStringLiteral("(changedAt is null or values(changedAt) >= changedAt)");
            rule.stampColumn = "changedAt";
            rule.stampValue = age ? QStringLiteral("now(6) - interval ? second") : QStringLiteral("null");
            if (age)
                rule.stampParams << *age;
        }
        return insertOrUpdateRow(conn.db(), "member", fields, "CNomiDAL::SaveMember", rule);
    }, true);
}

bool CNomiDAL::AddMember(const CLocalMemberInfo& m)
{
    const auto ctx = dalContext();
    const QString now = ctx->GetNowText();
    PooledConnection conn(*this);
    if (!conn)
        return false;
    // The member row and the opening's money land together or not at all.
    // The opening row carries none of the center's numbers (refNo,
    // serialNo): that marks it as a local registration, so the shift finds
    // the deposit and card fee taken in cash after the upload has
    // renumbered it with the member row.
    Transaction tx(conn.db(), "CNomiDAL::AddMember");
    if (!tx)
        return false;
    const bool member = insertRow(conn.db(), "member",
                                  {{"memberId", m.memberId},
                                   {"netBarId", m.netBarId},
                                   {"idType", m.idType},
                                   {"idNumber", m.idNumber},
                                   {"accountNetBarId", m.netBarId},
                                   {"serialNum", m.serialNum},
                                   {"operator", ctx->GetCashierName()},
                                   {"CashRegisterID", ctx->GetCashRegisterId()},
                                   {"classId", m.classId},
                                   {"sex", m.sex},
                                   {"name", m.name},
                                   {"membername", m.name},
                                   {"deposit", m.deposit},
                                   {"costExpense", m.costExpense},
                                   {"available", 1},
                                   {"isMember", 0},
                                   {"allowReturn", 1},
                                   {"disallowLogout", 0},
                                   {"operationDateTime", now}},
                                  "CNomiDAL::AddMember");
    if (!member)
        return false;
    CCardOpenInfo open;
    open.operationDateTime = now;
    open.netBarId = m.netBarId;
    open.memberId = m.memberId;
    open.deposit = m.deposit;
    open.costExpense = m.costExpense;
    open.operatorName = ctx->GetCashierName();
    open.CashRegisterID = ctx->GetCashRegisterId();
    open.classId = m.classId;
    if (!insertRow(conn.db(), "cardopen", cardOpenFields(open), "CNomiDAL::AddMember"))
        return false;
    if (tx.commit())
        return true;
    if (!lastOutcomeUnknown())
        return false;
    // The COMMIT's answer never came: the opening may have landed, and the
    // cashier, told it failed, would open the account again (its deposit
    // and card fee counted twice in the shift). The member's id is drawn
    // for this opening alone: its row tells, read on a new connection
    // within the action's deadline by a locking read, which waits for the
    // transaction whose answer was lost to end on the server. Stored: the
    // opening is done. Not stored: a plain failure. Not read: not known
    // yet, the COMMIT's error kept.
    const LastErrorState commitError = lastErrorState();
    conn.release();
    int stored = 0;
    bool read = false;
    {
        PooledConnection again(*this);
        if (again) {
            Transaction look(again.db(), "CNomiDAL::AddMember");
            read = look
                   && readInt(again.db(), QStringLiteral("select count(*) from member where memberId = ? lock in share mode"),
                              {m.memberId}, stored)
                   && look.commit();
        }
    }
    if (read && stored > 0) {
        dbLog(QStringLiteral("CNomiDAL::AddMember - the answer to the commit was lost; MemberID=%1 is stored")
                  .arg(m.memberId));
        clearLastError();
        return true;
    }
    if (read) {
        dbLog(QStringLiteral("CNomiDAL::AddMember - the answer to the commit was lost; MemberID=%1 is not stored")
                  .arg(m.memberId));
        LastErrorState notStored = commitError;
        notStored.outcomeUnknown = false;
        restoreLastError(notStored);
        return false;
    }
    restoreLastError(commitError);
    return false;
}

bool CNomiDAL::UpdateMemberId(const CLocalConsumeInfo& info, int newMemberId)
{
    if (newMemberId == 0)
        return false;
    return ExecuteSQL(QStringLiteral("update member set memberId = ? where memberId = ?"),
                      {newMemberId, info.MemberId});
}

bool CNomiDAL::GetMemberIdentity(int memberId, CIdentityInfo& identity)
{
    PooledConnection conn(*this);
    if (!conn)
        return false;
    CADORecordset rs(conn.db());
    if (!rs.Open(QStringLiteral("select name, serialNum, idNumber from member where memberId = ?"), {memberId})
        || rs.IsEOF())
        return false;
    QString text;
    if (rs.GetFieldValue("name", text))
        identity.SetName(text);
    if (rs.GetFieldValue("serialNum", text))
        identity.SetSerialNum(text);
    if (rs.GetFieldValue("idNumber", text))
        identity.SetIdNumber(text);
    return true;
}

bool CNomiDAL::FindInfoFromLocal(const QString& serialTail, bool availableOnly, QList<CMemberSearchRow>& rows)
{
    rows.clear();
    // Rows of before 2011 belong to an earlier member table and are left out.
    QString sql = QStringLiteral(
        "select serialNum, name, sex, classId, idType, idNumber, memberId from member "
        "where serialNum like ? and operationDateTime > ?");
    if (availableOnly)
        sql += QStringLiteral(" and (available = 0 or available = 1)");
    sql += QStringLiteral(" order by operationDateTime desc");
    // The statement only: the typed text is a value and stays out of the log.
    dbLog(QStringLiteral("FindInfoFromLocal:%1").arg(sql), kLogOptionSql);

    const SqlParams params{nomi::platform::likeEndsWith(serialTail), QStringLiteral("2011-01-01 00:00:00")};
    const bool ok = readRows(*this, sql, params, [&rows](const CADORecordset& rs) {
        CMemberSearchRow row;
        rs.GetFieldValue("serialNum", row.serialNum);
        rs.GetFieldValue("name", row.name);
        rs.GetFieldValue("sex", row.sex);
        rs.GetFieldValue("classId", row.classId);
        rs.GetFieldValue("idType", row.idType);
        rs.GetFieldValue("idNumber", row.idNumber);
        rs.GetFieldValue("memberId", row.memberId);
        rows.append(row);
    });
    if (!ok)
        rows.clear();
    return ok;
}

bool CNomiDAL::GetMemberName(int memberId, CIdNameInfo& out)
{
    out.id = memberId;
    PooledConnection conn(*this);
    if (!conn)
        return false;
    CADORecordset rs(conn.db());
    if (!rs.Open(QStringLiteral("select name from member where memberId = ?"), {memberId}) || rs.IsEOF())
        return false;
    rs.GetFieldValue("name", out.name);
    return true;
}

// ---- history tables --------------------------------------------------------

bool CNomiDAL::AddMemberUpgrade(const CMemberUpgradeInfo& info)
{
    return insertRow(*this, "memberupgrade", memberUpgradeFields(info), "CNomiDAL::AddMemberUpgrade");
}

bool CNomiDAL::AddMemberUpgradeOnce(const CMemberUpgradeInfo& info)
{
    return runOnceMoreIfLinkLost([&] {
        PooledConnection conn(*this);
        if (!conn)
            return false;
        Transaction tx(conn.db(), "CNomiDAL::AddMemberUpgradeOnce");
        return tx
            && insertRowUnlessStored(conn.db(),
                                     QStringLiteral("select count(*) from memberupgrade where operationTime = ? "
                                                    "and netBarId = ? and refNo = ?"),
                                     {info.operationTime, info.netBarId, info.refNo}, "memberupgrade",
                                     memberUpgradeFields(info), "CNomiDAL::AddMemberUpgradeOnce")
            && tx.commit();
    });
}

bool CNomiDAL::AddCardOpen(const CCardOpenInfo& info)
{
    PooledConnection conn(*this);
    if (!conn)
        return false;
    const bool opened = insertRow(conn.db(), "cardopen", cardOpenFields(info), "CNomiDAL::AddCardOpen");
    bool queried = false;
    const bool stored = saveCardOpenMember(conn.db(), info, "CNomiDAL::AddCardOpen", &queried);
    return queried ? stored : opened;
}

bool CNomiDAL::AddCardOpenOnce(const CCardOpenInfo& info)
{
    return runOnceMoreIfLinkLost([&] {
        PooledConnection conn(*this);
        if (!conn)
            return false;
        Transaction tx(conn.db(), "CNomiDAL::AddCardOpenOnce");
        return tx
            && insertRowUnlessStored(conn.db(),
                                     QStringLiteral("select count(*) from cardopen where netBarId = ? and refNo = ? "
                                                    "and serialNo = ? and memberId = ? and operationDateTime = ?"),
                                     {info.netBarId, info.refNo, info.serialNo, info.memberId, info.operationDateTime},
                                     "cardopen", cardOpenFields(info), "CNomiDAL::AddCardOpenOnce")
            && saveCardOpenMember(conn.db(), info, "CNomiDAL::AddCardOpenOnce", nullptr) && tx.commit();
    });
}

bool CNomiDAL::AddReturned(const CReturnedInfo& info)
{
    return addReturned(info, false);
}

bool CNomiDAL::AddReturnedOnce(const CReturnedInfo& info)
{
    return addReturned(info, true);
}

bool CNomiDAL::addReturned(const CReturnedInfo& info, bool once)
{
    return runOnceMoreIfLinkLost([&] {
        // The terminal's last user, the returned row and the member's closed
        // mark land together or not at all.
        PooledConnection conn(*this);
        if (!conn)
            return false;
        Transaction tx(conn.db(), "CNomiDAL::AddReturned");
        if (!tx)
            return false;
        // Written again, the row is looked for by its key as it is stored.
        Fields fields = returnedFields(info);
        int stored = 0;
        if (once && !countStoredReturned(conn.db(), info, "CNomiDAL::AddReturned", fields, stored))
            return false;
        const QString deleteLastUser = QStringLiteral("delete from lastuser where memberid = ?");
        logSql("DeleteLastUserInfo", deleteLastUser);
        if (!execute(conn.db(), deleteLastUser, {info.memberId}, "CNomiDAL::AddReturned"))
            return false;
        if (stored == 0 && !insertRow(conn.db(), "returned", fields, "CNomiDAL::AddReturned"))
            return false;
        return execute(conn.db(), QStringLiteral("update member set available = 2 where memberId = ?"), {info.memberId},
                       "CNomiDAL::AddReturned")
            && tx.commit();
    });
}

// ---- last user of a terminal -----------------------------------------------

bool CNomiDAL::AddLastUserInfo(const CLastUserInfo& info)
{
    return insertRow(*this, "lastuser",
                     {{"termId", info.termId},
                      {"netId", info.netId},
                      {"password", info.password},
                      {"UpdateTime", info.UpdateTime},
                      {"memberId", info.memberId},
                      {"suspend", info.suspend},
                      {"loginStyle", info.loginStyle}},
                     "CNomiDAL::AddLastUserInfo", "AddLastUserInfo");
}

bool CNomiDAL::GetLastUserInfo(CLastUserInfo& info, int memberId, const QString& termId)
{
    info = CLastUserInfo();
    QStringList conditions;
    SqlParams params;
    if (memberId != 0) {
        conditions << QStringLiteral("memberId = ?");
        params << memberId;
    }
    if (!termId.isEmpty()) {
        conditions << QStringLiteral("termId = ?");
        params << termId;
    }
    // Neither given: no row is meant (never "every terminal").
    if (conditions.isEmpty())
        return false;
    const QString sql =
        QStringLiteral("select lastuser.* from lastuser where ") + conditions.join(QStringLiteral(" or "));
    logSql("GetLastUserInfo", sql);

    PooledConnection conn(*this);
    if (!conn)
        return false;
    CADORecordset rs(conn.db());
    if (!rs.Open(sql, params)) {
        noteReadError(conn.db());
        return false;
    }
    if (rs.IsEOF())
        return false;
    rs.GetFieldValue("termId", info.termId);
    rs.GetFieldValue("netId", info.netId);
    rs.GetFieldValue("password", info.password);
    rs.GetFieldValue("UpdateTime", info.UpdateTime);
    rs.GetFieldValue("memberId", info.memberId);
    // Older lastuser tables have only the first five columns.
    if (rs.GetFieldCount() > 5)
        rs.GetFieldValue("suspend", info.suspend);
    return true;
}

bool CNomiDAL::DeleteLastUserInfo(int memberId)
{
    const QString sql = QStringLiteral("delete from lastuser where memberid = ?");
    logSql("DeleteLastUserInfo", sql);
    return ExecuteSQL(sql, {memberId});
}

bool CNomiDAL::DeleteLastUserInfoByTermId(const QString& termId)
{
    // An empty terminal id names no terminal: nothing is deleted.
    if (termId.isEmpty())
        return false;
    const QString sql = QStringLiteral("delete from lastuser where termId = ?");
    logSql("DeleteLastUserInfo", sql);
    return ExecuteSQL(sql, {termId});
}

bool CNomiDAL::DeleteLastUserInfoRow(const CLastUserInfo& info)
{
    const QString sql = QStringLiteral("delete from lastuser where termId = ? and memberId = ? and UpdateTime = ?");
    logSql("DeleteLastUserInfoRow", sql);
    return ExecuteSQL(sql, {info.termId, info.memberId, info.UpdateTime});
}

// ---- shift cash ------------------------------------------------------------

bool CNomiDAL::GetLastRemainAmount(int& remainAmount)
{
    remainAmount = 0;
    const int cashRegister = dalContext()->GetCashRegisterId();
    PooledConnection conn(*this);
    if (!conn)
        return false;
    CADORecordset rs(conn.db());
    if (!rs.Open(QStringLiteral("select remainAmount, EndDate, CashRegisterId from shiftcash "
                                "where CashRegisterId = ? order by EndDate desc limit 1"),
                 {cashRegister})) {
        noteReadError(conn.db());
        return false;
    }
    if (rs.IsEOF())
        return false;
    rs.GetFieldValue("remainAmount", remainAmount);
    return true;
}

bool CNomiDAL::AddShiftCash(const CShiftCashInfo& info)
{
    PooledConnection conn(*this);
    return conn
           && insertRow(conn.db(), "shiftcash", shiftCashFields(info, ownColumnsOf(conn.db()).shiftCashLocal),
                        "CNomiDAL::AddShiftCash");
}

bool CNomiDAL::AddShiftCashOnce(const CShiftCashInfo& info)
{
    return runOnceMoreIfLinkLost([&] {
        PooledConnection conn(*this);
        if (!conn)
            return false;
        Transaction tx(conn.db(), "CNomiDAL::AddShiftCashOnce");
        if (!tx)
            return false;
        // The row is looked for as it is stored: its operator fitted to the
        // column (a name longer than the column is stored cut), its times
        // as the server keeps them.
        Fields fields = shiftCashFields(info, ownColumnsOf(conn.db()).shiftCashLocal);
        if (!fitToColumns(conn.db(), QStringLiteral("shiftcash"), fields, "CNomiDAL::AddShiftCashOnce"))
            return false;
        const auto valueOf = [&fields](const char* name) { return fieldValue(fields, name); };
        return insertRowUnlessStored(conn.db(),
                                     QStringLiteral("select count(*) from shiftcash where CashRegisterID <=> ? "
                                                    "and Operator <=> ? and StartDate <=> ? and EndDate <=> ?"),
                                     {valueOf("CashRegisterID"), valueOf("Operator"), valueOf("StartDate"),
                                      valueOf("EndDate")},
                                     "shiftcash", fields, "CNomiDAL::AddShiftCashOnce")
            && tx.commit();
    });
}

bool CNomiDAL::GetShiftLocalCash(const QString& operatorName, const QString& since, QList<CShiftLocalCashRow>& rows)
{
    rows.clear();
    PooledConnection conn(*this);
    if (!conn)
        return false;
    if (!ownColumnsOf(conn.db()).shiftCashLocal)
        return true;
    CADORecordset rs(conn.db());
    if (!rs.Open(QStringLiteral("select StartDate, EndDate, LocalDeposit, LocalCostExpense from shiftcash "
                                "where Operator = ? and StartDate >= ? and (LocalDeposit <> 0 or LocalCostExpense <> 0) "
                                "order by StartDate"),
                 {operatorName, since})) {
        noteReadError(conn.db());
        return false;
    }
    const auto text = [](const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); };
    for (; !rs.IsEOF(); rs.MoveNext()) {
        QDateTime start, end;
        CShiftLocalCashRow row;
        if (!rs.GetFieldValue(0, start) || !rs.GetFieldValue(1, end) || !rs.GetFieldValue(2, row.localDeposit)
            || !rs.GetFieldValue(3, row.localCostExpense)) {
            rows.clear();
            noteReadError(conn.db());
            return false;
        }
        row.onDutyTime = text(start);
        row.offDutyTime = text(end);
        rows << row;
    }
    return true;
}

// ---- cashiers and cash register ----------------------------------------------

bool CNomiDAL::GetOperatorRecord(QStringList& userIds)
{
    userIds.clear();
    const QString sql = QStringLiteral("select userId from netbarcashier order by netbarcashier.userId desc");
    logSql("GetOperatorRecord", sql);
    readRows(*this, sql, {}, [&userIds](const CADORecordset& rs) {
        QString userId;
        rs.GetFieldValue("userId", userId);
        userIds << userId;
    });
    return !userIds.isEmpty();
}

bool CNomiDAL::UpdateCashRegister()
{
    const auto ctx = dalContext();
    const QString ip = ctx->GetLocalIp();
    const int id = ctx->GetCashRegisterId();
    {
        PooledConnection conn(*this);
        if (!conn)
            return false;
        CADORecordset rs(conn.db());
        if (!rs.Open(QStringLiteral("select * from cashregister where ID = ?"), {id}))
            return false;
        if (rs.IsEOF()) {
            if (!rs.AddNew())
                return false;
            setFields(rs, {{"ID", id}, {"NetIdentityManage", 1}});
            if (!rs.Update()) {
                dbLog(QStringLiteral("CNomiDAL::UpdateCashRegister - %1").arg(conn.db()->GetErrorDescription()));
                return false;
            }
        }
    }
    return ExecuteSQL(
        QStringLiteral("update cashregister set ComputerIP = ?, Name = ?, dutyID = ?, password = ? where ID = ?"),
        {ip, ctx->GetCashierName(), ctx->GetDutyId(), nomi::core::MD5Hex(ctx->GetCashierPassword()), id});
}

// ---- temporary net ids and client messages --------------------------------------

bool CNomiDAL::drawTempNetCounter(int& counter)
{
    PooledConnection conn(*this);
    if (!conn)
        return false;
    CADODatabase* db = conn.db();
    for (int attempt = 0; attempt < kTempNetIdAttempts; ++attempt) {
        // One transaction with a locking read: a second desk waits on the
        // row (or, while the row is missing, on the gap where it goes)
        // until this one has written its number.
        if (!execute(db, QStringLiteral("start transaction"), {}, "CNomiDAL::GetNextTempNetId"))
            return false;
        bool written = false;
        {
            CADORecordset rs(db);
            if (rs.Open(QStringLiteral("select keyValue1 from systemconfig where keyString = ? for update"),
                        {kTempNetIdKey})) {
                if (!rs.IsEOF()) {
                    int stored = 0;
                    rs.GetFieldValue("keyValue1", stored);
                    counter = unsigned(stored) < unsigned(kTempNetIdLast) ? stored + 1 : 1;
                    written = db->Execute(QStringLiteral("update systemconfig set keyValue1 = ? where keyString = ?"),
                                          {counter, kTempNetIdKey});
                } else {
                    counter = 1;
                    written = db->Execute(
                        QStringLiteral("insert into systemconfig (keyId, keyType, keyName, keyString, keyValue1, "
                                       "keyValue2, keyValue3, description) "
                                       "select ifnull(max(keyId), 0) + 1, ?, ?, ?, ?, 0, '', '' from systemconfig"),
                        {QStringLiteral("xxxx"), kTempNetIdKey, kTempNetIdKey, counter});
                }
            }
        }
        if (written && db->Execute(QStringLiteral("commit")))
            return true;
        dbLog(QStringLiteral("CNomiDAL::GetNextTempNetId - %1").arg(db->GetErrorDescription()));
        db->Execute(QStringLiteral("rollback"));
        if (!db->IsOpen())
            return false;
    }
    return false;
}

bool CNomiDAL::DrawLocalMemberId(int& memberId)
{
    static const QString kLocalIdKey = QStringLiteral("LocalModeConfig_1");
    memberId = 0;
    PooledConnection conn(*this);
    if (!conn)
        return false;
    CADODatabase* db = conn.db();
    for (int attempt = 0; attempt < kTempNetIdAttempts; ++attempt) {
        // The same locking read as the temporary account counter: a second
        // desk waits on the row (or the gap where it goes) until this one
        // has written its id.
        if (!execute(db, QStringLiteral("start transaction"), {}, "CNomiDAL::DrawLocalMemberId"))
            return false;
        int next = 0;
        bool written = false;
        {
            CADORecordset rs(db);
            if (rs.Open(QStringLiteral("select keyValue1 from systemconfig where keyString = ? for update"),
                        {kLocalIdKey})) {
                if (!rs.IsEOF()) {
                    int stored = 0;
                    rs.GetFieldValue("keyValue1", stored);
                    // A stored value above 0 is no local id: count from -1.
                    next = stored < 0 ? stored - 1 : -1;
                    written = db->Execute(QStringLiteral("update systemconfig set keyValue1 = ? where keyString = ?"),
                                          {next, kLocalIdKey});
                } else {
                    next = -1;
                    written = db->Execute(
                        QStringLiteral("insert into systemconfig (keyId, keyType, keyName, keyString, keyValue1, "
                                       "keyValue2, keyValue3, description) "
                                       "select ifnull(max(keyId), 0) + 1, ?, ?, ?, ?, 0, '', '' from systemconfig"),
                        {QStringLiteral("xxxx"), kLocalIdKey, kLocalIdKey, next});
                }
            }
        }
        if (written && db->Execute(QStringLiteral("commit"))) {
            memberId = next;
            return true;
        }
        dbLog(QStringLiteral("CNomiDAL::DrawLocalMemberId - %1").arg(db->GetErrorDescription()));
        db->Execute(QStringLiteral("rollback"));
        if (!db->IsOpen())
            return false;
    }
    return false;
}

QString CNomiDAL::GetNextTempNetId()
{
    // When the counter cannot be drawn the number counts from 0, as a
    // missing counter row does.
    int counter = 1;
    if (!drawTempNetCounter(counter))
        counter = 1;
    return QStringLiteral("%1%2").arg(dalContext()->GetNetBarId()).arg(counter, 5, 10, QLatin1Char('0'));
}

bool CNomiDAL::AddClientShortMsg(const CClientShortMsgInfo& message)
{
    // The row is fitted to its columns as every row the desk writes (the
    // body, free text, cut and logged; a terminal id, an address or a key
    // that does not fit refuses the row; a send time that is not a date is
    // stored as none), so that a strict server takes it. A message with a once-only key is added unless a row of that key
    // is there already: a message written again after its answer was lost
    // (or written by a run that ended before it heard back) is stored once.
    // Checked by its key (the unique key, or the read of what it holds), so
    // it may run once more after a lost link, its answer lost or not.
    const QString time = message.sendTime.trimmed();
    const bool isTime = QDateTime::fromString(time, QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid()
                        || QDateTime::fromString(time, QStringLiteral("yyyyMMddHHmmss")).isValid();
    const QVariant key = message.msgKey.isEmpty() ? QVariant() : QVariant(message.msgKey);
    const Fields keyed{{"MsgKey", key},
                        {"id", message.id},
                        {"MsgType", message.msgType},
                        {"MemberId", message.memberId},
                        {"ip", message.ip},
                        {"TermID", message.termId},
                        {"MsgBody", message.msgBody},
                        {"SendTime", isTime ? QVariant(time) : QVariant()}};
    // The statement under its tag, as every write of a row logs it: its
    // values are bound, so the member's words stay out of the log.
    QStringList names;
    for (const Field& f : keyed)
        names << QLatin1String(f.name);
    logSql("AddClientShortMsg", QStringLiteral("insert into shortmessage (%1) values (%2)")
                                    .arg(names.join(QStringLiteral(", ")),
                                         QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", "))));
    return runOnceMoreIfLinkLost([&] {
        PooledConnection conn(*this);
        if (!conn)
            return false;
        UpsertRule rule;
        rule.keepStored = true;
        // A database without the key column (a user that may not ALTER)
        // stores the message without it, and finds it by what it holds
        // first (its member, terminal, kind, time and words): a message
        // written again, after its answer was lost, is then stored once.
        if (!nomi::core::dal::ownColumnsOf(conn.db()).shortMessageKey) {
            const Fields unkeyed(keyed.begin() + 1, keyed.end());
            Fields fitted = unkeyed;
            if (!fitToColumns(conn.db(), QStringLiteral("shortmessage"), fitted, "CNomiDAL::AddClientShortMsg"))
                return false;
            int stored = 0;
            if (!readInt(conn.db(),
                         QStringLiteral("select count(*) from shortmessage where MemberId <=> ? and TermID <=> ? "
                                        "and MsgType <=> ? and SendTime <=> ? and MsgBody <=> ?"),
                         {fieldValue(fitted, "MemberId"), fieldValue(fitted, "TermID"), fieldValue(fitted, "MsgType"),
                          fieldValue(fitted, "SendTime"), fieldValue(fitted, "MsgBody")},
                         stored))
                return false;
            if (stored > 0)
                return true;
            return insertOrUpdateRow(conn.db(), "shortmessage", fitted, "CNomiDAL::AddClientShortMsg", rule);
        }
        return insertOrUpdateRow(conn.db(), "shortmessage", keyed, "CNomiDAL::AddClientShortMsg", rule);
    }, true);
}

bool CNomiDAL::GetClientShortMsg(QList<CClientShortMsgInfo>& messages, const QString& startTime,
                                 const QString& endTime)
{
    messages.clear();
    const QString sql = QStringLiteral(
        "select A.* from shortmessage A where A.side = 0 and A.sendtime between ? and ? order by A.sendtime");
    logSql("GetClientShortMsg", sql);
    readRows(*this, sql, {timeOrNull(startTime), timeOrNull(endTime)}, [&messages](const CADORecordset& rs) {
        CClientShortMsgInfo m;
        rs.GetFieldValue("MemberId", m.memberId);
        rs.GetFieldValue("id", m.id);
        rs.GetFieldValue("ip", m.ip);
        rs.GetFieldValue("TermID", m.termId);
        rs.GetFieldValue("MsgType", m.msgType);
        rs.GetFieldValue("MsgBody", m.msgBody);
        rs.GetFieldValue("SendTime", m.sendTime);
        messages << m;
    });
    return !messages.isEmpty();
}
