#include "platform/db/adoconnpool.h"

void CADODBConnInfo::Release()
{
    m_pool->release(this);
}

bool CADODBConnInfo::Reconnect()
{
    int loginTimeout = 0;
    {
        std::lock_guard lock(m_pool->m_mutex);
        loginTimeout = m_pool->m_loginTimeout;
    }
    m_database.Close();
    m_suspect = false;
    return m_database.Open(m_pool->m_connectionString, loginTimeout);
}

CADODBConnPool::CADODBConnPool(unsigned count, const QString& connectionString)
    : m_connectionString(connectionString)
{
    if (count == 0)
        count = 1;
    m_connections.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        m_connections.push_back(std::unique_ptr<CADODBConnInfo>(new CADODBConnInfo(this)));
}

CADODBConnPool::~CADODBConnPool() = default;

void CADODBConnPool::SetAllocateTimeout(std::chrono::milliseconds timeout)
{
    std::lock_guard lock(m_mutex);
    m_allocateTimeout = timeout;
}

void CADODBConnPool::SetLoginTimeout(int seconds)
{
    std::lock_guard lock(m_mutex);
    m_loginTimeout = seconds;
}

void CADODBConnPool::SetProbeIdleTime(std::chrono::milliseconds idle)
{
    std::lock_guard lock(m_mutex);
    m_probeIdleTime = idle;
}

unsigned CADODBConnPool::GetInUseCount() const
{
    std::lock_guard lock(m_mutex);
    unsigned n = 0;
    for (const auto& c : m_connections)
        n += c->m_inUse ? 1 : 0;
    return n;
}

CADODBConnInfo* CADODBConnPool::Allocate()
{
    CADODBConnInfo* chosen = nullptr;
    int loginTimeout = 0;
    std::chrono::milliseconds probeIdleTime{};
    {
        std::unique_lock lock(m_mutex);
        auto pick = [&] {
            // An open connection first, so that a closed one is opened only
            // when no open one is free.
            for (const auto& c : m_connections) {
                if (!c->m_inUse && c->m_database.IsOpen()) {
                    chosen = c.get();
                    return true;
                }
            }
            for (const auto& c : m_connections) {
                if (!c->m_inUse) {
                    chosen = c.get();
                    return true;
                }
            }
            return false;
        };
        if (!m_released.wait_for(lock, m_allocateTimeout, pick))
            return nullptr;
        chosen->m_inUse = true;
        loginTimeout = m_loginTimeout;
        probeIdleTime = m_probeIdleTime;
    }
    // Connecting can take time: not under the lock. A connection opened
    // now has just talked to the server and needs no check.
    CADODatabase& db = chosen->m_database;
    if (db.IsOpen()) {
        prepareOpen(chosen, probeIdleTime);
        return chosen;
    }
    chosen->m_needsProbe = false;
    db.Open(m_connectionString, loginTimeout);
    chosen->m_suspect = false;
    chosen->m_failuresAtTake = db.GetFailureCount();
    return chosen;
}

CADODBConnInfo* CADODBConnPool::TryAllocateOpen()
{
    CADODBConnInfo* chosen = nullptr;
    std::chrono::milliseconds probeIdleTime{};
    {
        std::lock_guard lock(m_mutex);
        for (const auto& c : m_connections) {
            if (!c->m_inUse && c->m_database.IsOpen()) {
                chosen = c.get();
                break;
            }
        }
        if (!chosen)
            return nullptr;
        chosen->m_inUse = true;
        probeIdleTime = m_probeIdleTime;
    }
    prepareOpen(chosen, probeIdleTime);
    return chosen;
}

void CADODBConnPool::prepareOpen(CADODBConnInfo* info, std::chrono::milliseconds probeIdleTime)
{
    info->m_needsProbe = info->m_suspect || CADODBConnInfo::Clock::now() - info->m_releasedAt >= probeIdleTime;
    info->m_suspect = false;
    info->m_failuresAtTake = info->m_database.GetFailureCount();
}

void CADODBConnPool::release(CADODBConnInfo* info)
{
    {
        std::lock_guard lock(m_mutex);
        if (!info->m_inUse)
            return;
        info->m_inUse = false;
        info->m_suspect = info->m_database.IsOpen()
            && info->m_database.GetFailureCount() != info->m_failuresAtTake;
        info->m_releasedAt = CADODBConnInfo::Clock::now();
    }
    m_released.notify_one();
}
