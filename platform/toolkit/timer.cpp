#include "platform/toolkit/timer.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

// The part of a CTimer that its queued calls and Qt timers hold on to.
// `owner` is cleared under the mutex when the CTimer is destroyed; OnTimer
// is called under the same mutex, so destruction from another thread waits
// for a running OnTimer. The timer map is used on the main thread only.
struct CTimer::Shared {
    std::recursive_mutex mutex;
    CTimer* owner = nullptr;
    std::map<std::uint32_t, QTimer*> timers;

    void fire(std::uint32_t id)
    {
        auto it = timers.find(id);
        if (it == timers.end())
            return;
        if (it->second->isSingleShot()) {
            // Gone before OnTimer, so that OnTimer may start the id again.
            it->second->deleteLater();
            timers.erase(it);
        }
        std::lock_guard lock(mutex);
        if (owner)
            owner->OnTimer(id);
    }

    void stop(std::uint32_t id)
    {
        auto it = timers.find(id);
        if (it == timers.end())
            return;
        it->second->stop();
        it->second->deleteLater();
        timers.erase(it);
    }

    void stopAll()
    {
        for (auto& [id, timer] : timers) {
            timer->stop();
            timer->deleteLater();
        }
        timers.clear();
    }
};

namespace {

// Runs `work` on the main thread: at once when called there, else queued.
template <typename Work>
bool onMainThread(Work&& work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    if (QThread::currentThread() == app->thread()) {
        work();
        return true;
    }
    return QMetaObject::invokeMethod(app, std::forward<Work>(work), Qt::QueuedConnection);
}

} // namespace

CTimer::CTimer()
    : m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
}

CTimer::~CTimer()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->owner = nullptr;
    }
    StopAllTimers();
}

bool CTimer::StartTimer(std::uint32_t id, std::uint32_t milliseconds, int oneShot)
{
    std::shared_ptr<Shared> shared = m_shared;
    return onMainThread([shared, id, milliseconds, oneShot] {
        shared->stop(id);
        auto* timer = new QTimer;
        timer->setSingleShot(oneShot != 0);
        timer->setTimerType(Qt::PreciseTimer);
        // Shared is held weakly here: the QTimer lives in Shared's map.
        std::weak_ptr<Shared> weak = shared;
        QObject::connect(timer, &QTimer::timeout, timer, [weak, id] {
            if (auto s = weak.lock())
                s->fire(id);
        });
        shared->timers[id] = timer;
        timer->start(static_cast<int>(std::min<std::uint32_t>(milliseconds, INT32_MAX)));
    });
}

void CTimer::StopTimer(std::uint32_t id)
{
    std::shared_ptr<Shared> shared = m_shared;
    onMainThread([shared, id] { shared->stop(id); });
}

void CTimer::StopAllTimers()
{
    std::shared_ptr<Shared> shared = m_shared;
    onMainThread([shared] { shared->stopAll(); });
}
