// A stand-in of one of the maker's helper programs beside Nomi. It appends
// its command line to "<its folder>/<name>.args", holds the program's
// single-instance name (Ostrel, CorvanneAuditProxy) until it is ended or its
// parent ends, and ends at once where the program has none (Vumo).

#include "platform/process/newfiles.h"
#include "platform/sysobj/namedsync.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>

namespace {

QString mutexName()
{
    const QString name = QStringLiteral(NOMI_STANDIN_NAME);
    if (name == QLatin1String("Ostrel"))
        return QStringLiteral("39F59AC6-0F51-4939-B91A-80012AC93AB6");
    if (name == QLatin1String("CorvanneAuditProxy"))
        return QStringLiteral("_CORVANNEAUDITPROXY_MUTEX_");
    return QString();
}

} // namespace

int main(int argc, char** argv)
{
    nomi::platform::keepNewFilesPrivate();
    // Ends with the program that started it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments();
    arguments.removeFirst();
    QFile record(QFileInfo(app.applicationFilePath()).absolutePath() + QStringLiteral("/") +
                 QStringLiteral(NOMI_STANDIN_NAME) + QStringLiteral(".args"));
    if (record.open(QIODevice::Append | QIODevice::Text))
        QTextStream(&record) << arguments.join(QLatin1Char(' ')) << '\n';
    record.close();

    const QString name = mutexName();
    if (name.isEmpty())
        return 0;
    nomi::platform::NamedMutex mutex;
    bool existed = false;
    if (!mutex.create(name, &existed) || existed) {
        std::fprintf(stderr, "%s: already running\n", NOMI_STANDIN_NAME);
        return 1;
    }
    mutex.tryLock();
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    std::printf("%s holds its name\n", NOMI_STANDIN_NAME);
    std::fflush(stdout);
    int signal = 0;
    sigwait(&set, &signal);
    return 0;
}
