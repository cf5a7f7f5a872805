#pragma once
// The journal of an install in progress, and writing files so that they
// survive a power cut.
//
// Before the first file of an update is written beside its place, the
// upgrader writes the journal (Zupro.journal beside it) naming every file:
// where it goes, the name it is written under first, whether an old file
// stood there, the list line it came from and the SHA-256 and size of its
// bytes, and the update's signed manifest. The journal is "staging" while
// the files are written and "renaming" once every one of them is on disk,
// just before the first is renamed into place. It is removed in the step
// that records the installed version. An upgrader that starts and finds it
// finishes that install, or puts every old file back (CUpgradeRun::Start).
//
// Text, lines ending in LF:
//
//     NOMI-UPDATE-JOURNAL 1
//     state renaming
//     file<TAB>had old<TAB>action<TAB>level<TAB>sha256<TAB>size<TAB>path<TAB>staged<TAB>remote<TAB>target
//     ...
//     manifest <base64 of the manifest's bytes; empty without a key>
//
// Paths, remote path and target in hex of their bytes.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace nomi::zupro {

inline constexpr char kJournalName[] = "Zupro.journal";

struct JournalFile {
    QString path;    // where it goes (its folder resolved)
    QString staged;  // the name it is written under first, beside it
    bool hadOld = false;
    int action = 0;
    int level = 0;
    QByteArray sha256;  // of the new bytes, lower-case hex
    qint64 size = 0;
    QByteArray remotePath;
    QByteArray target;
};

struct InstallJournal {
    bool renaming = false;  // false: the files are still being written
    QList<JournalFile> files;
    QByteArray manifest;
};

QByteArray EncodeJournal(const InstallJournal& journal);
std::optional<InstallJournal> DecodeJournal(const QByteArray& text);

// The name a file is written under beside its place before its rename.
QString StagedPathFor(const QString& path);

// Writes all of `bytes` to an open descriptor (a write cut by a signal
// goes on); false when the descriptor took less.
bool WriteAll(int fd, const QByteArray& bytes);
// Writes a file whole and on disk: a temporary file beside it, flushed,
// renamed over it, and its folder flushed.
bool WriteDurably(const QString& path, const QByteArray& bytes, QString* error);
// Removes a file and flushes its folder; true when it is gone.
bool RemoveDurably(const QString& path);
// Flushes a folder's entries (new names, renames, removals) to disk.
bool SyncFolder(const QString& folder);
// Flushes a file's bytes to disk.
bool SyncFile(const QString& path);

} // namespace nomi::zupro
