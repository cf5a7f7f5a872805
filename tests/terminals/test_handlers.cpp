// Every received command's effect on the terminal list, the online-member
// list and the views, through the dispatcher (no socket).

#include "terminals_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

#include "core/util/workfolder.h"
#include "terminals/commandprocessor.h"
#include "terminals/lantorcommands.h"
#include "terminals/localserver.h"

using namespace nomi::terminals;
using namespace nomi::terminals::testing;

namespace {

// Drives the server as received traffic would: Feed wraps a payload in a packet and hands it
// straight to the dispatcher, and the tests then read the terminal list, the member list and what
// the recording views counted. SetUp links a new server to these recorders for each test. Members
// and terminals are matched by term id, so a test usually puts a member in the member list first
// and then feeds the report that should pick it up.
class HandlerTest : public TerminalsTest {
protected:
    void SetUp() override
    {
        TerminalsTest::SetUp();
        // A fatal failure here makes gtest skip the test body, so no test runs without its folder.
        ASSERT_TRUE(work.isValid());
        // Captures and logs are saved below this folder, so each test writes into its own
        // directory, which QTemporaryDir removes at the end.
        nomi::core::setWorkFolder(work.path());
        server = std::make_unique<CLocalServer>();
        server->SetView(&view);
        server->SetMemberView(&memberView);
        server->SetActiveMemberList(&members);
    }

    // Skips the socket and calls the dispatcher directly, so the command's direct effects can be
    // checked on the next line; only work given to the database worker needs Settle(). The marker
    // matters for terminal logs: the log test passes 1 where it expects a .zip file.
    void Feed(quint8 command, const QByteArray& payload, quint8 marker = 1)
    {
        const QByteArray p = buildPacket(command, payload, 0, marker);
        server->GetDispatcher().Process(p.constData(), int(p.size()));
    }

    // Joins the records with nothing between them, as the payload has no count or separator. The
    // list replaces the earlier one, so LoadList({}) empties it.
    void LoadList(const QList<StatusRecordFields>& records)
    {
        QByteArray all;
        for (const StatusRecordFields& r : records)
            all += r.Build();
        Feed(cmd::TerminalList, all);
    }

    // The list's database worker has done its work (names read and shown,
    // messages stored).
    void Settle() { ASSERT_TRUE(server->GetOnlineMembers().WaitForDbWork(std::chrono::seconds(5))); }

    CComputerList& List() { return server->GetComputerList(); }
    // Works only for a terminal that is in the list, because the index found goes to GetAt
    // unchecked. Tests that could have lost the terminal check the count first.
    const CComputerInfo& At(const QString& termId, const QString& ip) { return List().GetAt(List().FindByKey(termId, ip)); }

    // Name and net id follow from the id, so id 7 gives "m7" and "NET7" and a check can tell whose
    // data was copied. Balances are in hundredths: 1234 is shown as 12.34. isActive is not set
    // here; a test that depends on it sets it itself.
    CActiveMember Member(int id, const QString& termId, int balance)
    {
        CActiveMember m;
        m.memberId = id;
        m.termId = termId;
        m.name = QStringLiteral("m%1").arg(id);
        m.netId = QStringLiteral("NET%1").arg(id);
        m.lastRemainAmount = balance;
        m.isOnline = 1;
        return m;
    }

    QTemporaryDir work;
    RecordingView view;
    RecordingMemberView memberView;
    SimpleActiveMemberList members;
    // Declared last so that it is destroyed first, while the views and the member list it points
    // to still exist.
    std::unique_ptr<CLocalServer> server;
};

const QString kIp1 = QStringLiteral("192.168.0.1");
const QString kIp2 = QStringLiteral("192.168.0.2");
const QString kIp5 = QStringLiteral("192.168.0.5");

} // namespace

TEST_F(HandlerTest, TerminalListLoadsWholeRecordsAndRefreshesFully)
{
    // Classes come before the list, and each terminal must pick up its class when its record is
    // loaded.
    Feed(cmd::PCClasses, QByteArray("T01=1\nT02=2\n"));
    // This payload names T02 alone. T01 must keep class 1, so the lines are merged into the known
    // classes and do not replace them all.
    Feed(cmd::PCClasses, QByteArray("T02=3\n")); // a later value replaces the earlier one
    // The 100 bytes at the end do not make up a record. They must be dropped without spoiling the
    // three whole records before them.
    QByteArray all = Terminal(QStringLiteral("T01"), kIp1).Build() + Terminal(QStringLiteral("T02"), kIp2).Build()
                     + Terminal(QStringLiteral("T03"), QStringLiteral("192.168.0.3")).Build() + QByteArray(100, 'x');
    Feed(cmd::TerminalList, all);
    ASSERT_EQ(List().GetCount(), 3);
    EXPECT_EQ(At(QStringLiteral("T01"), kIp1).GetPCClass(), 1);
    EXPECT_EQ(At(QStringLiteral("T02"), kIp2).GetPCClass(), 3);
    // One full refresh for the whole list, not one for each of its three records.
    EXPECT_EQ(view.full, 1);

    // An empty payload is a valid list of no terminals: it clears the list and refreshes the view
    // again, unlike the empty payloads that are ignored as short.
    LoadList({});
    EXPECT_EQ(List().GetCount(), 0);
    EXPECT_EQ(view.full, 2);
}

TEST_F(HandlerTest, TerminalListMatchesOnlineMembers)
{
    // Must be in the list before the terminals are loaded, since the match is made while the
    // records are read.
    members.AddOrUpdate(Member(7, QStringLiteral("T02"), 300), false);
    // status 1 with no online member and balance 0: cleared and locked
    StatusRecordFields lost = WithMember(Terminal(QStringLiteral("T01"), kIp1), 5, QStringLiteral("a"), 0);
    lost.payType = 1; // capped billing: not shown as low balance
    // status 3 (locked) with an online member on it: the member is attached
    StatusRecordFields locked = Terminal(QStringLiteral("T02"), kIp2);
    LoadList({lost, locked});
    EXPECT_EQ(At(QStringLiteral("T01"), kIp1).GetStatus(), CComputerInfo::Locked);
    EXPECT_FALSE(At(QStringLiteral("T01"), kIp1).HasMember());
    EXPECT_EQ(At(QStringLiteral("T02"), kIp2).GetMemberId(), 7);
    // The record fed for T02 named no member, so NET7 can only have come from the online-member
    // list.
    EXPECT_EQ(At(QStringLiteral("T02"), kIp2).GetNetIdText(), QStringLiteral("NET7"));
}

TEST_F(HandlerTest, StatusReportAddsUpdatesAndShortensSuspiciousList)
{
    Feed(cmd::SuspiciousList, buildSuspiciousList({QStringLiteral("T09/10.0.0.9~x"), QStringLiteral("T01/192.168.0.1~y")}));
    Feed(cmd::TerminalStatus, Terminal(QStringLiteral("T01"), kIp1).Build());
    Feed(cmd::TerminalStatus, Terminal(QStringLiteral("T01"), kIp1, 4).Build());
    // Both reports carry the same term id and address, so the second updates the entry made by the
    // first.
    EXPECT_EQ(List().GetCount(), 1);
    // T01 has reported and its entry is gone; T09 has not, so its entry stays with the text after
    // the "~" unchanged.
    EXPECT_EQ(server->GetDispatcher().SuspiciousList(), QStringList{QStringLiteral("T09/10.0.0.9~x")});

    // suspended with an online member: the member becomes active and is saved
    members.AddOrUpdate(Member(8, QStringLiteral("T01"), 300), false);
    StatusRecordFields away = Terminal(QStringLiteral("T01"), kIp1, 3);
    Feed(cmd::TerminalStatus, away.Build());
    CActiveMember m;
    ASSERT_TRUE(members.FindByMemberId(8, m));
    EXPECT_EQ(m.isActive, 1);
    // Adding the member above passed false and is not meant to count as a save, so the one save
    // belongs to the status report.
    EXPECT_EQ(members.saves, 1);
    EXPECT_EQ(memberView.refreshes, 1);
    EXPECT_TRUE(At(QStringLiteral("T01"), kIp1).IsInUse());
}

// The status stream with the program's own online-member list, which the
// link reads in place and where it notes each terminal's member: whatever
// the members do between two reports (take, leave or change terminals,
// change their balance, come in numbers, all go), each terminal's next
// report shows its member as the list holds it then.
TEST_F(HandlerTest, StatusReportsFollowTheOnlineMembersAsTheyChange)
{
    // SetUp installed the simple test list. Null takes it out, and the server then matches reports
    // against the list GetOnlineMembers() returns.
    server->SetActiveMemberList(nullptr);
    CActiveMemberList& own = server->GetOnlineMembers();
    // a locked terminal takes the data of its online member
    const auto report = [&](const QString& termId, const QString& ip) {
        // The deduced return type drops the reference, so the lambda hands back a copy of the
        // entry as it was right after this report.
        Feed(cmd::TerminalStatus, Terminal(termId, ip, 4).Build());
        return At(termId, ip);
    };
    const QString t1 = QStringLiteral("T01"), t2 = QStringLiteral("T02");

    own.AddOrUpdate(Member(7, t1, 300), false);
    EXPECT_EQ(report(t1, kIp1).GetMemberId(), 7);
    EXPECT_FALSE(report(t2, kIp2).HasMember());
    EXPECT_EQ(report(t1, kIp1).GetBalance(), 300);

    // The same member id with another terminal is a move. T01 must lose the member at its next
    // report even though nothing was said about T01 itself.
    own.AddOrUpdate(Member(7, t2, 300), false);
    EXPECT_FALSE(report(t1, kIp1).HasMember());
    EXPECT_EQ(report(t2, kIp2).GetMemberId(), 7);

    // Changes the balance inside the list's own record, so the next report must read it afresh and
    // show 250, not the 300 seen before.
    EXPECT_TRUE(own.UpdateIfPresent(7, [](CActiveMember& m) { m.lastRemainAmount = 250; }, false));
    EXPECT_EQ(report(t2, kIp2).GetBalance(), 250);

    // The member stays in the list but sits at no terminal, so T02 must not go on showing it.
    EXPECT_TRUE(own.UpdateIfPresent(7, [](CActiveMember& m) { m.SetTermId(QString()); }, false));
    EXPECT_FALSE(report(t2, kIp2).HasMember());
    // Ids 100 to 599 add 500 members at terminals X100 to X599. The list grows a great deal after
    // the link has noted T02's state, and the next reports must still find the right member.
    for (int id = 100; id < 600; ++id)
        own.AddOrUpdate(Member(id, QStringLiteral("X%1").arg(id), 1), false);
    // The lower-case "t02" must match terminal T02, so term ids are compared without regard to
    // case.
    own.AddOrUpdate(Member(8, QStringLiteral("t02"), 500), false);
    EXPECT_EQ(report(t2, kIp2).GetMemberId(), 8);
    EXPECT_EQ(report(t2, kIp2).GetNetIdText(), QStringLiteral("NET8"));
    EXPECT_FALSE(report(t1, kIp1).HasMember());

    // Nothing noted for T02 may outlive the members: its next report must come out without one.
    own.RemoveAll();
    EXPECT_FALSE(report(t2, kIp2).HasMember());
}

TEST_F(HandlerTest, CheckInMovesTheMemberAndCreatesTheOnlineRecord)
{
    LoadList({WithMember(Terminal(QStringLiteral("T01"), kIp1), 42, QStringLiteral("old"), 500), Terminal(QStringLiteral("T02"), kIp2)});
    Feed(cmd::PCClasses, QByteArray("T02=2\n"));
    // Loaded a second time because classes are picked up when a list is read, the order the first
    // list test uses. T02 now has class 2.
    LoadList({WithMember(Terminal(QStringLiteral("T01"), kIp1), 42, QStringLiteral("old"), 500), Terminal(QStringLiteral("T02"), kIp2)});
    members.AddOrUpdate(Member(42, QStringLiteral("T01"), 500), false);
    // Member 1 is its own room member with class 2. T02 has class 2 as well, so a member who
    // checks in there must be given roomMemberId 1.
    CActiveMember owner = Member(1, QStringLiteral("T03"), 0);
    owner.pcClass = 2;
    owner.roomMemberId = 1;
    members.AddOrUpdate(owner, false);

    // Member 42 was at T01 with 500 and now reports from T02 with 1234. The old terminal has to be
    // cleared, or the member would show at two terminals at once.
    Feed(cmd::MemberCheckIn, WithMember(Terminal(QStringLiteral("T02"), kIp2), 42, QStringLiteral("old"), 1234).Build());
    EXPECT_FALSE(At(QStringLiteral("T01"), kIp1).HasMember());
    EXPECT_EQ(At(QStringLiteral("T02"), kIp2).GetMemberId(), 42);
    CActiveMember m;
    ASSERT_TRUE(members.FindByMemberId(42, m));
    EXPECT_EQ(m.termId, QStringLiteral("T02"));
    EXPECT_EQ(m.pcClass, 2);
    EXPECT_EQ(m.isActive, 1);
    EXPECT_EQ(m.status, 1);
    EXPECT_EQ(m.roomMemberId, 1);
    EXPECT_EQ(m.lastRemainAmount, 1234);

    // a member not yet in the list is taken in with its opening balance
    Feed(cmd::MemberCheckIn, WithMember(Terminal(QStringLiteral("T01"), kIp1), 77, QStringLiteral("new"), 1234).Build());
    ASSERT_TRUE(members.FindByMemberId(77, m));
    // The opening balance of 1234 is kept as a number in advancePayment and as the text "12.34"
    // here.
    EXPECT_EQ(m.creditProcess, QStringLiteral("12.34"));
    EXPECT_EQ(m.advancePayment, 1234);
    // A new record takes both times from the same moment, so its activation equals its check-in.
    EXPECT_EQ(m.activationTime, m.checkinTime);
    EXPECT_TRUE(log.Contains(QStringLiteral("77 is not exists in ActiveMemberList")));
}

TEST_F(HandlerTest, MemberNamesAreReadOncePerCheckInNotPerReport)
{
    data.memberNames.insert(42, QStringLiteral("王五"));
    StatusRecordFields report = WithMember(Terminal(QStringLiteral("T01"), kIp1), 42, QStringLiteral("server name"), 500);
    // Member 43 has no entry in the local name table, which tests what happens when the read finds
    // nothing.
    StatusRecordFields unknown = WithMember(Terminal(QStringLiteral("T02"), kIp2), 43, QStringLiteral("reported"), 500);
    LoadList({report, unknown});
    // Read on the list's worker and shown once it is back.
    Settle();
    EXPECT_EQ(At(QStringLiteral("T01"), kIp1).GetRawUserName(), QStringLiteral("王五"));
    for (int i = 0; i < 5; ++i) {
        // A new amount each time makes every report for T01 differ from the last, so the name must
        // survive real updates and not just repeats.
        report.amount = i;
        Feed(cmd::TerminalStatus, report.Build());
        Feed(cmd::TerminalStatus, unknown.Build());
    }
    // Lets the worker finish whatever the ten reports could have queued; without this a surplus
    // read might be counted too late to be noticed.
    Settle();
    // The local table's name wins; a member it lacks keeps the reported one.
    EXPECT_EQ(At(QStringLiteral("T01"), kIp1).GetRawUserName(), QStringLiteral("王五"));
    EXPECT_EQ(At(QStringLiteral("T02"), kIp2).GetRawUserName(), QStringLiteral("reported"));
    // One read for 42 and one for 43. The failed lookup is remembered too, otherwise each of the
    // five reports for 43 would read again.
    EXPECT_EQ(data.nameReads.load(), 2);

    // Renamed meanwhile: the next check-in reads the name again.
    data.memberNames.insert(42, QStringLiteral("王六"));
    Feed(cmd::MemberCheckIn, WithMember(Terminal(QStringLiteral("T02"), kIp2), 42, QStringLiteral("server name"), 500).Build());
    Settle();
    EXPECT_EQ(At(QStringLiteral("T02"), kIp2).GetRawUserName(), QStringLiteral("王六"));
    EXPECT_EQ(data.nameReads.load(), 3);
    // An ordinary report with the server's name must neither overwrite the name from the table nor
    // start a fourth read.
    Feed(cmd::TerminalStatus, WithMember(Terminal(QStringLiteral("T02"), kIp2), 42, QStringLiteral("server name"), 400).Build());
    EXPECT_EQ(At(QStringLiteral("T02"), kIp2).GetRawUserName(), QStringLiteral("王六"));
    EXPECT_EQ(data.nameReads.load(), 3);
}

// The known balance is kept only when three things hold together: the member is listed, the report
// says 0 and it carries no user class. If one of them fails, the reported figure is stored, even
// when it is 0.
TEST_F(HandlerTest, CheckInBalanceOfZero)
{
    // A terminal that logged the member in from the desk's check-in notice
    // reports neither class nor balance yet; any other 0 is the balance.
    struct Case {
        const char* what;
        bool listed;        // the list knows the member, with 5000
        int reported;       // the report's balance
        bool classReported; // the report carries the user class
        int expected;
    };
    const Case cases[] = {
        {"not learnt yet: the known balance stays", true, 0, false, 5000},
        {"a real balance of 0", true, 0, true, 0},
        {"a balance learnt, without a class", true, 1234, false, 1234},
        {"a balance with a class", true, 1234, true, 1234},
        {"a member the list does not know", false, 0, false, 0},
    };
    LoadList({Terminal(QStringLiteral("T01"), kIp1)});
    int memberId = 100;
    for (const Case& c : cases) {
        // Each case gets its own id, 101 to 105, so a record left by one case cannot make the next
        // member look listed.
        ++memberId;
        // The member has an empty term id: known to the list but not yet at a terminal.
        if (c.listed)
            members.AddOrUpdate(Member(memberId, QString(), 5000), false);
        StatusRecordFields report = WithMember(Terminal(QStringLiteral("T01"), kIp1), memberId, QStringLiteral("n"), c.reported);
        if (!c.classReported)
            report.userClassName.clear();
        Feed(cmd::MemberCheckIn, report.Build());
        CActiveMember m;
        ASSERT_TRUE(members.FindByMemberId(memberId, m)) << c.what;
        EXPECT_EQ(m.lastRemainAmount, c.expected) << c.what;
    }
}

// A terminal that logged a new account in from the desk's check-in notice
// reports it without the member's ID number: the terminal list shows the
// number the online-member list (and the task pane) holds, on the check-in
// and on the terminal's later reports; a number of the terminal's own, or
// another member's record, is left as reported.
TEST_F(HandlerTest, TerminalListKeepsTheMembersIdNumberAReportLeavesOut)
{
    const QString number = QStringLiteral("110105194912310035");
    LoadList({Terminal(QStringLiteral("T01"), kIp1), Terminal(QStringLiteral("T02"), kIp2)});
    CActiveMember opened = Member(101, QString(), 5000);
    opened.idNumber = number;
    members.AddOrUpdate(opened, false);

    const StatusRecordFields report = WithMember(Terminal(QStringLiteral("T01"), kIp1), 101, QStringLiteral("n"), 5000);
    Feed(cmd::MemberCheckIn, report.Build());
    EXPECT_EQ(At(QStringLiteral("T01"), kIp1).GetPersonalId(), number);
    Feed(cmd::TerminalStatus, report.Build());
    EXPECT_EQ(At(QStringLiteral("T01"), kIp1).GetPersonalId(), number);
    // A full list replaces the entries, so the number has to be filled in again from the member
    // list and not carried over from the old entry.
    LoadList({report, Terminal(QStringLiteral("T02"), kIp2)});
    EXPECT_EQ(At(QStringLiteral("T01"), kIp1).GetPersonalId(), number);

    // The terminal's own number wins over the one held in the member list.
    StatusRecordFields own = report;
    own.personalId = QStringLiteral("110101199001011234");
    Feed(cmd::TerminalStatus, own.Build());
    EXPECT_EQ(At(QStringLiteral("T01"), kIp1).GetPersonalId(), own.personalId);
    // Another member at T02, unknown to the list: nothing to keep.
    Feed(cmd::MemberCheckIn, WithMember(Terminal(QStringLiteral("T02"), kIp2), 102, QStringLiteral("m"), 800).Build());
    // A QString comparison treats null and empty alike, so this holds for either form of "no
    // number".
    EXPECT_EQ(At(QStringLiteral("T02"), kIp2).GetPersonalId(), QString());
}

TEST_F(HandlerTest, LockEventUnlockAndCheckedOut)
{
    LoadList({WithMember(Terminal(QStringLiteral("T01"), kIp1), 42, QStringLiteral("a"), 500)});
    StatusRecordFields unlocked = WithMember(Terminal(QStringLiteral("T01"), kIp1), 42, QStringLiteral("a"), 500);
    // User state 7 puts the terminal into maintenance and plays the unlock sound.
    unlocked.userState = 7;
    Feed(cmd::TerminalLockEvent, unlocked.Build());
    EXPECT_EQ(At(QStringLiteral("T01"), kIp1).GetStatus(), CComputerInfo::Maintenance);
    EXPECT_EQ(desktop.unlockSounds, 1);

    StatusRecordFields out = unlocked;
    // User state 5 locks the terminal again and takes the member off it, although the record still
    // carries member 42.
    out.userState = 5;
    Feed(cmd::TerminalLockEvent, out.Build());
    EXPECT_EQ(At(QStringLiteral("T01"), kIp1).GetStatus(), CComputerInfo::Locked);
    EXPECT_FALSE(At(QStringLiteral("T01"), kIp1).HasMember());

    // unknown terminal with user state 7: only the sound
    StatusRecordFields other = Terminal(QStringLiteral("T99"), kIp5);
    other.userState = 7;
    Feed(cmd::TerminalLockEvent, other.Build());
    // A lock event does not add a terminal it cannot find, whereas a status report does.
    EXPECT_EQ(List().GetCount(), 1);
    EXPECT_EQ(desktop.unlockSounds, 2);
}

TEST_F(HandlerTest, TerminalOffEvenFromMaintenance)
{
    LoadList({WithMember(Terminal(QStringLiteral("T01"), kIp1), 42, QStringLiteral("a"), 500), Terminal(QStringLiteral("T02"), kIp2, 48)});
    CActiveMember m = Member(42, QStringLiteral("T01"), 500);
    // Set to 1 so that the drop to 0 checked at the end is a visible change; Member() leaves it
    // alone.
    m.isActive = 1;
    members.AddOrUpdate(m, false);
    Feed(cmd::TerminalOff, ShortTerminalRecord{QStringLiteral("T01"), kIp1, 0}.Build());
    Feed(cmd::TerminalOff, ShortTerminalRecord{QStringLiteral("T02"), kIp2, 0}.Build());
    EXPECT_EQ(At(QStringLiteral("T01"), kIp1).GetStatus(), CComputerInfo::Off);
    EXPECT_EQ(At(QStringLiteral("T01"), kIp1).GetMemberId(), 42); // member fields stay
    EXPECT_EQ(At(QStringLiteral("T02"), kIp2).GetStatus(), CComputerInfo::Off);
    ASSERT_TRUE(members.FindByMemberId(42, m));
    EXPECT_EQ(m.isActive, 0);
}

// The last field of the short record is the kind. Kind and member together decide the outcome: the
// room member stays with a remark, the one with no balance waits at the terminal, and the ordinary
// member is removed.
TEST_F(HandlerTest, CheckOutKinds)
{
    LoadList({WithMember(Terminal(QStringLiteral("T01"), kIp1), 41, QStringLiteral("a"), 500),
              WithMember(Terminal(QStringLiteral("T02"), kIp2), 42, QStringLiteral("b"), 0),
              WithMember(Terminal(QStringLiteral("T05"), kIp5), 45, QStringLiteral("c"), 500)});
    CActiveMember room = Member(41, QStringLiteral("T01"), 500);
    room.roomMemberId = 9;
    room.pcClass = 2;
    members.AddOrUpdate(room, false);
    members.AddOrUpdate(Member(42, QStringLiteral("T02"), 0), false);
    members.AddOrUpdate(Member(45, QStringLiteral("T05"), 500), false);

    // kind 102 for a room member: kept with the waiting-for-refund remark
    Feed(cmd::TerminalCheckOut, ShortTerminalRecord{QStringLiteral("T01"), kIp1, 102}.Build());
    CActiveMember m;
    ASSERT_TRUE(members.FindByMemberId(41, m));
    EXPECT_EQ(m.remark, QStringLiteral("包房已经结账，等待退款"));
    // The record stays for the refund but is cut loose from both the room and the terminal.
    EXPECT_EQ(m.roomMemberId, 0);
    EXPECT_TRUE(m.termId.isEmpty());
    EXPECT_EQ(m.isOnline, 0);
    EXPECT_FALSE(At(QStringLiteral("T01"), kIp1).HasMember());
    Settle(); // the messages are stored by the list's worker
    // A fatal check, because the lines below index into the messages.
    ASSERT_EQ(data.messages.size(), 1);
    EXPECT_EQ(data.messages[0].msgBody, QStringLiteral("会员结账"));
    EXPECT_EQ(data.messages[0].memberId, 41);
    // The fixture's fixed time; the same moment appears as 20240517143000 in the names of saved
    // files.
    EXPECT_EQ(data.messages[0].sendTime, QStringLiteral("2024-05-17 14:30:00"));

    // kind 0 with balance 0: the member waits, the terminal keeps its member fields
    Feed(cmd::TerminalCheckOut, ShortTerminalRecord{QStringLiteral("T02"), kIp2, 0}.Build());
    ASSERT_TRUE(members.FindByMemberId(42, m));
    EXPECT_EQ(m.status, 2);
    // Unlike the other two kinds, the terminal is only locked and still shows whose session ran
    // out.
    EXPECT_EQ(At(QStringLiteral("T02"), kIp2).GetMemberId(), 42);
    EXPECT_EQ(At(QStringLiteral("T02"), kIp2).GetStatus(), CComputerInfo::Locked);
    Settle();
    ASSERT_EQ(data.messages.size(), 2);
    EXPECT_EQ(data.messages[1].msgBody, QStringLiteral("没钱了,锁屏"));

    // kind 2 for an ordinary member: removed from the list
    Feed(cmd::TerminalCheckOut, ShortTerminalRecord{QStringLiteral("T05"), kIp5, 2}.Build());
    EXPECT_FALSE(members.FindByMemberId(45, m));
    // Gone from the terminal as well: -1 means no terminal holds member 45.
    EXPECT_EQ(List().FindByMemberId(45), -1);
    Settle();
    EXPECT_EQ(data.messages.size(), 3);
}

TEST_F(HandlerTest, SuspiciousFlagAndList)
{
    LoadList({Terminal(QStringLiteral("T01"), kIp1, 0, {}), WithMember(Terminal(QStringLiteral("T02"), kIp2), 2, QStringLiteral("a"), 900),
              Terminal(QStringLiteral("T05"), kIp5, 0, {})});
    Feed(cmd::SuspiciousFlag, SuspiciousFlagRecord{QStringLiteral("T01"), kIp1, 1}.Build());
    Feed(cmd::SuspiciousFlag, SuspiciousFlagRecord{QStringLiteral("T02"), kIp2, 1}.Build());
    EXPECT_EQ(At(QStringLiteral("T01"), kIp1).GetStatus(), CComputerInfo::Suspicious);
    // The flag marks T01, which is off, but must not hide that a user is online at T02.
    EXPECT_EQ(At(QStringLiteral("T02"), kIp2).GetStatus(), CComputerInfo::UserOnline);
    Feed(cmd::SuspiciousFlag, SuspiciousFlagRecord{QStringLiteral("T01"), kIp1, 0}.Build());
    // Flag 0 takes the mark away and T01 is shown as off again.
    EXPECT_EQ(At(QStringLiteral("T01"), kIp1).GetStatus(), CComputerInfo::Off);

    Feed(cmd::SuspiciousList, buildSuspiciousList({QStringLiteral("T05/192.168.0.5~abc")}));
    EXPECT_EQ(At(QStringLiteral("T05"), kIp5).GetStatus(), CComputerInfo::Suspicious);
    // the list is applied again after a full list
    LoadList({Terminal(QStringLiteral("T05"), kIp5, 0, {})});
    // The new list reports T05 as off, so without applying the remembered entries again the mark
    // would be lost at every reload.
    EXPECT_EQ(At(QStringLiteral("T05"), kIp5).GetStatus(), CComputerInfo::Suspicious);
}

TEST_F(HandlerTest, ClientMessagesFilteredThenPassedToTheView)
{
    ClientMessageRecord m;
    m.termId = QStringLiteral("T01");
    m.text = QStringLiteral("help");
    Feed(cmd::ClientMessage, m.Build());
    ASSERT_EQ(view.messages.size(), 1);
    EXPECT_EQ(view.messages[0].text, QStringLiteral("help"));

    m.fromCashRegister = 1;
    // A message from a cash register is dropped when it carries this desk's own id. Of the two fed
    // here only the one with id 4 gets through, which makes two in all with the first.
    m.cashRegisterId = 3; // our own message coming back
    Feed(cmd::ClientMessage, m.Build());
    m.cashRegisterId = 4; // another desk's
    Feed(cmd::ClientMessage, m.Build());
    EXPECT_EQ(view.messages.size(), 2);

    cashier.pauseReceiveMessages = true;
    Feed(cmd::ClientMessage, m.Build());
    // Switched back before the login is cleared, so each message is stopped by one condition
    // alone.
    cashier.pauseReceiveMessages = false;
    session.loggedIn = false;
    Feed(cmd::ClientMessage, m.Build());
    EXPECT_EQ(view.messages.size(), 2);
}

TEST_F(HandlerTest, CaptureAndLogAnswers)
{
    LoadList({Terminal(QStringLiteral("T01"), kIp1), Terminal(QStringLiteral("../x"), kIp2)});
    // The second escape ends at D8 because "j" is not a hex digit.
    const QByteArray jpg("\xFF\xD8jpeg-bytes");

    // no request: dropped
    Feed(cmd::ScreenCapture, addressBlock({QStringLiteral("T01"), kIp1}) + jpg);
    EXPECT_TRUE(desktop.openedFiles.isEmpty());

    // The argument is the index in the terminal list, so this asks T01.
    server->SendCaptureScreen(0);
    // an answer from another terminal than the one asked is ignored
    Feed(cmd::ScreenCapture, addressBlock({QStringLiteral("T02"), kIp2}) + jpg);
    EXPECT_TRUE(desktop.openedFiles.isEmpty());
    // The wrong answer must not use up the request: the wait goes on and T01 can still reply.
    EXPECT_TRUE(server->GetDispatcher().IsCaptureWait());
    Feed(cmd::ScreenCapture, addressBlock({QStringLiteral("T01"), kIp1}) + jpg);
    ASSERT_EQ(desktop.openedFiles.size(), 1);
    const QString expected = work.path() + QStringLiteral("/NomiScreen/T01[20240517143000].jpg");
    EXPECT_EQ(desktop.openedFiles[0], expected);
    QFile f(expected);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), jpg);
    // An accepted answer ends the wait, so a second one would again count as not requested.
    EXPECT_FALSE(server->GetDispatcher().IsCaptureWait());

    // a term id with separators gives a name inside the folder
    cashier.openAfterSave = false;
    // Index 1 is the terminal whose id is "../x".
    server->SendUploadLog(1);
    Feed(cmd::TerminalLog, addressBlock({QStringLiteral("../x"), kIp2}) + QByteArray("zipdata"), 1);
    // Both dots and the slash become underscores, so "../x" gives "___x" and the file stays in the
    // log folder.
    EXPECT_TRUE(QFile::exists(work.path() + QStringLiteral("/NomiTermLog/___x[20240517143000].zip")));
    // Had the ".." been followed, the file would lie directly in the work folder.
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files).size(), 0);

    // after the wait ends the answer is dropped
    server->SendUploadLog(0);
    // Calls the timer handler directly, which ends the wait without the test having to sit through
    // it.
    server->OnTimer(1);
    Feed(cmd::TerminalLog, addressBlock({QStringLiteral("T01"), kIp1}) + QByteArray("log"), 0);
    EXPECT_FALSE(QFile::exists(work.path() + QStringLiteral("/NomiTermLog/T01[20240517143000].log")));

    // too short to hold the address
    server->SendCaptureScreen(0);
    // Ten bytes cannot hold the address block, so the answer is refused with a log line although a
    // capture was asked for.
    Feed(cmd::ScreenCapture, QByteArray(10, 'x'));
    EXPECT_TRUE(log.Contains(QStringLiteral("Capture Screen failed.")));
}

// A capture whose write fails (here: the file size limit of the process)
// leaves the file of that name that was there before whole, and no half
// or temporary file.
TEST_F(HandlerTest, AFailedCaptureWriteLeavesTheEarlierFileWhole)
{
    LoadList({Terminal(QStringLiteral("T01"), kIp1)});
    const QString folder = work.path() + QStringLiteral("/NomiScreen");
    const QString path = folder + QStringLiteral("/T01[20240517143000].jpg");
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
    }
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which by default kills the process. With the signal
    // ignored, the write fails with an error the program can handle.
    const auto savedSignal = ::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = saved;
    // Lowers the soft limit only, so the old value can be set again without special rights. The
    // image is 12 bytes long and cannot fit in 4.
    tiny.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    server->SendCaptureScreen(0);
    Feed(cmd::ScreenCapture, addressBlock({QStringLiteral("T01"), kIp1}) + QByteArray("\xFF\xD8jpeg-bytes"));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, savedSignal);

    // Checked after the limit and the signal are restored, since a failed ASSERT leaves the test
    // at once and later tests would inherit the limit.
    EXPECT_TRUE(log.Contains(QStringLiteral("Capture Screen: Operation file fails.")));
    EXPECT_TRUE(desktop.openedFiles.isEmpty());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("earlier"));
    // Hidden files are listed too, so a leftover temporary file with a leading dot would also show
    // up.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});
}

TEST_F(HandlerTest, CaptureWaitEndsAfterThePeriod)
{
    LoadList({Terminal(QStringLiteral("T01"), kIp1)});
    // A short period lets the real timer run out within the test; elsewhere OnTimer is called by
    // hand.
    server->SetAnswerWaitPeriod(20);
    server->SendCaptureScreen(0);
    EXPECT_TRUE(server->GetDispatcher().IsCaptureWait());
    EXPECT_TRUE(WaitFor([&] { return !server->GetDispatcher().IsCaptureWait(); }));
    EXPECT_TRUE(log.Contains(QStringLiteral("CLocalServer::OnTimer")));
}

TEST(SafeFileName, ReducedToSafeCharacters)
{
    EXPECT_EQ(CommandProcessor::SafeFileNamePart(QStringLiteral("PC-01_a")), QStringLiteral("PC-01_a"));
    // Each of the six dots and slashes becomes one underscore; a run is not shortened to a single
    // one.
    EXPECT_EQ(CommandProcessor::SafeFileNamePart(QStringLiteral("../../etc")), QStringLiteral("______etc"));
    EXPECT_EQ(CommandProcessor::SafeFileNamePart(QStringLiteral("a\\b/c:d")), QStringLiteral("a_b_c_d"));
    // Letters outside ASCII are kept, so Chinese terminal names stay readable in file names.
    EXPECT_EQ(CommandProcessor::SafeFileNamePart(QStringLiteral("网吧1")), QStringLiteral("网吧1"));
    // An empty id still gives one character, so the name part is never empty.
    EXPECT_EQ(CommandProcessor::SafeFileNamePart(QString()), QStringLiteral("_"));
}

TEST_F(HandlerTest, NoticeLinkOnlyHttp)
{
    Feed(cmd::Notice, NoticeRecord{QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("javascript:alert(1)"), 1}.Build());
    Feed(cmd::Notice, NoticeRecord{QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("https://example.com/a"), 0}.Build());
    ASSERT_EQ(desktop.notices.size(), 2);
    // Only the link is dropped. The notice itself is still shown, with its confirm flag.
    EXPECT_TRUE(desktop.notices[0].link.isEmpty());
    EXPECT_TRUE(desktop.notices[0].mustConfirm);
    EXPECT_EQ(desktop.notices[1].link, QStringLiteral("https://example.com/a"));
    EXPECT_TRUE(log.Contains(QStringLiteral("获取公告成功")));
}

TEST_F(HandlerTest, ShortPacketsAreIgnoredAndLogged)
{
    LoadList({WithMember(Terminal(QStringLiteral("T01"), kIp1), 42, QStringLiteral("a"), 500)});
    // Loading the list may itself have counted as a change, so the later check compares with this
    // value and not with 0.
    const int before = view.changed;
    for (quint8 c : {cmd::TerminalStatus, cmd::MemberCheckIn, cmd::TerminalLockEvent, cmd::TerminalOff,
                     cmd::TerminalCheckOut, cmd::SuspiciousFlag, cmd::ClientMessage, cmd::Notice, cmd::LoginReply}) {
        SCOPED_TRACE(int(c));
        // Cleared for each command so that the log line found must come from this one.
        log.Clear();
        // The length is given because the text holds zero bytes: 3 + 6 + 11 = 20. The literal is
        // split since "\0" followed directly by "19" would be read as the octal escape \01 and a
        // 9. LoginReply gets an empty payload instead.
        Feed(c, c == cmd::LoginReply ? QByteArray() : QByteArray("T01\0\0\0\0\0\0" "192.168.0.1", 20));
        EXPECT_TRUE(log.Contains(QStringLiteral("Ignored a short packet")));
    }
    EXPECT_EQ(List().GetCount(), 1);
    EXPECT_EQ(At(QStringLiteral("T01"), kIp1).GetStatus(), CComputerInfo::UserOnline);
    EXPECT_EQ(view.changed, before);
    EXPECT_TRUE(view.messages.isEmpty());
    EXPECT_TRUE(desktop.notices.isEmpty());
    EXPECT_EQ(server->GetLoginState(), CLocalServer::NotLoggedIn);
}

TEST_F(HandlerTest, ServerVersionTooOldEndsTheProgram)
{
    server->SetLoginState(CLocalServer::LoggedIn);
    // The parts are compared as numbers: 10 is above the required 4, though as text "10" would
    // sort before "4".
    Feed(cmd::ServerVersion, QByteArray("3.1.1.10").leftJustified(20, '\0'));
    EXPECT_TRUE(desktop.terminations.isEmpty());

    // The third part decides, 0 against 1, so the 99 after it does not help.
    Feed(cmd::ServerVersion, QByteArray("3.1.0.99").leftJustified(20, '\0'));
    ASSERT_EQ(desktop.informations.size(), 1);
    EXPECT_EQ(desktop.informations[0], QStringLiteral("请使用V3.1.1.4或者以上版本的本地服务器(Lantor)！"));
    EXPECT_EQ(desktop.terminations, QList<int>{0});

    // A reply with no version counts as too old and ends the program too; it is not passed over as
    // a short packet.
    Feed(cmd::ServerVersion, QByteArray());
    EXPECT_EQ(desktop.terminations.size(), 2);
}
