// The online-member list wired to the program's current cashier, cashier
// operations, local mode and database: the check thread's local check-outs
// and account closings leave their CheckOutInfo, LocalConsume and returned
// rows; the cashier's operations change the list itself; local
// registrations and member names go through the local member table; the
// terminal link answers a worker from the GUI thread.

#include "checkwiring.h"

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/cashierops.h"
#include "center/cashier/pendingjournal.h"
#include "center/cashier/pendingrows.h"
#include "center/commands/commands.h"
#include "center/localmode/localmode.h"
#include "core/db/columnfit.h"
#include "core/db/dblog.h"
#include "core/db/updatedbthread.h"
#include "terminals/cashierlinks.h"
#include "terminals/localserver.h"
#include "terminals_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <mutex>
#include <thread>

using namespace nomi::terminals;
using nomi::terminals::testing::EnsureApp;
using nomi::terminals::testing::WaitFor;

TEST_F(CheckWiring, LocalCheckOutsOfTheCheckThreadLeaveTheirRows)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    ASSERT_TRUE(onDuty());
    list->CheckOps()->SetLocalModeState(1);
    EXPECT_EQ(GetLocalModeState(), 1);
    const QDateTime now = m_clock->now();
    const int requests = m_sim->requestCount();

    // A local user whose hour at 995 cents used up its 1000 (995 + 5), one
    // at 994 that may stay.
    list->AddOrUpdate(localUser(-1, "0995", QStringLiteral("A-05")), true);
    list->AddOrUpdate(localUser(-2, "0994", QStringLiteral("A-06")), true);
    m_terminals->seats[-1] = {QStringLiteral("A-05"), QStringLiteral("10.0.0.5")};
    // A member with money and no terminal: out at once.
    list->AddOrUpdate(member(1004, QStringLiteral("A1000004"), 1, 3000, QString()), true);
    // A member with money whose terminal is locked and who has not been
    // heard of for 61 minutes: out as of that last update.
    CActiveMember quiet = member(1001, QStringLiteral("A1000001"), 1, 12000, QStringLiteral("A-01"));
    quiet.updateTime = now.addSecs(-61 * 60);
    list->AddOrUpdate(quiet, true);
    seat(QStringLiteral("A-01"), QStringLiteral("10.0.0.1"), 1001, CComputerInfo::Locked);
    m_terminals->seats[1001] = {QStringLiteral("A-01"), QStringLiteral("10.0.0.1")};
    // Temporary users without money: the prepaid end (seconds since 1970
    // UTC) has passed for one of them only.
    CActiveMember ended = member(1002, QStringLiteral("T0000002"), 2, 0, QStringLiteral("A-02"));
    ended.nextCheckinTime = quint32(now.toSecsSinceEpoch() - 1);
    CActiveMember running = member(1003, QStringLiteral("T0000003"), 2, 0, QStringLiteral("A-03"));
    running.nextCheckinTime = quint32(now.toSecsSinceEpoch() + 600);
    list->AddOrUpdate(ended, true);
    list->AddOrUpdate(running, true);
    settle();
    // Their prepaid end and rates are kept in their rows.
    for (const CActiveMember& m : {ended, running})
        ASSERT_EQ(db().exec(QStringLiteral("update activemember set nextCheckinTime = %1, PolicyInfo = '%2' "
                                           "where memberId = %3")
                                .arg(m.nextCheckinTime)
                                .arg(QStringLiteral("0300").repeated(24))
                                .arg(m.memberId)),
                  QString());

    runOnePass();

    EXPECT_EQ(db().scalar(QStringLiteral(
                  "select group_concat(concat_ws('|', MemberId, SerialNum, classState, BalanceMoney, "
                  "ifnull(TerminalId, ''), checkOutTime) order by MemberId separator ';') from checkoutinfo")),
              QStringLiteral("1001|A1000001|1|12000|A-01|2024-01-01 11:29:00;"
                             "1002|T0000002|0|0|A-02|2024-01-01 12:30:00;"
                             "1004|A1000004|1|3000||2024-01-01 12:30:00"));
    EXPECT_EQ(db().scalar(QStringLiteral("select concat_ws('|', count(*), min(MemberId), min(ConsumeAmount), "
                                         "min(ReturnAmount), min(CreditAmount), min(Operator)) from localconsume")),
              QStringLiteral("1|-1|995|5|1000|alice"));
    EXPECT_EQ(db().scalar(QStringLiteral("select group_concat(memberId order by memberId) from activemember")),
              QStringLiteral("-2,1003"));
    EXPECT_TRUE(has(-2));
    EXPECT_TRUE(has(1003));
    EXPECT_EQ(list->GetCount(), 2);
    EXPECT_EQ(outputKinds(), (QList<int>{12, 14, 15, 15}));
    EXPECT_TRUE(m_terminals->logoffs.contains(QStringLiteral("A-05/0")));
    EXPECT_TRUE(m_terminals->logoffs.contains(QStringLiteral("A-01/0")));
    EXPECT_EQ(m_sim->requestCount(), requests); // nothing asked of the center
}

TEST_F(CheckWiring, TheCashierChangesTheListAndClosesAccountsWithTheirReturnedRow)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    ASSERT_TRUE(onDuty());

    // The cashier's balance query stores the center's balance into the
    // list's own record; what the cashier's copy does not carry stays.
    CActiveMember withMoney = member(1002, QStringLiteral("T0000002"), 2, 0, QStringLiteral("A-02"));
    withMoney.remark = QStringLiteral("靠窗");
    withMoney.roomMemberId = 77;
    list->AddOrUpdate(withMoney, true);
    CBalanceNewMethod balance;
    balance.SetMemberId(1002);
    ASSERT_TRUE(m_cashier->BalanceNew(balance));
    ASSERT_EQ(balance.GetStatus(), 0);
    CActiveMember after;
    ASSERT_TRUE(list->FindByMemberId(1002, after));
    EXPECT_EQ(after.lastRemainAmount, 500);
    EXPECT_EQ(after.remark, QStringLiteral("靠窗"));
    EXPECT_EQ(after.roomMemberId, 77);

    // A temporary user without money who waited for the refund: the check
    // thread closes the account through the cashier.
    CActiveMember waiting = member(1003, QStringLiteral("T0000003"), 2, 0, QStringLiteral("A-03"));
    waiting.status = 3;
    waiting.updateTime = m_clock->now().addSecs(-31 * 60);
    list->AddOrUpdate(waiting, true);

    runOnePass();

    EXPECT_FALSE(has(1003));
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from activemember where memberId = 1003")), QStringLiteral("0"));
    EXPECT_EQ(db().scalar(QStringLiteral("select concat(count(*), '/', min(memberId), '/', min(operator)) from returned")),
              QStringLiteral("1/1003/alice"));
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:1003:cash")), -1);
    ASSERT_FALSE(m_outputBar->records.isEmpty());
    EXPECT_EQ(m_outputBar->records.last().operationType, 5);
}

TEST_F(CheckWiring, LocalRegistrationsAndNamesGoThroughTheMemberTable)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    CLocalRegisterInfo info;
    info.netBarId = cashiertest::kNetBarId;
    info.memberId = -7;
    info.userClassId = 9999;
    info.serialNum = QStringLiteral("L0007");
    info.netId = QStringLiteral("L0007");
    info.idType = 12;
    info.idNumber = QStringLiteral("110101199001011234");
    info.sex = 1;
    info.name = QStringLiteral("李四");
    info.balance = 2000;
    info.password = QStringLiteral("pw");
    list->AddLocalMember(info);
    settle();

    EXPECT_EQ(db().scalar(QStringLiteral("select concat_ws('|', name, membername, serialNum, classId, idNumber, sex, "
                                         "isMember, operator) from member where memberId = -7")),
              QStringLiteral("李四|李四|L0007|9999|110101199001011234|1|0|alice"));
    EXPECT_EQ(db().scalar(QStringLiteral("select advancePayment from activemember where memberId = -7")),
              QStringLiteral("2000"));

    // A record handed back with another name takes the member table's.
    CActiveMember m;
    ASSERT_TRUE(list->FindByMemberId(-7, m));
    m.name = QStringLiteral("someone");
    list->AddOrUpdate(m, false);
    settle();
    ASSERT_TRUE(list->FindByMemberId(-7, m));
    EXPECT_EQ(m.name, QStringLiteral("李四"));
    // The table's answers: a name, no row (an answer too), or a read that
    // failed, which the name cache must not keep.
    QString name = QStringLiteral("x");
    EXPECT_TRUE(data->GetMemberName(-8, name));
    EXPECT_EQ(name, QString());
    ASSERT_EQ(db().exec(QStringLiteral("rename table member to member_away")), QString());
    name = QStringLiteral("unchanged");
    const bool readWithoutTable = data->GetMemberName(-7, name);
    ASSERT_EQ(db().exec(QStringLiteral("rename table member_away to member")), QString());
    EXPECT_FALSE(readWithoutTable);
    EXPECT_EQ(name, QStringLiteral("unchanged"));
    // The connection that met the error is checked first, by the DAL's
    // worker: a later read has the name.
    EXPECT_TRUE(WaitFor([&] { return data->GetMemberName(-7, name); }));
    EXPECT_EQ(name, QStringLiteral("李四"));

    CClientShortMsgInfo message;
    message.memberId = 1001;
    message.termId = QStringLiteral("A-01");
    message.msgBody = QStringLiteral("要一瓶水");
    message.sendTime = QStringLiteral("2024-01-01 12:30:00");
    ASSERT_TRUE(data->AddClientShortMsg(message));
    EXPECT_EQ(db().scalar(QStringLiteral("select MsgBody from shortmessage where MemberId = 1001")), QStringLiteral("要一瓶水"));
}

TEST_F(CheckWiring, TheServerIsTheCashiersListAndAnswersWorkersFromItsThread)
{
    seat(QStringLiteral("A-01"), QStringLiteral("10.0.0.1"), 1001, CComputerInfo::UserOnline);
    list->AddOrUpdate(member(1001, QStringLiteral("A1000001"), 1, 500, QStringLiteral("A-01")), false);

    InstallCashierLinks(*server);
    CActiveMemberRecord record;
    ASSERT_TRUE(nomi::center::cashierNeighbours().members->FindByMemberId(1001, record));
    EXPECT_EQ(record.termId, QStringLiteral("A-01"));
    ASSERT_TRUE(GetLocalModeEnvironment().localUsers);
    EXPECT_FALSE(GetLocalModeEnvironment().localUsers->HasLocalUser());

    // A worker's lookup is answered on this thread while it runs its events.
    const auto terminals = nomi::center::cashierNeighbours().terminals;
    std::atomic<int> done{0};
    QString termId, ip;
    bool found = false, unknown = true;
    std::thread worker([&] {
        found = terminals->FindByMemberId(1001, termId, ip);
        QString t, i;
        unknown = terminals->FindByMemberId(4242, t, i);
        done = 1;
    });
    EXPECT_TRUE(WaitFor([&] { return done.load() == 1; }));
    worker.join();
    EXPECT_TRUE(found);
    EXPECT_EQ(termId, QStringLiteral("A-01"));
    EXPECT_EQ(ip, QStringLiteral("10.0.0.1"));
    EXPECT_FALSE(unknown);

    RemoveCashierLinks(*server);
    EXPECT_FALSE(nomi::center::cashierNeighbours().members->FindByMemberId(1001, record));
    EXPECT_FALSE(GetLocalModeEnvironment().localUsers);
}

TEST_F(CheckWiring, TheTerminalListShowsTheBalanceTheDeskLearned)
{
    ASSERT_TRUE(onDuty());
    // The terminal reported 120.00 when the member sat down.
    StatusRecordFields f;
    f.termId = QStringLiteral("A-01");
    f.ip = QStringLiteral("10.0.0.1");
    f.clientVersion = QStringLiteral("2.0");
    f.terminalState = 2;
    f.memberId = 1001;
    f.userName = QStringLiteral("M1001");
    f.netId = QStringLiteral("A1000001");
    f.balance = 12000;
    CComputerInfo reported(f.Build().constData());
    server->GetComputerList().AddOrUpdate(reported);
    list->AddOrUpdate(member(1001, QStringLiteral("A1000001"), 1, 12000, QStringLiteral("A-01")), false);
    const auto terminal = [&] {
        const int index = server->GetComputerList().FindByMemberId(1001);
        EXPECT_GE(index, 0);
        return index < 0 ? CComputerInfo() : server->GetComputerList().GetAt(index);
    };
    const auto listed = [&] {
        CActiveMember m;
        EXPECT_TRUE(list->FindByMemberId(1001, m));
        return m.lastRemainAmount;
    };
    ASSERT_EQ(terminal().GetBalanceText(), QStringLiteral("120.00"));

    // A credit, then the balance query the credit dialog and the side pane make.
    CCreditMethod credit;
    fillCenterCredit(credit, 1001, 5520);
    ASSERT_TRUE(m_cashier->Credit(credit));
    ASSERT_EQ(credit.GetStatus(), 0);
    CBalanceNewMethod balance;
    balance.SetMemberId(1001);
    ASSERT_TRUE(m_cashier->BalanceNew(balance));
    ASSERT_EQ(balance.GetStatus(), 0);
    const int after = balance.GetTotalBalance();
    EXPECT_GE(after, 12000 + 5520);
    EXPECT_EQ(listed(), after);
    EXPECT_EQ(terminal().GetBalance(), after);
    EXPECT_EQ(terminal().GetBalanceText(), CActiveMember::MoneyText(after));

    // Goods paid from the account lower both.
    nomi::center::cashierNeighbours().members->UpdateBalance(1001, 0, 0, 520);
    EXPECT_EQ(listed(), after - 520);
    EXPECT_EQ(terminal().GetBalance(), after - 520);
    // The terminal's own next report is what it then shows.
    f.balance = 16900;
    CComputerInfo next(f.Build().constData());
    server->GetComputerList().AddOrUpdate(next);
    EXPECT_EQ(terminal().GetBalanceText(), QStringLiteral("169.00"));
}

TEST_F(CheckWiring, ACheckOutThatCannotBeStoredKeepsTheMember)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    ASSERT_TRUE(onDuty());
    list->CheckOps()->SetLocalModeState(1);
    list->AddOrUpdate(member(1004, QStringLiteral("A1000004"), 1, 3000, QString()), true);
    ASSERT_EQ(db().exec(QStringLiteral("rename table checkoutinfo to checkoutinfo_away")), QString());

    // The check runs every millisecond here, so more passes may run before
    // the thread is stopped: the fault is told once, with its cause.
    runOnePass();
    runOnePass();
    const QString restored = db().exec(QStringLiteral("rename table checkoutinfo_away to checkoutinfo"));
    ASSERT_EQ(restored, QString());

    EXPECT_TRUE(has(1004));
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from activemember where memberId = 1004")), QStringLiteral("1"));
    ASSERT_EQ(m_desktop->boxes.size(), 1) << m_desktop->boxes.join(u'\n').toStdString();
    EXPECT_TRUE(m_desktop->boxes[0].contains(QStringLiteral("数据库设置有误"))) << m_desktop->boxes[0].toStdString();
    EXPECT_TRUE(m_desktop->boxes[0].contains(QStringLiteral("checkoutinfo"))) << m_desktop->boxes[0].toStdString();
    EXPECT_TRUE(m_outputBar->records.isEmpty());

    // The next pass, with the table back, checks the member out.
    runOnePass();
    EXPECT_FALSE(has(1004));
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from checkoutinfo where MemberId = 1004")), QStringLiteral("1"));
}

namespace {

// The desk's database user may read and write the café's rows but not
// change its tables (no ALTER), and the local-mode tables are an older
// installation's, with a card-number column too narrow: the start-up
// update cannot widen it.
class NarrowCheckWiring : public CheckWiring {
protected:
    static void SetUpTestSuite()
    {
        CheckWiring::SetUpTestSuite();
        if (!s_db || !s_db->ok())
            return;
        for (const char* host : {"localhost", "127.0.0.1"}) {
            const QString user = QStringLiteral("'nomi_narrow'@'%1'").arg(QLatin1String(host));
            s_db->exec(QStringLiteral("drop user if exists %1").arg(user));
            s_db->exec(QStringLiteral("create user %1 identified by 'narrow'").arg(user));
            s_db->exec(QStringLiteral("grant select, insert, update, delete on `%1`.* to %2").arg(s_db->name(), user));
        }
    }
    static void TearDownTestSuite()
    {
        if (s_db && s_db->ok()) {
            for (const char* host : {"localhost", "127.0.0.1"})
                s_db->exec(QStringLiteral("drop user if exists 'nomi_narrow'@'%1'").arg(QLatin1String(host)));
        }
        CheckWiring::TearDownTestSuite();
    }
    QString DalConnectionString() const override
    {
        return s_db->connectionString() + QStringLiteral("UID=nomi_narrow;PWD=narrow;");
    }
};

} // namespace

// A local check-out's row that the narrow column refuses for good is told
// once, naming the column and what the administrator can do, set aside with
// the journal's way back, and the check-out goes on: the next pass does not
// meet it again. Once the column is widened and the file moved into the
// Retry folder, a pass writes the row once.
TEST_F(NarrowCheckWiring, ARowRefusedForGoodIsToldOnceSetAsideAndNotTriedOnEveryPass)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    ASSERT_TRUE(onDuty());
    list->CheckOps()->SetLocalModeState(1);
    QStringList dbLines;
    std::mutex dbLinesMutex;
    nomi::core::setDbLogSink([&](const QString& text, quint32) {
        std::lock_guard lock(dbLinesMutex);
        dbLines << text;
    });
    const QString folder = QFileInfo(nomi::center::CPendingRows::FilePath()).absolutePath();
    struct Case {
        const char* name;
        const char* table;
        const char* type;  // the column's type as the café's table has it, and as widened
        const char* wide;
        int memberId;
    };
    const Case cases[] = {
        {"a local user's consumption row", "localconsume", "varchar(4) default NULL", "varchar(50) default NULL", -1},
        {"a member's check-out row", "checkoutinfo", "varchar(4) NOT NULL", "varchar(50) NOT NULL", 1004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString table = QLatin1String(c.table);
        ASSERT_EQ(db().exec(QStringLiteral("alter table %1 modify serialNum %2").arg(table, QLatin1String(c.type))),
                  QString());
        {
            CUpdateDBThread update(m_dal.get(), db().name());
            if (update.Start(0))
                update.Wait();
        }
        ASSERT_EQ(db().scalar(QStringLiteral("select character_maximum_length from information_schema.columns where "
                                             "table_schema = database() and table_name = ? and column_name = 'serialNum'"),
                              {table}),
                  QStringLiteral("4"));
        nomi::core::dal::forgetColumnLayouts();
        m_desktop->boxes.clear();
        {
            std::lock_guard lock(dbLinesMutex);
            dbLines.clear();
        }

        if (c.memberId < 0) {
            CActiveMember local = localUser(c.memberId, "0995", QStringLiteral("A-05"));
            local.netId = QStringLiteral("L0000001");
            list->AddOrUpdate(local, true);
        } else {
            list->AddOrUpdate(member(c.memberId, QStringLiteral("A1000004"), 1, 3000, QString()), true);
        }
        runOnePass();
        runOnePass();

        ASSERT_EQ(m_desktop->boxes.size(), 1) << m_desktop->boxes.join(u'\n').toStdString();
        const QString told = m_desktop->boxes[0];
        for (const QString& words : {table, QStringLiteral("serialNum"), QStringLiteral("ALTER"), QStringLiteral("加宽该列"),
                                     QStringLiteral("Retry")})
            EXPECT_TRUE(told.contains(words, Qt::CaseInsensitive)) << words.toStdString() << " in " << told.toStdString();
        EXPECT_FALSE(has(c.memberId));
        EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from %1").arg(table)), QStringLiteral("0"));
        {
            std::lock_guard lock(dbLinesMutex);
            EXPECT_EQ(dbLines.filter(QStringLiteral("does not fit")).size(), 1) << dbLines.join(u'\n').toStdString();
        }
        const QStringList aside = QDir(folder).entryList({QStringLiteral("*.refused-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(told.contains(aside[0])) << told.toStdString();

        // The file moved into the Retry folder before the column is mended
        // is refused again, told in the desk's words, and set aside anew.
        const QString retry = nomi::center::PendingJournal(nomi::center::CPendingRows::FilePath()).retryFolder();
        ASSERT_TRUE(QDir().mkpath(retry));
        ASSERT_TRUE(QFile::rename(QDir(folder).filePath(aside[0]), QDir(retry).filePath(aside[0])));
        runOnePass();
        runOnePass();
        ASSERT_EQ(m_desktop->boxes.size(), 2) << m_desktop->boxes.join(u'\n').toStdString();
        const QString again = m_desktop->boxes[1];
        EXPECT_TRUE(again.contains(QStringLiteral("%1.serialNum").arg(table), Qt::CaseInsensitive)) << again.toStdString();
        EXPECT_TRUE(again.contains(QStringLiteral("太窄"))) << again.toStdString();
        EXPECT_FALSE(again.contains(QStringLiteral("does not fit"))) << again.toStdString();
        const QStringList asideAgain = QDir(folder).entryList({QStringLiteral("*.refused-*")}, QDir::Files);
        ASSERT_EQ(asideAgain.size(), 1);

        // The administrator widens the column while the desk runs and moves
        // the file into the Retry folder: the row lands, once.
        ASSERT_EQ(db().exec(QStringLiteral("alter table %1 modify serialNum %2").arg(table, QLatin1String(c.wide))),
                  QString());
        ASSERT_TRUE(QFile::rename(QDir(folder).filePath(asideAgain[0]), QDir(retry).filePath(asideAgain[0])));
        runOnePass();
        runOnePass();
        EXPECT_EQ(db().scalar(QStringLiteral("select concat_ws('|', count(*), min(serialNum)) from %1").arg(table)),
                  QStringLiteral("1|%1").arg(c.memberId < 0 ? QStringLiteral("L0000001") : QStringLiteral("A1000004")));
        EXPECT_EQ(nomi::center::CPendingRows::Count(), 0);
        EXPECT_EQ(m_desktop->boxes.size(), 2);
        ASSERT_EQ(db().exec(QStringLiteral("delete from %1").arg(table)), QString());
    }
    nomi::core::setDbLogSink([](const QString&, quint32) {});
}

namespace {

// The room check-out's fixture: T0000007 (1007), a temporary user in the
// room whose account the center no longer knows (closed elsewhere), so that
// it refuses his closing.
class RoomCheckWiring : public CheckWiring {};

} // namespace

// The check thread checks a room out whose owner has no money left: each
// temporary user the list shows without money is closed at the center, and
// what the center paid out (the deposit and a balance the list did not know
// of) is recorded as a refund, kept as a returned row and told to the
// cashier; a closing that paid nothing out still leaves its returned row; a
// closing the center refused is told too.
TEST_F(RoomCheckWiring, AutomaticRoomCheckOutRecordsWhatTheCenterPaidOut)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    ASSERT_TRUE(onDuty());
    CRoomCheckinMethod checkin;
    checkin.SetMemberId(1005);
    checkin.SetText(QStringLiteral("pcClass"), QStringLiteral("3"));
    ASSERT_TRUE(m_cashier->RoomCheckin(checkin));
    ASSERT_EQ(checkin.GetStatus(), 0);

    CActiveMember owner = member(1005, QStringLiteral("A1000005"), 1, 0, QStringLiteral("R3-01"));
    owner.status = 2;
    owner.updateTime = m_clock->now().addSecs(-600);
    QList<CActiveMember> room{owner};
    // The center holds 5.00 and a 5.00 deposit for T0000002, nothing for
    // T0000003; it does not know T0000007.
    for (const auto& [id, netId] : {std::pair{1002, "T0000002"}, std::pair{1003, "T0000003"}, std::pair{1007, "T0000007"}}) {
        CActiveMember guest = member(id, QLatin1String(netId), 2, 0, QStringLiteral("R3-%1").arg(id));
        guest.updateTime = m_clock->now(); // no check of its own due
        room << guest;
    }
    for (CActiveMember& m : room) {
        m.pcClass = 3;
        m.roomMemberId = 1005;
        list->AddOrUpdate(m, true);
    }

    runOnePass();

    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(outputKinds(), (QList<int>{2, 16}));
    const COperationRecord* refund = nullptr;
    for (const COperationRecord& r : m_outputBar->records)
        if (r.operationType == 2)
            refund = &r;
    ASSERT_NE(refund, nullptr);
    EXPECT_EQ(QStringLiteral("%1/%2/%3/%4/%5/%6")
                  .arg(refund->GetNetId())
                  .arg(refund->memberId)
                  .arg(refund->amount)
                  .arg(refund->deposit)
                  .arg(refund->refundTotal)
                  .arg(refund->GetRemark()),
              QStringLiteral("T0000002/1002/500/500/1000/R3-1002"));
    EXPECT_EQ(db().scalar(QStringLiteral("select group_concat(concat_ws(':', memberId, returnAmount, deposit, operator) "
                                         "order by memberId separator ';') from returned")),
              QStringLiteral("1002:1000:500:alice;1003:0:0:alice"));
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:1002:cash")), -1); // closed at the center
    ASSERT_EQ(m_desktop->boxes.size(), 1) << m_desktop->boxes.join(u'|').toStdString();
    EXPECT_TRUE(m_desktop->boxes[0].startsWith(
        QStringLiteral("以下临时用户的账户已关闭，请退款：\nT0000002：10.00 元\n\n以下临时用户未能注销，请手工处理：\nT0000007: ")))
        << m_desktop->boxes[0].toStdString();
    EXPECT_FALSE(m_desktop->boxes[0].contains(QStringLiteral("T0000003")));
}
