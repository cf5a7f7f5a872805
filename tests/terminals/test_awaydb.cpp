// The terminal link's status stream while the café's database host does not
// answer (a loopback listener whose queue is full, as a switched-off server
// machine): the names of the members come from the program's local data on
// the program's database, and no report makes the GUI thread connect.

#include "daldesk_fixture.h"

#include "core/db/nomidal.h"
#include "platform/db/adodatabase.h"
#include "dbfixture.h"
#include "silenthost.h"
#include "terminals/activememberlist.h"
#include "terminals/localserver.h"

using namespace nomi::terminals;
using namespace nomi::terminals::testing;

namespace {

class AwayDatabaseTest : public DalDeskTest {
protected:
    void SetUp() override
    {
        DalDeskTest::SetUp();
        if (!host.ok())
            SKIP_OR_FAIL_DATABASE_TEST("no loopback listener or no MariaDB driver");
        OpenDesk(host.connectionString(), 1);
    }

    static StatusRecordFields Report(int i, int round)
    {
        StatusRecordFields f = Terminal(QString::asprintf("T%03d", i + 1), QString::asprintf("10.0.0.%d", i + 1));
        if (i % 2 == 0)
            f = WithMember(f, 1000 + i, QStringLiteral("终端报%1").arg(i), 10000 - round);
        return f;
    }

    silenthost::SilentHost host;
};

TEST_F(AwayDatabaseTest, StatusStreamKeepsGoingAndNeverConnectsOnTheGuiThread)
{
    constexpr int kTerminals = 100;
    const unsigned connects = CADODatabase::ConnectAttemptsOfThisThread();

    // The online members of the terminals in use, as the desk has them.
    CActiveMemberList& members = server->GetOnlineMembers();
    for (int i = 0; i < kTerminals; i += 2) {
        CActiveMember m;
        m.memberId = 1000 + i;
        m.netId = QStringLiteral("N%1").arg(1000 + i);
        m.name = QStringLiteral("在线%1").arg(i);
        m.SetTermId(QString::asprintf("T%03d", i + 1));
        m.isOnline = m.isActive = 1;
        members.AddOrUpdate(m, false);
    }
    QByteArray list;
    for (int i = 0; i < kTerminals; ++i)
        list += Report(i, 0).Build();
    Feed(cmd::TerminalList, list);

    // A round a second, for longer than the name reads' pause.
    for (int round = 1; round <= 30; ++round) {
        now = now.addSecs(1);
        for (int i = 0; i < kTerminals; ++i)
            Feed(cmd::TerminalStatus, Report(i, round).Build());
    }

    EXPECT_EQ(CADODatabase::ConnectAttemptsOfThisThread(), connects);
    CComputerList& terminals = server->GetComputerList();
    ASSERT_EQ(terminals.GetCount(), kTerminals);
    for (int i = 0; i < kTerminals; i += 2) {
        const CComputerInfo& t = terminals.GetAt(terminals.FindByKey(Report(i, 0).termId, Report(i, 0).ip));
        EXPECT_EQ(t.GetBalance(), 10000 - 30);
        // No name from the member table: the reported one stays.
        EXPECT_EQ(t.GetRawUserName(), QStringLiteral("终端报%1").arg(i));
    }
    CActiveMember m;
    ASSERT_TRUE(members.FindByMemberId(1000, m));
    EXPECT_EQ(m.name, QStringLiteral("在线0"));
    EXPECT_GT(view.changed, 30 * kTerminals - 1);
}

}  // namespace
