#pragma once
// Names of system-wide objects mapped onto file and shared-memory names.
//
// Object names may begin with the namespace prefix "Global\" or "Local\"
// (either case). "Global\X" names one object, "Local\X" and plain "X" another,
// as namespaces keep them apart. Every object lives in the namespace of the
// current user: files in the user's runtime folder (mode 0700), shared memory
// with mode 0600 and the user id in its name.

#include <QString>

#include <string>

namespace nomi::platform {

// A file-name-safe form of the object name: "G-" or "L-" for the namespace,
// then the rest of the name with letters, digits, '_' and '-' kept and every
// other byte of its UTF-8 form written as "%XX", so that no '/', '.' or
// '\' of the name reaches a path. Very long names end in a hash instead.
// Empty when the name (after the prefix) is empty.
std::string safeObjectName(const QString& name);

// The same escaping for a plain key (no namespace prefix handling); used for
// window class names, which are compared without regard to case, so callers
// pass the folded name.
std::string safeFileKey(const QString& key, std::size_t maxLength = 120);

// The user's private runtime folder: "$XDG_RUNTIME_DIR/nomi" when
// XDG_RUNTIME_DIR names a folder of this user, else "/tmp/nomi-<uid>".
// Created with mode 0700 when missing; a folder that is a symbolic link or
// belongs to another user is refused (empty result, *error set). Group and
// other permission bits found on the user's own folder are removed.
std::string userRuntimeFolder(std::string* error = nullptr);

} // namespace nomi::platform
