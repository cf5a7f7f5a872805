#pragma once
// Saving a file so that it survives a crash or a power cut: the new bytes
// go to a temporary file beside it, which is synced to the disk and then
// renamed over the old name, and the folder is synced after the rename.
// A reader sees the old file or the new one, never a part; once the save
// returns true the new one is on the disk.
//
// Every file that holds money or members (the pending rows, the prepaid
// card list, the settings files updated in place) is saved this way.

#include <QByteArray>
#include <QString>

namespace nomi::platform {

// Writes `bytes` as the whole of `path` (the folder made when missing).
// False, with the reason in `error` when given, when the file could not be
// written; the old file is then left as it was.
bool saveFileDurably(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Appends `bytes` to the end of `path` (made when missing) and syncs the
// file, and its folder when the file is new: a list that grows line by
// line (the operations of a shift) keeps every line it was given.
bool appendFileDurably(const QString& path, const QByteArray& bytes);

// Syncs a folder, so that a rename, a new file or a removal in it survives
// a power cut.
bool syncFolder(const QString& folder);

// Removes a file and syncs its folder. True when the file is gone (also
// when there was none).
bool removeFileDurably(const QString& path);

// Moves a file to another name, replacing nothing, and syncs both folders:
// a hard link, then the old name removed; where no link can be made (another
// file system, or one without hard links) a durable copy, then the old
// file removed. False when it could not be moved.
bool moveFileDurably(const QString& from, const QString& to);

} // namespace nomi::platform
