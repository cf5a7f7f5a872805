#pragma once
// CPcpLog: the pay-card platform's log, one file per local day in the
// folder CardLog beside the library ("<folder>YYYYMMDD.log"), one GBK line
// per message:
//   "<level>! [ y-m-d h:mm:ss  ]: <message>\r\n"
// Every line is written under one lock, so the exports (caller's thread)
// and the platform's windows may log at the same time. Each line reopens
// the file of the current date, so a new day starts a new file.
//
// The signed values of the center's addresses (check, LTCode, Hash) are
// masked before a line is written. The folder is made private to the user
// (0700) and the files are created 0600.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdio>
#include <functional>
#include <mutex>

namespace nomi::vekpcp {

class CPcpLog {
public:
    using Clock = std::function<QDateTime()>;

    CPcpLog();
    ~CPcpLog();
    CPcpLog(const CPcpLog&) = delete;
    CPcpLog& operator=(const CPcpLog&) = delete;

    // The library-wide log.
    static CPcpLog& GetInstance();

    // The folder, ending with a slash (at most 511 characters are kept).
    void SetFolder(const QString& path);
    QString GetFolder() const;
    // The local "now" (tests inject their own).
    void SetClock(Clock clock);

    // One line at level 0..3; nothing without a folder, for another level
    // or an empty message, or when the file cannot be opened.
    void WriteLine(int level, const QByteArray& message);
    // Closes the open file (the next line reopens it).
    void CloseFile();

    // The message with the values of check, LTCode and Hash masked.
    static QByteArray MaskSecrets(const QByteArray& message);

private:
    mutable std::mutex m_mutex;
    std::FILE* m_file = nullptr;
    QString m_folder;
    bool m_folderSet = false;
    Clock m_clock;
};

} // namespace nomi::vekpcp

// Formats the message (at most 1023 bytes; longer text is cut) and writes it
// at level 0. The formatted text is written as it stands: a per-cent sign in
// an argument reaches the file unchanged.
void PcpLog(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
