#pragma once
// CLog: a thread-safe line log in a folder of dated files.
//
// Files: "<base name>_YYYYMMDD.log" in the log folder (base name "Nomi"
// unless given to the constructor), one per local day, UTF-8, appended to.
// The folder is created when the first line is written. With automatic
// deletion on, whenever a file is opened the oldest files of that name
// pattern beyond the maximum count are deleted; other files in the folder
// are never touched.
//
// Lines: "yyyy-MM-dd HH:mm:ss.zzz [thread id] text", each written to the
// file with a single write and not buffered, so a crash loses no line and
// lines of several threads never interleave.
//
// Gating: a line written with an option is written only when
// (option & GetLogOption()) != 0; a line written without an option is
// always written.

#include <QString>

#include <QFile>

#include <atomic>
#include <cstdarg>
#include <mutex>

#include "platform/toolkit/clock.h"

class CLog {
public:
    explicit CLog(const QString& baseName = QStringLiteral("Nomi"));
    virtual ~CLog();

    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    // The folder of the log files. Until it is set, lines are dropped.
    void SetLogPath(const QString& folder);
    QString GetLogPath() const;

    void SetAutoDelLogFile(bool on);
    // The number of log files kept when automatic deletion is on, the
    // current one included (at least 1).
    void SetMaxLogFileNumber(int count);

    void SetLogOption(quint32 option);
    quint32 GetLogOption() const;

    // Ready text. Returns false only when a line that had to be written
    // could not be (no folder set, file not writable).
    bool Write(const QString& text);
    bool Write(const QString& text, quint32 option);

    // printf-style formatting (QString::vasprintf): %s takes a UTF-8
    // `const char*` (qUtf8Printable(s)), %ls a UTF-16 string
    // (qUtf16Printable(s)); numbers as in printf. For text built with
    // QString::arg, use Write, which takes the text as it is.
    bool WriteFormat(const char* format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(2, 3);
    bool WriteFormat(quint32 option, const char* format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(3, 4);

    // The file that the next line goes to (for today's date).
    QString CurrentLogFilePath() const;

    // Time source for the line prefix and the file date (tests).
    void SetClock(nomi::platform::Clock* clock);

protected:
    // Called with every line's text before it is written, on the writer's
    // thread and outside the log's lock: a subclass masks secrets here.
    // Must be thread-safe.
    virtual QString MaskText(const QString& text) const;

private:
    bool writeLine(const QString& text);
    bool writeFormatted(const char* format, va_list args);
    bool passes(quint32 option) const;
    bool openFor(const QDate& day);
    void deleteOldFiles();
    QString fileNameFor(const QDate& day) const;

    const QString m_baseName;
    std::atomic<quint32> m_option{0};
    std::atomic<nomi::platform::Clock*> m_clock;

    mutable std::mutex m_mutex;
    QString m_folder;
    bool m_autoDelete = false;
    int m_maxFiles = 7;
    QFile m_file;
    QDate m_fileDay;
};
