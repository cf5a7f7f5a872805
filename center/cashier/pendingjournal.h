#pragma once
// The file of the pending rows (see pendingrows.h): a JSON list of entries,
// each an object with its "kind", saved whole so that after a crash or a
// power cut it holds the old list or the new one, never a part.
//
// Nothing kept in it is ever destroyed: a file that cannot be read is moved
// aside, and an entry the database refuses for good is moved to a file of
// its own beside it. Both are kept for good, named with the time, as lists
// of entries in the journal's own form.

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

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
