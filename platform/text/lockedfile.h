#pragma once
// Read-modify-write of a small file that is replaced as a whole.
//
// Writers take an exclusive flock() on the file itself, re-read it, build
// the new content and replace the file atomically and durably
// (saveFileDurably: a synced temporary file renamed over the old one, the
// folder synced after the rename). Because the rename puts a new inode under
// the name, a writer that waited for the lock checks after locking that the
// name still points at the file it locked, and starts again otherwise.
// The lock belongs to the open file description, so two threads of one
// process exclude each other just like two processes do.
//
// Readers need no lock: they see either the old or the new file, never a
// half-written one.

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace nomi::platform {

struct LockedUpdateOptions {
    // Create the file (empty) when it does not exist. The folder is never
    // created.
    bool createIfMissing = true;
    // Permissions for a newly created file (existing files keep theirs).
    unsigned createMode = 0666;
};

// Runs `update` on the current content of `path` while holding the lock.
// `update` returns the new content, or nullopt to leave the file unchanged.
// Returns false with a message in `error` (when given) if the file cannot
// be opened, locked or written; `update` has not run in the first two cases.
bool updateLockedFile(const QString& path,
                      const std::function<std::optional<QByteArray>(const QByteArray& current)>& update,
                      const LockedUpdateOptions& options = {}, QString* error = nullptr);

// Whole content of `path`; nullopt when it does not exist or cannot be read.
std::optional<QByteArray> readWholeFile(const QString& path);

} // namespace nomi::platform
