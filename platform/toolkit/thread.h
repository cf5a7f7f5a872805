#pragma once
// CThread: a thread object that runs its body once per Start.
//
// The body is the virtual Run, or a callback with a context that the
// default Run calls. Threads are never killed: Terminate asks the body to
// stop (IsStopRequested / WaitForStop) and waits for it to end.
//
// A subclass that overrides Run must end the thread (Terminate or Wait) in
// its own destructor: the base destructor joins too, but by then the
// subclass's members are gone.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class CThread {
public:
    using Callback = void (*)(void* context);

    // Waiting without a limit.
    static constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

    CThread();
    CThread(Callback callback, void* context);
    virtual ~CThread();

    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Starts a new thread running the body once. The flags are accepted for
    // compatibility and must be 0. False when the body is still running
    // from an earlier Start or the thread cannot be created.
    bool Start(std::uint32_t flags = 0);

    // Blocks until the body has ended. Returns at once when the thread was
    // never started or was already waited for; from the thread's own body
    // it returns at once as well.
    void Wait();

    // Asks the body to stop and waits up to `milliseconds` for it to end
    // (kInfinite: no limit). True when the body has ended.
    bool Terminate(std::uint32_t milliseconds);

    bool IsRunning() const;

    // Asks the body to stop without waiting.
    void RequestStop();
    bool IsStopRequested() const;

    // The CThread whose body runs on the calling thread; null elsewhere.
    static const CThread* Current();

    // For the body: waits up to the given time, returning early and true as
    // soon as a stop was requested; false when the time passed without one.
    bool WaitForStop(std::chrono::milliseconds timeout);
    bool WaitForStop(std::uint32_t milliseconds)
    {
        return WaitForStop(std::chrono::milliseconds(milliseconds));
    }

protected:
    // The thread body. The default calls the callback with its context.
    virtual void Run();

private:
    void body();
    void join();

    Callback m_callback = nullptr;
    void* m_context = nullptr;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_running = false;
    bool m_stop = false;

    std::mutex m_joinMutex;
    std::thread m_thread;
};
