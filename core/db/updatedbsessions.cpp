// CUpdateDBThread: the sessions on the café's database besides this
// desk's own, which a copy of a shared table would hold up.

#include "core/db/updatedbthread.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <thread>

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
    // A session over the server's local socket shows no port: on the
    // database's own computer, where the desk too comes over the socket, it
    // counts as the desk's own.
    QString mine;
    {
        CADORecordset rs(m_connInfo->GetConn());
        if (!rs.Open(QStringLiteral("select host from information_schema.processlist where id = connection_id()"))
            || rs.IsEOF() || !rs.GetFieldValue(0, mine))
            return false;
    }
    const QString myHost = mine.section(u':', 0, 0);
    // The ids of the sessions that are not the desk's own.
    const auto readOthers = [&](QSet<QString>& ids) {
        // This desk's own (its pool, the update's, the one that ends late
        // statements) are the sessions from this computer whose client port
        // is one of this process's. Its connections come and go meanwhile
        // (the pool's worker opens one, a long read closes its own): the
        // ports are read before the list and after it, so that a session of
        // the desk's that the list shows is found among them whether it
        // opened or closed in between.
        QSet<int> ports = nomi::core::dal::ownClientPorts();
        QList<QPair<QString, QString>> sessions;
        if (!nomi::core::dal::readRows(m_connInfo->GetConn(),
                                       QStringLiteral("select p.id, p.host from information_schema.processlist p "
                                                      "where p.id <> connection_id() and lower(p.db) = lower(database())"),
                                       {}, [&sessions](const CADORecordset& rs) {
                                           QString id;
                                           QString host;
                                           rs.GetFieldValue(0, id);
                                           rs.GetFieldValue(1, host);
                                           sessions.append({id, host});
                                       }))
            return false;
        ports.unite(nomi::core::dal::ownClientPorts());
        for (const auto& [id, host] : sessions) {
            bool numbered = false;
            const int port = host.section(u':', -1).toInt(&numbered);
            const bool overSocket = !host.contains(u':');
            const bool own = overSocket ? host == mine
                                        : numbered && host.section(u':', 0, -2) == myHost && ports.contains(port);
            if (!own)
                ids.insert(id);
        }
        return true;
    };
    QSet<QString> first;
    if (!readOthers(first))
        return false;
    if (!first.isEmpty() && !m_stopping) {
        // A connection the desk closed before the first read can still be
        // on the server's list a moment (the server ends its session when
        // it finds the link closed): only a session on both lists, a moment
        // apart, is counted.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        QSet<QString> second;
        if (!readOthers(second))
            return false;
        first.intersect(second);
    }
    others = int(first.size());
    return true;
}
