// The cash register's center link against the simulated center on
// 127.0.0.1: a working day through the real transport, host rotation, the
// time-outs, the center's fault switches and MAC failures.

#include "center/commands/commands.h"
#include "center/link/centerenv.h"
#include "golden.h"
#include "platform/http/httprequest.h"
#include "sim/center/simcenter.h"

#include <gtest/gtest.h>

using namespace nomi::center;
using nomi::sim::SimCenter;

namespace {

// Both centers load the same fixture but keep their own state, so a booking at one is unknown to
// the other. The link under test is one object for the whole process, so SetUp sets what the tests
// depend on and TearDown puts the link back.
class CenterOnLoopback : public ::testing::Test {
protected:
    void SetUp() override
    {
        main_ = SimCenter::fromFile(QStringLiteral(NOMI_TEST_SOURCE_DIR "/center-fixture.json"));
        backup_ = SimCenter::fromFile(QStringLiteral(NOMI_TEST_SOURCE_DIR "/center-fixture.json"));
        ASSERT_TRUE(main_ && backup_);
        // The centers start before the configuration is made, because it is built from the ports
        // they listen on.
        ASSERT_TRUE(main_->start());
        ASSERT_TRUE(backup_->start());
        config_ = centertest::loopbackConfig(main_->port(), backup_->port());
        auto& link = CenterLink::instance();
        link.setConfig(config_);
        link.setHooks(hooks_);
        // With no transport of a test's own in place, the requests travel over HTTP to the two
        // centers.
        link.setTransport(nullptr);
        // The last good host decides which host is tried first, so one left by an earlier test
        // would change the order seen here.
        link.resetState();
        // The lambda holds this fixture object, so it must not stay in the link after the test.
        // The first serial is 1, and each further one is one higher.
        link.setSerialSource([this] { return ++serial_; });
        // One second of a receive time-out lasts 10 ms here: 20 s -> 200 ms.
        link.setTimeouts(2000, 2000, 2000, 10);
        setCenterLogSink([](quint32, const QString&) {}, [](quint32) { return false; });
    }
    void TearDown() override
    {
        // The link lets go of this test's settings before the centers stop and the fixture object
        // goes.
        centertest::restoreCenterLink();
        main_->stop();
        backup_->stop();
    }

    // Returns the center's status, 0 for a login accepted. ASSERT cannot be used in a function
    // that returns a value, so a failed Execute is only recorded here and the caller has to check
    // the result.
    int login()
    {
        CCashRegisterLoginMethod login;
        login.SetCashRegisterId(3);
        login.SetUserId(QStringLiteral("alice"));
        login.SetPassword(QStringLiteral("secret"));
        login.SetCashRegisterVersion(QStringLiteral("3.0.0.1"));
        EXPECT_TRUE(login.Execute());
        return login.GetStatus();
    }

    // Opens a shift and returns its id, which the later credits, sales and the check-out of the
    // shift are booked under. The caller checks that it is above 0.
    int onDuty()
    {
        COnDutyMethod duty;
        duty.SetShiftName(1);
        duty.SetReserveAmount(10000);
        duty.SetOperator(QStringLiteral("alice"));
        duty.SetCashRegisterId(3);
        EXPECT_TRUE(duty.Execute());
        return duty.GetDutyId();
    }

    std::unique_ptr<SimCenter> main_, backup_;
    // Shared with the link, so a host or key a test changes here after SetUp counts from the next
    // request on.
    std::shared_ptr<CenterConfigValues> config_;
    // Records what the link tells the program: outage notices, entries into local mode and last
    // transactions.
    std::shared_ptr<RecordingCenterHooks> hooks_ = std::make_shared<RecordingCenterHooks>();
    int serial_ = 0;
};

} // namespace

// Each step uses what the center answered to an earlier one: the duty id from going on duty, the
// member and card ids from the card check. The later queries then show whether the center kept the
// bookings.
TEST_F(CenterOnLoopback, AWorkingDayKeepsBalancesAndShiftTotals)
{
    ASSERT_EQ(login(), 0);
    CCashRegisterLoginMethod again;
    again.SetCashRegisterId(3);
    again.SetUserId(QStringLiteral("alice"));
    again.SetPassword(QStringLiteral("wrong"));
    // Execute tells only that an answer arrived; that the center refused the login is seen in the
    // status.
    ASSERT_TRUE(again.Execute());
    EXPECT_EQ(again.GetStatus(), 15); // the center's code for a wrong account or password

    const int dutyId = onDuty();
    ASSERT_GT(dutyId, 0);

    CCheckCardMethod check;
    check.SetSerialNum(QStringLiteral("A1000001"));
    check.SetText(QStringLiteral("Operator"), QStringLiteral("alice"));
    ASSERT_TRUE(check.Execute());
    ASSERT_EQ(check.GetStatus(), 0);
    EXPECT_EQ(check.GetMemberId(), 1001);

    CCreditMethod credit;
    credit.SetMemberId(quint32(check.GetMemberId()));
    credit.SetAmount(500);
    credit.SetOperator(QStringLiteral("alice"));
    credit.SetText(QStringLiteral("termTime"), QStringLiteral("20240101120000"));
    credit.SetCashRegisterId(3);
    credit.SetDutyId(quint32(dutyId));
    ASSERT_TRUE(credit.Execute());
    ASSERT_EQ(credit.GetStatus(), 0);
    // Hands the accepted credit to the hooks; after a refused one the same call records nothing,
    // as AChosenStatusComesBackWithTheCentersWording shows.
    credit.SaveLastTran();
    EXPECT_EQ(credit.GetInt(QStringLiteral("balance")), 12500);
    EXPECT_EQ(credit.GetInt(QStringLiteral("creditPresent")), 50); // 10 % for class 1
    ASSERT_EQ(hooks_->lastTrans().size(), 1u);
    EXPECT_EQ(hooks_->lastTrans()[0].type, 2);

    CBalanceNewMethod balance;
    balance.SetMemberId(1001);
    balance.SetCardid(quint32(check.GetCardId()));
    ASSERT_TRUE(balance.Execute());
    // The same figure as in the credit's answer, so the center has booked the credit and not just
    // reported it.
    EXPECT_EQ(balance.GetInt(QStringLiteral("cashBalance")), 12500);
    EXPECT_EQ(balance.GetMemberPwd(), QStringLiteral("1234"));
    EXPECT_EQ(balance.GetMemberPsk(), QStringLiteral("0011223344556677"));

    CShiftTotalMethod total;
    total.SetDutyId(quint32(dutyId));
    total.SetOperator(QStringLiteral("alice"));
    // The shift total is a query command and goes to the query hosts, which are set apart from the
    // main and backup hosts.
    config_->queryHost = QStringLiteral("127.0.0.1:%1").arg(main_->port());
    ASSERT_TRUE(total.Execute());
    // Only the 500 paid in count as credit; the 50 given on top are not part of it.
    EXPECT_EQ(total.GetInt(QStringLiteral("creditAmount")), 500);

    // A sale from the store and the stock left.
    CRetailMethod retail;
    retail.SetMemberId(1001);
    retail.SetPassword(QString());
    retail.SetUInt(QStringLiteral("storeId"), 1);
    retail.SetOperator(QStringLiteral("alice"));
    CSellRecord cola;
    cola.commodityCode = QStringLiteral("COLA");
    cola.quantity = 2;
    cola.price = 250;
    // The amount is that of the whole line: 2 pieces at 250 make 500.
    cola.amount = 500;
    retail.SetSellRecords({cola});
    retail.SetCashRegisterId(3);
    retail.SetDutyId(quint32(dutyId));
    ASSERT_TRUE(retail.Execute());
    EXPECT_EQ(retail.GetStatus(), 0);
    CStoreQuantityMethod stock;
    stock.SetUInt(QStringLiteral("storeId"), 1);
    ASSERT_TRUE(stock.Execute());
    EXPECT_EQ(stock.GetCommodityCode(0), QStringLiteral("COLA"));
    EXPECT_EQ(stock.GetQuantity(0), 46);
    EXPECT_EQ(stock.GetQuantity(9), 0);

    COffDutyMethod off;
    off.SetDutyId(quint32(dutyId));
    off.SetOperator(QStringLiteral("alice"));
    off.SetCashRegisterId(3);
    // Chinese characters and an ampersand have to survive the way to the center and back; the
    // shift list below reads them again.
    off.SetText(QStringLiteral("description"), QStringLiteral("交班 & ok"));
    ASSERT_TRUE(off.Execute());
    EXPECT_EQ(off.GetStatus(), 0);

    CShiftListMethod shifts;
    shifts.SetOperator(QStringLiteral("alice"));
    ASSERT_TRUE(shifts.Execute());
    ASSERT_EQ(shifts.GetRecordCount(), 1);
    EXPECT_EQ(shifts.RecordText(0, QStringLiteral("description")), QStringLiteral("交班 & ok"));
    EXPECT_EQ(shifts.RecordInt(0, QStringLiteral("cashPay")), 500);
    // No outage was announced and local mode was not entered, so the day went through without a
    // failed transfer.
    EXPECT_TRUE(hooks_->notifications().empty());
    EXPECT_EQ(hooks_->enterLocalModeCalls(), 0);
}

TEST_F(CenterOnLoopback, NamesWithUrlCharactersArriveIntact)
{
    const int dutyId = onDuty();
    CRegisterNewMethod reg;
    reg.SetCardId(QStringLiteral("2003"));
    reg.SetUInt(QStringLiteral("userClass"), 1);
    // In a URL an ampersand splits parameters, a hash ends the query, a plus can be read as a
    // space and a percent sign starts an escape. Each of them would spoil the name if it were sent
    // as it is.
    reg.SetMemberName(QStringLiteral("A&B #1+2 100%"));
    reg.SetText(QStringLiteral("userName"), QStringLiteral("a+b&c"));
    reg.SetPassword(QStringLiteral("pw"));
    reg.SetOperator(QStringLiteral("alice"));
    reg.SetCashRegisterId(3);
    reg.SetDutyId(quint32(dutyId));
    ASSERT_TRUE(reg.Execute());
    ASSERT_EQ(reg.GetStatus(), 0);

    CMemberInfoNewMethod info;
    // The search text needs the same care: with the plus read as a space, no member would be
    // found.
    info.SetText(QStringLiteral("username"), QStringLiteral("a+b&c"));
    ASSERT_TRUE(info.Execute());
    ASSERT_EQ(info.GetRecordCount(), 1);
    EXPECT_EQ(info.RecordText(0, QStringLiteral("memberName")), QStringLiteral("A&B #1+2 100%"));

    CBalanceNewMethod balance;
    // The center gives the new member his id, so it is taken from the answer to the registration.
    balance.SetMemberId(quint32(reg.GetInt(QStringLiteral("memberId"))));
    ASSERT_TRUE(balance.Execute());
    EXPECT_EQ(balance.GetMemberPwd(), QStringLiteral("pw"));
}

TEST_F(CenterOnLoopback, RotatesToTheBackupAndRemembersIt)
{
    main_->setDown(true);
    CGetTimeMethod first;
    ASSERT_TRUE(first.Execute());
    // Kind 2 is the backup and, further down, 3 the standby.
    EXPECT_EQ(CenterLink::instance().lastGoodCenterKind.load(), 2);
    EXPECT_EQ(backup_->requestCount(), 1);
    // The transfer that found the main center down told the main window.
    EXPECT_EQ(hooks_->notifications(), (std::vector<bool>{true, false}));
    // The backup's answer within the same transfer cleared the flag again, which is why a false
    // follows the true above.
    EXPECT_EQ(CenterLink::instance().centerDown.load(), 0);

    // The main center is back, but the backup is tried first now.
    main_->setDown(false);
    CGetTimeMethod second;
    ASSERT_TRUE(second.Execute());
    EXPECT_EQ(backup_->requestCount(), 2);
    // The main center is up and would have answered, so a count of 0 shows that it was not asked.
    EXPECT_EQ(main_->requestCount(), 0);

    // Backup, then standby, then main.
    auto standby = SimCenter::fromFile(QStringLiteral(NOMI_TEST_SOURCE_DIR "/center-fixture.json"));
    ASSERT_TRUE(standby->start());
    // Added while the link is in use; no new setConfig is needed, as the link reads the shared
    // configuration.
    config_->standbyHost = QStringLiteral("127.0.0.1:%1").arg(standby->port());
    backup_->setDown(true);
    CGetTimeMethod third;
    ASSERT_TRUE(third.Execute());
    EXPECT_EQ(CenterLink::instance().lastGoodCenterKind.load(), 3);
    EXPECT_EQ(standby->requestCount(), 1);
    // The main center is up here too, so its 0 shows that the standby comes before it once the
    // backup fails.
    EXPECT_EQ(main_->requestCount(), 0);
    // TearDown stops only the fixture's own two centers.
    standby->stop();
}

TEST_F(CenterOnLoopback, AllHostsDownProbesOnceThenEntersLocalModeOnce)
{
    main_->setDown(true);
    backup_->setDown(true);
    CActivationMethod activation;
    activation.SetMemberId(1001);
    EXPECT_FALSE(activation.Execute());
    // -1 stands for no usable answer, as opposed to a status the center sent.
    EXPECT_EQ(activation.GetStatus(), -1);
    EXPECT_EQ(hooks_->enterLocalModeCalls(), 1);
    EXPECT_EQ(hooks_->notifications(), std::vector<bool>{true}); // once per outage
    // The flag stays set until a request gets through, and while it is set no second outage notice
    // is sent.
    EXPECT_EQ(CenterLink::instance().centerDown.load(), 1);

    // A GetTime that fails enters local mode without probing again.
    CGetTimeMethod probe;
    EXPECT_FALSE(probe.Execute());
    EXPECT_EQ(hooks_->enterLocalModeCalls(), 2);
    // Local mode is entered for each failed request, but the main window has already been told of
    // this outage.
    EXPECT_EQ(hooks_->notifications().size(), 1u);

    // The first request that gets through clears the flag.
    main_->setDown(false);
    CActivationMethod again;
    again.SetMemberId(1001);
    ASSERT_TRUE(again.Execute());
    EXPECT_EQ(CenterLink::instance().centerDown.load(), 0);
    // The recovery adds one false to the single true of the outage.
    EXPECT_EQ(hooks_->notifications(), (std::vector<bool>{true, false}));
}

TEST_F(CenterOnLoopback, ASlowCenterTimesOutAndTheNextHostAnswers)
{
    main_->setSlow(1500); // beyond the 200 ms receive time-out of this test
    CActivationMethod activation;
    activation.SetMemberId(1001);
    // The main center takes the request but answers too late. The backup knows member 1001 as
    // well, since both centers load the same fixture.
    ASSERT_TRUE(activation.Execute());
    EXPECT_EQ(activation.GetStatus(), 0);
    EXPECT_EQ(CenterLink::instance().lastGoodCenterKind.load(), 2);
    // A query command's receive time-out is six times longer (120 s -> 1.2 s).
    EXPECT_EQ(CenterLink::instance().timeoutsFor(120).receiveMs, 1200);
    main_->setSlow(0);
}

TEST_F(CenterOnLoopback, QueryCommandsRotateOverTheQueryHosts)
{
    main_->setDown(true);
    config_->queryHost = QStringLiteral("127.0.0.1:%1").arg(main_->port());
    config_->queryHost2 = QStringLiteral("127.0.0.1:%1").arg(backup_->port());
    CNetBarRoomMethod rooms;
    ASSERT_TRUE(rooms.Execute());
    EXPECT_EQ(rooms.GetRecordCount(), 2);
    // Index 2 is the second query host. It is remembered apart from the last good center.
    EXPECT_EQ(CenterLink::instance().lastGoodQueryIndex.load(), 2);
    main_->setDown(false);
    CNetBarRoomMethod again;
    ASSERT_TRUE(again.Execute());
    // The first query host is back but is not asked: the search starts at the host that answered
    // last.
    EXPECT_EQ(main_->requestCount(), 0);
    EXPECT_EQ(backup_->requestCount(), 2);
}

TEST_F(CenterOnLoopback, AChosenStatusComesBackWithTheCentersWording)
{
    // What a status means depends on the command: 15 is a balance too low for this one, but a
    // wrong account or password for the login.
    main_->setStatus(QStringLiteral("IDCredit"), 15);
    CCreditMethod credit;
    credit.SetMemberId(1001);
    credit.SetAmount(100);
    ASSERT_TRUE(credit.Execute());
    EXPECT_EQ(credit.GetStatus(), 15);
    EXPECT_EQ(credit.GetStatusText(), QStringLiteral("余额不足"));
    credit.SaveLastTran();
    EXPECT_TRUE(hooks_->lastTrans().empty());
    // The wording is not in the credit's answer; the link fetched it with one request of its own.
    EXPECT_EQ(main_->requestCount(QStringLiteral("StatusMessage")), 1);
}

TEST_F(CenterOnLoopback, AWrongAnswerMacFailsTheRequestButNotTheProbe)
{
    main_->setBadMac(true);
    CBalanceNewMethod balance;
    balance.SetMemberId(1001);
    // An answer with a wrong MAC counts as no answer, hence false and -1.
    EXPECT_FALSE(balance.Execute());
    EXPECT_EQ(balance.GetStatus(), -1);
    // GetTime answers are not checked: the probe finds the center there.
    EXPECT_EQ(main_->requestCount(QStringLiteral("GetTime")), 1);
    // The probe got its answer, so the center is held to be there and the register stays out of
    // local mode.
    EXPECT_EQ(hooks_->enterLocalModeCalls(), 0);
    // IDCheckCard is never checked either.
    CCheckCardMethod check;
    check.SetSerialNum(QStringLiteral("A1000001"));
    ASSERT_TRUE(check.Execute());
    EXPECT_EQ(check.GetMemberId(), 1001);
    // A wrong café key: the center refuses the request's MAC.
    main_->setBadMac(false);
    config_->psk = QStringLiteral("0000000000000000");
    CBalanceNewMethod wrongKey;
    wrongKey.SetMemberId(1001);
    // The refusal is an answer like any other: Execute succeeds and the status says 2, not -1.
    ASSERT_TRUE(wrongKey.Execute());
    EXPECT_EQ(wrongKey.GetStatus(), 2);
}

TEST_F(CenterOnLoopback, BodiesThatAreNotRecordsAreNoAnswer)
{
    const char* switches[] = {"body=empty", "body=short", "body=html", "body=garbage", "http=500"};
    for (const char* s : switches) {
        SCOPED_TRACE(s);
        // The switches of the round before are cleared on both centers and the link forgets its
        // state, so each round shows the effect of its own switch.
        main_->resetSwitches();
        backup_->resetSwitches();
        main_->applyControl(QLatin1String(s));
        // Both centers get the same fault, or the link would turn to the other one and find a good
        // answer there.
        backup_->applyControl(QLatin1String(s));
        CenterLink::instance().resetState();
        // The MAC of this command's answer is not checked, so what is refused here is the form of
        // the body.
        CCheckCardMethod check;
        check.SetSerialNum(QStringLiteral("A1000001"));
        EXPECT_FALSE(check.Execute());
        EXPECT_EQ(check.GetStatus(), -1);
        // Nothing of the bad body reaches the caller: the member id still reads 0.
        EXPECT_EQ(check.GetMemberId(), 0);
    }
}

TEST_F(CenterOnLoopback, TheControlPortSwitchesTheCenterDown)
{
    CHttpRequest request(true);
    request.SetTimeouts(1000, 1000, 1000, 1000);
    // The switches have a port of their own, apart from the one that takes the requests.
    request.Open(QStringLiteral("http://127.0.0.1:%1/control?down=1").arg(main_->controlPort()));
    request.Send();
    ASSERT_EQ(request.State(), CHttpRequest::Answered);
    CHttpRequest refused(true);
    refused.SetTimeouts(1000, 1000, 1000, 1000);
    refused.Open(QStringLiteral("http://127.0.0.1:%1/servlet/CommonRequest?command=GetTime").arg(main_->port()));
    refused.Send();
    // The state has not moved on to Answered: a center that is down gives no HTTP answer at all,
    // and only the error text tells why.
    EXPECT_EQ(refused.State(), CHttpRequest::Created);
    EXPECT_FALSE(refused.ErrorText().isEmpty());
}
