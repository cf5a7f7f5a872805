#pragma once
// The online-member list wired to the program's current cashier, cashier
// operations, local mode and database, as the program wires them: the
// fixture of the tests of the list's checks and of the desk's money in its
// rows.

#include "cashierfixture.h"

#include "center/cashier/cashierneighbours.h"
#include "center/commands/commands.h"
#include "center/localmode/localmode.h"
#include "terminals/cashierlinks.h"
#include "terminals/localserver.h"
#include "terminals_fixture.h"

#include <QThread>

#include <algorithm>
#include <memory>

namespace checkwiring {

using namespace nomi::terminals;
using nomi::terminals::testing::EnsureApp;
using nomi::terminals::testing::WaitFor;

class CheckWiring : public cashiertest::CashierTest {
protected:
    void SetUp() override
    {
        CashierTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        EnsureApp();
        netBar.userClasses = {{1, QStringLiteral("会员"), true}, {2, QStringLiteral("临时卡"), false}};
        data = std::make_unique<DalLocalData>(m_dal.get());
        Neighbours n;
        n.log = &log;
        n.netBar = &netBar;
        n.cashier = &settings;
        n.session = &session;
        n.desktop = &desktop;
        n.data = data.get();
        n.now = [this] { return m_clock->now(); };
        SetNeighbours(n);

        server = std::make_unique<CLocalServer>();
        list = &server->GetOnlineMembers();
        list->SetDal(m_dal.get());
        list->SetCheckCashier(std::make_shared<CurrentCashierChecks>(*m_cashier));
        list->SetCheckPeriods(std::chrono::milliseconds(1), std::chrono::milliseconds(0));
        // The list is the cashier's online-member list; the terminal link
        // stays the fixture's recording one.
        nomi::center::CashierNeighbours cn = nomi::center::cashierNeighbours();
        cn.members = std::make_shared<ActiveMemberListLink>(*list);
        nomi::center::setCashierNeighbours(cn);

        savedEnv = GetLocalModeEnvironment();
        LocalModeEnvironment env = savedEnv;
        env.dal = m_dal.get();
        env.netBarConfig = m_netBar.get();
        env.cashierConfig = m_settings.get();
        SetLocalModeEnvironment(env);
        envSet = true;
    }
    void TearDown() override
    {
        if (list)
            list->Terminate(CThread::kInfinite);
        if (envSet) {
            ::SetLocalModeState(0);
            SetLocalModeEnvironment(savedEnv);
        }
        server.reset();
        ResetNeighbours();
        CashierTest::TearDown();
    }

    CActiveMember member(int id, const QString& netId, int classId, int balance, const QString& termId)
    {
        const QDateTime now = m_clock->now();
        CActiveMember m;
        m.memberId = id;
        m.netId = netId;
        m.name = QStringLiteral("M%1").arg(id);
        m.SetUserClassId(classId);
        m.SetTermId(termId);
        m.checkinTime = now.addSecs(-3600);
        m.activationTime = now.addSecs(-3600);
        m.updateTime = now.addSecs(-400);
        m.status = 1;
        m.isActive = 1;
        m.lastRemainAmount = balance;
        m.advancePayment = balance;
        return m;
    }
    // A local user paying 995 or 994 cents an hour, in for an hour with 1000 paid.
    CActiveMember localUser(int id, const char* rate, const QString& termId)
    {
        CActiveMember m = member(id, QStringLiteral("L%1").arg(-id), 9999, 0, termId);
        m.isLocal = 1;
        m.advancePayment = 1000;
        m.policyInfo = QString::fromLatin1(rate).repeated(24);
        return m;
    }
    // A terminal of the server's terminal list with the member on it.
    void seat(const QString& termId, const QString& ip, int memberId, int status)
    {
        StatusRecordFields f;
        f.termId = termId;
        f.ip = ip;
        f.terminalState = 2;
        f.memberId = memberId;
        f.userName = QStringLiteral("M%1").arg(memberId);
        f.netId = QStringLiteral("N%1").arg(memberId);
        CComputerInfo t(f.Build().constData());
        t.SetStatus(status);
        server->GetComputerList().AddOrUpdate(t);
    }
    // Waits until the desk's database answers again (a plain read of the
    // online members, for up to 15 s).
    bool databaseAnswers()
    {
        for (int i = 0; i < 150; ++i) {
            QList<CActiveMember> rows;
            CNomiDAL::ClearLastError();
            if (ReadActiveMemberTable(*m_dal, rows))
                return true;
            QThread::msleep(100);
        }
        return false;
    }
    bool has(int id)
    {
        CActiveMember m;
        return list->FindByMemberId(id, m);
    }
    QList<int> outputKinds() const
    {
        QList<int> kinds;
        for (const COperationRecord& r : m_outputBar->records)
            kinds << r.operationType;
        std::sort(kinds.begin(), kinds.end());
        return kinds;
    }
    // A credit of the member at the center, with no present.
    static void fillCenterCredit(CCreditMethod& credit, int memberId, int amount)
    {
        credit.SetMemberId(memberId);
        credit.SetText(QStringLiteral("termTime"), QStringLiteral("20240101123000"));
        credit.SetUInt(QStringLiteral("activityId"), 0);
        credit.SetUInt(QStringLiteral("noPresent"), 1);
        credit.SetAmount(amount);
    }
    // One pass of the check thread.
    void runOnePass()
    {
        const int before = list->PassCount();
        ASSERT_TRUE(list->Start());
        ASSERT_TRUE(WaitFor([&] { return list->PassCount() > before; }));
        ASSERT_TRUE(list->Terminate(5000));
        settle();
    }
    // The list's database worker has written its rows and read its names.
    void settle() { ASSERT_TRUE(list->WaitForDbWork(std::chrono::seconds(10))); }

    MemoryLog log;
    SimpleNetBarConfig netBar;
    SimpleCashierSettings settings;
    SimpleCashierSession session;
    nomi::terminals::RecordingDesktop desktop;
    std::unique_ptr<DalLocalData> data;
    std::unique_ptr<CLocalServer> server;
    CActiveMemberList* list = nullptr;
    LocalModeEnvironment savedEnv;
    bool envSet = false;
};

} // namespace checkwiring

using checkwiring::CheckWiring;
