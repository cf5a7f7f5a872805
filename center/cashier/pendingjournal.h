#pragma once
// The file of the pending rows (see pendingrows.h): a JSON list of entries,
// each an object with its "kind", saved whole so that after a crash or a
// power cut it holds the old list or the new one, never a part.
//
// Nothing kept in it is ever destroyed: a file that cannot be read is moved
// aside, and an entry the database refuses for good is moved to a file of
// its own beside it. Both are kept for good, named with the time, as lists
// of entries in the journal's own form. A side file moved into the folder
// "Retry" beside the journal (once the row or the database is mended) is
// taken back into the journal; one that is not a list of entries stays
// there until it is mended.

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace nomi::center {

class PendingJournal {
public:
    explicit PendingJournal(QString path) : m_path(std::move(path)) {}

    const QString& path() const { return m_path; }

    struct Contents {
        QJsonArray entries;
        // A file that could not be read: why, and where it now is (empty
        // when it could not be moved either).
        QString problem;
        QString movedTo;
        // False when the journal must not be written: an unreadable file
        // that could not be moved aside would be overwritten.
        bool writable = true;
    };
    // The entries; none when there is no file. A file that cannot be read
    // or is not a list is moved aside ("<name>.unreadable-<time>.json") and
    // the journal starts anew.
    Contents read(const QDateTime& now) const;

    // Saves the entries: written and synced to a new file that then takes
    // the journal's name, and the folder synced after that rename. An empty
    // list removes the file.
    bool write(const QJsonArray& entries) const;

    // The folder whose files are taken back into the journal.
    QString retryFolder() const;

    // The entries of the side files of refused entries, as they were in the
    // journal (the refusal's fields taken off): what is set aside now.
    QList<QJsonObject> setAsideEntries() const;
    // The same, each with the path of the file that holds it.
    struct SetAside {
        QString file;
        QJsonObject entry;
    };
    QList<SetAside> setAsideEntriesWithFiles() const;
    // The name pattern of the side files of refused entries.
    QString setAsideNamePattern() const;

    // A file that is not a list of entries, and why.
    struct Unreadable {
        QString path;
        QString problem;
    };

    struct TakenBack {
        QJsonArray entries;           // as they were in the journal, in file order
        QStringList files;            // the files they came from
        QList<Unreadable> problems;   // files of the Retry folder that are not lists of entries
    };
    // The entries of the files in the Retry folder and, with
    // `misSetSideFiles`, of the side files of entries that an earlier build
    // set aside for a database that was not set up right (a right, a table
    // or a column missing): rows that are sound and land once it is mended.
    // The files stay until the caller removes them.
    TakenBack takeBack(bool misSetSideFiles) const;

    struct TakenOver {
        QStringList lines;             // what was done, a line for the log each
        QList<Unreadable> unreadable;  // journals that could not be read, where they are now
        bool ok = true;                // false when something could not be moved (it stays where it was)
    };
    // Moves the journal and the side files of an older place (the journal
    // `oldPath` and the files beside it that share its name) to this
    // journal's folder. An old journal next to a new one goes before the
    // new one's entries; either of them that cannot be read is kept beside
    // the journal as an unreadable file ("<name>.unreadable-<time>.json")
    // and the other goes on.
    TakenOver takeOver(const QString& oldPath, const QDateTime& now) const;

    // The entry without the fields of its refusal.
    static QJsonObject withoutRefusal(QJsonObject entry);

    // Keeps an entry the database refuses for good in a new file beside the
    // journal ("<name>.refused-<time>.json", a list of that entry with
    // "refusedAt" and "refusedReason" added). The file's path; empty when it
    // could not be written.
    QString setAside(const QJsonObject& entry, const QString& reason, const QDateTime& now) const;

private:
    // A new file name beside the journal: "<base>.<tag>-<time>[-n].json".
    QString sideName(const QString& tag, const QDateTime& now, const QString& timeFormat) const;

    QString m_path;
};

} // namespace nomi::center
