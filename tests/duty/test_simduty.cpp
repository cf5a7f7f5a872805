// The simulated center's duties: one open duty per cash register, and the
// running figures of a duty in its ShiftTotal answer.

#include "center/commands/commands.h"
#include "center/duty/shiftchoice.h"
#include "center/link/centerenv.h"
#include "sim/center/simcenter.h"
#include "tests/center/centerlinktest.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace nomi::center;
using nomi::sim::SimCenter;

namespace {

// The center fixture with alice already on duty at cash register 3.
QJsonObject fixture()
{
    // EXPECT and not ASSERT, because the fatal form returns without a value and does not compile
    // in a function that returns an object. If the file can't be opened, the test is marked failed
    // but runs on with only the keys set below.
    QFile file(QStringLiteral(NOMI_TEST_SOURCE_DIR "/../center/center-fixture.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    // Assigning replaces whatever the file holds under this key. The tests need a register that is
    // taken (3) and one that is free (4).
    o[QStringLiteral("cashRegisters")] = QJsonArray{
        QJsonObject{{QStringLiteral("id"), 3}, {QStringLiteral("adapter"), QStringLiteral("00-1A-2B-3C-4D-5E")}},
        QJsonObject{{QStringLiteral("id"), 4}, {QStringLiteral("adapter"), QStringLiteral("00-1A-2B-3C-4D-5F")}}};
    // The twelve amounts all differ, so a total answered from the wrong field can't pass by
    // chance. The duty's id 7 is the one the tests below ask for.
    o[QStringLiteral("duties")] = QJsonArray{QJsonObject{
        {QStringLiteral("id"), 7},           {QStringLiteral("operator"), QStringLiteral("alice")},
        {QStringLiteral("cashRegisterId"), 3}, {QStringLiteral("reserveAmount"), 10000},
        {QStringLiteral("deposit"), 2000},   {QStringLiteral("costExpense"), 300},
        {QStringLiteral("creditAmount"), 50000}, {QStringLiteral("returnedAmount"), 1234},
        {QStringLiteral("cashPay"), 4500},   {QStringLiteral("creditCard"), 700},
        {QStringLiteral("netBarPay"), 800},  {QStringLiteral("storeInAmount"), 600},
        {QStringLiteral("thirdPartPay"), 900}, {QStringLiteral("vekBalance"), 1100},
        {QStringLiteral("thirdPartCash"), 1200},
        {QStringLiteral("classes"), QJsonArray{QJsonObject{{QStringLiteral("classId"), 1},
                                                           {QStringLiteral("openQuantity"), 4},
                                                           {QStringLiteral("returnedQuantity"), 1}}}}}};
    // The id must match the card named in the sale request. The price is what one sale adds to
    // thirdPartCash: 1200 + 3000 = 4200.
    o[QStringLiteral("pointCards")] = QJsonArray{QJsonObject{
        {QStringLiteral("id"), QStringLiteral("PC30")}, {QStringLiteral("name"), QStringLiteral("点卡30")},
        {QStringLiteral("price"), 3000}}};
    // The sale request below is signed with this same text. Change both together, or the signed
    // sales are refused too.
    o[QStringLiteral("pointCardPayKey")] = QStringLiteral("5E0A93C7B1D4F268");
    return o;
}

// Every test builds its own center from fixture(), so a duty opened or a card sold in one test is
// not there in the next. CenterLink is a single shared instance, so it has to be pointed at the
// new center each time and put back afterwards.
class SimDuty : public ::testing::Test {
protected:
    void SetUp() override
    {
        center_ = std::make_unique<SimCenter>(fixture());
        // A fatal failure here skips the test body, but TearDown still runs. That works because
        // center_ is already made at this point. The start also comes before the port is read for
        // the configuration.
        ASSERT_TRUE(center_->start());
        auto& link = CenterLink::instance();
        auto config = centertest::loopbackConfig(center_->port(), center_->port());
        // ShiftTotal goes to the query host.
        config->queryHost = QStringLiteral("127.0.0.1:%1").arg(center_->port());
        link.setConfig(config);
        link.setHooks(std::make_shared<RecordingCenterHooks>());
        link.setTransport(nullptr);
        link.resetState();
        // Counts up before returning, so the first serial of a test is 1. The source holds a
        // pointer to this fixture and must not be called once the fixture is gone.
        link.setSerialSource([this] { return ++serial_; });
        setCenterLogSink([](quint32, const QString&) {}, [](quint32) { return false; });
    }
    void TearDown() override
    {
        // The link is put back while the center still runs, and only then is the center stopped.
        centertest::restoreCenterLink();
        center_->stop();
    }

    std::unique_ptr<SimCenter> center_;
    int serial_ = 0;
};

} // namespace

// The rows share one center and depend on their order. Bob's refusal at register 3 leaves him off
// duty, so he can open register 4 in the third row. That duty then makes the same request fail in
// the fourth, with 10 (already on duty) and not 72 (register held).
TEST_F(SimDuty, OneOpenDutyPerCashRegister)
{
    struct Case {
        const char* cashier;
        int cashRegister;
        int status;
    };
    const Case cases[] = {
        {"bob", 3, 72},   // alice holds register 3
        {"alice", 4, 10}, // alice is already on duty
        {"bob", 4, 0},
        {"bob", 4, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cashier) + " at " + std::to_string(c.cashRegister));
        COnDutyMethod duty;
        duty.SetShiftName(1);
        duty.SetReserveAmount(0);
        duty.SetOperator(QString::fromLatin1(c.cashier));
        duty.SetCashRegisterId(c.cashRegister);
        // Execute() is true for the refused rows as well: it tells that the exchange worked, while
        // the center's decision is in GetStatus().
        ASSERT_TRUE(duty.Execute());
        EXPECT_EQ(duty.GetStatus(), c.status);
    }
}

TEST_F(SimDuty, ShiftTotalAnswersEveryRunningFigure)
{
    CShiftTotalMethod total;
    total.SetDutyId(7);
    total.SetOperator(QStringLiteral("alice"));
    ASSERT_TRUE(total.Execute());
    ASSERT_EQ(total.GetStatus(), 0);
    // The names are those of the fixture's duty and the values are copied from it. An amount
    // changed there has to be changed here too.
    const std::pair<const char*, int> fields[] = {
        {"reserveAmount", 10000}, {"deposit", 2000},      {"costExpense", 300},    {"creditAmount", 50000},
        {"returnedAmount", 1234}, {"cashPay", 4500},      {"creditCard", 700},     {"netBarPay", 800},
        {"storeInAmount", 600},   {"thirdPartPay", 900},  {"vekBalance", 1100},    {"thirdPartCash", 1200},
    };
    for (const auto& [name, value] : fields) {
        SCOPED_TRACE(name);
        EXPECT_EQ(total.GetInt(QString::fromLatin1(name)), value);
    }
}

// A point card sold at the desk (the pay-card dialog's signed request to the
// verify page) is cash of the selling shift: ShiftTotal's thirdPartCash,
// which the hand-over shows as its point-card sales.
TEST_F(SimDuty, APointCardSaleCountsInTheShiftsPointCardSales)
{
    // Sends one sale over a plain socket and returns the raw answer, headers included, so callers
    // look for a marker in the page. The connection check is an EXPECT because the lambda returns
    // a value.
    const auto sell = [this](int dutyId, bool signedRight) {
        // The vek value is itself an address with & and = in it. Without the percent encoding, its
        // member part would be read as a separate form field.
        QByteArray body = "domainId=1&netBarId=12345&cashier=alice&dutyId=" + QByteArray::number(dutyId) +
                          "&vek=" + QByteArray("vek://127.0.0.1/netbar/common/buy.jsp?card=PC30&member=1001")
                                        .toPercentEncoding() +
                          "&version=1&myruvo=1&t=" + QByteArray::number(QDateTime::currentSecsSinceEpoch());
        const QByteArray key = signedRight ? "5E0A93C7B1D4F268" : "wrong";
        // The hash covers the body as it stands before this line, followed by the key. Only the
        // hash is appended, so the key itself is not sent. Fields added to the body must come
        // before this line to be covered by the signature.
        body += "&Hash=" + QCryptographicHash::hash(body + "&payKey=" + key, QCryptographicHash::Md5).toHex();
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), center_->port());
        EXPECT_TRUE(socket.waitForConnected(5000));
        socket.write("POST /quessel/front/index.jsp HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                     "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QByteArray answer;
        // The answer's length is not parsed: reading ends when the center closes the connection or
        // after five seconds without data. Bytes that arrive together with the close are still
        // buffered when the loop ends, and the read after it collects them.
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
            answer += socket.readAll();
        answer += socket.readAll();
        return answer;
    };
    // Sends a new ShiftTotal request at each call, so each check sees the center's figure at that
    // moment and not a kept one.
    const auto pointCardSales = [] {
        CShiftTotalMethod total;
        total.SetDutyId(7);
        total.SetOperator(QStringLiteral("alice"));
        EXPECT_TRUE(total.Execute());
        EXPECT_EQ(total.GetStatus(), 0);
        return total.GetInt(QStringLiteral("thirdPartCash"));
    };
    // The wrongly signed sale runs first, while the figure is still the fixture's 1200, so a
    // refused sale that was booked anyway would show.
    EXPECT_TRUE(sell(7, false).contains("id=\"error\""));
    EXPECT_EQ(pointCardSales(), 1200);
    EXPECT_TRUE(sell(7, true).contains("id=\"done\""));
    EXPECT_EQ(pointCardSales(), 1200 + 3000);
    // Another duty's sale is not this shift's.
    EXPECT_TRUE(sell(8, true).contains("id=\"done\""));
    EXPECT_EQ(pointCardSales(), 1200 + 3000);
}

// The demo's past shifts as the cashier-shift query lists them: each stands
// in the hours its shift has by default, and its hand-in is its columns'
// sum (the shifts take over the standby cash they leave, which the list
// does not show).
TEST(DemoShifts, StandInTheirHoursAndTheirHandInIsTheirColumnsSum)
{
    QString error;
    std::unique_ptr<SimCenter> center =
        SimCenter::fromFile(QStringLiteral(NOMI_TEST_SOURCE_DIR "/../../data/demo/center.json"), &error);
    ASSERT_TRUE(center) << error.toStdString();
    ASSERT_TRUE(center->start());
    auto& link = CenterLink::instance();
    auto config = centertest::loopbackConfig(center->port(), center->port());
    config->queryHost = QStringLiteral("127.0.0.1:%1").arg(center->port());
    link.setConfig(config);
    link.setHooks(std::make_shared<RecordingCenterHooks>());
    link.setTransport(nullptr);
    link.resetState();
    int serial = 0;
    // The source refers to a local variable, so the link must be restored before this test
    // returns.
    link.setSerialSource([&serial] { return ++serial; });
    setCenterLogSink([](quint32, const QString&) {}, [](quint32) { return false; });

    CShiftListMethod list;
    list.SetText(QStringLiteral("operator"), QStringLiteral("demo"));
    // The result is kept and checked only after the link is restored and the center stopped. A
    // failing ASSERT returns from the test at once and would skip that cleanup.
    const bool answered = list.Execute();
    centertest::restoreCenterLink();
    center->stop();
    ASSERT_TRUE(answered);
    ASSERT_EQ(list.GetStatus(), 0);
    ASSERT_EQ(list.GetRecordCount(), 3);
    for (int i = 0; i < list.GetRecordCount(); ++i) {
        SCOPED_TRACE(i);
        // Widened to 64 bits so that the sum below is not computed in int.
        const auto n = [&](const char* name) { return qint64(list.RecordInt(i, QString::fromLatin1(name))); };
        const QDateTime on =
            QDateTime::fromString(list.RecordText(i, QStringLiteral("onDutyTime")), QStringLiteral("yyyyMMddHHmmss"));
        const QDateTime off =
            QDateTime::fromString(list.RecordText(i, QStringLiteral("offDutyTime")), QStringLiteral("yyyyMMddHHmmss"));
        ASSERT_TRUE(on.isValid() && off.isValid());
        EXPECT_EQ(CurrentShiftByClock(3, QStringLiteral("0-8"), QStringLiteral("8-16"), on.time().hour()),
                  n("shiftType"));
        // The dates are part of both times, so a shift that ends after midnight still gives 28800
        // seconds.
        EXPECT_EQ(on.secsTo(off), 8 * 3600);
        // The cash taken over equals the cash left, so the two cancel out and the sum below can do
        // without them.
        EXPECT_EQ(n("reserveAmount"), n("remainAmount"));
        // Note the signs: costExpense is added, while returnAmount, storeInAmount and payout are
        // taken off. With creditAmount 1000, returnAmount 200, deposit 50, payout 30 and the rest
        // 0, the hand-in is 820.
        EXPECT_EQ(n("fetchAmount"), n("creditAmount") - n("returnAmount") + n("cashPay") + n("thirdPartCash") +
                                        n("deposit") + n("costExpense") - n("storeInAmount") - n("payout"));
    }
}
