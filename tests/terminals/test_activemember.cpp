// The online-member record (grid texts, check rule, local cost, terminal
// record) and the list's lookups that need no database.

#include <QThread>

#include "center/commands/commands.h"
#include "terminals/activememberlist.h"
#include "terminals_fixture.h"

using namespace nomi::terminals;
using namespace nomi::terminals::testing;

namespace {

// 24 rates of four digits; every hour `base` unless given.
QString Rates(int base, std::initializer_list<std::pair<int, int>> hours = {})
{
    // An hour's rate sits at offset 4 × hour, so the text is 96 characters long. The named hours
    // overwrite the base rate.
    int r[24];
    for (int& x : r)
        x = base;
    for (auto [h, v] : hours)
        r[h] = v;
    QString s;
    // %04d pads short rates with zeros: 100 becomes "0100". A rate above 9999 would take five
    // digits and shift each hour behind it.
    for (int x : r)
        s += QString::asprintf("%04d", x);
    return s;
}

// Builds on the terminals fixture, whose `now`, `log` and `netBar` the tests set or read to steer
// the record's methods, which take no time or settings of their own.
class ActiveMemberTest : public TerminalsTest {
protected:
    // A member who is online since `checkin` but has no terminal set. The net id matters to the
    // rate tests, which look for it in the log line.
    CActiveMember Online(const QDateTime& checkin)
    {
        CActiveMember m;
        m.memberId = 7;
        m.netId = QStringLiteral("A0001234");
        m.checkinTime = checkin;
        m.isOnline = 1;
        return m;
    }
};

// The cost is the sum of seconds × hourly rate / 3600 over the hours touched, cut to whole cents,
// then raised to the next 50 cents when rounding is asked for. From 23:30 to 00:30 this gives 1800
// s at 100 plus 1800 s at 200, which is 50 + 100 = 150.
TEST_F(ActiveMemberTest, LocalCostRunsThroughTheHoursOfTheDay)
{
    struct Case {
        const char* what;
        QDateTime checkin;
        QDateTime now;
        QString rates;
        bool round;
        int expected;
    };
    const QDate d(2024, 5, 17);
    const QDateTime t2330(d, QTime(23, 30));
    const QDateTime t0030(d.addDays(1), QTime(0, 30));
    // The long stays catch a cut made in each hour instead of on the total. From 10:03:15, 8604 s
    // split into 3405, 3600 and 1599 s, or 94.58 + 100 + 44.42 = 239, while cutting each part
    // first gives 238. Likewise 1551 would become 1550, which rounding leaves at 1550 instead of
    // 1600. The fraction must also go before rounding: 150.4 counts as 150 and stays, 151 goes up
    // to 200.
    const Case cases[] = {
        {"23:30 to 00:30 at 1 and 2 yuan", t2330, t0030, Rates(300, {{23, 100}, {0, 200}}), false, 150},
        {"the same rounded to 50", t2330, t0030, Rates(300, {{23, 100}, {0, 200}}), true, 150},
        // 6 minutes at 1504 cents an hour = 150.4 cents.
        {"150.4 cents", QDateTime(d, QTime(10, 0)), QDateTime(d, QTime(10, 6)), Rates(1504), false, 150},
        {"150.4 cents rounded", QDateTime(d, QTime(10, 0)), QDateTime(d, QTime(10, 6)), Rates(1504), true, 150},
        {"151 cents rounded", QDateTime(d, QTime(10, 0)), QDateTime(d, QTime(10, 6)), Rates(1510), true, 200},
        // 8 604 s at 100 cents an hour are exactly 239 cents.
        {"whole cents from 10:03:15", QDateTime(d, QTime(10, 3, 15)), QDateTime(d, QTime(10, 3, 15)).addSecs(8604),
         Rates(100), false, 239},
        // 8 460 s at 660 cents an hour from 2 380 s into the hour: 1551 cents, rounded up to 1600.
        {"1551 cents rounded", QDateTime(d, QTime(10, 39, 40)), QDateTime(d, QTime(10, 39, 40)).addSecs(8460),
         Rates(660), true, 1600},
        {"1551 cents", QDateTime(d, QTime(10, 39, 40)), QDateTime(d, QTime(10, 39, 40)).addSecs(8460), Rates(660),
         false, 1551},
        {"a future check-in costs nothing", QDateTime(d, QTime(15, 0)), QDateTime(d, QTime(14, 0)), Rates(100), false, 0},
    };
    for (const Case& c : cases) {
        // CalcLocalCost measures the stay up to the fixture's clock, so the clock has to be set
        // before the call.
        now = c.now;
        CActiveMember m = Online(c.checkin);
        m.policyInfo = c.rates;
        // A stored amount no case expects: if the calculation fell back to it, 999 would show up,
        // also for the future check-in that must give 0.
        m.amount = 999;
        EXPECT_EQ(m.CalcLocalCost(c.round), c.expected) << c.what;
    }
    // The log is not cleared between the cases, so this one check covers them all.
    EXPECT_FALSE(log.Contains(QStringLiteral("扣率信息有误")));
}

// When the rates can't be used, the stored amount is returned unchanged and the fault is logged
// with the member's net id. A rate text is unusable if it isn't 96 characters long or holds a zero
// for an hour the stay touches.
TEST_F(ActiveMemberTest, BadRatesGiveTheAmountAndOneLogLine)
{
    const QDate d(2024, 5, 17);
    now = QDateTime(d.addDays(1), QTime(12, 0));
    struct Case {
        const char* what;
        QString rates;
        QDateTime checkin;
    };
    // Both zero-rate cases have the zero at 11:00 and end at 12:00 on the 18th. The first begins
    // at 10:00 that day and meets it after an hour; the last begins at 12:30 on the 17th, after
    // that day's 11:00 hour, so only a walk past midnight finds it.
    const Case cases[] = {
        {"95 characters", Rates(100).left(95), QDateTime(d, QTime(10, 0))},
        {"97 characters", Rates(100) + QLatin1Char('0'), QDateTime(d, QTime(10, 0))},
        {"a zero rate in the stay", Rates(100, {{11, 0}}), QDateTime(d.addDays(1), QTime(10, 0))},
        // 26 hours from 10:00: the zero at 11:00 is reached on the second day.
        {"a zero rate on the second day", Rates(100, {{11, 0}}), QDateTime(d, QTime(11, 30)).addSecs(3600)},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that the count of one below is this case's own line.
        log.Clear();
        CActiveMember m = Online(c.checkin);
        m.policyInfo = c.rates;
        m.amount = 321;
        EXPECT_EQ(m.CalcLocalCost(false), 321) << c.what;
        EXPECT_EQ(log.Lines().size(), 1) << c.what;
        EXPECT_TRUE(log.Contains(QStringLiteral("本地用户扣率信息有误,netId=A0001234"))) << c.what;
    }
    // Without a valid check-in time there is no stay to charge. The stored 5 comes back as it is,
    // not even rounded up to 50, although rounding is asked for.
    CActiveMember unset = Online(QDateTime());
    unset.policyInfo = Rates(100);
    unset.amount = 5;
    EXPECT_EQ(unset.CalcLocalCost(true), 5);
}

TEST_F(ActiveMemberTest, GridTexts)
{
    // 26 hours and 5 minutes before the fixture's time. The use time does not wrap at a day, so it
    // reads 26:05 and not 02:05, while the check-in text shows only the time of day.
    CActiveMember m = Online(now.addSecs(-(26 * 3600 + 5 * 60)));
    m.name = QStringLiteral("王五");
    m.sex = 1;
    EXPECT_EQ(m.GetUseTimeText(), QStringLiteral("26:05"));
    EXPECT_EQ(m.GetDisplayName(true), QStringLiteral("王五(女)"));
    EXPECT_EQ(m.GetCheckinTimeText(), QStringLiteral("12:25"));
    EXPECT_EQ(m.GetStateText(), QStringLiteral("普通计费"));
    // A room member id other than 0 is what turns the state text from ordinary to room charging.
    m.roomMemberId = 3;
    EXPECT_EQ(m.GetStateText(), QStringLiteral("包房计费"));
    // A check-in one minute ahead, as clocks that differ can produce, shows as zero and not as a
    // negative time.
    m.checkinTime = now.addSecs(60);
    EXPECT_EQ(m.GetUseTimeText(), QStringLiteral("00:00"));
    // Clearing the terminal through SetTermId empties the use time. The amount has not been set
    // yet and prints as nothing, not as 0.00.
    m.SetTermId(QString());
    EXPECT_EQ(m.GetUseTimeText(), QString());
    EXPECT_EQ(m.GetAmountText(), QString());
    m.amount = 150;
    EXPECT_EQ(m.GetAmountText(), QStringLiteral("1.50"));

    // The lost-connection mark needs a terminal, money left and an inactive member. The steps
    // below take away the money, then the inactivity, and each alone removes the mark.
    CActiveMember lost;
    lost.SetTermId(QStringLiteral("PC01"));
    lost.lastRemainAmount = 100;
    EXPECT_EQ(lost.GetTermIdText(), QStringLiteral("PC01(失去连接)"));
    lost.lastRemainAmount = 0;
    EXPECT_EQ(lost.GetTermIdText(), QStringLiteral("PC01"));
    lost.lastRemainAmount = 100;
    lost.isActive = 1;
    EXPECT_EQ(lost.GetTermIdText(), QStringLiteral("PC01"));
    // The alias is the last eight characters without their leading zeros: 1234000056 gives
    // 34000056, whose inner zeros stay, and X00000789 gives 00000789 and then 789.
    EXPECT_EQ(CActiveMember::MakeNetIdAlias(QStringLiteral("1234000056")), QStringLiteral("34000056"));
    EXPECT_EQ(CActiveMember::MakeNetIdAlias(QStringLiteral("X00000789")), QStringLiteral("789"));
}

// Each status has its own waiting time, counted from updateTime, and the cases sit on both sides
// of each limit: more than 390 s for 1, the time itself for 2, 30 minutes for 3 and 2 minutes for
// 4. Forced refunds remove the wait of status 3, and so does a missing time. Statuses 0 and 5 are
// not due however old the update is.
TEST_F(ActiveMemberTest, CheckDueByStatus)
{
    struct Case {
        const char* what;
        int status;
        int updateSecondsAgo; // < 0: not set
        bool mustAutoReturn;
        bool due;
    };
    const Case cases[] = {
        {"0 never", 0, 100000, false, false},
        {"1 fresh", 1, 390, false, false},
        {"1 stale", 1, 391, false, true},
        {"2 before its time", 2, -60, false, false},
        {"2 at its time", 2, 0, false, true},
        {"3 within the refund wait", 3, 29 * 60 + 59, false, false},
        {"3 after the refund wait", 3, 30 * 60, false, true},
        {"3 with forced refunds", 3, 0, true, true},
        {"3 without a time", 3, -1000000, false, true},
        {"4 after 1 minute", 4, 119, false, false},
        {"4 after 2 minutes", 4, 120, false, true},
        {"5 never", 5, 100000, false, false},
    };
    for (const Case& c : cases) {
        // Written on every pass because netBar is shared by the cases; the forced refund of one
        // would otherwise make the following ones due.
        netBar.mustAutoReturn = c.mustAutoReturn;
        CActiveMember m = Online(now.addSecs(-3600));
        m.status = c.status;
        // Only -1000000 leaves the time unset. Another negative number sets a time ahead of now:
        // -60 means due in a minute.
        if (c.updateSecondsAgo != -1000000)
            m.updateTime = now.addSecs(-c.updateSecondsAgo);
        EXPECT_EQ(m.IsCheckDue(), c.due) << c.what;
    }
}

// The class text of a terminal record may be a number or a name. "0" resolves to class 1 here, "3"
// is looked up as an id and 金卡 as a name; a name that is not configured is kept as text with class
// id 0.
TEST_F(ActiveMemberTest, TerminalRecordClassTexts)
{
    netBar.userClasses = {{1, QStringLiteral("临时用户"), false}, {3, QStringLiteral("金卡"), true}};
    struct Case {
        QString classText;
        int classId;
        QString className;
    };
    const Case cases[] = {{QStringLiteral("0"), 1, QStringLiteral("临时用户")},
                          {QStringLiteral("3"), 3, QStringLiteral("金卡")},
                          {QStringLiteral("金卡"), 3, QStringLiteral("金卡")},
                          {QStringLiteral("无名"), 0, QStringLiteral("无名")}};
    for (const Case& c : cases) {
        StatusRecordFields f = WithMember(Terminal(QStringLiteral("PC01"), QStringLiteral("10.0.0.1")), 55,
                                          QStringLiteral("张三"), 800);
        // Replaces the class text WithMember left, so that each case controls it.
        f.userClassName = c.classText;
        f.refNo = 17;
        // Held in a variable because LoadFromTerminalRecord gets a bare pointer into these bytes.
        const QByteArray record = f.Build();
        CActiveMember m;
        // The record carries no remark, so the load has to write its own fields into the existing
        // member and leave the others alone. A load that reset the member first would lose this
        // text.
        m.remark = QStringLiteral("kept");
        m.LoadFromTerminalRecord(record.constData());
        EXPECT_EQ(m.userClassId, c.classId) << c.classText.toStdString();
        EXPECT_EQ(m.userClassName, c.className) << c.classText.toStdString();
        EXPECT_EQ(m.refNo, 17);
        EXPECT_EQ(m.status, 1);
        EXPECT_EQ(m.updateTime, now);
        EXPECT_EQ(m.remark, QStringLiteral("kept"));
    }
}

// ---- the list in memory ----

class MemberListMemoryTest : public ActiveMemberTest {
protected:
    // Sets the terminal through SetTermId and leaves the name empty, so a name found later in the
    // list must have come from elsewhere.
    CActiveMember Member(int id, const QString& netId, const QString& termId)
    {
        CActiveMember m;
        m.memberId = id;
        m.netId = netId;
        m.SetTermId(termId);
        return m;
    }
    // Each test gets a new fixture object and with it an empty list.
    CActiveMemberList list;
};

TEST_F(MemberListMemoryTest, LookupsAndChangedIds)
{
    data.memberNames.insert(2, QStringLiteral("从会员表"));
    list.AddOrUpdate(Member(1, QStringLiteral("A1234"), QStringLiteral("pc01")), false);
    list.AddOrUpdate(Member(2, QStringLiteral("B999"), QStringLiteral("PC02")), false);
    // The stored name comes from the list's worker: a change of member 2.
    ASSERT_TRUE(list.WaitForDbWork(std::chrono::seconds(5)));
    CActiveMember local = Member(3, QStringLiteral("L777"), QString());
    local.isLocal = 1;
    list.AddOrUpdate(local, false);
    list.AddOrUpdate(Member(1, QStringLiteral("A1234"), QStringLiteral("pc01")), false);

    CActiveMember m;
    // The net id state matches any part of an id without regard to case: "123" lies inside A1234
    // and gives 1, "l77" hits the local L777 and gives 2, and no match gives 0. FindByNetId below
    // wants the whole id, so b99 does not find B999.
    EXPECT_EQ(list.GetNetIdState(QStringLiteral("123")), 1);
    EXPECT_EQ(list.GetNetIdState(QStringLiteral("l77")), 2);
    EXPECT_EQ(list.GetNetIdState(QStringLiteral("C")), 0);
    ASSERT_TRUE(list.FindByNetId(QStringLiteral("b999"), m, true));
    EXPECT_EQ(m.name, QStringLiteral("从会员表"));
    EXPECT_FALSE(list.FindByNetId(QStringLiteral("b99"), m, true));
    ASSERT_TRUE(list.FindByTermId(QStringLiteral("PC01"), m, true));
    EXPECT_EQ(m.memberId, 1);
    EXPECT_TRUE(list.HasLocalUser());

    QList<int> changed;
    // PopChangedId hands the ids out oldest first and returns 0 when none is left, which ends the
    // loop; 0 can therefore not be a member's id.
    while (int id = list.PopChangedId())
        changed << id;
    // Changes are queued one by one and not merged. The second 2 is the worker storing the name,
    // placed before 3 because the test waited for the worker, and the last 1 is an update that
    // brought nothing new.
    EXPECT_EQ(changed, (QList<int>{1, 2, 2, 3, 1}));

    // A check-in time before 2011 leaves a record offline; a later one sets it.
    CActiveMember early = Member(4, QStringLiteral("E4"), QStringLiteral("PC04"));
    early.isOnline = 0;
    early.checkinTime = QDateTime(QDate(2010, 12, 31), QTime(23, 0));
    list.AddOrUpdate(early, false);
    ASSERT_TRUE(list.FindByMemberId(4, m));
    EXPECT_EQ(m.isOnline, 0);
    early.checkinTime = QDateTime(QDate(2011, 1, 2), QTime(0, 0));
    list.AddOrUpdate(early, false);
    ASSERT_TRUE(list.FindByMemberId(4, m));
    EXPECT_EQ(m.isOnline, 1);
}

// The member of a terminal, found by a copy and read in place, the reads
// with a note kept for each terminal (as the link keeps one): the note
// never hides a change.
TEST_F(MemberListMemoryTest, TerminalLookupFollowsMovesCaseAndSharedTerminals)
{
    CActiveMember m;
    // Keyed by the exact spelling, so "PC01" and "Pc01" have separate notes. They live through the
    // whole test, so later lookups meet notes taken before a move or a removal.
    QHash<QString, MemberNote> notes;
    // Looks a terminal up by copy and by reading in place, requires both to agree, and returns the
    // member id or 0. The copy stays in `m`, where the caller can check further fields.
    const auto on = [&](const QString& termId) {
        const int found = list.FindByTermId(termId, m, true) ? m.memberId : 0;
        // The first read may meet an old or empty note, the second the note just used, and the
        // third has none. Both pointers stay good because the second access finds the key already
        // present and inserts nothing.
        for (MemberNote* note : {&notes[termId], &notes[termId], static_cast<MemberNote*>(nullptr)}) {
            int read = 0;
            const bool seen = list.ReadByTermId(termId, [&read](const CActiveMember& x) { read = x.memberId; }, note);
            EXPECT_EQ(seen, found != 0) << qPrintable(termId);
            EXPECT_EQ(read, found) << qPrintable(termId);
        }
        return found;
    };
    list.AddOrUpdate(Member(1, QStringLiteral("A1"), QStringLiteral("pc01")), false);
    list.AddOrUpdate(Member(2, QStringLiteral("A2"), QStringLiteral("PC02")), false);
    EXPECT_EQ(on(QStringLiteral("PC01")), 1);
    EXPECT_EQ(on(QStringLiteral("Pc01")), 1);
    EXPECT_EQ(on(QStringLiteral("pc02")), 2);
    // The start of a terminal id is no match.
    EXPECT_EQ(on(QStringLiteral("PC0")), 0);

    // Moves through the list's changes; the record found is the current one.
    list.AddOrUpdate(Member(1, QStringLiteral("A1"), QStringLiteral("PC03")), false);
    EXPECT_EQ(on(QStringLiteral("PC01")), 0);
    EXPECT_EQ(on(QStringLiteral("pc03")), 1);
    EXPECT_EQ(m.termId, QStringLiteral("PC03"));
    // This changes the record inside the list, not through AddOrUpdate, and the lookup by terminal
    // must follow all the same.
    EXPECT_TRUE(list.UpdateIfPresent(1, [](CActiveMember& x) { x.SetTermId(QStringLiteral("pc04")); }, false));
    EXPECT_EQ(on(QStringLiteral("PC03")), 0);
    EXPECT_EQ(on(QStringLiteral("PC04")), 1);
    // Only the case changes: still found either way.
    EXPECT_TRUE(list.UpdateIfPresent(1, [](CActiveMember& x) { x.termId = QStringLiteral("PC04"); }, false));
    // The change above assigned termId directly, so the lookup may not rely on SetTermId having
    // been called.
    EXPECT_EQ(on(QStringLiteral("pc04")), 1);
    EXPECT_EQ(m.termId, QStringLiteral("PC04"));

    // Two members on one terminal: the one who took it last is its member,
    // an update of the other changes nothing, and when the last one moves
    // on the other is found again.
    list.AddOrUpdate(Member(2, QStringLiteral("A2"), QStringLiteral("pc04")), false);
    EXPECT_EQ(on(QStringLiteral("PC04")), 2);
    CActiveMember first = Member(1, QStringLiteral("A1"), QStringLiteral("PC04"));
    // The remark shows that member 1's update was stored although the terminal still answers with
    // member 2.
    first.remark = QStringLiteral("still here");
    list.AddOrUpdate(first, false);
    EXPECT_EQ(on(QStringLiteral("PC04")), 2);
    list.AddOrUpdate(Member(2, QStringLiteral("A2"), QString()), false);
    EXPECT_EQ(on(QStringLiteral("PC04")), 1);
    EXPECT_EQ(m.remark, QStringLiteral("still here"));

    // Many members added: the map grows and moves its records.
    for (int id = 100; id < 1100; ++id)
        list.AddOrUpdate(Member(id, QStringLiteral("B%1").arg(id), QStringLiteral("X%1").arg(id)), false);
    // A position remembered before the growth would now point to the wrong place, so a record from
    // before it is looked up as well as a new one.
    EXPECT_EQ(on(QStringLiteral("PC04")), 1);
    EXPECT_EQ(on(QStringLiteral("X500")), 500);
    EXPECT_TRUE(list.UpdateIfPresent(500, [](CActiveMember& x) { x.SetTermId(QString()); }, false));
    EXPECT_EQ(on(QStringLiteral("X500")), 0);
    // Taking one member off a terminal must not disturb its neighbour.
    EXPECT_EQ(on(QStringLiteral("X501")), 501);

    // The notes still remember member 1 on PC04. Emptying the list has to make them worthless, and
    // a new member on the same terminal must then be found through them.
    list.RemoveAll();
    EXPECT_EQ(on(QStringLiteral("PC04")), 0);
    list.AddOrUpdate(Member(3, QStringLiteral("A3"), QStringLiteral("PC04")), false);
    EXPECT_EQ(on(QStringLiteral("PC04")), 3);
}

// The name comes from the member table through the list's worker and is then remembered, so
// reports in quick succession cost one read in total. A changed name in the table is picked up
// only after ForgetMemberName.
TEST_F(MemberListMemoryTest, StoredNameIsReadOnceUntilTheMemberIsForgotten)
{
    data.memberNames.insert(2, QStringLiteral("从会员表"));
    for (int i = 0; i < 3; ++i)
        list.AddOrUpdate(Member(2, QStringLiteral("B999"), QStringLiteral("PC02")), false);
    ASSERT_TRUE(list.WaitForDbWork(std::chrono::seconds(5)));
    // These reports have no name either; it is filled from what was remembered, and the read count
    // stays at one.
    for (int i = 0; i < 3; ++i)
        list.AddOrUpdate(Member(2, QStringLiteral("B999"), QStringLiteral("PC02")), false);
    CActiveMember m;
    ASSERT_TRUE(list.FindByMemberId(2, m));
    EXPECT_EQ(m.name, QStringLiteral("从会员表"));
    EXPECT_EQ(data.nameReads.load(), 1);

    data.memberNames.insert(2, QStringLiteral("改了名"));
    ForgetMemberName(2); // as a check-in does
    list.AddOrUpdate(Member(2, QStringLiteral("B999"), QStringLiteral("PC02")), false);
    ASSERT_TRUE(list.WaitForDbWork(std::chrono::seconds(5)));
    ASSERT_TRUE(list.FindByMemberId(2, m));
    EXPECT_EQ(m.name, QStringLiteral("改了名"));
    EXPECT_EQ(data.nameReads.load(), 2);
}

// A read of the member table that failed (the database could not be
// reached) leaves the report's name; the reports meanwhile do not read
// again (the worker pauses), until the pause has passed or the database
// has answered since; then the name is read. A member the table has no row
// of is read once.
TEST_F(MemberListMemoryTest, AFailedNameReadIsTriedAgainWhenTheDatabaseAnswersOrAfterThePause)
{
    const auto reads = [this] { return data.nameReads.load(); };
    // Longer than the test can run, so that in this first part only an answer from the database,
    // not the passing of time, can start another read.
    list.DbWorker().SetRetryPause(std::chrono::hours(1));
    data.memberNames.insert(4, QStringLiteral("从会员表"));
    data.memberNames.insert(6, QStringLiteral("六号"));
    data.nameReadFails = true;
    CActiveMember reported = Member(4, QStringLiteral("D4"), QStringLiteral("PC04"));
    reported.name = QStringLiteral("终端报的名");
    CActiveMember other = Member(6, QStringLiteral("F6"), QStringLiteral("PC06"));
    CActiveMember m;
    for (int i = 0; i < 100; ++i) {
        list.AddOrUpdate(reported, false);
        list.AddOrUpdate(other, false);
    }
    ASSERT_TRUE(WaitFor([&] { return reads() >= 1; }));
    // Leaves the worker time in which a wrong second read would show up in the count.
    QThread::msleep(300);
    ASSERT_TRUE(list.FindByMemberId(4, m));
    EXPECT_EQ(m.name, QStringLiteral("终端报的名"));
    // The failure for one member pauses the worker for all: the other member's read waits too. 200
    // reports leave just two pending reads, one for each member.
    EXPECT_EQ(reads(), 1);
    EXPECT_EQ(list.DbWorker().PendingNameReads(), 2);

    // The database answered meanwhile: read at once, and kept.
    data.nameReadFails = false;
    // Stands for a successful answer elsewhere in the program, which ends the pause although its
    // hour has hardly begun.
    ++data.answers;
    ASSERT_TRUE(list.WaitForDbWork(std::chrono::seconds(5)));
    ASSERT_TRUE(list.FindByMemberId(4, m));
    EXPECT_EQ(m.name, QStringLiteral("从会员表"));
    ASSERT_TRUE(list.FindByMemberId(6, m));
    EXPECT_EQ(m.name, QStringLiteral("六号"));
    // One failed read and one successful read for each of the two members.
    EXPECT_EQ(reads(), 3);
    for (int i = 0; i < 3; ++i)
        list.AddOrUpdate(reported, false);
    EXPECT_EQ(reads(), 3);

    // Without an answer, the read is tried again once the pause is over.
    list.DbWorker().SetRetryPause(std::chrono::milliseconds(50));
    data.nameReadFails = true;
    data.memberNames.insert(7, QStringLiteral("七号"));
    list.AddOrUpdate(Member(7, QStringLiteral("G7"), QStringLiteral("PC07")), false);
    // Three reads have been made so far. Reaching five needs two more failing ones, and no answer
    // has come in between, so the second can only be due to the 50 ms pause running out.
    ASSERT_TRUE(WaitFor([&] { return reads() >= 5; }));
    data.nameReadFails = false;
    ASSERT_TRUE(list.WaitForDbWork(std::chrono::seconds(5)));
    ASSERT_TRUE(list.FindByMemberId(7, m));
    EXPECT_EQ(m.name, QStringLiteral("七号"));

    // No row: an answer, kept like a name.
    const int before = reads();
    // Waiting inside the loop makes the second report arrive after the empty answer was stored; it
    // must then cause no read.
    for (int i = 0; i < 2; ++i) {
        list.AddOrUpdate(Member(5, QStringLiteral("E5"), QStringLiteral("PC05")), false);
        ASSERT_TRUE(list.WaitForDbWork(std::chrono::seconds(5)));
    }
    EXPECT_EQ(reads(), before + 1);
}

// A deposit sum takes in the members of one register and is cut down to whole hundreds. Local
// users are summed apart, and those of a member class are left out.
TEST_F(MemberListMemoryTest, DepositsAreRoundedDownPerCashRegister)
{
    auto add = [&](int id, int lastNetBarId, int paid, bool local) {
        CActiveMember m = Member(id, QStringLiteral("N%1").arg(id), QString());
        m.userClassId = 1; // a temporary user class
        m.lastNetBarId = lastNetBarId;
        m.advancePayment = paid;
        m.isLocal = local;
        list.AddOrUpdate(m, false);
    };
    add(1, 1, 1000, false);
    add(2, 0, 999, false);
    add(3, 2, 5000, false);
    add(4, 1, 700, true);
    CActiveMember member = Member(5, QStringLiteral("M5"), QString());
    member.userClassId = 2; // a member class
    member.lastNetBarId = 1;
    member.advancePayment = 10000;
    list.AddOrUpdate(member, false);
    // 1000 + 999 = 1999, cut to 1900. The 999 belongs to register id 0, which counts towards
    // register 1. The local 700 and the member's 10000 are not in it.
    EXPECT_EQ(list.GetTempUserDeposit(1), 1900);
    EXPECT_EQ(list.GetTempUserDeposit(2), 5000);
    EXPECT_EQ(list.GetLocalUserDeposit(1), 700);
}

TEST_F(MemberListMemoryTest, SearchPrefersExactThenLowestTerminal)
{
    // Gives control over the three things that decide a search: the terminal's text, the age of
    // the last update and the online flag.
    auto add = [&](int id, const QString& term, int secondsAgo, bool online) {
        CActiveMember m = Member(id, QStringLiteral("N%1").arg(id), term);
        m.updateTime = now.addSecs(-secondsAgo);
        m.isOnline = online;
        list.AddOrUpdate(m, false);
    };
    add(1, QStringLiteral("PC10"), 10, true);
    add(2, QStringLiteral("PC11"), 5, true);
    add(3, QStringLiteral("PC1"), 100, true);
    add(4, QStringLiteral("pc1"), 1, false);
    CActiveMember m;
    // The case is ignored, so PC1 and pc1 both match exactly. Among exact matches the newer update
    // wins even though that member is offline.
    ASSERT_TRUE(list.Search(QStringLiteral("pc1"), m, false));
    EXPECT_EQ(m.memberId, 4); // two exact matches: the latest update
    ASSERT_TRUE(list.Search(QStringLiteral("PC1"), m, true));
    EXPECT_EQ(m.memberId, 4);
    // No exact match: the lowest terminal; of its ties the online one,
    // whatever the order in which the map holds them.
    ASSERT_TRUE(list.Search(QStringLiteral("C1"), m, false));
    // "C1" is part of all four terminals. PC1 and pc1 come first and tie; here being online
    // decides, so member 3 wins although member 4 was updated later.
    EXPECT_EQ(m.memberId, 3);
    EXPECT_FALSE(list.Search(QStringLiteral("PC9"), m, false));
}

TEST_F(MemberListMemoryTest, RoomHelpersAndPendingNotices)
{
    CActiveMember owner = Member(10, QStringLiteral("OWNER"), QStringLiteral("R01"));
    owner.pcClass = 3;
    // An owner is known by a room member id equal to the own member id; guests carry the owner's
    // id.
    owner.roomMemberId = 10;
    CActiveMember guest = Member(11, QStringLiteral("GUEST"), QStringLiteral("R02"));
    guest.pcClass = 3;
    guest.roomMemberId = 10;
    // In the same area but without a room member id, so neither the user count nor the member list
    // below may include this one.
    CActiveMember away = Member(12, QStringLiteral("AWAY"), QString());
    away.pcClass = 3;
    list.AddOrUpdate(owner, false);
    list.AddOrUpdate(guest, false);
    list.AddOrUpdate(away, false);

    CRoomInfo room;
    room.pcClass = 3;
    room.memberId = 10;
    ASSERT_TRUE(list.FillRoomInfo(room));
    EXPECT_EQ(room.userCount, 2);
    EXPECT_EQ(room.ownerNetId, QStringLiteral("OWNER"));
    // A room without an area and an owner can't be filled in.
    CRoomInfo none;
    EXPECT_FALSE(list.FillRoomInfo(none));
    int ownerId = 0;
    ASSERT_TRUE(list.GetRoomOwnerOfArea(3, ownerId));
    EXPECT_EQ(ownerId, 10);
    QList<int> ids;
    ASSERT_TRUE(list.GetRoomMembers(10, ids));
    // The list promises no order, so the ids are sorted before they are compared.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (QList<int>{10, 11}));
    // 0 means no room, and must not collect the members who are in none.
    EXPECT_FALSE(list.GetRoomMembers(0, ids));

    // The list reads this variable through the lambda, so assigning to it moves the list's clock
    // in milliseconds.
    quint32 tick = 1000;
    list.SetTickSource([&tick] { return tick; });
    list.AddPendingBundleNotice({10, 0, 0, 1000});
    list.AddPendingBundleNotice({10, 0, 0, 5000}); // already pending: kept as it was
    list.AddPendingBundleNotice({99, 0, 0, 1000}); // not in the list: dropped at the next run
    ASSERT_EQ(list.PendingBundleNotices().size(), 2);
    EXPECT_EQ(list.PendingBundleNotices().first().tick, 1000u);
    // Run at tick 1000, the very tick of the notice: member 10's is not old enough to be sent
    // again, while the one for 99 goes.
    list.ResendPendingBundleNotices();
    ASSERT_EQ(list.PendingBundleNotices().size(), 1);
    EXPECT_EQ(list.PendingBundleNotices().first().resendCount, 0); // within 8 s
    int runs = 0;
    // 9001 is 8001 ms after the notice, just past the wait, and steps of 10000 ms keep it overdue
    // on each run. The loop ends when the notice is dropped, on the seventh run.
    for (tick = 9001; list.PendingBundleNotices().size() == 1; tick += 10000)
        list.ResendPendingBundleNotices(), ++runs;
    EXPECT_EQ(runs, 7); // six resends, then dropped
}

} // namespace
