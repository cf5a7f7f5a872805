#pragma once
// Every program of the project calls keepNewFilesPrivate() first thing in
// main(): what it makes afterwards (logs, settings, photos, receipts,
// sockets) is readable by its own user only, whatever umask it was started
// with. A file another program must read is widened on purpose where it
// is made.

#include <sys/stat.h>

namespace nomi::platform {

inline void keepNewFilesPrivate()
{
    ::umask(077);
}

} // namespace nomi::platform
