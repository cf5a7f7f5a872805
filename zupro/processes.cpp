/*
 * Looks through /proc for the user's processes that run a given file and ends them by pid.
 * EndProcessesRunning works from one list taken at its start: a process started later is not in
 * it. HasEnded then decides, from the state in /proc, who still needs SIGKILL.
 */
#include "zupro/processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace nomi::zupro {

namespace {

// True once the process is gone or only a zombie waiting for its parent.
bool HasEnded(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The program name stands in parentheses and may itself hold spaces or a ')', so the last one
    // counts: in "12 (a) b) S 1" the state is the S two places after it.
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || close + 2 >= text.size() || text[close + 2] == 'Z' || text[close + 2] == 'X';
}

} // namespace

std::vector<pid_t> ProcessesRunning(const QString& programPath)
{
    std::vector<pid_t> found;
    // Empty when the file does not exist, and then nothing matches.
    const QString wanted = QFileInfo(programPath).canonicalFilePath();
    if (wanted.isEmpty())
        return found;
    const QByteArray wantedBytes = QFile::encodeName(wanted);
    const pid_t self = ::getpid();
    const uid_t user = ::getuid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const pid_t pid = pid_t(entry.toInt(&ok));
        if (!ok || pid <= 0 || pid == self)
            continue;
        const QByteArray procDir = "/proc/" + entry.toLatin1();
        struct stat st {};
        if (::stat(procDir.constData(), &st) != 0 || st.st_uid != user)
            continue;
        char link[4096];
        const ssize_t n = ::readlink((procDir + "/exe").constData(), link, sizeof link - 1);
        if (n <= 0)
            continue;
        if (QByteArray(link, int(n)) == wantedBytes)
            found.push_back(pid);
    }
    return found;
}

int EndProcessesRunning(const QString& programPath, std::chrono::milliseconds grace)
{
    const std::vector<pid_t> pids = ProcessesRunning(programPath);
    for (pid_t pid : pids)
        ::kill(pid, SIGTERM);
    // One deadline serves the whole list: three stuck processes and a grace of 3 seconds take
    // about 3 seconds, not 9.
    const auto until = std::chrono::steady_clock::now() + grace;
    for (pid_t pid : pids) {
        while (!HasEnded(pid) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!HasEnded(pid))
            ::kill(pid, SIGKILL);
    }
    return int(pids.size());
}

} // namespace nomi::zupro
