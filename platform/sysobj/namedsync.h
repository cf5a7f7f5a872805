#pragma once
// Named mutex, semaphore and event shared between the processes of the
// current user. Names may carry the "Global\" or "Local\" prefix (see
// objectname.h). Each object lives in a NamedSegment: it exists while one
// process has it open, and one whose users all died is made afresh.
//
// Time-outs are in milliseconds; a negative time-out waits without limit.

#include "platform/sysobj/namedsegment.h"

#include <QString>

#include <thread>

namespace nomi::platform {

// A mutex owned by a thread; the owning thread may lock it again (each lock
// needs its unlock). A thread or process that ends while it owns the mutex
// releases it as abandoned: the next lock gets it with LockResult::Abandoned.
//
// Closing (or destroying) the object releases the locks that the closing
// thread holds through it: a mutex must not stay locked in memory that is no
// longer mapped.
class NamedMutex {
public:
    enum class LockResult { Acquired, Abandoned, TimedOut, Failed };

    NamedMutex() = default;
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;
    ~NamedMutex() { close(); }
    // Creates the mutex or opens the existing one of that name.
    bool create(const QString& name, bool* alreadyExisted = nullptr);
    // Opens an existing mutex only.
    bool open(const QString& name);
    void close();
    bool isValid() const { return m_segment.isOpen(); }
    const QString& errorString() const { return m_segment.errorString(); }

    LockResult lock(int timeoutMs = -1);
    // Owned afterwards when Acquired or Abandoned.
    bool tryLock() { return owns(lock(0)); }
    bool unlock();

    static bool owns(LockResult r) { return r == LockResult::Acquired || r == LockResult::Abandoned; }

private:
    NamedSegment m_segment;
    std::thread::id m_owner;  // the thread that holds m_depth locks through this object
    int m_depth = 0;
};

// A counting semaphore with a maximum count.
class NamedSemaphore {
public:
    NamedSemaphore() = default;
    // Creates it with the initial and maximum counts, or opens the existing
    // one (whose counts stay as they are).
    bool create(const QString& name, long initialCount, long maximumCount,
                bool* alreadyExisted = nullptr);
    bool open(const QString& name);
    void close() { m_segment.close(); }
    bool isValid() const { return m_segment.isOpen(); }
    const QString& errorString() const { return m_segment.errorString(); }

    // Takes one count; false when the time ran out (or the object is invalid).
    bool acquire(int timeoutMs = -1);
    // Gives back `count`; false (and nothing changed) when that would exceed
    // the maximum. *previousCount receives the count before.
    bool release(long count = 1, long* previousCount = nullptr);

private:
    NamedSegment m_segment;
};

// An event: manual reset (stays set until reset, wakes every waiter) or
// automatic reset (a successful wait resets it, one waiter passes per set).
class NamedEvent {
public:
    NamedEvent() = default;
    bool create(const QString& name, bool manualReset, bool initialState,
                bool* alreadyExisted = nullptr);
    bool open(const QString& name);
    void close() { m_segment.close(); }
    bool isValid() const { return m_segment.isOpen(); }
    const QString& errorString() const { return m_segment.errorString(); }

    bool set();
    bool reset();
    // True when the event was (or became) set within the time.
    bool wait(int timeoutMs = -1);

private:
    NamedSegment m_segment;
};

// Named shared memory, mapped read-write, zero-filled when made.
class SharedMemory {
public:
    SharedMemory() = default;
    // Creates it with `size` bytes, or opens the existing one, which must be
    // at least that large.
    bool create(const QString& name, std::size_t size, bool* alreadyExisted = nullptr);
    // Opens an existing one only; size 0 maps all of it.
    bool open(const QString& name, std::size_t size = 0);
    void close() { m_segment.close(); }
    bool isValid() const { return m_segment.isOpen(); }
    const QString& errorString() const { return m_segment.errorString(); }

    void* data() const { return m_segment.data(); }
    std::size_t size() const { return m_segment.size(); }

private:
    NamedSegment m_segment;
};

} // namespace nomi::platform
