// The online-member list's database worker and its message file: client
// messages the database did not take before the exit are kept in the file
// with their once-only keys and sent at the next start, once; a file that
// cannot be read is kept aside, not lost.

#include "terminals_fixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include "terminals/activememberlist.h"

using namespace nomi::terminals;
using namespace nomi::terminals::testing;

namespace {

// Local data that stores each message once by its key, as the café
// database's unique key does, or is away.
class KeyedMessages final : public ILocalData {
public:
    bool GetMemberName(int, QString& name) override
    {
        name.clear();
        return true;
    }
    bool AddClientShortMsg(const CClientShortMsgInfo& message) override
    {
        // The list's worker stores messages on its own thread while the test reads them through
        // Stored(), so both take the lock.
        std::lock_guard lock(m_mutex);
        // False tells the worker that the message was not taken, and it keeps the message for
        // another try.
        if (away)
            return false;
        // A known key is answered with success but adds no second entry. A message sent again
        // after it was stored therefore leaves the queue without being doubled.
        if (!m_keys.contains(message.msgKey)) {
            m_keys.insert(message.msgKey);
            m_stored << message;
        }
        return true;
    }
    bool DatabaseAway() const override { return away; }
    QList<CClientShortMsgInfo> Stored() const
    {
        std::lock_guard lock(m_mutex);
        return m_stored;
    }

    // Atomic because DatabaseAway() reads it without taking the lock.
    std::atomic<bool> away{false};

private:
    mutable std::mutex m_mutex;
    QSet<QString> m_keys;
    QList<CClientShortMsgInfo> m_stored;
};

CClientShortMsgInfo Message(int n)
{
    // Every field set here follows from n, so a mix-up between messages shows: 3 gives member
    // 7003, terminal T003 and address 10.0.0.3. The key is not set; the list has to supply it.
    CClientShortMsgInfo m;
    m.id = n;
    m.memberId = 7000 + n;
    m.termId = QStringLiteral("T%1").arg(n, 3, 10, QLatin1Char('0'));
    m.ip = QStringLiteral("10.0.0.%1").arg(n);
    m.msgBody = QStringLiteral("要一瓶水 %1").arg(n);
    // The number fills the last digit of the minute, so n must stay between 0 and 9: 3 gives
    // 14:33:00.
    m.sendTime = QStringLiteral("2024-05-17 14:3%1:00").arg(n);
    return m;
}

class MessageFileTest : public TerminalsTest {
protected:
    void SetUp() override
    {
        TerminalsTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        // The folder NomiConfig does not exist yet in the fresh directory, so the worker has to
        // create it when it first keeps messages.
        path = dir.filePath(QStringLiteral("NomiConfig/PendingMessages.json"));
    }
    // A run of the desk: its list's worker on `data`, with the file.
    std::unique_ptr<CActiveMemberList> Run(KeyedMessages& data, int* taken)
    {
        Neighbours n = neighbours();
        n.data = &data;
        // The neighbours are replaced before the list is made, so the new list and its worker
        // start with this run's data.
        SetNeighbours(n);
        auto list = std::make_unique<CActiveMemberList>();
        list->DbWorker().SetRetryPause(std::chrono::milliseconds(20));
        // Short times keep a run with an absent database quick: ending the list does not wait long
        // for writes that cannot succeed.
        list->DbWorker().SetDrainTime(std::chrono::milliseconds(100));
        *taken = list->DbWorker().KeepUnsentMessagesIn(path, &data);
        return list;
    }
    QJsonArray FileEntries() const
    {
        QFile file(path);
        // A missing file and one that is not a JSON array both give an empty array, so callers
        // check the size before they rely on the entries.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).array();
    }

    QTemporaryDir dir;
    QString path;
};

TEST_F(MessageFileTest, MessagesUnsentAtTheExitAreKeptAndSentAtTheNextStartOnce)
{
    // The database is away for the whole of the first run.
    KeyedMessages away;
    away.away = true;
    int taken = -1;
    auto first = Run(away, &taken);
    EXPECT_EQ(taken, 0);
    for (int n = 1; n <= 3; ++n)
        first->QueueClientShortMsg(Message(n));
    // Destroying the list is the program's exit: the worker stops and what it could not send goes
    // to the file.
    first.reset();

    const QJsonArray kept = FileEntries();
    ASSERT_EQ(kept.size(), 3) << log.Lines().join(u'\n').toStdString();
    QStringList keys;
    for (const QJsonValue& entry : kept)
        keys << entry.toObject().value(QStringLiteral("key")).toString();
    // Three different keys, none of them empty. A shared or missing key would make the database
    // take two messages for one.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), 3);
    EXPECT_FALSE(keys.contains(QString()));
    EXPECT_FALSE(log.Contains(QStringLiteral("Not written")));

    // The next start sends them, with their keys, and the file goes.
    KeyedMessages back;
    auto second = Run(back, &taken);
    EXPECT_EQ(taken, 3);
    ASSERT_TRUE(second->WaitForDbWork(std::chrono::seconds(10)));
    const QList<CClientShortMsgInfo> stored = back.Stored();
    ASSERT_EQ(stored.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const CClientShortMsgInfo want = Message(i + 1);
        // The keys must be the ones from the file, in the same order. With new keys, a message
        // stored just before the exit would be stored twice.
        EXPECT_EQ(stored[i].msgKey, keys[i]);
        EXPECT_EQ(stored[i].msgBody, want.msgBody);
        EXPECT_EQ(stored[i].termId, want.termId);
        EXPECT_EQ(stored[i].ip, want.ip);
        EXPECT_EQ(stored[i].sendTime, want.sendTime);
        EXPECT_EQ(stored[i].memberId, want.memberId);
        EXPECT_EQ(stored[i].id, want.id);
    }
    // The file goes once its messages are stored, while the list still runs; the second check
    // makes sure that an exit with nothing pending does not write it again.
    EXPECT_FALSE(QFile::exists(path));
    second.reset();
    EXPECT_FALSE(QFile::exists(path));

    // A third start has nothing to send.
    auto third = Run(back, &taken);
    EXPECT_EQ(taken, 0);
    ASSERT_TRUE(third->WaitForDbWork(std::chrono::seconds(5)));
    EXPECT_EQ(back.Stored().size(), 3);
}

TEST_F(MessageFileTest, MessagesTakenFromTheFileAndStillUnsentAreKeptAgainWithTheNewOnes)
{
    KeyedMessages away;
    away.away = true;
    int taken = -1;
    auto first = Run(away, &taken);
    first->QueueClientShortMsg(Message(1));
    first.reset();
    const QString key = FileEntries().at(0).toObject().value(QStringLiteral("key")).toString();

    auto second = Run(away, &taken);
    EXPECT_EQ(taken, 1);
    second->QueueClientShortMsg(Message(2));
    second.reset();

    const QJsonArray kept = FileEntries();
    ASSERT_EQ(kept.size(), 2);
    // The message from the file stays ahead of the new one and keeps its first key, however many
    // runs pass before the database takes it.
    EXPECT_EQ(kept.at(0).toObject().value(QStringLiteral("key")).toString(), key);
    EXPECT_EQ(kept.at(1).toObject().value(QStringLiteral("msgBody")).toString(), Message(2).msgBody);
}

TEST_F(MessageFileTest, AFileThatCannotBeReadIsKeptAside)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    // Two ways to be unreadable: text that is no JSON at all, and valid JSON that holds an object
    // where an array belongs.
    for (const QByteArray& contents : {QByteArray("{not json"), QByteArray("{\"key\": \"a\"}")}) {
        SCOPED_TRACE(contents.toStdString());
        {
            // The inner block closes the file, so its contents are on the disk before the run
            // opens it.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(contents);
        }
        KeyedMessages data;
        int taken = -1;
        auto list = Run(data, &taken);
        EXPECT_EQ(taken, 0);
        EXPECT_FALSE(QFile::exists(path));
        const QStringList aside = QDir(QFileInfo(path).path()).entryList({QStringLiteral("*.unreadable-*")});
        ASSERT_EQ(aside.size(), 1);
        QFile kept(QFileInfo(path).path() + u'/' + aside.first());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), contents);
        // The copy is removed so that the second round again finds exactly one file set aside.
        kept.remove();
        EXPECT_TRUE(log.Contains(QStringLiteral("cannot be read")));
    }
}

} // namespace
