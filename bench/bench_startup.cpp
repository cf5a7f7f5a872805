// Start-up to the login window: Nomi from the staged work folder against a
// bare Qt widgets program showing a comparable window (bare_login_window,
// built with it), each run as a fresh process, alternately, in the same
// benchmark. Both end as soon as their window is up and its event loop runs
// (NOMI_EXIT_AT_LOGIN_WINDOW) and print their memory and how many shared
// libraries they have mapped then. Before the runs, each program is started
// once with LD_DEBUG=libs to count the libraries initialised before main.
// Target: Nomi within 2x the bare program (counter x_baseline).
//
// Login to the main window (BM_LoginToMainWindow): the same two programs
// with NOMI_EXIT_AT_MAIN_WINDOW. Each says "login-window" once its login
// window is ready (Nomi: with its hidden main window built), is given the
// account and password on standard input, logs in and ends as soon as its
// main window is up and its event loop runs ("main-window"). The time from
// the typed password to the main window is measured; Nomi logs in as the
// demo café's cashier, who is on duty, at the simulated center (started
// here on a free port of 127.0.0.1), so the pay-card platform is handed
// its element at that login. Counters: nomi_paycard_loaded, whether the
// pay-card platform (libVekPcp.so) is loaded when the main window is up (it
// should not be: it loads when first needed), and nomi_webengine_libs, Qt
// WebEngine's libraries mapped then (the side bar's web view brings them).
//
// Nomi reads the café database at start-up: run with the private server
// (NOMI_DB_DSN, ODBCINI as scripts/test sets them) and the café's tables
// loaded; the benchmark adds the demo café's rows (data/demo, as
// scripts/run has them), so that Nomi starts as a configured café does,
// with the login window alone. On Qt's offscreen platform unless
// QT_QPA_PLATFORM says otherwise, and with the web engine's sandbox off
// (QTWEBENGINE_DISABLE_SANDBOX=1) as in the tests. No other copy of Nomi may
// run meanwhile (a second copy ends at once). A program that does not get
// to its window is named with the cause: its exit status, the end of its
// standard error and of Nomi's program log.

#include <benchmark/benchmark.h>

#include "platform/db/adodatabase.h"
#include "sim/center/simcenter.h"
#include "tests/support/sqlfile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTcpServer>

#include <memory>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Run {
    bool ok = false;
    double ms = 0;
    long rssKb = 0;
    long libraries = 0;
    long webEngine = 0;
    long payCard = 0;
    std::string error;
};

// The environment of this process with the extra variables.
std::vector<std::string> environment(const std::vector<std::string>& extra)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& x : extra)
            replaced = replaced || entry.compare(0, x.find('=') + 1, x.substr(0, x.find('=') + 1)) == 0;
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    if (!std::getenv("QT_QPA_PLATFORM"))
        env.emplace_back("QT_QPA_PLATFORM=offscreen");
    // As the tests run the programs: the web engine's sandbox off, without
    // which Nomi run as root leaves its web views out (and a measurement
    // of the main window would not be the usual one).
    if (!std::getenv("QTWEBENGINE_DISABLE_SANDBOX"))
        env.emplace_back("QTWEBENGINE_DISABLE_SANDBOX=1");
    return env;
}

// The last `count` lines of a text.
std::string lastLines(const QByteArray& text, int count)
{
    QList<QByteArray> lines = text.trimmed().split('\n');
    if (lines.size() > count)
        lines = lines.mid(lines.size() - count);
    return lines.join('\n').toStdString();
}

// The tail of Nomi's newest program log in the staged work folder.
std::string nomiLogTail()
{
    QDir folder(QStringLiteral(NOMI_STAGE_DIR "/NomiLog"));
    const QFileInfoList logs = folder.entryInfoList({QStringLiteral("*.log")}, QDir::Files, QDir::Time);
    if (logs.isEmpty())
        return "(no program log)";
    QFile log(logs.first().absoluteFilePath());
    if (!log.open(QIODevice::ReadOnly))
        return "(cannot read " + logs.first().absoluteFilePath().toStdString() + ")";
    if (log.size() > 8192)
        log.seek(log.size() - 8192);
    return lastLines(log.readAll(), 8);
}

// Starts the program in a process group of its own, its standard output
// (or error) on a pipe; the whole group is ended afterwards (Nomi starts
// companion programs).
struct Child {
    pid_t pid = -1;
    int fd = -1;
    int input = -1; // the child's standard input, when asked for
    int errors = -1; // the child's standard error (a file), when standard output is read
    bool ended = false;
    int status = 0; // the wait status once ended

    bool start(const std::string& program, const std::vector<std::string>& extraEnv, bool captureStderr,
               bool withInput = false)
    {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            return false;
        int inputFds[2] = {-1, -1};
        if (withInput && ::pipe(inputFds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], captureStderr ? 2 : 1);
        if (captureStderr) {
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        } else {
            // Kept, to name the cause when the program ends early.
            char name[] = "/tmp/nomi-bench-stderr-XXXXXX";
            errors = ::mkstemp(name);
            if (errors >= 0) {
                ::unlink(name);
                posix_spawn_file_actions_adddup2(&actions, errors, 2);
            } else {
                posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            }
        }
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
        if (withInput) {
            posix_spawn_file_actions_adddup2(&actions, inputFds[0], 0);
            posix_spawn_file_actions_addclose(&actions, inputFds[0]);
            posix_spawn_file_actions_addclose(&actions, inputFds[1]);
        }
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        const std::vector<std::string> env = environment(extraEnv);
        std::vector<char*> envp;
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        ::close(pipeFds[1]);
        fd = pipeFds[0];
        if (withInput) {
            ::close(inputFds[0]);
            input = inputFds[1];
        }
        return rc == 0;
    }

    bool write(const std::string& text)
    {
        return input >= 0 && ::write(input, text.data(), text.size()) == ssize_t(text.size());
    }

    // Reads until the predicate is met by what was read, the pipe closes or
    // the time-out passes.
    QByteArray readUntil(const std::function<bool(const QByteArray&)>& done, int timeoutMs)
    {
        QByteArray out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done(out)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0)
                break;
            char buffer[65536];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            out.append(buffer, n);
        }
        return out;
    }

    // Why the program did not get where it was expected to: its exit
    // status (or that it still runs), the tail of its standard error and of
    // Nomi's program log.
    std::string cause()
    {
        std::string text;
        if (pid > 0 && !ended) {
            // An end just now is still seen: give it a moment.
            for (int i = 0; i < 20 && !ended; ++i) {
                ended = ::waitpid(pid, &status, WNOHANG) == pid;
                if (!ended)
                    ::usleep(10000);
            }
        }
        if (!ended)
            text = "it was still running";
        else if (WIFEXITED(status))
            text = "it ended with exit status " + std::to_string(WEXITSTATUS(status));
        else if (WIFSIGNALED(status))
            text = "it was ended by signal " + std::to_string(WTERMSIG(status));
        if (errors >= 0) {
            QByteArray err;
            char buffer[4096];
            ::lseek(errors, 0, SEEK_SET);
            for (ssize_t n; (n = ::read(errors, buffer, sizeof buffer)) > 0;)
                err.append(buffer, n);
            text += "; standard error: " + (err.trimmed().isEmpty() ? std::string("(empty)") : lastLines(err, 8));
        }
        return text + "; Nomi's program log ends: " + nomiLogTail();
    }

    void finish()
    {
        if (pid > 0) {
            if (!ended) {
                ::kill(-pid, SIGKILL);
                ::waitpid(pid, &status, 0);
            } else {
                ::kill(-pid, SIGKILL); // its companions
            }
        }
        if (fd >= 0)
            ::close(fd);
        if (input >= 0)
            ::close(input);
        if (errors >= 0)
            ::close(errors);
        pid = -1;
        fd = -1;
        input = -1;
        errors = -1;
        ended = false;
    }
    ~Child() { finish(); }
};

long field(const QByteArray& line, const QByteArray& key)
{
    for (const QByteArray& word : line.split(' '))
        if (word.startsWith(key + '='))
            return word.mid(key.size() + 1).trimmed().toLong();
    return 0;
}

Run startToLoginWindow(const std::string& program)
{
    Run run;
    Child child;
    const auto start = std::chrono::steady_clock::now();
    if (!child.start(program, {"NOMI_EXIT_AT_LOGIN_WINDOW=1"}, false)) {
        run.error = "cannot start " + program;
        return run;
    }
    const QByteArray out = child.readUntil([](const QByteArray& o) { return o.contains("login-window") && o.contains('\n'); }, 60000);
    run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const qsizetype at = out.indexOf("login-window");
    if (at < 0) {
        run.error = program + " showed no login window (another copy running, or no database?): " + child.cause();
        return run;
    }
    child.finish();
    const QByteArray line = out.mid(at, out.indexOf('\n', at) - at);
    run.rssKb = field(line, "rss_kb");
    run.libraries = field(line, "libraries");
    run.ok = true;
    return run;
}

// Starts the program to its login window, types the account and password
// and times the rest: from the typed password to the main window.
Run loginToMainWindow(const std::string& program, const std::string& account, const std::string& password)
{
    Run run;
    Child child;
    if (!child.start(program, {"NOMI_EXIT_AT_MAIN_WINDOW=1"}, false, true)) {
        run.error = "cannot start " + program;
        return run;
    }
    QByteArray out = child.readUntil([](const QByteArray& o) { return o.contains("login-window") && o.endsWith('\n'); }, 60000);
    if (!out.contains("login-window")) {
        run.error = program + " showed no login window (another copy running, or no database?): " + child.cause();
        return run;
    }
    const auto typed = std::chrono::steady_clock::now();
    if (!child.write(account + "\n" + password + "\n")) {
        run.error = "cannot type into " + program;
        return run;
    }
    out = child.readUntil([](const QByteArray& o) { return o.contains("main-window") && o.endsWith('\n'); }, 60000);
    run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - typed).count();
    const qsizetype at = out.indexOf("main-window");
    if (at < 0) {
        run.error = program + " showed no main window after the login (refused by the center?): " + child.cause();
        return run;
    }
    child.finish();
    const QByteArray line = out.mid(at, out.indexOf('\n', at) - at);
    run.rssKb = field(line, "rss_kb");
    run.libraries = field(line, "libraries");
    run.webEngine = field(line, "webengine");
    run.payCard = field(line, "paycard");
    run.ok = true;
    return run;
}

// The libraries the dynamic loader initialises before main (LD_DEBUG=libs:
// the "calling init" lines before control goes to the program).
long librariesBeforeMain(const std::string& program)
{
    Child child;
    if (!child.start(program, {"NOMI_EXIT_AT_LOGIN_WINDOW=1", "LD_DEBUG=libs"}, true))
        return -1;
    const QByteArray out =
        child.readUntil([](const QByteArray& o) { return o.contains("transferring control"); }, 60000);
    long count = 0;
    for (const QByteArray& line : out.split('\n')) {
        if (line.contains("transferring control"))
            break;
        if (line.contains("calling init:"))
            ++count;
    }
    return count;
}

// Loads the demo café's rows into the database Nomi reads; an empty text when done, else what failed.
std::string loadDemoCafe()
{
    const QString dsn = qEnvironmentVariable("NOMI_DB_DSN");
    CADODatabase db;
    if (dsn.isEmpty() || !db.Open(QStringLiteral("DSN=%1;").arg(dsn)))
        return "no database (NOMI_DB_DSN, ODBCINI)";
    const QStringList statements = sqlfile::statementsOfFile(QStringLiteral(NOMI_DEMO_ROWS));
    if (statements.isEmpty())
        return "cannot read " NOMI_DEMO_ROWS;
    for (const QString& sql : statements) {
        if (!db.Execute(sql))
            return "demo row statement failed: " + sql.left(80).toStdString();
    }
    return {};
}

// A port of 127.0.0.1 that nothing listens on now.
quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// The demo café's center, simulated on `port`, and the café's rows pointed
// at it (the login answer points the café at the fixture's hosts again).
std::unique_ptr<nomi::sim::SimCenter> startDemoCenter(quint16 port, std::string& error)
{
    QFile file(QStringLiteral(NOMI_DEMO_CENTER));
    if (!file.open(QIODevice::ReadOnly)) {
        error = "cannot read " NOMI_DEMO_CENTER;
        return nullptr;
    }
    QJsonObject fixture = QJsonDocument::fromJson(file.readAll()).object();
    QJsonObject hosts = fixture.value(QStringLiteral("hosts")).toObject();
    const QString host = QStringLiteral("127.0.0.1:%1").arg(port);
    for (const char* key : {"main", "backup", "query", "quessel"})
        hosts.insert(QLatin1String(key), host);
    fixture.insert(QStringLiteral("hosts"), hosts);
    auto center = std::make_unique<nomi::sim::SimCenter>(fixture);
    if (!center->start(port)) {
        error = "the simulated center cannot listen on 127.0.0.1";
        return nullptr;
    }
    CADODatabase db;
    if (!db.Open(QStringLiteral("DSN=%1;").arg(qEnvironmentVariable("NOMI_DB_DSN"))) ||
        !db.Execute(QStringLiteral("UPDATE systemconfig SET keyValue3 = '%1/netbar' WHERE keyString IN "
                                   "('ICServerPort', 'ICGetTimePort')")
                        .arg(port))) {
        error = "cannot point the café at the simulated center";
        return nullptr;
    }
    return center;
}

const std::string kNomi = NOMI_STAGE_DIR "/NomiBin/Nomi";
const std::string kBare = NOMI_BARE_PROGRAM;

// Nomi against the bare baseline, both run once per iteration.
struct Paired {
    double nomiMs = 0, bareMs = 0;
    Run nomi, bare;                  // the last runs
    long webEngine = 0, payCard = 0; // the most seen in Nomi's runs
};

// Runs `start` for the baseline and for Nomi in every iteration, timing
// Nomi's run; false (the benchmark skipped) when a run failed.
template <typename Start>
bool runPaired(benchmark::State& state, Start start, Paired& p)
{
    for (auto _ : state) {
        p.bare = start(kBare);
        p.nomi = start(kNomi);
        if (!p.bare.ok || !p.nomi.ok) {
            state.SkipWithError((p.bare.ok ? p.nomi.error : p.bare.error).c_str());
            return false;
        }
        state.SetIterationTime(p.nomi.ms / 1000.0);
        p.nomiMs += p.nomi.ms;
        p.bareMs += p.bare.ms;
        p.webEngine = std::max(p.webEngine, p.nomi.webEngine);
        p.payCard = std::max(p.payCard, p.nomi.payCard);
    }
    return true;
}

// The counters both benchmarks give: times, their ratio, memory and the
// libraries loaded where the runs ended (`at`).
void reportPaired(benchmark::State& state, const Paired& p, const std::string& at)
{
    const double n = double(state.iterations());
    state.counters["nomi_ms"] = p.nomiMs / n;
    state.counters["bare_ms"] = p.bareMs / n;
    state.counters["x_baseline"] = p.bareMs > 0 ? p.nomiMs / p.bareMs : 0;
    state.counters["nomi_rss_kb"] = double(p.nomi.rssKb);
    state.counters["bare_rss_kb"] = double(p.bare.rssKb);
    state.counters["nomi_libs_at_" + at] = double(p.nomi.libraries);
    state.counters["bare_libs_at_" + at] = double(p.bare.libraries);
}

void BM_StartupToLoginWindow(benchmark::State& state)
{
    if (const std::string error = loadDemoCafe(); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    // One start of each first, untimed: Nomi's first start on a new
    // database adds its own tables, which later starts find in place.
    for (const std::string& program : {kNomi, kBare}) {
        if (const Run run = startToLoginWindow(program); !run.ok) {
            state.SkipWithError(run.error.c_str());
            return;
        }
    }
    const long nomiBeforeMain = librariesBeforeMain(kNomi);
    const long bareBeforeMain = librariesBeforeMain(kBare);
    Paired p;
    if (!runPaired(state, startToLoginWindow, p))
        return;
    reportPaired(state, p, "login");
    state.counters["nomi_libs_before_main"] = double(nomiBeforeMain);
    state.counters["bare_libs_before_main"] = double(bareBeforeMain);
}

void BM_LoginToMainWindow(benchmark::State& state)
{
    // A program that ends before it is typed to must not end the benchmark.
    std::signal(SIGPIPE, SIG_IGN);
    if (const std::string error = loadDemoCafe(); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::string error;
    const quint16 port = freePort();
    const std::unique_ptr<nomi::sim::SimCenter> center = port ? startDemoCenter(port, error) : nullptr;
    if (!center) {
        state.SkipWithError(error.empty() ? "no free port" : error.c_str());
        return;
    }
    const std::string account = "demo", password = "demo123";
    // One login of each first, untimed (the first one adds Nomi's tables).
    for (const std::string& program : {kNomi, kBare}) {
        if (const Run run = loginToMainWindow(program, account, password); !run.ok) {
            state.SkipWithError(run.error.c_str());
            return;
        }
    }
    Paired p;
    const auto login = [&](const std::string& program) { return loginToMainWindow(program, account, password); };
    if (!runPaired(state, login, p))
        return;
    reportPaired(state, p, "main");
    state.counters["nomi_webengine_libs"] = double(p.webEngine);
    state.counters["nomi_paycard_loaded"] = double(p.payCard);
}

} // namespace

BENCHMARK(BM_StartupToLoginWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_LoginToMainWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
