// The desk's records beside the members on the private server: the last
// user of a terminal, shift cash, cashiers and cash register, client
// messages, the temporary net-id counter and the local member ids (both
// also drawn from two desks at once), and every one of them without a
// database.

#include <QSet>

#include <thread>

#include "core/crypto/crypto.h"
#include "tablefixture.h"

using dbtest::TableTest;

namespace {

// The tests count rows and expect first-ever numbers, for example a count of 2 after two inserts,
// so each one relies on starting with the tables named here empty. The database itself is opened
// once for the whole suite, so a change to a table's columns outlives the test that makes it.
class DeskRecordsTest : public TableTest {
protected:
    static void SetUpTestSuite() { openDatabase(QStringLiteral("nomi_test_deskrecords")); }
    static void TearDownTestSuite() { closeDatabase(); }
    QStringList tables() const override
    {
        return {QStringLiteral("member"),        QStringLiteral("lastuser"),     QStringLiteral("shiftcash"),
                QStringLiteral("netbarcashier"), QStringLiteral("cashregister"), QStringLiteral("systemconfig"),
                QStringLiteral("shortmessage"),  QStringLiteral("activemember")};
    }
};

TEST_F(DeskRecordsTest, LastUserOfATerminal)
{
    CLastUserInfo info;
    info.termId = QStringLiteral("T01");
    info.netId = QStringLiteral("A1001");
    info.password = QStringLiteral("enc");
    info.memberId = 9001;
    info.UpdateTime = QStringLiteral("2024-05-01 10:00:00");
    info.suspend = 1;
    info.loginStyle = 2;
    ASSERT_TRUE(m_dal->AddLastUserInfo(info));
    // The struct is reused, so both rows share net id, password and time. Only the terminal and
    // the member id tell them apart, and these are the two keys the lookups below use.
    info.termId = QStringLiteral("T02");
    info.memberId = 9002;
    ASSERT_TRUE(m_dal->AddLastUserInfo(info));

    CLastUserInfo out;
    // A row is looked up by member id with an empty terminal, or by terminal with member id 0.
    // Because out is reused, the second lookup must also overwrite what the first one filled in.
    ASSERT_TRUE(m_dal->GetLastUserInfo(out, 9002, {}));
    EXPECT_EQ(out.termId, QStringLiteral("T02"));
    ASSERT_TRUE(m_dal->GetLastUserInfo(out, 0, QStringLiteral("T01")));
    EXPECT_EQ(out.memberId, 9001);
    EXPECT_EQ(out.netId, QStringLiteral("A1001"));
    EXPECT_EQ(out.password, QStringLiteral("enc"));
    EXPECT_EQ(out.UpdateTime, QStringLiteral("2024-05-01 10:00:00"));
    EXPECT_EQ(out.suspend, 1);
    EXPECT_FALSE(m_dal->GetLastUserInfo(out, 0, QStringLiteral("T09")));
    // With neither key given the lookup fails, although two rows are stored.
    EXPECT_FALSE(m_dal->GetLastUserInfo(out, 0, {}));

    // An empty terminal id deletes nothing.
    EXPECT_FALSE(m_dal->DeleteLastUserInfoByTermId({}));
    // The false result alone would not prove that nothing was deleted, so the rows are counted
    // too.
    EXPECT_EQ(row(QStringLiteral("select count(*) from lastuser")), QStringLiteral("2"));
    // Each delete takes a different row, T01 by its terminal and 9002 by its member id, which
    // brings the count from 2 to 0.
    EXPECT_TRUE(m_dal->DeleteLastUserInfoByTermId(QStringLiteral("T01")));
    EXPECT_TRUE(m_dal->DeleteLastUserInfo(9002));
    EXPECT_EQ(row(QStringLiteral("select count(*) from lastuser")), QStringLiteral("0"));
}

TEST_F(DeskRecordsTest, LastUserTableOfFiveColumnsFillsNoSuspend)
{
    // This changes the table for the whole suite, so the two columns have to be put back before
    // the test can end.
    ASSERT_EQ(db().exec(QStringLiteral("alter table lastuser drop column suspend, drop column loginStyle")),
              QString());
    // The insert names no columns: its five values fit only while the two columns are dropped.
    ASSERT_EQ(db().exec(QStringLiteral("insert into lastuser values ('T05', 'A5', 'p', 9005, "
                                       "'2024-05-01 10:00:00')")),
              QString());
    CLastUserInfo out;
    // The result is kept and asserted only after the columns are back. A failing ASSERT returns
    // from the test at once and would leave the later tests with a table of five columns.
    const bool found = m_dal->GetLastUserInfo(out, 9005, {});
    ASSERT_EQ(db().exec(QStringLiteral("alter table lastuser add suspend int default 0, add loginStyle int default 0")),
              QString());
    ASSERT_TRUE(found);
    EXPECT_EQ(out.termId, QStringLiteral("T05"));
    // The row was read before the columns were added again, so this 0 does not come from their
    // default.
    EXPECT_EQ(out.suspend, 0);
}

TEST_F(DeskRecordsTest, LastRemainAmountIsThatOfThisRegistersLatestShift)
{
    // Starting from -1 shows that the 0 below is written by the failing call and not left over.
    int remain = -1;
    EXPECT_FALSE(m_dal->GetLastRemainAmount(remain));
    EXPECT_EQ(remain, 0);
    // The newest row overall (900) belongs to register 4, and the row inserted last (600) is the
    // oldest. Only choosing register 3 first and then its latest EndDate gives 800.
    ASSERT_EQ(db().exec(QStringLiteral("insert into shiftcash (EndDate, remainAmount, CashRegisterID) values "
                                       "('2024-05-01 16:00:00', 700, 3), ('2024-05-02 16:00:00', 800, 3), "
                                       "('2024-05-03 16:00:00', 900, 4), ('2024-04-30 16:00:00', 600, 3)")),
              QString());
    EXPECT_TRUE(m_dal->GetLastRemainAmount(remain));
    EXPECT_EQ(remain, 800);
}

TEST_F(DeskRecordsTest, CashiersAndCashRegister)
{
    QStringList users{QStringLiteral("stale")};
    EXPECT_FALSE(m_dal->GetOperatorRecord(users));
    EXPECT_TRUE(users.isEmpty());
    ASSERT_EQ(db().exec(QStringLiteral("insert into netbarcashier (netBarId, userId) values "
                                       "(4101, 'bob'), (4101, 'carol'), (4101, 'alice')")),
              QString());
    EXPECT_TRUE(m_dal->GetOperatorRecord(users));
    // The names come back in descending order, which is neither the order of insertion (bob,
    // carol, alice) nor its reverse.
    EXPECT_EQ(users, (QStringList{QStringLiteral("carol"), QStringLiteral("bob"), QStringLiteral("alice")}));

    // No row of this register yet: it is added, then filled.
    ASSERT_TRUE(m_dal->UpdateCashRegister());
    // concat_ws skips nulls, so a column left null would shorten the text and fail the comparison.
    // The password column must hold the MD5 hex digest, not the plain text.
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', ID, NetIdentityManage, ComputerIP, Name, dutyID, password) "
                                 "from cashregister")),
              QStringLiteral("3|1|192.168.1.20|alice|77|") + nomi::core::MD5Hex(QStringLiteral("s3cret")));
    // The new name is set in the context after the first call, so the second call has to read it
    // afresh and change the existing row. The count of 1 shows that no second row was added.
    m_ctx->cashierName = QStringLiteral("bob");
    ASSERT_TRUE(m_dal->UpdateCashRegister());
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', count(*), max(Name)) from cashregister")),
              QStringLiteral("1|bob"));
}

TEST_F(DeskRecordsTest, ClientMessagesOfTheTerminalsWithinThePeriod)
{
    for (int i = 1; i <= 3; ++i) {
        CClientShortMsgInfo m;
        m.id = i;
        m.ip = QStringLiteral("192.168.1.%1").arg(100 + i);
        m.termId = QStringLiteral("T0%1").arg(i);
        m.msgBody = QStringLiteral("消息%1").arg(i);
        // Times run against the ids: message 1 is sent at 12:00, message 2 at 11:00 and message 3
        // at 10:00. A result sorted by time therefore differs from one sorted by id.
        m.sendTime = QStringLiteral("2024-05-01 1%1:00:00").arg(3 - i);
        m.memberId = 500 + i;
        // Only message 2 gets a type other than 0, so that the check on its type below cannot pass
        // on a default value.
        m.msgType = i == 2 ? 2 : 0;
        ASSERT_TRUE(m_dal->AddClientShortMsg(m));
    }
    // A message sent by the desk (side 1) is not listed.
    ASSERT_EQ(db().exec(QStringLiteral("insert into shortmessage (id, SendTime, side) values "
                                       "(9, '2024-05-01 11:30:00', 1)")),
              QString());
    QList<CClientShortMsgInfo> messages;
    ASSERT_TRUE(m_dal->GetClientShortMsg(messages, QStringLiteral("2024-05-01 10:00:00"),
                                         QStringLiteral("2024-05-01 11:00:00")));
    // Both ends of the period count: message 3 lies exactly on its start and message 2 exactly on
    // its end, while message 1 at 12:00 is left out.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].id, 3);
    EXPECT_EQ(messages[0].sendTime, QStringLiteral("2024-05-01 10:00:00"));
    EXPECT_EQ(messages[1].id, 2);
    EXPECT_EQ(messages[1].termId, QStringLiteral("T02"));
    EXPECT_EQ(messages[1].msgBody, QStringLiteral("消息2"));
    EXPECT_EQ(messages[1].ip, QStringLiteral("192.168.1.102"));
    // The sender's member id and the message type are kept.
    EXPECT_EQ(messages[1].memberId, 502);
    EXPECT_EQ(messages[1].msgType, 2);
    // A period without messages gives false and also clears the two entries still in the list.
    EXPECT_FALSE(m_dal->GetClientShortMsg(messages, QStringLiteral("2025-01-01 00:00:00"),
                                          QStringLiteral("2025-01-02 00:00:00")));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(DeskRecordsTest, TempNetIdCounterRunsFrom1To99999)
{
    // No counter row yet: it is made with KeyValue1 1 and KeyType "xxxx".
    EXPECT_EQ(m_dal->GetNextTempNetId(), QStringLiteral("410100001"));
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', keyType, keyName, keyValue1) from systemconfig "
                                 "where keyString = 'NetIdIncrement'")),
              QStringLiteral("xxxx|NetIdIncrement|1"));

    struct Case {
        int stored;
        const char* netId;
        int next;
    };
    // The id is 4101 followed by the new counter value padded to five digits, so a stored 1 gives
    // 2 and 410100002. After 99999 the counter starts again at 1, and a negative value such as -5
    // is also followed by 1.
    const Case cases[] = {{1, "410100002", 2}, {99998, "410199999", 99999}, {99999, "410100001", 1},
                          {-5, "410100001", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_EQ(db().exec(QStringLiteral("update systemconfig set keyValue1 = %1 where keyString = "
                                           "'NetIdIncrement'")
                                .arg(c.stored)),
                  QString());
        EXPECT_EQ(m_dal->GetNextTempNetId(), QLatin1String(c.netId));
        EXPECT_EQ(row(QStringLiteral("select keyValue1 from systemconfig where keyString = 'NetIdIncrement'")),
                  QString::number(c.next));
    }
    // The draws changed the one counter row in place and added no others.
    EXPECT_EQ(row(QStringLiteral("select count(*) from systemconfig")), QStringLiteral("1"));
}

TEST_F(DeskRecordsTest, TwoDesksDrawingTempNetIdsNeverGetTheSameNumber)
{
    // Two desks, each with its own pool, start on a database without the
    // counter row, so that they also race to create it.
    constexpr int kDraws = 120;
    CNomiDAL other(db().connectionString());
    // Each thread writes only to its own list, and the lists are read after both joins, so they
    // need no lock.
    QStringList drawn[2];
    std::thread first([&] {
        for (int i = 0; i < kDraws; ++i)
            drawn[0] << m_dal->GetNextTempNetId();
    });
    std::thread second([&] {
        for (int i = 0; i < kDraws; ++i)
            drawn[1] << other.GetNextTempNetId();
    });
    first.join();
    second.join();

    QSet<QString> unique;
    for (const QStringList& list : drawn)
        for (const QString& id : list)
            unique.insert(id);
    // A draw without a database still returns 410100001, so failed draws would show up here as
    // duplicates of the first number.
    EXPECT_EQ(unique.size(), 2 * kDraws);
    // The counter starts at 1 with the first draw, so 240 draws must leave it at 240 in a single
    // row: no number was skipped or lost.
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', count(*), max(keyValue1)) from systemconfig "
                                 "where keyString = 'NetIdIncrement'")),
              QStringLiteral("1|%1").arg(2 * kDraws));
    EXPECT_EQ(other.GetInUseCount(), 0u);
}

TEST_F(DeskRecordsTest, WithoutADatabaseOperationsFailAndGiveTheirConnectionBack)
{
    CNomiDAL down(QStringLiteral("DSN=NO_SUCH_SOURCE_H11;"));
    // The outputs are filled beforehand, so the checks below can tell a cleared result from an
    // untouched one.
    QStringList users{QStringLiteral("stale")};
    QList<CClientShortMsgInfo> messages{CClientShortMsgInfo{}};
    CLastUserInfo last;
    int remain = 5;
    CMemberBalanceInfo member;
    member.memberId = 1;
    EXPECT_FALSE(down.SaveMember(member));
    EXPECT_FALSE(down.AddCredited(CCreditedInfo{}));
    EXPECT_FALSE(down.AddReturned(CReturnedInfo{}));
    EXPECT_FALSE(down.GetOperatorRecord(users));
    EXPECT_TRUE(users.isEmpty());
    EXPECT_FALSE(down.GetClientShortMsg(messages, {}, {}));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(down.GetLastUserInfo(last, 1, {}));
    EXPECT_FALSE(down.GetLastRemainAmount(remain));
    EXPECT_EQ(remain, 0);
    EXPECT_FALSE(down.UpdateCashRegister());
    // The net id is still formed, from a counter of 0.
    EXPECT_EQ(down.GetNextTempNetId(), QStringLiteral("410100001"));
    // Every failed call above must have given its connection back to the pool, or the count would
    // not be 0.
    EXPECT_EQ(down.GetInUseCount(), 0u);
}

TEST_F(DeskRecordsTest, LocalMemberIdsAreDrawnOnceEach)
{
    int id = 0;
    ASSERT_TRUE(m_dal->DrawLocalMemberId(id));
    // Local ids count downwards from -1, and the counter row keeps the last one drawn.
    EXPECT_EQ(id, -1);
    ASSERT_TRUE(m_dal->DrawLocalMemberId(id));
    EXPECT_EQ(id, -2);
    EXPECT_EQ(row(QStringLiteral("select keyValue1 from systemconfig where keyString = 'LocalModeConfig_1'")),
              QStringLiteral("-2"));

    // Two desks at once, each with its own pool: no id is drawn twice.
    constexpr int kDraws = 60;
    CNomiDAL other(db().connectionString());
    QList<int> drawn[2];
    std::thread first([&] {
        // A failed draw is noted as 0, which no successful draw gives, since drawn ids are
        // negative.
        for (int i = 0, v = 0; i < kDraws; ++i)
            drawn[0] << (m_dal->DrawLocalMemberId(v) ? v : 0);
    });
    std::thread second([&] {
        for (int i = 0, v = 0; i < kDraws; ++i)
            drawn[1] << (other.DrawLocalMemberId(v) ? v : 0);
    });
    first.join();
    second.join();
    QSet<int> unique;
    for (const QList<int>& list : drawn)
        for (int v : list)
            unique.insert(v);
    EXPECT_EQ(unique.size(), 2 * kDraws);
    // The size alone would miss one failure: 119 different ids and a single 0 also make 120
    // entries.
    EXPECT_FALSE(unique.contains(0));
    // Two draws came before the threads, so the counter ends at -2 - 120 = -122, with no id
    // skipped.
    EXPECT_EQ(row(QStringLiteral("select keyValue1 from systemconfig where keyString = 'LocalModeConfig_1'")),
              QString::number(-2 - 2 * kDraws));

    // Without a database no id is handed out (never -1 again).
    CNomiDAL down(QStringLiteral("DSN=NO_SUCH_SOURCE_H11;"));
    // The 7 shows that the failing call itself resets the id to 0.
    id = 7;
    EXPECT_FALSE(down.DrawLocalMemberId(id));
    EXPECT_EQ(id, 0);
    EXPECT_EQ(down.GetInUseCount(), 0u);
}

}  // namespace
