// The journal's file and the files beside it: the entries read (an
// unreadable file kept aside, the cashier told) and saved; the way back of
// rows kept elsewhere: the journal and side files of the older place, side
// files of a database that was not set up right, and the files the
// administrator moves into the Retry folder; rows refused for good set
// aside in files of their own.

#include "center/cashier/pendingrowsparts.h"

#include "center/cashier/cashiertexts.h"
#include "center/link/centerenv.h"
#include "core/util/workfolder.h"
#include "platform/text/durablefile.h"

#include <QDateTime>

namespace nomi::center::pending {

PendingJournal journal()
{
    return PendingJournal(CPendingRows::FilePath());
}

namespace {

// The journal's entries (the mutex held). An unreadable file is moved
// aside, logged, and the cashier told; `writable` false when it could not
// even be moved. Entries no longer in the journal leave the record of
// faults.
QJsonArray readJournal(Notices& notices, bool* writable)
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

} // namespace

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
namespace {
QSet<QByteArray> g_setAside;
} // namespace
const QString kSetAsideBefore = QStringLiteral("<set aside before>");

namespace {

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
    forgetFaults();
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

} // namespace

// The journal's entries (the mutex held), after taking over what the
// journal's first look in this run and the Retry folder give.
QJsonArray readEntries(Notices& notices, bool* writable)
{
    startUp(notices);
    takeBack(notices, false);
    return readJournal(notices, writable);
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


} // namespace nomi::center::pending
