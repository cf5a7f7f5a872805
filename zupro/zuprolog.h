#pragma once
// Zupro's log: one line per event, appended to Zupro.log in the program's
// folder as GBK text with CR LF line ends:
//     "YYYY-MM-DD HH:MM:SS mmm text"
// (local date and time with milliseconds, from the given clock).

#include "platform/toolkit/clock.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace nomi::zupro {

class CZuproLog {
public:
    explicit CZuproLog(nomi::platform::Clock& clock = nomi::platform::Clock::system()) : m_clock(clock) {}

    // Opens the file for appending (created when missing).
    bool Open(const QString& path);
    void Close() { m_file.close(); }

    void Write(const QString& text);
    // Text that is GBK bytes already (paths and names from the list).
    void WriteAnsi(const QByteArray& text);

private:
    nomi::platform::Clock& m_clock;
    QFile m_file;
};

} // namespace nomi::zupro
