#pragma once
// BackgroundRead: a view's read of the café database off the GUI thread.
//
// The work runs on a thread of its own (with a connection of its own: a
// CNomiDAL it makes there) and gives back what to do with its result; that
// runs on the GUI thread, unless the view stopped waiting (Stop, a new
// read, the view's end) before it came back: a late result is dropped. The
// worker is never cut short: it ends on its own within its statements'
// bound, using only what it owns. The exit waits a few seconds at most for
// the workers still running (WaitForBackgroundReads).
//
// GUI thread only, apart from the work itself.

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace nomi::mainwnd {

// The bound of each statement of a view's read on its own connection: a
// query over a long period may rightly take longer than the program's pool
// allows its statements (the cashier can stop waiting at any time).
inline constexpr int kViewReadStatementSeconds = 120;

class BackgroundRead {
public:
    // Runs on the GUI thread with the read's result.
    using Deliver = std::function<void()>;
    // Runs on the worker; `stopped` turns true when nobody waits any more.
    using Work = std::function<Deliver(const std::atomic<bool>& stopped)>;

    BackgroundRead() = default;
    // Stops waiting; the worker ends on its own.
    ~BackgroundRead();
    BackgroundRead(const BackgroundRead&) = delete;
    BackgroundRead& operator=(const BackgroundRead&) = delete;

    // Starts the work on a worker; a read still waited for is given up
    // first. False (nothing runs) when no worker can be started.
    bool Start(Work work);
    // Stops waiting for the read under way: its result is dropped.
    void Stop();
    bool IsRunning() const { return m_ticket != nullptr; }

    // Runs on the GUI thread when the view stops waiting: the result came
    // (after it was delivered) or Stop was called.
    std::function<void()> onFinished;

private:
    struct Ticket {
        std::atomic<bool> stopped{false};
        // The read waiting for it (GUI thread only; null once it stopped).
        BackgroundRead* owner = nullptr;
    };
    void deliver(const Deliver& result);

    std::shared_ptr<Ticket> m_ticket;
};

// Waits up to `bound` for the workers still running; those still running
// then deliver nothing. The program's exit calls it (once the application
// object goes); true when none was left running.
bool WaitForBackgroundReads(std::chrono::milliseconds bound);
// How many workers run now (tests).
int RunningBackgroundReads();

} // namespace nomi::mainwnd
