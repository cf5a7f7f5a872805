// The rows of a local check-out when the database does not take them: the
// cashier is told why in the desk's words, the member stays checked in, and
// a second try of the same check-out writes its row once, with the key it
// was given when it began.

#include "cashierfixture.h"
#include "refusedinsert.h"

#include "center/cashier/cashierops.h"

using namespace cashiertest;
using namespace nomi::center;

namespace {

class CheckOutRows : public CashierTest {
protected:
    static CActiveMemberRecord localUser()
    {
        CActiveMemberRecord m;
        m.memberId = -7;
        m.netId = QStringLiteral("L0000007");
        m.name = QStringLiteral("张三");
        m.isLocal = 1;
        m.userClassId = 9999;
        m.advancePayment = 500;
        m.lastRemainAmount = 500;
        m.amount = 300;
        m.termId = QStringLiteral("A-07");
        m.checkinTime = QDateTime(QDate(2024, 1, 1), QTime(11, 0));
        m.activationTime = m.checkinTime;
        return m;
    }
    static CActiveMemberRecord centerMember()
    {
        CActiveMemberRecord m;
        m.memberId = 1001;
        m.netId = QStringLiteral("A1000001");
        m.name = QStringLiteral("王小明");
        m.userClassId = 1;
        m.lastRemainAmount = 12050;
        m.termId = QStringLiteral("A-02");
        m.activationTime = QDateTime(QDate(2024, 1, 1), QTime(11, 0));
        return m;
    }
};

} // namespace

TEST_F(CheckOutRows, AFailedCheckOutSaysWhyAndItsSecondTryWritesOneRowWithTheFirstKey)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    struct Case {
        const char* name;
        const char* table;
        CActiveMemberRecord member;
        std::function<int(const CActiveMemberRecord&)> checkOut;
        // The row's key as stored: its time of the first try.
        const char* key;
    };
    const Case cases[] = {
        {"a local user", "localconsume", localUser(),
         [](const CActiveMemberRecord& m) { return CCashierOps::LocalCheckOutLocalUser(m); },
         "select concat_ws('|', count(*), min(submitTime), min(serialNum)) from localconsume"},
        {"a center member", "checkoutinfo", centerMember(),
         [](const CActiveMemberRecord& m) { return CCashierOps::LocalCheckOut(m); },
         "select concat_ws('|', count(*), min(checkOutTime), min(serialNum)) from checkoutinfo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_desktop->boxes.clear();
        m_members->AddOrUpdate(c.member, false);
        const QString firstTry = QStringLiteral("1|%1|%2")
                                     .arg(m_clock->now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), c.member.netId);
        {
            dbtest::RefusedInsert refused(db(), c.table);
            ASSERT_EQ(refused.error(), QString());
            EXPECT_EQ(c.checkOut(c.member), 0);
        }
        // Told once, with the server's reason, never as a lost connection.
        ASSERT_EQ(m_desktop->boxes.size(), 1);
        EXPECT_TRUE(m_desktop->boxes[0].contains(QStringLiteral("disk quota exceeded"))) << m_desktop->boxes[0].toStdString();
        EXPECT_TRUE(m_desktop->boxes[0].contains(QStringLiteral("结账未完成"))) << m_desktop->boxes[0].toStdString();
        EXPECT_FALSE(m_desktop->boxes[0].contains(QStringLiteral("数据库连接失败")));
        EXPECT_EQ(m_members->Count(), 1);
        EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from %1").arg(QLatin1String(c.table))),
                  QStringLiteral("0"));

        // The cashier presses the button again a minute later: the row of
        // the first try lands, once; and once more writes nothing.
        m_clock->advance(std::chrono::minutes(1));
        EXPECT_EQ(c.checkOut(c.member), 1);
        EXPECT_EQ(db().scalar(QLatin1String(c.key)), firstTry);
        EXPECT_EQ(m_members->Count(), 0);
        EXPECT_EQ(m_desktop->boxes.size(), 1);
    }
}
