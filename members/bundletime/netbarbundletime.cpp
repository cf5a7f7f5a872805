/*
 * Keeps the bundle-time offers of all member classes in memory, loaded by a worker thread so that
 * readers need not wait for the center. Start launches a pass or, while one runs, asks for
 * another; each pass fetches class by class, publishes the complete list in one swap and then
 * synchronizes the cash register if the configuration demands it. One mutex guards the list, the
 * thread handle and the state flags, and is never held during a fetch. Stop asks the worker to end
 * and joins it.
 */
#include "members/bundletime/netbarbundletime.h"

#include "center/cashier/cashierhelpers.h"
#include "center/cashier/currentcashier.h"
#include "center/commands/commands.h"
#include "center/link/centerenv.h"
#include "core/netbar/netbarconfig.h"

#include <exception>

namespace {

// Fills in only the sources the caller left empty. Afterwards each one is callable, which is why
// the worker calls them without a check.
CNetbarBundleTime::Sources withDefaults(CNetbarBundleTime::Sources s)
{
    if (!s.classIds) {
        s.classIds = [] {
            QList<int> ids;
            // Without a cashier there are no classes, and the pass publishes an empty list.
            if (const auto cashier = nomi::center::currentCashier()) {
                for (const CMemberClassInfo& info : cashier->Context().NetBar().GetUserClasses())
                    ids << info.classId;
            }
            return ids;
        };
    }
    if (!s.fetch) {
        s.fetch = &CNetbarBundleTime::FetchFromCenter;
    }
    if (!s.mustSynchronize) {
        s.mustSynchronize = [] {
            const auto cashier = nomi::center::currentCashier();
            return cashier && cashier->Context().NetBar().GetMustSynchronize() != 0;
        };
    }
    if (!s.synchronize)
        s.synchronize = [] { return nomi::center::SynchronizeCashRegister(); };
    if (!s.log)
        s.log = [](const QString& line) { nomi::center::centerLog(line); };
    return s;
}

// Guards the pointer below, not the object, which has a mutex of its own.
std::mutex g_instanceMutex;
CNetbarBundleTime* g_instance = nullptr;

} // namespace

// Appends one class's offers. False means no cashier, a failed request or a nonzero status; an
// answer with no records is a success.
bool CNetbarBundleTime::FetchFromCenter(int classId, QList<CBundleTimeItem>& offers)
{
    const auto cashier = nomi::center::currentCashier();
    if (!cashier)
        return false;
    CBundleTimeListMethod list;
    list.SetInt(QStringLiteral("classId"), classId);
    if (!cashier->BundleTimeList(list) || list.GetStatus() != 0)
        return false;
    for (int i = 0; i < list.GetRecordCount(); ++i) {
        CBundleTimeItem item;
        item.bundleId = list.RecordInt(i, QStringLiteral("bundleId"));
        item.startTime = list.GetStartTime(i);
        item.endTime = list.GetEndTime(i);
        item.timePass = list.RecordInt(i, QStringLiteral("timePass"));
        item.price = list.RecordInt(i, QStringLiteral("price"));
        item.bundleType = list.RecordInt(i, QStringLiteral("bundleType"));
        item.description = list.RecordText(i, QStringLiteral("Description")).trimmed();
        // Taken from the request, not the record; FindOffer and the list dialog match on it.
        item.classId = classId;
        offers << item;
    }
    return true;
}

CNetbarBundleTime::CNetbarBundleTime(Sources sources) : m_sources(withDefaults(std::move(sources))) {}

CNetbarBundleTime::~CNetbarBundleTime()
{
    Stop();
}

CNetbarBundleTime* CNetbarBundleTime::GetInstance()
{
    std::lock_guard lock(g_instanceMutex);
    if (!g_instance)
        g_instance = new CNetbarBundleTime();
    return g_instance;
}

void CNetbarBundleTime::DestroyInstance()
{
    CNetbarBundleTime* instance = nullptr;
    {
        std::lock_guard lock(g_instanceMutex);
        instance = g_instance;
        g_instance = nullptr;
    }
    // Deleted outside the lock, since the destructor joins the worker and GetInstance would
    // otherwise block for that long.
    delete instance;
}

void CNetbarBundleTime::Start()
{
    std::thread finished;
    {
        std::lock_guard lock(m_mutex);
        if (m_stop)
            return;
        if (m_running) {
            // Requests during a pass merge: three calls lead to one further pass.
            m_loadAgain = true;
            return;
        }
        // A worker that has ended its passes is only left to join.
        finished = std::move(m_thread);
        // Set before the lock is released, so a concurrent Start sees a running worker and creates
        // no second thread.
        m_running = true;
        m_loadAgain = false;
    }
    if (finished.joinable())
        finished.join();
    std::lock_guard lock(m_mutex);
    // A stop may have arrived during the join. No worker will start then, so the state is reset
    // here and waiters are woken.
    if (m_stop) {
        m_running = false;
        m_idle.notify_all();
        return;
    }
    m_thread = std::thread([this] { run(); });
}

// Only sets flags; a fetch already under way runs to its end.
void CNetbarBundleTime::RequestStop()
{
    std::lock_guard lock(m_mutex);
    m_stop = true;
    m_loadAgain = false;
}

void CNetbarBundleTime::Join()
{
    std::thread worker;
    {
        std::lock_guard lock(m_mutex);
        // Moving the handle out lets just one caller join it, and the join runs unlocked because
        // the worker needs the mutex to finish.
        worker = std::move(m_thread);
    }
    if (worker.joinable())
        worker.join();
}

void CNetbarBundleTime::Stop()
{
    RequestStop();
    Join();
}

bool CNetbarBundleTime::stopRequested() const
{
    std::lock_guard lock(m_mutex);
    return m_stop;
}

void CNetbarBundleTime::run()
{
    for (;;) {
        // An exception leaving a thread function would end the program. When loading throws, the
        // swap is not reached and the previous offers stay.
        try {
            LoadOffers();
            if (!stopRequested() && m_sources.mustSynchronize())
                m_sources.synchronize();
        } catch (const std::exception&) {
            m_sources.log(QStringLiteral("CNetbarBundleTime::Run() Error!"));
        } catch (...) {
            m_sources.log(QStringLiteral("CNetbarBundleTime::Run() Error!"));
        }
        std::lock_guard lock(m_mutex);
        // Counts failed passes as well.
        ++m_completed;
        // Tested under the same lock that clears m_running, so a request from Start cannot fall
        // between the two.
        if (m_loadAgain && !m_stop) {
            m_loadAgain = false;
            continue;
        }
        m_running = false;
        m_idle.notify_all();
        return;
    }
}

int CNetbarBundleTime::LoadOffers()
{
    // Collected locally and swapped in whole, so readers see the old list or the new one. A stop
    // in between returns 0 and leaves the old list.
    QList<CBundleTimeItem> offers;
    for (int classId : m_sources.classIds()) {
        if (stopRequested())
            return 0;
        QList<CBundleTimeItem> ofClass;
        // A class the center refuses keeps no offers; the others still load.
        if (m_sources.fetch(classId, ofClass))
            offers << ofClass;
    }
    std::lock_guard lock(m_mutex);
    m_offers.swap(offers);
    return 1;
}

// Returns a copy, which stays valid when a later pass replaces the list.
QList<CBundleTimeItem> CNetbarBundleTime::GetOffers() const
{
    std::lock_guard lock(m_mutex);
    return m_offers;
}

int CNetbarBundleTime::GetCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_offers.size());
}

// Both ids must match; out is left untouched when nothing is found.
bool CNetbarBundleTime::FindOffer(int classId, int bundleId, CBundleTimeItem& out) const
{
    std::lock_guard lock(m_mutex);
    for (const CBundleTimeItem& item : m_offers) {
        if (item.classId == classId && item.bundleId == bundleId) {
            out = item;
            return true;
        }
    }
    return false;
}

int CNetbarBundleTime::CompletedLoads() const
{
    std::lock_guard lock(m_mutex);
    return m_completed;
}

// True as soon as no worker is running, false when the limit passes first.
bool CNetbarBundleTime::WaitIdle(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, limit, [this] { return !m_running; });
}
