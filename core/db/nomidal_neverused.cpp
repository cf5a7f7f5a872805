// The temporary-user accounts opened in a period and never used: no
// consumption since the opening, not online, not refunded since.

#include "core/db/nomidal.h"

#include "core/db/dalsupport.h"
#include "core/db/timebound.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

using namespace nomi::core::dal;

namespace {

// "?, ?, ..." for an IN list of n values.
// Accounts per IN-list statement.
constexpr qsizetype kChunk = 500;

QString placeholders(qsizetype n)
{
    QStringList marks;
    for (qsizetype i = 0; i < n; ++i)
        marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

} // namespace

bool CNomiDAL::QueryNeverUsedAccounts(const QDateTime& start, const QDateTime& end, const QList<int>& tempClassIds,
                                      QList<CCardOpenInfo>& rows)
{
    rows.clear();
    if (tempClassIds.isEmpty())
        return true;
    const QString in = placeholders(tempClassIds.size());
    SqlParams classes;
    for (int id : tempClassIds)
        classes << id;

    // The accounts opened in the period, newest first. A local user's
    // opening is not an account the center opened: not listed, before its
    // upload (under the local id) or after it.
    const QString opened = QStringLiteral(
        "SELECT cardopen.*, member.classId, member.memberId, member.name, member.serialNum, member.idNumber "
        "FROM cardopen JOIN member ON cardopen.memberId = member.memberId AND cardopen.classId = member.classId "
        "WHERE member.classId IN (%1) AND cardopen.operationDateTime BETWEEN ? AND ? AND NOT %2 "
        "ORDER BY cardopen.operationDateTime DESC").arg(in, QLatin1String(kLocalOpening));
    logSql("QueryRegister", opened);
    SqlParams params = classes;
    params << timeOrNull(start) << timeOrNull(end);
    struct Opened {
        CCardOpenInfo info;
        QDateTime at;
    };
    QList<Opened> found;
    const bool read = readRows(*this, opened, params, [&found](const CADORecordset& rs) {
        Opened o;
        rs.GetFieldValue("operationDateTime", o.info.operationDateTime);
        rs.GetFieldValue("operationDateTime", o.at);
        rs.GetFieldValue("memberId", o.info.memberId);
        rs.GetFieldValue("classId", o.info.classId);
        rs.GetFieldValue("operator", o.info.operatorName);
        rs.GetFieldValue("serialNum", o.info.serialNum);
        rs.GetFieldValue("idNumber", o.info.idNumber);
        rs.GetFieldValue("name", o.info.name);
        found << o;
    });
    if (!read)
        return false;

    // The checks per account run as IN-list statements over chunks of the
    // opened accounts; each account is then judged against its own opening.
    QList<int> members;
    QSet<int> seen;
    for (const Opened& o : found) {
        if (!seen.contains(o.info.memberId)) {
            seen.insert(o.info.memberId);
            members << o.info.memberId;
        }
    }
    // The latest time per member of a check's rows (members without rows
    // absent). False when a statement did not run.
    auto latest = [this, &members](const char* tag, const QString& sqlOfIn, const SqlParams& tail,
                                   QHash<int, QDateTime>& times) {
        bool logged = false;
        for (qsizetype from = 0; from < members.size(); from += kChunk) {
            const QList<int> chunk = members.mid(from, kChunk);
            const QString sql = sqlOfIn.arg(placeholders(chunk.size()));
            if (!logged) {
                logSql(tag, sql);
                logged = true;
            }
            SqlParams p;
            for (int id : chunk)
                p << id;
            p << tail;
            const bool ran = readRows(*this, sql, p, [&times](const CADORecordset& rs) {
                int id = 0;
                QDateTime at;
                rs.GetFieldValue(0, id);
                rs.GetFieldValue(1, at);
                times.insert(id, at);
            });
            if (!ran)
                return false;
        }
        return true;
    };

    // A refund since the opening drops the account; a check that cannot be
    // read lists nothing.
    QHash<int, QDateTime> refunds;
    if (!latest("QueryReturned",
                QStringLiteral("SELECT returned.memberId, MAX(returned.returnDate) FROM returned "
                               "WHERE returned.memberId IN (%1) AND returned.classId IN (") + in +
                    QStringLiteral(") GROUP BY returned.memberId"),
                classes, refunds))
        return false;

    // Used: a consumption from the opening to the end, else online now. A
    // check that cannot be read counts as no rows.
    QHash<int, QDateTime> consumed;
    latest("QueryConsume",
           QStringLiteral("SELECT consume.memberId, MAX(consume.checkinTime) FROM consume "
                          "WHERE consume.memberId IN (%1) AND consume.checkinTime <= ? GROUP BY consume.memberId"),
           {timeOrNull(end)}, consumed);
    QHash<int, QDateTime> online;
    latest("Queryactivemember",
           QStringLiteral("SELECT activemember.memberId, MAX(activemember.updateTime) FROM activemember "
                          "WHERE activemember.memberId IN (%1) AND activemember.refNo > 0 "
                          "GROUP BY activemember.memberId"),
           {}, online);

    for (const Opened& o : found) {
        const int id = o.info.memberId;
        if (refunds.contains(id) && refunds.value(id) >= o.at)
            continue;
        const bool used = (consumed.contains(id) && consumed.value(id) >= o.at) || online.contains(id);
        if (!used)
            rows << o.info;
    }
    return true;
}
