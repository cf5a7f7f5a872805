// The online-member list on the real database (table activemember) and its
// check thread against the simulated billing center on 127.0.0.1.

#include "center/commands/commands.h"
#include "center/link/centerenv.h"
#include "core/db/nomidal.h"
#include "core/db/updatedbthread.h"
#include "centerlinktest.h"
#include "dbfixture.h"
#include "sim/center/simcenter.h"
#include "terminals/activememberlist.h"
#include "terminals_fixture.h"

#include <atomic>
#include <functional>

using namespace nomi::terminals;
using namespace nomi::terminals::testing;
using nomi::center::CenterLink;
using nomi::sim::SimCenter;

namespace {

// The scratch database and the update thread are both given this name and have to agree on it.
const QString kDatabase = QStringLiteral("nomi_test_memberlist");

// The current cashier on duty at the simulated center: fills operator,
// cash register and duty like the program's cashier does. `before` runs
// before each request (a stand-in for what the GUI thread does meanwhile).
class SimCashier final : public IMemberCheckCashier {
public:
    // The list's thread reads this plain flag, so the tests change it while that thread is
    // stopped.
    bool onDuty = true;
    int dutyId = 0;
    // The hook may call back into the list, so the list must not hold its lock while it asks the
    // cashier.
    std::function<void(const QString& command, CServletMethod& method)> before;

    bool IsOnDuty() const override { return onDuty; }
    bool IDCheckCard(CCheckCardMethod& m) override
    {
        m.SetText(QStringLiteral("Operator"), QStringLiteral("alice"));
        return run(QStringLiteral("IDCheckCard"), m);
    }
    bool BalanceNew(CBalanceNewMethod& m) override { return run(QStringLiteral("BalanceNew"), m); }
    bool RoomCheckout(CRoomCheckoutMethod& m) override
    {
        // The operator, register and duty are filled in before run(), so the hook and the center
        // both see the complete request.
        fill(m);
        return run(QStringLiteral("RoomCheckout"), m);
    }
    bool Deregister(CDeregisterMethod& m) override
    {
        fill(m);
        return run(QStringLiteral("Deregister"), m);
    }

private:
    void fill(CServletMethod& m)
    {
        m.SetOperator(QStringLiteral("alice"));
        m.SetText(QStringLiteral("Operator"), QStringLiteral("alice"));
        // Register and duty must be those SetUp() opened at the center: register 3, and the duty
        // number the center gave back.
        m.SetCashRegisterId(3);
        m.SetDutyId(quint32(dutyId));
    }
    bool run(const QString& name, CServletMethod& m)
    {
        if (before)
            before(name, m);
        return m.Execute();
    }
};

// The cashier operations as far as the list can do them itself: account
// closing through the test's cashier, check-outs that remove the member,
// local mode in memory and the output bar's records kept. (The program's
// operations on the real cashier are tested in test_checkwiring.cpp.)
class RecordingOps final : public IMemberCheckOps {
public:
    explicit RecordingOps(CActiveMemberList& list) : m_list(list) {}
    int LocalModeState() const override { return m_state; }
    void SetLocalModeState(int state) override { m_state = state; }
    bool CanAutoRefund(const CBalanceNewMethod&) override { return false; }
    // Returns 1 when the account is closed and 0 when it is not. On 0 the member stays in the
    // list, so a later pass can try again.
    int DeregisterUser(CBalanceNewMethod& b) override
    {
        CDeregisterMethod deregister;
        deregister.SetMemberId(b.GetMemberIdSet());
        deregister.SetCardId(b.GetParam(QStringLiteral("Cardid")));
        deregister.SetUInt(QStringLiteral("returnMode"), 0);
        deregister.SetPassword(CenterLink::instance().config()->AccountPlaceholder());
        // Two failures count alike: no answer at all, and an answer with a status other than 0.
        // The member is removed after the center has confirmed, not before.
        if (!m_list.CheckCashier()->Deregister(deregister) || deregister.GetStatus() != 0)
            return 0;
        m_list.RemoveMember(int(b.GetMemberIdSet()));
        record(5);
        return 1;
    }
    int LocalCheckOut(const CActiveMember& member, const QDateTime&) override
    {
        // The kind tells the two cases apart in kinds(): 15 for a member, 14 for a user who is
        // none. Local users are recorded as 12.
        record(member.IsMember() ? 15 : 14);
        return m_list.RemoveMember(member.memberId) ? 1 : 0;
    }
    int LocalCheckOutLocalUser(const CActiveMember& member) override
    {
        record(12);
        return m_list.RemoveMember(member.memberId) ? 1 : 0;
    }
    void SendOperationRecord(const COperationRecord& r) override
    {
        // Records can come from the list's check thread while the test reads them, so the vectors
        // share one mutex.
        std::lock_guard lock(mutex);
        records << r;
    }
    bool StoreReturned(const CReturnedInfo& row) override
    {
        std::lock_guard lock(mutex);
        returned << row;
        return true;
    }
    void TellCashier(const QString& text) override
    {
        std::lock_guard lock(mutex);
        told << text;
    }
    QList<int> kinds()
    {
        std::lock_guard lock(mutex);
        QList<int> k;
        for (const auto& r : records)
            k << r.operationType;
        return k;
    }
    std::mutex mutex;
    QList<COperationRecord> records;
    QList<CReturnedInfo> returned;
    QStringList told;

private:
    // Goes through SendOperationRecord(), which takes the mutex itself; a caller already holding
    // it would block for good.
    void record(int kind)
    {
        COperationRecord r;
        r.operationType = kind;
        SendOperationRecord(r);
    }
    // The list owns a share of this object while the object refers back to the list, so it must
    // not be used once the list is gone.
    CActiveMemberList& m_list;
    std::atomic<int> m_state{0};
};

class MemberListDbTest : public TerminalsTest {
protected:
    void SetUp() override
    {
        TerminalsTest::SetUp();
        REQUIRE_DATABASE();
        // The flag decides what becomes of someone offline: class 1 is taken off the list, while
        // class 2 stays for its remaining money or its refund.
        netBar.userClasses = {{1, QStringLiteral("会员"), true}, {2, QStringLiteral("临时卡"), false}};
        // The name turns up again in the remark of the room refund record.
        netBar.pcClasses.insert(3, QStringLiteral("包间一"));
        db = std::make_unique<dbtest::ScratchDatabase>(kDatabase, true);
        ASSERT_TRUE(db->ok()) << db->error().toStdString();
        dal = std::make_unique<CNomiDAL>(db->connectionString());
        {
            // The update brings the empty database to the current tables and is waited for, since
            // the list made below writes to them at once.
            CUpdateDBThread update(dal.get(), kDatabase);
            ASSERT_TRUE(update.Start(0));
            update.Wait();
        }
        list = std::make_unique<CActiveMemberList>(dal.get());
        ops = std::make_shared<RecordingOps>(*list);
        list->SetCheckOps(ops);
        list->SetCheckCashier(cashier);
        // With periods this short the check thread goes over the list several times within one
        // wait of a test.
        list->SetCheckPeriods(std::chrono::milliseconds(1), std::chrono::milliseconds(0));

        center = SimCenter::fromFile(QStringLiteral(NOMI_TEST_SOURCE_DIR "/members-center.json"));
        ASSERT_TRUE(center && center->start());
        // The link is one object for the whole process, so what is set here would reach later
        // tests if TearDown() did not restore it.
        auto& link = CenterLink::instance();
        link.setConfig(centertest::loopbackConfig(center->port(), center->port()));
        link.setHooks(std::make_shared<nomi::center::RecordingCenterHooks>());
        link.setTransport(nullptr);
        link.resetState();
        link.setSerialSource([this] { return ++serial; });
        link.setTimeouts(2000, 2000, 2000, 10);
        nomi::center::setCenterLogSink([](quint32, const QString&) {}, [](quint32) { return false; });

        // The login and the start of duty count as requests at the center, so a test that looks at
        // the total starts from 2.
        CCashRegisterLoginMethod login;
        login.SetCashRegisterId(3);
        login.SetUserId(QStringLiteral("alice"));
        login.SetPassword(QStringLiteral("secret"));
        ASSERT_TRUE(login.Execute());
        COnDutyMethod duty;
        duty.SetShiftName(1);
        duty.SetOperator(QStringLiteral("alice"));
        duty.SetCashRegisterId(3);
        ASSERT_TRUE(duty.Execute());
        cashier->dutyId = duty.GetDutyId();
    }
    void TearDown() override
    {
        // The check thread stops first because it still uses the cashier, the link and the center.
        // A SetUp() that ended early leaves the list or the center null, hence the two tests.
        if (list)
            list->Terminate(CThread::kInfinite);
        centertest::restoreCenterLink();
        if (center)
            center->stop();
        TerminalsTest::TearDown();
    }

    // A member as the list holds it after a terminal report, with an update
    // older than the stale limit.
    CActiveMember Reported(int id, const QString& netId, int classId, int balance)
    {
        CActiveMember m;
        m.memberId = id;
        m.netId = netId;
        m.name = QStringLiteral("M%1").arg(id);
        m.SetUserClassId(classId);
        // The terminal follows from the member ID, so two members made here do not claim the same
        // terminal.
        m.SetTermId(QStringLiteral("PC%1").arg(id));
        m.checkinTime = now.addSecs(-3600);
        // 400 seconds makes the member due at the next CheckAll(). A test that wants a member
        // passed over sets the update time to now.
        m.updateTime = now.addSecs(-400);
        m.status = 1;
        m.isActive = 1;
        // Amounts are in hundredths, so 3000 stands for 30.00. Both amounts start out equal, so a
        // later difference shows what a test or the center changed.
        m.lastRemainAmount = balance;
        m.advancePayment = balance;
        m.refNo = 7;
        return m;
    }
    // The database once the list's worker has written what it was given.
    dbtest::ScratchDatabase* settledDb()
    {
        // The list hands its writes to the worker and returns, so reading the table without this
        // wait could find the state before the last change.
        EXPECT_TRUE(list->WaitForDbWork(std::chrono::seconds(10)));
        return db.get();
    }
    QString column(int memberId, const char* name)
    {
        // The column name is one of the test's own constants; the value is bound.
        return settledDb()->scalar(QStringLiteral("select %1 from activemember where memberId = ?").arg(QLatin1String(name)),
                          {memberId});
    }
    CActiveMember find(int id)
    {
        CActiveMember m;
        // A member not found is reported with its ID, and the caller then gets an empty record
        // rather than an exception.
        EXPECT_TRUE(list->FindByMemberId(id, m)) << id;
        return m;
    }
    bool has(int id)
    {
        CActiveMember m;
        return list->FindByMemberId(id, m);
    }

    // The order matters at the end: members are destroyed from the last to the first, so the list
    // goes before the data layer it writes through, and that before the database.
    std::unique_ptr<dbtest::ScratchDatabase> db;
    std::unique_ptr<CNomiDAL> dal;
    std::unique_ptr<CActiveMemberList> list;
    std::shared_ptr<RecordingOps> ops;
    std::shared_ptr<SimCashier> cashier = std::make_shared<SimCashier>();
    std::unique_ptr<SimCenter> center;
    // Requests come from the test and from the check thread, so the serial is counted atomically.
    std::atomic<int> serial{0};
};

TEST_F(MemberListDbTest, ChangesPersistAcrossAReload)
{
    // First seen through a terminal report: the save inserts the row with
    // the member's own refNo.
    CActiveMember reported = Reported(1001, QStringLiteral("A1000001"), 1, 3000);
    // Differs from the 7 that Reported() gives, so the row's 17 can only be this member's own
    // number.
    reported.refNo = 17;
    reported.remark = QStringLiteral("靠窗");
    reported.creditProcess = QStringLiteral("30.00");
    list->AddOrUpdate(reported, true);
    EXPECT_EQ(column(1001, "refNo"), QStringLiteral("17"));
    EXPECT_EQ(settledDb()->scalar(QStringLiteral("select count(*) from activemember where memberId = 1001")), QStringLiteral("1"));

    // Traced through both calls: 3000 + 1000 + 150 - 250 gives the advance payment of 3900. The
    // last remaining amount takes just the deduction, 3000 - 250 = 2750, and the text gains one
    // piece for each of the three amounts.
    EXPECT_TRUE(list->UpdateBalance(1001, 1000, 150, 0));
    EXPECT_TRUE(list->UpdateBalance(1001, 0, 0, 250));
    EXPECT_EQ(column(1001, "creditProcess"), QStringLiteral("30.00+10送1.5-2.5"));
    EXPECT_EQ(column(1001, "advancePayment"), QStringLiteral("3900"));

    // Local users have negative IDs, and their class 9999 is not among the configured ones; the
    // reload has to keep it all the same.
    CActiveMember local = Reported(-3, QStringLiteral("L0003"), 9999, 1000);
    local.isLocal = 1;
    local.policyInfo.clear();
    list->AddOrUpdate(local, true);
    list->AddOrUpdate(Reported(1004, QStringLiteral("A1000004"), 1, 100), true);
    // A row with member ID 0 belongs to nobody. It is put in behind the list's back, and the count
    // below expects it gone together with the row of 1004.
    ASSERT_EQ(settledDb()->exec(QStringLiteral("insert into activemember (memberId, netId) values (0, 'stray')")), QString());
    EXPECT_TRUE(list->RemoveMember(1004));
    EXPECT_FALSE(list->RemoveMember(4242));
    EXPECT_EQ(settledDb()->scalar(QStringLiteral("select count(*) from activemember where memberId in (0, 1004)")), QStringLiteral("0"));

    // The second list reads the table directly, so the first one's queue must be empty before it
    // loads.
    settledDb();
    CActiveMemberList reloaded(dal.get());
    auto reloadOps = std::make_shared<RecordingOps>(reloaded);
    // The operations are set before loading because LoadFromDb() reports a local user it finds by
    // setting the local mode through them.
    reloaded.SetCheckOps(reloadOps);
    ASSERT_TRUE(reloaded.LoadFromDb());
    EXPECT_EQ(reloaded.GetCount(), 2);
    CActiveMember back;
    ASSERT_TRUE(reloaded.FindByMemberId(1001, back));
    EXPECT_EQ(back.refNo, 17);
    EXPECT_EQ(back.remark, QStringLiteral("靠窗"));
    EXPECT_EQ(back.advancePayment, 3900);
    EXPECT_EQ(back.lastRemainAmount, 2750);
    EXPECT_EQ(back.termId, QStringLiteral("PC1001"));
    EXPECT_EQ(back.checkinTime, reported.checkinTime);
    EXPECT_EQ(back.isOnline, 1);
    ASSERT_TRUE(reloaded.FindByMemberId(-3, back));
    EXPECT_EQ(back.userClassId, 9999); // a local user takes its row's class
    EXPECT_EQ(reloadOps->LocalModeState(), 2); // a local user found at start: recovery
}

TEST_F(MemberListDbTest, ANameLongerThanItsColumnIsStoredCut)
{
    // A terminal's report may carry a name longer than the row's column (50
    // characters): the row lands with the name cut, on a strict server too.
    CActiveMember reported = Reported(1001, QStringLiteral("A1000001"), 1, 3000);
    // The character takes three bytes in UTF-8, so 50 of them are 150 bytes: the cut counts
    // characters, not bytes.
    reported.name = QString(60, QChar(u'名'));
    list->AddOrUpdate(reported, true);
    EXPECT_EQ(column(1001, "name"), QString(50, QChar(u'名')));
}

TEST_F(MemberListDbTest, ALeavingMemberLeavesTheTerminalAndIsReadAgainWhenBack)
{
    data.memberNames.insert(1001, QStringLiteral("甲"));
    list->AddOrUpdate(Reported(1001, QStringLiteral("A1000001"), 1, 3000), false);
    // The name is looked up by the worker, not by the report itself; the wait makes sure it has
    // arrived before the second report.
    settledDb();
    // This report again carries the helper's name M1001. The name read from the local data must
    // stay, and it must not be read a second time.
    list->AddOrUpdate(Reported(1001, QStringLiteral("A1000001"), 1, 2900), false);
    CActiveMember m;
    ASSERT_TRUE(list->FindByTermId(QStringLiteral("pc1001"), m, true));
    EXPECT_EQ(m.name, QStringLiteral("甲"));
    EXPECT_EQ(data.nameReads.load(), 1);

    // The terminal's member read in place, with a note kept as the link
    // keeps one: the removal and the return are seen through it.
    MemberNote note;
    const auto readName = [&] {
        QString name;
        // The callback sees the member in place inside the list, so the name is copied out instead
        // of keeping a reference.
        return list->ReadByTermId(QStringLiteral("PC1001"), [&name](const CActiveMember& x) { name = x.name; }, &note)
                   ? name
                   : QStringLiteral("(none)");
    };
    EXPECT_EQ(readName(), QStringLiteral("甲"));

    EXPECT_TRUE(list->RemoveMember(1001));
    EXPECT_FALSE(list->FindByTermId(QStringLiteral("PC1001"), m, true));
    EXPECT_EQ(readName(), QStringLiteral("(none)"));
    // A changed name tells a fresh read from a remembered one: if the list had kept the old name
    // past the removal, the first one would come back.
    data.memberNames.insert(1001, QStringLiteral("乙"));
    list->AddOrUpdate(Reported(1001, QStringLiteral("A1000001"), 1, 3000), false);
    settledDb();
    ASSERT_TRUE(list->FindByTermId(QStringLiteral("PC1001"), m, true));
    EXPECT_EQ(m.name, QStringLiteral("乙"));
    EXPECT_EQ(readName(), QStringLiteral("乙"));
    EXPECT_EQ(data.nameReads.load(), 2);
}

TEST_F(MemberListDbTest, APassRemovesUpdatesAndRefundsAsTheCenterSays)
{
    list->AddOrUpdate(Reported(1001, QStringLiteral("A1000001"), 1, 15000), true); // online at the center
    list->AddOrUpdate(Reported(1002, QStringLiteral("T0000002"), 2, 600), true);   // offline, money left
    list->AddOrUpdate(Reported(1003, QStringLiteral("T0000003"), 2, 0), true);     // offline, nothing left
    list->AddOrUpdate(Reported(1004, QStringLiteral("A1000004"), 1, 3000), true);  // member, offline
    list->AddOrUpdate(Reported(2999, QStringLiteral("GONE0001"), 1, 100), true);   // unknown card
    CActiveMember fresh = Reported(1006, QStringLiteral("A1000006"), 1, 800);
    fresh.updateTime = now;                                                       // not due
    list->AddOrUpdate(fresh, true);

    list->CheckAll();
    EXPECT_FALSE(has(1004));
    EXPECT_FALSE(has(2999));
    EXPECT_EQ(settledDb()->scalar(QStringLiteral("select count(*) from activemember where memberId in (1004, 2999)")), QStringLiteral("0"));

    const CActiveMember online = find(1001);
    EXPECT_EQ(online.status, 2);
    // The member had paid 15000 and the center reports 12000 left, so 3000 is entered as used.
    EXPECT_EQ(online.lastRemainAmount, 12000);
    EXPECT_EQ(online.amount, 3000);
    EXPECT_EQ(column(1001, "status"), QStringLiteral("2"));
    EXPECT_EQ(column(1001, "amount"), QStringLiteral("3000"));

    // Someone offline with money left is taken from the terminal but stays listed with the
    // center's 500, not the 600 of the report.
    const CActiveMember withMoney = find(1002);
    EXPECT_EQ(withMoney.status, 0);
    EXPECT_EQ(withMoney.termId, QString());
    EXPECT_EQ(withMoney.isActive, 0);
    EXPECT_EQ(withMoney.lastRemainAmount, 500);

    EXPECT_EQ(find(1003).status, 3); // waits for the refund
    EXPECT_EQ(find(1006).status, 1);
    // Five of the six are asked: 1006 was updated just now and is passed over.
    EXPECT_EQ(center->requestCount(QStringLiteral("IDCheckCard")), 5);

    // The next check of the waiting user closes its account.
    CActiveMember waiting = find(1003);
    // Rather than letting time pass, the test moves the update time back by 31 minutes. The record
    // was read from the list, so it still carries status 3 when it is put back.
    waiting.updateTime = now.addSecs(-31 * 60);
    list->AddOrUpdate(waiting, true);
    list->CheckAll();
    EXPECT_FALSE(has(1003));
    // The center has no value for a deleted account, which reads as -1.
    EXPECT_EQ(center->stateValue(QStringLiteral("member:1003:cash")), -1); // gone at the center
    EXPECT_EQ(ops->kinds(), QList<int>{5});
}

TEST_F(MemberListDbTest, FailedRequestsChangeNothing)
{
    // A pass that gets its answers removes both of these members, so their staying shows that a
    // failure was not taken for an answer.
    list->AddOrUpdate(Reported(1004, QStringLiteral("A1000004"), 1, 3000), true);
    list->AddOrUpdate(Reported(2999, QStringLiteral("GONE0001"), 1, 100), true);
    center->setDown(true);
    list->CheckAll();
    EXPECT_TRUE(has(1004));
    EXPECT_TRUE(has(2999));

    center->setDown(false);
    // An answered error must not be read as offline either. The center knows the command as
    // IDBalanceNew, while the cashier's hook sees it as BalanceNew.
    center->setStatus(QStringLiteral("IDBalanceNew"), 7);
    list->CheckAll();
    EXPECT_TRUE(has(1004));
    EXPECT_EQ(find(1004).status, 1);
    // With status 1 the member is dropped. The update time was not moved in between: failed checks
    // leave a member due, so the next pass asks again.
    center->setStatus(QStringLiteral("IDBalanceNew"), 1);
    list->CheckAll();
    EXPECT_FALSE(has(1004));
}

// Rows the database cannot take wait on the list's worker and land once it
// can, once each and in order.
TEST_F(MemberListDbTest, RowsTheDatabaseCannotTakeWaitAndLandInOrder)
{
    list->DbWorker().SetRetryPause(std::chrono::milliseconds(50));
    // With the table renamed the server still answers but the row writes fail, so the changes
    // below pile up on the worker.
    ASSERT_EQ(db->exec(QStringLiteral("rename table activemember to activemember_away")), QString());
    list->AddOrUpdate(Reported(1001, QStringLiteral("A1000001"), 1, 3000), true);
    list->AddOrUpdate(Reported(1002, QStringLiteral("T0000002"), 2, 500), true);
    list->AddOrUpdate(Reported(1001, QStringLiteral("A1000001"), 1, 2500), true);
    // Four changes now wait: 1001 saved, 1002 saved, 1001 saved again, 1002 removed. Out of order,
    // 1001 could end with 3000 or 1002 could be left behind.
    EXPECT_TRUE(list->RemoveMember(1002));
    ASSERT_TRUE(WaitFor([&] { return log.Contains(QStringLiteral("kept and written when it answers")); }));
    // The wait has to run out, because the worker may not report its work done while rows are
    // still pending.
    EXPECT_FALSE(list->WaitForDbWork(std::chrono::milliseconds(300)));
    EXPECT_GT(list->DbWorker().PendingWrites(), 0);

    ASSERT_EQ(db->exec(QStringLiteral("rename table activemember_away to activemember")), QString());
    // Reading through column() waits for the worker first, so the direct query after it also sees
    // the settled table.
    EXPECT_EQ(column(1001, "lastRemainAmount"), QStringLiteral("2500"));
    EXPECT_EQ(db->scalar(QStringLiteral("select group_concat(memberId) from activemember")), QStringLiteral("1001"));
    EXPECT_TRUE(log.Contains(QStringLiteral("takes the online-member rows again")));
}

// A state that holds from pass to pass is logged once; its change and its
// end are logged.
TEST_F(MemberListDbTest, PassesOverAnUnchangedListLogNothingNew)
{
    // Online at the center without a logout time: asked and its row
    // written on every pass.
    list->AddOrUpdate(Reported(1001, QStringLiteral("A1000001"), 1, 15000), true);
    // A room owner whose refund the center refuses on every pass.
    CRoomCheckinMethod checkin;
    checkin.SetMemberId(1005);
    checkin.SetUInt(QStringLiteral("pcClass"), 3);
    checkin.SetOperator(QStringLiteral("alice"));
    checkin.SetCashRegisterId(3);
    checkin.SetDutyId(quint32(cashier->dutyId));
    // The center must know the room, or the later check-out would fail for another reason than the
    // status set below.
    ASSERT_TRUE(checkin.Execute());
    CActiveMember owner = Reported(1005, QStringLiteral("A1000005"), 1, 0);
    owner.roomMemberId = 1005;
    owner.pcClass = 3;
    owner.status = 2;
    owner.updateTime = now.addSecs(-600);
    list->AddOrUpdate(owner, true);
    center->setStatus(QStringLiteral("RoomCheckout"), 9);

    // A pass writes its log lines partly on the worker, so the worker is waited for before lines
    // are compared.
    const auto pass = [this] {
        list->CheckAll();
        settledDb();
    };
    pass();
    const QStringList first = log.Lines();
    EXPECT_EQ(first.filter(QStringLiteral("UpdateDbRow memberId=1001")).size(), 1) << first.join(u'\n').toStdString();
    EXPECT_EQ(first.filter(QStringLiteral("包房自动退款失败!MemberID=1005")).size(), 1);
    pass();
    pass();
    // The complete log is compared, not just the two lines above, so a repeated message of another
    // kind would fail here too.
    EXPECT_EQ(log.Lines(), first);

    // Local mode: a member without a row, whose rates cannot be read.
    ops->SetLocalModeState(1);
    // Saved without a row, since the second argument is false; the lookup of its rates in the
    // table therefore finds nothing.
    list->AddOrUpdate(Reported(1007, QStringLiteral("A1000007"), 1, 500), false);
    pass();
    const QStringList local = log.Lines();
    EXPECT_EQ(local.filter(QStringLiteral("MemberID=1007")).size(), 1) << local.join(u'\n').toStdString();
    pass();
    EXPECT_EQ(log.Lines(), local);

    // A change is logged: the balance the center reports moves.
    ops->SetLocalModeState(0);
    center->clearStatuses();
    // The credit of 1000 alters the row, so its write is logged once more: one line from the first
    // pass and one from here.
    list->UpdateBalance(1001, 1000, 0, 0);
    settledDb();
    EXPECT_EQ(log.Lines().filter(QStringLiteral("UpdateDbRow memberId=1001")).size(), 2);
}

TEST_F(MemberListDbTest, RoomOwnerWithoutMoneyIsRefundedAndTheRoomCleared)
{
    CRoomCheckinMethod checkin;
    checkin.SetMemberId(1005);
    checkin.SetUInt(QStringLiteral("pcClass"), 3);
    checkin.SetOperator(QStringLiteral("alice"));
    checkin.SetCashRegisterId(3);
    checkin.SetDutyId(quint32(cashier->dutyId));
    ASSERT_TRUE(checkin.Execute());
    ASSERT_EQ(checkin.GetStatus(), 0);

    CActiveMember owner = Reported(1005, QStringLiteral("A1000005"), 1, 0);
    // The room is tied together by the owner's ID: owner and guest both carry 1005 as their room
    // member.
    owner.roomMemberId = 1005;
    owner.pcClass = 3;
    owner.status = 2;
    owner.updateTime = now.addSecs(-600);
    CActiveMember guest = Reported(1006, QStringLiteral("A1000006"), 1, 800);
    guest.roomMemberId = 1005;
    guest.pcClass = 3;
    // The guest is not due for a check of its own, so it can leave the list only because its room
    // is cleared.
    guest.updateTime = now;
    list->AddOrUpdate(owner, true);
    list->AddOrUpdate(guest, true);

    // The center does not answer: nothing is refunded, nobody cleared.
    center->setDown(true);
    list->CheckAll();
    EXPECT_TRUE(has(1005));
    EXPECT_TRUE(has(1006));
    EXPECT_TRUE(ops->kinds().isEmpty());
    // The room check-out is refused: the room stays as it is.
    center->setDown(false);
    center->setStatus(QStringLiteral("RoomCheckout"), 9);
    list->CheckAll();
    EXPECT_TRUE(has(1005));
    EXPECT_TRUE(has(1006));

    center->clearStatuses();
    list->CheckAll();
    // Kind 16 is not one the test's operations record themselves; the list sends it. One record
    // stands for the whole room, with no separate closing of either account.
    EXPECT_EQ(ops->kinds(), QList<int>{16});
    // The remark joins the name of PC class 3 with the number of people in the room, here 2 for
    // owner and guest.
    EXPECT_EQ(ops->records.first().remark, QStringLiteral("包间一: 上机人数:2"));
    EXPECT_FALSE(has(1005));
    EXPECT_FALSE(has(1006));
    EXPECT_EQ(settledDb()->scalar(QStringLiteral("select count(*) from activemember")), QStringLiteral("0"));
}

TEST_F(MemberListDbTest, ChangesMadeDuringAPassSurviveIt)
{
    list->AddOrUpdate(Reported(1001, QStringLiteral("A1000001"), 1, 15000), true);
    list->AddOrUpdate(Reported(1002, QStringLiteral("T0000002"), 2, 600), true);
    // While the center is asked, the cashier credits 1001, edits its remark
    // and class, and checks 1002 out.
    cashier->before = [this](const QString& command, CServletMethod& m) {
        // The hook is called for the card check as well. Acting at the balance request means the
        // pass is already at work on the member when the changes arrive.
        if (command != QLatin1String("BalanceNew"))
            return;
        const int id = int(static_cast<CBalanceNewMethod&>(m).GetMemberIdSet());
        if (id == 1001) {
            list->UpdateBalance(1001, 1000, 0, 0);
            list->UpdateIfPresent(1001, [](CActiveMember& c) {
                c.remark = QStringLiteral("老客");
                c.SetUserClassId(2);
            }, true);
        } else if (id == 1002) {
            list->RemoveMember(1002);
        }
    };
    list->CheckAll();
    const CActiveMember m = find(1001);
    EXPECT_EQ(m.status, 2);
    // 15000 from the report plus the credit of 1000. A pass that wrote back its own earlier copy
    // would reset this to 15000 and lose the remark and the class as well.
    EXPECT_EQ(m.advancePayment, 16000);
    EXPECT_EQ(m.creditProcess.endsWith(QStringLiteral("+10")), true);
    EXPECT_EQ(m.remark, QStringLiteral("老客"));
    EXPECT_EQ(m.userClassId, 2);
    EXPECT_EQ(column(1001, "advancePayment"), QStringLiteral("16000"));
    EXPECT_EQ(column(1001, "remark"), QStringLiteral("老客"));
    // The balance answer for 1002 arrives after its check-out. The pass may change a member that
    // is still there but must not insert one.
    EXPECT_FALSE(has(1002));
    EXPECT_EQ(settledDb()->scalar(QStringLiteral("select count(*) from activemember where memberId = 1002")), QStringLiteral("0"));
}

TEST_F(MemberListDbTest, ACreditForAMemberCheckedOutIsNotBroughtBack)
{
    list->AddOrUpdate(Reported(1001, QStringLiteral("A1000001"), 1, 3000), true);
    CActiveMember read = find(1001);
    // The check thread removes the member after the cashier's side read it.
    EXPECT_TRUE(list->RemoveMember(1001));
    EXPECT_FALSE(list->UpdateBalance(1001, 1000, 0, 0));
    // The change is made only on a member present in the list. The true asks for the row to be
    // saved, and even so no row may appear for someone who has gone.
    EXPECT_FALSE(list->UpdateIfPresent(read.memberId, [](CActiveMember& m) { m.remark = QStringLiteral("x"); }, true));
    EXPECT_FALSE(has(1001));
    EXPECT_EQ(settledDb()->scalar(QStringLiteral("select count(*) from activemember where memberId = 1001")), QStringLiteral("0"));
}

TEST_F(MemberListDbTest, TheThreadStopsDuringAPassAndRefreshesTheGridOffDuty)
{
    int refreshes = 0;
    QObject gridObject;
    const nomi::platform::HWND grid = nomi::platform::RegisterWindow(
        &gridObject, [&refreshes](nomi::platform::UINT msg, nomi::platform::WPARAM w, nomi::platform::LPARAM) {
            // Here 1001 is the number of the timer message that refreshes the grid, not a member.
            if (msg == nomi::platform::WM_TIMER && w == 1001)
                ++refreshes;
            return nomi::platform::LRESULT(0);
        });
    list->SetGridWindow(grid);
    cashier->onDuty = false;
    ASSERT_TRUE(list->Start());
    EXPECT_TRUE(WaitFor([&] { return refreshes >= 3; }));
    // Off duty the thread keeps refreshing the grid but sends nothing to the center.
    EXPECT_EQ(center->requestCount(QStringLiteral("IDCheckCard")), 0);
    // The thread is stopped before the list is filled and the duty flag changed, and Start() below
    // must work a second time on the same list.
    ASSERT_TRUE(list->Terminate(5000));

    for (int i = 0; i < 100; ++i)
        list->AddOrUpdate(Reported(3000 + i, QStringLiteral("GONE%1").arg(i), 1, 100), false);
    cashier->onDuty = true;
    // Slow answers stretch the pass over 100 members, so that the stop surely falls in the middle
    // of it.
    center->setSlow(30);
    ASSERT_TRUE(list->Start());
    ASSERT_TRUE(WaitFor([&] { return center->requestCount(QStringLiteral("IDCheckCard")) >= 2; }));
    // Read after two members have been asked, so a pass is under way and the count must not rise
    // when it is broken off.
    const int passes = list->PassCount();
    EXPECT_TRUE(list->Terminate(5000));
    // The stop ended the pass among its 100 members: it was not finished
    // (no pass counted, few members asked) and nothing is asked afterwards.
    const int asked = center->requestCount(QStringLiteral("IDCheckCard"));
    EXPECT_LT(asked, 10);
    EXPECT_EQ(list->PassCount(), passes);
    EXPECT_EQ(center->requestCount(QStringLiteral("IDCheckCard")), asked);
    // Unknown cards are removed as they are checked. With fewer than 10 asked, more than 80 of the
    // 100 must be left.
    EXPECT_GT(list->GetCount(), 80);
    // The window's handler refers to local variables, so it is unregistered after the thread has
    // stopped and before they go.
    nomi::platform::UnregisterWindow(grid);
}

TEST_F(MemberListDbTest, LocalModeChecksOut)
{
    ops->SetLocalModeState(1);
    // All 24 groups of four digits are the same, so the outcome does not depend on which of them
    // applies at the test's time.
    const QString rates = QString(QStringLiteral("0995")).repeated(24);
    CActiveMember local = Reported(-1, QStringLiteral("L1"), 9999, 0);
    local.isLocal = 1;
    local.advancePayment = 1000;
    local.policyInfo = rates; // 995 cents after an hour: 995 + 5 reaches 1000
    CActiveMember cheaper = local;
    cheaper.memberId = -2;
    cheaper.netId = QStringLiteral("L2");
    // One cent less: 994 + 5 = 999 stays below the 1000 paid, so this user must remain while the
    // other one leaves.
    cheaper.policyInfo = QString(QStringLiteral("0994")).repeated(24);
    list->AddOrUpdate(local, true);
    list->AddOrUpdate(cheaper, true);

    // Center members whose prepaid time (seconds since 1970 UTC) ran out.
    CActiveMember due = Reported(1001, QStringLiteral("A1000001"), 2, 0);
    // One second past is enough to be due; the other member's row is set 60 seconds ahead below.
    due.nextCheckinTime = quint32(now.toSecsSinceEpoch() - 1);
    due.policyInfo = rates;
    CActiveMember notYet = Reported(1002, QStringLiteral("T0000002"), 2, 0);
    notYet.advancePayment = 100000;
    list->AddOrUpdate(due, true);
    list->AddOrUpdate(notYet, true);
    // nextCheckinTime and PolicyInfo come from the row when the record lacks them.
    ASSERT_EQ(settledDb()->exec(QStringLiteral("update activemember set nextCheckinTime = %1, PolicyInfo = '%2' where memberId = 1002")
                           .arg(now.toSecsSinceEpoch() + 60)
                           .arg(rates)),
              QString());

    list->CheckAll();
    EXPECT_FALSE(has(-1));
    EXPECT_TRUE(has(-2));
    EXPECT_FALSE(has(1001));
    EXPECT_TRUE(has(1002));
    EXPECT_EQ(center->requestCount(), 2); // only the login and duty start of the set-up
}

} // namespace
