// The output bar's consumption refresh against the simulated center: a
// request without a member id (found by the account), the day limit, the
// refund row and a refund already in the answer (type 6), a failed
// ConsumeList, local mode; and the card-swipe row of the current member.

#include "cashierfixture.h"

#include "center/link/centerenv.h"
#include "mainwnd/outputbar/outputbar.h"
#include "members/current/currentmember.h"
#include "tests/center/centerlinktest.h"

#include "../support/programapplication.h"
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTabWidget>

using namespace nomi::mainwnd;

namespace {

// Kept at namespace scope because Qt's application classes hold on to argc by reference and to the
// argv pointer, so both must live as long as the application object, which here outlasts the
// single test.
int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};

// Gives each test a center with a fixed consumption list for member 1001, a logged-in cashier and
// a bar whose clock stands at 2024-01-01 12:30. Tests then call OnOperationRecord, whose low word
// picks the kind (0 an operation, 1 a card swipe, 2 a consumption request) and whose second
// argument is the record's address, and read the resulting cells back from the lists.
class ConsumeRefreshTest : public cashiertest::CashierTest {
protected:
    void SetUp() override
    {
        // A function-local static, built on the first SetUp and reused by later tests, because Qt
        // allows just one application object per process. It has to exist before the base fixture
        // and the widgets.
        static testsupport::ProgramApplication app(argc, argv);
        CashierTest::SetUp();
        // A failed ASSERT or a skip in the base SetUp returns from that function alone, so it has
        // to be tested for here before m_sim is used.
        if (HasFatalFailure() || IsSkipped())
            return;
        // The center's consumption of member 1001: use before and after the
        // check-in of 12:10, and a credit.
        QFile file(QStringLiteral(NOMI_CENTER_FIXTURE));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonObject fixture = QJsonDocument::fromJson(file.readAll()).object();
        // Amounts are in hundredths (300 is shown as 3.00) and times are written yyyyMMddhhmmss.
        auto consume = [](int type, const char* begin, const char* end, int amount, const char* description) {
            return QJsonObject{{QStringLiteral("memberId"), 1001},
                               {QStringLiteral("consumeType"), type},
                               {QStringLiteral("begin"), QLatin1String(begin)},
                               {QStringLiteral("end"), QLatin1String(end)},
                               {QStringLiteral("amount"), amount},
                               {QStringLiteral("business"), QStringLiteral("收银台")},
                               {QStringLiteral("description"), QLatin1String(description)},
                               {QStringLiteral("termId"), QStringLiteral("A-01")}};
        };
        // The rows cover different cases: a use with a positive amount that ended before 12:10, a
        // credit sent as a negative amount, and type 11, for which the list shows the bare number.
        QJsonArray list{consume(1, "20240101100000", "20240101120000", 300, "normal"),
                        consume(2, "20240101121500", "20240101121500", -5000, "credit"),
                        consume(11, "20240101122000", "20240101122000", 70, "other")};
        if (m_withRefund)
            list.append(consume(6, "20240101122500", "20240101122500", 800, "refund"));
        fixture.insert(QStringLiteral("consumption"), list);
        // The base fixture's center gives way to one that serves this list. The order matters: the
        // port is read once the new center has started, and the login waits until the link has
        // been pointed at it.
        m_sim->stop();
        m_sim = std::make_unique<nomi::sim::SimCenter>(fixture);
        ASSERT_TRUE(m_sim->start());
        auto config = centertest::loopbackConfig(m_sim->port(), m_sim->port());
        config->queryHost = config->queryHost2 = QStringLiteral("127.0.0.1:%1").arg(m_sim->port());
        nomi::center::CenterLink::instance().setConfig(config);
        ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
        // The current member is shared by the whole process, so it is dropped here and again in
        // TearDown; otherwise a member queried in one test would still be there in the next.
        CCurrentMember::DestroyInstance();
        m_bar = std::make_unique<COutputBar>(nullptr, services());
    }
    void TearDown() override
    {
        // The bar goes first, since its services capture this fixture and the base TearDown
        // follows.
        m_bar.reset();
        CCurrentMember::DestroyInstance();
        CashierTest::TearDown();
    }

    OutputBarServices services()
    {
        OutputBarServices s;
        s.cashierName = [] { return QStringLiteral("alice"); };
        // Read through the fixture at each call, so a test can switch the mode after the bar has
        // been built.
        s.localModeState = [this] { return m_localState; };
        s.now = [] { return QDateTime(QDate(2024, 1, 1), QTime(12, 30)); };
        s.userClassName = [](int id) { return QStringLiteral("class%1").arg(id); };
        s.log = [](const QString&) {};
        return s;
    }

    // The cells of one column, top row first; an empty result means the list has no rows. Column 0
    // is the type, 1 the amount, 2 the time, 4 the account and 5 the user name.
    QStringList column(int c) const
    {
        QStringList out;
        COutputListCtrl* list = m_bar->List(OutputList::Consume);
        for (int r = 0; r < list->RowCount(); ++r)
            out << list->Cell(r, c);
        return out;
    }

    // Without a start the record carries an invalid QDateTime, that is, no check-in time. The
    // handler gets the record's address and may change it, as it does for a refund.
    static COperationRecord request(int memberId, int dayLimit, const QDateTime& start = {})
    {
        COperationRecord r;
        r.memberId = memberId;
        r.netId = QStringLiteral("A1000001");
        r.userName = QStringLiteral("王小明");
        r.dayLimit = dayLimit;
        r.startTime = start;
        return r;
    }

    bool m_withRefund = false;
    int m_localState = 0;
    std::unique_ptr<COutputBar> m_bar;
};

class ConsumeRefreshWithRefundTest : public ConsumeRefreshTest {
protected:
    void SetUp() override
    {
        // Must come before the base SetUp, which reads the flag while it puts the center's list
        // together; set later it would change nothing.
        m_withRefund = true;
        ConsumeRefreshTest::SetUp();
    }
};

} // namespace

TEST_F(ConsumeRefreshTest, TypesNamesSignsAndTimes)
{
    COperationRecord r = request(1001, 0);
    m_bar->OnOperationRecord(2, nomi::platform::LPARAM(&r));
    EXPECT_EQ(m_bar->Tabs()->currentIndex(), int(OutputList::Consume));
    EXPECT_TRUE(m_bar->List(OutputList::Consume)->IsFlashing());
    EXPECT_EQ(column(0), (QStringList{QStringLiteral("上网"), QStringLiteral("充值"), QStringLiteral("11")}));
    // Use is money out, a credit money in, whatever sign the center sent.
    EXPECT_EQ(column(1), (QStringList{QStringLiteral("-3.00"), QStringLiteral("50.00"), QStringLiteral("0.70")}));
    // Differing begin and end times are shown as a range, equal ones as a single time.
    EXPECT_EQ(column(2).value(0), QStringLiteral("01-01 10:00 - 01-01 12:00 normal"));
    EXPECT_EQ(column(2).value(1), QStringLiteral("01-01 12:15 credit"));
    EXPECT_EQ(column(4), QStringList(3, QStringLiteral("A1000001")));
    // Nothing of the consumption list is saved.
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("NomiConfig/operateInfo/alice_consume.dat"))));

    // Filter 2 (the high word): only credits.
    m_bar->OnOperationRecord(0x20002, nomi::platform::LPARAM(&r));
    EXPECT_EQ(column(0), QStringList{QStringLiteral("充值")});
}

TEST_F(ConsumeRefreshTest, WithoutAMemberIdTheAccountIsLookedUp)
{
    COperationRecord r = request(0, 0);
    // With the name cleared, the one found in column 5 below can only have come from the center's
    // answer.
    r.userName.clear();
    m_bar->OnOperationRecord(2, nomi::platform::LPARAM(&r));
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("IDCheckCard")), 1);
    EXPECT_EQ(column(0).size(), 3);
    EXPECT_EQ(column(5).value(0), QStringLiteral("wangxm")); // the balance answer's username

    // An account the center does not know: no list.
    COperationRecord unknown = request(0, 0);
    unknown.netId = QStringLiteral("NOSUCH");
    m_bar->OnOperationRecord(2, nomi::platform::LPARAM(&unknown));
    // The three rows of the previous request must be gone too, not just left unextended.
    EXPECT_TRUE(column(0).isEmpty());
}

TEST_F(ConsumeRefreshTest, TheDayLimitStartsAtTheCheckInWhenLater)
{
    // About the last day: everything of 2024-01-01.
    COperationRecord day = request(1001, 1);
    m_bar->OnOperationRecord(2, nomi::platform::LPARAM(&day));
    EXPECT_EQ(column(0).size(), 3);
    // From a check-in at 12:10: the use that ended at 12:00 is left out.
    COperationRecord since = request(1001, 1, QDateTime(QDate(2024, 1, 1), QTime(12, 10)));
    m_bar->OnOperationRecord(2, nomi::platform::LPARAM(&since));
    EXPECT_EQ(column(0), (QStringList{QStringLiteral("充值"), QStringLiteral("11")}));
    // A check-in more than a day ago does not widen it.
    COperationRecord old = request(1001, 1, QDateTime(QDate(2023, 12, 1), QTime(0, 0)));
    m_bar->OnOperationRecord(2, nomi::platform::LPARAM(&old));
    EXPECT_EQ(column(0).size(), 3);
}

TEST_F(ConsumeRefreshTest, ARefundPutsItsRowOnTopAndAFailureLeavesTheListEmpty)
{
    // Each call needs a fresh record: the handler resets operationType and dayLimit to 0, so a
    // record used once is no longer a refund.
    const auto refundRecord = [] {
        COperationRecord r = request(1001, 1);
        r.operationType = 2;
        r.amount = 1200;
        r.refundTotal = 1200;
        return r;
    };
    COperationRecord refund = refundRecord();
    m_bar->OnOperationRecord(0, nomi::platform::LPARAM(&refund));
    // The handler made it a consumption request (kind 0, no day limit).
    EXPECT_EQ(refund.operationType, 0);
    EXPECT_EQ(refund.dayLimit, 0);
    EXPECT_EQ(m_bar->List(OutputList::Operation)->RowCount(), 1);
    EXPECT_EQ(m_bar->List(OutputList::CheckOut)->RowCount(), 1);
    EXPECT_EQ(m_bar->Tabs()->currentIndex(), int(OutputList::Consume));
    EXPECT_EQ(column(0), (QStringList{QStringLiteral("退款"), QStringLiteral("上网"), QStringLiteral("充值"),
                                      QStringLiteral("11")}));
    // The row on top is built locally: 1200 gives 12.00, the time is the fixed clock's and the
    // name comes from cashierName.
    EXPECT_EQ(column(1).value(0), QStringLiteral("12.00"));
    EXPECT_EQ(column(2).value(0), QStringLiteral("01-01 12:30"));
    EXPECT_EQ(column(3).value(0), QStringLiteral("alice"));

    // The center refuses ConsumeList: the list stays empty, nothing shown.
    m_sim->setStatus(QStringLiteral("ConsumeList"), 3);
    COperationRecord again = refundRecord();
    m_bar->OnOperationRecord(0, nomi::platform::LPARAM(&again));
    EXPECT_TRUE(column(0).isEmpty());
    EXPECT_EQ(m_desktop->boxes, QStringList());
}

TEST_F(ConsumeRefreshTest, InLocalModeARefundAsksTheCenterNothing)
{
    m_localState = 1;
    // Compared as a difference, so requests made during set-up do not matter.
    const int before = m_sim->requestCount(QStringLiteral("ConsumeList"));
    COperationRecord refund = request(1001, 1);
    refund.operationType = 2;
    m_bar->OnOperationRecord(0, nomi::platform::LPARAM(&refund));
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("ConsumeList")), before);
    EXPECT_EQ(m_bar->Tabs()->currentIndex(), int(OutputList::Operation));
}

TEST_F(ConsumeRefreshWithRefundTest, ARefundInTheAnswerTakesThePlaceOfTheRefundRow)
{
    COperationRecord refund = request(1001, 0);
    refund.operationType = 2;
    refund.amount = 800;
    m_bar->OnOperationRecord(0, nomi::platform::LPARAM(&refund));
    // The center's own type 6 row stays last, in the order sent, and no local row is added: four
    // rows, not five.
    EXPECT_EQ(column(0), (QStringList{QStringLiteral("上网"), QStringLiteral("充值"), QStringLiteral("11"),
                                      QStringLiteral("退款")}));
    EXPECT_EQ(column(1).value(3), QStringLiteral("8.00"));
}

TEST_F(ConsumeRefreshTest, TheCardRowShowsTheCurrentMember)
{
    // The swipe message carries no record, so the member has to be loaded before it is sent.
    ASSERT_TRUE(CCurrentMember::GetInstance()->Query(QStringLiteral("A1000001")));
    m_bar->OnOperationRecord(1, 0);
    COutputListCtrl* cards = m_bar->List(OutputList::Card);
    ASSERT_EQ(cards->RowCount(), 1);
    EXPECT_EQ(cards->Cell(0, 1), QStringLiteral("wangxm(女)"));
    EXPECT_EQ(cards->Cell(0, 2), QStringLiteral("A1000001"));
    EXPECT_EQ(cards->Cell(0, 3), QStringLiteral("class1"));
    EXPECT_EQ(cards->Cell(0, 6), QStringLiteral("110101199001011234"));
}

// A double-click on an operation row checks the account at the center: a
// member's opens the credit dialog, another the consumption view (member
// id 0).
TEST_F(ConsumeRefreshTest, DoubleClickOnAnOperationRow)
{
    QStringList calls;
    m_bar->Services().openCredit = [&](const QString& netId) { calls << QStringLiteral("credit:") + netId; };
    m_bar->Services().showConsumeList = [&](const QString& netId, int id) {
        calls << QStringLiteral("consume:%1:%2").arg(netId).arg(id);
    };
    for (const char* account : {"A1000001", "NOSUCH"}) {
        COperationRecord r = request(1001, 0);
        r.operationType = 7;
        r.netId = QLatin1String(account);
        m_bar->OnOperationRecord(0, nomi::platform::LPARAM(&r));
        COutputListCtrl* ops = m_bar->List(OutputList::Operation);
        // On the second pass the first account's row is already listed, so row 0 is NOSUCH only
        // because new operations go on top.
        ops->setCurrentIndex(ops->model()->index(0, 0));
        m_bar->OnDblClick(OutputList::Operation);
    }
    // The second call gets id 0 although the record carried 1001.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("credit:A1000001"), QStringLiteral("consume:NOSUCH:0")}));
}
