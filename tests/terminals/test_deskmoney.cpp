// The money of the members' rows as the desk's list holds it, against the
// café's database reached through a forwarder of the test's own: a local
// credit whose answer was lost and which the journal could not keep, found
// stored when the cashier makes it again, reaches the list once and stays
// in the row; and several desks on one database (a second list with a
// connection of its own): each desk's change of a member's money stays in
// his row whatever the other writes, and reaches the other desk's list by
// its online-member pass (a center member's balance asked of the center);
// the list's own write whose answer was lost is in the row once, with two
// desks selling at once; one terminal's balance report reaching two
// desks leaves the terminal's figure in the row; and a local user's
// check-out from this desk's list books his row's money as it is now,
// another desk's credit since the list's last pass included.

#include "checkwiring.h"
#include "forwardedcashier.h"

#include "center/cashier/cashierops.h"
#include "center/cashier/cashiertexts.h"
#include "center/commands/commands.h"
#include "core/db/dalsupport.h"
#include "core/util/money.h"
#include "core/util/textformat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <mutex>
#include <thread>

using namespace nomi::center;
using namespace nomi::terminals;

namespace {

// The COMMIT's bytes as the client library sends them: a query command.
const std::string kCommit = std::string("\x03") + "COMMIT";

class DeskMoney : public cashiertest::ThroughCuttingForwarder<CheckWiring, 200> {
protected:
    // The local user -1 with 1000 paid in, in the list and his row as this
    // desk wrote it.
    void putLocalUser()
    {
        ASSERT_EQ(db().exec(QStringLiteral("delete from credited")), QString());
        CActiveMember m = localUser(-1, "0100", QStringLiteral("A-05"));
        m.lastRemainAmount = 1000;
        list->AddOrUpdate(m, true);
        settle();
        ASSERT_EQ(rowMoney(-1), QStringLiteral("1000|1000"));
    }
    QString rowMoney(int memberId)
    {
        return db().scalar(
            QStringLiteral("select concat(advancePayment, '|', lastRemainAmount) from activemember where memberId = %1")
                .arg(memberId));
    }
    QString listMoney(CActiveMemberList& desk, int memberId)
    {
        CActiveMember m;
        if (!desk.FindByMemberId(memberId, m))
            return QStringLiteral("not listed");
        return QStringLiteral("%1|%2").arg(m.advancePayment).arg(m.lastRemainAmount);
    }
    // A second desk on the same database: a list of its own, on a
    // connection of its own, read from the table as a desk starts.
    void openOtherDesk()
    {
        otherDal = std::make_unique<CNomiDAL>(s_db->connectionString());
        other = std::make_unique<CActiveMemberList>(otherDal.get());
        ASSERT_TRUE(other->LoadFromDb());
    }
    void TearDown() override
    {
        other.reset();
        otherDal.reset();
        ThroughCuttingForwarder::TearDown();
    }

    std::unique_ptr<CNomiDAL> otherDal;
    std::unique_ptr<CActiveMemberList> other;
};

// The journal's folder made unwritable for its lifetime (a file where the
// folder goes: refused even to the superuser).
class UnwritableJournal {
public:
    UnwritableJournal() : m_folder(QFileInfo(CPendingRows::FilePath()).absolutePath())
    {
        QDir(m_folder).removeRecursively();
        QDir().mkpath(QFileInfo(m_folder).absolutePath());
        QFile blocker(m_folder);
        m_made = blocker.open(QIODevice::WriteOnly);
    }
    ~UnwritableJournal() { QFile::remove(m_folder); }
    bool made() const { return m_made; }

private:
    QString m_folder;
    bool m_made = false;
};

} // namespace

// The COMMIT of a local credit is carried out but its answer never comes,
// and the server does not answer the re-read either, while the journal
// cannot keep the credit: the cashier is asked to make the same credit
// again. Made again from a new window, it is found stored: the list takes
// it from the row (15.00, not 10.00), the output bar gets its row and the
// cashier is told it is booked, once; a later write of the member's row
// keeps it, and a further try books nothing more.
TEST_F(DeskMoney, ACreditFoundStoredReachesTheListOnce)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    ASSERT_TRUE(onDuty());
    putLocalUser();
    UnwritableJournal journal;
    ASSERT_TRUE(journal.made());

    // Once the COMMIT has gone out, nothing passes until the desk has given
    // the credit up as not known.
    std::atomic<bool> stop{false};
    std::thread holder([&] {
        while (!stop && m_forwarder->stalls() == 0)
            QThread::msleep(5);
        m_forwarder->holdAll(true);
    });
    m_forwarder->stallWhenClientSends(kCommit, std::chrono::milliseconds(0),
                                     dbtest::CuttingForwarder::AfterStall::DeliverAndHoldAnswers);
    CActiveMemberRecord m;
    ASSERT_TRUE(cashierNeighbours().members->FindByMemberId(-1, m));
    const qsizetype records = m_outputBar->records.size();
    m_desktop->boxes.clear();
    m_desktop->rowBoxes.clear();
    {
        nomi::core::db::MoneyIntent firstWindow;
        EXPECT_EQ(CCashierOps::ApplyCredit(m, 500, CCashierOps::CreditKey(firstWindow, -1, 500)),
                  CCashierOps::CreditResult::BeingChecked);
    }
    stop = true;
    holder.join();
    m_forwarder->holdAll(false);
    ASSERT_EQ(m_desktop->boxes.size(), 1);
    EXPECT_EQ(m_desktop->boxes[0], nomi::util::formatText(cashierFormat(kTextCreditNotKnownNotKept),
                                                          QStringLiteral("L1"), nomi::core::Money::FromCents(500)));
    ASSERT_TRUE(databaseAnswers());
    EXPECT_EQ(rowMoney(-1), QStringLiteral("1500|1500"));
    EXPECT_EQ(listMoney(*list, -1), QStringLiteral("1000|1000"));

    // The same credit from a new window: the desk's key, found stored.
    nomi::core::db::MoneyIntent secondWindow;
    const auto key = CCashierOps::CreditKey(secondWindow, -1, 500);
    EXPECT_EQ(CCashierOps::ApplyCredit(m, 500, key), CCashierOps::CreditResult::Booked);
    EXPECT_EQ(m.advancePayment, 1500);
    EXPECT_EQ(listMoney(*list, -1), QStringLiteral("1500|1500"));
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from credited")), QStringLiteral("1"));
    ASSERT_EQ(m_outputBar->records.size(), records + 1);
    EXPECT_EQ(m_outputBar->records.last().operationType, 13);
    ASSERT_EQ(m_desktop->boxes.size(), 2);
    EXPECT_TRUE(m_desktop->boxes[1].startsWith(QStringLiteral("本地充值已核对入账"))) << m_desktop->boxes[1].toStdString();
    ASSERT_EQ(m_desktop->rowBoxes.size(), 2);
    EXPECT_EQ(m_desktop->rowBoxes[1].row, m_desktop->rowBoxes[0].row);
    EXPECT_TRUE(m_desktop->rowBoxes[1].outcome);

    // The list's next write of the row keeps the credit.
    list->UpdateIfPresent(-1, [](CActiveMember& member) { member.status = 2; }, true);
    settle();
    EXPECT_EQ(rowMoney(-1), QStringLiteral("1500|1500"));

    // Tried once more: nothing more is booked or told.
    EXPECT_EQ(CCashierOps::ApplyCredit(m, 500, key), CCashierOps::CreditResult::Booked);
    EXPECT_EQ(listMoney(*list, -1), QStringLiteral("1500|1500"));
    EXPECT_EQ(m_outputBar->records.size(), records + 1);
    EXPECT_EQ(m_desktop->boxes.size(), 2);
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from credited")), QStringLiteral("1"));
}

// Two desks change a local user's money at once (a credit here, a sale and
// a refund there): every change stays in his row, whichever desk writes
// last, and each desk's online-member pass brings the other's into its
// list.
TEST_F(DeskMoney, TwoDesksChangingOneLocalUsersMoneyKeepEachOthersChanges)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    ASSERT_TRUE(onDuty());
    putLocalUser();
    openOtherDesk();
    ASSERT_EQ(listMoney(*other, -1), QStringLiteral("1000|1000"));

    // The other desk: goods for 2.00 paid from the account, then 3.00
    // back; this desk meanwhile: a local credit of 5.00 and a write of the
    // row from its list, which has not seen the other desk's changes.
    other->UpdateIfPresent(-1, [](CActiveMember& m) { m.advancePayment -= 200; m.lastRemainAmount -= 200; }, true);
    CActiveMemberRecord m;
    ASSERT_TRUE(cashierNeighbours().members->FindByMemberId(-1, m));
    nomi::core::db::MoneyIntent window;
    ASSERT_EQ(CCashierOps::ApplyCredit(m, 500, CCashierOps::CreditKey(window, -1, 500)),
              CCashierOps::CreditResult::Booked);
    other->UpdateIfPresent(-1, [](CActiveMember& m) { m.advancePayment += 300; m.lastRemainAmount += 300; }, true);
    ASSERT_TRUE(other->WaitForDbWork(std::chrono::seconds(10)));
    list->UpdateIfPresent(-1, [](CActiveMember& member) { member.status = 2; }, true);
    settle();
    EXPECT_EQ(rowMoney(-1), QStringLiteral("1600|1600"));

    // Each desk's pass, twice: both lists hold what the row holds, once.
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        runOnePass();
        other->FollowStoredMoney();
        EXPECT_EQ(listMoney(*list, -1), QStringLiteral("1600|1600"));
        EXPECT_EQ(listMoney(*other, -1), QStringLiteral("1600|1600"));
    }
    EXPECT_EQ(rowMoney(-1), QStringLiteral("1600|1600"));
}

// A center member credited at another desk: this desk's pass sees his row
// changed and asks the center, and its list and the terminal list show the
// center's balance, while his cost so far (2.50) stays what it was: the
// credit is no money spent, nor taken off what was; the two desks then
// agree and ask nothing more.
TEST_F(DeskMoney, AnotherDesksCreditOfACenterMemberReachesThisDeskByItsPass)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    ASSERT_TRUE(onDuty());
    ASSERT_EQ(db().exec(QStringLiteral("delete from activemember")), QString());
    CActiveMember member = this->member(1001, QStringLiteral("A1000001"), 1, 12000, QStringLiteral("A-01"));
    member.amount = 250;
    member.isOnline = 1;
    member.updateTime = m_clock->now();
    ASSERT_FALSE(member.IsCheckDue());
    list->AddOrUpdate(member, true);
    settle();
    openOtherDesk();

    // The other desk's credit at the center and the balance it then asks,
    // into its own list.
    const CashierNeighbours ours = cashierNeighbours();
    CashierNeighbours theirs = ours;
    theirs.members = std::make_shared<nomi::terminals::ActiveMemberListLink>(*other);
    setCashierNeighbours(theirs);
    CCreditMethod credit;
    fillCenterCredit(credit, 1001, 3300);
    const bool credited = m_cashier->Credit(credit);
    CBalanceNewMethod balance;
    balance.SetMemberId(1001);
    const bool asked = m_cashier->BalanceNew(balance);
    setCashierNeighbours(ours);
    ASSERT_TRUE(credited);
    ASSERT_EQ(credit.GetStatus(), 0);
    ASSERT_TRUE(asked);
    const int after = balance.GetTotalBalance();
    ASSERT_GE(after, 12000 + 3300);
    ASSERT_TRUE(other->WaitForDbWork(std::chrono::seconds(10)));
    CActiveMember here;
    ASSERT_TRUE(list->FindByMemberId(1001, here));
    EXPECT_EQ(here.lastRemainAmount, 12000);

    const int requests = m_sim->requestCount();
    runOnePass();
    ASSERT_TRUE(list->FindByMemberId(1001, here));
    EXPECT_EQ(here.lastRemainAmount, after);
    EXPECT_EQ(here.advancePayment, 12000 + 3300);
    EXPECT_GT(m_sim->requestCount(), requests);
    // The center's balance holds what he spent meanwhile, if anything.
    EXPECT_EQ(here.amount, std::max(0, 250 + 12000 + 3300 - after));
    EXPECT_EQ(here.GetAmountText(), CActiveMember::MoneyText(here.amount));

    // The other desk's pass takes this desk's answer; then the rows hold
    // what both desks know, and neither asks again.
    other->FollowStoredMoney();
    EXPECT_TRUE(list->FollowStoredMoney().isEmpty());
    EXPECT_TRUE(other->FollowStoredMoney().isEmpty());
    CActiveMember there;
    ASSERT_TRUE(other->FindByMemberId(1001, there));
    EXPECT_EQ(there.advancePayment, here.advancePayment);
}

// The list's write of a member's money whose COMMIT reached the server and
// whose answer was lost (the link cut), or which the link dropped before
// the server saw it: the list's database worker writes the row again, and
// the change is in the row once. A 2.00 sale of a local user with 10.00
// leaves 8.00 in the row and in both desks' lists; a center member's 3.00
// credit step leaves 13.00 paid in, which this desk's pass does not take
// as another desk's change. What the desk knows of the row is right after
// it: another desk's later sale of 1.00 reaches the list once.
TEST_F(DeskMoney, AListWriteWhoseAnswerIsLostIsInTheRowOnce)
{
    using AfterStall = dbtest::CuttingForwarder::AfterStall;
    struct Case {
        const char* what;
        AfterStall after;
        bool centerMember;
    };
    const Case cases[] = {
        {"a local user's sale, the link cut after the COMMIT ran", AfterStall::DeliverAndCut, false},
        {"a local user's sale, the COMMIT dropped with the link", AfterStall::Drop, false},
        {"a center member's credit step, the link cut after the COMMIT ran", AfterStall::DeliverAndCut, true},
        {"a center member's credit step, the COMMIT dropped with the link", AfterStall::Drop, true},
    };
    list->DbWorker().SetRetryPause(std::chrono::milliseconds(50));
    ASSERT_EQ(db().exec(QStringLiteral("delete from activemember")), QString());
    ASSERT_EQ(db().exec(QStringLiteral("delete from pendingrowsdone")), QString());
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        const int id = c.centerMember ? 1000 + n : -n;
        CActiveMember m = c.centerMember
                              ? member(id, QStringLiteral("A%1").arg(id), 1, 1000, QStringLiteral("A-0%1").arg(n))
                              : localUser(id, "0100", QStringLiteral("A-0%1").arg(n));
        m.lastRemainAmount = 1000;
        m.advancePayment = 1000;
        m.creditProcess = QStringLiteral("10.00");
        list->AddOrUpdate(m, true);
        settle();
        ASSERT_EQ(rowMoney(id), QStringLiteral("1000|1000"));
        openOtherDesk();

        const int change = c.centerMember ? 300 : -200;
        m_forwarder->stallWhenClientSends(kCommit, std::chrono::milliseconds(0), c.after);
        list->UpdateIfPresent(
            id,
            [&](CActiveMember& member) {
                member.advancePayment += change;
                member.lastRemainAmount += change;
                if (c.centerMember)
                    member.creditProcess += QStringLiteral(",3.00");
            },
            true);
        settle();
        EXPECT_EQ(m_forwarder->stalls(), 1);
        const QString after = QStringLiteral("%1|%1").arg(1000 + change);
        EXPECT_EQ(rowMoney(id), after);
        EXPECT_EQ(listMoney(*list, id), after);
        EXPECT_EQ(list->UnsettledWrites(), 0);
        if (c.centerMember)
            EXPECT_EQ(db().scalar(QStringLiteral("select creditProcess from activemember where memberId = %1").arg(id)),
                      QStringLiteral("10.00,3.00"));
        // The keys are removed once their outcome is known.
        EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from pendingrowsdone")), QStringLiteral("0"));

        // Each desk's pass: the other desk takes the change once; this desk
        // finds nothing another desk changed.
        EXPECT_TRUE(list->FollowStoredMoney().isEmpty());
        other->FollowStoredMoney();
        EXPECT_EQ(listMoney(*list, id), after);
        CActiveMember there;
        ASSERT_TRUE(other->FindByMemberId(id, there));
        EXPECT_EQ(there.advancePayment, 1000 + change);
        if (!c.centerMember)
            EXPECT_EQ(there.lastRemainAmount, 1000 + change);

        // The other desk's sale of 1.00 afterwards reaches this desk once.
        other->UpdateIfPresent(
            id,
            [](CActiveMember& member) {
                member.advancePayment -= 100;
                member.lastRemainAmount -= 100;
            },
            true);
        ASSERT_TRUE(other->WaitForDbWork(std::chrono::seconds(10)));
        list->FollowStoredMoney();
        CActiveMember here;
        ASSERT_TRUE(list->FindByMemberId(id, here));
        EXPECT_EQ(here.advancePayment, 900 + change);
        if (!c.centerMember)
            EXPECT_EQ(listMoney(*list, id), QStringLiteral("%1|%1").arg(900 + change));
        EXPECT_EQ(db().scalar(QStringLiteral("select advancePayment from activemember where memberId = %1").arg(id)),
                  QString::number(900 + change));
    }
}

// Both desks sell to one local user at once, again and again, while this
// desk's link is cut after one of its COMMITs ran: every sale is in the
// row once, and both lists hold the row after a pass of each.
TEST_F(DeskMoney, TwoDesksSellingAtOnceWithALostAnswerKeepEverySaleOnce)
{
    list->DbWorker().SetRetryPause(std::chrono::milliseconds(50));
    ASSERT_EQ(db().exec(QStringLiteral("delete from activemember")), QString());
    putLocalUser();
    openOtherDesk();
    constexpr int kSales = 20;
    std::atomic<bool> go{false};
    std::thread there([&] {
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < kSales; ++i) {
            other->UpdateIfPresent(-1, [](CActiveMember& m) { m.advancePayment -= 10; m.lastRemainAmount -= 10; },
                                   true);
            QThread::msleep(3);
        }
    });
    go = true;
    for (int i = 0; i < kSales; ++i) {
        if (i == kSales / 2)
            m_forwarder->stallWhenClientSends(kCommit, std::chrono::milliseconds(0),
                                             dbtest::CuttingForwarder::AfterStall::DeliverAndCut);
        list->UpdateIfPresent(-1, [](CActiveMember& m) { m.advancePayment -= 20; m.lastRemainAmount -= 20; }, true);
        QThread::msleep(3);
    }
    there.join();
    settle();
    ASSERT_TRUE(other->WaitForDbWork(std::chrono::seconds(10)));
    EXPECT_EQ(m_forwarder->stalls(), 1);
    const QString after = QStringLiteral("%1|%1").arg(1000 - kSales * 30);
    EXPECT_EQ(rowMoney(-1), after);
    list->FollowStoredMoney();
    other->FollowStoredMoney();
    EXPECT_EQ(listMoney(*list, -1), after);
    EXPECT_EQ(listMoney(*other, -1), after);
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from pendingrowsdone")), QStringLiteral("0"));
}

// A third desk writes the member's online row again (the delete by account,
// then the insert) while two desks write his money at once (each list's
// write under his turn): every write lands, none meets a deadlock or a
// lock wait.
TEST_F(DeskMoney, AnInsertOfTheOnlineRowBesideMoneyWritesMeetsNoDeadlock)
{
    ASSERT_EQ(db().exec(QStringLiteral("delete from activemember")), QString());
    putLocalUser();
    openOtherDesk();
    CNomiDAL thirdDal(s_db->connectionString());
    CActiveMemberList third(&thirdDal);
    ASSERT_TRUE(third.LoadFromDb());
    CActiveMember row;
    ASSERT_TRUE(third.FindByMemberId(-1, row));
    constexpr int kRounds = 30;
    std::atomic<bool> go{false};
    std::mutex faultsMutex;
    QStringList faults;
    const auto noteFault = [&](const char* who) {
        std::lock_guard lock(faultsMutex);
        faults << QStringLiteral("%1: %2 (%3)")
                      .arg(QLatin1String(who))
                      .arg(nomi::core::dal::lastErrorNumber())
                      .arg(CNomiDAL::LastError());
    };
    const auto writeMoney = [&](CActiveMemberList& desk, const char* who) {
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            CActiveMember m;
            if (!desk.UpdateIfPresent(-1, [](CActiveMember& member) { member.advancePayment += 10; }, false)
                || !desk.FindByMemberId(-1, m))
                continue;
            CNomiDAL::ClearLastError();
            if (!desk.UpdateDbRow(m))
                noteFault(who);
        }
    };
    std::thread here([&] { writeMoney(*list, "this desk's money write"); });
    std::thread there([&] { writeMoney(*other, "the other desk's money write"); });
    std::thread inserts([&] {
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            CNomiDAL::ClearLastError();
            if (!third.InsertDbRow(row))
                noteFault("the third desk's insert");
        }
    });
    go = true;
    here.join();
    there.join();
    inserts.join();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from activemember where memberId = -1")),
              QStringLiteral("1"));
}

// Another desk checks out a member of this desk's list and deletes his
// online row: this desk's pass drops him from its list (his stay's record
// is closed) and its worker never writes his row again from that copy. A
// member whose row is gone with his stay still open stays listed.
TEST_F(DeskMoney, APassDropsAListedMemberWhoseStayAnotherDeskCheckedOut)
{
    ASSERT_EQ(db().exec(QStringLiteral("delete from activemember")), QString());
    for (const int id : {1001, 1002}) {
        list->AddOrUpdate(member(id, QStringLiteral("A%1").arg(id), 1, 1000, QString()), true);
        settle();
    }
    openOtherDesk();
    CActiveMember there;
    ASSERT_TRUE(other->FindByMemberId(1001, there));
    CActiveMember here;
    ASSERT_TRUE(list->FindByMemberId(1001, here));
    ASSERT_FALSE(here.stayId.isEmpty());
    ASSERT_EQ(there.stayId, here.stayId);
    CCheckOutInfo theirs;
    theirs.checkOutTime = m_clock->now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    theirs.SerialNum = QStringLiteral("A1001");
    theirs.MemberId = 1001;
    theirs.TerminalId = QStringLiteral("A-01");
    theirs.ActionKey = QStringLiteral("d9-theirs");
    CNomiDAL::StayCheck stay;
    stay.fromList = true;
    stay.stayId = there.stayId;
    ASSERT_TRUE(otherDal->AddCheckOutInfo(theirs, &stay)) << CNomiDAL::LastError().toStdString();
    ASSERT_EQ(stay.refusal, CNomiDAL::StayRefusal::None);
    ASSERT_EQ(db().exec(QStringLiteral("delete from activemember where memberId in (1001, 1002)")), QString());

    list->FollowStoredMoney();
    EXPECT_EQ(listMoney(*list, 1001), QStringLiteral("not listed"));
    EXPECT_EQ(listMoney(*list, 1002), QStringLiteral("1000|1000"));

    // A write of the dropped copy brings nothing back.
    list->AddOrUpdate(here, true);
    settle();
    EXPECT_EQ(listMoney(*list, 1001), QStringLiteral("not listed"));
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from activemember where memberId = 1001")),
              QStringLiteral("0"));
}

// One terminal's balance reports (9.50, 9.00, 8.50) reach two desks in
// local mode, each desk writing its online-member row on its own worker:
// the row holds the terminal's figure after each, and both lists hold it
// after a pass; the payment taken is not touched.
TEST_F(DeskMoney, OneTerminalsBalanceReportAtTwoDesksLeavesTheTerminalsFigure)
{
    ::SetLocalModeState(1);
    ASSERT_EQ(db().exec(QStringLiteral("delete from activemember")), QString());
    putLocalUser();
    openOtherDesk();
    // The other desk's terminal side: its own link on its own list.
    CLocalServer otherServer;
    CActiveMemberList& otherList = otherServer.GetOnlineMembers();
    otherList.SetDal(otherDal.get());
    ASSERT_TRUE(otherList.LoadFromDb());

    for (const int balance : {950, 900, 850}) {
        SCOPED_TRACE(balance);
        StatusRecordFields report;
        report.termId = QStringLiteral("A-05");
        report.ip = QStringLiteral("192.168.1.5");
        report.terminalState = 2;
        report.memberId = -1;
        report.userName = QStringLiteral("L1");
        report.netId = QStringLiteral("L1");
        report.balance = balance;
        report.checkInTime = m_clock->now().addSecs(-3600);
        const QByteArray packet = buildPacket(cmd::MemberCheckIn, report.Build());
        server->GetDispatcher().Process(packet.constData(), int(packet.size()));
        otherServer.GetDispatcher().Process(packet.constData(), int(packet.size()));
        settle();
        ASSERT_TRUE(otherList.WaitForDbWork(std::chrono::seconds(10)));
        EXPECT_EQ(rowMoney(-1), QStringLiteral("1000|%1").arg(balance));
        list->FollowStoredMoney();
        otherList.FollowStoredMoney();
        EXPECT_EQ(listMoney(*list, -1), QStringLiteral("1000|%1").arg(balance));
        EXPECT_EQ(listMoney(otherList, -1), QStringLiteral("1000|%1").arg(balance));
    }
}

// The first write of a member the desk has no row of: the insert reaches
// the server and its answer is lost (the link cut), and another desk
// credits 5.00 on the new row before this desk's worker runs again. The
// worker finds its insert in the table and writes the list's record on it
// as a save: the credit stays in the row and reaches the list by its pass.
TEST_F(DeskMoney, AnInsertWhoseAnswerIsLostIsFoundAndKeepsAnotherDesksCredit)
{
    list->DbWorker().SetRetryPause(std::chrono::milliseconds(50));
    ASSERT_EQ(db().exec(QStringLiteral("delete from activemember")), QString());
    CActiveMember m = localUser(-7, "0100", QStringLiteral("A-07"));
    m.lastRemainAmount = 1000;
    // The insert is the only write under way: its transaction's COMMIT
    // is the one cut.
    std::atomic<bool> stop{false};
    std::thread holder([&] {
        while (!stop && m_forwarder->stalls() == 0)
            QThread::msleep(1);
        m_forwarder->holdAll(true);
    });
    m_forwarder->stallWhenClientSends(kCommit, std::chrono::milliseconds(0),
                                     dbtest::CuttingForwarder::AfterStall::DeliverAndCut);
    list->AddOrUpdate(m, true);
    ASSERT_TRUE(checkwiring::WaitFor([&] {
        return db().scalar(QStringLiteral("select count(*) from activemember where memberId = -7")) == QStringLiteral("1");
    }));
    stop = true;
    holder.join();
    // Another desk's credit on the row while this desk cannot reach it.
    ASSERT_EQ(db().exec(QStringLiteral("update activemember set advancePayment = advancePayment + 500, "
                                       "lastRemainAmount = lastRemainAmount + 500 where memberId = -7")),
              QString());
    m_forwarder->holdAll(false);
    ASSERT_TRUE(list->WaitForDbWork(std::chrono::seconds(20)));
    EXPECT_EQ(m_forwarder->stalls(), 1);
    EXPECT_EQ(rowMoney(-7), QStringLiteral("1500|1500"));
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from activemember where memberId = -7")), QStringLiteral("1"));
    list->FollowStoredMoney();
    EXPECT_EQ(listMoney(*list, -7), QStringLiteral("1500|1500"));
}

namespace {

// A local user's check-out at this desk, as the check-out window makes it
// from the desk's list, whose pass has not run since another desk changed
// his money: the refund row and the output bar's refund.
class ListCopyCheckOut : public DeskMoney {
protected:
    // What the LocalConsume row of the member holds: paid in, spent and
    // returned.
    QString consumeRow(int memberId)
    {
        return db().scalar(QStringLiteral("select concat(count(*), '|', coalesce(sum(creditAmount), 0), '|', "
                                          "coalesce(sum(consumeAmount + returnAmount), 0)) "
                                          "from localconsume where memberId = %1")
                               .arg(memberId));
    }
    // The other desk credits the member through its own list (a write of
    // his row on its own connection), which this desk's list does not see.
    void otherDeskCredits(int amount)
    {
        ASSERT_TRUE(other->UpdateIfPresent(
            -1, [amount](CActiveMember& m) { m.advancePayment += amount; m.lastRemainAmount += amount; }, true));
        ASSERT_TRUE(other->WaitForDbWork(std::chrono::seconds(10)));
    }
    // In local mode, alice on duty, the local user -1 with 10.00 paid in,
    // to whom the other desk then credits 4.00.
    void creditedAtTheOtherDesk()
    {
        ::SetLocalModeState(1);
        ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
        ASSERT_TRUE(onDuty());
        ASSERT_EQ(db().exec(QStringLiteral("delete from localconsume")), QString());
        ASSERT_NO_FATAL_FAILURE(putLocalUser());
        ASSERT_NO_FATAL_FAILURE(openOtherDesk());
        ASSERT_NO_FATAL_FAILURE(otherDeskCredits(400));
    }
    void expectRefundOf(int paidIn)
    {
        EXPECT_EQ(consumeRow(-1), QStringLiteral("1|%1|%1").arg(paidIn));
        ASSERT_FALSE(m_outputBar->records.isEmpty());
        const COperationRecord& refund = m_outputBar->records.last();
        EXPECT_EQ(refund.operationType, 12);
        EXPECT_EQ(refund.amount, db().scalar(QStringLiteral("select returnAmount from localconsume where memberId = -1"))
                                     .toInt());
        CActiveMember listed;
        EXPECT_FALSE(list->FindByMemberId(-1, listed));
        for (const QString& box : std::as_const(m_desktop->boxes))
            ADD_FAILURE() << "told: " << box.toStdString();
    }
};

} // namespace

// Another desk credits 4.00 after this desk's list last read his row: the
// check-out books the whole 14.00 paid in, not the list's 10.00.
TEST_F(ListCopyCheckOut, BooksTheMoneyAnotherDeskCreditedSinceTheListsPass)
{
    ASSERT_NO_FATAL_FAILURE(creditedAtTheOtherDesk());
    ASSERT_EQ(rowMoney(-1), QStringLiteral("1400|1400"));
    ASSERT_EQ(listMoney(*list, -1), QStringLiteral("1000|1000"));

    CActiveMemberRecord m;
    ASSERT_TRUE(cashierNeighbours().members->FindByMemberId(-1, m));
    m_desktop->boxes.clear();
    EXPECT_EQ(CCashierOps::LocalCheckOutLocalUser(m), 1);
    expectRefundOf(1400);
}

// The other desk credits 3.00 more after this desk's check-out has taken
// his row in and before its write: the write finds the row changed, writes
// nothing, and the check-out takes the row in again and books 17.00, once.
TEST_F(ListCopyCheckOut, AnotherDesksWriteBetweenTheReadAndTheWriteIsTakenInAndBooked)
{
    ASSERT_NO_FATAL_FAILURE(creditedAtTheOtherDesk());

    // The check-out's first look for its row (before the member's turn):
    // its answer waits until the other desk's credit is in the row. Fresh
    // connections, so that its statement is prepared (its text sent).
    m_dal->CloseFreeConnections();
    std::atomic<bool> stop{false};
    std::atomic<bool> credited{false};
    std::thread otherDesk([&] {
        while (!stop && m_forwarder->stalls() == 0)
            QThread::msleep(2);
        if (stop)
            return;
        m_forwarder->holdAll(true);
        other->UpdateIfPresent(
            -1, [](CActiveMember& member) { member.advancePayment += 300; member.lastRemainAmount += 300; }, true);
        credited = other->WaitForDbWork(std::chrono::seconds(10));
        m_forwarder->holdAll(false);
    });
    m_forwarder->stallWhenClientSends("from localconsume where actionKey = ", std::chrono::milliseconds(1000),
                                      dbtest::CuttingForwarder::AfterStall::Deliver);
    CActiveMemberRecord m;
    ASSERT_TRUE(cashierNeighbours().members->FindByMemberId(-1, m));
    m_desktop->boxes.clear();
    const int done = CCashierOps::LocalCheckOutLocalUser(m);
    stop = true;
    otherDesk.join();
    const int stalls = m_forwarder->stalls();
    m_forwarder->stallWhenClientSends(std::string(), std::chrono::milliseconds(0),
                                      dbtest::CuttingForwarder::AfterStall::Deliver);
    ASSERT_EQ(stalls, 1);
    ASSERT_TRUE(credited);
    EXPECT_EQ(done, 1);
    expectRefundOf(1700);
}

namespace {

// The online-member check's pass, in local mode, checking out a member whose
// terminal is locked and who has not been heard of for 61 minutes: his
// check-out is timed at his last report. The pass decides on its copy of
// the list, taken before another desk wrote his rows.
class QuietTerminalCheckOut : public DeskMoney {
protected:
    void SetUp() override
    {
        DeskMoney::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ::SetLocalModeState(1);
        ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
        ASSERT_TRUE(onDuty());
        for (const char* table : {"activemember", "checkoutinfo"})
            ASSERT_EQ(db().exec(QStringLiteral("delete from %1").arg(QLatin1String(table))), QString());
        CActiveMember quiet = member(1001, QStringLiteral("A1000001"), 1, 12000, QStringLiteral("A-01"));
        quiet.updateTime = m_clock->now().addSecs(-61 * 60);
        list->AddOrUpdate(quiet, true);
        settle();
        seat(QStringLiteral("A-01"), QStringLiteral("10.0.0.1"), 1001, CComputerInfo::Locked);
        m_terminals->seats[1001] = {QStringLiteral("A-01"), QStringLiteral("10.0.0.1")};
        ASSERT_NO_FATAL_FAILURE(openOtherDesk());
        // The pass's copy, before the other desk's write.
        ASSERT_TRUE(list->FindByMemberId(1001, passCopy));
        quietSince = quiet.updateTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        m_terminals->logoffs.clear();
        m_desktop->boxes.clear();
        records = m_outputBar->records.size();
    }
    // His check-out rows, "balance|time" each.
    QString checkOutRows()
    {
        return db().scalar(QStringLiteral("select coalesce(group_concat(concat_ws('|', BalanceMoney, checkOutTime) "
                                          "order by checkOutTime separator ';'), 'none') from checkoutinfo "
                                          "where memberId = 1001"));
    }

    CActiveMember passCopy;
    QString quietSince;
    qsizetype records = 0;
};

} // namespace

// The other desk credits 5.00 after the pass copied the list: the check
// writes no row of the 120.00 it copied; he stays, and the next pass books
// his 125.00 as of his last report, once.
TEST_F(QuietTerminalCheckOut, BooksAnotherDesksCreditSinceThePass)
{
    ASSERT_TRUE(other->UpdateIfPresent(
        1001, [](CActiveMember& m) { m.advancePayment += 500; m.lastRemainAmount += 500; }, true));
    ASSERT_TRUE(other->WaitForDbWork(std::chrono::seconds(10)));

    list->CheckBrokenCenterUser(passCopy);
    EXPECT_EQ(checkOutRows(), QStringLiteral("none"));
    EXPECT_TRUE(has(1001));
    EXPECT_EQ(m_outputBar->records.size(), records);

    runOnePass();
    EXPECT_EQ(checkOutRows(), QStringLiteral("12500|") + quietSince);
    EXPECT_FALSE(has(1001));
    ASSERT_EQ(m_outputBar->records.size(), records + 1);
    EXPECT_EQ(m_outputBar->records.last().amount, 12500);
    EXPECT_EQ(m_terminals->logoffs, QStringList{QStringLiteral("A-01/0")});
    EXPECT_TRUE(m_desktop->boxes.isEmpty()) << m_desktop->boxes.join(u'\n').toStdString();
}

// The other desk checked the stay out after the pass copied the list (its
// row of the stay stored, his online row deleted there or not yet): the
// check writes nothing, records nothing, logs nobody off and tells the
// cashier nothing; he leaves this desk's list.
TEST_F(QuietTerminalCheckOut, LeavesAnotherDesksCheckOutOfTheStay)
{
    const QString theirTime = m_clock->now().addSecs(-60).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    CCheckOutInfo theirs;
    theirs.checkOutTime = theirTime;
    theirs.SerialNum = QStringLiteral("A1000001");
    theirs.MemberId = 1001;
    theirs.TerminalId = QStringLiteral("A-01");
    theirs.BalanceMoney = 11000;
    theirs.classState = 1;
    theirs.returnState = 1;
    theirs.ActionKey = QStringLiteral("d9-theirs");
    // As the other desk's list checks him out: the stay it read from his
    // row closed by its action.
    CActiveMember there;
    ASSERT_TRUE(other->FindByMemberId(1001, there));
    ASSERT_EQ(there.stayId, passCopy.stayId);
    CNomiDAL::StayCheck stay;
    stay.fromList = true;
    stay.stayId = there.stayId;
    ASSERT_TRUE(otherDal->AddCheckOutInfo(theirs, &stay)) << CNomiDAL::LastError().toStdString();
    ASSERT_EQ(stay.refusal, CNomiDAL::StayRefusal::None);
    for (const bool rowDeleted : {false, true}) {
        SCOPED_TRACE(rowDeleted ? "his online row deleted there" : "his online row still there");
        if (rowDeleted) {
            list->AddOrUpdate(passCopy, true);
            settle();
            ASSERT_EQ(db().exec(QStringLiteral("delete from activemember where memberId = 1001")), QString());
        }
        list->CheckBrokenCenterUser(passCopy);
        EXPECT_EQ(checkOutRows(), QStringLiteral("11000|") + theirTime);
        EXPECT_FALSE(has(1001));
        EXPECT_EQ(m_outputBar->records.size(), records);
        EXPECT_TRUE(m_terminals->logoffs.isEmpty()) << m_terminals->logoffs.join(u',').toStdString();
        EXPECT_TRUE(m_desktop->boxes.isEmpty()) << m_desktop->boxes.join(u'\n').toStdString();
    }
}
