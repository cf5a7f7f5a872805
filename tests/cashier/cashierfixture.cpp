#include "cashierfixture.h"

#include "center/cashier/cashierhelpers.h"
#include "center/cashier/cashierops.h"
#include "center/cashier/centeradapters.h"
#include "center/link/centerenv.h"
#include "core/db/dblog.h"
#include "core/db/updatedbthread.h"
#include "core/netbar/netbarenv.h"
#include "core/util/workfolder.h"
#include "tests/center/centerlinktest.h"
#include "tests/db/schemaupdate.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

using namespace nomi::center;

namespace cashiertest {

dbtest::ScratchDatabase* CashierTest::s_db = nullptr;
QString CashierTest::s_updateFailure;

void CashierTest::SetUpTestSuite()
{
    if (dbtest::dataSource().isEmpty())
        return;
    s_db = new dbtest::ScratchDatabase(QStringLiteral("nomi_test_cashier_%1")
                                           .arg(QString::fromLatin1(::testing::UnitTest::GetInstance()
                                                                        ->current_test_suite()
                                                                        ->name())
                                                    .toLower()),
                                       true);
    s_updateFailure = s_db->ok() ? dbtest::updateSchema(*s_db) : QString();
}

void CashierTest::TearDownTestSuite()
{
    delete s_db;
    s_db = nullptr;
}

void CashierTest::SetUp()
{
    REQUIRE_DATABASE();
    ASSERT_TRUE(s_db->ok()) << s_db->error().toStdString();
    ASSERT_TRUE(s_updateFailure.isEmpty()) << "Nomi's schema update failed: " << s_updateFailure.toStdString();
    ASSERT_TRUE(m_dir.isValid());
    for (const char* table : {"systemconfig", "memberclass", "cashregister", "netbarcashier", "checkoutinfo",
                              "localconsume", "credited", "returned", "member", "lastuser"})
        ASSERT_EQ(db().exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))), QString()) << table;
    ASSERT_NO_FATAL_FAILURE(clearStayKeys());
    ASSERT_EQ(db().exec(QStringLiteral("insert into memberclass (classId, className, isMember) values "
                                       "(1, 'old', 0), (2, 'old', 1)")),
              QString());

    nomi::core::setWorkFolder(m_dir.path());
    nomi::platform::KeyStore::setDefaultFolder(m_dir.filePath(QStringLiteral("registry")));
    nomi::core::setNetBarLogSink([](const QString&) {});
    nomi::core::setDbLogSink([](const QString&, quint32) {});
    setCenterLogSink([](quint32, const QString&) {}, [](quint32) { return false; });

    // The simulated center with an extra cashier: the café's own account.
    QFile file(QStringLiteral(NOMI_CENTER_FIXTURE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject fixture = QJsonDocument::fromJson(file.readAll()).object();
    QJsonArray cashiers = fixture.value(QStringLiteral("cashiers")).toArray();
    cashiers.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("12345")},
                                {QStringLiteral("password"), QStringLiteral("boss")},
                                {QStringLiteral("rights"), QString()},
                                {QStringLiteral("shiftType"), 1}});
    fixture.insert(QStringLiteral("cashiers"), cashiers);
    AdjustCenterFixture(fixture);
    m_sim = std::make_unique<nomi::sim::SimCenter>(fixture);
    ASSERT_TRUE(m_sim->start());

    m_dal = std::make_unique<CNomiDAL>(DalConnectionString());
    m_netBar = std::make_unique<CNetBarConfig>(m_dal.get(), m_dir.filePath(QStringLiteral("Nomi.ini")));
    m_netBar->SetNetBarId(kNetBarId, QStringLiteral("3A7F1C9E5B2D8046"));
    m_settings = std::make_unique<CCashierConfig>();
    m_settings->SetCashRegisterID(kCashRegister);
    m_rights = std::make_unique<COperatorRights>();
    m_clock = std::make_unique<nomi::platform::ManualClock>(QDateTime(QDate(2024, 1, 1), QTime(12, 30)));

    CashierContext ctx;
    ctx.netBar = m_netBar.get();
    ctx.settings = m_settings.get();
    ctx.dal = m_dal.get();
    ctx.rights = m_rights.get();
    ctx.clock = m_clock.get();
    ctx.productVersion = QStringLiteral("3.0.0.1");
    m_cashier = std::make_shared<CCurrentCashier>(ctx);
    setCurrentCashier(m_cashier);
    nomi::core::setDalContext(std::make_shared<CashierDalContext>(m_cashier));

    m_members = std::make_shared<MemoryOnlineMembers>();
    m_terminals = std::make_shared<RecordingTerminals>();
    m_outputBar = std::make_shared<RecordingOutputBar>();
    m_realName = std::make_shared<RecordingRealName>();
    m_payCard = std::make_shared<RecordingPayCard>();
    m_localMode = std::make_shared<PlainLocalModeLink>();
    m_desktop = std::make_shared<RecordingDesktop>();
    CashierNeighbours n;
    n.members = m_members;
    n.terminals = m_terminals;
    n.outputBar = m_outputBar;
    n.realName = m_realName;
    n.payCard = m_payCard;
    n.localMode = m_localMode;
    n.desktop = m_desktop;
    setCashierNeighbours(n);

    auto config = centertest::loopbackConfig(m_sim->port(), m_sim->port());
    config->queryHost = config->queryHost2 = QStringLiteral("127.0.0.1:%1").arg(m_sim->port());
    // The adapter address as the dialogs show it and copy it (no separators).
    config->adapterAddress = QStringLiteral("001A2B3C4D5E");
    auto& link = CenterLink::instance();
    link.setConfig(config);
    link.setHooks(std::make_shared<CashierCenterHooks>());
    link.setTransport(nullptr);
    link.resetState();
    link.setSerialSource([this] { return ++m_serial; });
    link.setTimeouts(2000, 2000, 2000, 10);
}

void CashierTest::TearDown()
{
    // A check-out left open by a test is not the next test's.
    CCashierOps::ForgetOpenCheckOuts();
    centertest::restoreCenterLink();
    setCashierNeighbours({});
    setCurrentCashier(nullptr);
    nomi::core::setDalContext(nullptr);
    nomi::core::setNetBarLogSink({});
    nomi::core::setDbLogSink({});
    if (m_sim)
        m_sim->stop();
    nomi::platform::KeyStore::setDefaultFolder(QString());
}

bool CashierTest::login(const QString& userId, const QString& password, int* status)
{
    m_cashier->SetName(userId);
    m_cashier->SetPassword(password);
    CCashRegisterLoginMethod login;
    const bool answered = m_cashier->Login(login, userId);
    if (status)
        *status = answered ? login.GetStatus() : -1;
    return answered && login.GetStatus() == 0;
}

bool CashierTest::onDuty()
{
    COnDutyMethod duty;
    duty.SetShiftName(1);
    duty.SetReserveAmount(10000);
    return m_cashier->OnDuty(duty) && duty.GetStatus() == 0;
}

} // namespace cashiertest
