// The platform with its page views: the exports' states with a fake
// pay-card dialog, the toast channel (same thread, another process holding
// it), the toast's timers with a fake cursor and clock-free timer calls,
// its placement, parameters and full-screen refusal, which addresses a
// toast may load, and the page view's events and external object against
// pages served on 127.0.0.1. Runs under Xvfb (or offscreen); as root
// WebEngine's sandbox is off.

#include "app/paycardplatform.h"
#include "vekpcp/fullscreenprobe.h"
#include "vekpcp/inputguard.h"
#include "vekpcp/platform.h"
#include "vekpcp/tipswnd.h"
#include "vekpcp/vekpcp.h"
#include "vekpcp/webbrowser.h"

#include "platform/datax/datax.h"
#include "shots.h"
#include "sim/center/simcenter.h"

#include "vekpcptestapp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebEnginePage>

#include <unistd.h>

#include <cstring>
#include <memory>

using namespace nomi::vekpcp;

namespace {

// The program's side over the platform linked into this test.
nomi::app::VekPcpPlatform::Exports linkedExports()
{
    nomi::app::VekPcpPlatform::Exports e;
    // The wide initialise export is the one wired in, so parameters handed to the program side as
    // a QString reach the platform as UTF-16 text.
    e.initialize = &VekInitializePcpW;
    e.show = &VekShowPcp;
    e.terminate = &VekTerminatePcp;
    e.destroy = &DestroyPayCardPlatform;
    return e;
}

// Runs during static initialisation, before main and so before app() can create the QApplication.
// The suites assert the stored result instead of preparing again.
const bool kPrepared = vekpcptest::prepareWebEngine();

QApplication& app()
{
    return vekpcptest::app("vekpcp_platform");
}

// WebEngine runs its own processes: allow it a while.
bool waitLong(const std::function<bool()>& predicate)
{
    // A predicate may itself call settle() or evaluate(), so event processing, and even another
    // wait, can nest inside this one. Keep predicates repeatable, because they run until they hold
    // or the wait ends.
    return vekpcptest::waitFor(predicate, 20000);
}

void settle()
{
    // Several passes, because an event handled in one pass can post others that belong to the same
    // change.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    // processEvents() leaves deferred deletions for an outer event loop, and the tests have none
    // running. Without this line, objects released with deleteLater() would stay alive and the
    // checks after settle() would still see them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs a script in the page and waits for its answer.
QVariant evaluate(CWebBrowser& view, const QString& script);

// ---- a pay-card dialog of the tests ----

struct DialogLog {
    // Counts constructions, not living dialogs, so it keeps its value when a dialog is destroyed
    // and shows whether a show reused the old one.
    int created = 0;
    QList<QByteArray> params;
    QList<QPair<int, int>> pages; // cash way, isOpen
    bool readFails = false;
};

// Writes to a log it does not own, so a test can still read what happened after the platform has
// destroyed the dialog. The log must outlive the dialog, which is why TearDown terminates the
// platform while the fixture's members still exist.
class FakePayCardDialog : public IPayCardDialog {
public:
    explicit FakePayCardDialog(DialogLog& log) : m_log(log) { ++m_log.created; }
    bool ReadParams(const QByteArray& xml) override
    {
        // Recorded before the answer is given, so a read that reports failure leaves its entry
        // too.
        m_log.params << xml;
        return !m_log.readFails;
    }
    void OpenHomePage(int cashWay, int isOpen) override { m_log.pages << qMakePair(cashWay, isOpen); }
    // The widget is a member and dies with the dialog. A caller must neither delete it nor keep
    // the pointer past the dialog's life.
    QWidget* GetWidget() override { return &m_widget; }

private:
    DialogLog& m_log;
    QWidget m_widget;
};

QByteArray params(const char* cashier, int port = 8080)
{
    return QByteArray("<VekPayCard Version=\"1\" CashId=\"1\" Cashier=\"") + cashier +
           "\" VekServer=\"income.example\">http://127.0.0.1:" + QByteArray::number(port) +
           "/netbar/common/pointcard.jsp|http://backup.example:8080/netbar/common/pointcard.jsp</VekPayCard>";
}

std::u16string wide(const QByteArray& text)
{
    const QString s = QString::fromLatin1(text);
    // Copies the text, since the QString ends with this function. A caller that passes c_str() of
    // the returned temporary may use it until the end of that full expression.
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
}

class PlatformTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(kPrepared);
        app();
    }
    void SetUp() override
    {
        // The factory captures this fixture, so it must not stay registered after the test.
        // TearDown replaces it with an empty one.
        SetPayCardDialogFactory([this] { return std::make_unique<FakePayCardDialog>(log); });
        CInputGuard::GetInstance().SetProbes(std::make_shared<NoRemote>(), nullptr);
        fullScreen = std::make_shared<FakeFullScreen>();
        // A reference to shared state: what is set here holds for toasts made later by any popup,
        // until TearDown assigns a fresh environment.
        auto& env = tipsEnvironment();
        env.fullScreen = fullScreen;
        // Reads the member at each call, so a test moves the pointer by assigning to cursor, also
        // while a toast is up.
        env.cursor = [this] { return cursor; };
        // A fixed area makes the toast positions computable whatever screen the test runs on.
        env.workArea = [] { return QRect(0, 0, 1024, 768); };
    }
    void TearDown() override
    {
        // The platform goes first, while the log and the factory it may use still exist. With no
        // platform running the call just returns 0, so tests that have already terminated it need
        // no special case.
        VekTerminatePcp();
        // Lets windows released by the termination be deleted before the environment they were
        // made with is replaced.
        settle();
        SetPayCardDialogFactory({});
        tipsEnvironment() = TipsEnvironment();
    }

    struct NoRemote : IRemoteSessionProbe {
        bool IsRemoteSession() override { return false; }
    };
    struct FakeFullScreen : IFullScreenProbe {
        bool fullScreen = false;
        bool IsOtherAppFullScreen() override { return fullScreen; }
    };

    bool dialogVisible() const
    {
        CMainWnd* window = MainWindow();
        // Each link can be null: there is no window before initialising or after terminating, and
        // no dialog before the first successful show. The pointers are fetched anew on each call
        // because a later show may have put another dialog in place.
        return window && window->GetPayCardDlg() && window->GetPayCardDlg()->GetWidget()->isVisible();
    }

    DialogLog log;
    std::shared_ptr<FakeFullScreen> fullScreen;
    // Far outside the 1024 by 768 work area, so by default the pointer is not over a toast and its
    // away count can run.
    QPoint cursor{5000, 5000};
};

// ---- exports ----

TEST_F(PlatformTest, ExportStates)
{
    struct Step {
        const char* what;
        std::function<int()> call;
        int result;
        // Cumulative over the whole table, so each row depends on those before it and rows cannot
        // be reordered or dropped alone.
        int dialogsMade;     // dialogs created so far
        bool dialogShown;
        QByteArray lastRead; // parameters the last dialog read
    };
    CMainWnd* first = nullptr;
    // The middle rows trace how parameters are replaced. Initialising with B while A's dialog is
    // open returns 1 but changes nothing visible; after the hide, the next show builds dialog
    // number 2, which reads B. Termination then makes show return 0 again, and creating with C
    // builds number 3.
    const Step steps[] = {
        {"show before init", [] { return VekShowPcp(); }, 0, 0, false, {}},
        {"hide before init", [] { return VekHidePcp(); }, 0, 0, false, {}},
        {"terminate before init", [] { return VekTerminatePcp(); }, 0, 0, false, {}},
        {"init", [] { return VekInitializePcpW(wide(params("A")).c_str()); }, 1, 0, false, {}},
        {"show", [] { return VekShowPcp(); }, 1, 1, true, params("A")},
        {"second show: one dialog", [] { return VekShowPcp(); }, 1, 1, true, params("A")},
        {"init again: new parameters pending", [] { return VekInitializePcpA(params("B").constData()); }, 1, 1, true,
         params("A")},
        {"hide", [] { return VekHidePcp(); }, 1, 1, false, params("A")},
        {"show reads the new parameters", [] { return VekShowPcp(); }, 1, 2, true, params("B")},
        {"terminate", [] { return VekTerminatePcp(); }, 1, 2, false, params("B")},
        {"show after terminate", [] { return VekShowPcp(); }, 0, 2, false, params("B")},
        {"create and show at once", [] { return CreatePayCardPlatformW(wide(params("C")).c_str()); }, 1, 3, true,
         params("C")},
        {"destroy", [] { return DestroyPayCardPlatform(); }, 1, 3, false, params("C")},
    };
    for (const Step& step : steps) {
        // The result is checked as returned, before events are processed; the dialog's state is
        // checked only after settle(), so an export may do its work through posted events.
        EXPECT_EQ(step.call(), step.result) << step.what;
        settle();
        EXPECT_EQ(log.created, step.dialogsMade) << step.what;
        EXPECT_EQ(dialogVisible(), step.dialogShown) << step.what;
        // For an empty list the index is -1, and value() then gives an empty array, which matches
        // the empty entry of the rows before the first show.
        EXPECT_EQ(log.params.value(log.params.size() - 1), step.lastRead) << step.what;
        // Wrapped in a QByteArray so that the text is compared and not the two pointers.
        if (QByteArray(step.what) == "init")
            first = MainWindow();
    }
    ASSERT_NE(first, nullptr);
    // Each dialog opened its home page once, with cash way 0, on creation.
    EXPECT_EQ(log.pages, (QList<QPair<int, int>>{{0, 0}, {0, 0}, {0, 0}}));
    // The last row destroyed the platform, so neither the running state nor the window may remain.
    EXPECT_FALSE(IsPlatformRunning());
    EXPECT_EQ(MainWindow(), nullptr);
}

TEST_F(PlatformTest, LookAndTipsNotifyOpenTheHomePageWithCashWayOne)
{
    ASSERT_EQ(VekInitializePcpA(params("A").constData()), 1);
    ASSERT_TRUE(PostShowHide(2)); // the toast's look action
    settle();
    ASSERT_TRUE(dialogVisible());
    MainWindow()->GetHost()->TipsNotify(7); // other codes do nothing
    MainWindow()->GetHost()->TipsNotify(1);
    settle();
    EXPECT_EQ(log.created, 1);
    // The look action found no dialog and made one, giving {1, 0}. The notify with 1 found that
    // dialog and opened its page again with isOpen 1, giving {1, 1}, while the count of created
    // dialogs stays at 1. The 7 added no entry.
    EXPECT_EQ(log.pages, (QList<QPair<int, int>>{{1, 0}, {1, 1}}));
}

TEST_F(PlatformTest, NoDialogWithoutFactoryOrWhenItsParametersCannotBeRead)
{
    ASSERT_EQ(VekInitializePcpA(params("A").constData()), 1);
    settle();
    // The factory still delivers a dialog here; it is the dialog's own refusal of the parameters
    // that must make the show return 0.
    log.readFails = true;
    EXPECT_EQ(MainWindow()->ShowPayCardDlg(0), 0);
    // A dialog that could not read its parameters must not be left behind as the current one.
    EXPECT_EQ(MainWindow()->GetPayCardDlg(), nullptr);
    SetPayCardDialogFactory({});
    EXPECT_EQ(MainWindow()->ShowPayCardDlg(0), 0);
}

// ---- the toast channel ----

TEST_F(PlatformTest, ProgramSideRequestsOnTheSameThreadWithoutDeadlock)
{
    // A full-screen refusal stops the window, not the request: the sends below are still answered
    // with 0 and their addresses are still recorded.
    fullScreen->fullScreen = true; // no toast windows needed here
    // Sender and receiver share this thread, so a send that merely blocked until another thread
    // answered would not get its reply. The request has to be handled while SendRequest() is still
    // on the stack.
    nomi::app::VekPcpPlatform program{linkedExports()};
    // The sender opens nothing: no platform shows as -1.
    ASSERT_TRUE(program.OpenRequestChannel());
    EXPECT_EQ(program.SendRequest("http://127.0.0.1:8080/x"), -1);

    ASSERT_EQ(program.Initialize(QString::fromLatin1(params("A"))), 1);
    settle();
    ASSERT_TRUE(MainWindow()->OwnsToastChannel());
    // The parameters went in as UTF-16 through the program side and must come back as the same
    // bytes.
    EXPECT_EQ(WindowParams(), params("A"));
    // The part before the filler has 22 characters, and 22 + 1978 = 2000. The platform keeps the
    // first 1023, that is the 22 and then 1001 letters.
    const QByteArray longAddress = "http://127.0.0.1:8080/" + QByteArray(1978, 'a');
    ASSERT_EQ(longAddress.size(), 2000);
    EXPECT_EQ(program.SendRequest(longAddress), 0);
    EXPECT_EQ(MainWindow()->GetLastToastAddress(), QString::fromLatin1(longAddress.left(1023)));
    CDataXMSender sender;
    // A second, raw sender on the same channel, because the program side offers no way here to
    // choose the message number.
    ASSERT_EQ(sender.Create(0, kToastChannel, kChannelSize, kChannelTimeoutMs), 1);
    EXPECT_EQ(sender.SendData(2, 0, 0, "http://127.0.0.1:8080/x", 23), 0); // message 2 is ignored
    // An ignored message is answered with 0 just like an accepted one, so the unchanged address is
    // what tells them apart.
    EXPECT_EQ(MainWindow()->GetLastToastAddress(), QString::fromLatin1(longAddress.left(1023)));
    EXPECT_EQ(program.Show(), 1);

    // Terminate, then initialise: the new platform owns the channel again.
    ASSERT_EQ(program.Terminate(), 1);
    // The program's sender is still open, yet with the platform gone the answer is -1 again, as
    // before the first initialise.
    EXPECT_EQ(program.SendRequest("x"), -1);
    ASSERT_EQ(program.Initialize(QString::fromLatin1(params("A"))), 1);
    settle();
    EXPECT_TRUE(MainWindow()->OwnsToastChannel());
    EXPECT_EQ(program.SendRequest("http://127.0.0.1:8080/y"), 0);
    EXPECT_EQ(MainWindow()->GetLastToastAddress(), QStringLiteral("http://127.0.0.1:8080/y"));
    program.Destroy();
    EXPECT_FALSE(IsPlatformRunning());
}

TEST_F(PlatformTest, ChannelHeldByAnotherProcessMeansNoToasts)
{
    // Started before the platform, and waited for until it reports ready, so that it surely holds
    // the channel when the platform tries to take it.
    QProcess peer;
    peer.start(QStringLiteral(DATAX_PEER), {QStringLiteral("recv"), kToastChannel});
    ASSERT_TRUE(peer.waitForStarted());
    ASSERT_TRUE(peer.waitForReadyRead(10000));
    ASSERT_EQ(peer.readLine().trimmed(), QByteArray("ready 1"));

    // Failing to get the channel does not fail the initialisation; the platform runs on without
    // toasts.
    ASSERT_EQ(VekInitializePcpA(params("A").constData()), 1);
    settle();
    EXPECT_FALSE(MainWindow()->OwnsToastChannel());
    CDataXMSender sender;
    // An owning platform would answer 0 to the message below. The other process answers 0 + 23 =
    // 23, so the number shows who received it.
    sender.Create(0, kToastChannel, kChannelSize, kChannelTimeoutMs);
    // The peer answers (p1 + length); the platform shows nothing.
    EXPECT_EQ(sender.SendData(1, 0, 0, "http://127.0.0.1:8080/a", 23), 23);
    settle();
    EXPECT_TRUE(MainWindow()->GetToasts().isEmpty());
    EXPECT_TRUE(MainWindow()->GetLastToastAddress().isEmpty());
    // The peer is expected to end when its input closes. Waiting for that keeps the holder of the
    // channel from running on into the next test.
    peer.closeWriteChannel();
    EXPECT_TRUE(peer.waitForFinished(10000));
}

// ---- toast ----

TEST_F(PlatformTest, ToastFadesAfterTheAppearTimeAndComesBackUnderTheCursor)
{
    TipsParams p = TipsParams::Platform();
    p.values[TipsParams::NoLoad] = 1; // no page: the timers alone
    CTipsPopup popup;
    popup.SetParams(&p);
    ASSERT_EQ(popup.ShowUrl(QStringLiteral("http://127.0.0.1:1/")), 0);
    // Guarded, because the toast deletes itself at the end of its fade and the last check needs to
    // see the pointer become null.
    QPointer<CTipsWnd> toast = popup.GetLastWindow();
    ASSERT_TRUE(toast);
    EXPECT_FALSE(toast->isVisible());
    EXPECT_TRUE(toast->IsTimerActive(CTipsWnd::ShowTimer));
    // Timers are driven by direct calls. The test itself processes no events until its final wait,
    // so the ticks counted below are the ones it makes.
    toast->OnTimer(CTipsWnd::ShowTimer);
    ASSERT_TRUE(toast->isVisible());
    EXPECT_FALSE(toast->IsTimerActive(CTipsWnd::ShowTimer));
    EXPECT_TRUE(toast->IsTimerActive(CTipsWnd::CountTimer));
    // Placed by the work area: lower right.
    EXPECT_EQ(toast->pos(), QPoint(1024 - 270, 768 - 162));
    EXPECT_FALSE(toast->isActiveWindow());

    // The cursor over the toast holds the count at 0.
    cursor = toast->frameGeometry().center();
    toast->OnTimer(CTipsWnd::CountTimer);
    EXPECT_EQ(toast->GetAwayCount(), 0);
    cursor = QPoint(5000, 5000);
    // Nine ticks, 1 to 9, with the pointer away: one short of the limit, so the count timer must
    // still be running after them.
    for (int tick = 1; tick < 10; ++tick)
        toast->OnTimer(CTipsWnd::CountTimer);
    EXPECT_TRUE(toast->IsTimerActive(CTipsWnd::CountTimer));
    toast->OnTimer(CTipsWnd::CountTimer); // the tenth tick
    EXPECT_FALSE(toast->IsTimerActive(CTipsWnd::CountTimer));
    EXPECT_TRUE(toast->IsTimerActive(CTipsWnd::FadeTimer));

    // Some steps down, then the cursor comes back: opaque, counting again
    // from the next tick.
    for (int step = 0; step < 20; ++step)
        toast->OnTimer(CTipsWnd::FadeTimer);
    // Twenty steps of 2 take 40 off the full 255, leaving 215.
    EXPECT_EQ(toast->GetOpacity(), 255 - 40);
    // The corner point itself belongs to the frame rectangle, so this also checks that the edge
    // counts as being over the toast.
    cursor = toast->frameGeometry().topLeft();
    // One fade tick with the pointer over the toast does all of it: full opacity, fade timer off,
    // count timer on.
    toast->OnTimer(CTipsWnd::FadeTimer);
    EXPECT_EQ(toast->GetOpacity(), 255);
    EXPECT_FALSE(toast->IsTimerActive(CTipsWnd::FadeTimer));
    EXPECT_TRUE(toast->IsTimerActive(CTipsWnd::CountTimer));
    cursor = QPoint(5000, 5000);
    // Ten ticks again, 0 to 9, since the wait starts over after the return and does not resume at
    // the old count.
    for (int tick = 0; tick < 10; ++tick)
        toast->OnTimer(CTipsWnd::CountTimer);
    ASSERT_TRUE(toast->IsTimerActive(CTipsWnd::FadeTimer));

    // 126 steps of 2 take it from 255 to 3, and it closes.
    for (int step = 1; step < 126; ++step)
        toast->OnTimer(CTipsWnd::FadeTimer);
    // After 125 steps the opacity is 255 - 250 = 5 and the toast is still up. The next tick brings
    // it to 3 and closes it.
    EXPECT_EQ(toast->GetOpacity(), 5);
    EXPECT_TRUE(toast->isVisible());
    toast->OnTimer(CTipsWnd::FadeTimer);
    EXPECT_FALSE(toast->isVisible());
    EXPECT_FALSE(toast->IsTimerActive(CTipsWnd::FadeTimer));
    // settle() inside the predicate carries out the deferred deletion that clears the guarded
    // pointer.
    EXPECT_TRUE(waitLong([&] { settle(); return toast.isNull(); })); // frees itself
}

TEST_F(PlatformTest, ToastParametersPlacementAndFullScreen)
{
    // SetParams copies min(size, 80) bytes; the rest stays.
    struct Case {
        // Written to the first value of the structure, which SetParams() takes as the structure's
        // size in bytes.
        qint32 size;
        int copied;
    };
    // 79 ends inside a four-byte value, so the last value is copied only in part; that is why the
    // check compares bytes and not numbers. 200 tests the upper limit, and 0 must leave even the
    // old size field in place.
    for (const Case c : {Case{40, 40}, Case{79, 79}, Case{80, 80}, Case{200, 80}, Case{0, 0}}) {
        CTipsPopup popup;
        TipsParams nines;
        nines.values.fill(9);
        // The nines announce the full 80 bytes, so they replace everything and give a known
        // background for the second call.
        nines.values[0] = 80;
        popup.SetParams(&nines);
        TipsParams sevens;
        sevens.values.fill(7);
        sevens.values[0] = c.size;
        EXPECT_EQ(popup.SetParams(&sevens), c.copied) << c.size;
        QByteArray expected(reinterpret_cast<const char*>(nines.values.data()), 80);
        // Models the rule on plain bytes. With size 40, the first 40 bytes come from the sevens,
        // including their size field of 40, and the other 40 stay nines.
        std::memcpy(expected.data(), sevens.values.data(), size_t(c.copied));
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(popup.GetParams().values.data()), 80), expected) << c.size;
    }

    TipsParams p = TipsParams::Platform();
    p.values[TipsParams::NoLoad] = 1;
    p.values[TipsParams::RightMargin] = 5;
    p.values[TipsParams::BottomMargin] = 7;
    CTipsPopup popup;
    popup.SetParams(&p);
    ASSERT_EQ(popup.ShowHtml(QString(), QStringLiteral("x")), 0);
    // The margins are taken off the lower right position: 1024 - 270 - 5 = 749 and 768 - 162 - 7 =
    // 599.
    EXPECT_EQ(popup.GetLastWindow()->pos(), QPoint(1024 - 270 - 5, 768 - 162 - 7));
    popup.Close();
    // The margins stay set, so the position found below shows that explicit coordinates win over
    // them.
    p.values[TipsParams::X] = 10;
    p.values[TipsParams::Y] = 20;
    popup.SetParams(&p);
    ASSERT_EQ(popup.ShowHtml(QString(), QStringLiteral("x")), 0);
    EXPECT_EQ(popup.GetLastWindow()->pos(), QPoint(10, 20));
    popup.Close();

    // Another program full screen: refused unless forced.
    fullScreen->fullScreen = true;
    // A new popup without an earlier window, so the null pointer below proves that a refused toast
    // creates none.
    CTipsPopup refused;
    refused.SetParams(&p);
    EXPECT_EQ(refused.ShowUrl(QStringLiteral("http://127.0.0.1:1/")), -1);
    EXPECT_EQ(refused.ShowHtml(QStringLiteral("t"), QStringLiteral("b")), -1);
    EXPECT_EQ(refused.GetLastWindow(), nullptr);
    // The other program is still full screen; this one value turns the refusal into a shown toast.
    p.values[TipsParams::Force] = 1;
    refused.SetParams(&p);
    EXPECT_EQ(refused.ShowHtml(QString(), QStringLiteral("b")), 0);
    EXPECT_NE(refused.GetLastWindow(), nullptr);
    refused.Close();
    settle();
}

TEST_F(PlatformTest, HtmlWithATitleShowsAtOnceWithoutOneAfterTheShowTimer)
{
    // Must be set before the toasts are made. The delay is longer than the waits in this test, so
    // a toast that becomes visible owes it to its page's title.
    tipsEnvironment().showDelayMs = 600000; // only the page can show it in time
    const TipsParams p = TipsParams::Platform();
    CTipsPopup titled, untitled;
    titled.SetParams(&p);
    untitled.SetParams(&p);
    ASSERT_EQ(titled.ShowHtml(QStringLiteral("Hello"), QStringLiteral("body")), 0);
    ASSERT_EQ(untitled.ShowHtml(QString(), QStringLiteral("body")), 0);
    CTipsWnd* withTitle = titled.GetLastWindow();
    CTipsWnd* without = untitled.GetLastWindow();
    EXPECT_TRUE(waitLong([&] { return withTitle->isVisible(); }));
    EXPECT_EQ(withTitle->GetTitleText(), QStringLiteral("Hello"));
    // Waits until the untitled page has really loaded. Checking earlier that it is hidden would
    // prove nothing, as its page would not have had its chance to show it.
    EXPECT_TRUE(waitLong([&] {
        return evaluate(*without->GetBrowser(), QStringLiteral("document.body ? document.body.innerText : ''"))
                   .toString() == QStringLiteral("body");
    }));
    settle();
    EXPECT_FALSE(without->isVisible());
    EXPECT_TRUE(without->IsTimerActive(CTipsWnd::ShowTimer));
    titled.Close();
    untitled.Close();
    settle();
}

TEST(FullScreenProbe, WithoutXNothingIsFullScreen)
{
    // The platform name is known only once an application object exists.
    app();
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        GTEST_SKIP() << "runs on X here";
    EXPECT_FALSE(EwmhFullScreenProbe().IsOtherAppFullScreen());
}

TEST(ToastAddress, OnlyTheCentersPagesGetTheHostObject)
{
    const QByteArray xml = params("A", 8080);
    struct Case {
        const char* address;
        bool allowed;
        const char* resolved;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/netbar/common/cashpointcard.jsp?TermId=A-01", true,
         "http://127.0.0.1:8080/netbar/common/cashpointcard.jsp?TermId=A-01"},
        {"/netbar/common/cashpointcard.jsp?TermId=A-01", false, nullptr},
        {"http://user@127.0.0.1:8080/", false, nullptr},
        {"https://BACKUP.example/x", true, "https://BACKUP.example/x"},
        {"http://income.example/pay", true, "http://income.example/pay"},
        {"http://evil.example/netbar/common/pointcard.jsp", false, nullptr},
        {"http://127.0.0.1.evil.example/", false, nullptr},
        {"file:///etc/passwd", false, nullptr},
        {"javascript:alert(1)", false, nullptr},
        {"ftp://127.0.0.1/", false, nullptr},
        {"netbar/relative.jsp", false, nullptr},
        {"", false, nullptr},
    };
    for (const Case& c : cases) {
        QString resolved;
        EXPECT_EQ(CMainWnd::ResolveToastAddress(xml, QString::fromLatin1(c.address), &resolved), c.allowed)
            << c.address;
        if (c.allowed) {
            // QUrl writes host names in lower case, so passing the expected text through it makes
            // BACKUP.example compare as backup.example.
            EXPECT_EQ(resolved, QUrl(QString::fromLatin1(c.resolved)).toString(QUrl::FullyEncoded)) << c.address;
        }
    }
    // Parameters that cannot be parsed name no host, so even the local address is refused. No
    // output string is needed for a refusal.
    EXPECT_FALSE(CMainWnd::ResolveToastAddress("not xml", QStringLiteral("http://127.0.0.1:8080/"), nullptr));
}

// ---- pages on 127.0.0.1 ----

// Serves pages by path.
class PageServer : public QTcpServer {
public:
    PageServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting sockets, so the queue is
            // emptied each time.
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request may arrive in pieces. They are gathered per socket until the blank
                    // line that ends the headers; bodies are not read, as the pages here are
                    // fetched with plain GETs.
                    m_buffer[socket] += socket->readAll();
                    const QByteArray& request = m_buffer[socket];
                    if (!request.contains("\r\n\r\n"))
                        return;
                    // The second word of the request line: "GET /page.html HTTP/1.1" gives
                    // "/page.html".
                    const QByteArray path = request.left(request.indexOf("\r\n")).split(' ').value(1);
                    // The query is cut off before the lookup, so
                    // ".../cashpointcard.jsp?TermId=A-01" finds the page stored under the bare
                    // path. A path that is not stored gets the "missing" page, also with status
                    // 200.
                    const QByteArray body = pages.value(path.left(path.indexOf('?') < 0 ? path.size()
                                                                                        : path.indexOf('?')),
                                                        QByteArray("<html><body>missing</body></html>"));
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    // The socket closes after the written data has gone out, so the reply is not
                    // cut short.
                    socket->disconnectFromHost();
                    // Comes last because request is a reference into this entry and is not valid
                    // after it.
                    m_buffer.remove(socket);
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // Port 0 lets the system pick a free one, so tests do not collide with a running service.
        // Read it through url() or serverPort().
        listen(QHostAddress::LocalHost, 0);
    }
    QString url(const char* path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(QLatin1String(path));
    }
    // Keyed by path without query or fragment. Fill it before a view navigates, since the lookup
    // happens on each request.
    QHash<QByteArray, QByteArray> pages;

private:
    QHash<QTcpSocket*, QByteArray> m_buffer;
};

// The public slot is what a page can call by name once this object is its external object. As the
// class with Q_OBJECT lives in a source file, the moc include at the end is needed.
class Echo : public QObject {
    Q_OBJECT
public slots:
    int Twice(int n) { return 2 * n; }
};

struct RecordingHandler : IBrowserEventHandler {
    QStringList events;
    QObject* external = nullptr;
    void BeforeNavigate2(CWebBrowser*, const QString& url, int, const QString&, const QByteArray&, const QString&,
                         bool*) override
    {
        events << QStringLiteral("BeforeNavigate2 ") + QUrl(url).path();
    }
    void TitleChange(CWebBrowser*, const QString& title) override
    {
        // Drops empty titles and the ones the test page's script sets, so that the recorded list
        // does not depend on when that script gets its answer.
        if (!title.isEmpty() && !title.startsWith(QStringLiteral("result")))
            events << QStringLiteral("TitleChange ") + title;
    }
    void DocumentComplete(CWebBrowser*, const QString& url) override
    {
        events << QStringLiteral("DocumentComplete ") + QUrl(url).path();
    }
    long GetExternal(CWebBrowser*, QObject** object) override
    {
        // With no object set, the out pointer is left untouched and the result says so. Otherwise
        // the handler lends the object; the test keeps owning it.
        if (!external)
            return kS_FALSE;
        *object = external;
        return kS_OK;
    }
};

QVariant evaluate(CWebBrowser& view, const QString& script)
{
    QVariant result;
    // A separate flag, because a script without a value yields an invalid QVariant, which looks
    // the same as no answer yet.
    bool done = false;
    // The call returns at once and the answer comes through the event loop, so the wait below has
    // to process events.
    view.page()->runJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    waitLong([&] { return done; });
    return result;
}

TEST(PcpWebBrowser, EventsInOrderAndTheExternalObjectOnlyFromAHandler)
{
    ASSERT_TRUE(kPrepared);
    app();
    PageServer server;
    // One page serves both halves. Without an external object the script does nothing and the
    // title stays "Pay"; with one, Twice(21) returns 42 and the title becomes "result 42".
    server.pages["/page.html"] =
        "<html><head><title>Pay</title></head><body>"
        "<script>if (window.external && window.external.Twice)"
        " window.external.Twice(21).then(function (r) { document.title = 'result ' + r; });</script>"
        "</body></html>";
    {
        // Declared before the view, so it is destroyed after it and the view does not hold a dead
        // handler.
        RecordingHandler handler;
        CWebBrowser view;
        view.SetEventHandler(&handler);
        view.resize(300, 200);
        view.show();
        view.Navigate(server.url("/page.html"));
        ASSERT_TRUE(waitLong([&] { return handler.events.contains(QStringLiteral("DocumentComplete /page.html")); }));
        EXPECT_EQ(handler.events, (QStringList{QStringLiteral("BeforeNavigate2 /page.html"),
                                               QStringLiteral("TitleChange Pay"),
                                               QStringLiteral("DocumentComplete /page.html")}));
        EXPECT_FALSE(view.HasExternal());
        // Gives "undefined" whether window.external is absent or merely lacks the slot, so the
        // check needs no case for either.
        EXPECT_EQ(evaluate(view, QStringLiteral("typeof (window.external && window.external.Twice)")).toString(),
                  QStringLiteral("undefined"));
    }
    {
        Echo echo;
        RecordingHandler handler;
        handler.external = &echo;
        CWebBrowser view;
        view.SetEventHandler(&handler);
        view.resize(300, 200);
        view.show();
        view.Navigate(server.url("/page.html"));
        // This title needs the whole round trip: the page calls the slot, the slot's result
        // returns to the page, and the page's script sets the title.
        EXPECT_TRUE(waitLong([&] { return view.title() == QStringLiteral("result 42"); })) << view.title().toStdString();
        EXPECT_TRUE(view.HasExternal());
    }
}

TEST_F(PlatformTest, ACentersPageInAToastLooksAndClosesAForeignOneIsPlainText)
{
    PageServer server;
    // A fragment is not sent to the server, so the same stored page plays both parts: "#look"
    // calls WndLooK, any other address takes the GetHostApp branch.
    server.pages["/netbar/common/cashpointcard.jsp"] =
        "<html><head><title>Point card</title></head><body>"
        "<script>if (location.hash == '#look') window.external.WndLooK();"
        // A page may delete what it was handed; the platform lives on.
        " else window.external.GetHostApp().then(function (h) { h.deleteLater();"
        "   setTimeout(function () { window.external.GetHostApp().then(function (again) {"
        "     again.TipsNotify(1); document.title = again ? 'host' : 'none'; }); }, 50); });"
        "</script></body></html>";
    // The server's own port goes into the parameters, which makes pages from this server count as
    // the center's.
    ASSERT_EQ(VekInitializePcpA(params("A", server.serverPort()).constData()), 1);
    settle();
    ASSERT_TRUE(MainWindow()->OwnsToastChannel());
    CDataXMSender sender;
    sender.Create(0, kToastChannel, kChannelSize, kChannelTimeoutMs);

    // The center's page reaches the platform through GetHostApp.
    const QByteArray host = server.url("/netbar/common/cashpointcard.jsp?TermId=A-01").toLatin1();
    // The toast exists as soon as the send returns, so the list can be read without waiting; its
    // page loads afterwards.
    ASSERT_EQ(sender.SendData(1, 0, 0, host.constData(), quint32(host.size())), 0);
    ASSERT_EQ(MainWindow()->GetToasts().size(), 1);
    CTipsWnd* toast = MainWindow()->GetToasts().first();
    // The title is set at the end of the script's chain, so reaching it means the second
    // GetHostApp still gave a usable object after the first had been told to delete itself.
    ASSERT_TRUE(waitLong([&] { return toast->GetBrowser()->title() == QStringLiteral("host"); }));
    EXPECT_TRUE(toast->isVisible()); // shown by its page's title
    EXPECT_TRUE(toast->GetBrowser()->HasExternal());
    // TipsNotify(1) through the host opened the dialog with cash way 1.
    EXPECT_TRUE(waitLong([&] { settle(); return dialogVisible(); }));
    EXPECT_EQ(log.pages, (QList<QPair<int, int>>{{1, 0}}));
    toast->WndClose();
    settle();
    EXPECT_TRUE(MainWindow()->GetToasts().isEmpty());

    // WndLooK opens the pay-card home page with cash way 1 again and closes the
    // toast.
    const QByteArray look = server.url("/netbar/common/cashpointcard.jsp#look").toLatin1();
    ASSERT_EQ(sender.SendData(1, 0, 0, look.constData(), quint32(look.size())), 0);
    ASSERT_TRUE(waitLong([&] { settle(); return log.pages.size() == 2; }));
    // The dialog from the first half is still open, so the second entry has isOpen 1 where the
    // first had 0.
    EXPECT_EQ(log.pages, (QList<QPair<int, int>>{{1, 0}, {1, 1}}));
    EXPECT_TRUE(waitLong([&] { settle(); return MainWindow()->GetToasts().isEmpty(); }));

    // Another host: its address as text, no external object.
    const QByteArray foreign = "http://evil.example/<b>x</b>";
    // A foreign address is not an error for the sender: the answer is 0 and a toast is made, but
    // the address is not loaded.
    ASSERT_EQ(sender.SendData(1, 0, 0, foreign.constData(), quint32(foreign.size())), 0);
    ASSERT_EQ(MainWindow()->GetToasts().size(), 1);
    CTipsWnd* plain = MainWindow()->GetToasts().first();
    EXPECT_FALSE(plain->GetBrowser()->HasExternal());
    // The text must equal the whole address, tags included. If the address were inserted as
    // markup, the b tags would vanish from innerText.
    EXPECT_TRUE(waitLong([&] {
        return evaluate(*plain->GetBrowser(), QStringLiteral("document.body ? document.body.innerText : ''"))
                   .toString() == QString::fromLatin1(foreign);
    }));
    // No title: shown by the show timer only.
    EXPECT_FALSE(plain->isVisible());
    EXPECT_TRUE(plain->IsTimerActive(CTipsWnd::ShowTimer));
    plain->OnTimer(CTipsWnd::ShowTimer);
    EXPECT_TRUE(plain->isVisible());
}

// The toast of the center's cash request drawn without the channel (which
// another program of this user may hold): the picture needs only the toast.
TEST_F(PlatformTest, TheCashRequestToastIsDrawnWithoutTheChannel)
{
    nomi::sim::SimCenter center{QJsonObject()};
    ASSERT_TRUE(center.start());
    const QString address = QStringLiteral("http://127.0.0.1:") + QString::number(center.port()) +
                            QStringLiteral("/netbar/common/cashpointcard.jsp?TermId=T0001&UserName=%D5%C5%C8%FD");
    const TipsParams p = TipsParams::Platform();
    CTipsPopup popup;
    popup.SetParams(&p);
    ASSERT_EQ(popup.ShowUrl(address), 0);
    QPointer<CTipsWnd> toast = popup.GetLastWindow();
    ASSERT_TRUE(toast);
    // The toast is tested first because evaluate() processes events, in which it may close and
    // free itself. The body is checked besides the title, since a title can arrive before the
    // content.
    ASSERT_TRUE(waitLong([&] {
        return toast && toast->isVisible() && toast->GetTitleText() == QStringLiteral("现金购买点卡") &&
               evaluate(*toast->GetBrowser(), QStringLiteral("document.body.innerText"))
                   .toString()
                   .contains(QStringLiteral("T0001"));
    }));
    // The helper of the test library, not the settle() above.
    vekpcptest::settle(300); // let the page paint before the picture
    // The toast has no text of its own: its title is the page's, given by
    // the center in its language.
    for (const shots::Language language : {shots::Chinese, shots::English})
        shots::Check(toast, QStringLiteral("vekpcp"), QStringLiteral("toast"), language,
                     {{QStringLiteral("现金购买点卡")}, {}, false});
    popup.Close();
    // Either end is accepted: the toast already freed, or still present but hidden.
    EXPECT_TRUE(waitLong([&] { settle(); return toast.isNull() || !toast->isVisible(); }));
    center.stop();
}

TEST_F(PlatformTest, TheSimulatedCentersCashRequestPageLooksAndCloses)
{
    nomi::sim::SimCenter center{QJsonObject()};
    ASSERT_TRUE(center.start());
    // The center's port is known only after start(), so the parameters are built after it.
    ASSERT_EQ(VekInitializePcpA(params("demo", center.port()).constData()), 1);
    settle();
    ASSERT_TRUE(MainWindow()->OwnsToastChannel());
    nomi::app::VekPcpPlatform program{linkedExports()};
    program.OpenRequestChannel();
    const QByteArray address = "http://127.0.0.1:" + QByteArray::number(center.port()) +
                               "/netbar/common/cashpointcard.jsp?TermId=T0001&UserName=%D5%C5%C8%FD";

    auto showToast = [&]() -> CTipsWnd* {
        // Exactly one toast is required, so an earlier one must have left the list before this is
        // called again. A null result covers a refused request, a wrong number of toasts and a
        // page that did not appear in time.
        if (program.SendRequest(address) != 0 || MainWindow()->GetToasts().size() != 1)
            return nullptr;
        CTipsWnd* toast = MainWindow()->GetToasts().first();
        const bool shown = waitLong([&] {
            return toast->isVisible() && toast->GetTitleText() == QStringLiteral("现金购买点卡") &&
                   evaluate(*toast->GetBrowser(), QStringLiteral("document.body.innerText"))
                       .toString()
                       .contains(QStringLiteral("T0001"));
        });
        return shown ? toast : nullptr;
    };

    CTipsWnd* toast = showToast();
    ASSERT_NE(toast, nullptr);
    // The percent-encoded bytes of UserName in the address must come out on the page as this name.
    EXPECT_TRUE(evaluate(*toast->GetBrowser(), QStringLiteral("document.body.innerText"))
                    .toString()
                    .contains(QStringLiteral("张三")));
    // The trailing 1 gives the script a plain value to return in place of click()'s undefined.
    evaluate(*toast->GetBrowser(), QStringLiteral("document.getElementById('close').click(); 1"));
    EXPECT_TRUE(waitLong([&] { settle(); return MainWindow()->GetToasts().isEmpty(); }));
    // Closing from the page must not count as a look: no dialog has been made so far.
    EXPECT_EQ(log.created, 0);

    toast = showToast();
    ASSERT_NE(toast, nullptr);
    evaluate(*toast->GetBrowser(), QStringLiteral("document.getElementById('look').click(); 1"));
    EXPECT_TRUE(waitLong([&] { settle(); return dialogVisible(); }));
    // One entry with isOpen 0: the look made the first dialog of this test, and the earlier close
    // left nothing behind.
    EXPECT_EQ(log.pages, (QList<QPair<int, int>>{{1, 0}}));
    EXPECT_TRUE(waitLong([&] { settle(); return MainWindow()->GetToasts().isEmpty(); }));
    center.stop();
}

} // namespace

#include "test_platform.moc"
