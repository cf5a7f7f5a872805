/*
 * Keeps a list of JSON entries in one journal file and handles the side files that lie around it.
 * All state is on disk, and m_path is the one member used here, from which the names of the side
 * files and of the Retry folder are derived. An entry that is refused goes into a file of its own,
 * marked with time and reason, and can later be collected again with those marks stripped. Callers
 * read first and write only if the result says the journal is writable, since writing does not
 * check this itself. A journal from another path can be merged in, its rows placed ahead of the
 * present ones.
 */
#include "center/cashier/pendingjournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>

#include "platform/text/durablefile.h"

namespace nomi::center {

using nomi::platform::saveFileDurably;
using nomi::platform::syncFolder;

namespace {

// Both keys are added when an entry is set aside and removed when it is taken back. Side files
// already on disk carry them, so renaming a key would leave old marks in entries and hide their
// reasons.
const QString kRefusedAt = QStringLiteral("refusedAt");
const QString kRefusedReason = QStringLiteral("refusedReason");

// The database's own words (MariaDB, English) for a database that is not
// set up for a statement: a table or column missing, a right of the
// program's user missing, a limit of its account used up. Earlier builds
// set such rows aside; they are sound.
bool isMisSetReason(const QString& reason)
{
    // Matched as parts of the message in any letter case. An entry without a reason yields an
    // empty string, matches none of them and so counts as truly refused.
    static const char* const kWords[] = {"doesn't exist", "Unknown column", "command denied", "Access denied",
                                         "has exceeded the"};
    for (const char* words : kWords) {
        if (reason.contains(QLatin1String(words), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// A file holding a list of entries: the list, or why it is none.
QJsonArray readList(const QString& path, QString* problem)
{
    // An empty list is a valid result, so callers tell failure by the problem text, which is
    // cleared only on success. A file of zero bytes is a parse error, not an empty list.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = file.errorString();
        return {};
    }
    QJsonParseError parsed{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parsed);
    if (parsed.error != QJsonParseError::NoError) {
        *problem = QStringLiteral("%1 at byte %2").arg(parsed.errorString()).arg(parsed.offset);
        return {};
    }
    if (!doc.isArray()) {
        *problem = QStringLiteral("not a list of entries");
        return {};
    }
    problem->clear();
    return doc.array();
}

} // namespace

// A missing file is simply an empty journal, with no problem reported. Any other failure fills in
// the problem, leaves the entries empty and moves the file out of the way, so reading can change
// the disk.
PendingJournal::Contents PendingJournal::read(const QDateTime& now) const
{
    Contents contents;
    QFile file(m_path);
    if (!file.exists())
        return contents;
    QJsonParseError parsed{};
    QJsonDocument doc;
    if (!file.open(QIODevice::ReadOnly)) {
        contents.problem = file.errorString();
    } else {
        const QByteArray bytes = file.readAll();
        // A read that breaks off would leave cut-off text. Checking the device first reports the
        // real cause instead of a misleading parse error.
        if (file.error() != QFileDevice::NoError) {
            contents.problem = file.errorString();
        } else {
            doc = QJsonDocument::fromJson(bytes, &parsed);
            if (parsed.error != QJsonParseError::NoError)
                contents.problem = QStringLiteral("%1 at byte %2").arg(parsed.errorString()).arg(parsed.offset);
            else if (!doc.isArray())
                contents.problem = QStringLiteral("not a list of entries");
        }
        // Closed before the rename below, because Windows does not rename a file that is still
        // open here.
        file.close();
    }
    if (contents.problem.isEmpty()) {
        contents.entries = doc.array();
        return contents;
    }
    // Not read: kept as it is under a name of its own, and the journal
    // starts anew. Should even that fail, the file stays and nothing may
    // be written over it.
    const QString aside = sideName(QStringLiteral("unreadable"), now, QStringLiteral("yyyyMMdd-HHmmss"));
    if (QFile::rename(m_path, aside)) {
        syncFolder(QFileInfo(m_path).absolutePath());
        contents.movedTo = aside;
    } else {
        contents.writable = false;
    }
    return contents;
}

// No entries means no file, which read() turns back into an empty list.
bool PendingJournal::write(const QJsonArray& entries) const
{
    if (entries.isEmpty())
        return nomi::platform::removeFileDurably(m_path);
    return saveFileDurably(m_path, QJsonDocument(entries).toJson(QJsonDocument::Indented));
}

// Returns the path of the new side file, or an empty string if it could not be saved. The journal
// itself is not touched; taking the entry out of it is left to the caller.
QString PendingJournal::setAside(const QJsonObject& entry, const QString& reason, const QDateTime& now) const
{
    QJsonObject refused = entry;
    refused.insert(kRefusedAt, now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    refused.insert(kRefusedReason, reason);
    const QString path = sideName(QStringLiteral("refused"), now, QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    // Wrapped in a list of one, because readList() accepts nothing but a list at the top level.
    if (!saveFileDurably(path, QJsonDocument(QJsonArray{refused}).toJson(QJsonDocument::Indented)))
        return {};
    return path;
}

QString PendingJournal::retryFolder() const
{
    return QFileInfo(m_path).absolutePath() + QStringLiteral("/Retry");
}

QJsonObject PendingJournal::withoutRefusal(QJsonObject entry)
{
    entry.remove(kRefusedAt);
    entry.remove(kRefusedReason);
    return entry;
}

QList<QJsonObject> PendingJournal::setAsideEntries() const
{
    QList<QJsonObject> entries;
    for (const SetAside& aside : setAsideEntriesWithFiles())
        entries << aside.entry;
    return entries;
}

// Must stay in step with sideName(): for a journal a.b.json both use the stem a.b, giving
// a.b.refused-*.json. Files tagged unreadable do not match.
QString PendingJournal::setAsideNamePattern() const
{
    return QFileInfo(m_path).completeBaseName() + QStringLiteral(".refused-*.json");
}

QList<PendingJournal::SetAside> PendingJournal::setAsideEntriesWithFiles() const
{
    const QDir folder(QFileInfo(m_path).absolutePath());
    QList<SetAside> entries;
    for (const QString& name : folder.entryList({setAsideNamePattern()}, QDir::Files, QDir::Name)) {
        const QString file = folder.filePath(name);
        QString problem;
        // A side file that cannot be read gives an empty list and is passed over without a report.
        for (const QJsonValue& entry : readList(file, &problem))
            entries << SetAside{file, withoutRefusal(entry.toObject())};
    }
    return entries;
}

// Collects entries but neither deletes the files nor writes the journal. The files list names each
// file whose entries were taken, so that the caller can deal with them once the entries are kept
// elsewhere.
PendingJournal::TakenBack PendingJournal::takeBack(bool misSetSideFiles) const
{
    TakenBack back;
    auto take = [&back](const QString& path, bool misSetOnly) {
        QString problem;
        const QJsonArray list = readList(path, &problem);
        if (!problem.isEmpty()) {
            // Only files in the Retry folder are reported when unreadable; a side file is left
            // where it is.
            if (!misSetOnly)
                back.problems << Unreadable{path, problem};
            return;
        }
        // All or nothing for each side file: with two entries, one "command denied" and one
        // refused for another reason, neither is taken. Checking before anything is appended keeps
        // a file from being half taken.
        if (misSetOnly) {
            for (const QJsonValue& entry : list) {
                if (!isMisSetReason(entry.toObject().value(kRefusedReason).toString()))
                    return;
            }
        }
        for (const QJsonValue& entry : list)
            back.entries.append(withoutRefusal(entry.toObject()));
        back.files << path;
    };
    if (misSetSideFiles) {
        const QFileInfo info(m_path);
        const QDir folder(info.absolutePath());
        for (const QString& name :
             folder.entryList({info.completeBaseName() + QStringLiteral(".refused-*.json")}, QDir::Files, QDir::Name))
            take(folder.filePath(name), true);
    }
    const QDir retry(retryFolder());
    for (const QString& name : retry.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        take(retry.filePath(name), false);
    return back;
}

// Works in steps that each may end it: side files, then a plain move if there is no current
// journal, then a merge. A failed move clears ok, and nothing later sets it again.
PendingJournal::TakenOver PendingJournal::takeOver(const QString& oldPath, const QDateTime& now) const
{
    TakenOver over;
    const QFileInfo old(oldPath);
    const QFileInfo current(m_path);
    // Needed for more than speed: with the same path on both sides, the merge below would double
    // the rows, write them and then remove the very file it had just written.
    if (old.absoluteFilePath() == current.absoluteFilePath())
        return over;
    auto move = [&over](const QString& from, const QString& to) {
        if (nomi::platform::moveFileDurably(from, to)) {
            over.lines << QStringLiteral("%1 moved to %2").arg(from, to);
            return true;
        }
        over.ok = false;
        over.lines << QStringLiteral("%1 could not be moved to %2").arg(from, to);
        return false;
    };
    // The side files first: they hold nothing the journal waits for.
    const QDir oldFolder(old.absolutePath());
    for (const QString& name : oldFolder.entryList({old.completeBaseName() + QStringLiteral(".*-*.json")}, QDir::Files,
                                                   QDir::Name)) {
        // Keeps its old name unless that is taken in the new folder; then x.json becomes x-2.json,
        // x-3.json and so on.
        QString to = current.absolutePath() + u'/' + name;
        for (int n = 2; QFile::exists(to); ++n)
            to = current.absolutePath() + u'/' + QFileInfo(name).completeBaseName() + QStringLiteral("-%1.json").arg(n);
        move(oldFolder.filePath(name), to);
    }
    if (!old.exists())
        return over;
    if (!current.exists()) {
        move(old.absoluteFilePath(), m_path);
        return over;
    }
    // Both: the old one's rows were kept first. One that cannot be read is
    // kept beside the journal, as an unreadable journal is, and the other
    // goes on alone.
    QString oldProblem;
    QJsonArray merged = readList(old.absoluteFilePath(), &oldProblem);
    if (!oldProblem.isEmpty()) {
        // Named after the current journal, not the old one, so it lands in the current folder. The
        // current journal is not read or changed on this path.
        const QString aside = sideName(QStringLiteral("unreadable"), now, QStringLiteral("yyyyMMdd-HHmmss"));
        const bool moved = move(old.absoluteFilePath(), aside);
        over.unreadable << Unreadable{moved ? aside : old.absoluteFilePath(), oldProblem};
        over.lines << QStringLiteral("%1 cannot be read (%2)").arg(old.absoluteFilePath(), oldProblem);
        return over;
    }
    // An unreadable current journal is moved aside by this call and reported. The merge then goes
    // on with the old rows alone, as the entries are empty.
    const Contents contents = read(now);
    if (!contents.problem.isEmpty()) {
        over.unreadable << Unreadable{contents.movedTo.isEmpty() ? m_path : contents.movedTo, contents.problem};
        over.lines << QStringLiteral("%1 cannot be read (%2)").arg(m_path, contents.problem);
    }
    // The file still at m_path must not be overwritten, so the old journal stays untouched.
    if (!contents.writable) {
        over.ok = false;
        over.lines << QStringLiteral("%1 left where it is: %2 cannot be moved aside")
                          .arg(old.absoluteFilePath(), m_path);
        return over;
    }
    for (const QJsonValue& entry : contents.entries)
        merged.append(entry);
    // The order matters: the old file goes only after the merged list has been written, so a
    // failed write leaves its rows where they were.
    if (write(merged) && nomi::platform::removeFileDurably(old.absoluteFilePath())) {
        over.lines << QStringLiteral("%1 taken into %2").arg(old.absoluteFilePath(), m_path);
    } else {
        over.ok = false;
        over.lines << QStringLiteral("%1 could not be taken into %2").arg(old.absoluteFilePath(), m_path);
    }
    return over;
}

// Gives a path that was free when checked: folder, stem, tag and time, then -2, -3 and so on if
// taken. Two files within the same time stamp therefore get different names.
QString PendingJournal::sideName(const QString& tag, const QDateTime& now, const QString& timeFormat) const
{
    const QFileInfo info(m_path);
    const QString stem = info.absolutePath() + u'/' + info.completeBaseName() + u'.' + tag + u'-'
        + now.toString(timeFormat);
    QString name = stem + QStringLiteral(".json");
    for (int n = 2; QFile::exists(name); ++n)
        name = stem + QStringLiteral("-%1.json").arg(n);
    return name;
}

} // namespace nomi::center
