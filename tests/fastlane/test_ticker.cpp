// The fast lane's ticker against the simulated center: the line of each
// payment, a failed request that keeps the last text, an empty list that
// brings the default text back with a new blink, and a stop while the
// thread waits for its next round.

#include "cashierfixture.h"

#include "center/commands/commands.h"
#include "core/text/stringcontainer.h"
#include "mainwnd/fastlane/dlgnomifastlane.h"
#include "mainwnd/fastlane/fastlanebar.h"
#include "mainwnd/fastlane/programfastlanehost.h"
#include "mainwnd/fastlane/tickerthread.h"
#include "terminals/activemember.h"
#include "ui/controls/staticrolltext.h"

#include "../support/programapplication.h"
#include <QApplication>
#include <QJsonArray>
#include <QMainWindow>
#include <QTest>

using namespace nomi::mainwnd;

namespace {

int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};

QJsonObject pay(int memberId, const char* time, int amount)
{
    return QJsonObject{{QStringLiteral("memberId"), memberId},
                       {QStringLiteral("time"), QLatin1String(time)},
                       {QStringLiteral("business"), QStringLiteral("Zantle")},
                       {QStringLiteral("description"), QStringLiteral("充值")},
                       {QStringLiteral("amount"), amount}};
}

class Ticker : public cashiertest::CashierTest {
protected:
    void AdjustCenterFixture(QJsonObject& fixture) override
    {
        QJsonArray pays;
        if (m_withPayments)
            pays = {pay(1001, "0305093015", 5000), pay(4711, "1231235959", 1)};
        fixture.insert(QStringLiteral("thirdPartPays"), pays);
    }
    void SetUp() override
    {
        // Never destroyed: the input devices go before it at exit.
        static QApplication* app = new testsupport::ProgramApplication(argc, argv);
        Q_UNUSED(app);
        CashierTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
        m_frame = std::make_unique<QMainWindow>();
        m_bar = new CFastlaneBar(m_frame.get(), nullptr);
        m_frame->addToolBar(m_bar);
        m_frame->show();
    }
    void TearDown() override
    {
        m_frame.reset();
        CashierTest::TearDown();
    }

    // Member 1001 is online; no other member is.
    static bool findMember(int memberId, CActiveMember& out)
    {
        if (memberId != 1001)
            return false;
        out.memberId = 1001;
        out.name = QStringLiteral("张三");
        out.sex = 1;
        out.userClassName = QStringLiteral("普通会员");
        return true;
    }
    static std::optional<QString> fetch() { return FetchProgramTickerText(&Ticker::findMember); }

    // Processes events until the condition holds or 10 s have passed (the
    // thread's rounds come on their own time, later on a loaded machine).
    template <typename Condition>
    static bool waitFor(Condition condition)
    {
        return QTest::qWaitFor(condition, 10000);
    }

    CDlgNomiFastlane* window() const { return m_bar->GetFastlaneWindow(); }

    bool m_withPayments = true;
    std::unique_ptr<QMainWindow> m_frame;
    CFastlaneBar* m_bar = nullptr;
};

class EmptyTicker : public Ticker {
protected:
    EmptyTicker() { m_withPayments = false; }
};

const QStringList kLines{QStringLiteral("普通会员 张三 03-05 09:30:15 Zantle 金额:50.00"),
                         QStringLiteral("  12-31 23:59:59 Zantle 金额:0.01")};

} // namespace

TEST_F(Ticker, ShowsEachPaymentAndKeepsItThroughFailedRequests)
{
    // The center fails the requests after the first until told otherwise.
    m_bar->SetTickerPeriod(std::chrono::milliseconds(10));
    m_bar->StartTicker(&Ticker::fetch);
    ASSERT_TRUE(waitFor([&] { return kLines.contains(window()->Ticker()->JoinLines()); }));
    m_sim->setStatus(QStringLiteral("ThirdPartPayList"), 14);
    // The ticker shows one payment and holds the other.
    QStringList shown = window()->Ticker()->GetQueue();
    shown << window()->Ticker()->JoinLines();
    shown.sort();
    QStringList expected = kLines;
    expected.sort();
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(window()->BlinkCount(), CDlgNomiFastlane::kBlinkSteps);

    const int before = m_sim->requestCount(QStringLiteral("ThirdPartPayList"));
    ASSERT_TRUE(waitFor([&] { return m_sim->requestCount(QStringLiteral("ThirdPartPayList")) >= before + 2; }));
    QApplication::processEvents();
    EXPECT_TRUE(kLines.contains(window()->Ticker()->JoinLines())) << window()->Ticker()->JoinLines().toStdString();
    m_bar->StopTicker();
    EXPECT_FALSE(m_bar->IsTickerRunning());
}

// The words of a payment's line come in the language loaded.
TEST_F(Ticker, TheLineIsInTheLanguageLoaded)
{
    ASSERT_TRUE(CStringContainer::GetInstance().Load(QStringLiteral(NOMI_TEXTBANK_LIBRARY),
                                                     QStringLiteral(NOMI_SOURCE_DIR "/data/NomiConfig/Nomi1.grc")));
    const std::optional<QString> text = fetch();
    CStringContainer::GetInstance().Unload();
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->contains(QStringLiteral("Zantle Amount: 50.00|"))) << text->toStdString();
    EXPECT_FALSE(text->contains(QStringLiteral("金额"))) << text->toStdString();
}

TEST_F(EmptyTicker, AnEmptyListBringsTheDefaultTextAndANewBlink)
{
    window()->OnNewTickerText(QStringLiteral("old news|"));
    for (int i = 0; i < CDlgNomiFastlane::kBlinkSteps; ++i)
        window()->OnBlinkTimer();
    ASSERT_EQ(window()->BlinkCount(), 0);
    ASSERT_FALSE(window()->IsBlinkTimerRunning());

    // A long wait after the first round: the stop ends it at once.
    m_bar->SetTickerPeriod(std::chrono::hours(1));
    m_bar->StartTicker(&Ticker::fetch);
    ASSERT_TRUE(waitFor([&] { return window()->BlinkCount() == CDlgNomiFastlane::kBlinkSteps; }));
    EXPECT_TRUE(window()->IsBlinkTimerRunning());
    EXPECT_TRUE(window()->BlinkOn());
    const QStringList pieces = window()->DefaultTickerText().split(u'|', Qt::SkipEmptyParts);
    ASSERT_FALSE(pieces.isEmpty());
    EXPECT_EQ(window()->Ticker()->JoinLines(), pieces.first());
    m_bar->StopTicker();
    EXPECT_FALSE(m_bar->IsTickerRunning());
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("ThirdPartPayList")), 1);
}
