// The terminal server's status stream while the café's database server
// hangs with its connections open (a throw-away server of this test's own,
// stopped with SIGSTOP): the reports and check-ins return on the GUI
// thread at once, and once the server answers again the names are read and
// the online-member rows land, once each and in order. And the stream's
// rows and messages on a database not set up for one of their tables: the
// cashier is told once, the other table's rows go on; a message written
// again after its answer was lost is stored once.

#include "daldesk_fixture.h"

#include <QElapsedTimer>

#include "center/cashier/cashierneighbours.h"
#include "core/db/nomidal.h"
#include "dbfixture.h"
#include "streamdbserver.h"
#include "terminals/activememberlist.h"
#include "terminals/localserver.h"

using namespace nomi::terminals;
using namespace nomi::terminals::testing;

namespace {

constexpr int kKnown = 100;      // members online before the server hangs
constexpr int kNew = 10;         // members who check in while it hangs
constexpr int kFirstKnown = 5000;
constexpr int kFirstNew = 6000;

class StreamDbAwayTest : public DalDeskTest {
protected:
    void SetUp() override
    {
        DalDeskTest::SetUp();
        const QString problem = db.Start(qEnvironmentVariable("NOMI_SCHEMA_DIR"));
        if (!problem.isEmpty())
            SKIP_OR_FAIL_DATABASE_TEST(problem.toStdString());
        CADODatabase admin;
        ASSERT_TRUE(admin.Open(db.ConnectionString(), 10));
        for (int i = 0; i < kKnown + kNew; ++i) {
            const int id = i < kKnown ? kFirstKnown + i : kFirstNew + i - kKnown;
            ASSERT_TRUE(admin.Execute(
                QStringLiteral("insert into member (memberId, serialNum, name, classId) values (?, ?, ?, 2)"),
                {id, QStringLiteral("N%1").arg(id), QStringLiteral("会员%1").arg(id)}));
        }
        check = std::make_unique<CADODatabase>();
        ASSERT_TRUE(check->Open(db.ConnectionString(), 10));

        OpenDesk(db.ConnectionString(), 2);
    }
    void TearDown() override
    {
        db.Resume();
        DalDeskTest::TearDown();
    }

    static QString TermId(int i) { return QString::asprintf("T%03d", i + 1); }
    static QString Ip(int i) { return QString::asprintf("10.0.%d.%d", i / 200, 1 + i % 200); }
    // Terminal i: a known member on the first kKnown, free after them.
    static StatusRecordFields Report(int i, int balance)
    {
        StatusRecordFields f = Terminal(TermId(i), Ip(i));
        if (i < kKnown)
            f = WithMember(f, kFirstKnown + i, QStringLiteral("终端报%1").arg(i), balance);
        return f;
    }
    static StatusRecordFields CheckIn(int n, int balance)
    {
        return WithMember(Terminal(TermId(kKnown + n), Ip(kKnown + n)), kFirstNew + n, QStringLiteral("终端报新%1").arg(n),
                          balance);
    }
    QString Scalar(const QString& sql, const SqlParams& params = {})
    {
        CADORecordset rs(check.get());
        QString value = QStringLiteral("<none>");
        if (rs.Open(sql, params) && !rs.IsEOF())
            rs.GetFieldValue(0, value);
        return value;
    }
    const CComputerInfo& At(int i)
    {
        CComputerList& list = server->GetComputerList();
        return list.GetAt(list.FindByKey(TermId(i), Ip(i)));
    }

    streamdb::StreamDbServer db{QStringLiteral(NOMI_TEST_BINARY_DIR "/stream-db"), QStringLiteral("stream")};
    std::unique_ptr<CADODatabase> check;
};

// The cashier's message boxes, as the program's desktop would show them.
class RecordingCashierDesktop final : public nomi::center::LogOnlyDesktop {
public:
    void MsgBox(const QString& text) override
    {
        std::lock_guard lock(m_mutex);
        m_boxes << text;
    }
    QStringList Boxes() const
    {
        std::lock_guard lock(m_mutex);
        return m_boxes;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_boxes;
};

// Local data that loses the answer of the first message it stores: the
// insert runs, the worker is told it failed, and writes it again.
class LostAnswerData final : public ILocalData {
public:
    explicit LostAnswerData(ILocalData& real) : m_real(real) {}
    bool GetMemberName(int memberId, QString& name) override { return m_real.GetMemberName(memberId, name); }
    bool AddClientShortMsg(const CClientShortMsgInfo& message) override
    {
        const bool stored = m_real.AddClientShortMsg(message);
        return ++calls > 1 && stored;
    }
    std::atomic<int> calls{0};

private:
    ILocalData& m_real;
};

class StreamTablesTest : public StreamDbAwayTest {
protected:
    void SetUp() override
    {
        StreamDbAwayTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        nomi::center::CashierNeighbours n = nomi::center::cashierNeighbours();
        saved = n;
        n.desktop = desktop;
        nomi::center::setCashierNeighbours(n);
        server->GetOnlineMembers().DbWorker().SetRetryPause(std::chrono::milliseconds(30));
    }
    void TearDown() override
    {
        if (saved.desktop)
            nomi::center::setCashierNeighbours(saved);
        StreamDbAwayTest::TearDown();
    }
    static CClientShortMsgInfo Message(int n)
    {
        CClientShortMsgInfo m;
        m.memberId = kFirstKnown + n;
        m.termId = TermId(n);
        m.ip = Ip(n);
        m.msgBody = QStringLiteral("消息%1").arg(n);
        m.sendTime = QStringLiteral("2024-05-17 14:30:%1").arg(n, 2, 10, QLatin1Char('0'));
        return m;
    }
    void Online(int n)
    {
        CActiveMember m;
        m.memberId = kFirstKnown + n;
        m.netId = QStringLiteral("N%1").arg(m.memberId);
        m.SetTermId(TermId(n));
        m.isOnline = m.isActive = 1;
        m.lastRemainAmount = 5000 + n;
        server->GetOnlineMembers().AddOrUpdate(m, true);
    }
    // Runs the event loop until `done`, for at most `limit`.
    static bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > limit.count())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(10);
        }
        return true;
    }

    std::shared_ptr<RecordingCashierDesktop> desktop = std::make_shared<RecordingCashierDesktop>();
    nomi::center::CashierNeighbours saved;
};

TEST_F(StreamTablesTest, AMessageTableTheDatabaseIsNotSetUpForIsToldOnceAndTheMemberRowsGoOn)
{
    CActiveMemberList& members = server->GetOnlineMembers();
    CMemberDbWorker& worker = members.DbWorker();
    ASSERT_TRUE(check->Execute(QStringLiteral("rename table shortmessage to shortmessage_away")));

    for (int n = 0; n < 3; ++n)
        members.QueueClientShortMsg(Message(n));
    for (int n = 0; n < 5; ++n)
        Online(n);
    // The member rows land behind the messages that wait.
    ASSERT_TRUE(WaitFor([&] { return Scalar(QStringLiteral("select count(*) from activemember")) == QStringLiteral("5"); }))
        << log.Lines().join(u'\n').toStdString();
    ASSERT_TRUE(WaitFor([&] { return !desktop->Boxes().isEmpty(); }));
    // Tried again and again meanwhile: still one box.
    const int before = log.Lines().size();
    QThread::msleep(300);
    EXPECT_EQ(worker.PendingMessages(), 3);
    EXPECT_EQ(desktop->Boxes().size(), 1);
    EXPECT_EQ(log.Lines().size(), before); // the log tells the fault once too
    const QString box = desktop->Boxes().value(0);
    EXPECT_TRUE(box.contains(QStringLiteral("数据库设置有误"))) << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("shortmessage"))) << box.toStdString(); // the server's reason
    EXPECT_TRUE(box.contains(TermId(0))) << box.toStdString();

    // Mended: the messages land, once each; the fault has passed, and when
    // it comes back it is told again.
    ASSERT_TRUE(check->Execute(QStringLiteral("rename table shortmessage_away to shortmessage")));
    ASSERT_TRUE(members.WaitForDbWork(std::chrono::seconds(20)));
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from shortmessage")), QStringLiteral("3"));
    EXPECT_EQ(Scalar(QStringLiteral("select count(distinct MsgKey) from shortmessage")), QStringLiteral("3"));
    EXPECT_EQ(Scalar(QStringLiteral("select MsgBody from shortmessage where TermID = ?"), {TermId(2)}),
              QStringLiteral("消息2"));

    ASSERT_TRUE(check->Execute(QStringLiteral("rename table shortmessage to shortmessage_away")));
    members.QueueClientShortMsg(Message(4));
    EXPECT_TRUE(WaitFor([&] { return desktop->Boxes().size() == 2; }));
    ASSERT_TRUE(check->Execute(QStringLiteral("rename table shortmessage_away to shortmessage")));
    ASSERT_TRUE(members.WaitForDbWork(std::chrono::seconds(20)));
    EXPECT_EQ(desktop->Boxes().size(), 2);
}

TEST_F(StreamTablesTest, AMessageWrittenAgainAfterItsAnswerWasLostIsStoredOnce)
{
    LostAnswerData lost(*localData);
    Neighbours n = neighbours();
    n.data = &lost;
    SetNeighbours(n);
    server->GetOnlineMembers().QueueClientShortMsg(Message(1));
    ASSERT_TRUE(server->GetOnlineMembers().WaitForDbWork(std::chrono::seconds(20)));
    EXPECT_EQ(lost.calls, 2);
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from shortmessage where TermID = ?"), {TermId(1)}),
              QStringLiteral("1"));

    // The same at the database: a message of the same key stored twice is
    // one row, and both writes succeed.
    CClientShortMsgInfo again = Message(2);
    again.msgKey = QStringLiteral("desk-1-key-2");
    EXPECT_TRUE(dal->AddClientShortMsg(again));
    EXPECT_TRUE(dal->AddClientShortMsg(again));
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from shortmessage where MsgKey = ?"), {again.msgKey}),
              QStringLiteral("1"));
}

TEST_F(StreamDbAwayTest, ReportsAndCheckInsReturnAtOnceAndTheRowsLandOnceInOrderAfterwards)
{
    CActiveMemberList& members = server->GetOnlineMembers();
    members.DbWorker().SetRetryPause(std::chrono::milliseconds(100));

    // Warm: the known members online, their names read, both pooled
    // connections open.
    for (int i = 0; i < kKnown; ++i) {
        CActiveMember m;
        m.memberId = kFirstKnown + i;
        m.netId = QStringLiteral("N%1").arg(m.memberId);
        m.SetTermId(TermId(i));
        m.isOnline = m.isActive = 1;
        m.lastRemainAmount = 9000;
        members.AddOrUpdate(m, true);
    }
    QByteArray list;
    for (int i = 0; i < kKnown + kNew; ++i)
        list += Report(i, 9000).Build();
    Feed(cmd::TerminalList, list);
    ASSERT_TRUE(members.WaitForDbWork(std::chrono::seconds(20))) << log.Lines().join(u'\n').toStdString();
    EXPECT_EQ(At(0).GetRawUserName(), QStringLiteral("会员%1").arg(kFirstKnown));
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from activemember")), QString::number(kKnown));
    {
        CADODBConnInfo* a = nullptr;
        CADODBConnInfo* b = nullptr;
        ASSERT_TRUE(dal->GetDBConnInfo(a, true));
        ASSERT_TRUE(dal->GetDBConnInfo(b, true));
        a->Release();
        b->Release();
    }
    const unsigned connects = CADODatabase::ConnectAttemptsOfThisThread();

    ASSERT_TRUE(db.Hang());

    // A round of reports in which terminals report members who have just
    // checked in (names not read yet), then the rest of the café's status.
    QElapsedTimer timer;
    timer.start();
    for (int n = 0; n < kNew; ++n)
        Feed(cmd::MemberCheckIn, CheckIn(n, 3000).Build());
    for (int i = 0; i < kKnown + kNew; ++i)
        Feed(cmd::TerminalStatus, (i < kKnown ? Report(i, 8900) : CheckIn(i - kKnown, 2900)).Build());
    EXPECT_LT(timer.elapsed(), 1000);

    // A check-in's row, a later change of the same member, a check-out
    // (the row goes, a message is stored) and one who checks in and out.
    timer.restart();
    CActiveMember first;
    ASSERT_TRUE(members.FindByMemberId(kFirstNew, first));
    first.lastRemainAmount = 2800;
    members.AddOrUpdate(first, true);
    EXPECT_LT(timer.elapsed(), 1000);
    timer.restart();
    // Written whole from the list when its turn comes: the changes of a
    // member that wait add no rows to the queue.
    const int queued = members.DbWorker().PendingWrites();
    for (int balance = 2799; balance >= 2700; --balance) {
        first.lastRemainAmount = balance;
        members.AddOrUpdate(first, true);
    }
    EXPECT_LE(members.DbWorker().PendingWrites(), queued + 1);
    Feed(cmd::TerminalCheckOut, ShortTerminalRecord{TermId(1), Ip(1), 2}.Build());
    Feed(cmd::TerminalCheckOut, ShortTerminalRecord{TermId(kKnown + 1), Ip(kKnown + 1), 2}.Build());
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_EQ(CADODatabase::ConnectAttemptsOfThisThread(), connects);
    EXPECT_GT(members.DbWorker().PendingWrites(), 0);
    // Nothing shown yet for the names not read.
    EXPECT_EQ(At(kKnown).GetRawUserName(), QStringLiteral("终端报新0"));

    ASSERT_TRUE(db.Resume());
    ASSERT_TRUE(members.WaitForDbWork(std::chrono::seconds(60)));

    // The names of the members who checked in meanwhile.
    for (int n = 0; n < kNew; ++n) {
        if (n == 1)
            continue; // checked out
        EXPECT_EQ(At(kKnown + n).GetRawUserName(), QStringLiteral("会员%1").arg(kFirstNew + n)) << n;
        CActiveMember m;
        ASSERT_TRUE(members.FindByMemberId(kFirstNew + n, m));
        EXPECT_EQ(m.name, QStringLiteral("会员%1").arg(kFirstNew + n));
    }
    // One row each, the latest values; the members who left have none.
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from activemember")), QString::number(kKnown + kNew - 2));
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from activemember where memberId = ?"), {kFirstNew}),
              QStringLiteral("1"));
    EXPECT_EQ(Scalar(QStringLiteral("select lastRemainAmount from activemember where memberId = ?"), {kFirstNew}),
              QStringLiteral("2700"));
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from activemember where memberId in (?, ?)"),
                     {kFirstKnown + 1, kFirstNew + 1}),
              QStringLiteral("0"));
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from shortmessage where MemberId in (?, ?)"),
                     {kFirstKnown + 1, kFirstNew + 1}),
              QStringLiteral("2"));
}

} // namespace
