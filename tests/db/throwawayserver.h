#pragma once
// A throw-away MariaDB server of a test's own (its data folder given by the
// test, in its build folder; a free loopback port), stopped and started by
// the test: the database going away in the middle of the work.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTcpServer>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

#include "dbfixture.h"
#include "platform/db/adodatabase.h"
#include "platform/db/adorecordset.h"

namespace dbtest {

// Stops a process with SIGSTOP, its sockets left open, and returns once
// every thread of it has stopped: the signal is delivered in its own time,
// and on a loaded machine a server's thread may still answer a statement
// after kill() returned. False when the process is not there or did not
// stop within a few seconds.
inline bool stopProcess(pid_t pid)
{
    if (pid <= 0 || ::kill(pid, SIGSTOP) != 0)
        return false;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 5000) {
        bool allStopped = true;
        const QStringList threads = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& thread : threads) {
            QFile stat(tasks + u'/' + thread + QStringLiteral("/stat"));
            if (!stat.open(QIODevice::ReadOnly))
                continue; // a thread that ended meanwhile
            // "pid (name) state ...": the state follows the name's last ')'.
            const QByteArray text = stat.readAll();
            const qsizetype close = text.lastIndexOf(')');
            const char state = close >= 0 && close + 2 < text.size() ? text.at(close + 2) : '?';
            if (state != 'T' && state != 't') {
                allStopped = false;
                break;
            }
        }
        if (allStopped && !threads.isEmpty())
            return true;
        QThread::msleep(2);
    }
    return false;
}

// A server stopped (stopProcess) for the scope: SIGCONT on every path out,
// a failed assertion among them.
class StoppedServer {
public:
    explicit StoppedServer(qint64 pid) : m_pid(pid) { m_stopped = stopProcess(pid_t(pid)); }
    ~StoppedServer() { resume(); }
    StoppedServer(const StoppedServer&) = delete;
    StoppedServer& operator=(const StoppedServer&) = delete;
    bool ok() const { return m_stopped; }
    void resume()
    {
        if (m_stopped)
            ::kill(pid_t(m_pid), SIGCONT);
        m_stopped = false;
    }

private:
    qint64 m_pid;
    bool m_stopped = false;
};

// The driver's name for a connection string: the kit reaches the server
// through MariaDB's client library and ignores it, so any name will do (the
// private data source's, else "MariaDB"). Never empty.
inline QString driverPath()
{
    QFile ini(qEnvironmentVariable("ODBCINI"));
    if (ini.open(QIODevice::ReadOnly)) {
        for (const QString& line : QString::fromUtf8(ini.readAll()).split(u'\n')) {
            const QString t = line.trimmed();
            if (t.startsWith(QLatin1String("Driver"), Qt::CaseInsensitive) && t.contains(u'='))
                return t.section(u'=', 1).trimmed();
        }
    }
    return QStringLiteral("MariaDB");
}

inline quint16 freePort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

class ThrowAwayServer {
public:
    // dataDir: the server's folder (made and kept between runs);
    // socketName: a short tag for its socket under /tmp.
    ThrowAwayServer(const QString& dataDir, const QString& socketName)
        : m_dir(dataDir),
          m_socket(QStringLiteral("/tmp/nomi-%1-%2.sock").arg(socketName).arg(getpid())),
          m_port(freePort())
    {
    }
    ~ThrowAwayServer() { stop(); }

    // How the server keeps table names (lower_case_table_names): 1 (the
    // default here), names stored and compared in lower case, as a café's
    // server on Windows; 0, names kept as written and compared exactly, as
    // MySQL's default on Linux. Set before prepare(): a data folder is made
    // with one setting and must always be started with it.
    void setLowerCaseTableNames(int value) { m_lowerCaseTableNames = value; }

    QString prepare()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("mariadbd")).isEmpty()
            && !QFile::exists(QStringLiteral("/usr/sbin/mariadbd")))
            return QStringLiteral("mariadbd is not installed");
        if (m_port == 0)
            return QStringLiteral("no free port");
        if (QFile::exists(m_dir + QStringLiteral("/data/mysql")))
            return {};
        QDir(m_dir).removeRecursively();
        QDir().mkpath(m_dir);
        QProcess install;
        // The bootstrap's temporary tables in the server's own folder: two
        // servers set up at once in the system's /tmp delete each other's.
        QDir().mkpath(m_dir + QStringLiteral("/install-tmp"));
        QStringList args{QStringLiteral("--no-defaults"), QStringLiteral("--datadir=%1/data").arg(m_dir),
                         QStringLiteral("--skip-test-db"), QStringLiteral("--auth-root-authentication-method=normal"),
                         QStringLiteral("--tmpdir=%1/install-tmp").arg(m_dir),
                         QStringLiteral("--innodb-log-file-size=16M"),
                         QStringLiteral("--lower-case-table-names=%1").arg(m_lowerCaseTableNames)};
        if (geteuid() == 0)
            args << QStringLiteral("--user=root");
        install.start(QStringLiteral("mariadb-install-db"), args);
        if (!install.waitForFinished(180000) || install.exitCode() != 0)
            return QStringLiteral("mariadb-install-db failed: ") + QString::fromLocal8Bit(install.readAllStandardError());
        return {};
    }

    // With `checkRights` the server checks the rights of its users (root
    // has every right), so that a test can take a right away from a user.
    // `extraArguments` go to the server as they are.
    //
    // The port was free when it was chosen; should another program take it
    // first (a test running beside this one), the server cannot listen and
    // another port is tried. A server that answers on the port is taken for
    // this one only when it runs from this one's data folder.
    bool start(bool checkRights = false, const QStringList& extraArguments = {})
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0) {
                stop();
                m_port = freePort();
            }
            if (startOnce(checkRights, extraArguments))
                return true;
        }
        return false;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(120000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    // The server's process (0 when it is not running): a test may stop it
    // with SIGSTOP, its connections left open, as a server that hangs.
    qint64 pid() const { return m_process.state() == QProcess::Running ? m_process.processId() : 0; }

    QString connectionString() const
    {
        return QStringLiteral("DRIVER=%1;SERVER=127.0.0.1;PORT=%2;USER=root;DATABASE=mysql;")
            .arg(driverPath())
            .arg(m_port);
    }

    // The root user's connection string on the database `name`.
    QString connectionStringTo(const QString& name) const
    {
        QString connection = connectionString();
        connection.replace(QStringLiteral("DATABASE=mysql;"), QStringLiteral("DATABASE=%1;").arg(name));
        return connection;
    }

    // Makes the database `name` anew (utf8mb4) as root, with the café's
    // base tables in it unless `withSchema` is false. Empty, or what went
    // wrong.
    QString makeDatabase(const QString& name, bool withSchema = true) const
    {
        CADODatabase admin;
        if (!admin.Open(connectionString()) || !admin.Execute(QStringLiteral("drop database if exists %1").arg(name))
            || !admin.Execute(QStringLiteral("create database %1 character set utf8mb4").arg(name)))
            return admin.GetErrorDescription();
        if (!withSchema)
            return {};
        CADODatabase cafe;
        if (!cafe.Open(connectionStringTo(name)))
            return cafe.GetErrorDescription();
        for (const QString& statement : baseSchemaStatements()) {
            if (!statement.startsWith(QLatin1String("SET NAMES"), Qt::CaseInsensitive) && !cafe.Execute(statement))
                return statement.left(60) + QStringLiteral(": ") + cafe.GetErrorDescription();
        }
        return {};
    }

private:
    bool startOnce(bool checkRights, const QStringList& extraArguments)
    {
        QStringList args{QStringLiteral("--no-defaults"),
                         QStringLiteral("--datadir=%1/data").arg(m_dir),
                         QStringLiteral("--tmpdir=%1").arg(m_dir),
                         QStringLiteral("--socket=%1").arg(m_socket),
                         QStringLiteral("--port=%1").arg(m_port),
                         QStringLiteral("--bind-address=127.0.0.1"),
                         QStringLiteral("--pid-file=%1/mariadbd.pid").arg(m_dir),
                         QStringLiteral("--log-error=%1/error.log").arg(m_dir),
                         QStringLiteral("--skip-log-bin"),
                         QStringLiteral("--lower-case-table-names=%1").arg(m_lowerCaseTableNames),
                         // MySQL 5.7's and 8.0's default mode (MariaDB's
                         // strictness and more), as scripts/common.sh runs
                         // the tests' own server.
                         QStringLiteral("--sql-mode=ONLY_FULL_GROUP_BY,STRICT_TRANS_TABLES,NO_ZERO_IN_DATE,"
                                        "NO_ZERO_DATE,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION"),
                         QStringLiteral("--innodb-buffer-pool-size=16M"),
                         // A small redo log, as the run's own server: ten of
                         // these servers live in one build folder, and the
                         // default log is 96 MB each.
                         QStringLiteral("--innodb-log-file-size=16M")};
        if (!checkRights)
            args << QStringLiteral("--skip-grant-tables");
        args << extraArguments;
        if (geteuid() == 0)
            args << QStringLiteral("--user=root");
        // The server goes with the test program, also when that is killed
        // (a time-out, a developer's ^C): a server left running holds the
        // data folder, and the next run's server could never start.
        const pid_t parent = getpid();
        m_process.setChildProcessModifier([parent] {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent)
                ::_exit(1);
        });
        m_process.start(QStandardPaths::findExecutable(QStringLiteral("mariadbd")).isEmpty()
                            ? QStringLiteral("/usr/sbin/mariadbd")
                            : QStringLiteral("mariadbd"),
                        args);
        if (!m_process.waitForStarted(30000))
            return false;
        // Ready once it takes a connection.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 120000) {
            CADODatabase probe;
            if (probe.Open(connectionString(), 2)) {
                CADORecordset rs(&probe);
                QString dataDir;
                return m_process.state() == QProcess::Running && rs.Open(QStringLiteral("select @@datadir"))
                    && rs.GetFieldValue(0, dataDir)
                    && QDir(dataDir).canonicalPath() == QDir(m_dir + QStringLiteral("/data")).canonicalPath();
            }
            if (m_process.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(100);
        }
        return false;
    }

    QString m_dir;
    QString m_socket;
    quint16 m_port;
    int m_lowerCaseTableNames = 1;
    QProcess m_process;
};

} // namespace dbtest
