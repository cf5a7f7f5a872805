/*
 * Prepares and clears away the state a real-name test runs in. The simulated center's data gains
 * two members and two refused cards; SetUp then logs in through the cashier base, goes on duty and
 * installs edges built from recording fakes. A test sets a fake's answer, triggers a flow and
 * reads what happened from the fakes, the log lines or the logout list. The edges are shared by
 * the whole process and their callbacks point into the test object, so TearDown has to remove
 * them.
 */
#include "realnamefixture.h"

#include "app/realnameparts.h"

#include "../support/programapplication.h"
#include <QApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QThread>

namespace realnametest {

void RealNameTest::AdjustCenterFixture(QJsonObject& fixture)
{
    // toArray gives a copy, so the new members reach the fixture only through the insert further
    // down; the status texts work the same way.
    QJsonArray members = fixture.value(QStringLiteral("members")).toArray();
    members.append(QJsonObject{{QStringLiteral("memberId"), kCardMember},
                               {QStringLiteral("cardId"), 3101},
                               {QStringLiteral("serialNum"), QLatin1String(kCardNumber)},
                               {QStringLiteral("name"), QStringLiteral("卡会员")},
                               {QStringLiteral("username"), QStringLiteral("card")},
                               {QStringLiteral("personalId"), QLatin1String(kCardNumber)},
                               {QStringLiteral("idType"), 99},
                               {QStringLiteral("classId"), 1},
                               {QStringLiteral("cash"), 3000}});
    // His account B3002 differs from his id number, so a test can tell which of the two a flow has
    // put in the serial number.
    members.append(QJsonObject{{QStringLiteral("memberId"), kActivationMember},
                               {QStringLiteral("cardId"), 3102},
                               {QStringLiteral("serialNum"), QStringLiteral("B3002")},
                               {QStringLiteral("name"), QStringLiteral("待激活")},
                               {QStringLiteral("username"), QStringLiteral("waiting")},
                               {QStringLiteral("personalId"), QLatin1String(kActivationId)},
                               {QStringLiteral("idType"), 12},
                               {QStringLiteral("classId"), 1},
                               {QStringLiteral("cash"), 5000},
                               {QStringLiteral("needActivation"), 1}});
    fixture.insert(QStringLiteral("members"), members);
    // Only status 7 gets a text below, which gives the tests one refusal with a message and one
    // without.
    fixture.insert(QStringLiteral("refusedSerials"),
                   QJsonObject{{QLatin1String(kRefusedCard), kRefusedStatus}, {QLatin1String(kSilentCard), 41}});
    QJsonObject texts = fixture.value(QStringLiteral("statusTexts")).toObject();
    texts.insert(QString::number(kRefusedStatus), QStringLiteral("refused card"));
    fixture.insert(QStringLiteral("statusTexts"), texts);
}

void RealNameTest::SetUp()
{
    if (!QApplication::instance()) {
        // Qt keeps referring to argc and argv for as long as the application object lives, so they
        // must outlast this call.
        static int argc = 1;
        static char name[] = "realname_flows";
        static char* argv[] = {name, nullptr};
        new testsupport::ProgramApplication(argc, argv);
    }
    CashierTest::SetUp();
    // A skip or fatal failure in the base returns only from the base's SetUp, so it is checked
    // again here.
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    ASSERT_TRUE(onDuty());
    CCurrentMember::DestroyInstance();

    m_reader = std::make_shared<FakeReader>();
    m_dialogs = std::make_shared<RecordingDialogs>();
    m_desk = std::make_shared<FakeDesk>();
    m_programs = std::make_shared<FakePrograms>();
    nomi::realname::RealNameEdges e;
    e.reader = m_reader;
    e.dialogs = m_dialogs;
    // The program's current member (CCurrentMember, reset around each test).
    e.member = nomi::realname::ProgramRealNameEdges(m_dir.path()).member;
    e.desk = m_desk;
    e.programs = m_programs;
    e.workPath = m_dir.path();
    e.scannerLibrary = QStringLiteral(FAKE_SCANDOCK);
    // Channels of this test program's own: other programs of the test run
    // open the program's fixed ones.
    e.inChannel = m_inChannel = QStringLiteral("realname-test-in-%1").arg(QCoreApplication::applicationPid());
    e.outChannel = m_outChannel = QStringLiteral("realname-test-out-%1").arg(QCoreApplication::applicationPid());
    e.log = [this](const QString& text) { m_log << text; };
    e.reportLogout = [this](const QString& termId, const QString& ip, int memberId) {
        const bool gui = QThread::currentThread() == QCoreApplication::instance()->thread();
        m_logouts << QStringLiteral("%1/%2/%3/%4").arg(termId, ip).arg(memberId).arg(gui ? QStringLiteral("gui") : QStringLiteral("worker"));
    };
    nomi::realname::setRealNameEdges(e);

    m_cardRows = std::make_shared<CardRowBar>();
    // Changes one entry of the neighbours already set and leaves the rest as they are.
    auto n = nomi::center::cashierNeighbours();
    n.outputBar = m_cardRows;
    nomi::center::setCashierNeighbours(n);
}

void RealNameTest::TearDown()
{
    nomi::realname::setRealNameEdges({});
    CCurrentMember::DestroyInstance();
    CashierTest::TearDown();
}

bool RealNameTest::waitFor(const std::function<bool()>& condition)
{
    // The condition is tested before the limit, so one that already holds succeeds without running
    // any events; the limit is 20 seconds.
    QDeadlineTimer limit(20000);
    while (!condition()) {
        if (limit.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace realnametest
