#pragma once
// Files and folders of this user's alone: narrowing what was made before
// the program's umask was (platform/process/newfiles.h).

#include "platform/process/newfiles.h"

#include <QString>

namespace nomi::platform {

// Takes the group and other bits off a file or folder of this user
// (symbolic links are left alone, as is what belongs to another user).
// True when it is private afterwards or does not exist; *error says why not.
bool narrowToOwner(const QString& path, QString* error = nullptr);

// The same for a folder and everything in it.
bool narrowTreeToOwner(const QString& folder, QString* error = nullptr);

} // namespace nomi::platform
