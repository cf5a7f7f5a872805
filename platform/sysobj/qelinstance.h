#pragma once
// The single-instance object: a named block of shared data that the first
// running copy of a program holds. A later copy finds the name held, and
// asks the first copy's main window (published in the shared data) to come
// forward. The name is free again as soon as no copy holding it lives, so a
// copy that crashed does not block a new start.

#include "platform/sysobj/namedsync.h"
#include "platform/winmsg/winmsg.h"

#include <QString>

#include <cstddef>

class CQelInstance {
public:
    // `sharedDataSize` bytes of shared data (at least room for the header).
    CQelInstance(const QString& name, std::size_t sharedDataSize);

    // False when another live copy already holds the name, or the shared
    // data cannot be made (then ErrorString() says why, and is empty for a
    // second copy).
    bool CreateInstance();
    QString ErrorString() const { return m_error; }

    void SetMainWnd(nomi::platform::HWND hwnd) { m_mainWnd = hwnd; }
    nomi::platform::HWND GetMainWnd() const { return m_mainWnd; }

    // flag true: publish this copy's main window in the shared data;
    // flag false: read the published main window into this object.
    bool UpdateInstanceData(bool flag);

    // Asks the main window published in the shared data to come forward.
    // False when none is published yet (the first copy has not shown its main
    // window) or it cannot be reached.
    bool ActiveMainWnd();

private:
    struct Header;

    QString m_name;
    std::size_t m_size;
    nomi::platform::SharedMemory m_shared;
    nomi::platform::HWND m_mainWnd = 0;
    QString m_error;
};
