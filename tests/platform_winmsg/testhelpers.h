#pragma once
// Small helpers shared by the window-message and system-object tests.

#include <QCoreApplication>

#include <string>
#include <sys/stat.h>

// The test program's application object, made on first use and kept until
// the process ends (windows and timers of the tests live on its thread).
inline QCoreApplication& testApp()
{
    static int argc = 1;
    static char name[] = "platform_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = new QCoreApplication(argc, argv);
    return *instance;
}

// The permission bits of a file or folder (the link itself for a link), or
// mode_t(-1) when it does not exist.
inline mode_t modeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}
