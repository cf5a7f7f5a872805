#pragma once
// Where the dynamic loader would find a shared library that this program
// opens by name.

#include <QString>

namespace nomi::platform {

// The program's run path, LD_LIBRARY_PATH and the system folders as the
// loader lists them for the program itself (not for the library this code
// is in), then the loader's cache. Empty when nowhere. A name with a slash
// is a path and is only checked.
QString FindSharedLibrary(const QString& name);

} // namespace nomi::platform
