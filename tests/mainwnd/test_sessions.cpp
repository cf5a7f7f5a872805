// The task pane's sessions task against the simulated center: the
// ConsumeList request of kind 1 through the logged-in cashier, the begin
// time sent for member accounts only, at most two sessions listed, a
// session that began when it ended left out, and text 598 when there is
// none or the request failed.

#include "cashierfixture.h"

#include "center/commands/commands.h"
#include "mainwnd/taskpane/maintaskpane.h"
#include "mainwnd/taskpane/taskpanetext.h"
#include "terminals/activemember.h"
#include "terminals/neighbours.h"

#include <QJsonArray>

using namespace nomi::mainwnd;

namespace {

QJsonObject session(int memberId, int type, const char* begin, const char* end, const char* terminal)
{
    return QJsonObject{{QStringLiteral("memberId"), memberId},    {QStringLiteral("consumeType"), type},
                       {QStringLiteral("begin"), QLatin1String(begin)}, {QStringLiteral("end"), QLatin1String(end)},
                       {QStringLiteral("amount"), -300},          {QStringLiteral("business"), QLatin1String(terminal)},
                       {QStringLiteral("description"), QStringLiteral("普通消费")},
                       {QStringLiteral("termId"), QLatin1String(terminal)}};
}

class Sessions : public cashiertest::CashierTest {
protected:
    void AdjustCenterFixture(QJsonObject& fixture) override
    {
        fixture.insert(QStringLiteral("consumption"),
                       QJsonArray{
                           // Member 1001: a session that began when it ended,
                           // two sessions, a purchase (another kind), a third
                           // session and one before the account was activated.
                           session(1001, 1, "20240305100000", "20240305100000", "A-09"),
                           session(1001, 1, "20240304080000", "20240304093000", "A-01"),
                           session(1001, 2, "20240304100000", "20240304110000", "SHOP"),
                           session(1001, 1, "20240303200000", "20240303223000", "A-02"),
                           session(1001, 1, "20240302120000", "20240302130000", "A-03"),
                           session(1001, 1, "20240101100000", "20240101110000", "B-01"),
                           // Temporary account 1002: one old session.
                           session(1002, 1, "20240101100000", "20240101110000", "B-09"),
                       });
    }
    void SetUp() override
    {
        CashierTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
        m_classes.userClasses = {{1, QStringLiteral("普通会员"), true}, {2, QStringLiteral("临时用户"), false}};
        nomi::terminals::Neighbours n;
        n.netBar = &m_classes;
        nomi::terminals::SetNeighbours(n);
    }
    void TearDown() override
    {
        nomi::terminals::ResetNeighbours();
        CashierTest::TearDown();
    }

    static CActiveMember member(int memberId, int classId, QDateTime activated)
    {
        CActiveMember m;
        m.memberId = memberId;
        m.userClassId = classId;
        m.activationTime = activated;
        return m;
    }
    // The sessions text as the pane asks for it, through the program's
    // ConsumeList of the current cashier.
    static QString sessions(const CActiveMember& m)
    {
        return QuerySessionsText(m, TaskPaneServices::program().consumeList);
    }

    nomi::terminals::SimpleNetBarConfig m_classes;
};

const QString kNone = QStringLiteral("没有上机记录。\r\n\r\n");

} // namespace

TEST_F(Sessions, TwoSessionsAtMostFromTheActivationOn)
{
    const QDateTime march2(QDate(2024, 3, 2), QTime(12, 30));
    EXPECT_EQ(sessions(member(1001, 1, march2)),
              QStringLiteral("开始时间：03-04 08:00\r\n结束时间：03-04 09:30\r\n电脑名称：A-01\r\n"
                             "\r\n"
                             "开始时间：03-03 20:00\r\n结束时间：03-03 22:30\r\n电脑名称：A-02\r\n"));
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("ConsumeList")), 1);

    // Activated after the sessions: only the one that began when it ended
    // is left, and it is not listed.
    EXPECT_EQ(sessions(member(1001, 1, QDateTime(QDate(2024, 3, 5), QTime(9, 0)))), kNone);

    // A temporary account sends no begin time: its old session is listed.
    EXPECT_EQ(sessions(member(1002, 2, QDateTime(QDate(2024, 3, 5), QTime(9, 0)))),
              QStringLiteral("开始时间：01-01 10:00\r\n结束时间：01-01 11:00\r\n电脑名称：B-09\r\n"));

    // No session at all.
    EXPECT_EQ(sessions(member(1003, 1, march2)), kNone);
}

TEST_F(Sessions, AFailedRequestSaysThereIsNone)
{
    m_sim->setStatus(QStringLiteral("ConsumeList"), 14);
    EXPECT_EQ(sessions(member(1001, 1, QDateTime(QDate(2024, 3, 2), QTime(12, 30)))), kNone);
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("ConsumeList")), 1);
}
