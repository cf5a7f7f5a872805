// CUpdateDBThread: the sessions on the café's database besides this
// desk's own, which a copy of a shared table would hold up.

#include "core/db/updatedbthread.h"

#include <QSet>
#include <QStringList>

#include "core/db/dalsupport.h"
#include "platform/db/adoconnpool.h"
#include "platform/db/adorecordset.h"

bool CUpdateDBThread::countOtherDeskSessions(int& others)
{
    others = 0;
    if (!m_connInfo)
        return false;
    // Every session on this database, but this one, whatever its user: the
    // café's other programs write member under users of their own. A user
    // without the PROCESS right sees its own sessions alone: then those
    // are what can be counted (said in the log with the copy).
    int seesAll = 0;
    if (!nomi::core::dal::readInt(
            m_connInfo->GetConn(),
            QStringLiteral("select count(*) from information_schema.user_privileges where privilege_type = 'PROCESS' "
                           "and grantee = concat('''', substring_index(current_user(), '@', 1), '''@''', "
                           "substring_index(current_user(), '@', -1), '''')"),
            {}, seesAll))
        return false;
    m_sessionsOfOwnUserOnly = seesAll == 0;
    QStringList hosts;
    if (!nomi::core::dal::readRows(m_connInfo->GetConn(),
                                   QStringLiteral("select p.host from information_schema.processlist p "
                                                  "where p.id <> connection_id() and lower(p.db) = lower(database())"),
                                   {}, [&hosts](const CADORecordset& rs) {
                                       QString host;
                                       rs.GetFieldValue(0, host);
                                       hosts << host;
                                   }))
        return false;
    // This desk's own (its pool, the update's, the one that ends late
    // statements) are the sessions from this computer whose client port
    // is one of this process's. A session over the server's local socket
    // shows no port: on the database's own computer, where the desk too
    // comes over the socket, it counts as the desk's own.
    QString mine;
    {
        CADORecordset rs(m_connInfo->GetConn());
        if (!rs.Open(QStringLiteral("select host from information_schema.processlist where id = connection_id()"))
            || rs.IsEOF() || !rs.GetFieldValue(0, mine))
            return false;
    }
    const QString myHost = mine.section(u':', 0, 0);
    const QSet<int> ports = nomi::core::dal::ownClientPorts();
    for (const QString& host : hosts) {
        bool numbered = false;
        const int port = host.section(u':', -1).toInt(&numbered);
        const bool overSocket = !host.contains(u':');
        const bool own = overSocket ? host == mine
                                    : numbered && host.section(u':', 0, -2) == myHost && ports.contains(port);
        others += own ? 0 : 1;
    }
    return true;
}
