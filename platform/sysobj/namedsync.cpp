/*
 * Cross-process synchronisation built from pthread primitives placed directly in memory that
 * NamedSegment maps into each process. Creating an object passes a block layout and an initialiser
 * to the segment; the initialiser runs only when the segment is freshly made, so a later creator
 * finds the live state and leaves it alone. Semaphore and event operations lock the block's inner
 * mutex, test or change plain fields, and use the condition to sleep or to wake sleepers. Timed
 * waits turn milliseconds into one absolute monotonic deadline, shared by the lock and the
 * condition wait. Shared memory is the bare segment, with no locking of its own.
 */
#include "platform/sysobj/namedsync.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>

namespace nomi::platform {

namespace {

// The blocks are the shared layout itself: processes using the same name must agree on it, and a
// block may hold no pointers, since each process can map it at a different address.
struct MutexBlock {
    pthread_mutex_t mutex;
};

struct SemaphoreBlock {
    pthread_mutex_t mutex;
    pthread_cond_t changed;
    long count;
    long maximum;
};

// manualReset is fixed by whoever makes the event; a later create with another value does not
// change it.
struct EventBlock {
    pthread_mutex_t mutex;
    pthread_cond_t changed;
    int signaled;
    int manualReset;
};

bool initMutex(pthread_mutex_t* m, bool recursive)
{
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0)
        return false;
    // Process-shared lets threads of other processes use the mutex. Robust makes the next locker
    // get EOWNERDEAD when the owner died, instead of blocking for ever.
    bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0
        && pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0
        && (!recursive || pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0)
        && pthread_mutex_init(m, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return ok;
}

bool initCondition(pthread_cond_t* c)
{
    pthread_condattr_t attr;
    if (pthread_condattr_init(&attr) != 0)
        return false;
    // The clock must match deadlineAfter: timed waits compare against an absolute time, and the
    // default realtime clock would misread a monotonic one.
    const bool ok = pthread_condattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0
        && pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0
        && pthread_cond_init(c, &attr) == 0;
    pthread_condattr_destroy(&attr);
    return ok;
}

// Gives an absolute time, so that a wait repeated after a wake-up does not start its time-out
// again. Expects a time-out of zero or more.
timespec deadlineAfter(int timeoutMs)
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += timeoutMs / 1000;
    t.tv_nsec += long(timeoutMs % 1000) * 1000000L;
    // Carries into the seconds, as tv_nsec must stay below one second. With 2750 ms at 10 s +
    // 400000000 ns, the sums are 12 s and 1150000000 ns, which become 13 s and 150000000 ns.
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

// Locks a robust mutex: 0, EOWNERDEAD (locked; the state it guards is made
// usable again), ETIMEDOUT or another error.
int lockRobust(pthread_mutex_t* m, const timespec* deadline)
{
    int rc;
    do {
        rc = deadline ? pthread_mutex_clocklock(m, CLOCK_MONOTONIC, deadline) : pthread_mutex_lock(m);
    } while (rc == EINTR);
    // The lock is held here, but unlocking it without this call would make the mutex permanently
    // unusable.
    if (rc == EOWNERDEAD)
        pthread_mutex_consistent(m);
    return rc;
}

// Waits on the condition; false when the deadline passed.
bool waitCondition(pthread_cond_t* c, pthread_mutex_t* m, const timespec* deadline)
{
    // Both calls release the mutex while sleeping and hold it again on return, also after a
    // time-out. Wake-ups may be spurious, so callers test their field again in a loop.
    const int rc = deadline ? pthread_cond_timedwait(c, m, deadline) : pthread_cond_wait(c, m);
    if (rc == EOWNERDEAD)
        pthread_mutex_consistent(m);
    return rc != ETIMEDOUT;
}

// The internal mutex of a semaphore or event guards a few plain fields, so a
// holder that died leaves nothing half-changed; an owner-died lock counts as
// an ordinary one.
bool lockInner(pthread_mutex_t* m, const timespec* deadline)
{
    const int rc = lockRobust(m, deadline);
    return rc == 0 || rc == EOWNERDEAD;
}

} // namespace

// --- NamedMutex ---------------------------------------------------------------

bool NamedMutex::create(const QString& name, bool* alreadyExisted)
{
    // Only the named mutex is recursive; the inner ones of semaphores and events are locked once
    // per operation.
    const bool ok = m_segment.open("mutex", name, sizeof(MutexBlock), NamedSegment::Mode::CreateOrOpen,
                                   [](void* p) { return initMutex(&static_cast<MutexBlock*>(p)->mutex, true); });
    if (alreadyExisted)
        *alreadyExisted = ok && m_segment.existed();
    return ok;
}

bool NamedMutex::open(const QString& name)
{
    return m_segment.open("mutex", name, sizeof(MutexBlock), NamedSegment::Mode::OpenExisting);
}

NamedMutex::LockResult NamedMutex::lock(int timeoutMs)
{
    if (!isValid())
        return LockResult::Failed;
    auto* block = static_cast<MutexBlock*>(m_segment.data());
    int rc;
    // Zero only tries the lock. The owning thread still succeeds here, because the mutex is
    // recursive; EBUSY means another thread holds it.
    if (timeoutMs == 0) {
        rc = pthread_mutex_trylock(&block->mutex);
        if (rc == EOWNERDEAD)
            pthread_mutex_consistent(&block->mutex);
        if (rc == EBUSY)
            return LockResult::TimedOut;
    } else if (timeoutMs < 0) {
        rc = lockRobust(&block->mutex, nullptr);
    } else {
        const timespec deadline = deadlineAfter(timeoutMs);
        rc = lockRobust(&block->mutex, &deadline);
    }
    if (rc == 0 || rc == EOWNERDEAD) {
        // Depth counts this thread's locks through this object. A count left by another thread,
        // such as one that ended while owning the mutex, is dropped and starts again at 1.
        if (m_depth == 0 || m_owner != std::this_thread::get_id()) {
            m_owner = std::this_thread::get_id();
            m_depth = 0;
        }
        ++m_depth;
    }
    switch (rc) {
    case 0:
        return LockResult::Acquired;
    case EOWNERDEAD:
        return LockResult::Abandoned;
    case ETIMEDOUT:
        return LockResult::TimedOut;
    default:
        return LockResult::Failed;
    }
}

bool NamedMutex::unlock()
{
    if (!isValid())
        return false;
    if (pthread_mutex_unlock(&static_cast<MutexBlock*>(m_segment.data())->mutex) != 0)
        return false;
    if (m_depth > 0 && m_owner == std::this_thread::get_id())
        --m_depth;
    return true;
}

void NamedMutex::close()
{
    // Must come before the segment closes, since unlocking needs the mapping. After three nested
    // locks this unlocks three times; a failed unlock ends the loop.
    if (isValid() && m_owner == std::this_thread::get_id()) {
        while (m_depth > 0 && unlock()) {
        }
    }
    m_depth = 0;
    m_segment.close();
}

// --- NamedSemaphore -----------------------------------------------------------

bool NamedSemaphore::create(const QString& name, long initialCount, long maximumCount,
                            bool* alreadyExisted)
{
    // Checked even when the semaphore already exists and the counts would go unused.
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount)
        return false;
    const bool ok = m_segment.open("sem", name, sizeof(SemaphoreBlock), NamedSegment::Mode::CreateOrOpen,
                                   [=](void* p) {
                                       auto* b = static_cast<SemaphoreBlock*>(p);
                                       b->count = initialCount;
                                       b->maximum = maximumCount;
                                       return initMutex(&b->mutex, false) && initCondition(&b->changed);
                                   });
    if (alreadyExisted)
        *alreadyExisted = ok && m_segment.existed();
    return ok;
}

bool NamedSemaphore::open(const QString& name)
{
    return m_segment.open("sem", name, sizeof(SemaphoreBlock), NamedSegment::Mode::OpenExisting);
}

bool NamedSemaphore::acquire(int timeoutMs)
{
    if (!isValid())
        return false;
    auto* b = static_cast<SemaphoreBlock*>(m_segment.data());
    // A negative time-out still computes a deadline, but limit stays null and the wait has no end.
    const timespec deadline = deadlineAfter(timeoutMs < 0 ? 0 : timeoutMs);
    const timespec* limit = timeoutMs < 0 ? nullptr : &deadline;
    if (!lockInner(&b->mutex, limit))
        return false;
    while (b->count == 0 && waitCondition(&b->changed, &b->mutex, limit)) {
    }
    // Decided by the count, not by how the loop ended, so a count that arrives just as the time
    // runs out is still taken.
    const bool taken = b->count > 0;
    if (taken)
        --b->count;
    pthread_mutex_unlock(&b->mutex);
    return taken;
}

bool NamedSemaphore::release(long count, long* previousCount)
{
    if (!isValid() || count <= 0)
        return false;
    auto* b = static_cast<SemaphoreBlock*>(m_segment.data());
    if (!lockInner(&b->mutex, nullptr))
        return false;
    const long before = b->count;
    // Subtracting avoids overflow in before + count. With a maximum of 5 and 3 available,
    // releasing 2 succeeds and releasing 3 is refused.
    const bool ok = count <= b->maximum - before;
    if (ok) {
        b->count = before + count;
        // Wake all: a waiter that died must not swallow the wake-up.
        pthread_cond_broadcast(&b->changed);
    }
    pthread_mutex_unlock(&b->mutex);
    if (ok && previousCount)
        *previousCount = before;
    return ok;
}

// --- NamedEvent ---------------------------------------------------------------

bool NamedEvent::create(const QString& name, bool manualReset, bool initialState, bool* alreadyExisted)
{
    const bool ok = m_segment.open("event", name, sizeof(EventBlock), NamedSegment::Mode::CreateOrOpen,
                                   [=](void* p) {
                                       auto* b = static_cast<EventBlock*>(p);
                                       b->signaled = initialState ? 1 : 0;
                                       b->manualReset = manualReset ? 1 : 0;
                                       return initMutex(&b->mutex, false) && initCondition(&b->changed);
                                   });
    if (alreadyExisted)
        *alreadyExisted = ok && m_segment.existed();
    return ok;
}

bool NamedEvent::open(const QString& name)
{
    return m_segment.open("event", name, sizeof(EventBlock), NamedSegment::Mode::OpenExisting);
}

bool NamedEvent::set()
{
    if (!isValid())
        return false;
    auto* b = static_cast<EventBlock*>(m_segment.data());
    if (!lockInner(&b->mutex, nullptr))
        return false;
    b->signaled = 1;
    // Wakes all waiters in both modes. With automatic reset the first to get the mutex clears the
    // flag, and the others find it clear and sleep again.
    pthread_cond_broadcast(&b->changed);
    pthread_mutex_unlock(&b->mutex);
    return true;
}

bool NamedEvent::reset()
{
    if (!isValid())
        return false;
    auto* b = static_cast<EventBlock*>(m_segment.data());
    if (!lockInner(&b->mutex, nullptr))
        return false;
    b->signaled = 0;
    pthread_mutex_unlock(&b->mutex);
    return true;
}

bool NamedEvent::wait(int timeoutMs)
{
    if (!isValid())
        return false;
    auto* b = static_cast<EventBlock*>(m_segment.data());
    const timespec deadline = deadlineAfter(timeoutMs < 0 ? 0 : timeoutMs);
    const timespec* limit = timeoutMs < 0 ? nullptr : &deadline;
    if (!lockInner(&b->mutex, limit))
        return false;
    while (!b->signaled && waitCondition(&b->changed, &b->mutex, limit)) {
    }
    const bool passed = b->signaled != 0;
    // Cleared under the same lock that saw it set, so two waiters cannot pass on one set. Sets do
    // not add up: two before a wait let one waiter through.
    if (passed && !b->manualReset)
        b->signaled = 0;
    pthread_mutex_unlock(&b->mutex);
    return passed;
}

// --- SharedMemory -------------------------------------------------------------

bool SharedMemory::create(const QString& name, std::size_t size, bool* alreadyExisted)
{
    // No initialiser is needed, as a new segment is already zeroed. Size 0 is refused by the
    // segment.
    const bool ok = m_segment.open("shm", name, size, NamedSegment::Mode::CreateOrOpen);
    if (alreadyExisted)
        *alreadyExisted = ok && m_segment.existed();
    return ok;
}

bool SharedMemory::open(const QString& name, std::size_t size)
{
    return m_segment.open("shm", name, size, NamedSegment::Mode::OpenExisting);
}

} // namespace nomi::platform
