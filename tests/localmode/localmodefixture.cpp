/*
 * Gives each local-mode test a desk to run on: a database, a simulated billing center, the center
 * link and fakes for the rest. The suite shares one scratch database, while SetUp builds
 * everything else anew and TearDown detaches it from the program-wide settings. SetUp's order
 * matters: schema, configuration, center, link, environment, and at last the duty and the starting
 * state. The helpers write rows through m_dal but read through the scratch database, so both must
 * point at the same one.
 */
#include "localmodefixture.h"

#include "core/util/workfolder.h"

#include "center/link/centerenv.h"
#include "core/db/dalcontext.h"
#include "core/db/dblog.h"
#include "core/netbar/netbarenv.h"
#include "platform/registry/keystore.h"
#include "tests/center/centerlinktest.h"
#include "tests/db/schemaupdate.h"

#include <QThread>

using namespace nomi::center;

dbtest::ScratchDatabase* LocalModeTest::s_db = nullptr;

void LocalModeTest::SetUpTestSuite()
{
    // Without a data source s_db stays null, so REQUIRE_DATABASE has to come before its first use
    // in SetUp.
    if (!dbtest::dataSource().isEmpty())
        s_db = new dbtest::ScratchDatabase(QStringLiteral("nomi_test_localmode"), true);
}

void LocalModeTest::TearDownTestSuite()
{
    delete s_db;
    s_db = nullptr;
}

void LocalModeTest::SetUp()
{
    REQUIRE_DATABASE();
    ASSERT_TRUE(s_db->ok()) << s_db->error().toStdString();
    ASSERT_TRUE(m_dir.isValid());
    nomi::platform::KeyStore::setDefaultFolder(m_dir.filePath(QStringLiteral("registry")));
    // The cashier's journal (rows being checked) of this test's own.
    nomi::core::setWorkFolder(m_dir.path());
    nomi::core::setNetBarLogSink([](const QString&) {});
    nomi::core::setDbLogSink([](const QString&, quint32) {});
    nomi::core::setDalContext(std::make_shared<localmodetest::FakeDalContext>());
    m_dal = std::make_unique<CNomiDAL>(s_db->connectionString());
    const QString updateFailure = dbtest::updateSchema(*s_db);
    nomi::core::setDbLogSink([](const QString&, quint32) {});
    ASSERT_TRUE(updateFailure.isEmpty()) << "Nomi's schema update failed: " << updateFailure.toStdString();
    // The database outlives the single test, so rows left by the previous one go here.
    for (const char* table : {"systemconfig", "LocalConsume", "CheckOutInfo", "member", "returned"})
        ASSERT_EQ(db().exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))), QString());

    m_netBar = std::make_unique<CNetBarConfig>(m_dal.get(), m_dir.filePath(QStringLiteral("Nomi.ini")));
    // With kind 3 a failed request enters local mode by itself; tests whose state must survive a
    // failure set 0.
    m_netBar->SetLocalModeStartKind(3);
    m_netBar->SetReturnOnlyClassId(2);
    m_cashierConfig = std::make_unique<CCashierConfig>();
    m_cashierConfig->SetCashRegisterID(3);

    m_center = nomi::sim::SimCenter::fromFile(QStringLiteral(NOMI_CENTER_FIXTURE));
    ASSERT_TRUE(m_center && m_center->start());
    auto& link = CenterLink::instance();
    link.setConfig(centertest::loopbackConfig(m_center->port(), m_center->port()));
    link.setHooks(std::make_shared<LocalModeCenterHooks>(std::make_shared<RecordingCenterHooks>()));
    link.setTransport(nullptr);
    link.resetState();
    link.setSerialSource([this] { return ++m_serial; });
    link.setTimeouts(1000, 1000, 1000, 10);
    setCenterLogSink(
        [this](quint32 option, const QString& line) {
            // Worker threads log too while the test reads, hence the lock; only option 0 lines are
            // kept.
            if (option == 0) {
                std::lock_guard lock(m_logMutex);
                m_log << line;
            }
        },
        [](quint32 option) { return option == 0; });

    // These are borrowed pointers: a test that replaces m_dal or m_ui must update m_env and set
    // the environment again.
    m_env.dal = m_dal.get();
    m_env.netBarConfig = m_netBar.get();
    m_env.cashierConfig = m_cashierConfig.get();
    m_env.cashier = m_cashier;
    m_env.ui = m_ui;
    m_env.localUsers = m_localUsers;
    m_env.periods.watchdog = std::chrono::milliseconds(30);
    m_env.periods.localConsume = std::chrono::milliseconds(30);
    m_env.periods.consumeRow = std::chrono::milliseconds(1);
    m_env.periods.checkOutRow = std::chrono::milliseconds(1);
    SetLocalModeEnvironment(m_env);
    // Opening the duty sends a request to the center, so the center and the link must be up by
    // now.
    ASSERT_TRUE(m_cashier->OpenDuty());
    // Every test starts online with nothing recorded.
    SetLocalModeState(0);
    CBrokenNetworkResume::GetInstance().ResetCheckOutLatch();
}

void LocalModeTest::TearDown()
{
    // Must come first: the workers use the environment and objects that go away with the fixture.
    CBrokenNetworkResume::GetInstance().Stop();
    SetLocalModeEnvironment({});
    centertest::restoreCenterLink();
    // TearDown also runs after a SetUp that ended early, when there may be no center yet.
    if (m_center)
        m_center->stop();
    nomi::core::setDalContext(nullptr);
    nomi::core::setNetBarLogSink({});
    nomi::core::setDbLogSink({});
    nomi::platform::KeyStore::setDefaultFolder(QString());
}

void LocalModeTest::addLocalConsume(int memberId, const QString& serialNum, int credit, int consume, int ret)
{
    // The first call stores RefNo 1 and, with m_nextRef then at 2, an IdNumber ending in 0002.
    CLocalConsumeInfo info;
    info.SubmitTime = QStringLiteral("2026-03-01 12:00:00");
    info.RefNo = m_nextRef++;
    info.SerialNum = serialNum;
    info.Name = QStringLiteral("本地") + serialNum.right(2);
    info.IdNumber = QStringLiteral("11010119900101%1").arg(m_nextRef, 4, 10, QLatin1Char('0'));
    info.MemberId = memberId;
    info.CreditAmount = credit;
    info.ConsumeAmount = consume;
    info.ReturnAmount = ret;
    info.CheckinTime = QStringLiteral("2026-03-01 10:00:00");
    info.CheckoutTime = QStringLiteral("2026-03-01 11:30:00");
    info.TermId = QStringLiteral("A-07");
    info.Operator = QStringLiteral("alice");
    info.ClassId = 2;
    // Comes after the last field is set and before the save.
    info.MakeCheckData();
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(m_dal->SaveLocalConsume(info));
}

void LocalModeTest::addCheckOut(int memberId, const QString& serialNum, const QString& userName, int classId,
                                int classState, int returnState, const QString& checkOutTime)
{
    CCheckOutInfo info;
    // The default lies before the program's start, so such a row is reported as uploaded after the
    // outage.
    info.checkOutTime = checkOutTime.isEmpty() ? QStringLiteral("2026-03-01 11:45:10") : checkOutTime;
    info.SerialNum = serialNum;
    info.ClassName = classId == 1 ? QStringLiteral("会员") : QStringLiteral("临时卡");
    info.TerminalId = QStringLiteral("A-01");
    info.UserName = userName;
    info.PersonalId = QStringLiteral("110101199001011234");
    info.classState = classState;
    info.MemberId = memberId;
    info.ClassId = classId;
    info.returnState = returnState;
    ASSERT_TRUE(m_dal->AddCheckOutInfo(info));
}

int LocalModeTest::rows(const QString& table)
{
    return db().scalar(QStringLiteral("select count(*) from %1").arg(table)).toInt();
}

QString LocalModeTest::stored(const char* key)
{
    return db().scalar(QStringLiteral("select keyValue1 from systemconfig where keyString = ?"), {QString::fromLatin1(key)});
}

QStringList LocalModeTest::log() const
{
    std::lock_guard lock(m_logMutex);
    return m_log;
}

// Tests the condition before the clock, so it runs at least once even with a zero limit. A
// condition that is never true makes this a plain wait, as with the 3 * 200 = 600 ms in the
// watchdog test.
bool LocalModeTest::eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QThread::msleep(5);
    }
    return true;
}
