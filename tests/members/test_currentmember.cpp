// CCurrentMember against the simulated center: the account it reports, and
// how a query ends at each of its two steps.

#include "memberdialogfixture.h"

#include "members/current/currentmember.h"

using namespace memberstest;

namespace {
using CurrentMember = MemberDialogTest;
} // namespace

// An account set by hand hides the one from the last answer, and setting an empty one uncovers it
// again: "typed" gives way to A1000001.
TEST_F(CurrentMember, AccountIsTheLastAskedForElseTheLastAnswers)
{
    CCurrentMember* member = CCurrentMember::GetInstance();
    EXPECT_TRUE(member->GetNetId().isEmpty());
    ASSERT_TRUE(member->Query(QStringLiteral("A1000001")));
    EXPECT_EQ(member->GetNetId(), QStringLiteral("A1000001"));
    member->SetNetId(QStringLiteral("typed"));
    EXPECT_EQ(member->GetNetId(), QStringLiteral("typed"));
    member->SetNetId(QString());
    EXPECT_EQ(member->GetNetId(), QStringLiteral("A1000001"));
}

// The number of IDBalanceNew requests shows how far a query got: an unknown account ends before
// that request with status 0, while a center that is down leaves -1.
TEST_F(CurrentMember, QueryOutcomes)
{
    struct Case {
        const char* name;
        const char* account;
        bool down;
        bool result;
        unsigned memberId;
        int lastStatus;
        int balanceRequests;
    };
    for (const Case& c : {Case{"member", "A1000001", false, true, kMember, 0, 1},
                          Case{"75 with a member id", "N0000001", false, true, kNeedsActivation, 0, 1},
                          Case{"no member holds it", "NOBODY01", false, false, 0, 0, 0},
                          Case{"center down", "A1000001", true, false, 0, -1, 0}}) {
        SCOPED_TRACE(c.name);
        // A new instance for each row, so the member id and status of the row before cannot pass
        // for this one's result.
        CCurrentMember::DestroyInstance();
        m_appNetIds.clear();
        // The simulator's count runs on through the rows, so only the difference belongs to this
        // query.
        const int before = m_sim->requestCount(QStringLiteral("IDBalanceNew"));
        m_sim->setDown(c.down);
        CCurrentMember* member = CCurrentMember::GetInstance();
        EXPECT_EQ(member->Query(QLatin1String(c.account)), c.result);
        m_sim->setDown(false);
        EXPECT_EQ(member->GetMemberId(), c.memberId);
        EXPECT_EQ(member->GetLastStatus(), c.lastStatus);
        EXPECT_EQ(m_sim->requestCount(QStringLiteral("IDBalanceNew")) - before, c.balanceRequests);
        // The hook from SetUp hears of the account once after a success and not at all after a
        // failure.
        EXPECT_EQ(m_appNetIds.size(), c.result ? 1 : 0);
    }
}
