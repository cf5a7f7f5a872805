// The bundle-time offer loader against the simulated center: every member
// class in table order with a refused class left out, whole lists for a
// reader while loads run, one more pass for a login during a load, the join
// at exit, and the cash-register synchronisation after the load.

#include "cashierfixture.h"

#include "center/commands/commands.h"
#include "center/link/centerenv.h"
#include "members/bundletime/netbarbundletime.h"

#include <QJsonArray>

#include <atomic>
#include <future>
#include <thread>

using namespace cashiertest;
using namespace std::chrono_literals;

namespace {

// An offer as the simulated center stores it. Window times are six digits here, "220000", and come
// out of the loader as "22:00:00". Each offer lasts 8 hours, which the purchase test relies on.
QJsonObject offer(int id, int classId, int area, const char* start, const char* end, int price)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("classId"), classId},
                       {QStringLiteral("pcClass"), area},
                       {QStringLiteral("type"), 1},
                       {QStringLiteral("start"), QString::fromLatin1(start)},
                       {QStringLiteral("end"), QString::fromLatin1(end)},
                       {QStringLiteral("timePass"), 8},
                       {QStringLiteral("price"), price},
                       {QStringLiteral("description"), QStringLiteral("offer %1").arg(id)}};
}

// Keeps the list's order, so comparing the result checks the sequence of offers as well as their
// presence.
QList<int> ids(const QList<CBundleTimeItem>& offers)
{
    QList<int> out;
    for (const CBundleTimeItem& o : offers)
        out << o.bundleId;
    return out;
}

// Holds the first fetch until released, saying when it got there.
struct Gate {
    std::promise<void> entered;
    std::promise<void> release;
    // Initialised from the promise above it, so it must stay declared after release.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> used{false};
    void pass()
    {
        // The exchange returns the old value, so just one caller gets in, even with several
        // threads. A second set_value on the same promise would throw.
        if (!used.exchange(true)) {
            entered.set_value();
            released.wait();
        }
    }
};

// Sources whose fetches go to the center, counted, the first one held at
// the gate.
CNetbarBundleTime::Sources gatedFetch(Gate& gate, std::atomic<int>& fetches)
{
    CNetbarBundleTime::Sources sources;
    // Captures the gate and counter by reference. Tests declare both before the loader, so they
    // are destroyed after it.
    sources.fetch = [&gate, &fetches](int classId, QList<CBundleTimeItem>& offers) {
        // Counted before the gate, so a fetch that is still held is already included.
        ++fetches;
        gate.pass();
        return CNetbarBundleTime::FetchFromCenter(classId, offers);
    };
    return sources;
}

} // namespace

class BundleLoaderTest : public CashierTest {
protected:
    void AdjustCenterFixture(QJsonObject& fixture) override
    {
        QJsonArray classes = fixture.value(QStringLiteral("classes")).toArray();
        classes.append(QJsonObject{{QStringLiteral("id"), 3}, {QStringLiteral("name"), QStringLiteral("包月")},
                                   {QStringLiteral("isMember"), 1}});
        // toArray returned a copy, so the extended array has to be put back into the fixture.
        fixture.insert(QStringLiteral("classes"), classes);
        // Listed out of class order: the loader asks class by class.
        fixture.insert(QStringLiteral("bundles"),
                       QJsonArray{offer(31, 3, 1, "", "", 500), offer(21, 1, 2, "220000", "060000", 1500),
                                  offer(12, 2, 1, "080000", "120000", 800), offer(22, 1, 1, "", "", 900),
                                  offer(23, 1, 3, "220000", "060000", 2200)});
        // Noon on 10 March is the base for the start and end times expected in the purchase test.
        fixture.insert(QStringLiteral("serverTime"), QStringLiteral("20240310120000"));
        // Class 2 is refused, so its offer 12 must never show up in a loaded list.
        fixture.insert(QStringLiteral("refuseBundleListClass"), 2);
    }

    void SetUp() override
    {
        CashierTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so its outcome is
        // checked here before the login.
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
        // Cleared after the login, so loads do not synchronise unless a test sets the flag again.
        m_netBar->SetMustSynchronize(0);
    }

    // Class 1 gives 21, 22 and 23 in fixture order, class 2 gives nothing, and class 3 gives 31,
    // although 31 is listed first in the fixture.
    const QList<int> m_expected{21, 22, 23, 31};
};

TEST_F(BundleLoaderTest, LoadsEveryClassInOrderWithoutTheRefusedOne)
{
    CNetbarBundleTime loader;
    loader.Start();
    ASSERT_TRUE(loader.WaitIdle(30s));
    const QList<CBundleTimeItem> offers = loader.GetOffers();
    EXPECT_EQ(ids(offers), m_expected);
    EXPECT_EQ(offers.value(0).classId, 1);
    EXPECT_EQ(offers.value(0).startTime, QStringLiteral("22:00:00"));
    EXPECT_EQ(offers.value(0).endTime, QStringLiteral("06:00:00"));
    EXPECT_EQ(offers.value(0).price, 1500);
    EXPECT_EQ(offers.value(0).timePass, 8);
    EXPECT_EQ(offers.value(3).classId, 3);
    EXPECT_EQ(offers.value(3).startTime, QString());

    CBundleTimeItem found;
    // An offer is found only when class and id both match, as the two failing lookups below show.
    EXPECT_TRUE(loader.FindOffer(3, 31, found));
    EXPECT_EQ(found.description, QStringLiteral("offer 31"));
    EXPECT_FALSE(loader.FindOffer(2, 12, found)); // its class was refused
    EXPECT_FALSE(loader.FindOffer(1, 31, found)); // another class's offer
    // One request per class; the refused one counts too.
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("BundleTimeList")), 3);

    // A member's own list: the offers of the member's class.
    CBundleTimeListMethod list;
    list.SetMemberId(1001);
    ASSERT_TRUE(m_cashier->BundleTimeList(list));
    ASSERT_EQ(list.GetStatus(), 0);
    ASSERT_EQ(list.GetRecordCount(), 3);
    EXPECT_EQ(list.RecordInt(0, QStringLiteral("bundleId")), 21);
    EXPECT_EQ(list.RecordInt(1, QStringLiteral("bundleId")), 22);
}

TEST_F(BundleLoaderTest, ALoginDuringALoadLoadsAgain)
{
    Gate gate;
    std::atomic<int> fetches{0};
    CNetbarBundleTime loader(gatedFetch(gate, fetches));
    loader.Start();
    // Waits until the worker is inside its first fetch, so the next two Start calls surely fall
    // within a running load.
    gate.entered.get_future().wait();
    // The second login returns at once; the running pass is followed by one more.
    loader.Start();
    loader.Start();
    EXPECT_EQ(loader.CompletedLoads(), 0);
    gate.release.set_value();
    ASSERT_TRUE(loader.WaitIdle(30s));
    // Two, not three: both calls made during the held pass merge into a single further pass.
    EXPECT_EQ(loader.CompletedLoads(), 2);
    EXPECT_EQ(fetches.load(), 6); // three classes, twice
    EXPECT_EQ(ids(loader.GetOffers()), m_expected);

    // Once idle, a login starts a new worker.
    loader.Start();
    ASSERT_TRUE(loader.WaitIdle(30s));
    EXPECT_EQ(loader.CompletedLoads(), 3);
}

TEST_F(BundleLoaderTest, AReaderSeesOnlyWholeLists)
{
    CNetbarBundleTime loader;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, reads{0};
    std::thread reader([&] {
        while (!done) {
            const QList<int> seen = ids(loader.GetOffers());
            // An empty list is allowed, since the reader may run before the first load has
            // finished. Anything else must be the full expected list.
            if (!seen.isEmpty() && seen != m_expected)
                ++torn;
            CBundleTimeItem item;
            // The count and the lookup are separate calls, and a new load may finish between them.
            // Offer 21 must still be found, so a reload may not pass through an empty or partial
            // list.
            if (loader.GetCount() != 0 && !loader.FindOffer(1, 21, item))
                ++torn;
            ++reads;
        }
    });
    for (int i = 0; i < 15; ++i) {
        loader.Start();
        // Waiting before the next Start keeps the loads apart. Overlapping calls would merge and
        // the final count would fall short of 15.
        ASSERT_TRUE(loader.WaitIdle(30s));
    }
    done = true;
    // Joined before the counters are checked, so no read is still in progress.
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(loader.CompletedLoads(), 15);
}

TEST_F(BundleLoaderTest, StopJoinsTheWorkerAndDropsTheUnfinishedLoad)
{
    Gate gate;
    std::atomic<int> fetches{0};
    CNetbarBundleTime loader(gatedFetch(gate, fetches));
    loader.Start();
    gate.entered.get_future().wait();
    loader.Start(); // marked to load again: dropped by the stop
    // The stop comes before the gate opens. The other way round, the worker could go on to the
    // next class before seeing it.
    loader.RequestStop();
    gate.release.set_value();
    loader.Join();
    EXPECT_EQ(fetches.load(), 1); // no class after the stop
    EXPECT_EQ(loader.GetCount(), 0);
    // The interrupted pass still counts as completed, although its offers were dropped and the
    // list stays empty.
    EXPECT_EQ(loader.CompletedLoads(), 1);
    EXPECT_TRUE(loader.WaitIdle(0ms));

    // WaitIdle with no time allowed succeeds only if the loader is idle already, so this Start
    // must not have begun a worker.
    loader.Start(); // after exit: nothing
    EXPECT_TRUE(loader.WaitIdle(0ms));
    EXPECT_EQ(fetches.load(), 1);
}

TEST_F(BundleLoaderTest, SynchronisesTheCashRegisterWhenTheLoginAsksForIt)
{
    // The center's requests go through; the synchronisation page is answered here.
    struct Transport : nomi::center::IHttpTransport {
        nomi::center::CurlHttpTransport real;
        std::mutex mutex;
        QList<QByteArray> synchronised;
        nomi::center::HttpResult Get(const QByteArray& url, const nomi::center::HttpTimeouts& t) override
        {
            if (!url.contains("synchronize/cashregister.jsp"))
                return real.Get(url, t);
            std::lock_guard lock(mutex);
            synchronised << url;
            nomi::center::HttpResult r;
            // Stands for a successful HTTP exchange, so the loader gets an answer without any
            // request leaving the test.
            r.answered = true;
            r.httpStatus = 200;
            r.body = QByteArray("ok");
            return r;
        }
    };
    // The test keeps its own shared pointer so it can read the recorded calls after handing the
    // transport to the link.
    auto transport = std::make_shared<Transport>();
    nomi::center::CenterLink::instance().setTransport(transport);

    CNetbarBundleTime loader;
    loader.Start();
    ASSERT_TRUE(loader.WaitIdle(30s));
    EXPECT_EQ(ids(loader.GetOffers()), m_expected);
    // The flag is still 0 from SetUp, so a load by itself must not call the page.
    EXPECT_TRUE(transport->synchronised.isEmpty());

    m_netBar->SetMustSynchronize(1);
    loader.Start();
    ASSERT_TRUE(loader.WaitIdle(30s));
    // Fatal on a wrong count, because the next line indexes the first entry.
    ASSERT_EQ(transport->synchronised.size(), 1);
    EXPECT_TRUE(transport->synchronised[0].contains("mode=1"));
    EXPECT_EQ(ids(loader.GetOffers()), m_expected);
}

TEST_F(BundleLoaderTest, AFailingLoadIsLoggedAndEndsTheWorker)
{
    // The log source captures the list and mutex by reference, so both are declared before the
    // loader and outlive it.
    QStringList lines;
    std::mutex mutex;
    CNetbarBundleTime::Sources sources;
    // Thrown on the worker thread, where an exception that escaped would end the whole process.
    // The loader has to catch it, log one line and still become idle.
    sources.fetch = [](int, QList<CBundleTimeItem>&) -> bool { throw std::runtime_error("broken"); };
    sources.log = [&](const QString& line) {
        std::lock_guard lock(mutex);
        lines << line;
    };
    CNetbarBundleTime loader(sources);
    loader.Start();
    ASSERT_TRUE(loader.WaitIdle(30s));
    EXPECT_EQ(lines, QStringList{QStringLiteral("CNetbarBundleTime::Run() Error!")});
    EXPECT_EQ(loader.GetCount(), 0);
}

// The simulated center's purchase by kind (reserve) at 12:00 server time.
TEST_F(BundleLoaderTest, TheCenterBuysByKind)
{
    // The rows depend on their order, as each purchase changes the member's cash and running
    // bundle: 12000, 11100, 9600, 8900, 7666. The transfer is refused first and works once offer
    // 21 is bought, costing 2200 - 1500 = 700.
    struct Case {
        const char* what;
        int reserve, timeId;
        int status;
        const char* start;
        const char* end;
        int amount;
        qint64 cashAfter;
    } cases[] = {
        {"transfer without a running bundle", 2, 23, 14, "", "", 0, 12000},
        {"now, no window: from now for its hours", 0, 22, 0, "20240310120000", "20240310200000", 900, 11100},
        {"in advance: the next window start", 1, 21, 0, "20240310220000", "20240311060000", 1500, 9600},
        {"transfer: same window, the difference", 2, 23, 0, "20240310220000", "20240311060000", 700, 8900},
        {"custom: the window and amount sent", 3, 0, 0, "20240310130000", "20240310143000", 1234, 7666},
    };
    for (const Case& c : cases) {
        CNewBundleTimeMethod buy;
        buy.SetMemberId(1001);
        buy.SetInt(QStringLiteral("reserve"), c.reserve);
        buy.SetInt(QStringLiteral("timeId"), c.timeId);
        if (c.reserve == 3) {
            buy.SetText(QStringLiteral("beginTime"), QStringLiteral("20240310130000"));
            // Minutes here, while the offers count hours: 13:00 plus 90 gives the expected end of
            // 14:30.
            buy.SetInt(QStringLiteral("timePass"), 90);
            buy.SetInt(QStringLiteral("bundleAmount"), 1234);
        }
        ASSERT_TRUE(m_cashier->NewBundleTime(buy)) << c.what;
        EXPECT_EQ(buy.GetStatus(), c.status) << c.what;
        // A refused purchase has no window or amount to compare, but its cash is still checked
        // below and must be unchanged.
        if (c.status == 0) {
            EXPECT_EQ(buy.GetText(QStringLiteral("startTime")).trimmed(), QString::fromLatin1(c.start)) << c.what;
            EXPECT_EQ(buy.GetText(QStringLiteral("endTime")).trimmed(), QString::fromLatin1(c.end)) << c.what;
            EXPECT_EQ(buy.GetInt(QStringLiteral("amount")), c.amount) << c.what;
        }
        EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:1001:cash")), c.cashAfter) << c.what;
    }
}
