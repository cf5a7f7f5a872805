// The desk on servers that are not the tests' MariaDB as it stands, on a
// throw-away MariaDB with grant tables:
// - the MySQL path of the session set-up, taken through the kit's flavour
//   switch: the session's identity comes from its id and SHOW GLOBAL
//   STATUS, and a slow write on a live server is ended by the desk at its
//   deadline as that row's fault, the database staying reachable and the
//   write never landing;
// - a server that lacks one of the session's variables is said once, with
//   its name, and the connection is used;
// - ending another session only on the same start of the server;
// - a database user that may read and write but not ALTER or CREATE: the
//   start-up update says once what it could not add, and the member rows
//   and the terminals' messages are written without Nomi's own columns;
// - the exit's interrupts of reads on a hung server end every read within
//   the exit's limit.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "core/db/backgroundread.h"
#include "core/db/dalcontext.h"
#include "core/db/dblog.h"
#include "core/db/nomidal.h"
#include "core/db/updatedbthread.h"
#include "platform/db/adodatabase.h"
#include "platform/db/adorecordset.h"
#include "dbfixture.h"
#include "tablefixture.h"
#include "throwawayserver.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const QString kCafe = QStringLiteral("nomi_flavour");
const QString kRights = QStringLiteral("nomi_rights");

// A TCP forwarder on 127.0.0.1 to the server's port, which can freeze: it
// then passes nothing either way and greets no new connection, as a server
// that hangs. A connection through it cannot tell its socket (its far end
// is the forwarder's, not the server's port). The forwarder is a process of
// its own, stopped and continued to freeze: its sockets to the server, in
// this process, would be the ones a connection takes for its own.
class FreezingForwarder {
public:
    explicit FreezingForwarder(int serverPort)
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0
            || ::listen(listener, 16) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (listener >= 0)
                ::close(listener);
            return;
        }
        const pid_t parent = ::getpid();
        m_child = ::fork();
        if (m_child == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(0);
            // The copies of this process's connections would keep them open
            // on the server after this process closed them.
            for (int fd = 3; fd < 4096; ++fd) {
                if (fd != listener)
                    ::close(fd);
            }
            forward(listener, serverPort);
        }
        ::close(listener);
        if (m_child > 0)
            m_port = ntohs(address.sin_port);
    }
    ~FreezingForwarder()
    {
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
    }
    int port() const { return m_port; }
    void freeze(bool frozen)
    {
        if (m_child > 0)
            ::kill(m_child, frozen ? SIGSTOP : SIGCONT);
    }

private:
    // The child's loop: system calls only (the parent has threads), every
    // link in fixed arrays.
    [[noreturn]] static void forward(int listener, int serverPort)
    {
        constexpr int kLinks = 32;
        int ends[kLinks][2];
        int links = 0;
        char buffer[16384];
        for (;;) {
            pollfd fds[1 + 2 * kLinks];
            fds[0] = {listener, POLLIN, 0};
            for (int i = 0; i < links; ++i) {
                fds[1 + 2 * i] = {ends[i][0], POLLIN, 0};
                fds[2 + 2 * i] = {ends[i][1], POLLIN, 0};
            }
            if (::poll(fds, nfds_t(1 + 2 * links), -1) <= 0)
                continue;
            for (int i = links - 1; i >= 0; --i) {
                bool open = true;
                for (int side = 0; side < 2 && open; ++side) {
                    if (!(fds[1 + 2 * i + side].revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    const ssize_t got = ::read(ends[i][side], buffer, sizeof(buffer));
                    open = got > 0 && ::send(ends[i][1 - side], buffer, size_t(got), MSG_NOSIGNAL) == got;
                }
                if (!open) {
                    ::close(ends[i][0]);
                    ::close(ends[i][1]);
                    ends[i][0] = ends[links - 1][0];
                    ends[i][1] = ends[links - 1][1];
                    --links;
                }
            }
            if (!(fds[0].revents & POLLIN))
                continue;
            const int client = ::accept(listener, nullptr, nullptr);
            if (client < 0)
                continue;
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(quint16(serverPort));
            if (links == kLinks || server < 0
                || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
                ::close(client);
                if (server >= 0)
                    ::close(server);
                continue;
            }
            ends[links][0] = client;
            ends[links][1] = server;
            ++links;
        }
    }

    pid_t m_child = -1;
    int m_port = 0;
};

class ServerFlavourTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_server = new dbtest::ThrowAwayServer(QStringLiteral(NOMI_TEST_BINARY_DIR "/flavour-db"),
                                               QStringLiteral("flav"));
        s_problem = s_server->prepare();
        if (!s_problem.isEmpty())
            return;
        if (!s_server->start(true)) {
            s_problem = QStringLiteral("the throw-away server did not start");
            return;
        }
        for (const QString& name : {kCafe, kRights}) {
            s_problem = s_server->makeDatabase(name);
            if (!s_problem.isEmpty())
                return;
        }
        // The café's database of the user below as an older installation
        // left it: without the columns Nomi adds to its base tables.
        {
            CADODatabase cafe;
            if (!cafe.Open(connectionTo(kRights)) || !cafe.Execute(QStringLiteral("alter table member drop column changedAt"))
                || !cafe.Execute(QStringLiteral("alter table shortmessage drop key sm_msgkey, drop column MsgKey"))) {
                s_problem = cafe.GetErrorDescription();
                return;
            }
        }
        // A user that may read and write the café's rows, and nothing more
        // (the grants of both host names the loopback may be seen as).
        CADODatabase admin;
        if (!admin.Open(s_server->connectionString())) {
            s_problem = admin.GetErrorDescription();
            return;
        }
        for (const char* host : {"localhost", "127.0.0.1", "%"}) {
            const QString user = QStringLiteral("'clerk'@'%1'").arg(QLatin1String(host));
            if (!admin.Execute(QStringLiteral("drop user if exists %1").arg(user))
                || !admin.Execute(QStringLiteral("create user %1 identified by 'clerk-pw'").arg(user))
                || !admin.Execute(QStringLiteral("grant select, insert, update, delete on %1.* to %2").arg(kRights, user))) {
                s_problem = admin.GetErrorDescription();
                return;
            }
        }
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    static QString connectionTo(const QString& database, const QString& user = QStringLiteral("USER=root;"))
    {
        QString connection = s_server->connectionString();
        connection.replace(QStringLiteral("DATABASE=mysql;"), QStringLiteral("DATABASE=%1;").arg(database));
        connection.replace(QStringLiteral("USER=root;"), user);
        return connection;
    }

    void SetUp() override
    {
        if (!s_problem.isEmpty())
            SKIP_OR_FAIL_DATABASE_TEST(s_problem.toStdString());
        nomi::core::setDbLogSink([this](const QString& text, quint32 option) {
            if (option != 0)
                return;
            std::lock_guard lock(m_mutex);
            m_log << text;
        });
        m_ctx = std::make_shared<dbtest::FakeDalContext>();
        nomi::core::setDalContext(m_ctx);
    }
    void TearDown() override
    {
        CADODatabase::SetServerFlavourOverride(CADODatabase::ServerFlavour::Unknown);
        nomi::core::setDalContext(nullptr);
        nomi::core::setDbLogSink({});
    }

    QStringList logWith(const QString& words)
    {
        std::lock_guard lock(m_mutex);
        return m_log.filter(words);
    }

    static QString scalar(const QString& database, const QString& sql, const SqlParams& params = {})
    {
        CADODatabase db;
        if (!db.Open(connectionTo(database)))
            return db.GetErrorDescription();
        CADORecordset rs(&db);
        QString value;
        if (!rs.Open(sql, params))
            return db.GetErrorDescription();
        if (rs.IsEOF())
            return QStringLiteral("<none>");
        rs.GetFieldValue(0, value);
        return value;
    }

    static inline dbtest::ThrowAwayServer* s_server = nullptr;
    static inline QString s_problem;
    std::mutex m_mutex;
    QStringList m_log;
    std::shared_ptr<dbtest::FakeDalContext> m_ctx;
};

CClientShortMsgInfo message(const QString& key)
{
    CClientShortMsgInfo m;
    m.msgType = 1;
    m.memberId = 1001;
    m.ip = QStringLiteral("192.168.1.31");
    m.termId = QStringLiteral("T031");
    m.msgBody = QStringLiteral("网管，请来一下");
    m.sendTime = QStringLiteral("2024-05-01 12:00:00");
    m.msgKey = key;
    return m;
}

TEST_F(ServerFlavourTest, TheMySqlPathLearnsTheSessionAndTheDeskEndsASlowWriteAsThatRowsFault)
{
    {
        // The desk's own tables and columns (MsgKey) on the café's base ones.
        CNomiDAL schema(connectionTo(kCafe));
        CUpdateDBThread update(&schema, kCafe);
        ASSERT_TRUE(update.Start(0));
        update.Wait();
    }
    CADODatabase::SetServerFlavourOverride(CADODatabase::ServerFlavour::MySQL);

    // The session's identity without information_schema.global_status.
    CADODatabase admin;
    ASSERT_TRUE(admin.Open(connectionTo(kCafe)));
    CADODatabase db;
    ASSERT_TRUE(db.Open(connectionTo(kCafe), 5, 3));
    EXPECT_EQ(db.GetServerFlavour(), CADODatabase::ServerFlavour::MySQL);
    const CADODatabase::ServerSession session = db.GetServerSession();
    EXPECT_NE(session.threadId, 0u);
    EXPECT_EQ(session.threadId, scalar(kCafe, QStringLiteral("select id from information_schema.processlist where id = ?"),
                                       {qulonglong(session.threadId)})
                                    .toULongLong());
    EXPECT_LE(std::llabs(session.serverStartedAt
                         - scalar(kCafe, QStringLiteral("select cast(unix_timestamp() - variable_value as signed) from "
                                                        "information_schema.global_status where variable_name = 'UPTIME'"))
                               .toLongLong()),
              2);

    // Every message now takes six seconds to write: the server alone would
    // run it to its end, after the desk had told the cashier it failed.
    ASSERT_TRUE(admin.Execute(QStringLiteral("create trigger sm_slow before insert on shortmessage for each row "
                                             "set new.ip = if(sleep(6) = 0, new.ip, new.ip)")));
    CNomiDAL dal(connectionTo(kCafe));
    dal.SetLoginTimeout(5);
    dal.SetStatementTimeout(3);
    CNomiDAL::ClearLastError();
    const auto started = Clock::now();
    EXPECT_FALSE(dal.AddClientShortMsg(message(QStringLiteral("slow-1"))));
    EXPECT_LT(Clock::now() - started, 3s + std::chrono::milliseconds(CADODatabase::kEndAnswerMs) + 500ms);
    // The row's own fault: the server answered, the link stays.
    EXPECT_EQ(CNomiDAL::LastFailure(), CNomiDAL::TransientFailure) << CNomiDAL::LastError().toStdString();
    EXPECT_EQ(dal.GetDBState(), CNomiDAL::DBReachable);
    EXPECT_GE(dal.GetOpenCount(), 1u);
    // Long after the server would have ended the statement, the row is not there.
    std::this_thread::sleep_until(started + 7s);
    EXPECT_EQ(scalar(kCafe, QStringLiteral("select count(*) from shortmessage where MsgKey = ?"),
                     {QStringLiteral("slow-1")}),
              QStringLiteral("0"));

    // A statement that does not run long is left alone.
    ASSERT_TRUE(admin.Execute(QStringLiteral("drop trigger sm_slow")));
    EXPECT_TRUE(dal.AddClientShortMsg(message(QStringLiteral("quick-1")))) << CNomiDAL::LastError().toStdString();
    EXPECT_EQ(scalar(kCafe, QStringLiteral("select count(*) from shortmessage where MsgKey = ?"),
                     {QStringLiteral("quick-1")}),
              QStringLiteral("1"));
}

// Only the server's own "unknown system variable" (1193) says that it lacks
// one: a server without InnoDB lacks innodb_lock_wait_timeout, which is said
// once, and the rest of the set-up holds. (A set-up cut or interrupted is
// not taken for it: tests/db/test_deadline.cpp.)
TEST_F(ServerFlavourTest, AServerThatLacksAVariableIsSaidOnceAndTheRestOfTheSetUpHolds)
{
    dbtest::ThrowAwayServer bare(QStringLiteral(NOMI_TEST_BINARY_DIR "/flavour-noinnodb-db"), QStringLiteral("fnoi"));
    const QString problem = bare.prepare();
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    ASSERT_TRUE(bare.start(false, {QStringLiteral("--skip-innodb"), QStringLiteral("--default-storage-engine=Aria")}));
    for (int i = 0; i < 2; ++i) {
        CADODatabase db;
        ASSERT_TRUE(db.Open(bare.connectionString(), 5, 5)) << db.GetErrorDescription().toStdString();
        CADORecordset rs(&db);
        int lockWait = 0;
        ASSERT_TRUE(rs.Open(QStringLiteral("select @@session.lock_wait_timeout")));
        EXPECT_TRUE(rs.GetFieldValue(0, lockWait));
        EXPECT_EQ(lockWait, 3);
        EXPECT_NE(db.GetServerSession().serverStartedAt, 0);
    }
    const QStringList said = logWith(QStringLiteral("lacks"));
    ASSERT_EQ(said.size(), 1) << m_log.join(u'\n').toStdString();
    EXPECT_TRUE(said.front().contains(QLatin1String("innodb_lock_wait_timeout"))) << said.front().toStdString();
}

TEST_F(ServerFlavourTest, ASessionIsEndedOnlyOnTheStartOfTheServerItWasLearntOn)
{
    CADODatabase killer;
    CADODatabase target;
    ASSERT_TRUE(killer.Open(connectionTo(kCafe), 5, 5));
    ASSERT_TRUE(target.Open(connectionTo(kCafe), 5, 5));
    CADODatabase::ServerSession session = target.GetServerSession();
    ASSERT_NE(session.serverStartedAt, 0);

    struct Case {
        const char* what;
        long long startShift;
        CADODatabase::EndOutcome outcome;
        bool targetLives;
    };
    const Case cases[] = {
        // A number of a server that has restarted since: another session now.
        {"an earlier start", -100, CADODatabase::EndOutcome::NotThisServer, true},
        {"the same start", 0, CADODatabase::EndOutcome::Ended, false},
        {"a session already gone", 0, CADODatabase::EndOutcome::AlreadyGone, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CADODatabase::ServerSession asked = session;
        asked.serverStartedAt += c.startShift;
        if (c.outcome == CADODatabase::EndOutcome::AlreadyGone) {
            // A killed session lingers on the server a moment after its
            // client has seen the link go: a second KILL then still finds it.
            ASSERT_TRUE(dbtest::waitFor(
                [&] {
                    return scalar(kCafe, QStringLiteral("select count(*) from information_schema.processlist where id = ?"),
                                  {qulonglong(session.threadId)})
                        == QStringLiteral("0");
                },
                5s));
        }
        EXPECT_EQ(killer.EndServerSession(asked, false), c.outcome);
        EXPECT_EQ(target.Execute(QStringLiteral("set @probe = 1")), c.targetLives) << target.GetErrorDescription().toStdString();
    }
    // Its own session, never.
    EXPECT_EQ(killer.EndServerSession(killer.GetServerSession(), false), CADODatabase::EndOutcome::NotThisServer);
    EXPECT_TRUE(killer.Execute(QStringLiteral("set @probe = 1"))) << killer.GetErrorDescription().toStdString();
}

TEST_F(ServerFlavourTest, AUserWithoutAlterStartsAndWritesWithoutNomisOwnColumns)
{
    const QString clerk = connectionTo(kRights, QStringLiteral("USER=clerk;PASSWORD=clerk-pw;"));
    CNomiDAL dal(clerk);
    dal.SetLoginTimeout(5);
    {
        CUpdateDBThread update(&dal, kRights);
        ASSERT_TRUE(update.Start(0));
        update.Wait();
        const QStringList refused = update.RefusedChanges();
        for (const char* what : {"member.changedAt", "shortmessage.MsgKey", "table localconsume"})
            EXPECT_TRUE(refused.contains(QLatin1String(what))) << what << ": " << refused.join(u',').toStdString();
    }
    // Said once, with the server's reason and what the café loses.
    const QStringList said = logWith(QStringLiteral("may not change the tables"));
    ASSERT_EQ(said.size(), 1) << m_log.join(u'\n').toStdString();
    EXPECT_TRUE(said.front().contains(QLatin1String("denied"))) << said.front().toStdString();
    EXPECT_TRUE(said.front().contains(QLatin1String("member.changedAt (a member's balance answer"))) << said.front().toStdString();

    // The member rows: written, and replaced by a later answer.
    CMemberBalanceInfo member;
    member.memberId = 7001;
    member.openNetbarId = 4101;
    member.serailNum = QStringLiteral("A7001");
    member.username = QStringLiteral("张三");
    member.answeredAt = QStringLiteral("2024-05-01 12:00:00");
    CNomiDAL::ClearLastError();
    EXPECT_TRUE(dal.SaveMember(member)) << CNomiDAL::LastError().toStdString();
    member.username = QStringLiteral("李四");
    EXPECT_TRUE(dal.SaveMember(member)) << CNomiDAL::LastError().toStdString();
    EXPECT_EQ(scalar(kRights, QStringLiteral("select name from member where memberId = 7001")), QStringLiteral("李四"));

    // The terminals' messages: stored without their once-only key.
    EXPECT_TRUE(dal.AddClientShortMsg(message(QStringLiteral("k-1")))) << CNomiDAL::LastError().toStdString();
    EXPECT_EQ(scalar(kRights, QStringLiteral("select count(*) from shortmessage where TermID = 'T031'")),
              QStringLiteral("1"));
    EXPECT_EQ(dal.GetDBState(), CNomiDAL::DBReachable);
}

// Three reads wait on a server that hangs: each interrupt makes its read
// return at once, and asks the server over the side connection (which the
// hung server does not answer either) to end the statement, within the
// short bound of that end. The exit ends every read within its limit.
TEST_F(ServerFlavourTest, TheExitsInterruptsRunSideBySideWithinItsLimit)
{
    FreezingForwarder forwarder(QStringLiteral("%1").arg(s_server->connectionString().section(QStringLiteral("PORT="), 1)
                                                            .section(u';', 0, 0))
                                    .toInt());
    ASSERT_GT(forwarder.port(), 0);
    QString connection = connectionTo(kCafe);
    connection.replace(QRegularExpression(QStringLiteral("PORT=\\d+;")), QStringLiteral("PORT=%1;").arg(forwarder.port()));
    // What the reads use lives on the heap, so that a read still running
    // after a failed check ends this test does not touch its frame.
    struct Shared {
        explicit Shared(const QString& connection) : source(connection, 1) {}
        const CNomiDAL source;
        std::atomic<int> opened{0};
        std::atomic<bool> frozen{false};
    };
    const auto shared = std::make_shared<Shared>(connection);
    std::atomic<int>& opened = shared->opened;
    std::atomic<bool>& frozen = shared->frozen;
    constexpr int kReads = 3;
    std::vector<std::unique_ptr<nomi::core::BackgroundRead>> reads;
    // On every way out: the forwarder passes again and the reads end before
    // it goes.
    struct EndReads {
        FreezingForwarder& forwarder;
        std::vector<std::unique_ptr<nomi::core::BackgroundRead>>& reads;
        std::atomic<bool>& frozen;
        ~EndReads()
        {
            frozen = true;
            forwarder.freeze(false);
            EXPECT_TRUE(nomi::core::StopAllBackgroundReads(30s));
            reads.clear();
        }
    } endReads{forwarder, reads, frozen};
    for (int i = 0; i < kReads; ++i) {
        reads.push_back(std::make_unique<nomi::core::BackgroundRead>());
        ASSERT_TRUE(reads.back()->Start([shared](const std::atomic<bool>&) {
            const std::shared_ptr<CNomiDAL> dal = nomi::core::NewReadDal(shared->source);
            if (dal->ExecuteSQL(QStringLiteral("select 1")))
                ++shared->opened;
            while (!shared->frozen)
                std::this_thread::sleep_for(10ms);
            (void)dal->ExecuteSQL(QStringLiteral("select 2"));
            return nomi::core::BackgroundRead::Deliver();
        }));
    }
    ASSERT_TRUE(dbtest::waitFor([&] { return opened.load() == kReads; }, 30s));
    forwarder.freeze(true);
    frozen = true;
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(nomi::core::RunningBackgroundReads(), kReads);

    const auto started = Clock::now();
    EXPECT_TRUE(nomi::core::StopAllBackgroundReads(nomi::core::kExitLimit));
    EXPECT_LT(Clock::now() - started, nomi::core::kExitLimit + 1s);
    EXPECT_EQ(nomi::core::RunningBackgroundReads(), 0);

    // endReads: the forwarder passes again and every read ends.
}

}  // namespace
