// The DataX channel: record layout, limits and replies within one process,
// then a receiver and a sender in two processes, and the scopes that keep
// the channels of the tests apart from those of the demo's programs.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUuid>

#include <cstring>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/sysobj/objectname.h"
#include "platform/datax/datax.h"

namespace {

// Creates the one QCoreApplication of the process on the first call and does nothing later. Qt
// keeps a reference to argc and the argv pointer for the life of the application object, so both
// are static. The object is deliberately not owned by a fixture, as the following tests use it
// too.
void EnsureApp()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_datax";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
}

// A fresh UUID for each call keeps one test from meeting a channel another test, or a parallel
// run, still holds.
QString NewChannel()
{
    return QStringLiteral("DataXTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The whole record of a live channel.
QByteArray Record(const QString& channel, quint32 size = 4096)
{
    // Returns an empty array when the mapping can't be opened or the lock isn't had. The bytes are
    // copied while the lock is held, so the caller can look at them after Unlock and after the
    // mapping is gone.
    CDataXSharedMemory m;
    if (!m.OpenMapping(channel, size))
        return {};
    const char* p = m.Lock(1000);
    if (!p)
        return {};
    QByteArray copy(p, int(size));
    m.Unlock();
    return copy;
}

// What the handler saw in its latest call, and how often it ran. The count tells a refused message
// from one that repeated the old values.
struct Received {
    int app = 0, msg = 0, p1 = 0, p2 = 0;
    QByteArray data;
    quint32 length = 0;
    int calls = 0;
};

class DataXTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        channel = NewChannel();
    }
    // The handler writes into the fixture's got and answers with result, which a synchronous
    // SendData then returns. It captures this, so the receiver must end before the fixture; the
    // tests keep it in a local variable.
    std::unique_ptr<CDataXCallbackReceiver> MakeReceiver(int result = 7)
    {
        return std::make_unique<CDataXCallbackReceiver>(
            [this, result](int app, int msg, int p1, int p2, const char* data, quint32 length) {
                got.app = app;
                got.msg = msg;
                got.p1 = p1;
                got.p2 = p2;
                // The length is kept as reported, while the copy below stops at 3840 bytes (4096
                // less the 256 before the payload), so a wrong length shows up in a test instead
                // of reading past the record.
                got.length = length;
                got.data = QByteArray(data, int(std::min<quint32>(length, 3840)));
                ++got.calls;
                return result;
            });
    }
    QString channel;
    Received got;
};

// Pins the byte layout that separate processes share: the fields follow each other without
// padding, so the one-byte flag at 24 puts the reply at 25, and 25 + 4 gives 29. The values have
// four different bytes each so that a swapped order would show: 0x01020304 must be stored as 04 03
// 02 01.
TEST_F(DataXTest, HeaderPacksTo29LittleEndianBytes)
{
    DataXHeader h;
    h.nAppId = 1;
    h.hRecvWnd = 0x01020304;
    h.nMsg = 2;
    h.nParam1 = -1;
    h.nParam2 = 3;
    h.nDataLen = 4;
    h.bNeedReply = 1;
    h.nReply = 0x0A0B0C0D;
    const QByteArray b = h.Pack();
    ASSERT_EQ(b.size(), 29);
    EXPECT_EQ(b.mid(4, 4), QByteArray("\x04\x03\x02\x01", 4));
    EXPECT_EQ(b.mid(12, 4), QByteArray("\xff\xff\xff\xff", 4));
    EXPECT_EQ(b[24], '\x01');
    EXPECT_EQ(b.mid(25, 4), QByteArray("\x0d\x0c\x0b\x0a", 4));
    const DataXHeader back = DataXHeader::Unpack(b.constData());
    EXPECT_EQ(back.hRecvWnd, h.hRecvWnd);
    EXPECT_EQ(back.nReply, h.nReply);
    EXPECT_EQ(back.nDataLen, 4u);
}

TEST_F(DataXTest, NamesWithoutNamespaceAreUpperCased)
{
    EXPECT_EQ(CDataXSharedMemory::NormalizeName(QStringLiteral("VekPcp-0ed7")), QStringLiteral("VEKPCP-0ED7"));
    EXPECT_EQ(CDataXSharedMemory::NormalizeName(QStringLiteral("Global\\Chan")), QStringLiteral("Global\\Chan"));
    EXPECT_EQ(CDataXSharedMemory::MakeMutexName(QStringLiteral("ABC")), QStringLiteral("ABCMUTEX"));
    // Both spellings name one channel.
    auto receiver = MakeReceiver();
    ASSERT_EQ(receiver->Create(channel.toLower(), 4096, 1000), 1);
    CDataXMSender sender;
    sender.Create(0, channel.toUpper(), 4096, 1000);
    EXPECT_EQ(sender.SendData(1, 0, 0, nullptr, 0), 7);
}

// The handler's results are checked straight after SendData without pumping events, so delivery
// must be complete when the call returns.
TEST_F(DataXTest, SyncSendDeliversAndLeavesTheReplyWithoutPayload)
{
    auto receiver = MakeReceiver(7);
    ASSERT_EQ(receiver->Create(channel, 4096, 1000), 1);
    CDataXMSender sender;
    ASSERT_EQ(sender.Create(3, channel, 4096, 1000), 1);
    const QByteArray text("hello");
    EXPECT_EQ(sender.SendData(1, 42, 9, text.constData(), quint32(text.size())), 7);
    EXPECT_EQ(got.app, 3);
    EXPECT_EQ(got.msg, 1);
    EXPECT_EQ(got.p1, 42);
    EXPECT_EQ(got.p2, 9);
    EXPECT_EQ(got.data, text);

    const QByteArray record = Record(channel);
    const DataXHeader h = DataXHeader::Unpack(record.constData());
    EXPECT_EQ(h.nReply, 7);
    EXPECT_EQ(h.hRecvWnd, qint32(receiver->GetWindow()));
    // The payload area starts at offset 256. After a synchronous send all its 3840 bytes must be
    // zero again, while the header still holds the reply.
    EXPECT_EQ(record.mid(256), QByteArray(4096 - 256, '\0'));
}

TEST_F(DataXTest, PostLeavesThePayloadAndNoReply)
{
    auto receiver = MakeReceiver(7);
    ASSERT_EQ(receiver->Create(channel, 4096, 1000), 1);
    CDataXMSender sender;
    sender.Create(1, channel, 4096, 1000);
    const QByteArray text("posted");
    EXPECT_NE(sender.PostData(1, 0, 0, text.constData(), quint32(text.size())), 0);
    QElapsedTimer t;
    t.start();
    // A posted message is handled when this thread runs its event loop, so the test pumps it until
    // the handler has run. The 5 second bound turns a lost message into a failure instead of a
    // hang.
    while (got.calls == 0 && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(got.data, text);
    const QByteArray record = Record(channel);
    // The handler returned 7, yet the record's reply stays 0: a post has nobody waiting for the
    // result.
    EXPECT_EQ(DataXHeader::Unpack(record.constData()).nReply, 0);
    EXPECT_EQ(record.mid(256, text.size()), text);
}

TEST_F(DataXTest, PayloadLimitsAndEmptyPayload)
{
    auto receiver = MakeReceiver(1);
    ASSERT_EQ(receiver->Create(channel, 4096, 1000), 1);
    CDataXMSender sender;
    sender.Create(0, channel, 4096, 1000);
    // 4096 - 256 = 3840 bytes is the largest payload that fits. One byte more is refused with -1
    // before the handler runs, so the call count stays at 1.
    const QByteArray full(3840, 'x');
    EXPECT_EQ(sender.SendData(1, 0, 0, full.constData(), 3840), 1);
    EXPECT_EQ(got.data, full);
    EXPECT_EQ(sender.SendData(1, 0, 0, QByteArray(3841, 'y').constData(), 3841), -1);
    EXPECT_EQ(got.calls, 1);

    EXPECT_EQ(sender.SendData(2, 0, 0, nullptr, 0), 1);
    EXPECT_EQ(got.length, 0u);
    // got.data still held 3840 bytes from the first send, so an empty array here proves that the
    // handler ran for the empty message.
    EXPECT_EQ(got.data, QByteArray());
}

// A writer of the record (another program) whose header claims more than the
// record holds: the handler gets the bytes that were copied.
TEST_F(DataXTest, AHeaderClaimingMoreThanTheRecordHoldsHandsOverWhatWasCopied)
{
    auto receiver = MakeReceiver(5);
    ASSERT_EQ(receiver->Create(channel, 1024, 1000), 1);
    // The record has room for 1024 - 256 = 768 bytes. The claims are one byte too many, a bigger
    // record's size, and the largest 32-bit value, which is -1 as a signed int and wraps to 255
    // when 256 is added in 32 bits.
    for (const quint32 claimed : {quint32(769), quint32(4096), quint32(0xFFFFFFFF)}) {
        {
            // The record is written by hand, since a sender would refuse such a length. The inner
            // block closes this mapping before the receiver is told to look.
            CDataXSharedMemory m;
            ASSERT_TRUE(m.OpenMapping(channel, 1024));
            char* p = m.Lock(1000);
            ASSERT_NE(p, nullptr);
            DataXHeader h;
            h.hRecvWnd = qint32(receiver->GetWindow());
            h.nMsg = 4;
            h.nDataLen = claimed;
            std::memcpy(p, h.Pack().constData(), 29);
            std::memset(p + 256, 'z', 1024 - 256);
            m.Unlock();
        }
        // Cleared each round, so the checks below can't pass on values left by the previous claim.
        got = {};
        // Sends the arrival message directly to the receiver's window, in place of the sender's
        // own notification; the result is the handler's 5.
        EXPECT_EQ(nomi::platform::SendMessage(receiver->GetWindow(), nomi::datax::WM_DATAX_ARRIVAL, 0, 0), 5);
        EXPECT_EQ(got.length, 768u) << claimed;
        EXPECT_EQ(got.data, QByteArray(768, 'z')) << claimed;
    }
}

// One sender object lives through the whole test, so it must find the receiver anew for each
// message and not remember that there was none, or that there was one.
TEST_F(DataXTest, NoReceiverGivesMinusOneUntilOneExists)
{
    CDataXMSender sender;
    sender.Create(0, channel, 4096, 1000);
    EXPECT_EQ(sender.SendData(1, 0, 0, "a", 1), -1);
    EXPECT_EQ(sender.PostData(1, 0, 0, "a", 1), -1);
    auto receiver = MakeReceiver(5);
    ASSERT_EQ(receiver->Create(channel, 4096, 1000), 1);
    EXPECT_EQ(sender.SendData(1, 0, 0, "a", 1), 5);
    receiver.reset();
    EXPECT_EQ(sender.SendData(1, 0, 0, "a", 1), -1);
}

// A refused Create must not disturb the owner, and the refused object must stay usable: second
// succeeds with the same call once first is gone.
TEST_F(DataXTest, SecondReceiverIsRefusedUntilTheFirstEnds)
{
    auto first = MakeReceiver();
    ASSERT_EQ(first->Create(channel, 4096, 1000), 1);
    EXPECT_EQ(first->Create(channel, 4096, 1000), 0); // twice on one object
    auto second = MakeReceiver();
    EXPECT_EQ(second->Create(channel, 4096, 1000), 0);
    CDataXMSender sender;
    sender.Create(0, channel, 4096, 1000);
    EXPECT_EQ(sender.SendData(1, 0, 0, nullptr, 0), 7); // the first still owns it
    first.reset();
    EXPECT_EQ(second->Create(channel, 4096, 1000), 1);
}

TEST_F(DataXTest, TheRecordIsPrivateToTheUser)
{
    auto receiver = MakeReceiver();
    ASSERT_EQ(receiver->Create(channel, 4096, 1000), 1);
    const QString wanted = QString::fromStdString(
        nomi::platform::safeObjectName(CDataXSharedMemory::NormalizeName(channel)));
    int found = 0;
    // The shared memory is files of the user's runtime folder.
    const QString folder = QString::fromStdString(nomi::platform::userRuntimeFolder());
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::System)) {
        // Matches by part of the name, as the file may carry more than the channel's safe name.
        if (!f.fileName().contains(wanted))
            continue;
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(f.filePath()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f.fileName().toStdString();
        EXPECT_EQ(st.st_uid, ::getuid());
        ++found;
    }
    // Without this the test would pass with no file found, since the checks in the loop would not
    // run.
    EXPECT_GE(found, 1);
}

// ---- two processes ----

class Peer {
public:
    // The peer in the object scope given (NOMI_OBJECT_SCOPE; empty: none)
    // and, when given, the runtime folder (XDG_RUNTIME_DIR); without them,
    // in this process's.
    bool StartReceiver(const QString& channel, std::optional<QString> scope = std::nullopt,
                       const QString& runtime = QString())
    {
        // With no scope the child inherits this process's environment, and runtime is ignored. An
        // empty scope is different from none: it removes the variable. The environment has to be
        // set before start.
        if (scope) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            if (scope->isEmpty())
                env.remove(QStringLiteral("NOMI_OBJECT_SCOPE"));
            else
                env.insert(QStringLiteral("NOMI_OBJECT_SCOPE"), *scope);
            if (!runtime.isEmpty())
                env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
            m_process.setProcessEnvironment(env);
        }
        m_process.start(QStringLiteral(DATAX_PEER), {QStringLiteral("recv"), channel});
        if (!m_process.waitForStarted(5000))
            return false;
        // Waiting for the ready line means the channel exists before the test sends to it. A peer
        // whose Create was refused prints another number and gives false.
        return ReadLine().startsWith("ready 1");
    }
    // Waits in slices of 50 ms until a whole line is there or the time is up; on a timeout it
    // returns what has arrived, possibly nothing.
    QByteArray ReadLine(int timeoutMs = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (!m_process.canReadLine() && t.elapsed() < timeoutMs)
            m_process.waitForReadyRead(50);
        return m_process.readLine().trimmed();
    }
    // Closing the peer's stdin makes its read return 0 and its event loop quit, so it destroys its
    // receiver in an orderly way. It is killed if that takes over 5 seconds.
    ~Peer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    QProcess m_process;
};

TEST_F(DataXTest, SenderHereReceiverInAnotherProcess)
{
    Peer peer;
    ASSERT_TRUE(peer.StartReceiver(channel));
    // A second receiver here is refused while the peer owns the channel.
    auto here = MakeReceiver();
    EXPECT_EQ(here->Create(channel, 4096, 1000), 0);

    CDataXMSender sender;
    sender.Create(4, channel, 4096, 10000);
    const QByteArray text("buy point card");
    // The peer answers p1 plus the payload length: 100 + 14 = 114.
    EXPECT_EQ(sender.SendData(1, 100, 2, text.constData(), quint32(text.size())), 100 + text.size());
    EXPECT_EQ(peer.ReadLine(), QByteArray("msg 4 1 100 2 buy point card"));
}

TEST_F(DataXTest, ReceiverHereSenderInAnotherProcess)
{
    auto receiver = MakeReceiver(11);
    ASSERT_EQ(receiver->Create(channel, 4096, 10000), 1);
    QProcess sender;
    sender.start(QStringLiteral(DATAX_PEER),
                 {QStringLiteral("send"), channel, QStringLiteral("1"), QStringLiteral("77"), QStringLiteral("sold")});
    // Our thread must take the message while the peer waits for the reply.
    QElapsedTimer t;
    t.start();
    // Alternates between this thread's events and the child's state in steps of 10 ms. One long
    // waitForFinished would leave the message unhandled while the peer waits for its answer.
    while (sender.state() != QProcess::NotRunning && t.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        sender.waitForFinished(10);
    }
    // The peer prints what its SendData returned, so 11 shows the handler's result crossed back to
    // the other process.
    EXPECT_EQ(sender.readAllStandardOutput().trimmed(), QByteArray("11"));
    EXPECT_EQ(got.app, 5);
    EXPECT_EQ(got.p1, 77);
    EXPECT_EQ(got.data, QByteArray("sold"));
}

TEST_F(DataXTest, ChannelIsFreeAgainAfterTheOwningProcessEnds)
{
    {
        // The block ends the peer process before the send below; neither a reachable receiver nor
        // a claim on the name may remain.
        Peer peer;
        ASSERT_TRUE(peer.StartReceiver(channel));
    }
    CDataXMSender sender;
    sender.Create(0, channel, 4096, 1000);
    EXPECT_EQ(sender.SendData(1, 0, 0, nullptr, 0), -1);
    auto receiver = MakeReceiver();
    EXPECT_EQ(receiver->Create(channel, 4096, 1000), 1);
}

// The channels of a test run are apart from those of every other program:
// the demo's Nomi (no object scope, the user's runtime folder) owns the
// pay-card notice channel and the toast channel under their names, and a
// test run (a scope and a runtime folder of its own) neither reaches its
// receivers nor is refused a receiver of its own under the same name. The
// scope alone keeps the channels apart (another scope, the same runtime
// folder). A peer of this process's own scope is reached.
TEST_F(DataXTest, ChannelsOfAnotherScopeAreApart)
{
    const QString here = QString::fromStdString(nomi::platform::objectScope());
    QTemporaryDir otherRuntime;
    ASSERT_TRUE(otherRuntime.isValid());
    struct Elsewhere {
        QString scope, runtime;
    };
    // The first case changes the scope but passes no runtime folder, so the peer inherits this
    // one's and the scope alone must separate them.
    QList<Elsewhere> elsewhere{{here + QStringLiteral("-other"), QString()}};
    // Added just when this process has a scope; otherwise a peer without one would share its
    // scope.
    if (!here.isEmpty())
        elsewhere.append({QString(), otherRuntime.path()}); // as the demo's programs
    for (const Elsewhere& other : elsewhere) {
        SCOPED_TRACE(other.scope.toStdString());
        const QString name = NewChannel();
        Peer peer;
        ASSERT_TRUE(peer.StartReceiver(name, other.scope, other.runtime));
        CDataXMSender sender;
        sender.Create(1, name, 4096, 1000);
        // The peer owns this very name in its own scope, yet the send finds no receiver here.
        EXPECT_EQ(sender.SendData(1, 0, 0, "1001|lost", 9), -1);
        auto receiver = MakeReceiver(3);
        ASSERT_EQ(receiver->Create(name, 4096, 1000), 1);
        EXPECT_EQ(sender.SendData(1, 0, 0, "1001|lost", 9), 3);
        EXPECT_EQ(got.data, QByteArray("1001|lost"));
    }
    Peer same;
    ASSERT_TRUE(same.StartReceiver(channel, here));
    CDataXMSender sender;
    sender.Create(1, channel, 4096, 10000);
    // The counterpart to the loop: with an equal scope the peer is reached and answers 5 + 1 = 6.
    EXPECT_EQ(sender.SendData(1, 5, 0, "x", 1), 6);
    EXPECT_EQ(same.ReadLine(), QByteArray("msg 1 1 5 0 x"));
}

} // namespace
