/*
 * Runs a body on a std::thread and lets other threads ask it to stop, wait for its end and start
 * it again. m_mutex guards the callback and the running and stop flags; m_joinMutex guards
 * m_thread while it is joined or replaced. Start takes m_joinMutex first, then m_mutex. body()
 * itself locks only m_mutex, so it can finish while a joiner holds the other.
 */
#include "platform/toolkit/thread.h"

#include <system_error>

namespace {
// The CThread whose body runs on this thread, if any.
thread_local const CThread* t_current = nullptr;
} // namespace

CThread::CThread() = default;

CThread::CThread(Callback callback, void* context)
    : m_callback(callback)
    , m_context(context)
{
}

CThread::~CThread()
{
    RequestStop();
    join();
}

void CThread::Run()
{
    Callback callback;
    void* context;
    {
        // Copied under the lock but called after it: the callback may use IsStopRequested or
        // WaitForStop, which lock the same non-recursive mutex.
        std::lock_guard lock(m_mutex);
        callback = m_callback;
        context = m_context;
    }
    if (callback)
        callback(context);
}

bool CThread::Start(std::uint32_t flags)
{
    if (flags != 0)
        return false;
    std::lock_guard joinLock(m_joinMutex);
    {
        std::lock_guard lock(m_mutex);
        if (m_running)
            return false;
    }
    // A body that ended earlier is joined before the next one starts.
    if (t_current == this)
        return false; // Start from the body itself
    if (m_thread.joinable())
        m_thread.join();
    {
        std::lock_guard lock(m_mutex);
        // Set before the thread exists: a short body could otherwise clear m_running first, and
        // this line would then leave it true for good.
        m_running = true;
        m_stop = false;
    }
    try {
        m_thread = std::thread(&CThread::body, this);
    } catch (const std::system_error&) {
        std::lock_guard lock(m_mutex);
        m_running = false;
        return false;
    }
    return true;
}

void CThread::body()
{
    t_current = this;
    Run();
    std::lock_guard lock(m_mutex);
    m_running = false;
    m_changed.notify_all();
}

void CThread::join()
{
    if (t_current == this)
        return;
    std::lock_guard joinLock(m_joinMutex);
    if (m_thread.joinable())
        m_thread.join();
}

void CThread::Wait()
{
    join();
}

bool CThread::Terminate(std::uint32_t milliseconds)
{
    RequestStop();
    if (t_current == this)
        return false;
    {
        // A timeout leaves the stop request standing, so a later call can go on waiting.
        std::unique_lock lock(m_mutex);
        const auto ended = [this] { return !m_running; };
        if (milliseconds == kInfinite)
            m_changed.wait(lock, ended);
        else if (!m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ended))
            return false;
    }
    // m_running falls before the thread itself has exited; the join covers its last steps.
    join();
    return true;
}

bool CThread::IsRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

void CThread::RequestStop()
{
    std::lock_guard lock(m_mutex);
    m_stop = true;
    m_changed.notify_all();
}

const CThread* CThread::Current()
{
    return t_current;
}

bool CThread::IsStopRequested() const
{
    std::lock_guard lock(m_mutex);
    return m_stop;
}

bool CThread::WaitForStop(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // A stop requested before the call returns true at once.
    return m_changed.wait_for(lock, timeout, [this] { return m_stop; });
}
