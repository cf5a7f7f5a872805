#pragma once
// Points the user's runtime folder of this test process (and of the peers it
// starts) at a fresh temporary folder, so tests never meet other programs'
// sockets.

#include <QByteArray>
#include <QTemporaryDir>

#include <cstdlib>

inline const QTemporaryDir& testRuntimeBase()
{
    static QTemporaryDir* dir = nullptr;
    if (!dir) {
        dir = new QTemporaryDir(QStringLiteral("/tmp/nomirt-XXXXXX"));
        ::setenv("XDG_RUNTIME_DIR", dir->path().toLocal8Bit().constData(), 1);
        // Removed at exit, after the sockets of this process are gone.
        std::atexit([] { delete dir; });
    }
    return *dir;
}
