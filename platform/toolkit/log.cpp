/*
 * Appends timestamped lines to one file per day, opened by the first write and changed when the
 * date does. A line passes the option filter if it was given an option, is formatted and masked,
 * and is then written under the mutex that also guards the folder, the limits and the open file.
 * Opening a file is also the moment when old ones are deleted, if that is switched on.
 */
#include "platform/toolkit/log.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

#include <algorithm>

CLog::CLog(const QString& baseName)
    : m_baseName(baseName)
    , m_clock(&nomi::platform::Clock::system())
{
}

CLog::~CLog()
{
    std::lock_guard lock(m_mutex);
    m_file.close();
}

// The close makes the next write open its file in the new folder. Setting the same folder again
// leaves the open file alone.
void CLog::SetLogPath(const QString& folder)
{
    std::lock_guard lock(m_mutex);
    if (folder == m_folder)
        return;
    m_folder = folder;
    m_file.close();
    m_fileDay = QDate();
}

QString CLog::GetLogPath() const
{
    std::lock_guard lock(m_mutex);
    return m_folder;
}

void CLog::SetAutoDelLogFile(bool on)
{
    std::lock_guard lock(m_mutex);
    m_autoDelete = on;
}

void CLog::SetMaxLogFileNumber(int count)
{
    std::lock_guard lock(m_mutex);
    // At least 1, because the open file is counted too: with 0, deleteOldFiles would keep -1
    // others and index past the end of its list.
    m_maxFiles = std::max(count, 1);
}

void CLog::SetLogOption(quint32 option)
{
    m_option.store(option);
}

quint32 CLog::GetLogOption() const
{
    return m_option.load();
}

// Only the pointer is kept and nothing here deletes it, so a given clock must outlive its use by
// the log. Null goes back to the system clock.
void CLog::SetClock(nomi::platform::Clock* clock)
{
    m_clock.store(clock ? clock : &nomi::platform::Clock::system());
}

QString CLog::MaskText(const QString& text) const
{
    return text;
}

bool CLog::passes(quint32 option) const
{
    // One common bit is enough: with the mask 6, option 2 passes, while options 1 and 0 do not.
    return (option & m_option.load()) != 0;
}

bool CLog::Write(const QString& text)
{
    return writeLine(text);
}

bool CLog::Write(const QString& text, quint32 option)
{
    // A line filtered out counts as success, so false is left for lines that could not be written.
    if (!passes(option))
        return true;
    return writeLine(text);
}

bool CLog::WriteFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool ok = writeFormatted(format, args);
    va_end(args);
    return ok;
}

bool CLog::WriteFormat(quint32 option, const char* format, ...)
{
    // Tested before the arguments are touched, so a line that is switched off costs no formatting.
    if (!passes(option))
        return true;
    va_list args;
    va_start(args, format);
    const bool ok = writeFormatted(format, args);
    va_end(args);
    return ok;
}

bool CLog::writeFormatted(const char* format, va_list args)
{
    if (!format)
        return writeLine(QString());
    return writeLine(QString::vasprintf(format, args));
}

QString CLog::fileNameFor(const QDate& day) const
{
    return m_baseName + QLatin1Char('_') + day.toString(QStringLiteral("yyyyMMdd"))
        + QStringLiteral(".log");
}

// Names the file a write would use at this moment, whether or not it exists yet; empty while no
// folder is set.
QString CLog::CurrentLogFilePath() const
{
    const QDate today = m_clock.load()->now().date();
    std::lock_guard lock(m_mutex);
    if (m_folder.isEmpty())
        return QString();
    return QDir(m_folder).filePath(fileNameFor(today));
}

bool CLog::writeLine(const QString& text)
{
    // Done before the lock is taken, so time spent on masking does not hold up other writers.
    const QString masked = MaskText(text);
    const QString thread = QString::number(static_cast<qint64>(::gettid()));

    // The time is taken under the lock, so that lines are in time order and
    // the file changes date only once at midnight.
    std::lock_guard lock(m_mutex);
    const QDateTime now = m_clock.load()->now();
    if (!openFor(now.date()))
        return false;
    const QString line = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
        + QStringLiteral(" [") + thread + QStringLiteral("] ") + masked + QLatin1Char('\n');
    const QByteArray bytes = line.toUtf8();
    // Unbuffered: one write() per line goes straight to the file.
    return m_file.write(bytes) == bytes.size();
}

// The caller must hold m_mutex. The old file is closed first and m_fileDay is set only after a
// successful open, so after a failure the file stays closed and the next write tries again.
bool CLog::openFor(const QDate& day)
{
    if (m_file.isOpen() && day == m_fileDay)
        return true;
    m_file.close();
    if (m_folder.isEmpty())
        return false;
    if (!QDir().mkpath(m_folder))
        return false;
    m_file.setFileName(QDir(m_folder).filePath(fileNameFor(day)));
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    m_fileDay = day;
    if (m_autoDelete)
        deleteOldFiles();
    return true;
}

void CLog::deleteOldFiles()
{
    // Our files only: "<base>_YYYYMMDD.log". Their names sort by date.
    const QRegularExpression own(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(m_baseName) + QStringLiteral("_\\d{8}\\.log")));
    QDir dir(m_folder);
    QStringList names;
    const QStringList all = dir.entryList(QDir::Files);
    for (const QString& name : all) {
        if (own.match(name).hasMatch())
            names << name;
    }
    names.sort();
    const QString current = QFileInfo(m_file.fileName()).fileName();
    // The open file is always kept, even when its date is older than others
    // (the clock was set back): it counts as one of the kept files.
    names.removeAll(current);
    // The names are sorted oldest first and the newest stay. With m_maxFiles 3 and five other
    // files, keepOthers is 2: i = 0, 1 and 2 are removed, and at i = 3 the test 3 + 2 < 5 fails.
    const qsizetype keepOthers = m_maxFiles - 1;
    for (qsizetype i = 0; i + keepOthers < names.size(); ++i)
        dir.remove(names.at(i));
}
