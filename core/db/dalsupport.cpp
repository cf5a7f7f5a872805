#include "core/db/dalsupport.h"

#include <QStringList>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "core/db/accountrecords.h"
#include "core/db/actiondeadline.h"
#include "core/db/columnfit.h"
#include "core/db/dblog.h"
#include "core/db/dbstatekeeper.h"
#include "core/db/nomidal.h"
#include "core/db/systemconfigitem.h"

namespace nomi::core::dal {

namespace {

thread_local QString t_lastError;
thread_local int t_lastFailure = CNomiDAL::NoFailure;
thread_local int t_lastErrorNumber = 0;
// The last failure was a COMMIT sent whose answer never came: whether its
// work is stored is not known until its rows are read again.
thread_local bool t_lastOutcomeUnknown = false;

// The operation of runOnceMoreIfLinkLost running on this thread: whether a
// statement ran and whether a connection lost its link.
struct OperationTrace {
    bool statementRan = false;
    bool linkLost = false;
    // The server chose one of the operation's statements to end a
    // deadlock: it has rolled the whole transaction back.
    bool deadlock = false;
};
thread_local OperationTrace* t_trace = nullptr;

// The server's answer to a statement it ended to break a deadlock.
constexpr int kDeadlockError = 1213;

// Keeps the connection's error for lastError() and lastFailure().
void noteError(CADODatabase* db)
{
    if (t_trace && db->GetErrorNumber() == kDeadlockError)
        t_trace->deadlock = true;
    t_lastError = db->GetErrorDescription();
    t_lastFailure = classifyFailure(db->GetErrorSqlState(), db->GetErrorNumber(), db->IsOpen());
    // A connection closed because the server did not answer in time is the
    // server's silence; one whose link the library found broken (the
    // server reachable) is a lost link.
    if (t_lastFailure == CNomiDAL::LinkLost && db->LastErrorWasNoAnswer())
        t_lastFailure = CNomiDAL::Unreachable;
    // A statement the desk ended at its deadline, the server answering:
    // the action's time is used up, not a fault of the database.
    if (db->LastErrorWasEndedAtDeadline()) {
        t_lastError = QLatin1String(nomi::core::db::kActionTimeUsedUpError);
        t_lastFailure = CNomiDAL::TransientFailure;
    }
    t_lastErrorNumber = db->GetErrorNumber();
    t_lastOutcomeUnknown = false;
    // A value the server finds too long or out of range passed the widths
    // the desk kept: the column has been narrowed; the next write reads it.
    if (t_lastErrorNumber == 1406 || t_lastErrorNumber == 1264)
        forgetColumnLayouts();
}

// Logs "<who> - <error>" of the connection and keeps the error.
void logError(const char* who, CADODatabase* db)
{
    noteError(db);
    dbLog(QStringLiteral("%1 - %2").arg(QLatin1String(who), t_lastError));
}

// The INSERT of a row of `table` with the columns of `fields`, every value
// bound. Made once for each table and set of columns a thread writes (they
// are few: one or two for each kind of row), then found again by comparing
// the names.
QString insertStatement(const char* table, const Fields& fields)
{
    struct Statement {
        std::string table;
        std::vector<std::string> columns;
        QString sql;
    };
    constexpr size_t kKept = 64;
    thread_local std::vector<Statement> kept;
    thread_local size_t next = 0;
    for (const Statement& made : kept) {
        if (made.columns.size() != fields.size() || made.table != table)
            continue;
        bool same = true;
        for (size_t i = 0; same && i < fields.size(); ++i)
            same = made.columns[i] == fields[i].name;
        if (same)
            return made.sql;
    }
    Statement made;
    made.table = table;
    QStringList names;
    QStringList marks;
    for (const Field& f : fields) {
        made.columns.emplace_back(f.name);
        names << QLatin1String(f.name);
        marks << QStringLiteral("?");
    }
    made.sql = QStringLiteral("insert into %1 (%2) values (%3)")
                   .arg(QLatin1String(table), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    if (kept.size() < kKept) {
        kept.push_back(std::move(made));
        return kept.back().sql;
    }
    Statement& slot = kept[next++ % kKept];
    slot = std::move(made);
    return slot.sql;
}

// A statement the server cannot parse (1064) is the program's own fault:
// its whole text goes to the log (values are bound, so it holds none).
void logUnparsedStatement(CADODatabase* db, const QString& sql)
{
    if (db->GetErrorNumber() == 1064)
        dbLog(QStringLiteral("The database cannot parse the statement: %1").arg(sql));
}

}  // namespace

QString lastError()
{
    return t_lastError;
}

int lastFailure()
{
    return t_lastFailure;
}

int lastErrorNumber()
{
    return t_lastErrorNumber;
}

bool lastOutcomeUnknown()
{
    return t_lastOutcomeUnknown;
}

LastErrorState lastErrorState()
{
    return {t_lastError, t_lastFailure, t_lastErrorNumber, t_lastOutcomeUnknown};
}

void restoreLastError(const LastErrorState& state)
{
    t_lastError = state.error;
    t_lastFailure = state.failure;
    t_lastErrorNumber = state.errorNumber;
    t_lastOutcomeUnknown = state.outcomeUnknown;
}

void clearLastError()
{
    t_lastError.clear();
    t_lastFailure = CNomiDAL::NoFailure;
    t_lastErrorNumber = 0;
    t_lastOutcomeUnknown = false;
}

void noteReadError(CADODatabase* db)
{
    noteError(db);
}

void refuse(const char* who, const QString& reason)
{
    t_lastError = reason;
    t_lastFailure = CNomiDAL::PermanentFailure;
    t_lastErrorNumber = 0;
    dbLog(QStringLiteral("%1 - %2").arg(QLatin1String(who), reason));
}

int classifyFailure(const QString& sqlState, int errorNumber, bool connectionOpen)
{
    // The database is not set up for the program: a right of the
    // program's user is missing (1044 database, also when refused at
    // connect; 1142 table, 1143 column, 1227 a global right, 1370 a routine
    // it may not run), its password no longer matches (1045, at connect),
    // it has used up a limit of its account (1226), a table, column or
    // function is missing (1146, 42S02; 1054, 42S22; 1305), or a trigger or
    // view names a definer the server does not have (1449: a database moved
    // to another server without its users). The row is sound: it waits
    // until the administrator mends the database.
    static const int kMisSet[] = {1044, 1045, 1054, 1142, 1143, 1146, 1226, 1227, 1305, 1370, 1449};
    if (sqlState == QLatin1String("42S02") || sqlState == QLatin1String("42S22")
        || std::find(std::begin(kMisSet), std::end(kMisSet), errorNumber) != std::end(kMisSet))
        return CNomiDAL::MisSet;
    if (!connectionOpen)
        return CNomiDAL::LinkLost;
    // The server refuses the row itself: a value too long, of the wrong
    // type or outside the column's character set; a null or missing value;
    // a key or constraint. The same row is refused again every time.
    // MariaDB gives several of them as HY000, so its numbers count too:
    // 1048 column cannot be null, 1062 duplicate key, 1136 column count,
    // 1169 unique key, 1216/1217, 1451/1452 foreign key, 1263 null to
    // not-null, 1264 out of range, 1265 data truncated, 1292 incorrect
    // value, 1300 invalid character string, 1364 no default value, 1366
    // incorrect string value, 1367 illegal value, 1406 data too long, 1411
    // incorrect value for a function, 1690 value out of range, 4025 check
    // constraint failed. (Class 42 is not among them: apart from the
    // set-up faults above it holds the statement's own faults, which do
    // not lie in the row, so such a row waits rather than being set aside.)
    static const int kLasting[] = {1048, 1062, 1136, 1169, 1216, 1217, 1263, 1264, 1265,
                                   1292, 1300, 1364, 1366, 1367, 1406, 1411, 1451, 1452, 1690, 4025};
    if (sqlState.startsWith(QLatin1String("22")) || sqlState.startsWith(QLatin1String("23"))
        || std::find(std::begin(kLasting), std::end(kLasting), errorNumber) != std::end(kLasting))
        return CNomiDAL::PermanentFailure;
    // 2006 server gone away, 2013 lost connection and the like, found on a
    // connection the driver then closed, are handled above. Anything else
    // is a fault of the server, not of the row, that passes by itself or
    // once the server is mended: a lock wait or deadlock, a server set
    // read-only (1290), a full disk or table (1021, 1114), a trigger's
    // signal, a statement the server cannot read (1064, the program's own
    // fault, which a later build mends).
    if (sqlState.startsWith(QLatin1String("08")))
        return CNomiDAL::LinkLost;
    return CNomiDAL::TransientFailure;
}

int classifyConnectFailure(const QString& sqlState, int errorNumber)
{
    // 1044 no right on the database, 1045 access denied (the user or its
    // password), 1049 unknown database, 1130 this host may not connect,
    // 1698 access denied (a user without a password of its own), 1251 and
    // 2059 an authentication the server and the driver do not share, 2005
    // an unknown server host (also a name that does not resolve). They
    // stay until the owner mends the settings or the server; a server that
    // does not answer (2002, 2003, 2013, a time-out) or is busy (1040 too
    // many connections) passes by itself.
    static const int kSetUp[] = {1044, 1045, 1049, 1130, 1251, 1698, 2005, 2059};
    if (sqlState == QLatin1String("28000")
        || std::find(std::begin(kSetUp), std::end(kSetUp), errorNumber) != std::end(kSetUp))
        return CNomiDAL::MisSet;
    return CNomiDAL::Unreachable;
}

bool runOnceMoreIfLinkLost(const std::function<bool()>& operation, bool checkedByKey)
{
    // Nested operations belong to the outer one.
    if (t_trace)
        return operation();
    // The run once more is within the deadline of the first run: one
    // action (joining the caller's, when one is open).
    const nomi::core::db::ActionScope action;
    OperationTrace trace;
    t_trace = &trace;
    bool done = operation();
    // A write whose answer was lost (lastOutcomeUnknown) may be stored: it
    // is run again only by an operation that checks it by its key first,
    // never blindly; otherwise its caller settles it by its key.
    if (!done && trace.linkLost && !trace.statementRan && (checkedByKey || !lastOutcomeUnknown())) {
        dbLog(QStringLiteral("The link to the database was lost before the operation ran: running it once more."));
        // A first run whose write went out unanswered stays not known when
        // the second fails too, whatever the second met.
        const bool firstUnknown = lastOutcomeUnknown();
        trace = {};
        done = operation();
        if (!done && firstUnknown)
            t_lastOutcomeUnknown = true;
    }
    if (!done && trace.deadlock && !trace.linkLost && !lastOutcomeUnknown()) {
        // Another session's locks met this operation's in a circle and the
        // server rolled this one back: nothing of it is stored, and it runs
        // once more, now that the other has gone on. A deadlock again is
        // told as what it is.
        dbLog(QStringLiteral("The database ended the operation to break a deadlock with another session: running it "
                             "once more."));
        trace = {};
        done = operation();
        if (!done && trace.deadlock)
            dbLog(QStringLiteral("The operation met a deadlock again and is not done."));
    }
    t_trace = nullptr;
    return done;
}

PooledConnection::PooledConnection(CNomiDAL& dal) : m_dal(&dal)
{
    if (!dal.GetDBConnInfo(m_info, true)) {
        t_lastErrorNumber = 0;
        if (dal.GetOutageKind() == CNomiDAL::MisSet) {
            // What the server refused, not a database away.
            t_lastError = dal.GetOutageReason();
            t_lastFailure = CNomiDAL::MisSet;
            return;
        }
        if (CDBStateKeeper::LastTakeRanOutOfTime()) {
            // The action's time is used up: the database is not at fault.
            t_lastError = QLatin1String(nomi::core::db::kActionTimeUsedUpError);
            t_lastFailure = CNomiDAL::TransientFailure;
            return;
        }
        t_lastError = QStringLiteral("no database connection");
        t_lastFailure = dal.GetDBState() == CNomiDAL::DBUnreachable ? CNomiDAL::Unreachable : CNomiDAL::TransientFailure;
        return;
    }
    m_statementsAtTake = m_info->GetConn()->GetStatementCount();
}

void PooledConnection::release()
{
    if (m_info) {
        CADODatabase* db = m_info->GetConn();
        if (t_trace && db->GetStatementCount() != m_statementsAtTake)
            t_trace->statementRan = true;
        // A transaction left open would otherwise pass to the next user.
        if (db->InTransaction())
            db->RollbackTrans();
        // The link of this connection is gone (the driver closed it). The
        // pool learns it from the release: the other connections are
        // checked before their next use, and none is used while the server
        // does not answer.
        if (!db->IsOpen() && t_trace)
            t_trace->linkLost = true;
        m_info->Release();
        m_info = nullptr;
    }
}

Transaction::Transaction(CADODatabase* db, const char* who)
    : m_db(db), m_who(who)
{
    m_active = m_db && m_db->BeginTrans();
    if (!m_active && m_db)
        logError(m_who, m_db);
}

Transaction::~Transaction()
{
    if (m_active)
        m_db->RollbackTrans();
}

bool Transaction::commit()
{
    if (!m_active)
        return false;
    m_active = false;
    if (m_db->CommitTrans())
        return true;
    logError(m_who, m_db);
    t_lastOutcomeUnknown = m_db->LastCommitOutcomeUnknown();
    return false;
}

QVariant fieldValue(const Fields& fields, const char* name)
{
    for (const Field& f : fields) {
        if (qstrcmp(f.name, name) == 0)
            return f.value;
    }
    return QVariant();
}

void setFields(CADORecordset& rs, const Fields& fields)
{
    for (const Field& f : fields) {
        // A value fitted to NULL (an empty date) leaves the column as it is
        // (a new row: its default): the record set sets no NULL.
        if (!f.value.isValid())
            continue;
        if (f.value.typeId() == QMetaType::Int)
            rs.SetFieldValue(f.name, f.value.toInt());
        else
            rs.SetFieldValue(f.name, f.value.toString());
    }
}

// After the server refused a value as too long or out of range (the kept
// widths let it pass; they are forgotten): the value is fitted again to the
// columns as they are now, so the refusal is told as the desk tells one it
// finds itself, naming the column in the desk's language.
void retellServerRefusal(CADODatabase* db, const char* table, const Fields& fields, const char* who)
{
    if (t_lastErrorNumber != 1406 && t_lastErrorNumber != 1264)
        return;
    const LastErrorState server = lastErrorState();
    SqlParams params;
    params.reserve(qsizetype(fields.size()));
    for (const Field& f : fields)
        params << f.value;
    // Fits now: the server's own words stand.
    if (fitToColumns(db, table, fields, params, who))
        restoreLastError(server);
}

bool insertRow(CADODatabase* db, const char* table, const Fields& fields, const char* who, const char* logTag)
{
    SqlParams params;
    params.reserve(qsizetype(fields.size()));
    for (const Field& f : fields)
        params << f.value;
    if (!fitToColumns(db, table, fields, params, who))
        return false;
    const QString sql = insertStatement(table, fields);
    if (logTag)
        logSql(logTag, sql);
    if (execute(db, sql, params, who))
        return true;
    retellServerRefusal(db, table, fields, who);
    return false;
}

bool insertOrUpdateRow(CADODatabase* db, const char* table, const Fields& given, const char* who,
                       const UpsertRule& rule)
{
    Fields fields = given;
    if (!fitToColumns(db, QLatin1String(table), fields, who))
        return false;
    QStringList names;
    QStringList marks;
    QStringList updates;
    SqlParams params;
    for (const Field& f : fields) {
        const QString name = QLatin1String(f.name);
        names << name;
        marks << QStringLiteral("?");
        params << f.value;
        if (&f == &fields.front())
            continue;
        if (rule.updateWhen.isEmpty())
            updates << QStringLiteral("%1 = values(%1)").arg(name);
        else
            updates << QStringLiteral("%1 = if(%2, values(%1), %1)").arg(name, rule.updateWhen);
    }
    if (rule.stampColumn) {
        const QString name = QLatin1String(rule.stampColumn);
        names << name;
        marks << rule.stampValue;
        params << rule.stampParams;
        if (rule.updateWhen.isEmpty())
            updates << QStringLiteral("%1 = values(%1)").arg(name);
        else
            updates << QStringLiteral("%1 = if(%2, values(%1), %1)").arg(name, rule.updateWhen);
    }
    if (rule.keepStored)
        updates = QStringList{QStringLiteral("%1 = %1").arg(QLatin1String(fields.front().name))};
    const QString sql = QStringLiteral("insert into %1 (%2) values (%3) on duplicate key update %4")
                            .arg(QLatin1String(table), names.join(QStringLiteral(", ")),
                                 marks.join(QStringLiteral(", ")), updates.join(QStringLiteral(", ")));
    return execute(db, sql, params, who);
}

bool insertRow(CNomiDAL& dal, const char* table, const Fields& fields, const char* who, const char* logTag)
{
    PooledConnection conn(dal);
    return conn && insertRow(conn.db(), table, fields, who, logTag);
}

bool readRows(CADODatabase* db, const QString& sql, const SqlParams& params, const RowReader& row)
{
    CADORecordset rs(db);
    if (!rs.Open(sql, params)) {
        noteError(db);
        logUnparsedStatement(db, sql);
        return false;
    }
    for (; !rs.IsEOF(); rs.MoveNext())
        row(rs);
    return true;
}

bool readRows(CNomiDAL& dal, const QString& sql, const SqlParams& params, const RowReader& row)
{
    PooledConnection conn(dal);
    return conn && readRows(conn.db(), sql, params, row);
}

bool takeMemberTurn(CADODatabase* db, int memberId)
{
    int online = 0;
    if (!readInt(db, QStringLiteral("select count(*) from activemember where memberId = ? for update"), {memberId},
                 online))
        return false;
    if (online > 0)
        return true;
    int stored = 0;
    return readInt(db, QStringLiteral("select count(*) from member where memberId = ? for update"), {memberId},
                   stored);
}

bool readInt(CADODatabase* db, const QString& sql, const SqlParams& params, int& value)
{
    value = 0;
    CADORecordset rs(db);
    if (!rs.Open(sql, params) || (!rs.IsEOF() && !rs.GetFieldValue(0, value))) {
        noteError(db);
        logUnparsedStatement(db, sql);
        return false;
    }
    return true;
}

bool insertRowUnlessStored(CADODatabase* db, const QString& countSql, const SqlParams& key, const char* table,
                           const Fields& fields, const char* who)
{
    int stored = 0;
    if (!readInt(db, countSql, key, stored)) {
        dbLog(QStringLiteral("%1 - %2").arg(QLatin1String(who), t_lastError));
        return false;
    }
    return stored > 0 || insertRow(db, table, fields, who);
}

Fields returnedFields(const CReturnedInfo& info)
{
    return {{"returnDate", info.returnDate},
            {"netBarId", info.netBarId},
            {"refNo", info.refNo},
            {"serialNo", info.serialNo},
            {"memberId", info.memberId},
            {"CardId", info.CardId},
            {"deposit", info.deposit},
            {"operator", info.operatorName},
            {"CashRegisterID", info.CashRegisterID},
            {"costExpense", info.costExpense},
            {"classId", info.classId},
            {"returnAmount", info.returnAmount},
            {"roundAmount", info.roundAmount}};
}

bool countStoredReturned(CADODatabase* db, const CReturnedInfo& info, const char* who, Fields& fields, int& count)
{
    count = 0;
    fields = returnedFields(info);
    if (!fitToColumns(db, QStringLiteral("returned"), fields, who))
        return false;
    const auto valueOf = [&fields](const char* name) { return fieldValue(fields, name); };
    return readInt(db,
                   QStringLiteral("select count(*) from returned where netBarId <=> ? and refNo <=> ? "
                                  "and serialNo <=> ? and memberId <=> ? and returnDate <=> ? "
                                  "and CashRegisterID <=> ?"),
                   {valueOf("netBarId"), valueOf("refNo"), valueOf("serialNo"), valueOf("memberId"),
                    valueOf("returnDate"), valueOf("CashRegisterID")},
                   count);
}

void readSystemConfigRow(const CADORecordset& rs, CSystemConfigItem& item)
{
    int number = 0;
    QString text;
    if (rs.GetFieldValue("KeyID", number))
        item.SetKeyID(number);
    if (rs.GetFieldValue("KeyValue1", number))
        item.SetKeyValue1(number);
    if (rs.GetFieldValue("KeyValue2", number))
        item.SetKeyValue2(number);
    if (rs.GetFieldValue("KeyValue3", text))
        item.SetKeyValue3(text);
    if (rs.GetFieldValue("KeyType", text))
        item.SetKeyType(text);
    if (rs.GetFieldValue("KeyString", text))
        item.SetKeyString(text);
    if (rs.GetFieldValue("KeyName", text))
        item.SetKeyName(text);
    if (rs.GetFieldValue("Description", text))
        item.SetDescription(text);
}

bool saveRow(CADODatabase* db, const QString& select, const SqlParams& key, const Fields& keyFields,
             const Fields& fields, const char* who, bool* opened)
{
    if (opened)
        *opened = false;
    CADORecordset rs(db);
    if (!rs.Open(select, key)) {
        logError(who, db);
        return false;
    }
    if (opened)
        *opened = true;
    if (rs.IsEOF()) {
        rs.AddNew();
        setFields(rs, keyFields);
    } else {
        rs.Edit();
    }
    setFields(rs, fields);
    const bool stored = rs.Update();
    if (!stored) {
        logError(who, db);
        t_lastOutcomeUnknown = db->LastStatementOutcomeUnknown();
    }
    rs.Close();
    return stored;
}

bool execute(CADODatabase* db, const QString& sql, const SqlParams& params, const char* who)
{
    if (db->Execute(sql, params))
        return true;
    logError(who, db);
    // Sent outside a transaction and never answered: what it writes may be
    // stored. Not known yet, never a plain failure.
    t_lastOutcomeUnknown = db->LastStatementOutcomeUnknown();
    logUnparsedStatement(db, sql);
    return false;
}

void logSql(const char* tag, const QString& sql)
{
    dbLog(QStringLiteral("%1:%2").arg(QLatin1String(tag), sql), kLogOptionSql);
}

}  // namespace nomi::core::dal
