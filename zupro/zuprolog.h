#pragma once
// Zupro's log: one line per event, appended to Zupro.log in the program's
// folder as GBK text with CR LF line ends:
//     "YYYY-MM-DD HH:MM:SS mmm text"
// (local date and time with milliseconds, from the given clock).
//
// The log is bounded: once the file passes kMaxLogBytes it becomes
// "Zupro.log.1" (replacing the one before) and a new file is begun, so the
// log never takes more than about twice that.

#include "platform/toolkit/clock.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace nomi::zupro {

inline constexpr qint64 kMaxLogBytes = 4 * 1024 * 1024;

class CZuproLog {
public:
    explicit CZuproLog(nomi::platform::Clock& clock = nomi::platform::Clock::system(),
                       qint64 maxBytes = kMaxLogBytes)
        : m_clock(clock), m_maxBytes(maxBytes)
    {
    }

    // Opens the file for appending (created when missing).
    bool Open(const QString& path);
    void Close() { m_file.close(); }

    void Write(const QString& text);
    // Text that is GBK bytes already (paths and names from the list).
    void WriteAnsi(const QByteArray& text);

private:
    // The full file becomes the ".1" one and a new one is opened.
    void Rotate();

    nomi::platform::Clock& m_clock;
    qint64 m_maxBytes;
    QFile m_file;
};

} // namespace nomi::zupro
