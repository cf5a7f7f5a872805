// The simulated center answers as a center does, through the desk's own
// commands on 127.0.0.1: the balance answer of an online member predicts
// when the member's time runs out (so that the desk's check of its online
// members asks again only then), and the past shifts come in the order
// they were worked, whatever the order of the fixture; the login gives the
// open duty's shift; a person keeps one name whatever command reads it; and
// the demo's members have their photos.

#include "center/commands/commands.h"
#include "center/link/centerenv.h"
#include "core/util/helpers.h"
#include "sim/center/simcenter.h"
#include "tests/center/centerlinktest.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

using nomi::center::CenterLink;
using nomi::sim::SimCenter;

namespace {

const QString kStamp = QStringLiteral("yyyyMMddHHmmss");

class CenterAnswers : public ::testing::Test {
protected:
    // The golden center's fixture at a fixed time, with the test's own
    // members, classes and past shifts.
    void start(const QJsonArray& classes, const QJsonArray& members, const QJsonArray& shifts,
               const QJsonArray& duties = {})
    {
        QFile file(QStringLiteral(NOMI_TEST_SOURCE_DIR "/../center/center-fixture.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonObject fixture = QJsonDocument::fromJson(file.readAll()).object();
        fixture[QStringLiteral("serverTime")] = QStringLiteral("20261216100000");
        fixture[QStringLiteral("classes")] = classes;
        fixture[QStringLiteral("members")] = members;
        fixture[QStringLiteral("pastShifts")] = shifts;
        fixture[QStringLiteral("duties")] = duties;
        center = std::make_unique<SimCenter>(fixture);
        ASSERT_TRUE(center->start());
        auto& link = CenterLink::instance();
        auto config = centertest::loopbackConfig(center->port(), center->port());
        config->queryHost = QStringLiteral("127.0.0.1:%1").arg(center->port());
        link.setConfig(config);
        link.setHooks(std::make_shared<nomi::center::RecordingCenterHooks>());
        link.setTransport(nullptr);
        link.resetState();
        link.setSerialSource([this] { return ++serial; });
        nomi::center::setCenterLogSink([](quint32, const QString&) {}, [](quint32) { return false; });
    }
    void TearDown() override
    {
        centertest::restoreCenterLink();
        if (center)
            center->stop();
    }

    static QJsonObject member(int id, int classId, int cash, bool online, const QString& logoutTime = {})
    {
        return QJsonObject{{QStringLiteral("memberId"), id},
                           {QStringLiteral("cardId"), id + 1000},
                           {QStringLiteral("serialNum"), QStringLiteral("M%1").arg(id)},
                           {QStringLiteral("name"), QStringLiteral("m%1").arg(id)},
                           {QStringLiteral("classId"), classId},
                           {QStringLiteral("password"), QStringLiteral("1234")},
                           {QStringLiteral("cash"), cash},
                           {QStringLiteral("online"), online ? 1 : 0},
                           {QStringLiteral("termId"), online ? QStringLiteral("T0001") : QString()},
                           {QStringLiteral("logoutTime"), logoutTime}};
    }

    std::unique_ptr<SimCenter> center;
    int serial = 0;
};

} // namespace

TEST_F(CenterAnswers, TheBalanceOfAnOnlineMemberPredictsItsLogoutTime)
{
    const QJsonArray classes{
        QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("name"), QStringLiteral("会员")},
                    {QStringLiteral("isMember"), 1}},
        QJsonObject{{QStringLiteral("id"), 2}, {QStringLiteral("name"), QStringLiteral("临时卡")},
                    {QStringLiteral("hourlyRate"), 600}}};
    const struct {
        const char* what;
        QJsonObject member;
        QString logoutTime;
    } cases[] = {
        // 32.00 at the usual 3.00 an hour: 10 h 40 min.
        {"online, the usual rate", member(1, 1, 3200, true), QStringLiteral("20261216204000")},
        // 8.00 at the class's 6.00 an hour: 1 h 20 min.
        {"online, the class's rate", member(2, 2, 800, true), QStringLiteral("20261216112000")},
        {"online, nothing left", member(3, 1, 0, true), QStringLiteral("20261216100000")},
        {"logged off", member(4, 1, 500, false, QStringLiteral("20261216083000")), QStringLiteral("20261216083000")},
    };
    QJsonArray members;
    for (const auto& c : cases)
        members.append(c.member);
    start(classes, members, {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int id = c.member.value(QStringLiteral("memberId")).toInt();
        CBalanceNewMethod balance;
        balance.SetMemberId(quint32(id));
        balance.SetCardid(quint32(id + 1000));
        ASSERT_TRUE(balance.Execute());
        ASSERT_EQ(balance.GetStatus(), 0);
        EXPECT_EQ(balance.GetText(QStringLiteral("logoutTime")).trimmed(), c.logoutTime);
    }
}

TEST_F(CenterAnswers, PastShiftsComeInTheOrderTheyWereWorked)
{
    auto shift = [](const char* on, const char* off, int type, const char* who) {
        return QJsonObject{{QStringLiteral("operator"), QLatin1String(who)},
                           {QStringLiteral("shiftType"), type},
                           {QStringLiteral("onDutyTime"), QLatin1String(on)},
                           {QStringLiteral("offDutyTime"), QLatin1String(off)}};
    };
    start({}, {},
          {shift("20261215160000", "20261216000000", 3, "demo"), shift("20261215000000", "20261215080000", 1, "demo"),
           shift("20261215080000", "20261215120000", 2, "other"), shift("20261215080000", "20261215160000", 2, "demo")});
    CShiftListMethod list;
    list.SetText(QStringLiteral("operator"), QStringLiteral("demo"));
    ASSERT_TRUE(list.Execute());
    ASSERT_EQ(list.GetStatus(), 0);
    QStringList order;
    for (int i = 0; i < list.GetRecordCount(); ++i)
        order << list.RecordText(i, QStringLiteral("onDutyTime"));
    EXPECT_EQ(order, QStringList({QStringLiteral("20261215000000"), QStringLiteral("20261215080000"),
                                  QStringLiteral("20261215160000")}));
}

// A desk started again mid-shift logs in again: the answer gives the shift
// of the duty still open, not the cashier's usual one.
TEST_F(CenterAnswers, TheLoginGivesTheShiftOfTheOpenDuty)
{
    const QJsonArray duties{QJsonObject{{QStringLiteral("id"), 300},
                                        {QStringLiteral("operator"), QStringLiteral("bob")},
                                        {QStringLiteral("shiftName"), 3},
                                        {QStringLiteral("cashRegisterId"), 3}}};
    start({}, {}, {}, duties);
    const auto shiftOf = [](const char* who, const char* password) {
        CCashRegisterLoginMethod login;
        login.SetCashRegisterId(3);
        login.SetUserId(QLatin1String(who));
        login.SetPassword(QLatin1String(password));
        EXPECT_TRUE(login.Execute());
        EXPECT_EQ(login.GetStatus(), 0);
        return login.GetInt(QStringLiteral("shiftType"));
    };
    EXPECT_EQ(shiftOf("bob", "b0b"), 3);     // on duty in shift 3, usually shift 2
    EXPECT_EQ(shiftOf("alice", "secret"), 1); // not on duty: her usual shift

    COffDutyMethod off;
    off.SetOperator(QStringLiteral("bob"));
    off.SetDutyId(300);
    off.SetCashRegisterId(3);
    ASSERT_TRUE(off.Execute());
    ASSERT_EQ(off.GetStatus(), 0);
    EXPECT_EQ(shiftOf("bob", "b0b"), 2);
}

// The name the cashier types at registration is the person's name: the
// center gives it back as username and memberName alike, for a member of
// the fixture and for one opened now, so that the desk's member row (name
// from username) shows what the online list shows.
TEST_F(CenterAnswers, APersonKeepsOneName)
{
    const QJsonArray classes{QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("name"), QStringLiteral("会员")},
                                         {QStringLiteral("isMember"), 1}}};
    const QJsonArray duties{QJsonObject{{QStringLiteral("id"), 300},
                                        {QStringLiteral("operator"), QStringLiteral("alice")},
                                        {QStringLiteral("cashRegisterId"), 3}}};
    QJsonObject zhang = member(7, 1, 500, false);
    zhang[QStringLiteral("name")] = QStringLiteral("张伟");
    start(classes, {zhang}, {}, duties);

    CRegisterNewMethod reg;
    reg.SetUInt(QStringLiteral("userClass"), 1);
    reg.SetText(QStringLiteral("userName"), QStringLiteral("李娜"));
    reg.SetText(QStringLiteral("auditId"), QStringLiteral("NEW0000001"));
    reg.SetPassword(QStringLiteral("pw"));
    reg.SetOperator(QStringLiteral("alice"));
    reg.SetCashRegisterId(3);
    reg.SetDutyId(300);
    ASSERT_TRUE(reg.Execute());
    ASSERT_EQ(reg.GetStatus(), 0);

    const struct {
        const char* what;
        quint32 memberId;
        QString name;
    } cases[] = {{"from the fixture", 7, QStringLiteral("张伟")},
                 {"registered", quint32(reg.GetInt(QStringLiteral("memberId"))), QStringLiteral("李娜")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CBalanceNewMethod balance;
        balance.SetMemberId(c.memberId);
        ASSERT_TRUE(balance.Execute());
        ASSERT_EQ(balance.GetStatus(), 0);
        EXPECT_EQ(balance.GetText(QStringLiteral("username")).trimmed(), c.name);
        EXPECT_EQ(balance.GetMemberName().trimmed(), c.name);
    }
}

// Photos kept as files beside a fixture ("photoFolder"), by account; the
// demo's center has one for each of its members.
TEST(CenterPhotos, PhotosBesideTheFixtureAreServed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("faces")));
    QFile photo(dir.filePath(QStringLiteral("faces/NET0000003.jpg")));
    ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
    photo.write("\xFF\xD8jpeg");
    photo.close();
    QFile fixture(dir.filePath(QStringLiteral("center.json")));
    ASSERT_TRUE(fixture.open(QIODevice::WriteOnly));
    fixture.write(R"({"netBarId": 1, "photoFolder": "faces"})");
    fixture.close();
    QString error;
    auto center = SimCenter::fromFile(fixture.fileName(), &error);
    ASSERT_TRUE(center) << error.toStdString();
    EXPECT_EQ(center->photo(QStringLiteral("NET0000003")), QByteArray("\xFF\xD8jpeg"));
    EXPECT_TRUE(center->photo(QStringLiteral("NET0000006")).isEmpty());

    auto demo = SimCenter::fromFile(QStringLiteral(NOMI_DEMO_DIR "/center.json"), &error);
    ASSERT_TRUE(demo) << error.toStdString();
    QFile demoFile(QStringLiteral(NOMI_DEMO_DIR "/center.json"));
    ASSERT_TRUE(demoFile.open(QIODevice::ReadOnly));
    for (const QJsonValue& m : QJsonDocument::fromJson(demoFile.readAll())[QStringLiteral("members")].toArray()) {
        // The desk asks for the account padded with '0' to 10 characters.
        const QString account = m[QStringLiteral("serialNum")].toString().rightJustified(10, u'0');
        EXPECT_TRUE(demo->photo(account).startsWith("\xFF\xD8")) << account.toStdString();
    }
}

// The demo's center keeps registers 3, 4 and 5 for this machine (the demo's
// two desks and a further one set up by hand, each with a cashier of its
// own): a register of another number is refused as unknown, one of these
// from another machine's adapter address as another machine's.
TEST_F(CenterAnswers, TheDemoCenterKnowsItsRegistersForThisMachineOnly)
{
    QString error;
    center = SimCenter::fromFile(QStringLiteral(NOMI_DEMO_DIR "/center.json"), &error);
    ASSERT_TRUE(center) << error.toStdString();
    ASSERT_TRUE(center->start());
    auto config = centertest::loopbackConfig(center->port(), center->port());
    QString ip;
    ASSERT_TRUE(nomi::core::GetLocalIpAndMac(ip, config->adapterAddress));
    auto& link = CenterLink::instance();
    link.setConfig(config);
    link.setHooks(std::make_shared<nomi::center::RecordingCenterHooks>());
    link.setTransport(nullptr);
    link.resetState();
    link.setSerialSource([this] { return ++serial; });
    nomi::center::setCenterLogSink([](quint32, const QString&) {}, [](quint32) { return false; });
    const auto status = [](int cashRegister, const char* cashier) {
        CCashRegisterLoginMethod login;
        login.SetCashRegisterId(quint32(cashRegister));
        login.SetUserId(QLatin1String(cashier));
        login.SetPassword(QStringLiteral("demo123"));
        EXPECT_TRUE(login.Execute());
        return login.GetStatus();
    };
    EXPECT_EQ(status(3, "demo"), 0);
    EXPECT_EQ(status(4, "demo2"), 0);
    EXPECT_EQ(status(5, "demo3"), 0);
    EXPECT_EQ(status(6, "demo3"), 50);
    config->adapterAddress = QStringLiteral("020000000007");
    EXPECT_EQ(status(5, "demo3"), 30);
}
