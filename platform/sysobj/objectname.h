#pragma once
// Names of system-wide objects mapped onto file and shared-memory names.
//
// Object names may begin with the namespace prefix "Global\" or "Local\"
// (either case). "Global\X" names one object, "Local\X" and plain "X" another,
// as namespaces keep them apart. Every object lives in the namespace of the
// current user: files in the user's runtime folder (mode 0700), shared memory
// with mode 0600.
//
// The runtime folder holds the window sockets (windows, window classes and
// titles), the objects' lock files and the shared memory (records, mutexes,
// DataX channels: files "s-<kind>-<name>" mapped by each process), so that
// another local account can make none of them first. The environment variable
// NOMI_OBJECT_SCOPE, when set, puts the shared memory of the processes that
// share its value apart from that of every process with another value or
// without it. With a runtime folder of their own (XDG_RUNTIME_DIR) and a
// scope of their own, processes see nothing of any other program of the
// user: so the tests never reach the program the demo runs on the same
// machine. Not set (the program's normal case), every name is as it always
// was.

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

// The scope of NOMI_OBJECT_SCOPE: its letters, digits, '_' and '-' (other
// characters dropped, at most 40 kept). Empty when the variable is not set
// or keeps nothing.
std::string objectScope();

// The session's runtime folder, XDG_RUNTIME_DIR, where it may be trusted:
// an absolute path of a folder (not a link) of this user with no
// permission for anyone else (0700). Empty otherwise: a folder that others
// can write lets another account make the program's folders and sockets
// in it first.
std::string sessionRuntimeFolder();

// The user's private runtime folder: "$XDG_RUNTIME_DIR/nomi" when
// sessionRuntimeFolder() names one, else "<home>/.nomi-runtime"
// in the user's own home folder (never a shared place such as /tmp, where
// another account could make the folder first). Created with mode 0700
// when missing; a folder that is a symbolic link or belongs to another
// user, or a home folder of another user or one that another account may
// write (its group only where that is the user's own group: root with
// HOME=/tmp), is refused (empty result, *error set, saying why). Group
// and other permission bits found on the user's own folder are removed.
std::string userRuntimeFolder(std::string* error = nullptr);

// A folder of that name (a plain name) in the user's runtime folder, made
// and checked as the runtime folder is (0700, the user's own, no link): a
// place for short-lived files of customers' data, such as a scanner's
// result file. Empty (*error set) when refused.
std::string privateRuntimeFolder(const std::string& name, std::string* error = nullptr);

} // namespace nomi::platform
