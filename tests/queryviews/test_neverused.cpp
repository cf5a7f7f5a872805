// The accounts opened and never used, on the private MariaDB: one small
// fixture per rule (refunded after opening, consumed, online, unused, a
// member class, outside the period, a local user), the zero-date start,
// and the log tags of the statements.

#include "core/db/nomidal.h"
#include "tablefixture.h"

#include <gtest/gtest.h>

namespace {

class NeverUsedTest : public dbtest::TableTest {
protected:
    static void SetUpTestSuite() { openDatabase(QStringLiteral("nomi_test_neverused")); }
    static void TearDownTestSuite() { closeDatabase(); }
    QStringList tables() const override
    {
        return {QStringLiteral("cardopen"), QStringLiteral("member"), QStringLiteral("returned"),
                QStringLiteral("consume"), QStringLiteral("activemember")};
    }

    // An account of that class opened at that time: by the center (its
    // opening row carries the center's refNo and the request's serial
    // number), or by a local registration (neither).
    void opened(int memberId, int classId, const QString& at, bool local = false)
    {
        ASSERT_EQ(db().exec(QStringLiteral("insert into member (memberId, serialNum, name, idNumber, classId) "
                                           "values (?, ?, ?, ?, ?)"),
                            {memberId, QStringLiteral("T%1").arg(memberId), QStringLiteral("N%1").arg(memberId),
                             QStringLiteral("ID%1").arg(memberId), classId}),
                  QString());
        ASSERT_EQ(db().exec(QStringLiteral("insert into cardopen (operationDateTime, memberId, classId, operator, "
                                           "refNo, serialNo) values (?, ?, ?, 'alice', ?, ?)"),
                            {at, memberId, classId, local ? 0 : 500 + memberId, local ? 0 : 70 + memberId}),
                  QString());
    }
    QList<int> ids(const QDateTime& from, const QDateTime& to, const QList<int>& classes = {2})
    {
        QList<CCardOpenInfo> rows;
        EXPECT_TRUE(m_dal->QueryNeverUsedAccounts(from, to, classes, rows));
        QList<int> out;
        for (const CCardOpenInfo& r : rows)
            out << r.memberId;
        return out;
    }

};

const QDateTime kFrom(QDate(2024, 1, 1), QTime(0, 0));
const QDateTime kTo(QDate(2024, 1, 2), QTime(0, 0));

TEST_F(NeverUsedTest, OnlyAccountsNeverUsedRemain)
{
    opened(1, 2, QStringLiteral("2024-01-01 08:00:00")); // unused
    opened(2, 2, QStringLiteral("2024-01-01 09:00:00")); // refunded after opening
    db().exec(QStringLiteral("insert into returned (returnDate, memberId, classId) values ('2024-01-01 10:00:00', 2, 2)"));
    opened(3, 2, QStringLiteral("2024-01-01 09:30:00")); // refunded before opening: still listed
    db().exec(QStringLiteral("insert into returned (returnDate, memberId, classId) values ('2023-12-01 10:00:00', 3, 2)"));
    opened(4, 2, QStringLiteral("2024-01-01 10:00:00")); // consumed
    db().exec(QStringLiteral("insert into consume (memberId, checkinTime) values (4, '2024-01-01 11:00:00')"));
    opened(5, 2, QStringLiteral("2024-01-01 11:00:00")); // online
    db().exec(QStringLiteral("insert into activemember (memberId, refNo) values (5, 7)"));
    opened(6, 2, QStringLiteral("2024-01-01 12:00:00")); // in activemember without a refNo: unused
    db().exec(QStringLiteral("insert into activemember (memberId, refNo) values (6, 0)"));
    opened(7, 1, QStringLiteral("2024-01-01 12:30:00")); // a member class
    opened(8, 2, QStringLiteral("2024-01-03 12:00:00")); // after the period
    // Local users: one waiting for his upload, one renumbered by it.
    opened(-9, 2, QStringLiteral("2024-01-01 13:00:00"), true);
    opened(10, 2, QStringLiteral("2024-01-01 13:30:00"), true);

    EXPECT_EQ(ids(kFrom, kTo), (QList<int>{6, 3, 1})); // newest first
    // No temporary class: nothing, without a statement.
    EXPECT_TRUE(ids(kFrom, kTo, {}).isEmpty());
}

TEST_F(NeverUsedTest, ZeroDateStartExaminesEveryOpening)
{
    opened(1, 2, QStringLiteral("2001-05-01 08:00:00"));
    opened(2, 2, QStringLiteral("2024-01-01 08:00:00"));
    EXPECT_EQ(ids(QDateTime(QDate(1899, 12, 30), QTime(0, 0)), kTo), (QList<int>{2, 1}));
}

TEST_F(NeverUsedTest, StatementsLoggedUnderTheirTags)
{
    opened(1, 2, QStringLiteral("2024-01-01 08:00:00"));
    dbtest::LogCapture log;
    ids(kFrom, kTo, {2, 3});
    const QString lines = log.lines().join(u'\n');
    for (const char* tag : {"16|QueryRegister:", "16|QueryReturned:", "16|QueryConsume:", "16|Queryactivemember:"})
        EXPECT_TRUE(lines.contains(QLatin1String(tag))) << tag;
    // The class ids are bound: two placeholders in the IN list.
    EXPECT_TRUE(lines.contains(QStringLiteral("IN (?, ?)"))) << lines.toStdString();
}

} // namespace
