// The terminal server's status stream while the café's database server
// hangs with its connections open (a throw-away server of this test's own,
// stopped with SIGSTOP): the reports and check-ins return on the GUI
// thread at once, and once the server answers again the names are read and
// the online-member rows land, once each and in order.

#include "daldesk_fixture.h"

#include <QElapsedTimer>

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
