// Several desks of a café on one database at once: a credit never waits for
// another member's credit, the desks' credits, check-outs and sales never
// deadlock each other, and a deadlock the server reports anyway is run once
// more.

#include "tablefixture.h"

#include <QRandomGenerator>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using dbtest::LogCapture;
using dbtest::TableTest;

namespace {

class DesksTest : public TableTest {
protected:
    static void SetUpTestSuite() { openDatabase(QStringLiteral("nomi_test_desks")); }
    static void TearDownTestSuite() { closeDatabase(); }
    QStringList tables() const override
    {
        return {QStringLiteral("member"),     QStringLiteral("activemember"),  QStringLiteral("credited"),
                QStringLiteral("checkoutinfo"), QStringLiteral("storetotal"),  QStringLiteral("retailvoucher"),
                QStringLiteral("retaildetail"), QStringLiteral("pendingrowsdone")};
    }

    // Drops the indexes of the café's history tables (kept: the members'
    // own rows, which the index check asks for) or makes them again.
    void setCafeIndexes(bool present)
    {
        const char* drop[] = {"alter table credited drop index cr_memberid, drop index cr_creditdate",
                              "alter table retailvoucher drop index rv_time"};
        const char* add[] = {"alter table credited add index cr_memberid (memberId), add index cr_creditdate (creditDate)",
                             "alter table retailvoucher add index rv_time (voucherTime)"};
        for (const char* sql : present ? add : drop) {
            const QString error = db().exec(QString::fromLatin1(sql));
            // Already as wanted: a name that exists, or none to drop.
            ASSERT_TRUE(error.isEmpty() || error.contains(QLatin1String("Duplicate key name"))
                        || error.contains(QLatin1String("check that")))
                << sql << ": " << error.toStdString();
        }
    }

    void addOnlineMember(int memberId)
    {
        ASSERT_EQ(db().exec(QStringLiteral("insert into activemember (memberId, netId, name, advancePayment, "
                                           "lastRemainAmount, creditProcess, activationTime, status) values "
                                           "(?, 'n', 'n', 0, 0, '', '2024-05-01 08:00:00', 0)"),
                            {memberId}),
                  QString());
    }
    void addMember(int memberId)
    {
        ASSERT_EQ(db().exec(QStringLiteral("insert into member (memberId, name) values (?, 'n')"), {memberId}),
                  QString());
    }

    static CCreditedInfo credit(int memberId, int serialNo, int cashRegister = 3)
    {
        CCreditedInfo c;
        c.creditDate = QStringLiteral("2024-05-01 09:30:00");
        c.netBarId = 4101;
        c.serialNo = serialNo;
        c.memberId = memberId;
        c.creditAmount = 100;
        c.operatorName = QStringLiteral("alice");
        c.CashRegisterID = cashRegister;
        return c;
    }

    // What another desk's credit holds while its COMMIT is still to come:
    // the member's turn, its online row changed and its credit row.
    static void holdCredit(CADODatabase& desk, const CCreditedInfo& c, bool online)
    {
        ASSERT_TRUE(desk.BeginTrans());
        ASSERT_TRUE(desk.Execute(online ? QStringLiteral("select count(*) from activemember where memberId = ? for update")
                                        : QStringLiteral("select count(*) from member where memberId = ? for update"),
                                 {c.memberId}))
            << desk.GetErrorDescription().toStdString();
        if (online)
            ASSERT_TRUE(desk.Execute(QStringLiteral("update activemember set advancePayment = advancePayment + ? "
                                                    "where memberId = ?"),
                                     {c.creditAmount, c.memberId}));
        ASSERT_TRUE(desk.Execute(QStringLiteral("insert into credited (creditDate, netBarId, refNo, serialNo, memberId, "
                                                "creditAmount, CashRegisterID) values (?, ?, ?, ?, ?, ?, ?)"),
                                 {c.creditDate, c.netBarId, c.refNo, c.serialNo, c.memberId, c.creditAmount,
                                  c.CashRegisterID}))
            << desk.GetErrorDescription().toStdString();
    }

    static CRetailVoucherInfo voucher(const QString& number, int cashRegister)
    {
        CRetailVoucherInfo v;
        v.voucherNo = number;
        v.netBarId = 4101;
        v.storeId = 1;
        v.retailType = 1;
        v.payType = 1;
        v.userId = QStringLiteral("alice");
        v.voucherTime = QStringLiteral("2024-05-01 10:00:00");
        v.cashRegisterID = cashRegister;
        return v;
    }
    static CRetailDetailInfo line(const QString& voucherNo, const QString& code, int quantity = 1)
    {
        CRetailDetailInfo d;
        d.voucherNo = voucherNo;
        d.commodityCode = code;
        d.quantity = quantity;
        d.price = 300;
        d.amount = 300 * quantity;
        return d;
    }
    void stockGoods(const QStringList& codes, int quantity)
    {
        for (const QString& code : codes)
            ASSERT_EQ(db().exec(QStringLiteral("insert into storetotal (storeId, commodityCode, remainQuantity) "
                                               "values (1, ?, ?)"),
                                {code, quantity}),
                      QString());
    }
    static QStringList deadlockLines(LogCapture& log)
    {
        QStringList found;
        for (const QString& line : log.lines()) {
            if (line.contains(QLatin1String("deadlock"), Qt::CaseInsensitive))
                found << line;
        }
        return found;
    }
};

// Another desk's credit of member 9001 is under way (its COMMIT not carried
// out yet): a credit of another member, online or settled after its
// check-out, is booked at once, with or without the café's indexes on the
// credits; a credit of the same key waits for it and finds it stored.
TEST_F(DesksTest, ACreditNeverWaitsForAnotherMembersCredit)
{
    struct Case {
        const char* what;
        bool indexes;
        bool heldOnline;
    };
    for (const Case& c : {Case{"indexes, online member", true, true}, Case{"no indexes, online member", false, true},
                          Case{"indexes, checked-out member", true, false},
                          Case{"no indexes, checked-out member", false, false}}) {
        SCOPED_TRACE(c.what);
        for (const QString& table : tables())
            ASSERT_EQ(db().exec(QStringLiteral("delete from %1").arg(table)), QString());
        setCafeIndexes(c.indexes);
        addMember(9001);
        addMember(9002);
        addMember(9003);
        if (c.heldOnline)
            addOnlineMember(9001);
        addOnlineMember(9002);

        CADODatabase other;
        ASSERT_TRUE(other.Open(db().connectionString())) << other.GetErrorDescription().toStdString();
        const CCreditedInfo held = credit(9001, 700, 5);
        holdCredit(other, held, c.heldOnline);

        // Not a moment's wait: each would otherwise end at the lock wait.
        for (const CCreditedInfo& mine : {credit(9002, 701), credit(9003, 702)}) {
            const auto start = std::chrono::steady_clock::now();
            bool storedBefore = true;
            ASSERT_TRUE(m_dal->AddLocalCredit(mine.memberId, 100, QStringLiteral("+1"), mine, &storedBefore))
                << mine.memberId << ": " << CNomiDAL::LastError().toStdString();
            EXPECT_FALSE(storedBefore);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500)) << mine.memberId;
        }

        // The same credit again (a try whose answer was lost) waits for it.
        std::thread commit([&other] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            other.CommitTrans();
        });
        bool storedBefore = false;
        const bool booked = m_dal->AddLocalCredit(9001, 100, QStringLiteral("+1"), held, &storedBefore);
        commit.join();
        ASSERT_TRUE(booked) << CNomiDAL::LastError().toStdString();
        EXPECT_TRUE(storedBefore);
        EXPECT_EQ(row(QStringLiteral("select count(*) from credited where memberId = 9001")), QStringLiteral("1"));
        EXPECT_EQ(row(QStringLiteral("select count(*) from credited")), QStringLiteral("3"));
    }
    setCafeIndexes(true);
}

// Four desks (four pools, four threads) credit, check out and sell at
// random moments against one server, members and goods shared, with and
// without the café's indexes on the history tables: nothing fails, no
// deadlock is met, and every sum adds up.
TEST_F(DesksTest, FourDesksCreditCheckOutAndSellWithoutDeadlocks)
{
    const QStringList goods{QStringLiteral("G1"), QStringLiteral("G2"), QStringLiteral("G3"), QStringLiteral("G4")};
    const QList<int> members{9101, 9102, 9103, 9104, 9105, 9106};
    for (const bool indexes : {true, false}) {
        SCOPED_TRACE(indexes ? "with the café's indexes" : "without them");
        for (const QString& table : tables())
            ASSERT_EQ(db().exec(QStringLiteral("delete from %1").arg(table)), QString());
        setCafeIndexes(indexes);
        for (int m : members) {
            addMember(m);
            // Two members are checked out: their credits take the member row's turn.
            if (m < 9105)
                addOnlineMember(m);
        }
        stockGoods(goods, 10000);

        LogCapture log;
        constexpr int kDesks = 4;
        constexpr int kRounds = 45;
        std::atomic<int> serial{1000};
        std::atomic<int> credits{0};
        std::atomic<int> sold{0};
        std::vector<QStringList> failures(kDesks);
        std::vector<std::thread> desks;
        for (int d = 0; d < kDesks; ++d) {
            desks.emplace_back([&, d] {
                CNomiDAL dal(db().connectionString());
                QRandomGenerator random(quint32(17 + d));
                for (int round = 0; round < kRounds; ++round) {
                    std::this_thread::sleep_for(std::chrono::microseconds(random.bounded(3000)));
                    const int member = members[random.bounded(members.size())];
                    const int kind = random.bounded(3);
                    bool ok = false;
                    if (kind == 0) {
                        const CCreditedInfo c = credit(member, ++serial, 10 + d);
                        ok = dal.AddLocalCredit(member, c.creditAmount, QStringLiteral("+1"), c);
                        credits += ok ? 1 : 0;
                    } else if (kind == 1) {
                        CCheckOutInfo out;
                        out.MemberId = member;
                        out.SerialNum = QStringLiteral("C%1").arg(member);
                        out.TerminalId = QStringLiteral("T%1-%2").arg(d).arg(round);
                        out.checkOutTime = QStringLiteral("2024-05-01 11:%1:%2")
                                               .arg(round % 60, 2, 10, QLatin1Char('0'))
                                               .arg(d, 2, 10, QLatin1Char('0'));
                        out.ClassName = QStringLiteral("c");
                        out.UserName = QStringLiteral("u");
                        out.PersonalId = QStringLiteral("p");
                        ok = dal.AddCheckOutInfo(out);
                    } else {
                        const QString number = QStringLiteral("V%1-%2").arg(d).arg(round);
                        QList<CRetailDetailInfo> lines;
                        QStringList picked = goods;
                        // Two or three goods in a random order.
                        for (int i = picked.size() - 1; i > 0; --i)
                            picked.swapItemsAt(i, random.bounded(i + 1));
                        const int count = 2 + random.bounded(2);
                        for (int i = 0; i < count; ++i)
                            lines << line(number, picked[i]);
                        ok = dal.AddRetailOnce(voucher(number, 10 + d), lines);
                        sold += ok ? count : 0;
                    }
                    if (!ok)
                        failures[d] << QStringLiteral("%1: %2").arg(kind).arg(CNomiDAL::LastError());
                }
            });
        }
        for (std::thread& desk : desks)
            desk.join();
        for (int d = 0; d < kDesks; ++d)
            EXPECT_TRUE(failures[d].isEmpty()) << "desk " << d << ": " << failures[d].join(u'\n').toStdString();
        EXPECT_EQ(deadlockLines(log), QStringList());
        EXPECT_EQ(row(QStringLiteral("select count(*) from credited")), QString::number(credits.load()));
        EXPECT_EQ(row(QStringLiteral("select coalesce(sum(advancePayment), 0) + 100 * (select count(*) from credited "
                                     "where memberId >= 9105) from activemember")),
                  QString::number(100 * credits.load()));
        EXPECT_EQ(row(QStringLiteral("select 40000 - sum(remainQuantity) from storetotal")), QString::number(sold.load()));
        EXPECT_EQ(row(QStringLiteral("select count(*) from (select memberId from checkoutinfo group by memberId "
                                     "having count(*) > 1) twice")),
                  QStringLiteral("0"));
    }
    setCafeIndexes(true);
}

// A deadlock the server reports anyway (here with a session of another
// program that takes the goods' rows in the other order) undoes the sale:
// it runs once more within the action and is stored once.
TEST_F(DesksTest, ASaleTheServerEndsForADeadlockRunsOnceMore)
{
    stockGoods({QStringLiteral("G1"), QStringLiteral("G2")}, 10);
    CADODatabase other;
    ASSERT_TRUE(other.Open(db().connectionString())) << other.GetErrorDescription().toStdString();
    ASSERT_TRUE(other.BeginTrans());
    // A big transaction: the server undoes the smaller one, the desk's.
    ASSERT_TRUE(other.Execute(QStringLiteral("insert into pendingrowsdone (rowKey, kind) select concat('k', seq), 'x' "
                                             "from seq_1_to_300"),
                              {}))
        << other.GetErrorDescription().toStdString();
    ASSERT_TRUE(other.Execute(QStringLiteral("update storetotal set remainQuantity = remainQuantity - 1 "
                                             "where storeId = 1 and commodityCode = 'G2'"),
                              {}));

    LogCapture log;
    std::atomic<bool> booked{false};
    QString error;
    std::thread desk([&] {
        const QString number = QStringLiteral("V-dl");
        booked = m_dal->AddRetailOnce(voucher(number, 3),
                                      {line(number, QStringLiteral("G2"), 2), line(number, QStringLiteral("G1"), 2)});
        error = CNomiDAL::LastError();
    });
    // The sale holds G1 and waits for G2 (its statement runs on; the
    // server's list of sessions is root's to read); the other session now
    // wants G1.
    CADODatabase root;
    ASSERT_TRUE(root.Open(dbtest::rootConnectionString())) << root.GetErrorDescription().toStdString();
    const bool waiting = dbtest::waitFor(
        [&root] {
            CADORecordset rs(&root);
            int waits = 0;
            return rs.Open(QStringLiteral("select count(*) from information_schema.processlist where info like "
                                          "'update storetotal set remainQuantity = remainQuantity - ?%' "
                                          "and time_ms > 300"))
                && !rs.IsEOF() && rs.GetFieldValue(0, waits) && waits == 1;
        },
        std::chrono::seconds(4));
    if (!waiting) {
        other.RollbackTrans();
        desk.join();
        FAIL() << "the sale did not wait for the other session's row: " << booked << " " << error.toStdString()
               << " " << log.lines().join(u'\n').toStdString();
    }
    const bool otherWent = other.Execute(QStringLiteral("update storetotal set remainQuantity = remainQuantity - 1 "
                                                        "where storeId = 1 and commodityCode = 'G1'"),
                                         {});
    ASSERT_TRUE(otherWent) << other.GetErrorDescription().toStdString();
    ASSERT_TRUE(other.CommitTrans());
    desk.join();
    ASSERT_TRUE(booked) << error.toStdString();
    // Told in the log as a deadlock, run once more, done.
    const QStringList told = deadlockLines(log);
    ASSERT_EQ(told.size(), 2) << told.join(u'\n').toStdString();
    EXPECT_TRUE(told[0].contains(QLatin1String("Deadlock found")));
    EXPECT_TRUE(told[1].contains(QLatin1String("running it once more")));
    EXPECT_EQ(row(QStringLiteral("select group_concat(remainQuantity order by commodityCode) from storetotal")),
              QStringLiteral("7,7"));
    EXPECT_EQ(row(QStringLiteral("select count(*) from retaildetail where voucherNo = 'V-dl'")), QStringLiteral("2"));
}

}  // namespace
