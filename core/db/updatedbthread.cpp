#include "core/db/updatedbthread.h"

#include <QStringList>

#include <system_error>

#include "core/db/columnfit.h"
#include "core/db/dalsupport.h"
#include "core/db/dblog.h"
#include "core/db/nomidal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace {

struct TableDefinition {
    const char* name;
    const char* create;
};

// Nomi's own tables, in the order they are checked.
const TableDefinition kTables[] = {
    {"localconsume",
     "CREATE TABLE localconsume ("
     "submitTime datetime NOT NULL,"
     "netBarId int(11) NOT NULL default '0',"
     "refNo int(11) NOT NULL default '0',"
     "serialNo int(11) default NULL,"
     "serialNum varchar(50) default NULL,"
     "name varchar(100) default NULL,"
     "idNumber varchar(50) default NULL,"
     "memberId int(11) default NULL,"
     "creditAmount int(11) default NULL,"
     "consumeAmount int(11) default NULL,"
     "returnAmount int(11) default NULL,"
     "checkinTime datetime default NULL,"
     "checkoutTime datetime default NULL,"
     "termId varchar(30) default NULL,"
     "ClassId int(11) default '0',"
     "PayType int(11) default '0',"
     "PCClass int(11) default '0',"
     "timeConsume int(11) default NULL,"
     "operator varchar(30) default NULL,"
     "dataStatus tinyint(4) default NULL,"
     "checkData varchar(32) default NULL,"
     "PRIMARY KEY (submitTime, netBarId, refNo),"
     "KEY lc_serialnum (serialNum),"
     "KEY lc_memberId (memberId),"
     "KEY lc_termId (termId),"
     "KEY lc_name (name),"
     "KEY lc_idnumber (idNumber)"
     ") ENGINE=MyISAM DEFAULT CHARSET=gbk"},
    {"memberupgrade",
     "CREATE TABLE memberupgrade ("
     "operationTime datetime NOT NULL,"
     "netBarId int(11) NOT NULL default '0',"
     "refNo int(11) NOT NULL default '0',"
     "serialNo int(11) default NULL,"
     "memberId int(11) default NULL,"
     "oldClassId int(11) default NULL,"
     "classId int(11) default '0',"
     "reason varchar(120) default NULL,"
     "operator varchar(30) default NULL,"
     "PRIMARY KEY (operationTime, netBarId, refNo)"
     ") ENGINE=InnoDB DEFAULT CHARSET=gbk"},
    {"idreader",
     "CREATE TABLE idreader ("
     "serialNum int(11) NOT NULL default '0',"
     "psk varchar(16) NOT NULL default '',"
     "operationTime datetime default NULL,"
     "serialNo int(11) default NULL,"
     "netBarId int(11) default NULL,"
     "PRIMARY KEY (serialNum)"
     ") ENGINE=InnoDB DEFAULT CHARSET=gbk"},
    {"storemanagevoucher",
     "CREATE TABLE storemanagevoucher ("
     "voucherNo varchar(12) NOT NULL,"
     "voucherType int(11) NOT NULL,"
     "supplierCode varchar(10) NULL,"
     "netBarId int(11) NOT NULL,"
     "storeId int(11) NOT NULL,"
     "destNetBarId int(11) NOT NULL default '0',"
     "destStoreId int(11) NULL,"
     "refNo int(11) default '0',"
     "serialNo int(11) NULL,"
     "payType int(11) NULL,"
     "userId varchar(30) NOT NULL,"
     "voucherTime datetime NOT NULL,"
     "voucherStatus int(11) NULL,"
     "accountYear CHAR(4) NULL,"
     "accountMonth CHAR(2) NULL,"
     "description varchar(200) NULL,"
     "cashRegisterId int(11) NULL,"
     "PRIMARY KEY (voucherNo, voucherType)"
     ") ENGINE=InnoDB DEFAULT CHARSET=gbk"},
    {"storemanagedetail",
     "CREATE TABLE storemanagedetail ("
     "voucherNo varchar(12) NOT NULL,"
     "voucherType int(11) NOT NULL,"
     "commodityCode varchar(16) NOT NULL,"
     "price int(11) default '0',"
     "amount int(11) default '0',"
     "quantity int(11) default '0',"
     "PRIMARY KEY (voucherNo, voucherType, commodityCode)"
     ") ENGINE=InnoDB DEFAULT CHARSET=gbk"},
    {"netbarcashier",
     "CREATE TABLE netbarcashier ("
     "netBarId int(11) NOT NULL,"
     "userId varchar(30) NOT NULL,"
     "userPrivileges varchar(254) NULL,"
     "PRIMARY KEY (netBarId, userId)"
     ") ENGINE=InnoDB DEFAULT CHARSET=gbk"},
    {"checkoutinfo",
     "CREATE TABLE checkoutinfo ("
     "terminalId varchar(30) NOT NULL,"
     "checkOutTime datetime default NULL,"
     "serialNum varchar(30) NOT NULL,"
     "className varchar(30) NOT NULL,"
     "memberId int(11) default NULL,"
     "classState int(1) NOT NULL default '0',"
     "classId int(6) NOT NULL default '0',"
     "balancemoney int(11) NOT NULL default '0',"
     "guarantyMoney int(11) NOT NULL default '0',"
     "userName varchar(10) NOT NULL,"
     "personalId varchar(20) NOT NULL,"
     "returnState int(1) NOT NULL default '0',"
     "PRIMARY KEY (serialNum, terminalId),"
     "KEY ci_memberid (memberId)"
     ") ENGINE=InnoDB DEFAULT CHARSET=gbk"},
    // Each member's latest stay: its identity, made once when the stay
    // begins (the insert of his online row), and the action that closed it
    // (a check-out or a local user's refund) once it is over. A check-out
    // names the stay it closes; another desk's check-out of the same stay
    // finds it closed here, whatever the times say.
    {"memberstay",
     "CREATE TABLE memberstay ("
     "memberId int(11) NOT NULL,"
     "stayId varchar(40) NOT NULL,"
     "beganAt datetime default NULL,"
     "closedBy varchar(40) default NULL,"
     "closedAt datetime default NULL,"
     "PRIMARY KEY (memberId),"
     "KEY ms_closedby (closedBy)"
     ") ENGINE=InnoDB DEFAULT CHARSET=gbk"},
    // Work done for a row kept in NomiTemp/PendingRows.json that has no
    // row of its own to recognise it by (the stock of a stock-in): its key
    // lands in the same transaction, so a second write finds it done.
    {"pendingrowsdone",
     "CREATE TABLE pendingrowsdone ("
     "rowKey varchar(40) NOT NULL,"
     "kind varchar(20) NOT NULL default '',"
     "doneTime datetime default NULL,"
     "PRIMARY KEY (rowKey)"
     ") ENGINE=InnoDB DEFAULT CHARSET=gbk"},
};

struct ColumnDefinition {
    const char* table;
    const char* column;
    const char* alter;
};

// Columns that older databases lack, in the order they are checked.
const ColumnDefinition kColumns[] = {
    {"checkoutinfo", "returnState", "alter table checkoutinfo add returnState int(1) unsigned default 0"},
    {"activemember", "remark", "alter table activemember add remark varchar(200)  default NULL"},
    {"activemember", "registerBT", "alter table activemember add registerBT int(1)  default '0'"},
    {"activemember", "dynamicMaxAmount", "alter table activemember add dynamicMaxAmount int(11)  default '0'"},
    {"activemember", "isLocal", "alter table activemember add isLocal int(1)  default '0'"},
    {"activemember", "password", "alter table activemember add password varchar(32)  default NULL"},
    {"activemember", "netIdAlias", "alter table activemember add netIdAlias varchar(8) default ''"},
    {"activemember", "roomMemberId", "alter table activemember add roomMemberId int(11)  default '0'"},
    {"cashregister", "password", "alter table cashregister add password varchar(32) default ''"},
};

// Columns of the café's base tables that databases made by older
// installations lack; added (empty) without touching the rows there.
const ColumnDefinition kBaseColumns[] = {
    {"credited", "category", "alter table credited add category varchar(10) default NULL"},
    {"storetotal", "accountYear", "alter table storetotal add accountYear char(4) default NULL"},
    {"storetotal", "accountMonth", "alter table storetotal add accountMonth char(2) default NULL"},
    {"storetotal", "netBarId", "alter table storetotal add netBarId int(11) default '0'"},
    // When the member row last changed, stamped by the server at every
    // change by any statement: a balance answer written late replaces the
    // row only when it is not older (CNomiDAL::SaveMember).
    {"member", "changedAt",
     "alter table member add changedAt datetime(6) NULL default current_timestamp(6) on update current_timestamp(6)"},
    // The once-only key of a message typed at a terminal (unique: a message
    // written again after its answer was lost is stored once).
    {"shortmessage", "MsgKey",
     "alter table shortmessage add MsgKey varchar(40) default NULL, add unique key sm_msgkey (MsgKey)"},
    // The cash of a shift's local registrations (made while the center was
    // away), which the center never learns: beside the center's figures.
    {"shiftcash", "LocalDeposit", "alter table shiftcash add LocalDeposit int(11) default '0'"},
    {"shiftcash", "LocalCostExpense", "alter table shiftcash add LocalCostExpense int(11) default '0'"},
};

// Indexes of Nomi's own tables that older databases lack: the table, the
// column the index begins with, the statement.
const ColumnDefinition kOwnIndexes[] = {
    // A check-out finds the member's earlier row by it; without it each
    // check-out reads the whole table.
    {"checkoutinfo", "memberId", "alter table checkoutinfo add index ci_memberid (memberId)"},
    // A credit takes the member's turn by his online row (a locking read by
    // memberId): without it the read locks every online row, and every
    // desk's credit waits for every other's. The table holds the members
    // online (a few hundred rows): made in milliseconds.
    {"activemember", "memberId", "alter table activemember add index am_memberid (memberId)"},
};

// Columns of Nomi's own tables narrower than the values the center gives
// for them (a café id above 32767, a class or PC class above 127, a card
// number of the member table's width, a terminal name of the terminal
// table's): widened where the column is narrower, so that the desk's
// values are stored whole. The type is the column's new type; the whole
// statement keeps what the column holds besides (NOT NULL, its default).
struct WidenedColumn {
    const char* table;
    const char* column;
    const char* type;
    const char* alter;
};

const WidenedColumn kWidenedColumns[] = {
    {"localconsume", "netBarId", "int", "alter table localconsume modify netBarId int(11) NOT NULL default '0'"},
    {"localconsume", "ClassId", "int", "alter table localconsume modify ClassId int(11) default '0'"},
    {"localconsume", "PCClass", "int", "alter table localconsume modify PCClass int(11) default '0'"},
    {"localconsume", "PayType", "int", "alter table localconsume modify PayType int(11) default '0'"},
    {"localconsume", "serialNum", "varchar(50)", "alter table localconsume modify serialNum varchar(50) default NULL"},
    {"localconsume", "termId", "varchar(30)", "alter table localconsume modify termId varchar(30) default NULL"},
    {"localconsume", "name", "varchar(100)", "alter table localconsume modify name varchar(100) default NULL"},
    {"checkoutinfo", "serialNum", "varchar(50)", "alter table checkoutinfo modify serialNum varchar(50) NOT NULL"},
    {"checkoutinfo", "personalId", "varchar(50)", "alter table checkoutinfo modify personalId varchar(50) NOT NULL"},
    {"checkoutinfo", "className", "varchar(50)", "alter table checkoutinfo modify className varchar(50) NOT NULL"},
    {"checkoutinfo", "userName", "varchar(100)", "alter table checkoutinfo modify userName varchar(100) NOT NULL"},
};

// Whether a column of type `stored` (as the catalogue gives it: "smallint(6)
// not null", "varchar(20)", "int") holds less than `wanted` ("int",
// "varchar(50)"). A type of another kind is left alone.
bool isNarrower(const QString& stored, const QString& wanted)
{
    static const QStringList kIntegers{QStringLiteral("tinyint"), QStringLiteral("smallint"),
                                       QStringLiteral("mediumint"), QStringLiteral("int"), QStringLiteral("bigint")};
    const auto base = [](const QString& type) { return type.section(u'(', 0, 0).section(u' ', 0, 0).trimmed(); };
    const auto width = [](const QString& type) { return type.section(u'(', 1).section(u')', 0, 0).toInt(); };
    const QString storedBase = base(stored);
    const QString wantedBase = base(wanted);
    if (kIntegers.contains(storedBase) && kIntegers.contains(wantedBase))
        return kIntegers.indexOf(storedBase) < kIntegers.indexOf(wantedBase);
    if ((storedBase == QLatin1String("varchar") || storedBase == QLatin1String("char"))
        && wantedBase == QLatin1String("varchar"))
        return width(stored) < width(wanted);
    return false;
}

// Local mode's upload marks. A row accepted by the center is marked before
// it is deleted, a row the center refused keeps its status and time, and a
// card return's row is written as pending before its request and completed
// from the answer. Rows of older databases get state 0 and are uploaded as
// before.
const ColumnDefinition kLocalModeColumns[] = {
    {"localconsume", "uploadState", "alter table localconsume add uploadState tinyint(4) NOT NULL default '0'"},
    {"localconsume", "uploadStatus", "alter table localconsume add uploadStatus int(11) NOT NULL default '0'"},
    {"localconsume", "uploadTime", "alter table localconsume add uploadTime datetime default NULL"},
    {"localconsume", "centerMemberId", "alter table localconsume add centerMemberId int(11) NOT NULL default '0'"},
    {"checkoutinfo", "uploadState", "alter table checkoutinfo add uploadState tinyint(4) NOT NULL default '0'"},
    {"checkoutinfo", "uploadStatus", "alter table checkoutinfo add uploadStatus int(11) NOT NULL default '0'"},
    {"checkoutinfo", "uploadTime", "alter table checkoutinfo add uploadTime datetime default NULL"},
    {"returned", "pending", "alter table returned add pending tinyint(4) NOT NULL default '0'"},
    // The stay a check-out or refund row closes and the cashier's action
    // that wrote it: a retry or the journal finds its own row by the
    // action, and never takes another desk's row of the stay for its own.
    {"checkoutinfo", "stayId", "alter table checkoutinfo add stayId varchar(40) default NULL"},
    {"checkoutinfo", "actionKey", "alter table checkoutinfo add actionKey varchar(40) default NULL, "
                                  "add index ci_actionkey (actionKey)"},
    {"localconsume", "stayId", "alter table localconsume add stayId varchar(40) default NULL"},
    {"localconsume", "actionKey", "alter table localconsume add actionKey varchar(40) default NULL, "
                                  "add index lc_actionkey (actionKey)"},
};

}  // namespace

namespace nomi::core::dal {

namespace {
std::mutex g_ownColumnsMutex;
QHash<QString, OwnColumns> g_ownColumns;
}  // namespace

OwnColumns ownColumnsOf(CADODatabase* db)
{
    if (!db || !db->IsOpen())
        return {};
    const QString key = db->GetConnectionString();
    {
        std::lock_guard lock(g_ownColumnsMutex);
        const auto found = g_ownColumns.constFind(key);
        if (found != g_ownColumns.constEnd())
            return found.value();
    }
    // memberId tells that a table is there at all: a table that is missing
    // now (being mended) leaves its flag set, and nothing is kept, so that
    // the write says what is wrong and the next one asks again.
    // shiftcash is told by its CashRegisterID.
    CADORecordset rs(db);
    if (!rs.Open(QStringLiteral("select lower(table_name), lower(column_name) from information_schema.columns "
                                "where table_schema = database() "
                                "and lower(table_name) in ('member', 'shortmessage', 'shiftcash') "
                                "and lower(column_name) in ('memberid', 'changedat', 'msgkey', 'cashregisterid', "
                                "'localdeposit', 'localcostexpense')")))
        return {};
    bool memberSeen = false;
    bool messagesSeen = false;
    bool shiftsSeen = false;
    int shiftLocalColumns = 0;
    OwnColumns columns;
    columns.memberChangedAt = false;
    columns.shortMessageKey = false;
    for (; !rs.IsEOF(); rs.MoveNext()) {
        QString table;
        QString column;
        rs.GetFieldValue(0, table);
        rs.GetFieldValue(1, column);
        if (table == QLatin1String("member")) {
            memberSeen = true;
            if (column == QLatin1String("changedat"))
                columns.memberChangedAt = true;
        } else if (table == QLatin1String("shortmessage")) {
            messagesSeen = true;
            if (column == QLatin1String("msgkey"))
                columns.shortMessageKey = true;
        } else {
            shiftsSeen = true;
            if (column == QLatin1String("localdeposit") || column == QLatin1String("localcostexpense"))
                ++shiftLocalColumns;
        }
    }
    if (!memberSeen)
        columns.memberChangedAt = true;
    if (!messagesSeen)
        columns.shortMessageKey = true;
    columns.shiftCashLocal = !shiftsSeen || shiftLocalColumns == 2;
    if (memberSeen && messagesSeen && shiftsSeen) {
        std::lock_guard lock(g_ownColumnsMutex);
        g_ownColumns.insert(key, columns);
    }
    return columns;
}

QSet<int> ownClientPorts()
{
    // The process's sockets (/proc/self/fd: "socket:[inode]") and the local
    // port of each TCP one (/proc/self/net/tcp and tcp6: "sl local_address
    // rem_address st ... uid timeout inode", the address as hex "ip:port").
    QSet<QString> inodes;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = fd.symLinkTarget().section(u'/', -1);
        if (target.startsWith(QLatin1String("socket:[")))
            inodes.insert(target.mid(8).chopped(1));
    }
    QSet<int> ports;
    for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine();
        while (!file.atEnd()) {
            const QStringList fields = QString::fromLatin1(file.readLine()).simplified().split(u' ');
            if (fields.size() > 9 && inodes.contains(fields[9])) {
                bool ok = false;
                const int port = fields[1].section(u':', -1).toInt(&ok, 16);
                if (ok)
                    ports.insert(port);
            }
        }
    }
    return ports;
}

void forgetOwnColumns()
{
    std::lock_guard lock(g_ownColumnsMutex);
    g_ownColumns.clear();
}

}  // namespace nomi::core::dal

namespace {

// What a café loses without one of Nomi's own columns of its base tables.
QString lossWithout(const QString& what)
{
    if (what == QLatin1String("member.changedAt"))
        return QStringLiteral("a member's balance answer that comes late may replace a newer member row");
    if (what == QLatin1String("shortmessage.MsgKey"))
        return QStringLiteral("a terminal's message written again after its answer was lost may be stored twice");
    // The widenings of the local-mode tables: a row with a longer value
    // (a café id, a class, a card number, a terminal name) is refused.
    if (what.startsWith(QLatin1String("localconsume.")) && what.contains(QLatin1String(" as ")))
        return QStringLiteral("a local consumption row whose value does not fit the column is refused");
    if (what.startsWith(QLatin1String("checkoutinfo.")) && what.contains(QLatin1String(" as ")))
        return QStringLiteral("a check-out row whose value does not fit the column is refused");
    if (what == QLatin1String("checkoutinfo index on memberId"))
        return QStringLiteral("each local check-out reads the whole table");
    if (what == QLatin1String("activemember index on memberId"))
        return QStringLiteral("a credit locks every online member's row, and every desk's credit waits for every other's");
    if (what == QLatin1String("member.name as varchar(100)"))
        return QStringLiteral("a member's name longer than the column is cut to fit it");
    return {};
}

// A change not made, named with what the café loses without it.
QString withLoss(const QString& what)
{
    const QString loss = lossWithout(what);
    return loss.isEmpty() ? what : QStringLiteral("%1 (%2)").arg(what, loss);
}

// Why the changes of a table were left for the next start: its lock was
// not had within the update's lock wait.
QString busyReason(const QString& table, std::chrono::seconds wait)
{
    return QStringLiteral("%1 was in use by another session (its lock was not had within %2 s)")
        .arg(table)
        .arg(wait.count());
}

// The server's refusals for want of a right: a command denied for a table
// (1142) or a column (1143), access to the database (1044), a privilege
// (1227).
bool isRightRefused(int error)
{
    return error == 1142 || error == 1143 || error == 1044 || error == 1227;
}

// The server's answer to a lock not had within the session's lock wait (a
// table's metadata lock among them).
constexpr int kLockWaitTimeout = 1205;

}  // namespace

CUpdateDBThread::CUpdateDBThread(CNomiDAL* dal, const QString& databaseName)
    : m_dal(dal), m_databaseName(databaseName)
{
}

CUpdateDBThread::~CUpdateDBThread()
{
    // The body uses this object's members: end it before they go.
    Wait();
    joinEnders();
}

void CUpdateDBThread::Run()
{
    // (No COM on this platform.)
    const CNomiDAL* program = m_dal ? m_dal : CNomiDAL::GetInstance();
    // A DAL of its own with the program's bound for the reads and the
    // clean-ups; its one connection goes with it.
    const std::shared_ptr<CNomiDAL> dal
        = program->NewLongReadDAL(std::chrono::seconds(std::max(1, program->GetStatementTimeout())));
    noteDal(dal);
    if (!m_stopping && dal->GetDBConnInfo(m_connInfo, true)) {
        UpdateSchema();
        m_connInfo->Release();
        m_connInfo = nullptr;
    }
    if (m_longConnInfo) {
        m_longConnInfo->Release();
        m_longConnInfo = nullptr;
    }
    {
        std::lock_guard lock(m_connMutex);
        m_dals.clear();
    }
    // A Stop's ends of the statements are done before the update counts as
    // ended (a Stop from now on has no connection left to end).
    joinEnders();
    m_longDal.reset();
    reportUndone();
    if (m_stopping)
        nomi::core::dbLog(QStringLiteral("CUpdateDBThread - the update was stopped before it finished (the desk started without "
                             "it); it runs again at the next start."));
    // The writes learn anew which of their columns the database has.
    nomi::core::dal::forgetOwnColumns();
}

void CUpdateDBThread::noteDal(const std::shared_ptr<CNomiDAL>& dal)
{
    // Cut by Stop: made interruptible before its connection opens.
    dal->SetInterruptible(true);
    std::lock_guard lock(m_connMutex);
    m_dals.push_back(dal);
    if (m_stopping)
        dal->InterruptAll();
}

void CUpdateDBThread::Stop()
{
    std::lock_guard lock(m_connMutex);
    if (m_stopping.exchange(true))
        return;
    for (const std::shared_ptr<CNomiDAL>& dal : m_dals)
        endOffThisThread(dal);
}

void CUpdateDBThread::endOffThisThread(const std::shared_ptr<CNomiDAL>& dal)
{
    // The statement under way ends on the server first (an ALTER is rolled
    // back there, not left running), then the connection is cut, so that
    // nothing else runs on it. On a server that does not answer, the end
    // waits for the side connection's bound: never on the caller's thread
    // (the start-up window's), and each connection's on a thread of its
    // own, so that one does not wait for the other.
    const auto end = [dal] {
        dal->EndStatementsOnServer();
        dal->InterruptAll();
    };
    try {
        m_enders.emplace_back(end);
    } catch (const std::system_error&) {
        // No thread to be had: the connection is cut at once (its ALTER
        // then ends when the server finds the connection gone).
        dal->InterruptAll();
    }
}

void CUpdateDBThread::joinEnders()
{
    std::vector<std::thread> enders;
    {
        std::lock_guard lock(m_connMutex);
        enders.swap(m_enders);
    }
    for (std::thread& ender : enders)
        ender.join();
}

QStringList CUpdateDBThread::RefusedChanges() const
{
    std::lock_guard lock(m_connMutex);
    return m_refused;
}

QStringList CUpdateDBThread::UndoneChanges() const
{
    std::lock_guard lock(m_connMutex);
    QStringList undone;
    for (const auto& [what, why] : m_undone)
        undone << what;
    return undone;
}

void CUpdateDBThread::noteUndone(const QString& what, const QString& why)
{
    std::lock_guard lock(m_connMutex);
    m_undone.append({what, why});
}

bool CUpdateDBThread::executeChange(const QString& sql, const QString& what, const QString& table,
                                    bool retryInThisRun)
{
    if (m_stopping)
        return false;
    // Whoever uses the table (the café's other programs its base tables,
    // the other desks Nomi's own as well): the ALTER may not sit in the
    // queue for its lock, where every other session's reads and writes of
    // the table would wait behind it.
    const auto leftForLater = [&] {
        noteUndone(what, busyReason(table, m_tableLockWait)
                             + (retryInThisRun ? QStringLiteral("; tried again while the desk runs") : QString()));
        if (retryInThisRun) {
            CNomiDAL* program = m_dal ? m_dal : CNomiDAL::GetInstance();
            program->RetryLeftChange(sql, what, m_tableLockWait);
        }
    };
    if (m_busyTables.contains(table.toLower())) {
        leftForLater();
        return false;
    }
    if (!openLongConnection()) {
        if (!m_stopping)
            noteUndone(what, QStringLiteral("no connection to the database for the update's changes"));
        return false;
    }
    CADODatabase* db = m_longConnInfo->GetConn();
    // The session's lock wait is the long bound's: shortened for this
    // statement alone, and put back after it.
    if (!nomi::core::dal::execute(db,
                                  QStringLiteral("set @nomi_lock_wait = @@session.lock_wait_timeout, "
                                                 "session lock_wait_timeout = ?"),
                                  {qint64(m_tableLockWait.count())}, "CUpdateDBThread::ExecuteSQL")) {
        if (!m_stopping)
            noteUndone(what, db->GetErrorReason());
        return false;
    }
    const bool done = db->Execute(sql);
    const int error = db->GetErrorNumber();
    const QString reason = db->GetErrorReason();
    const QString description = db->GetErrorDescription();
    // (A stopped update's connection is being cut: nothing more on it.)
    if (!m_stopping)
        nomi::core::dal::execute(db, QStringLiteral("set session lock_wait_timeout = @nomi_lock_wait"), {},
                                 "CUpdateDBThread::ExecuteSQL");
    // A table in use is said once, in the summary.
    if (!done && !m_stopping && error != kLockWaitTimeout)
        nomi::core::dbLog(QStringLiteral("CUpdateDBThread::ExecuteSQL - %1").arg(description));
    if (done)
        return true;
    if (m_stopping)
        return false;
    if (error == kLockWaitTimeout) {
        // The table's other changes wait for the next start too.
        m_busyTables.insert(table.toLower());
        leftForLater();
    } else if (isRightRefused(error)) {
        std::lock_guard lock(m_connMutex);
        m_refused << what;
        if (m_refusedReason.isEmpty())
            m_refusedReason = reason;
    } else {
        noteUndone(what, reason);
    }
    return false;
}

void CUpdateDBThread::reportUndone()
{
    QStringList refused;
    QString reason;
    QList<QPair<QString, QString>> undone;
    {
        std::lock_guard lock(m_connMutex);
        refused = m_refused;
        reason = m_refusedReason;
        undone = m_undone;
    }
    QStringList sentences;
    if (!refused.isEmpty()) {
        QStringList parts;
        for (const QString& what : refused)
            parts << withLoss(what);
        sentences << QStringLiteral("the database user may not change the tables (%1), so the update did not add: %2. "
                                    "The desk works without them; give the user the ALTER and CREATE rights and start "
                                    "the desk again to add them.")
                         .arg(reason, parts.join(QStringLiteral("; ")));
    }
    if (!undone.isEmpty()) {
        // Grouped by why, in the order met: a table in use names its
        // changes once.
        QStringList whys;
        QHash<QString, QStringList> whats;
        for (const auto& [what, why] : undone) {
            if (!whats.contains(why))
                whys << why;
            whats[why] << withLoss(what);
        }
        QStringList parts;
        for (const QString& why : whys)
            parts << QStringLiteral("%1: %2").arg(whats.value(why).join(QStringLiteral(", ")), why);
        sentences << QStringLiteral("%1: %2. It is tried again at the next start.")
                         .arg(refused.isEmpty() ? QStringLiteral("the update could not do")
                                                : QStringLiteral("It could not do either"),
                              parts.join(QStringLiteral("; ")));
    }
    if (!sentences.isEmpty())
        nomi::core::dbLog(QStringLiteral("CUpdateDBThread - ") + sentences.join(u' '));
}

bool CUpdateDBThread::TableExists(const QString& table)
{
    if (!m_connInfo)
        return false;
    if (m_layout)
        return m_layout->tables.contains(table.toLower());
    // The database name is a fixed name of the program; identifiers cannot
    // be bound, so it is quoted.
    QString db = m_databaseName;
    db.replace(QStringLiteral("`"), QStringLiteral("``"));
    CADORecordset rs(m_connInfo->GetConn());
    if (!rs.Open(QStringLiteral("SHOW TABLES FROM `%1`").arg(db)))
        return false;
    for (; !rs.IsEOF(); rs.MoveNext()) {
        QString name;
        if (rs.GetFieldValue(0, name) && name.compare(table, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool CUpdateDBThread::ColumnExists(const QString& table, const QString& column)
{
    if (!m_connInfo)
        return false;
    if (m_layout)
        return m_layout->columns.contains(table.toLower() + u'.' + column.toLower());
    // Both names are fixed names of this file, never outside input.
    CADORecordset rs(m_connInfo->GetConn());
    if (!rs.Open(QStringLiteral("Describe %1 %2").arg(table, column)))
        return false;
    return rs.GetRecordCount() > 0;
}

bool CUpdateDBThread::ExecuteSQL(const QString& sql)
{
    return !m_stopping && m_connInfo
        && nomi::core::dal::execute(m_connInfo->GetConn(), sql, {}, "CUpdateDBThread::ExecuteSQL");
}

bool CUpdateDBThread::readLayout()
{
    m_layout.reset();
    if (!m_connInfo)
        return false;
    Layout layout;
    CADORecordset tables(m_connInfo->GetConn());
    if (!tables.Open(QStringLiteral("select table_name, ifnull(engine, '') from information_schema.tables "
                                    "where lower(table_schema) = lower(?)"),
                     {m_databaseName}))
        return false;
    for (; !tables.IsEOF(); tables.MoveNext()) {
        QString name, engine;
        if (tables.GetFieldValue(0, name)) {
            layout.tables.insert(name.toLower());
            if (tables.GetFieldValue(1, engine))
                layout.engines.insert(name.toLower(), engine);
        }
    }
    CADORecordset columns(m_connInfo->GetConn());
    if (!columns.Open(QStringLiteral("select table_name, column_name, column_type, is_nullable from information_schema.columns "
                                     "where lower(table_schema) = lower(?)"),
                      {m_databaseName}))
        return false;
    for (; !columns.IsEOF(); columns.MoveNext()) {
        QString table, column, type, nullable;
        if (columns.GetFieldValue(0, table) && columns.GetFieldValue(1, column)) {
            const QString key = table.toLower() + u'.' + column.toLower();
            layout.columns.insert(key);
            if (columns.GetFieldValue(2, type) && columns.GetFieldValue(3, nullable))
                layout.columnTypes.insert(key, type.toLower() + (nullable.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0
                                                                    ? QString()
                                                                    : QStringLiteral(" not null")));
        }
    }
    CADORecordset indexes(m_connInfo->GetConn());
    if (!indexes.Open(QStringLiteral("select table_name, column_name from information_schema.statistics "
                                     "where lower(table_schema) = lower(?) and seq_in_index = 1"),
                      {m_databaseName}))
        return false;
    for (; !indexes.IsEOF(); indexes.MoveNext()) {
        QString table, column;
        if (indexes.GetFieldValue(0, table) && indexes.GetFieldValue(1, column))
            layout.leadingIndexColumns.insert(table.toLower() + u'.' + column.toLower());
    }
    m_layout = std::move(layout);
    return true;
}

void CUpdateDBThread::widenMemberName()
{
    const QString table = QStringLiteral("member");
    const QString what = QStringLiteral("member.name as varchar(100)");
    if (!ColumnExists(table, QStringLiteral("name")))
        return;
    if (m_layout) {
        const QString stored = m_layout->columnTypes.value(QStringLiteral("member.name"));
        if (stored == QLatin1String("varchar(100)") || (!stored.isEmpty() && !isNarrower(stored, QStringLiteral("varchar(100)"))))
            return;
    }
    // The café's other desks write the table all day. Where the server
    // can widen the column in place without holding their writes (a
    // column of a two-byte character set such as gbk: its length stays
    // below 256 bytes), it does so now.
    //
    // The column keeps its character set and collation (a MODIFY without
    // them would give it the table's, and convert every name).
    QString keep;
    {
        CADORecordset rs(m_connInfo->GetConn());
        QString charset, collation;
        static const QRegularExpression kName(QStringLiteral("^[A-Za-z0-9_]+$"));
        if (rs.Open(QStringLiteral("select character_set_name, collation_name from information_schema.columns "
                                   "where lower(table_schema) = lower(?) and lower(table_name) = 'member' "
                                   "and lower(column_name) = 'name'"),
                    {m_databaseName})
            && !rs.IsEOF() && rs.GetFieldValue(0, charset) && rs.GetFieldValue(1, collation)
            && kName.match(charset).hasMatch() && kName.match(collation).hasMatch())
            keep = QStringLiteral(" character set %1 collate %2").arg(charset, collation);
    }
    const QString widen = QStringLiteral("alter table member modify name varchar(100)%1").arg(keep);
    int error = 0;
    if (tryChange(widen + QStringLiteral(", algorithm=inplace, lock=none"), error))
        return;
    if (m_stopping)
        return;
    if (m_busyTables.contains(table)) {
        noteUndone(what, busyReason(table, m_tableLockWait));
        return;
    }
    // Otherwise (a wider character set, an older server that knows no
    // ALGORITHM) the server copies the table and holds every write to it
    // meanwhile: seconds on a big table, longer than another desk's
    // statement waits. An empty table is copied at once (its lock waited
    // for as any table's); one with rows only while no other desk is
    // connected, and left for a later start otherwise.
    int empty = 0;
    if (nomi::core::dal::readInt(m_connInfo->GetConn(), QStringLiteral("select not exists(select 1 from member)"), {},
                                 empty)
        && empty == 1) {
        executeChange(widen, what, table);
        return;
    }
    int others = 0;
    if (!countOtherDeskSessions(others)) {
        noteUndone(what, QStringLiteral("it was not known whether other desks or programs were connected"));
        return;
    }
    if (others > 0) {
        noteUndone(what, QStringLiteral("other desks or programs were connected (%1 other sessions on the "
                                        "database), whose writes the server's copy of the table would hold")
                             .arg(others));
        return;
    }
    if (m_sessionsOfOwnUserOnly) {
        // Without the PROCESS right the desk sees its own user's sessions
        // alone: whether the billing server or another program of the café
        // writes member now is not known, and the copy would hold its
        // writes. The café's administrator makes it, at a quiet time.
        nomi::core::dbLog(QStringLiteral("CUpdateDBThread - %1 is left to the café's administrator: the server would "
                                         "copy the table, holding every write of member meanwhile, and the desk's "
                                         "database user (without the PROCESS right) cannot see whether another "
                                         "program of the café is connected. While no other program is connected: %2;")
                              .arg(withLoss(what), widen));
        return;
    }
    // The copy and its time are logged.
    int rows = -1;
    if (!nomi::core::dal::readInt(m_connInfo->GetConn(), QStringLiteral("select count(*) from member"), {}, rows))
        rows = -1;
    nomi::core::dbLog(QStringLiteral("CUpdateDBThread - widening %1 by a copy of the table (%2 rows), no other "
                                     "session being on the database: its writes of member wait until the copy ends.")
                          .arg(what, rows >= 0 ? QString::number(rows) : QStringLiteral("an unknown number of")));
    const auto started = std::chrono::steady_clock::now();
    const bool done = executeChange(widen, what, table);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    nomi::core::dbLog(QStringLiteral("CUpdateDBThread - the copy of member for %1 %2 after %3 s.")
                          .arg(what, done ? QStringLiteral("ended") : QStringLiteral("failed"))
                          .arg(seconds, 0, 'f', 1));
}

bool CUpdateDBThread::openLongConnection()
{
    if (!m_longConnInfo && !m_longConnFailed) {
        const CNomiDAL* program = m_dal ? m_dal : CNomiDAL::GetInstance();
        // A DAL of its own with the long bound, for the ALTERs and CREATEs.
        m_longDal = program->NewLongReadDAL(m_statementBound);
        noteDal(m_longDal);
        m_longConnFailed = m_stopping || !m_longDal->GetDBConnInfo(m_longConnInfo, true);
        if (m_longConnFailed)
            m_longConnInfo = nullptr;
    }
    return m_longConnInfo != nullptr;
}

bool CUpdateDBThread::tryChange(const QString& sql, int& error)
{
    error = 0;
    if (m_stopping || m_busyTables.contains(QStringLiteral("member")))
        return false;
    if (!openLongConnection())
        return false;
    CADODatabase* db = m_longConnInfo->GetConn();
    // The lock of the table is waited for as briefly as any change of a
    // table the café shares (see executeChange).
    if (!nomi::core::dal::execute(db,
                                  QStringLiteral("set @nomi_lock_wait = @@session.lock_wait_timeout, "
                                                 "session lock_wait_timeout = ?"),
                                  {qint64(m_tableLockWait.count())}, "CUpdateDBThread::ExecuteSQL"))
        return false;
    const bool done = db->Execute(sql);
    error = db->GetErrorNumber();
    if (!m_stopping)
        nomi::core::dal::execute(db, QStringLiteral("set session lock_wait_timeout = @nomi_lock_wait"), {},
                                 "CUpdateDBThread::ExecuteSQL");
    if (!done && error == kLockWaitTimeout)
        m_busyTables.insert(QStringLiteral("member"));
    return done;
}

void CUpdateDBThread::executeAdding(const QString& sql, const QString& table, const QString& column)
{
    const QString what = column.isEmpty() ? QStringLiteral("table %1").arg(table) : table + u'.' + column;
    if (!executeChange(sql, what, table) || !m_layout)
        return;
    if (column.isEmpty()) {
        // A new table: its columns are read again on the next question.
        m_layout.reset();
        return;
    }
    m_layout->columns.insert(table.toLower() + u'.' + column.toLower());
}

void CUpdateDBThread::widenColumn(const QString& table, const QString& column, const QString& type, const QString& sql)
{
    if (!ColumnExists(table, column))
        return;
    if (m_layout && m_layout->columnTypes.value(table.toLower() + u'.' + column.toLower()) == type)
        return;
    executeChange(sql, QStringLiteral("%1.%2 as %3").arg(table, column, type), table);
}

void CUpdateDBThread::UpdateSchema()
{
    readLayout();
    for (const TableDefinition& t : kTables) {
        if (m_stopping)
            break;
        if (!TableExists(QLatin1String(t.name)))
            executeAdding(QLatin1String(t.create), QLatin1String(t.name));
        if (!m_layout)
            readLayout();
    }
    for (const ColumnDefinition& c : kColumns) {
        if (!ColumnExists(QLatin1String(c.table), QLatin1String(c.column)))
            executeAdding(QLatin1String(c.alter), QLatin1String(c.table), QLatin1String(c.column));
    }
    for (const ColumnDefinition& c : kBaseColumns) {
        if (TableExists(QLatin1String(c.table)) && !ColumnExists(QLatin1String(c.table), QLatin1String(c.column)))
            executeAdding(QLatin1String(c.alter), QLatin1String(c.table), QLatin1String(c.column));
    }
    UpdateLocalModeSchema();
    if (!m_layout)
        readLayout();
    for (const ColumnDefinition& i : kOwnIndexes) {
        const QString table = QLatin1String(i.table);
        if (m_layout && TableExists(table)
            && !m_layout->leadingIndexColumns.contains(table + u'.' + QString::fromLatin1(i.column).toLower()))
            executeChange(QLatin1String(i.alter), QStringLiteral("%1 index on %2").arg(table, QLatin1String(i.column)),
                          table, true);
    }
    for (const WidenedColumn& w : kWidenedColumns) {
        const QString stored =
            m_layout ? m_layout->columnTypes.value(QString::fromLatin1(w.table).toLower() + u'.'
                                                   + QString::fromLatin1(w.column).toLower())
                     : QString();
        // On the long connection: a widening of a big table takes its time,
        // and decides whether a row with a longer value fits.
        if (!stored.isEmpty() && isNarrower(stored, QLatin1String(w.type)))
            executeChange(QLatin1String(w.alter),
                          QStringLiteral("%1.%2 as %3").arg(QLatin1String(w.table), QLatin1String(w.column),
                                                            QLatin1String(w.type)),
                          QLatin1String(w.table));
    }
    widenColumn(QStringLiteral("systemconfig"), QStringLiteral("keyValue3"), QStringLiteral("varchar(500)"),
                QStringLiteral("alter table systemconfig modify keyValue3 varchar(500)"));
    widenMemberName();
    // The clean-ups, with the program's bound: a row behind another
    // session's lock fails within it, and the desk starts.
    ExecuteSQL(QStringLiteral("delete from activemember where activationTime is null"));
    ExecuteSQL(QStringLiteral("update activemember set status = 3 where date_add(activationTime, interval 1 day) < "
                              "now() and status = 0"));
    // The stay keys of an older version (a member and a start time) are
    // read by nothing now: the stay's identity answers for them.
    ExecuteSQL(QStringLiteral("delete from pendingrowsdone where kind = 'stayend'"));
    // A stock-in's key answers for a copy of its journal entry taken back
    // again (a restart before the journal was saved, a file put back in
    // Retry twice): a month after it landed nothing holds such a copy any
    // more. So for the record of a stay closed a month ago: no desk's list
    // still holds that stay (its pass drops a member whose row is gone).
    ExecuteSQL(QStringLiteral("delete from pendingrowsdone where kind = 'storein' "
                              "and doneTime < now() - interval 30 day"));
    ExecuteSQL(QStringLiteral("delete from memberstay where closedBy is not null "
                              "and closedAt < now() - interval 30 day"));
    m_layout.reset();
    // Values are fitted to the columns as they are now.
    nomi::core::dal::forgetColumnLayouts();
}

void CUpdateDBThread::UpdateLocalModeSchema()
{
    // A local member's re-key to the center's id and the delete of its
    // localconsume row must land together: the table moves to a
    // transactional engine (rows are kept).
    if (m_layout && m_layout->engines.contains(QStringLiteral("localconsume"))) {
        if (m_layout->engines.value(QStringLiteral("localconsume")).compare(QLatin1String("InnoDB"), Qt::CaseInsensitive) != 0)
            executeChange(QStringLiteral("alter table localconsume engine=InnoDB"),
                          QStringLiteral("localconsume as InnoDB"), QStringLiteral("localconsume"));
    } else if (m_connInfo) {
        CADORecordset rs(m_connInfo->GetConn());
        QString engine;
        if (rs.Open(QStringLiteral("select engine from information_schema.tables where lower(table_schema) = lower(?) and lower(table_name) = lower(?)"),
                    {m_databaseName, QStringLiteral("localconsume")})
            && !rs.IsEOF() && rs.GetFieldValue(0, engine) && engine.compare(QLatin1String("InnoDB"), Qt::CaseInsensitive) != 0) {
            rs.Close();
            executeChange(QStringLiteral("alter table localconsume engine=InnoDB"),
                          QStringLiteral("localconsume as InnoDB"), QStringLiteral("localconsume"));
        }
    }
    for (const ColumnDefinition& c : kLocalModeColumns) {
        if (TableExists(QLatin1String(c.table)) && !ColumnExists(QLatin1String(c.table), QLatin1String(c.column)))
            executeAdding(QLatin1String(c.alter), QLatin1String(c.table), QLatin1String(c.column));
    }
}
