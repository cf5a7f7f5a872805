// The terminal record (display status, texts) and the terminal list (key
// index, display order, lookups, counts).

#include "terminals_fixture.h"

#include <stdexcept>
#include <tuple>
#include <vector>

#include "terminals/activemember.h"
#include "terminals/computerinfo.h"
#include "terminals/computerlist.h"

using namespace nomi::terminals;
using namespace nomi::terminals::testing;

namespace {

// Each record is built from the raw bytes of a status record, so these tests check what the
// constructor derives from plain fields. The buffer behind constData() is not kept here, so a
// record must hold its own copies of what its getters return later.
class ComputerInfoTest : public TerminalsTest {
protected:
    CComputerInfo Make(const StatusRecordFields& f) { return CComputerInfo(f.Build().constData()); }
};

} // namespace

TEST_F(ComputerInfoTest, NewRecordIsOffWithoutMember)
{
    CComputerInfo t;
    EXPECT_EQ(t.GetStatus(), CComputerInfo::Off);
    EXPECT_FALSE(t.HasMember());
    // Source is 1 for a record that no report has filled; a terminal updated by a report reads 2
    // in the list tests below.
    EXPECT_EQ(t.GetSource(), 1);
    EXPECT_EQ(t.GetStatusText(), QStringLiteral("离线"));
}

TEST_F(ComputerInfoTest, MemberRules)
{
    // member id without a user name: no member, no balance
    CComputerInfo a = Make(WithMember(Terminal(QStringLiteral("A"), QStringLiteral("1.1.1.1")), 5, QString(), 800));
    // The user name decides whether there is a member. With an empty name the id 5 and the balance
    // 800 are dropped as well, and the terminal shows as Locked, like a running terminal that
    // nobody uses.
    EXPECT_FALSE(a.HasMember());
    EXPECT_EQ(a.GetMemberId(), 0);
    EXPECT_EQ(a.GetBalance(), 0);
    EXPECT_EQ(a.GetStatus(), CComputerInfo::Locked);

    // the special id 99 keeps the member and shows balance 0
    CComputerInfo b = Make(WithMember(Terminal(QStringLiteral("B"), QStringLiteral("1.1.1.2")), 99, QStringLiteral("x"), 800));
    // Only the balance is special for id 99: the 800 in the report reads as 0, while the member
    // itself stays.
    EXPECT_TRUE(b.HasMember());
    EXPECT_EQ(b.GetBalance(), 0);
    EXPECT_EQ(b.GetBalanceText(), QStringLiteral("0.00"));

    // negative balances count as 0; "本地" location gets the local text
    StatusRecordFields f = WithMember(Terminal(QStringLiteral("C"), QStringLiteral("1.1.1.3")), 7, QStringLiteral("李四"), -30);
    f.location = QStringLiteral("本地");
    f.sex = 1;
    CComputerInfo c = Make(f);
    EXPECT_EQ(c.GetBalance(), 0);
    EXPECT_EQ(c.GetLocation(), text(178));
    // Passing true appends the sex to the name, here sex 1; GetRawUserName() gives the name
    // without it.
    EXPECT_EQ(c.GetUserName(true), QStringLiteral("李四(女)"));
}

TEST_F(ComputerInfoTest, DisplayStatusFromStates)
{
    // Expected results are plain status numbers. User state 3 gives 2 whether the terminal state
    // is 2 or 4. With state 2 and no member the client version decides: "2" gives 3, an empty one
    // gives 0. State 7, which no other row uses, falls back to 0 even with a member and a client
    // version.
    struct Case {
        int terminalState, userState;
        bool member;
        QString clientVersion;
        int status;
    } cases[] = {
        {2, 3, true, QStringLiteral("2"), 2},  {2, 0, false, QStringLiteral("2"), 3}, {2, 0, false, QString(), 0},
        {2, 0, true, QStringLiteral("2"), 1},  {3, 0, true, QStringLiteral("2"), 2},  {4, 3, false, QStringLiteral("2"), 2},
        {4, 0, true, QStringLiteral("2"), 3},  {48, 0, true, QStringLiteral("2"), 4}, {128, 0, false, QString(), 9},
        {7, 0, true, QStringLiteral("2"), 0},
    };
    for (const Case& c : cases) {
        StatusRecordFields f = Terminal(QStringLiteral("T"), QStringLiteral("1.2.3.4"), c.terminalState, c.clientVersion);
        f.userState = c.userState;
        // 5000 is far above the low-balance limit of 200, so that rule cannot change the status a
        // row expects.
        if (c.member)
            f = WithMember(f, 10, QStringLiteral("u"), 5000);
        CComputerInfo t = Make(f);
        // Three rows print "2/0" here, so a failure is traced to its row by the expected status:
        // 3, 0 or 1.
        EXPECT_EQ(t.GetStatus(), c.status) << c.terminalState << "/" << c.userState;
        // The row for state 48 is built with a member, so this shows that maintenance drops the
        // member and does not merely hide it behind the status.
        if (c.terminalState == 48) {
            EXPECT_FALSE(t.HasMember());
        }
    }
}

TEST_F(ComputerInfoTest, BirthdayAndLowBalance)
{
    // today is 2024-05-17: characters 11-14 of an 18-digit id, 9-12 of a 15-digit one
    StatusRecordFields f = WithMember(Terminal(QStringLiteral("T"), QStringLiteral("1.2.3.4")), 10, QStringLiteral("u"), 5000);
    // The birthday is read by id type: 110101 1990 0517 4321 gives 0517 under type 11, and 110101
    // 90 0517 432 gives 0517 under type 12. Both match the fixture's date of 17 May.
    f.idType = 11;
    f.payType = 1;
    f.personalId = QStringLiteral("110101199005174321");
    EXPECT_EQ(Make(f).GetStatus(), CComputerInfo::Birthday);
    f.personalId = QStringLiteral("110101900517432");
    f.idType = 12;
    EXPECT_EQ(Make(f).GetStatus(), CComputerInfo::Birthday);
    // The number still holds 0517; only the type changes. Type 1 is not read for a birthday, so
    // the status is the normal one for a member.
    f.idType = 1;
    EXPECT_EQ(Make(f).GetStatus(), CComputerInfo::UserOnline);

    // below LittleMoney (200) with ordinary billing: low balance wins over the birthday
    f.idType = 11;
    f.personalId = QStringLiteral("110101199005174321");
    f.balance = 150;
    f.payType = 0;
    EXPECT_EQ(Make(f).GetStatus(), CComputerInfo::LowBalance);
    // The balance is still 150, but the low-balance rule applies to pay type 0 and not to 2, so
    // the birthday shows again.
    f.payType = 2;
    EXPECT_EQ(Make(f).GetStatus(), CComputerInfo::Birthday);
}

TEST_F(ComputerInfoTest, SetStatusRules)
{
    StatusRecordFields f = Terminal(QStringLiteral("T"), QStringLiteral("1.2.3.4"), 48);
    CComputerInfo m = Make(f);
    ASSERT_EQ(m.GetStatus(), CComputerInfo::Maintenance);
    // Maintenance outlasts a request for Off: the status does not move, yet the client version is
    // empty afterwards, so the call still has an effect on the record.
    m.SetStatus(CComputerInfo::Off);
    EXPECT_EQ(m.GetStatus(), CComputerInfo::Maintenance);
    EXPECT_TRUE(m.GetClientVersion().isEmpty());

    CComputerInfo online = Make(WithMember(Terminal(QStringLiteral("T"), QStringLiteral("1.2.3.4")), 3, QStringLiteral("u"), 5000));
    // Status and terminal state part here. The member keeps the terminal at UserOnline, while the
    // terminal state takes 128, the value that shows as suspicious on a terminal without a member.
    online.SetStatus(CComputerInfo::Suspicious);
    EXPECT_EQ(online.GetStatus(), CComputerInfo::UserOnline);
    EXPECT_EQ(online.GetTerminalState(), 128);

    CComputerInfo off = Make(Terminal(QStringLiteral("T"), QStringLiteral("1.2.3.4"), 0, QString()));
    // With no member and no maintenance the new status is taken. IsRunning() stays false, so a
    // status other than Off does not mean that the terminal runs.
    off.SetStatus(CComputerInfo::Suspicious);
    EXPECT_EQ(off.GetStatus(), CComputerInfo::Suspicious);
    EXPECT_FALSE(off.IsRunning());
}

TEST_F(ComputerInfoTest, UseTimeAndTexts)
{
    CComputerInfo t = Make(WithMember(Terminal(QStringLiteral("T"), QStringLiteral("1.2.3.4")), 3, QStringLiteral("u"), 12345));
    EXPECT_EQ(t.GetCheckInTimeText(), QStringLiteral("12:00"));
    // The text is worked out from the fixture's clock at each call, not stored: check-in is 12:00
    // on 17 May. Moving the clock to 14:05 the next day gives 24:00 + 2:05 = 26:05, so hours run
    // past 24. A clock before the check-in gives 00:00, not a negative time.
    EXPECT_EQ(t.GetUseTimeText(), QStringLiteral("02:30"));
    now = QDateTime(QDate(2024, 5, 18), QTime(14, 5));
    EXPECT_EQ(t.GetUseTimeText(), QStringLiteral("26:05"));
    now = QDateTime(QDate(2024, 5, 17), QTime(11, 0));
    EXPECT_EQ(t.GetUseTimeText(), QStringLiteral("00:00"));
    // Amounts are whole hundredths: 12345 is shown as 123.45.
    EXPECT_EQ(t.GetBalanceText(), QStringLiteral("123.45"));
    EXPECT_EQ(t.GetPayTypeText(), QStringLiteral("普通计费"));
    EXPECT_TRUE(t.IsMemberClass());

    // Without a member these texts are empty rather than "00:00" or "0.00", so a display can tell
    // "nobody" from "zero". The terminal's own data, such as its id, stays.
    t.ClearMember();
    EXPECT_TRUE(t.GetUseTimeText().isEmpty());
    EXPECT_TRUE(t.GetBalanceText().isEmpty());
    EXPECT_TRUE(t.GetNetIdText().isEmpty());
    EXPECT_EQ(t.GetTermId(), QStringLiteral("T"));
}

// ---- the list ----

namespace {

// googletest builds a new fixture object for each test, so every test starts with an empty list
// that has never seen a full load.
class ComputerListTest : public TerminalsTest {
protected:
    // Returns what AddOrUpdate returns: 1 when the terminal was appended, 0 when a known one was
    // updated. The record is a named variable because AddOrUpdate may write back into it.
    int Add(const StatusRecordFields& f)
    {
        CComputerInfo t(f.Build().constData());
        return list.AddOrUpdate(t);
    }
    CComputerList list;
};

} // namespace

TEST_F(ComputerListTest, StatusReportBeforeAnyFullListIsNotDuplicated)
{
    // the index starts empty: the second report must update, not append
    EXPECT_EQ(Add(Terminal(QStringLiteral("T1"), QStringLiteral("10.0.0.1"))), 1);
    EXPECT_EQ(Add(Terminal(QStringLiteral("T1"), QStringLiteral("10.0.0.1"), 4)), 0);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetAt(0).GetStatus(), CComputerInfo::Locked);
    EXPECT_EQ(list.GetAt(0).GetSource(), 2);

    // after a full list of 0 records too
    list.BeginFullLoad();
    list.EndFullLoad();
    EXPECT_EQ(Add(Terminal(QStringLiteral("T2"), QStringLiteral("10.0.0.2"))), 1);
    EXPECT_EQ(Add(Terminal(QStringLiteral("T2"), QStringLiteral("10.0.0.2"))), 0);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.FindByKey(QStringLiteral("T2"), QStringLiteral("10.0.0.2")), 0);
    EXPECT_EQ(list.DisplayOrder().size(), 1);
}

TEST_F(ComputerListTest, FullLoadKeepsDuplicatesAndFirstKeyWins)
{
    // Between BeginFullLoad and EndFullLoad records are appended without a key lookup, so the
    // second "A" becomes a record of its own. The key then leads to the first of the two, index 1.
    list.BeginFullLoad();
    Add(Terminal(QStringLiteral("b"), QStringLiteral("10.0.0.2")));
    Add(Terminal(QStringLiteral("A"), QStringLiteral("10.0.0.1")));
    Add(Terminal(QStringLiteral("A"), QStringLiteral("10.0.0.1"), 4));
    list.EndFullLoad();
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.FindByKey(QStringLiteral("A"), QStringLiteral("10.0.0.1")), 1);
    // The display order holds record indexes sorted by terminal id: A (1), A (2), b (0). The two
    // equal ids stay in the order they were loaded.
    EXPECT_EQ(list.DisplayOrder(), (QVector<int>{1, 2, 0}));

    // a new terminal outside the load goes into the display order in place
    Add(Terminal(QStringLiteral("a0"), QStringLiteral("10.0.0.9")));
    // The record itself is appended as index 3, so the indexes of the others do not move; only its
    // place in the display order lies between A and b.
    EXPECT_EQ(list.DisplayOrder(), (QVector<int>{1, 2, 3, 0}));
}

TEST_F(ComputerListTest, UpdateKeepsPCClassAndTakesMemberName)
{
    // the PC class is set during a full load and kept by every update
    list.BeginFullLoad();
    CComputerInfo first(Terminal(QStringLiteral("T1"), QStringLiteral("10.0.0.1")).Build().constData());
    first.SetPCClass(2);
    list.AddOrUpdate(first);
    list.EndFullLoad();

    // A name read from the member table (by the online-member list's worker).
    ASSERT_TRUE(StoreMemberName(42, QStringLiteral("王五"), MemberNameStamp()));
    CComputerInfo update(WithMember(Terminal(QStringLiteral("T1"), QStringLiteral("10.0.0.1")), 42, QStringLiteral("server name"), 900)
                             .Build()
                             .constData());
    // The 7 must lose: the stored class 2 is kept and also written into the record passed in. The
    // name "server name" likewise gives way to the one stored for member 42.
    update.SetPCClass(7);
    EXPECT_EQ(list.AddOrUpdate(update), 0);
    EXPECT_EQ(list.GetAt(0).GetPCClass(), 2);
    EXPECT_EQ(update.GetPCClass(), 2); // the caller's record is changed too
    EXPECT_EQ(list.GetAt(0).GetRawUserName(), QStringLiteral("王五"));

    // an index equal to the count changes nothing
    const int before = list.GetCount();
    // The bounds differ by method: with one record, UpdateAt(1) quietly returns 0, while GetAt(1)
    // throws.
    EXPECT_EQ(list.UpdateAt(before, update), 0);
    EXPECT_EQ(list.GetCount(), before);
    EXPECT_THROW(list.GetAt(before), std::invalid_argument);
    EXPECT_TRUE(list.IsBadIndex(-1));
}

// The key is the text term id + "+" + IP: another split of the same text
// is the same key.
TEST_F(ComputerListTest, KeyIsTheJoinedText)
{
    Add(Terminal(QStringLiteral("A+B"), QStringLiteral("C")));
    // The stored key is "A+B+C", and "A" with "B+C" joins to the same text. "A+" with "B+C" gives
    // "A++B+C", and "A" with "B" gives "A+B"; the whole text must match, so neither is found.
    EXPECT_EQ(list.FindByKey(QStringLiteral("A+B"), QStringLiteral("C")), 0);
    EXPECT_EQ(list.FindByKey(QStringLiteral("A"), QStringLiteral("B+C")), 0);
    EXPECT_EQ(list.FindByKey(QStringLiteral("A+"), QStringLiteral("B+C")), -1);
    EXPECT_EQ(list.FindByKey(QStringLiteral("A"), QStringLiteral("B")), -1);
    // A report under the other split therefore updates the first terminal instead of adding a
    // second.
    EXPECT_EQ(Add(Terminal(QStringLiteral("A"), QStringLiteral("B+C"), 4)), 0);
    EXPECT_EQ(list.GetCount(), 1);
}

namespace {

// Every field of a terminal record, to compare two records.
auto allFields(const CComputerInfo& t)
{
    return std::make_tuple(t.GetTermId(), t.GetIP(), t.GetUserClassName(), t.GetRawUserName(), t.GetPersonalId(),
                           t.GetClientVersion(), t.GetLocation(), t.GetNetId(), t.GetPCClass(), t.GetMemberId(),
                           t.GetSex(), t.GetIdType(), t.GetPayType(), t.GetAmount(), t.GetBalance(), t.GetCheckInTime(),
                           t.GetUserState(), t.GetTerminalState(), t.GetSource(), t.GetStatus(), t.HasMember());
}

} // namespace

// A report taken where the list keeps the terminal (the link's way) leaves
// the list as a record built afresh and stored by AddOrUpdate does, report
// after report: members coming, going and attached by the caller, a name
// from the member table, the PC class, the member index, the counts and the
// changed rows; the notes of where each terminal was found stay right
// across a full reload that reorders the list.
TEST_F(ComputerListTest, ReportTakenInPlaceStoresWhatAFreshRecordStores)
{
    ASSERT_TRUE(StoreMemberName(42, QStringLiteral("王五"), MemberNameStamp()));
    // No report below carries id 77, so finding it in a list proves that it came from
    // AttachMember.
    CActiveMember online;
    online.memberId = 77;
    online.name = QStringLiteral("m77");
    online.netId = QStringLiteral("NET77");
    online.idNumber = QStringLiteral("110101199001011234");
    online.userClassName = QStringLiteral("Member");
    online.lastRemainAmount = 300;
    online.checkinTime = QDateTime(QDate(2024, 5, 17), QTime(9, 0));

    const StatusRecordFields t1 = Terminal(QStringLiteral("T1"), QStringLiteral("10.0.0.1"));
    const StatusRecordFields t2 = Terminal(QStringLiteral("T2"), QStringLiteral("10.0.0.2"));
    StatusRecordFields local = WithMember(t1, 42, QStringLiteral("server name"), 850);
    local.location = QStringLiteral("本地");
    // A step with reload set ignores its report and reloads both lists.
    struct Step {
        const char* what;
        StatusRecordFields report;
        bool attach = false;
        bool reload = false;
    };
    // The order matters, as each step starts from what the earlier ones left. T1 is already loaded
    // when the steps begin, so the first report updates it and the second is the first to append.
    // The repeated locked report checks that attaching the same member twice changes nothing more
    // than it does for a fresh record.
    const std::vector<Step> steps = {
        {"new", t1},
        {"another new", t2},
        {"a member checks in", WithMember(t1, 42, QStringLiteral("server name"), 900)},
        {"the balance", WithMember(t1, 42, QStringLiteral("server name"), 850)},
        {"a local terminal", local},
        {"locked, a member attached", Terminal(QStringLiteral("T2"), QStringLiteral("10.0.0.2"), 4), true},
        {"again", Terminal(QStringLiteral("T2"), QStringLiteral("10.0.0.2"), 4), true},
        {"a full reload", {}, false, true},
        {"another member", WithMember(t2, 43, QStringLiteral("x"), 100)},
        {"the member leaves", t1},
        {"maintenance", Terminal(QStringLiteral("T1"), QStringLiteral("10.0.0.1"), 48)},
        {"a third terminal", WithMember(Terminal(QStringLiteral("T0"), QStringLiteral("10.0.0.9")), 42, QStringLiteral("y"), 5)},
        {"off", Terminal(QStringLiteral("T2"), QStringLiteral("10.0.0.2"), 0, {})},
    };
    // `list` takes the reports in place, `fresh` stores records built afresh.
    CComputerList fresh;
    for (CComputerList* l : {&list, &fresh}) {
        l->BeginFullLoad();
        CComputerInfo first(t1);
        first.SetPCClass(2);
        l->AddOrUpdate(first);
        l->EndFullLoad();
    }
    // One note per terminal id, kept by the caller and handed to each TakeReport; operator[] makes
    // it 0 for a terminal not seen yet. The notes are not reset at the reload, so those made
    // before it name old positions and the list must still reach the right record.
    QHash<QString, quint64> notes;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.reload) {
            // T2 first now, with its PC class
            for (CComputerList* l : {&list, &fresh}) {
                // Both records are copied out before BeginFullLoad empties the list. Storing them
                // in reverse swaps the positions: T2 goes from 1 to 0 and T1 from 0 to 1.
                const CComputerInfo two = l->GetAt(l->FindByKey(QStringLiteral("T2"), QStringLiteral("10.0.0.2")));
                const CComputerInfo one = l->GetAt(l->FindByKey(QStringLiteral("T1"), QStringLiteral("10.0.0.1")));
                l->BeginFullLoad();
                for (CComputerInfo t : {two, one}) {
                    t.SetPCClass(t.GetTermId() == QStringLiteral("T2") ? 5 : 2);
                    l->AddOrUpdate(t);
                }
                l->EndFullLoad();
            }
        } else {
            CComputerInfo record(step.report);
            if (step.attach)
                record.AttachMember(online);
            const int added = fresh.AddOrUpdate(record);
            // The callback gets the record as the list keeps it, and attaching there must equal
            // attaching before AddOrUpdate. The return value must agree too: 1 for a new terminal,
            // 0 for a known one.
            EXPECT_EQ(list.TakeReport(step.report, notes[step.report.termId],
                                      [&](CComputerInfo& t) {
                                          if (step.attach)
                                              t.AttachMember(online);
                                      }),
                      added);
        }
        // Asserted so that the loop below cannot run past the end of the shorter list, where GetAt
        // throws.
        ASSERT_EQ(list.GetCount(), fresh.GetCount());
        for (int i = 0; i < list.GetCount(); ++i)
            EXPECT_TRUE(allFields(list.GetAt(i)) == allFields(fresh.GetAt(i))) << "terminal " << i;
        // Id 0 finds the first terminal without a member, so the index of empty terminals is
        // compared as well.
        for (int memberId : {0, 42, 43, 77})
            EXPECT_EQ(list.FindByMemberId(memberId), fresh.FindByMemberId(memberId)) << memberId;
        CComputerList::Counts a, b;
        list.GetCounts(a);
        fresh.GetCounts(b);
        EXPECT_TRUE(a == b);
        // Reading takes an entry out, so this drains both lists step by step. The final -1 shows
        // that the in-place list noted no extra rows, and the next step starts with nothing
        // pending.
        for (int i = fresh.GetNextChanged(); i >= 0; i = fresh.GetNextChanged())
            EXPECT_EQ(list.GetNextChanged(), i);
        EXPECT_EQ(list.GetNextChanged(), -1);
    }
    // Two more reports for T2 came after the reload, and the class 5 set there outlived both.
    EXPECT_EQ(list.GetAt(list.FindByKey(QStringLiteral("T2"), QStringLiteral("10.0.0.2"))).GetPCClass(), 5);
}

TEST_F(ComputerListTest, ChangedIndexesInOrder)
{
    Add(Terminal(QStringLiteral("T1"), QStringLiteral("10.0.0.1")));
    Add(Terminal(QStringLiteral("T2"), QStringLiteral("10.0.0.2")));
    Add(Terminal(QStringLiteral("T1"), QStringLiteral("10.0.0.1")));
    // Changes come out first in, first out, and a terminal changed twice is listed twice: 0, 1, 0.
    // -1 means that nothing is left.
    EXPECT_EQ(list.GetNextChanged(), 0);
    EXPECT_EQ(list.GetNextChanged(), 1);
    EXPECT_EQ(list.GetNextChanged(), 0);
    EXPECT_EQ(list.GetNextChanged(), -1);
}

TEST_F(ComputerListTest, FindByTextAndMember)
{
    list.BeginFullLoad();
    Add(Terminal(QStringLiteral("pc-b"), QStringLiteral("192.168.0.15")));
    Add(WithMember(Terminal(QStringLiteral("PC-A"), QStringLiteral("192.168.0.5")), 31, QStringLiteral("u"), 100));
    list.EndFullLoad();
    // The result is a record index, though the search runs in display order: PC-A (1) comes before
    // pc-b (0). Column 2 matches the end of the IP, so ".15" fits only record 0. Column 0 matches
    // inside the terminal id and ignores case, so "c-B" finds "pc-b".
    EXPECT_EQ(list.FindByText(2, QStringLiteral("5")), 1); // both end in 5: first in display order
    EXPECT_EQ(list.FindByText(2, QStringLiteral(".15")), 0);
    EXPECT_EQ(list.FindByText(0, QStringLiteral("c-B")), 0);
    EXPECT_EQ(list.FindByText(1, QStringLiteral("n3")), 1);
    EXPECT_EQ(list.FindByText(1, QStringLiteral("zz")), -1);
    EXPECT_EQ(list.FindByMemberId(31), 1);

    // Only the member goes; the terminal keeps its index and turns Locked, not Off.
    list.ClearMemberById(31);
    EXPECT_EQ(list.FindByMemberId(31), -1);
    EXPECT_EQ(list.GetAt(1).GetStatus(), CComputerInfo::Locked);
    EXPECT_FALSE(list.GetAt(1).HasMember());
}

TEST_F(ComputerListTest, MemberIndexFollowsMovesAndClearing)
{
    const auto member = [](const char* termId, const char* ip, int memberId) {
        return WithMember(Terminal(QString::fromLatin1(termId), QString::fromLatin1(ip)), memberId,
                          QStringLiteral("u"), 100);
    };
    list.BeginFullLoad();
    Add(Terminal(QStringLiteral("T0"), QStringLiteral("10.0.0.1")));
    Add(member("T1", "10.0.0.2", 7));
    Add(member("T2", "10.0.0.3", 7)); // the same member at two terminals: the first is found
    Add(member("T3", "10.0.0.4", 8));
    list.EndFullLoad();
    EXPECT_EQ(list.FindByMemberId(7), 1);
    EXPECT_EQ(list.FindByMemberId(8), 3);
    // T0 has no member, and its id 0 is looked up like any other.
    EXPECT_EQ(list.FindByMemberId(0), 0);

    // member 7 leaves T1: T2 is found; member 8 moves to T0 (a report)
    list.ClearMemberById(7);
    EXPECT_EQ(list.FindByMemberId(7), 2);
    // Member 8 is now at T0 and at T3, and the lower index wins. Clearing T3 through UpdateAt must
    // then remove only T3's entry, or T0 would be lost from the lookup.
    Add(member("T0", "10.0.0.1", 8));
    EXPECT_EQ(list.FindByMemberId(8), 0);
    CComputerInfo t3 = list.GetAt(3);
    t3.ClearMember();
    list.UpdateAt(3, t3);
    EXPECT_EQ(list.FindByMemberId(8), 0);
    // a terminal added after the load, and a report for a member no longer there
    Add(member("T9", "10.0.0.9", 9));
    EXPECT_EQ(list.FindByMemberId(9), 4);
    Add(Terminal(QStringLiteral("T9"), QStringLiteral("10.0.0.9")));
    EXPECT_EQ(list.FindByMemberId(9), -1);

    // Member 7 is still at T2 and member 8 at T0 at this point, so the two -1 results show that
    // Clear empties the member index along with the records.
    list.Clear();
    EXPECT_EQ(list.FindByMemberId(7), -1);
    EXPECT_EQ(list.FindByMemberId(8), -1);
}

TEST_F(ComputerListTest, Counts)
{
    StatusRecordFields member = WithMember(Terminal(QStringLiteral("T1"), QStringLiteral("1")), 1, QStringLiteral("u"), 5000);
    StatusRecordFields temp = WithMember(Terminal(QStringLiteral("T2"), QStringLiteral("2")), 2, QStringLiteral("v"), 5000);
    temp.userClassName = QStringLiteral("临时用户");
    temp.payType = 2;
    StatusRecordFields unknown = WithMember(Terminal(QStringLiteral("T3"), QStringLiteral("3")), 3, QStringLiteral("w"), 5000);
    unknown.userClassName = QStringLiteral("nobody");
    Add(member);
    Add(temp);
    Add(unknown);
    Add(Terminal(QStringLiteral("T4"), QStringLiteral("4")));         // locked
    Add(Terminal(QStringLiteral("T5"), QStringLiteral("5"), 48));     // maintenance
    Add(Terminal(QStringLiteral("T6"), QStringLiteral("6"), 128));    // suspicious
    Add(Terminal(QStringLiteral("T7"), QStringLiteral("7"), 0, {}));  // off
    CComputerList::Counts c;
    list.GetCounts(c);
    // The three users online differ by class: T1 counts as member, T2 as ordinary and, with pay
    // type 2, also as bundle. T3's class "nobody" is in neither group, so it counts only as
    // online. The seventh terminal is the one that is off.
    EXPECT_EQ(c.total, 7);
    EXPECT_EQ(c.online, 3);
    EXPECT_EQ(c.memberUsers, 1);
    EXPECT_EQ(c.ordinaryUsers, 1);
    EXPECT_EQ(c.bundleUsers, 1);
    EXPECT_EQ(c.locked, 1);
    EXPECT_EQ(c.maintenance, 1);
    EXPECT_EQ(c.suspicious, 1);

    // The counts follow every change of a terminal, not only new ones.
    Add(Terminal(QStringLiteral("T1"), QStringLiteral("1"), 4));   // the member leaves: locked
    temp.payType = 0;
    temp.userClassName = QStringLiteral("Member");
    Add(temp);                                                       // now a member, not bundled
    list.ClearMemberById(3);                                         // locked
    Add(Terminal(QStringLiteral("T5"), QStringLiteral("5"), 128));   // maintenance -> suspicious
    // Now T2 alone is online; T1, T3 and T4 are locked; T5 and T6 are suspicious; T7 is off: 1 + 3
    // + 2 + 1 = 7. A count that only added and never took the old status away would show here.
    list.GetCounts(c);
    EXPECT_EQ(c.total, 7);
    EXPECT_EQ(c.online, 1);
    EXPECT_EQ(c.memberUsers, 1);
    EXPECT_EQ(c.ordinaryUsers, 0);
    EXPECT_EQ(c.bundleUsers, 0);
    EXPECT_EQ(c.locked, 3);
    EXPECT_EQ(c.maintenance, 0);
    EXPECT_EQ(c.suspicious, 2);
    // A user class that the configuration changes is counted as it is now.
    netBar.userClasses = {{2, QStringLiteral("Member"), false}};
    // No terminal has changed since the last call, yet T2 moves from member to ordinary. The class
    // must therefore be looked up when counting; a group remembered from the report would be out
    // of date.
    list.GetCounts(c);
    EXPECT_EQ(c.memberUsers, 0);
    EXPECT_EQ(c.ordinaryUsers, 1);

    // The counts drop to 0 as soon as the load begins, not when it ends, so a caller that asks
    // during a load sees only what has been loaded so far.
    list.BeginFullLoad();
    list.GetCounts(c);
    EXPECT_EQ(c.total, 0);
    EXPECT_EQ(c.online + c.locked + c.suspicious + c.ordinaryUsers, 0);
}
