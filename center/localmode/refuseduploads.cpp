// The rows the center refused, kept in a file of their own (see
// refuseduploads.h).

#include "center/localmode/refuseduploads.h"

#include "center/link/centerenv.h"
#include "core/util/workfolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <mutex>

namespace nomi::center::localmode {

namespace {

// Held over the whole read, compare, append and write. Without it two threads could start from the
// same list, and the second write would drop the row the first had added.
std::mutex g_fileMutex;

// What names one row: its table, member, account, terminal and time.
QString keyOf(const QJsonObject& entry)
{
    // Works on a new entry and on one read back from the file alike, since both have the same
    // shape. Status, reason and refusal time stay out of the key: the same row refused again with
    // another status is still the same row.
    const QJsonObject row = entry.value(QStringLiteral("row")).toObject();
    // The separator is a control character that is not expected in the fields, so neighbours
    // cannot run together: "1" and "23" give another key than "12" and "3". A missing field counts
    // as 0 or as empty text.
    return QStringList{entry.value(QStringLiteral("table")).toString(),
                       QString::number(row.value(QStringLiteral("MemberId")).toInt()),
                       row.value(QStringLiteral("SerialNum")).toString(),
                       row.value(QStringLiteral("TerminalId")).toString(),
                       row.value(QStringLiteral("Time")).toString()}
        .join(QChar(0x1f));
}

// The common part of both KeepRefusedUpload overloads. It returns true when the row is in the
// file, whether it was added now or found there, and false when the list could not be read or
// replaced.
bool keep(const QString& table, QJsonObject row, const QString& terminal, const QString& time, int status,
          const QString& reason)
{
    // The two tables name their terminal and time differently, so both are stored under the common
    // names that keyOf reads. The row is a copy, so the caller's object stays unchanged.
    row.insert(QStringLiteral("TerminalId"), terminal);
    row.insert(QStringLiteral("Time"), time);
    QJsonObject entry{{QStringLiteral("table"), table},
                      {QStringLiteral("status"), status},
                      {QStringLiteral("reason"), reason},
                      {QStringLiteral("refusedAt"),
                       QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
                      {QStringLiteral("row"), row}};
    const QString key = keyOf(entry);
    const QString path = RefusedUploadsPath();

    std::lock_guard lock(g_fileMutex);
    QJsonArray entries;
    // No file yet is the normal first case and starts an empty list. A file that exists but cannot
    // be opened must end the call instead: going on with an empty list would replace all the rows
    // kept so far.
    if (QFile file(path); file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            centerLog(QStringLiteral("RefusedUploads: %1 cannot be read: %2").arg(path, file.errorString()));
            return false;
        }
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
        // Valid JSON that is not an array is turned down as well, and so is a file of zero length,
        // which the parser reports as an error.
        if (error.error != QJsonParseError::NoError || !doc.isArray()) {
            // Never written over: what it holds is the owner's to look at.
            centerLog(QStringLiteral("RefusedUploads: %1 is not a list of rows; it is left as it is").arg(path));
            return false;
        }
        entries = doc.array();
    }
    // A row already in the list ends the call without a write, so the entry keeps the status,
    // reason and time of its first refusal.
    for (const QJsonValue& kept : std::as_const(entries)) {
        if (keyOf(kept.toObject()) == key)
            return true;
    }
    entries.append(entry);
    // mkpath also succeeds when the folder is already there, so this matters mainly for the first
    // refused row.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        centerLog(QStringLiteral("RefusedUploads: the folder of %1 cannot be made").arg(path));
        return false;
    }
    // QSaveFile writes to a temporary file and puts it in place of the old one only in commit. If
    // any of the three steps fails, the rest are skipped and the previous list stays whole.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(entries).toJson()) < 0 || !out.commit()) {
        centerLog(QStringLiteral("RefusedUploads: %1 cannot be written: %2").arg(path, out.errorString()));
        return false;
    }
    // The log gets the table, the status and the path, but not the row's fields, which include
    // names and identity numbers.
    centerLog(QStringLiteral("RefusedUploads: a row of %1 refused by the center (status %2) is kept in %3")
                  .arg(table)
                  .arg(status)
                  .arg(path));
    return true;
}

} // namespace

QString RefusedUploadsPath()
{
    return nomi::core::workPath(QStringLiteral("NomiConfig/RefusedByCenter/RefusedUploads.json"));
}

bool KeepRefusedUpload(const CLocalConsumeInfo& row, int status, const QString& reason)
{
    // MemberId and SerialNum must keep these names, because keyOf looks them up to recognise the
    // row. A field added to the struct reaches the file only if it is listed here too.
    const QJsonObject fields{{QStringLiteral("SubmitTime"), row.SubmitTime},
                             {QStringLiteral("NetbarId"), row.NetbarId},
                             {QStringLiteral("RefNo"), row.RefNo},
                             {QStringLiteral("SerialNo"), row.SerialNo},
                             {QStringLiteral("SerialNum"), row.SerialNum},
                             {QStringLiteral("Name"), row.Name},
                             {QStringLiteral("IdNumber"), row.IdNumber},
                             {QStringLiteral("MemberId"), row.MemberId},
                             {QStringLiteral("CreditAmount"), row.CreditAmount},
                             {QStringLiteral("ConsumeAmount"), row.ConsumeAmount},
                             {QStringLiteral("ReturnAmount"), row.ReturnAmount},
                             {QStringLiteral("CheckinTime"), row.CheckinTime},
                             {QStringLiteral("CheckoutTime"), row.CheckoutTime},
                             {QStringLiteral("TermId"), row.TermId},
                             {QStringLiteral("Operator"), row.Operator},
                             {QStringLiteral("ClassId"), row.ClassId},
                             {QStringLiteral("PayType"), row.PayType},
                             {QStringLiteral("PCClass"), row.PCClass},
                             {QStringLiteral("DataStatus"), row.DataStatus},
                             {QStringLiteral("CheckData"), row.CheckData}};
    // TermId and SubmitTime serve as terminal and time of the key, so they appear twice in the
    // stored row: under their own names and under the common ones.
    return keep(QStringLiteral("localconsume"), fields, row.TermId, row.SubmitTime, status, reason);
}

bool KeepRefusedUpload(const CCheckOutInfo& row, int status, const QString& reason)
{
    // TerminalId is not in this list because keep adds it under that very name. The check-out time
    // is stored both as checkOutTime and as Time.
    const QJsonObject fields{{QStringLiteral("checkOutTime"), row.checkOutTime},
                             {QStringLiteral("SerialNum"), row.SerialNum},
                             {QStringLiteral("ClassName"), row.ClassName},
                             {QStringLiteral("UserName"), row.UserName},
                             {QStringLiteral("PersonalId"), row.PersonalId},
                             {QStringLiteral("classState"), row.classState},
                             {QStringLiteral("MemberId"), row.MemberId},
                             {QStringLiteral("ClassId"), row.ClassId},
                             {QStringLiteral("BalanceMoney"), row.BalanceMoney},
                             {QStringLiteral("GuarantyMoney"), row.GuarantyMoney},
                             {QStringLiteral("returnState"), row.returnState}};
    return keep(QStringLiteral("checkoutinfo"), fields, row.TerminalId, row.checkOutTime, status, reason);
}

} // namespace nomi::center::localmode
