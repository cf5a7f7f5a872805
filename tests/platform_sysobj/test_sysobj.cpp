// Named system objects: names, and the objects within one process and
// between this test and the peer program.

#include "platform/sysobj/namedsync.h"
#include "platform/sysobj/objectname.h"
#include "platform/sysobj/qelinstance.h"
#include "platform/winmsg/winmsg.h"
#include "tests/platform_winmsg/peerprocess.h"
#include "tests/platform_winmsg/runtimefolder.h"
#include "tests/platform_winmsg/testhelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QEventLoop>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <vector>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace nomi::platform;

namespace {

// Object names of this test run, apart from any other program's.
QString unique(const char* stem)
{
    return QStringLiteral("Local\\NomiSysobjTest_%1_%2").arg(QLatin1String(stem)).arg(::getpid());
}

class Sysobj : public ::testing::Test {
protected:
    void SetUp() override
    {
        testRuntimeBase();
        testApp();
    }
};

} // namespace

TEST(ObjectName, PrefixesAndUnsafeCharactersAreMapped)
{
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"Global\\CORVANNE_NOMI", "G-CORVANNE_NOMI"},
        {"global\\x", "G-x"},
        {"Local\\x", "L-x"},
        {"x", "L-x"},
        {"../../etc/passwd", "L-%2E%2E%2F%2E%2E%2Fetc%2Fpasswd"},
        {"Session\\1\\a b", "L-Session%5C1%5Ca%20b"},
        {"VekPcp-0ED70A77-233A-43c0-9490-962283436DF5", "L-VekPcp-0ED70A77-233A-43c0-9490-962283436DF5"},
        {"", ""},
        {"Global\\", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(safeObjectName(QString::fromUtf8(c.name)), c.expected) << c.name;

    // Global and Local names stay apart; long names stay short and distinct.
    EXPECT_NE(safeObjectName(QStringLiteral("Global\\a")), safeObjectName(QStringLiteral("a")));
    const QString longA = QString(300, QLatin1Char('a'));
    const QString longB = longA + QLatin1Char('b');
    const std::string a = safeObjectName(longA);
    EXPECT_LE(a.size(), 200u);
    EXPECT_NE(a, safeObjectName(longB));
    EXPECT_EQ(a.find('/'), std::string::npos);
}

TEST(RuntimeFolder, IsPrivateAndRefusesAForeignOrLinkedFolder)
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir base;
    ::setenv("XDG_RUNTIME_DIR", base.path().toLocal8Bit().constData(), 1);

    const std::string folder = userRuntimeFolder();
    EXPECT_EQ(folder, base.path().toStdString() + "/nomi");
    EXPECT_EQ(modeOf(folder), mode_t(0700));
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(userRuntimeFolder(), folder);
    EXPECT_EQ(modeOf(folder), mode_t(0700));

    // A symbolic link in its place is not followed.
    ::rmdir(folder.c_str());
    QTemporaryDir elsewhere;
    ASSERT_EQ(::symlink(elsewhere.path().toLocal8Bit().constData(), folder.c_str()), 0);
    std::string error;
    EXPECT_EQ(userRuntimeFolder(&error), "");
    EXPECT_FALSE(error.empty());
    ::unlink(folder.c_str());

    ::setenv("XDG_RUNTIME_DIR", saved.constData(), 1);
}

// A runtime folder of the session that is not the user's alone (others may
// write or enter it, or it is a link) is not trusted: another account could
// make the desk's folder in it first and stop the desk. The folder in the
// user's home is taken instead, as without one.
TEST(RuntimeFolder, ASessionFolderOthersCanWriteIsNotTrusted)
{
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedHome = qgetenv("HOME");
    QTemporaryDir runtime;
    QTemporaryDir home;
    ASSERT_TRUE(runtime.isValid() && home.isValid());
    ::setenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);
    ::setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    const std::string inHome = home.path().toStdString() + "/.nomi-runtime";
    const std::string inRuntime = runtime.path().toStdString() + "/nomi";

    for (const mode_t mode : {mode_t(0777), mode_t(01777), mode_t(0770), mode_t(0730), mode_t(0755)}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(runtime.path().toLocal8Bit().constData(), mode), 0);
        EXPECT_EQ(sessionRuntimeFolder(), "");
        EXPECT_EQ(userRuntimeFolder(), inHome);
        EXPECT_EQ(privateRuntimeFolder("scan"), inHome + "/scan");
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(inRuntime))) << "nothing made in the shared folder";
    }
    EXPECT_EQ(modeOf(inHome), mode_t(0700));

    // A link to the user's own private folder is no runtime folder either.
    ASSERT_EQ(::chmod(runtime.path().toLocal8Bit().constData(), 0700), 0);
    const QString link = home.filePath(QStringLiteral("run-link"));
    ASSERT_EQ(::symlink(runtime.path().toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
    ::setenv("XDG_RUNTIME_DIR", link.toLocal8Bit().constData(), 1);
    EXPECT_EQ(userRuntimeFolder(), inHome);

    // The user's own 0700 folder is used.
    ::setenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);
    EXPECT_EQ(sessionRuntimeFolder(), runtime.path().toStdString());
    EXPECT_EQ(userRuntimeFolder(), inRuntime);

    ::setenv("HOME", savedHome.constData(), 1);
    ::setenv("XDG_RUNTIME_DIR", savedRuntime.constData(), 1);
}

// Without XDG_RUNTIME_DIR the folder is one of the user's own home, never
// a shared place another account could take first.
TEST(RuntimeFolder, FallbackIsInTheOwnHomeAndNotSquatted)
{
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedHome = qgetenv("HOME");
    ::unsetenv("XDG_RUNTIME_DIR");
    QTemporaryDir home;
    ::setenv("HOME", home.path().toLocal8Bit().constData(), 1);

    const std::string folder = userRuntimeFolder();
    EXPECT_EQ(folder, home.path().toStdString() + "/.nomi-runtime");
    EXPECT_EQ(modeOf(folder), mode_t(0700));
    ::rmdir(folder.c_str());

    if (::geteuid() == 0) {
        // Made first by another account: refused, and the error says so.
        ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        std::string error;
        EXPECT_EQ(userRuntimeFolder(&error), "");
        EXPECT_NE(error.find("not a folder of this user"), std::string::npos) << error;
        ::rmdir(folder.c_str());
        // A home folder of another account is no place either.
        ASSERT_EQ(::chown(home.path().toLocal8Bit().constData(), 65534, 65534), 0);
        error.clear();
        EXPECT_EQ(userRuntimeFolder(&error), "");
        EXPECT_NE(error.find("home folder"), std::string::npos) << error;
        ::chown(home.path().toLocal8Bit().constData(), 0, 0);
    }

    ::setenv("HOME", savedHome.constData(), 1);
    ::setenv("XDG_RUNTIME_DIR", savedRuntime.constData(), 1);
}

// A home folder that another account may write (the shared /tmp as root's
// HOME) holds no runtime folder: the other account could make it first and
// stop the desk, so it is refused and the error says why; the user's own
// folder, its group the user's own, is used.
TEST(RuntimeFolder, AHomeOtherAccountsCanWriteIsRefused)
{
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedHome = qgetenv("HOME");
    ::unsetenv("XDG_RUNTIME_DIR");
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray homePath = QFile::encodeName(home.path());
    ::setenv("HOME", homePath.constData(), 1);
    const std::string inHome = home.path().toStdString() + "/.nomi-runtime";

    const struct {
        mode_t mode;
        gid_t group; // the folder's group; the user's own where it is not root's to give
        bool used;
    } cases[] = {
        {0700, ::getegid(), true},  {0755, ::getegid(), true},   {0770, ::getegid(), true},
        {0777, ::getegid(), false}, {01777, ::getegid(), false}, {0703, ::getegid(), false},
        {0770, 65534, false},       {0750, 65534, true},
    };
    for (const auto& c : cases) {
        if (c.group != ::getegid() && ::geteuid() != 0)
            continue; // giving the folder another group needs root
        SCOPED_TRACE(testing::Message() << std::oct << c.mode << " group " << std::dec << c.group);
        ASSERT_EQ(::chown(homePath.constData(), ::geteuid(), c.group), 0);
        ASSERT_EQ(::chmod(homePath.constData(), c.mode), 0);
        std::string error;
        EXPECT_EQ(userRuntimeFolder(&error), c.used ? inHome : "");
        if (!c.used)
            EXPECT_NE(error.find("can be written by other accounts"), std::string::npos) << error;
        EXPECT_EQ(QFileInfo::exists(QString::fromStdString(inHome)), c.used);
        ::rmdir(inHome.c_str());
    }
    // The desk's single-instance object, the first thing it makes, fails
    // with the reason, which the desk logs and shows before it ends.
    ASSERT_EQ(::chmod(homePath.constData(), 01777), 0);
    CQelInstance instance(unique("refusedhome"), 64);
    EXPECT_FALSE(instance.CreateInstance());
    EXPECT_TRUE(instance.ErrorString().contains(QLatin1String("can be written by other accounts")))
        << instance.ErrorString().toStdString();

    if (::geteuid() == 0) {
        // Root with a HOME all may write, where another account made the
        // folder first: refused for the home, not taken.
        ASSERT_EQ(::chown(homePath.constData(), 0, 0), 0);
        ASSERT_EQ(::chmod(homePath.constData(), 01777), 0);
        ASSERT_EQ(::mkdir(inHome.c_str(), 0777), 0);
        ASSERT_EQ(::chown(inHome.c_str(), 65534, 65534), 0);
        std::string error;
        EXPECT_EQ(privateRuntimeFolder("scan", &error), "");
        EXPECT_NE(error.find("can be written by other accounts"), std::string::npos) << error;
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(inHome + "/scan")));
        ::rmdir(inHome.c_str());
    }
    ::chmod(homePath.constData(), 0700);
    ::setenv("HOME", savedHome.constData(), 1);
    ::setenv("XDG_RUNTIME_DIR", savedRuntime.constData(), 1);
}

TEST_F(Sysobj, MutexIsOwnedByOneThreadAtATimeAndNests)
{
    NamedMutex a;
    NamedMutex b;
    bool existed = true;
    ASSERT_TRUE(a.create(unique("mutex"), &existed));
    EXPECT_FALSE(existed);
    ASSERT_TRUE(b.create(unique("mutex"), &existed));
    EXPECT_TRUE(existed);

    EXPECT_EQ(a.lock(), NamedMutex::LockResult::Acquired);
    EXPECT_EQ(b.lock(0), NamedMutex::LockResult::Acquired);  // same thread: nested
    std::thread other([&] {
        NamedMutex c;
        ASSERT_TRUE(c.open(unique("mutex")));
        EXPECT_EQ(c.lock(30), NamedMutex::LockResult::TimedOut);
        EXPECT_FALSE(c.tryLock());
        EXPECT_FALSE(c.unlock());  // not the owner
    });
    other.join();
    EXPECT_TRUE(b.unlock());
    EXPECT_TRUE(a.unlock());
    std::thread later([&] {
        NamedMutex c;
        ASSERT_TRUE(c.open(unique("mutex")));
        EXPECT_TRUE(c.tryLock());
        EXPECT_TRUE(c.unlock());
    });
    later.join();
}

TEST_F(Sysobj, MutexOfAThreadThatEndedIsAbandoned)
{
    NamedMutex held;
    ASSERT_TRUE(held.create(unique("abandon")));
    std::thread owner([&] { ASSERT_EQ(held.lock(), NamedMutex::LockResult::Acquired); });
    owner.join();  // ends owning it

    NamedMutex mutex;
    ASSERT_TRUE(mutex.open(unique("abandon")));
    EXPECT_EQ(mutex.lock(1000), NamedMutex::LockResult::Abandoned);
    EXPECT_TRUE(mutex.unlock());
    EXPECT_EQ(mutex.lock(0), NamedMutex::LockResult::Acquired);
    EXPECT_TRUE(mutex.unlock());
}

TEST_F(Sysobj, ClosingAnOwnedMutexReleasesIt)
{
    NamedMutex mutex;
    ASSERT_TRUE(mutex.create(unique("close")));
    {
        NamedMutex inner;
        ASSERT_TRUE(inner.open(unique("close")));
        ASSERT_EQ(inner.lock(), NamedMutex::LockResult::Acquired);
        ASSERT_EQ(inner.lock(), NamedMutex::LockResult::Acquired);
    }
    std::thread other([&] { EXPECT_EQ(mutex.lock(1000), NamedMutex::LockResult::Acquired); mutex.unlock(); });
    other.join();
}

TEST_F(Sysobj, SemaphoreCountsUpToItsMaximum)
{
    NamedSemaphore s;
    ASSERT_FALSE(s.create(unique("sem-bad"), 3, 2));
    ASSERT_TRUE(s.create(unique("sem"), 1, 2));
    NamedSemaphore other;
    ASSERT_TRUE(other.create(unique("sem"), 0, 9));  // opens the existing one as it is

    EXPECT_TRUE(other.acquire(0));
    EXPECT_FALSE(s.acquire(20));
    long previous = -1;
    EXPECT_TRUE(s.release(2, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(s.release(1));  // would be 3 of 2
    EXPECT_TRUE(s.acquire(0));
    EXPECT_TRUE(other.acquire(0));
    EXPECT_FALSE(s.acquire(0));

    // A waiting thread passes when a count comes back.
    auto waiter = std::async(std::launch::async, [] {
        NamedSemaphore mine;
        return mine.open(unique("sem")) && mine.acquire(10000);
    });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    EXPECT_TRUE(s.release());
    EXPECT_TRUE(waiter.get());
}

TEST_F(Sysobj, EventsResetManuallyOrAutomatically)
{
    NamedEvent manual;
    ASSERT_TRUE(manual.create(unique("manual"), true, false));
    EXPECT_FALSE(manual.wait(0));
    EXPECT_TRUE(manual.set());
    EXPECT_TRUE(manual.wait(0));
    EXPECT_TRUE(manual.wait(0));
    EXPECT_TRUE(manual.reset());
    EXPECT_FALSE(manual.wait(10));

    NamedEvent automatic;
    ASSERT_TRUE(automatic.create(unique("auto"), false, true));
    EXPECT_TRUE(automatic.wait(0));
    EXPECT_FALSE(automatic.wait(10));

    auto waiter = std::async(std::launch::async, [] {
        NamedEvent mine;
        return mine.open(unique("auto")) && mine.wait(10000);
    });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    EXPECT_TRUE(automatic.set());
    EXPECT_TRUE(waiter.get());
    EXPECT_FALSE(automatic.wait(0));  // the waiter took it
}

TEST_F(Sysobj, SharedMemoryIsSharedZeroedAndGoneWithItsLastUser)
{
    SharedMemory none;
    EXPECT_FALSE(none.open(unique("shm")));
    EXPECT_FALSE(none.create(QStringLiteral("Global\\"), 16));

    {
        SharedMemory a;
        bool existed = true;
        ASSERT_TRUE(a.create(unique("shm"), 4096, &existed));
        EXPECT_FALSE(existed);
        EXPECT_EQ(a.size(), 4096u);
        const auto* bytes = static_cast<const unsigned char*>(a.data());
        EXPECT_EQ(std::count(bytes, bytes + 4096, 0), 4096);
        std::strcpy(static_cast<char*>(a.data()), "hello");

        SharedMemory b;
        ASSERT_TRUE(b.open(unique("shm")));
        EXPECT_EQ(b.size(), 4096u);
        EXPECT_STREQ(static_cast<const char*>(b.data()), "hello");
        SharedMemory bigger;
        EXPECT_FALSE(bigger.create(unique("shm"), 8192));
        EXPECT_FALSE(bigger.isValid());

        // A file of the user's runtime folder (the object scope, when set,
        // after "s" and a dot), the user's alone.
        const std::string scope = objectScope();
        const std::string file =
            userRuntimeFolder() + "/s" + (scope.empty() ? "" : "." + scope) + "-shm-" + safeObjectName(unique("shm"));
        EXPECT_EQ(modeOf(file), mode_t(0600));
    }
    // Both users closed it: the name is free and a new one starts zeroed.
    EXPECT_FALSE(none.open(unique("shm")));
    SharedMemory again;
    ASSERT_TRUE(again.create(unique("shm"), 64));
    EXPECT_EQ(static_cast<const char*>(again.data())[0], '\0');
}

// Another local account that makes the names the objects had in the shared
// /dev/shm first, or anything else there, takes nothing: the objects live in
// the user's runtime folder.
TEST_F(Sysobj, NamesAnotherAccountMadeFirstTakeNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a file of another account needs root";
    const std::string scope = objectScope();
    std::vector<std::string> squatted;
    for (const char* kind : {"mutex", "shm"}) {
        const std::string name = "/dev/shm/nomi-" + std::to_string(::geteuid()) + (scope.empty() ? "" : "." + scope) +
                                 "-" + kind + "-" + safeObjectName(unique("taken"));
        const int fd = ::open(name.c_str(), O_CREAT | O_RDWR, 0600);
        ASSERT_GE(fd, 0) << name;
        ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
        ::close(fd);
        squatted.push_back(name);
    }
    NamedMutex mutex;
    bool existed = true;
    EXPECT_TRUE(mutex.create(unique("taken"), &existed)) << mutex.errorString().toStdString();
    EXPECT_FALSE(existed);
    SharedMemory memory;
    EXPECT_TRUE(memory.create(unique("taken"), 64, &existed));
    EXPECT_FALSE(existed);
    for (const std::string& name : squatted)
        ::unlink(name.c_str());
}

// --- with a second process -----------------------------------------------------

TEST_F(Sysobj, MutexHeldByAnotherProcessAndAbandonedWhenItDies)
{
    NamedMutex mutex;
    ASSERT_TRUE(mutex.create(unique("xmutex")));
    {
        PeerProcess peer({QStringLiteral("mutex"), unique("xmutex"), QStringLiteral("unlock")});
        ASSERT_EQ(peer.readLine(), "locked");
        EXPECT_EQ(mutex.lock(30), NamedMutex::LockResult::TimedOut);
        peer.writeLine("go");
        EXPECT_EQ(peer.waitForExit(), 0);
        EXPECT_EQ(mutex.lock(5000), NamedMutex::LockResult::Acquired);
        EXPECT_TRUE(mutex.unlock());
    }
    PeerProcess dying({QStringLiteral("mutex"), unique("xmutex"), QStringLiteral("die")});
    ASSERT_EQ(dying.readLine(), "locked");
    dying.writeLine("go");
    EXPECT_EQ(dying.waitForExit(), 0);
    EXPECT_EQ(mutex.lock(5000), NamedMutex::LockResult::Abandoned);
    EXPECT_TRUE(mutex.unlock());
}

TEST_F(Sysobj, SemaphoreSerialisesTwoProcesses)
{
    PeerProcess peer({QStringLiteral("semaphore"), unique("xsem")});
    ASSERT_EQ(peer.readLine(), "taken");
    NamedSemaphore semaphore;
    ASSERT_TRUE(semaphore.create(unique("xsem"), 1, 1));
    EXPECT_FALSE(semaphore.acquire(30));
    peer.writeLine("go");
    EXPECT_TRUE(semaphore.acquire(5000));
    EXPECT_EQ(peer.waitForExit(), 0);
    EXPECT_TRUE(semaphore.release());
}

TEST_F(Sysobj, SharedMemoryWrittenByAnotherProcess)
{
    PeerProcess peer({QStringLiteral("shm"), unique("xshm"), QStringLiteral("from the peer")});
    ASSERT_EQ(peer.readLine(), "written");
    SharedMemory shared;
    ASSERT_TRUE(shared.open(unique("xshm")));
    EXPECT_STREQ(static_cast<const char*>(shared.data()), "from the peer");
    peer.writeLine("go");
    EXPECT_EQ(peer.waitForExit(), 0);
    // Still ours after the peer went.
    EXPECT_STREQ(static_cast<const char*>(shared.data()), "from the peer");
    SharedMemory second;
    EXPECT_TRUE(second.open(unique("xshm")));

    // A crashed sole user leaves nothing that a new start would take for live.
    PeerProcess crashing({QStringLiteral("shm"), unique("crash"), QStringLiteral("stale")});
    ASSERT_EQ(crashing.readLine(), "written");
    crashing.killHard();
    SharedMemory fresh;
    EXPECT_FALSE(fresh.open(unique("crash")));
    bool existed = true;
    ASSERT_TRUE(fresh.create(unique("crash"), 4096, &existed));
    EXPECT_FALSE(existed);
    EXPECT_EQ(static_cast<const char*>(fresh.data())[0], '\0');
}

TEST_F(Sysobj, EventSetHereWakesAnotherProcess)
{
    PeerProcess peer({QStringLiteral("event"), unique("xevent"), QStringLiteral("10000")});
    ASSERT_EQ(peer.readLine(), "waiting");
    NamedEvent event;
    ASSERT_TRUE(event.create(unique("xevent"), false, false));
    EXPECT_TRUE(event.set());
    EXPECT_EQ(peer.readLine(), "set");
    EXPECT_EQ(peer.waitForExit(), 0);
}

TEST_F(Sysobj, SingleInstanceInOneProcess)
{
    CQelInstance first(unique("inst"), 4096);
    CQelInstance second(unique("inst"), 4096);
    EXPECT_TRUE(first.CreateInstance());
    EXPECT_FALSE(second.CreateInstance());
    EXPECT_FALSE(second.ActiveMainWnd());  // nothing published yet

    QObject window;
    const HWND hwnd = RegisterWindow(&window, [](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    int activations = 0;
    SetActivateHandler(hwnd, [&] { ++activations; });
    first.SetMainWnd(hwnd);
    EXPECT_TRUE(first.UpdateInstanceData(true));
    EXPECT_TRUE(second.UpdateInstanceData(false));
    EXPECT_EQ(second.GetMainWnd(), hwnd);
    EXPECT_TRUE(second.ActiveMainWnd());
    QCoreApplication::processEvents();
    EXPECT_EQ(activations, 1);
}

TEST_F(Sysobj, SecondStartActivatesTheFirstAndACrashedFirstDoesNotBlock)
{
    const QString name = QStringLiteral("Global\\NomiSysobjTest_single_%1").arg(::getpid());

    // First copy still at its login: nothing to activate, the second ends quietly.
    {
        PeerProcess first({QStringLiteral("instance"), name, QStringLiteral("wait")});
        ASSERT_EQ(first.readLine(), "first");
        PeerProcess second({QStringLiteral("instance"), name, QStringLiteral("publish")});
        EXPECT_EQ(second.readLine(), "second");
        EXPECT_EQ(second.readLine(), "asked 0");
        EXPECT_EQ(second.waitForExit(), 3);
        first.closeInput();
        EXPECT_EQ(first.waitForExit(), 0);
    }
    // First copy with its main window published: a second start brings it forward.
    PeerProcess first({QStringLiteral("instance"), name, QStringLiteral("publish")});
    ASSERT_EQ(first.readLine(), "first");
    {
        PeerProcess second({QStringLiteral("instance"), name, QStringLiteral("publish")});
        EXPECT_EQ(second.readLine(), "second");
        EXPECT_EQ(second.readLine(), "asked 1");
        EXPECT_EQ(second.waitForExit(), 3);
    }
    EXPECT_EQ(first.readLine(), "activated");

    // The first copy crashes: the next start is a first copy again.
    first.killHard();
    PeerProcess next({QStringLiteral("instance"), name, QStringLiteral("publish")});
    EXPECT_EQ(next.readLine(), "first");
    next.closeInput();
    EXPECT_EQ(next.waitForExit(), 0);
}
