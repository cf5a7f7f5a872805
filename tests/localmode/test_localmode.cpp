// Local mode and recovery against the private database and the simulated
// billing center: the stored state, entering local mode, the uploads of
// local consumption and check-outs with every answer of the center, and
// the whole outage from the center going down to the last row uploaded,
// across a stop and restart between two uploads.

#include "localmodefixture.h"

#include "center/cashier/pendingrows.h"
#include "center/link/centerenv.h"
#include "tests/center/centerlinktest.h"
#include "throwawayserver.h"
#include "core/db/updatedbthread.h"
#include "platform/toolkit/clock.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <condition_variable>
#include <csignal>
#include <sys/types.h>

using localmodetest::FakeCashier;

namespace {

bool logHas(const QStringList& log, const QString& text)
{
    for (const QString& line : log) {
        if (line.contains(text))
            return true;
    }
    return false;
}

} // namespace

// ---- Stored state ----------------------------------------------------------------------

TEST_F(LocalModeTest, StateIsStoredAndRestoredAtStartup)
{
    struct Case {
        const char* stored; // keyValue1, or nullptr for no row
        int expected;
        bool watchdog;
    };
    const Case cases[] = {{"0", 0, false}, {"1", 1, true}, {"2", 2, true}, {"5", 0, false}, {nullptr, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "no row");
        CBrokenNetworkResume::GetInstance().Stop();
        SetLocalModeState(0);
        ASSERT_EQ(db().exec(QStringLiteral("DELETE FROM systemconfig")), QString());
        if (c.stored) {
            ASSERT_EQ(db().exec(QStringLiteral("INSERT INTO systemconfig (keyId, keyString, keyName, keyValue1) "
                                               "VALUES (1, 'localModeStatus', 'localModeStatus', %1)")
                                    .arg(QLatin1String(c.stored))),
                      QString());
        }
        // Down, so that the watchdog keeps probing.
        m_center->setDown(true);
        EXPECT_EQ(RestoreLocalModeAtStartup(), c.expected);
        EXPECT_EQ(GetLocalModeState(), c.expected);
        EXPECT_EQ(CBrokenNetworkResume::GetInstance().IsWatchdogRunning(), c.watchdog);
    }
    // State 1 is stored again and the main window is told.
    EXPECT_EQ(stored("localModeStatus"), QStringLiteral("<none>"));
    SetLocalModeState(2);
    EXPECT_EQ(stored("LocalModeStatus"), QStringLiteral("2"));
}

TEST_F(LocalModeTest, LocalMembersAreNumberedDownwardsFromMinusOne)
{
    EXPECT_EQ(DecrementLocalModeCounter(), -1);
    EXPECT_EQ(stored("LocalModeConfig_1"), QStringLiteral("-1"));
    EXPECT_EQ(DecrementLocalModeCounter(), -2);
    EXPECT_EQ(DecrementLocalModeCounter(), -3);
}

TEST_F(LocalModeTest, LocalLoginDataIsKeptForTheNextOfflineLogin)
{
    QString rights = QStringLiteral("unchanged");
    CBrokenNetworkResume::GetInstance().LoadLocalModeAccess(rights);
    EXPECT_EQ(rights, QStringLiteral("unchanged"));
    EXPECT_EQ(CBrokenNetworkResume::GetInstance().SaveLocalModeAccess(QStringLiteral("CREDIT,REFUND,"),
                                                                      QStringLiteral("0")),
              1);
    CBrokenNetworkResume::GetInstance().LoadLocalModeAccess(rights);
    EXPECT_EQ(rights, QStringLiteral("CREDIT,REFUND,"));
}

// ---- Entering local mode ------------------------------------------------------------

TEST_F(LocalModeTest, EnteringLocalModeFollowsTheStartKind)
{
    struct Case {
        int kind;
        bool bossAnswer;
        int expectedState;
        bool noticeShown;
    };
    const Case cases[] = {{0, true, 0, false}, {1, false, 0, false}, {1, true, 1, false}, {2, true, 1, true},
                          {7, true, 1, false}};
    m_center->setDown(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CBrokenNetworkResume::GetInstance().Stop();
        SetLocalModeState(0);
        m_ui = std::make_shared<localmodetest::FakeUi>();
        m_ui->bossAnswer = c.bossAnswer;
        m_env.ui = m_ui;
        SetLocalModeEnvironment(m_env);
        m_netBar->SetLocalModeStartKind(c.kind);

        // A request fails and the probe fails too: the request path enters.
        CGetTimeMethod request;
        EXPECT_FALSE(request.Execute());

        EXPECT_EQ(GetLocalModeState(), c.expectedState);
        EXPECT_EQ(stored("localModeStatus"), QString::number(c.expectedState));
        EXPECT_EQ(CBrokenNetworkResume::GetInstance().IsWatchdogRunning(), c.expectedState == 1);
        EXPECT_EQ(m_ui->bossAsked.load(), c.kind == 1 ? 1 : 0);
        EXPECT_EQ(m_ui->shown().size(), c.noticeShown ? 1 : 0);
        if (c.noticeShown) {
            EXPECT_TRUE(m_ui->shown().value(0).startsWith(QStringLiteral("收银台与计费中心的网络已中断")));
        }
        if (c.expectedState == 1) {
            EXPECT_EQ(m_ui->notices().back(), 1);
        }
    }
}

TEST_F(LocalModeTest, TheWatchdogProbesAfterItsPeriodAndStopsAtTheFirstAnswer)
{
    m_env.periods.watchdog = std::chrono::milliseconds(200);
    SetLocalModeEnvironment(m_env);
    // The center takes the probes but its answers are no records: every
    // probe fails, and each one is counted.
    m_center->setBody(nomi::sim::SimCenter::Body::Html);
    EnterLocalMode();
    ASSERT_EQ(GetLocalModeState(), 1);
    // Its own failed probes enter local mode again: still one watchdog,
    // probing on.
    ASSERT_TRUE(eventually([&] { return m_center->requestCount(QStringLiteral("GetTime")) >= 3; }));
    EXPECT_TRUE(CBrokenNetworkResume::GetInstance().IsWatchdogRunning());
    EXPECT_EQ(GetLocalModeState(), 1);

    // Right after a probe (the next one is a period away) the answers
    // become valid.
    const int seen = m_center->requestCount(QStringLiteral("GetTime"));
    ASSERT_TRUE(eventually([&] { return m_center->requestCount(QStringLiteral("GetTime")) > seen; }));
    m_center->setBody(nomi::sim::SimCenter::Body::Normal);
    // The probe that was just counted may still be answered with the valid
    // body, so recovery comes from that probe or from the next one.
    const int before = m_center->requestCount(QStringLiteral("GetTime"));
    ASSERT_TRUE(eventually([&] { return !CBrokenNetworkResume::GetInstance().IsWatchdogRunning(); }));
    const int atRecovery = m_center->requestCount(QStringLiteral("GetTime"));
    EXPECT_LE(atRecovery, before + 1);
    // One watchdog: after the answered probe nothing probes any more.
    eventually([] { return false; }, std::chrono::milliseconds(3 * 200));
    EXPECT_EQ(m_center->requestCount(QStringLiteral("GetTime")), atRecovery);
    // No local user: straight back to 0.
    EXPECT_EQ(GetLocalModeState(), 0);
    EXPECT_EQ(stored("localModeStatus"), QStringLiteral("0"));
}

TEST_F(LocalModeTest, AfterRecoveryALocallyLoggedInCashierLogsInAgain)
{
    for (bool local : {false, true}) {
        SCOPED_TRACE(local);
        m_cashier->localLogin = local;
        SetLocalModeState(1);
        CBrokenNetworkResume::GetInstance().OnCenterBack();
        EXPECT_EQ(m_center->requestCount(QStringLiteral("CashRegisterLogin")), local ? 1 : 0);
        EXPECT_FALSE(m_cashier->localLogin);
    }
}

// ---- Local consumption ------------------------------------------------------------------

TEST_F(LocalModeTest, ConsumptionRowsAreKeptOrDeletedByTheCentersAnswer)
{
    ASSERT_EQ(db().exec(QStringLiteral("INSERT INTO member (memberId, serialNum, name) VALUES (-1, 'L0000001', 'x')")),
              QString());
    // The local user's opening row (no numbers of the center's), and a
    // center member's opening that must keep its id.
    ASSERT_EQ(db().exec(QStringLiteral("DELETE FROM cardopen")), QString());
    ASSERT_EQ(db().exec(QStringLiteral("INSERT INTO cardopen (memberId, deposit, refNo, serialNo) VALUES "
                                       "(-1, 1000, 0, 0), (1001, 500, 77, 12)")),
              QString());
    addLocalConsume(-1, QStringLiteral("L0000001"), 1000, 700, 300); // local user: accepted, re-keyed
    addLocalConsume(1001, QStringLiteral("A1000001"), 0, 500, 0);    // center member: accepted
    addLocalConsume(4711, QStringLiteral("X0000001"), 0, 100, 0);    // unknown: refused, kept
    SetLocalModeState(2);

    // Every row decided, no local user online: recovery ends with the pass.
    EXPECT_TRUE(CBrokenNetworkResume::GetInstance().RunLocalConsumePass());
    EXPECT_EQ(rows(QStringLiteral("LocalConsume")), 1);
    EXPECT_EQ(db().scalar(QStringLiteral("select concat(memberId, '|', uploadState, '|', uploadStatus, '|', "
                                         "uploadTime is not null) from LocalConsume")),
              QStringLiteral("4711|3|3|1"));
    EXPECT_EQ(m_center->requestCount(QStringLiteral("LocalConsume")), 3);
    EXPECT_TRUE(logHas(log(), QStringLiteral("保留待处理,memberID=4711, netID=X0000001, status=3")));
    // The local member now has the id the center gave.
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from member where memberId = -1")), QStringLiteral("0"));
    const QString newId = db().scalar(QStringLiteral("select memberId from member where serialNum = 'L0000001'"));
    EXPECT_GT(newId.toInt(), 0);
    // Its opening row with it: no stored row keeps the local id.
    EXPECT_EQ(db().scalar(QStringLiteral("select group_concat(concat(memberId, ':', deposit) order by refNo) "
                                         "from cardopen")),
              newId + QStringLiteral(":1000,1001:500"));
    const auto records = m_ui->records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].operationType, 12);
    EXPECT_EQ(records[0].amount, 300);
    EXPECT_EQ(records[0].refundTotal, 300);
    EXPECT_EQ(records[0].remark, QStringLiteral("断网恢复后补传消费信息给中心"));
    EXPECT_EQ(records[0].noConsumeRefresh, 1);
    EXPECT_EQ(GetLocalModeState(), 0);
}

TEST_F(LocalModeTest, ConsumptionRowsStayWhenTheyCannotBeTaken)
{
    addLocalConsume(1001, QStringLiteral("A1000001"), 0, 500, 0);
    addLocalConsume(1002, QStringLiteral("T0000001"), 0, 200, 0);
    SetLocalModeState(2);
    auto& resume = CBrokenNetworkResume::GetInstance();

    // Cashier forced off duty (73): kept, next row at once, recovery goes on.
    m_center->setStatus(QStringLiteral("LocalConsume"), 73);
    EXPECT_FALSE(resume.RunLocalConsumePass());
    EXPECT_EQ(rows(QStringLiteral("LocalConsume")), 2);
    EXPECT_EQ(GetLocalModeState(), 2);
    m_center->clearStatuses();

    // Not on duty: nothing is sent.
    m_cashier->onDuty = false;
    EXPECT_FALSE(resume.RunLocalConsumePass());
    EXPECT_EQ(m_center->requestCount(QStringLiteral("LocalConsume")), 2);
    EXPECT_EQ(GetLocalModeState(), 2);
    m_cashier->onDuty = true;

    // The center is down: kept; with start kind 0 the state stays 2 and the
    // pass does not end recovery while rows wait.
    m_netBar->SetLocalModeStartKind(0);
    m_center->setDown(true);
    EXPECT_FALSE(resume.RunLocalConsumePass());
    EXPECT_EQ(rows(QStringLiteral("LocalConsume")), 2);
    EXPECT_EQ(GetLocalModeState(), 2);
    EXPECT_TRUE(logHas(log(), QStringLiteral("补传本地消费记录失败,memberID=1001, netID=A1000001")));
}

// A check-out whose row's fate the desk is still checking (its write's
// answer was lost; the row landed) holds its stored row back from the
// upload: a pass before the settle sends nothing of it, the settle frees
// it, and it is uploaded once.
TEST_F(LocalModeTest, ARowBeingCheckedIsUploadedOnlyAfterItIsSettledAndOnce)
{
    struct Case {
        const char* what;
        const char* table;
        const char* request;
    };
    for (const Case& c : {Case{"a local user's consumption", "LocalConsume", "LocalConsume"},
                          Case{"a member's check-out", "CheckOutInfo", "Checkout2"}}) {
        SCOPED_TRACE(c.what);
        const bool consume = QLatin1String(c.table) == QLatin1String("LocalConsume");
        QString intent;
        if (consume) {
            addLocalConsume(1001, QStringLiteral("A1000001"), 0, 500, 0);
            QList<CLocalConsumeInfo> stored;
            ASSERT_TRUE(m_dal->GetLocalConsume(stored));
            ASSERT_EQ(stored.size(), 1);
            ASSERT_TRUE(nomi::center::CPendingRows::KeepUnsettledLocalConsume(stored[0]));
            intent = nomi::center::CPendingRows::CheckOutIntent(1001, stored[0].SubmitTime);
        } else {
            addCheckOut(1001, QStringLiteral("A1000001"), QStringLiteral("x"), 1, 1, 0);
            QList<CCheckOutInfo> stored;
            ASSERT_TRUE(m_dal->ReadCheckOutInfo(stored));
            ASSERT_EQ(stored.size(), 1);
            ASSERT_TRUE(nomi::center::CPendingRows::KeepUnsettledCheckOut(stored[0]));
            intent = nomi::center::CPendingRows::CheckOutIntent(1001, stored[0].checkOutTime);
        }
        SetLocalModeState(2);
        const auto pass = [&] {
            if (consume)
                CBrokenNetworkResume::GetInstance().RunLocalConsumePass();
            else
                CBrokenNetworkResume::GetInstance().ResumeCheckOuts();
        };
        const int before = m_center->requestCount(QLatin1String(c.request));

        pass();
        EXPECT_EQ(m_center->requestCount(QLatin1String(c.request)), before);
        EXPECT_EQ(rows(QLatin1String(c.table)), 1);

        ASSERT_TRUE(nomi::center::CPendingRows::SettleByTry(intent));
        pass();
        pass();
        EXPECT_EQ(m_center->requestCount(QLatin1String(c.request)), before + 1);
        EXPECT_EQ(rows(QLatin1String(c.table)), 0);
    }
}

TEST_F(LocalModeTest, APassDuringWhichTheCenterWentDownAgainKeepsLocalMode)
{
    addLocalConsume(1001, QStringLiteral("A1000001"), 0, 500, 0);
    addLocalConsume(1002, QStringLiteral("T0000001"), 0, 200, 0);
    SetLocalModeState(2);
    // The center goes down after the first upload; the failing request
    // enters local mode (start kind 3).
    m_ui->onRecord = [this](const COperationRecord&) { m_center->setDown(true); };
    EXPECT_FALSE(CBrokenNetworkResume::GetInstance().RunLocalConsumePass());
    EXPECT_EQ(GetLocalModeState(), 1);
    EXPECT_EQ(stored("localModeStatus"), QStringLiteral("1"));
    EXPECT_EQ(rows(QStringLiteral("LocalConsume")), 1);
    // State 1: a pass does nothing at all. (The watchdog that entering
    // local mode started is stopped first: it would otherwise see the
    // center back and start recovery on its own.)
    CBrokenNetworkResume::GetInstance().Stop();
    ASSERT_EQ(GetLocalModeState(), 1);
    m_center->setDown(false);
    EXPECT_FALSE(CBrokenNetworkResume::GetInstance().RunLocalConsumePass());
    EXPECT_EQ(rows(QStringLiteral("LocalConsume")), 1);
}

TEST_F(LocalModeTest, RecoveryEndsOnlyWhenNoLocalUserIsOnline)
{
    SetLocalModeState(2);
    m_localUsers->online = true;
    EXPECT_FALSE(CBrokenNetworkResume::GetInstance().RunLocalConsumePass());
    EXPECT_EQ(GetLocalModeState(), 2);
    m_localUsers->online = false;
    EXPECT_TRUE(CBrokenNetworkResume::GetInstance().RunLocalConsumePass());
    EXPECT_EQ(GetLocalModeState(), 0);
    EXPECT_EQ(m_ui->notices().back(), 0);
}

// ---- Check-outs ----------------------------------------------------------------------------

TEST_F(LocalModeTest, CheckOutRowsAreDeletedOnlyOnceTheCenterDecided)
{
    addCheckOut(1001, QStringLiteral("A1000001"), QStringLiteral("wangxm"), 1, 1, 0); // accepted
    addCheckOut(4711, QStringLiteral("X0000001"), QStringLiteral("nobody"), 1, 1, 0); // refused, kept
    addCheckOut(1002, QStringLiteral("T0000001"), QStringLiteral("t1"), 1, 0, 1);     // card returned
    CBrokenNetworkResume::GetInstance().ResumeCheckOuts();

    EXPECT_EQ(db().scalar(QStringLiteral("select concat(serialNum, '|', uploadState, '|', uploadStatus) from CheckOutInfo")),
              QStringLiteral("X0000001|5|3"));
    EXPECT_TRUE(logHas(log(), QStringLiteral("保留待处理,netID=X0000001, terminal=A-01, status=3")));
    EXPECT_EQ(m_center->requestCount(QStringLiteral("Checkout2")), 3);
    EXPECT_TRUE(logHas(log(), QStringLiteral("X0000001, status=")));
    // The card return sends the user's name and stores the row's class.
    bool deregistered = false;
    for (const auto& s : m_cashier->sent()) {
        if (s.command == QLatin1String("Deregister")) {
            deregistered = true;
            EXPECT_EQ(s.status, 0);
            EXPECT_EQ(s.params.at(QStringLiteral("memberName")), QStringLiteral("t1"));
            EXPECT_EQ(s.params.at(QStringLiteral("memberId")), QStringLiteral("000000001002"));
        }
        if (s.command == QLatin1String("Checkout2") && s.params.at(QStringLiteral("memberId")) == QLatin1String("000000001001")) {
            EXPECT_EQ(s.params.at(QStringLiteral("endUsingTime")), QStringLiteral("20260301114510"));
        }
    }
    EXPECT_TRUE(deregistered);
    EXPECT_EQ(db().scalar(QStringLiteral("select concat(memberId, '|', classId, '|', returnAmount, '|', pending) from returned")),
              QStringLiteral("1002|1|1000|0"));
    EXPECT_EQ(m_ui->realName(), QStringList{QStringLiteral("100|T0000001|0")});
    QList<int> kinds;
    for (const auto& r : m_ui->records())
        kinds << r.operationType;
    // Rows go by serial number, descending.
    EXPECT_EQ(kinds, (QList<int>{2, 6}));
}

TEST_F(LocalModeTest, CheckOutRowsStayWhenTheCenterCannotBeReachedOrTheCashierIsOffDuty)
{
    addCheckOut(1001, QStringLiteral("A1000001"), QStringLiteral("wangxm"), 1, 1, 0);
    addCheckOut(1002, QStringLiteral("T0000001"), QStringLiteral("t1"), 1, 0, 1);
    m_cashier->onDuty = false;
    CBrokenNetworkResume::GetInstance().ResumeCheckOuts();
    EXPECT_EQ(m_ui->boxes(), QStringList{QStringLiteral("64|只能在上班状态进行断网恢复")});
    EXPECT_EQ(m_center->requestCount(QStringLiteral("Checkout2")), 0);
    EXPECT_EQ(rows(QStringLiteral("CheckOutInfo")), 2);

    m_cashier->onDuty = true;
    m_netBar->SetLocalModeStartKind(0);
    m_center->setDown(true);
    CBrokenNetworkResume::GetInstance().ResumeCheckOuts();
    EXPECT_EQ(rows(QStringLiteral("CheckOutInfo")), 2);

    // The card return fails on the way: the row stays whole.
    m_center->setDown(false);
    m_center->setStatus(QStringLiteral("IDDeregister"), 73);
    CBrokenNetworkResume::GetInstance().ResumeCheckOuts();
    EXPECT_EQ(rows(QStringLiteral("CheckOutInfo")), 1);
    EXPECT_EQ(db().scalar(QStringLiteral("select serialNum from CheckOutInfo")), QStringLiteral("T0000001"));
    m_center->clearStatuses();
    CBrokenNetworkResume::GetInstance().ResumeCheckOuts();
    EXPECT_EQ(rows(QStringLiteral("CheckOutInfo")), 0);
}

// The output bar says how a check-out row reached the center: "sent to the
// center" for one the center took as it was written, "uploaded after the
// outage" for one written before the program ran or while the center was
// away, and for one held up on its way (the center down at its first try,
// without local mode); a card return alike.
TEST_F(LocalModeTest, TheOutputBarSaysWhetherACheckOutWaitedForTheCenter)
{
    const QString atOnce = QStringLiteral("已上传中心");
    const QString afterOutage = QStringLiteral("断网后续传");
    // The desk's clock, ahead of every moment the program noted so far.
    nomi::platform::ManualClock clock(QDateTime::currentDateTime().addDays(1));
    m_env.clock = &clock;
    SetLocalModeEnvironment(m_env);
    m_netBar->SetLocalModeStartKind(0);
    const auto now = [&] {
        clock.advance(std::chrono::minutes(1));
        return clock.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    const auto upload = [&] {
        const std::size_t before = m_ui->records().size();
        CBrokenNetworkResume::GetInstance().ResumeCheckOuts();
        QStringList told;
        const auto records = m_ui->records();
        for (std::size_t i = before; i < records.size(); ++i)
            told << QStringLiteral("%1|%2|%3").arg(records[i].operationType).arg(records[i].netId, records[i].remark);
        return told;
    };

    addCheckOut(1001, QStringLiteral("A1000001"), QStringLiteral("wangxm"), 1, 1, 0);
    EXPECT_EQ(upload(), QStringList{QStringLiteral("6|A1000001|") + afterOutage});

    addCheckOut(1001, QStringLiteral("A1000001"), QStringLiteral("wangxm"), 1, 1, 0, now());
    EXPECT_EQ(upload(), QStringList{QStringLiteral("6|A1000001|") + atOnce});
    addCheckOut(1002, QStringLiteral("T0000001"), QStringLiteral("t1"), 1, 0, 1, now());
    EXPECT_EQ(upload(), QStringList{QStringLiteral("2|T0000001|") + atOnce});

    // Written while the desk was in local mode, uploaded after it.
    SetLocalModeState(1);
    addCheckOut(1001, QStringLiteral("A1000001"), QStringLiteral("wangxm"), 1, 1, 0, now());
    now();
    SetLocalModeState(0);
    EXPECT_EQ(upload(), QStringList{QStringLiteral("6|A1000001|") + afterOutage});

    // Written with the center there, which is gone at the upload.
    addCheckOut(1001, QStringLiteral("A1000001"), QStringLiteral("wangxm"), 1, 1, 0, now());
    m_center->setDown(true);
    EXPECT_EQ(upload(), QStringList());
    ASSERT_EQ(GetLocalModeState(), 0);
    m_center->setDown(false);
    EXPECT_EQ(upload(), QStringList{QStringLiteral("6|A1000001|") + afterOutage});
    EXPECT_EQ(rows(QStringLiteral("CheckOutInfo")), 0);

    // The next one, taken at once, is told so again.
    addCheckOut(1001, QStringLiteral("A1000001"), QStringLiteral("wangxm"), 1, 1, 0, now());
    EXPECT_EQ(upload(), QStringList{QStringLiteral("6|A1000001|") + atOnce});
    m_env.clock = nullptr;
    SetLocalModeEnvironment(m_env);
}

// ---- The whole outage ------------------------------------------------------------------------

TEST_F(LocalModeTest, AnOutageFromStartToLastUploadLosesAndRepeatsNothing)
{
    // The center goes down during work: a request fails, local mode starts.
    m_center->setDown(true);
    CGetTimeMethod request;
    EXPECT_FALSE(request.Execute());
    ASSERT_EQ(GetLocalModeState(), 1);
    ASSERT_TRUE(CBrokenNetworkResume::GetInstance().IsWatchdogRunning());

    // Meanwhile the desk records local credits and check-outs.
    const int local = DecrementLocalModeCounter();
    ASSERT_EQ(db().exec(QStringLiteral("INSERT INTO member (memberId, serialNum, name) VALUES (%1, 'L0000009', 'x')")
                            .arg(local)),
              QString());
    addLocalConsume(local, QStringLiteral("L0000009"), 2000, 1200, 800);
    addLocalConsume(1001, QStringLiteral("A1000001"), 0, 500, 0);
    addLocalConsume(1002, QStringLiteral("T0000001"), 0, 300, 0);
    addCheckOut(1001, QStringLiteral("A1000001"), QStringLiteral("wangxm"), 1, 1, 0);
    addCheckOut(4711, QStringLiteral("X0000001"), QStringLiteral("nobody"), 1, 1, 0);
    m_localUsers->online = true;

    // The first upload pass is interrupted right after one row: the program
    // ends there (the workers stop, memory is gone) and starts again.
    std::atomic<int> uploaded{0};
    m_ui->onRecord = [&](const COperationRecord& r) {
        if (r.operationType == 12)
            ++uploaded;
    };
    m_center->setDown(false);
    ASSERT_TRUE(eventually([&] { return uploaded.load() >= 1; }));
    EXPECT_EQ(GetLocalModeState(), 2); // a local user is still online
    CBrokenNetworkResume::GetInstance().Stop();
    const int sentBeforeRestart = m_center->requestCount(QStringLiteral("LocalConsume"));
    EXPECT_EQ(rows(QStringLiteral("LocalConsume")), 3 - sentBeforeRestart);

    SetLocalModeState(0); // not stored: only what the program held in memory
    ASSERT_EQ(db().exec(QStringLiteral("UPDATE systemconfig SET keyValue1 = 2 WHERE keyString = 'localModeStatus'")),
              QString());
    EXPECT_EQ(RestoreLocalModeAtStartup(), 2);
    m_localUsers->online = false;
    ASSERT_TRUE(eventually([&] { return GetLocalModeState() == 0; }));
    ASSERT_TRUE(eventually([&] { return !CBrokenNetworkResume::GetInstance().IsLocalConsumeRunning(); }));

    // Every row went exactly once; the rejected check-out is logged.
    EXPECT_EQ(m_center->requestCount(QStringLiteral("LocalConsume")), 3);
    QSet<QString> serials;
    for (const auto& s : m_cashier->sent()) {
        if (s.command == QLatin1String("LocalConsume")) {
            EXPECT_FALSE(serials.contains(s.params.at(QStringLiteral("serialNum"))));
            serials.insert(s.params.at(QStringLiteral("serialNum")));
        }
    }
    EXPECT_EQ(serials.size(), 3);
    EXPECT_EQ(rows(QStringLiteral("LocalConsume")), 0);
    // The refused check-out stays, marked, for the cashier.
    ASSERT_TRUE(eventually([&] { return rows(QStringLiteral("CheckOutInfo")) == 1; }));
    EXPECT_EQ(db().scalar(QStringLiteral("select concat(serialNum, '|', uploadState) from CheckOutInfo")),
              QStringLiteral("X0000001|5"));
    EXPECT_EQ(m_center->requestCount(QStringLiteral("Checkout2")), 2);
    EXPECT_TRUE(logHas(log(), QStringLiteral("X0000001, status=")));
    EXPECT_EQ(stored("localModeStatus"), QStringLiteral("0"));
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from member where memberId < 0")), QStringLiteral("0"));
}

// ---- Marks, refusals and answers that do not verify -------------------------------------

TEST_F(LocalModeTest, RefusedRowsAreKeptMarkedAndNeverSentAgainWhileUnverifiedAnswersDecideNothing)
{
    addLocalConsume(1001, QStringLiteral("A1000001"), 0, 500, 0);
    addCheckOut(1001, QStringLiteral("A1000001"), QStringLiteral("wangxm"), 1, 1, 0);
    addCheckOut(1002, QStringLiteral("T0000001"), QStringLiteral("t1"), 2, 0, 1); // a card to return
    m_netBar->SetLocalModeStartKind(0);
    SetLocalModeState(2);
    auto& resume = CBrokenNetworkResume::GetInstance();
    const auto marks = [this] {
        return db().scalar(QStringLiteral("select group_concat(concat(serialNum, ':', uploadState, ':', uploadStatus) "
                                          "order by serialNum) from CheckOutInfo"))
               + QLatin1Char('/')
               + db().scalar(QStringLiteral("select concat(uploadState, ':', uploadStatus) from LocalConsume"));
    };

    // An answer whose MAC does not verify, acceptance or refusal alike:
    // nothing is decided, the rows stay as sent and are tried again.
    m_center->setBadMac(true);
    for (int status : {0, 15}) {
        SCOPED_TRACE(status);
        m_center->clearStatuses();
        if (status != 0) {
            m_center->setStatus(QStringLiteral("LocalConsume"), status);
            m_center->setStatus(QStringLiteral("Checkout2"), status);
        }
        const int sent = m_center->requestCount(QStringLiteral("LocalConsume"));
        EXPECT_FALSE(resume.RunLocalConsumePass());
        resume.ResumeCheckOuts();
        EXPECT_EQ(m_center->requestCount(QStringLiteral("LocalConsume")), sent + 1);
        EXPECT_EQ(marks(), QStringLiteral("A1000001:1:0,T0000001:1:0/1:0"));
        EXPECT_EQ(rows(QStringLiteral("returned")), 0);
    }
    EXPECT_EQ(GetLocalModeState(), 2);
    EXPECT_TRUE(logHas(log(), QStringLiteral("the answer's MAC does not verify")));
    for (const QString& line : log())
        EXPECT_FALSE(line.contains(QStringLiteral("expected"), Qt::CaseInsensitive)) << line.toStdString();

    // A refusal whose MAC verifies: kept, marked with status and time,
    // listed; the card return is refused at its own step.
    m_center->setBadMac(false);
    m_center->clearStatuses();
    m_center->setStatus(QStringLiteral("LocalConsume"), 15);
    m_center->setStatus(QStringLiteral("Checkout2"), 15);
    m_center->setStatus(QStringLiteral("IDDeregister"), 4);
    EXPECT_TRUE(resume.RunLocalConsumePass()); // nothing open is left
    resume.ResumeCheckOuts();
    EXPECT_EQ(marks(), QStringLiteral("A1000001:5:15,T0000001:5:4/3:15"));
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from CheckOutInfo where uploadTime is null")), QStringLiteral("0"));
    // The refused return leaves no row in returned.
    EXPECT_EQ(rows(QStringLiteral("returned")), 0);
    EXPECT_TRUE(logHas(log(), QStringLiteral("本地消费记录被中心拒绝,保留待处理,memberID=1001, netID=A1000001, status=15")));
    EXPECT_TRUE(logHas(log(), QStringLiteral("断网结账记录被中心拒绝,保留待处理,netID=A1000001, terminal=A-01, status=15")));
    EXPECT_TRUE(logHas(log(), QStringLiteral("断网退卡记录被中心拒绝,保留待处理,netID=T0000001, terminal=A-01, status=4")));
    EXPECT_EQ(GetLocalModeState(), 0);

    // Never sent again, also by a new run of the program, and the rows stay.
    m_center->clearStatuses();
    const int requests = m_center->requestCount();
    EXPECT_TRUE(resume.RunLocalConsumePass());
    resume.ResumeCheckOuts();
    EXPECT_EQ(m_center->requestCount(), requests);
    EXPECT_EQ(rows(QStringLiteral("LocalConsume")) + rows(QStringLiteral("CheckOutInfo")), 3);
}

TEST_F(LocalModeTest, RowsMarkedAcceptedAreFinishedWithoutBeingSentAndUnansweredOnesCountAsRepeats)
{
    ASSERT_EQ(db().exec(QStringLiteral("INSERT INTO member (memberId, serialNum, name) VALUES (-4, 'L0000004', 'x')")),
              QString());
    addLocalConsume(-4, QStringLiteral("L0000004"), 1000, 700, 300);
    addLocalConsume(1001, QStringLiteral("A1000001"), 0, 500, 0);
    addCheckOut(1001, QStringLiteral("A1000001"), QStringLiteral("wangxm"), 1, 1, 0);
    // Accepted by an earlier run that could not finish: the local member's
    // re-key and the delete are all that is left.
    ASSERT_EQ(db().exec(QStringLiteral("UPDATE LocalConsume SET uploadState = 2, centerMemberId = 7001 WHERE memberId = -4")),
              QString());
    ASSERT_EQ(db().exec(QStringLiteral("UPDATE CheckOutInfo SET uploadState = 4")), QString());
    // Sent by an earlier run that never saw the answer.
    ASSERT_EQ(db().exec(QStringLiteral("UPDATE LocalConsume SET uploadState = 1 WHERE memberId = 1001")), QString());
    SetLocalModeState(2);

    EXPECT_TRUE(CBrokenNetworkResume::GetInstance().RunLocalConsumePass());
    CBrokenNetworkResume::GetInstance().ResumeCheckOuts();
    EXPECT_EQ(m_center->requestCount(QStringLiteral("Checkout2")), 0);
    EXPECT_EQ(m_center->acceptedCount(QStringLiteral("LocalConsume"), QStringLiteral("L0000004")), 0);
    EXPECT_EQ(m_center->acceptedCount(QStringLiteral("LocalConsume"), QStringLiteral("A1000001")), 1);
    EXPECT_EQ(rows(QStringLiteral("LocalConsume")) + rows(QStringLiteral("CheckOutInfo")), 0);
    EXPECT_EQ(db().scalar(QStringLiteral("select memberId from member where serialNum = 'L0000004'")), QStringLiteral("7001"));
    EXPECT_TRUE(logHas(log(), QStringLiteral("中心可能重复收到 LocalConsume memberID=1001, netID=A1000001 (本次运行第")));
}

TEST_F(LocalModeTest, AFailedReadKeepsTheStateAndTheWorkerReadsAgain)
{
    addLocalConsume(1001, QStringLiteral("A1000001"), 0, 500, 0);
    addCheckOut(1001, QStringLiteral("A1000001"), QStringLiteral("wangxm"), 1, 1, 0);
    ASSERT_EQ(db().exec(QStringLiteral("RENAME TABLE LocalConsume TO LocalConsumeAway, CheckOutInfo TO CheckOutInfoAway")),
              QString());
    SetLocalModeState(2);
    auto& resume = CBrokenNetworkResume::GetInstance();
    EXPECT_FALSE(resume.RunLocalConsumePass());
    EXPECT_EQ(GetLocalModeState(), 2);
    // A table that cannot be read may hold rows: the check-out worker runs.
    EXPECT_TRUE(resume.HasCheckOutInfo());

    // The workers keep going on their periods and upload once the tables
    // can be read again.
    ASSERT_TRUE(resume.StartLocalConsume());
    resume.ResumeCheckOutsIfAny();
    ASSERT_TRUE(eventually([&] { return logHas(log(), QStringLiteral("读取CheckOutInfo失败")); }));
    ASSERT_EQ(db().exec(QStringLiteral("RENAME TABLE LocalConsumeAway TO LocalConsume, CheckOutInfoAway TO CheckOutInfo")),
              QString());
    ASSERT_TRUE(eventually([&] { return rows(QStringLiteral("LocalConsume")) + rows(QStringLiteral("CheckOutInfo")) == 0; }));
    ASSERT_TRUE(eventually([&] { return !resume.IsLocalConsumeRunning() && !resume.IsCheckOutRunning(); }));
    EXPECT_EQ(GetLocalModeState(), 0);
    EXPECT_EQ(m_center->requestCount(QStringLiteral("Checkout2")), 1);
    EXPECT_EQ(m_center->requestCount(QStringLiteral("LocalConsume")), 1);
}

TEST_F(LocalModeTest, TwoLocalCheckOutsOfOneSecondAreBothKept)
{
    for (int member : {-1, -2, -3}) {
        CLocalConsumeInfo info;
        info.SubmitTime = QStringLiteral("2026-03-01 12:00:00");
        info.SerialNum = QStringLiteral("L%1").arg(-member);
        info.MemberId = member;
        info.MakeCheckData();
        ASSERT_TRUE(m_dal->SaveLocalConsume(info)) << member;
    }
    EXPECT_EQ(db().scalar(QStringLiteral("select group_concat(refNo order by refNo) from LocalConsume")),
              QStringLiteral("0,1,2"));
    // Saving a member's row again keeps its own key.
    CLocalConsumeInfo again;
    again.SubmitTime = QStringLiteral("2026-03-01 12:00:00");
    again.MemberId = -2;
    again.ConsumeAmount = 9;
    again.MakeCheckData();
    ASSERT_TRUE(m_dal->SaveLocalConsume(again));
    EXPECT_EQ(db().scalar(QStringLiteral("select concat(count(*), '|', sum(consumeAmount)) from LocalConsume")),
              QStringLiteral("3|9"));
}

// ---- A desk killed in the middle of its uploads --------------------------------------------

TEST_F(LocalModeTest, UploadsKilledAtAnyRequestEndWithEveryRowTakenOnceOrTheRepeatCounted)
{
    // The requests of a whole catch-up, in order: Checkout2 T0000001,
    // IDCheckCard, IDDeregister, Checkout2 A1000001, then LocalConsume of
    // L0000001, L0000002 (local members) and A1000001. The desk is killed
    // at each of them, before the center works on it (lost on the way) or
    // after (taken, answer lost), and started again until it is done.
    struct Subject {
        const char* command;
        const char* subject;
        const char* logged; // how a repeat of it is named in the log
    };
    const Subject subjects[] = {
        {"LocalConsume", "L0000001", "LocalConsume memberID=-1, netID=L0000001"},
        {"LocalConsume", "L0000002", "LocalConsume memberID=-2, netID=L0000002"},
        {"LocalConsume", "A1000001", "LocalConsume memberID=1001, netID=A1000001"},
        {"Checkout2", "1001", "Checkout2 netID=A1000001"},
        {"Checkout2", "1002", "Checkout2 netID=T0000001"},
        {"IDDeregister", "1002", "Deregister netID=T0000001"},
    };
    const QString driverDir = m_dir.filePath(QStringLiteral("driver"));
    ASSERT_TRUE(QDir().mkpath(driverDir));
    m_netBar->SetLocalModeStartKind(0);

    for (int request = 1; request <= 7; ++request) {
        for (bool handled : {false, true}) {
            SCOPED_TRACE(testing::Message() << "killed at request " << request << (handled ? " after" : " before"));
            for (const char* table : {"LocalConsume", "CheckOutInfo", "member", "returned"})
                ASSERT_EQ(db().exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))), QString());
            auto center = nomi::sim::SimCenter::fromFile(QStringLiteral(NOMI_CENTER_FIXTURE));
            ASSERT_TRUE(center && center->start());
            nomi::center::CenterLink::instance().setConfig(centertest::loopbackConfig(center->port(), center->port()));
            ASSERT_TRUE(m_cashier->OpenDuty());
            for (int local : {-1, -2}) {
                ASSERT_EQ(db().exec(QStringLiteral("INSERT INTO member (memberId, serialNum, name) VALUES (?, ?, 'x')"),
                                    {local, QStringLiteral("L000000%1").arg(-local)}),
                          QString());
                addLocalConsume(local, QStringLiteral("L000000%1").arg(-local), 1000, 600, 400);
            }
            addLocalConsume(1001, QStringLiteral("A1000001"), 0, 500, 0);
            addCheckOut(1001, QStringLiteral("A1000001"), QStringLiteral("wangxm"), 1, 1, 0);
            addCheckOut(1002, QStringLiteral("T0000001"), QStringLiteral("t1"), 2, 0, 1);
            const QString logPath = m_dir.filePath(QStringLiteral("driver-%1-%2.log").arg(request).arg(handled));
            const QStringList args{s_db->connectionString(), QString::number(center->port()),
                                   QString::number(m_cashier->dutyId.load()), logPath, driverDir};

            std::atomic<qint64> pid{0};
            const int before = center->requestCount(); // the duty opened above
            center->setRequestHook([&](const QString&, int number, bool afterWork) {
                if (number != before + request || afterWork != handled)
                    return false;
                while (pid.load() == 0)
                    QThread::yieldCurrentThread();
                ::kill(pid_t(pid.load()), SIGKILL);
                return true;
            });
            QProcess killed;
            killed.start(QStringLiteral(NOMI_LOCALMODE_DRIVER), args);
            ASSERT_TRUE(killed.waitForStarted());
            pid = killed.processId();
            ASSERT_TRUE(killed.waitForFinished(60000));
            EXPECT_EQ(killed.exitStatus(), QProcess::CrashExit);
            center->setRequestHook({});

            QProcess again;
            again.start(QStringLiteral(NOMI_LOCALMODE_DRIVER), args);
            ASSERT_TRUE(again.waitForFinished(60000));
            EXPECT_EQ(again.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(again.exitCode(), 0) << again.readAllStandardError().toStdString();

            QFile logFile(logPath);
            ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
            const QString driverLog = QString::fromUtf8(logFile.readAll());
            for (const Subject& s : subjects) {
                const int taken = center->acceptedCount(QLatin1String(s.command), QLatin1String(s.subject));
                EXPECT_GE(taken, 1) << s.logged;
                if (taken > 1) {
                    EXPECT_TRUE(driverLog.contains(QStringLiteral("中心可能重复收到 ") + QLatin1String(s.logged))) << s.logged;
                }
            }
            EXPECT_EQ(center->acceptedCount(QStringLiteral("IDDeregister"), QStringLiteral("1002")), 1);
            EXPECT_EQ(rows(QStringLiteral("LocalConsume")) + rows(QStringLiteral("CheckOutInfo")), 0);
            EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from member where memberId < 0")), QStringLiteral("0"));
            EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from member where memberId > 0")), QStringLiteral("2"));
            EXPECT_EQ(db().scalar(QStringLiteral("select concat(count(*), '|', sum(pending)) from returned where memberId = 1002")),
                      QStringLiteral("1|0"));
            center->stop();
        }
    }
}

// ---- The database stopped and started in the middle of the uploads -------------------------

TEST_F(LocalModeTest, UploadsAcrossADatabaseStoppedAndStartedMidUploadEndTheSame)
{
    if (dbtest::driverPath().isEmpty())
        SKIP_OR_FAIL_DATABASE_TEST("MariaDB ODBC driver not found");
    dbtest::ThrowAwayServer server(QStringLiteral(NOMI_TEST_BINARY_DIR "/localmode-outage-db"), QStringLiteral("lm-outage"));
    const QString problem = server.prepare();
    if (!problem.isEmpty())
        SKIP_OR_FAIL_DATABASE_TEST(problem.toStdString());
    ASSERT_TRUE(server.start());
    const auto query = [&](const QString& sql) {
        CADODatabase admin;
        if (!admin.Open(QString(server.connectionString()).replace(QStringLiteral("DATABASE=mysql;"), QStringLiteral("DATABASE=nomi_outage;")), 5))
            return QStringLiteral("<no connection>");
        CADORecordset rs(&admin);
        QString value = QStringLiteral("<none>");
        if (rs.Open(sql) && !rs.IsEOF())
            rs.GetFieldValue(0, value);
        return value;
    };
    {
        CADODatabase admin;
        ASSERT_TRUE(admin.Open(server.connectionString(), 5));
        ASSERT_TRUE(admin.Execute(QStringLiteral("DROP DATABASE IF EXISTS nomi_outage")));
        ASSERT_TRUE(admin.Execute(QStringLiteral("CREATE DATABASE nomi_outage CHARACTER SET utf8mb4")));
        ASSERT_TRUE(admin.Execute(QStringLiteral("USE nomi_outage")));
        for (const QString& sql : dbtest::baseSchemaStatements()) {
            // The driver sets the connection's character set itself.
            if (!sql.startsWith(QLatin1String("SET NAMES"), Qt::CaseInsensitive)) {
                ASSERT_TRUE(admin.Execute(sql)) << sql.left(60).toStdString() << admin.GetErrorDescription().toStdString();
            }
        }
    }
    // The desk works on the throw-away server from here on (the café
    // settings keep the fixture's database, which stays open).
    std::unique_ptr<CNomiDAL> fixtureDal = std::move(m_dal);
    struct Finally {
        std::function<void()> run;
        ~Finally() { run(); }
    } restore{[&] {
        m_center->setRequestHook({});
        CBrokenNetworkResume::GetInstance().Stop();
        m_env.dal = fixtureDal.get();
        SetLocalModeEnvironment(m_env);
        m_dal = std::move(fixtureDal);
    }};
    m_dal = std::make_unique<CNomiDAL>(
        QString(server.connectionString()).replace(QStringLiteral("DATABASE=mysql;"), QStringLiteral("DATABASE=nomi_outage;")));
    m_dal->SetLoginTimeout(2);
    {
        CUpdateDBThread update(m_dal.get(), QStringLiteral("nomi_outage"));
        ASSERT_TRUE(update.Start(0));
        update.Wait();
    }
    m_env.dal = m_dal.get();
    SetLocalModeEnvironment(m_env);
    m_netBar->SetLocalModeStartKind(0);
    ASSERT_TRUE(m_dal->ExecuteSQL(QStringLiteral("INSERT INTO member (memberId, serialNum, name) VALUES (-1, 'L0000001', 'x')")));
    addLocalConsume(-1, QStringLiteral("L0000001"), 1000, 600, 400);
    addLocalConsume(1001, QStringLiteral("A1000001"), 0, 500, 0);
    addCheckOut(1002, QStringLiteral("T0000001"), QStringLiteral("t1"), 2, 0, 1);
    addCheckOut(1001, QStringLiteral("A1000001"), QStringLiteral("wangxm"), 1, 1, 0);

    // The server goes away right after the center took the card return: its
    // answer arrives while the database is down. The answer waits for the
    // server to stop, which takes seconds on a loaded machine: the desk must
    // not give up on it meanwhile (the next test's set-up restores the
    // short waits).
    nomi::center::CenterLink::instance().setTimeouts(1000, 1000, 1000, 2000);
    std::mutex m;
    std::condition_variable cv;
    bool stopNow = false, stopped = false;
    m_center->setRequestHook([&](const QString& command, int, bool handled) {
        if (!handled || (command != QLatin1String("IDDeregister") && command != QLatin1String("LocalConsume")))
            return false;
        std::unique_lock lock(m);
        if (stopped)
            return false;
        stopNow = true;
        cv.notify_all();
        cv.wait(lock, [&] { return stopped; });
        return false;
    });
    SetLocalModeState(2);
    auto& resume = CBrokenNetworkResume::GetInstance();
    resume.ResumeCheckOutsIfAny();
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return stopNow; }));
    }
    server.stop();
    {
        std::lock_guard lock(m);
        stopped = true;
    }
    cv.notify_all();
    // The worker meets the database down and keeps its rows to try again.
    ASSERT_TRUE(eventually([&] { return logHas(log(), QStringLiteral("退卡记录保存失败,稍后重试")); }, std::chrono::seconds(120)));
    ASSERT_TRUE(resume.StartLocalConsume());
    ASSERT_TRUE(eventually([&] { return logHas(log(), QStringLiteral("读取LocalConsume失败")); }, std::chrono::seconds(120)));
    EXPECT_EQ(GetLocalModeState(), 2);

    ASSERT_TRUE(server.start());
    ASSERT_TRUE(eventually([&] { return GetLocalModeState() == 0 && !resume.IsLocalConsumeRunning() && !resume.IsCheckOutRunning(); },
                           std::chrono::seconds(60)));
    EXPECT_EQ(query(QStringLiteral("select (select count(*) from LocalConsume) + (select count(*) from CheckOutInfo)")), QStringLiteral("0"));
    EXPECT_EQ(query(QStringLiteral("select count(*) from member where memberId < 0")), QStringLiteral("0"));
    EXPECT_EQ(query(QStringLiteral("select concat(count(*), '|', sum(pending)) from returned where memberId = 1002")), QStringLiteral("1|0"));
    for (const auto& [command, subject] : {std::pair{"LocalConsume", "L0000001"}, std::pair{"LocalConsume", "A1000001"},
                                           std::pair{"Checkout2", "1001"}, std::pair{"Checkout2", "1002"},
                                           std::pair{"IDDeregister", "1002"}})
        EXPECT_EQ(m_center->acceptedCount(QLatin1String(command), QLatin1String(subject)), 1) << command << subject;
}
