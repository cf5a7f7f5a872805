// Start-up to the login window: Nomi from the staged work folder against a
// bare Qt widgets program showing a comparable window (bare_login_window,
// built with it), each run as a fresh process, alternately, in the same
// benchmark. Both end as soon as their window is up and its event loop runs
// (NOMI_EXIT_AT_LOGIN_WINDOW) and print their memory and how many shared
// libraries they have mapped then. Before the runs, each program is started
// once with LD_DEBUG=libs to count the libraries initialised before main.
// Target: Nomi within 2x the bare program (counter x_baseline).
//
// Nomi reads the café database at start-up: run with the private server
// (NOMI_DB_DSN, ODBCINI as scripts/test sets them) and the café's tables
// loaded; the benchmark adds the demo café's rows (data/demo, as
// scripts/run has them), so that Nomi starts as a configured café does,
// with the login window alone. On Qt's offscreen platform unless
// QT_QPA_PLATFORM says otherwise. No other copy of Nomi may run meanwhile
// (a second copy ends at once).

#include <benchmark/benchmark.h>

#include "platform/db/adodatabase.h"
#include "tests/support/sqlfile.h"

#include <QByteArray>
#include <QList>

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
    return env;
}

// Starts the program in a process group of its own, its standard output
// (or error) on a pipe; the whole group is ended afterwards (Nomi starts
// companion programs).
struct Child {
    pid_t pid = -1;
    int fd = -1;

    bool start(const std::string& program, const std::vector<std::string>& extraEnv, bool captureStderr)
    {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], captureStderr ? 2 : 1);
        posix_spawn_file_actions_addopen(&actions, captureStderr ? 1 : 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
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
        return rc == 0;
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

    void finish()
    {
        if (pid > 0) {
            ::kill(-pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
        if (fd >= 0)
            ::close(fd);
        pid = -1;
        fd = -1;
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
    child.finish();
    const qsizetype at = out.indexOf("login-window");
    if (at < 0) {
        run.error = program + " showed no login window (another copy running, or no database?)";
        return run;
    }
    const QByteArray line = out.mid(at, out.indexOf('\n', at) - at);
    run.rssKb = field(line, "rss_kb");
    run.libraries = field(line, "libraries");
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

const std::string kNomi = NOMI_STAGE_DIR "/NomiBin/Nomi";
const std::string kBare = NOMI_BARE_PROGRAM;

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
    double nomiMs = 0, bareMs = 0;
    long nomiRss = 0, bareRss = 0, nomiLibraries = 0, bareLibraries = 0;
    for (auto _ : state) {
        const Run bare = startToLoginWindow(kBare);
        const Run nomi = startToLoginWindow(kNomi);
        if (!bare.ok || !nomi.ok) {
            state.SkipWithError((bare.ok ? nomi.error : bare.error).c_str());
            return;
        }
        state.SetIterationTime(nomi.ms / 1000.0);
        nomiMs += nomi.ms;
        bareMs += bare.ms;
        nomiRss = nomi.rssKb;
        bareRss = bare.rssKb;
        nomiLibraries = nomi.libraries;
        bareLibraries = bare.libraries;
    }
    const double n = double(state.iterations());
    state.counters["nomi_ms"] = nomiMs / n;
    state.counters["bare_ms"] = bareMs / n;
    state.counters["x_baseline"] = bareMs > 0 ? nomiMs / bareMs : 0;
    state.counters["nomi_rss_kb"] = double(nomiRss);
    state.counters["bare_rss_kb"] = double(bareRss);
    state.counters["nomi_libs_before_main"] = double(nomiBeforeMain);
    state.counters["bare_libs_before_main"] = double(bareBeforeMain);
    state.counters["nomi_libs_at_login"] = double(nomiLibraries);
    state.counters["bare_libs_at_login"] = double(bareLibraries);
}

} // namespace

BENCHMARK(BM_StartupToLoginWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
