// The rows of a local check-out when the database does not take them: the
// cashier is told why in the desk's words, the member stays checked in, and
// after a plain failure the next try writes a row of its own, once; a row
// whose write's answer is lost is being checked, not failed: the journal
// holds it, and it is settled by its key; a row whose link is cut while the
// server answers is told as a broken link.

#include "cashierfixture.h"
#include "forwardedcashier.h"
#include "refusedinsert.h"

#include "center/cashier/cashierops.h"
#include "center/cashier/pendingrows.h"
#include "center/link/centerenv.h"
#include "platform/db/connectionsettings.h"

#include <mutex>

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

TEST_F(CheckOutRows, AFailedCheckOutSaysWhyAndItsNextTryWritesOneRowOfItsOwn)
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

        // The cashier presses the button again a minute later: the first
        // try certainly stored nothing, so this try makes its row anew, with
        // its own time (the minute played in between is billed), once.
        m_clock->advance(std::chrono::minutes(1));
        const QString secondTry = QStringLiteral("1|%1|%2")
                                      .arg(m_clock->now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), c.member.netId);
        EXPECT_EQ(c.checkOut(c.member), 1);
        EXPECT_EQ(db().scalar(QLatin1String(c.key)), secondTry);
        EXPECT_EQ(CPendingRows::Count(), 0);
        EXPECT_EQ(m_members->Count(), 0);
        EXPECT_EQ(m_desktop->boxes.size(), 1);
    }
}

namespace {

// The desk's database reached through a forwarder of the test's own, which
// can hold a link as its COMMIT leaves: the row's fate is then not known.
class CheckOutAnswerLost : public ThroughCuttingForwarder<CheckOutRows> {};

} // namespace

// The COMMIT of a check-out's row leaves and its answer never comes: the
// cashier is told the check-out is being checked, not that it failed, and
// the member stays checked in; it is settled by the row's key, by the
// check's pass or the cashier's next press: a row that landed is not
// written again, one that did not is written once.
TEST_F(CheckOutAnswerLost, ACheckOutWhoseCommitIsNotAnsweredIsCheckedAndSettledByItsKey)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    // A short bound for the test's connections, opened anew.
    m_dal->SetStatementTimeout(1);
    m_dal->SetReconnectInterval(std::chrono::milliseconds(100));
    m_dal->CloseFreeConnections();
    struct Case {
        const char* name;
        CActiveMemberRecord member;
        const char* table;
        bool delivered;  // the COMMIT reached the server
        bool bySettling; // settled by the check's pass, else by a second press
    };
    const Case cases[] = {
        {"a member's row that landed, settled by the pass", centerMember(), "checkoutinfo", true, true},
        {"a member's row that did not land, pressed again", centerMember(), "checkoutinfo", false, false},
        {"a local user's row that landed, pressed again", localUser(), "localconsume", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_desktop->boxes.clear();
        m_desktop->rowBoxes.clear();
        m_members->AddOrUpdate(c.member, false);
        const auto checkOut = [&c](CCashierOps::CheckOutBy by) {
            return c.member.isLocal != 0 ? CCashierOps::LocalCheckOutLocalUser(c.member, nullptr, by)
                                         : CCashierOps::LocalCheckOut(c.member, nullptr, by);
        };
        const QString rows = QStringLiteral("select count(*) from %1").arg(QLatin1String(c.table));
        ASSERT_EQ(db().exec(QStringLiteral("delete from %1").arg(QLatin1String(c.table))), QString());
        ASSERT_NO_FATAL_FAILURE(clearStayKeys());

        m_forwarder->stallWhenClientSends(std::string("\x03" "COMMIT"), std::chrono::milliseconds(0),
                                          c.delivered ? dbtest::CuttingForwarder::AfterStall::DeliverAndHoldAnswers
                                                      : dbtest::CuttingForwarder::AfterStall::Drop);
        EXPECT_EQ(checkOut(CCashierOps::CheckOutBy::Cashier), 0);
        ASSERT_EQ(m_desktop->boxes.size(), 1);
        EXPECT_TRUE(m_desktop->boxes[0].contains(QStringLiteral("正在核实"))) << m_desktop->boxes[0].toStdString();
        EXPECT_FALSE(m_desktop->boxes[0].contains(QStringLiteral("结账未完成"))) << m_desktop->boxes[0].toStdString();
        EXPECT_TRUE(CCashierOps::IsCheckOutBeingChecked(c.member.memberId));
        EXPECT_EQ(m_members->Count(), 1);
        EXPECT_EQ(db().scalar(rows), c.delivered ? QStringLiteral("1") : QStringLiteral("0"));

        // The server answers again.
        ASSERT_TRUE(dbtest::waitFor([this] { return m_dal->GetDBState() != CNomiDAL::DBUnreachable; },
                                    std::chrono::seconds(10)));
        m_clock->advance(std::chrono::minutes(1));
        if (c.bySettling)
            EXPECT_EQ(CPendingRows::Complete(), 0);
        else
            EXPECT_EQ(checkOut(CCashierOps::CheckOutBy::Cashier), 1);
        EXPECT_EQ(db().scalar(rows), QStringLiteral("1"));
        EXPECT_FALSE(CCashierOps::IsCheckOutBeingChecked(c.member.memberId));
        EXPECT_EQ(m_members->Count(), 0);
        ASSERT_EQ(m_desktop->boxes.size(), 2);
        EXPECT_TRUE(m_desktop->boxes[1].contains(QStringLiteral("已核实"))) << m_desktop->boxes[1].toStdString();
        // The outcome is told in the box of the row being checked.
        ASSERT_EQ(m_desktop->rowBoxes.size(), 2);
        EXPECT_FALSE(m_desktop->rowBoxes[0].outcome);
        EXPECT_TRUE(m_desktop->rowBoxes[1].outcome);
        EXPECT_EQ(m_desktop->rowBoxes[0].row, m_desktop->rowBoxes[1].row);
        // Nothing is left to settle, and nothing more is written.
        EXPECT_EQ(CPendingRows::Complete(), 0);
        EXPECT_EQ(CCashierOps::SettleCheckOuts(), 0);
        EXPECT_EQ(db().scalar(rows), QStringLiteral("1"));
    }
}

// The link of the desk's connection is cut as the check-out's refund row
// leaves, the server answering throughout: the cashier reads that the link
// broke and the record is kept and written again, not that the database
// does not answer; the log says so too; the desk stays with the database,
// and the next pass writes the row once.
TEST_F(CheckOutAnswerLost, ARowWhoseLinkIsCutAsItLeavesIsToldAsABrokenLinkKeptAndWrittenAgain)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    // Fresh connections, so that the row's statements are prepared (their
    // text sent) anew.
    m_dal->SetReconnectInterval(std::chrono::milliseconds(100));
    m_dal->CloseFreeConnections();
    ASSERT_EQ(db().exec(QStringLiteral("delete from returned")), QString());
    std::mutex logMutex;
    QStringList log;
    setCenterLogSink(
        [&](quint32, const QString& line) {
            std::lock_guard lock(logMutex);
            log << line;
        },
        [](quint32) { return false; });
    struct QuietLog {
        ~QuietLog() { setCenterLogSink([](quint32, const QString&) {}, [](quint32) { return false; }); }
    } quietAtEnd;
    CReturnedInfo refund;
    refund.returnDate = QStringLiteral("2026-12-14 11:00:00");
    refund.netBarId = kNetBarId;
    refund.refNo = 96;
    refund.serialNo = 96;
    refund.memberId = 1001;
    refund.returnAmount = 1730;
    refund.CashRegisterID = kCashRegister;

    m_desktop->boxes.clear();
    // Its last statement before the COMMIT: the earlier ones ran, so the
    // write is not simply run once more.
    m_forwarder->stallWhenClientSends(std::string("update member set available = 2"), std::chrono::milliseconds(0),
                                      dbtest::CuttingForwarder::AfterStall::Drop);
    CPendingRows::Outcome outcome = CPendingRows::Outcome::Written;
    EXPECT_FALSE(CPendingRows::StoreReturned(refund, &outcome));
    EXPECT_EQ(m_forwarder->stalls(), 1);
    EXPECT_EQ(outcome, CPendingRows::Outcome::Waiting);
    ASSERT_EQ(m_desktop->boxes.size(), 1);
    EXPECT_TRUE(m_desktop->boxes[0].contains(QStringLiteral("与本地数据库的连接中断了"))) << m_desktop->boxes[0].toStdString();
    EXPECT_TRUE(m_desktop->boxes[0].contains(QStringLiteral("自动重新写入"))) << m_desktop->boxes[0].toStdString();
    EXPECT_FALSE(m_desktop->boxes[0].contains(QStringLiteral("没有响应"))) << m_desktop->boxes[0].toStdString();
    {
        std::lock_guard lock(logMutex);
        EXPECT_TRUE(log.join(u'\n').contains(QStringLiteral("the link to the database broke"))) << log.join(u'\n').toStdString();
        EXPECT_FALSE(log.join(u'\n').contains(QStringLiteral("cannot be reached"))) << log.join(u'\n').toStdString();
    }
    EXPECT_EQ(m_dal->GetDBState(), CNomiDAL::DBReachable);
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from returned")), QStringLiteral("0"));

    // Written again by the next pass, once.
    EXPECT_EQ(CPendingRows::Complete(), 0);
    EXPECT_EQ(db().scalar(QStringLiteral("select concat_ws('|', count(*), sum(returnAmount)) from returned")),
              QStringLiteral("1|1730"));
}
