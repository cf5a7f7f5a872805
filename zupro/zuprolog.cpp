/*
 * Appends time-stamped lines to a log file and moves a full file aside to start a fresh one. Text
 * passes through a conversion to bytes and then the one writer, which flushes each line and checks
 * the size after it. While no file is open, lines are dropped silently.
 */
#include "zupro/zuprolog.h"

#include "platform/text/codepage.h"

#include <cstdio>

namespace nomi::zupro {

bool CZuproLog::Open(const QString& path)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    if (m_file.size() >= m_maxBytes)
        Rotate();
    return m_file.isOpen();
}

void CZuproLog::Rotate()
{
    const QString path = m_file.fileName();
    m_file.close();
    const QString old = path + QStringLiteral(".1");
    // QFile::rename does not overwrite an existing file, so the previous ".1" has to go first.
    QFile::remove(old);
    QFile::rename(path, old);
    m_file.setFileName(path);
    m_file.open(QIODevice::WriteOnly | QIODevice::Append);
}

void CZuproLog::Write(const QString& text)
{
    WriteAnsi(nomi::platform::toAnsi(text));
}

void CZuproLog::WriteAnsi(const QByteArray& text)
{
    if (!m_file.isOpen())
        return;
    const QDateTime now = m_clock.now();
    const QDate d = now.date();
    const QTime t = now.time();
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d %03d ", d.year(), d.month(), d.day(), t.hour(),
                  t.minute(), t.second(), t.msec());
    m_file.write(QByteArray(stamp) + text + "\r\n");
    m_file.flush();
    if (m_file.size() >= m_maxBytes)
        Rotate();
}

} // namespace nomi::zupro
