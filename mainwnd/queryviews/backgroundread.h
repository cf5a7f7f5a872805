#pragma once
// BackgroundRead: a view's read of the café database off the GUI thread.
//
// The work runs on a thread of its own (with a connection of its own: a
// ViewReadDal it makes there) and gives back what to do with its result;
// that runs on the GUI thread, unless the view stopped waiting (Stop, a new
// read, the view's end) before it came back: a late result is dropped, and
// the read's connection is interrupted, so that the worker ends at once
// even on a server that does not answer. The exit interrupts the reads
// still running and joins their workers (a read whose connection cannot be
// interrupted, as one through a local socket, is waited for to its bound).
//
// GUI thread only, apart from the work itself.

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/db/nomidal.h"

namespace nomi::mainwnd {

// The bound of each statement of a view's read on its own connection: a
// query over a long period may rightly take longer than the program's pool
// allows its statements (the cashier can stop waiting at any time).
inline constexpr int kViewReadStatementSeconds = 120;

// The database of a view's read, made by the work on its worker: a DAL of
// one connection on the given data source with the bound above, which a
// Stop of the read or the program's exit interrupts.
class ViewReadDal {
public:
    explicit ViewReadDal(const QString& connectionString);
    ~ViewReadDal();
    ViewReadDal(const ViewReadDal&) = delete;
    ViewReadDal& operator=(const ViewReadDal&) = delete;
    CNomiDAL* operator->() { return &m_dal; }

private:
    CNomiDAL m_dal;
};

class BackgroundRead {
public:
    // Runs on the GUI thread with the read's result.
    using Deliver = std::function<void()>;
    // Runs on the worker; `stopped` turns true when nobody waits any more.
    using Work = std::function<Deliver(const std::atomic<bool>& stopped)>;

    BackgroundRead() = default;
    // Stops waiting (as Stop, without onFinished).
    ~BackgroundRead();
    BackgroundRead(const BackgroundRead&) = delete;
    BackgroundRead& operator=(const BackgroundRead&) = delete;

    // Starts the work on a worker; a read still waited for is given up
    // first. False (nothing runs) when no worker can be started.
    bool Start(Work work);
    // Stops waiting for the read under way: its result is dropped and its
    // connection interrupted.
    void Stop();
    bool IsRunning() const { return m_ticket != nullptr; }

    // Runs on the GUI thread when the view stops waiting: the result came
    // (after it was delivered) or Stop was called.
    std::function<void()> onFinished;

    // The read's state, shared with its worker.
    struct Ticket {
        std::atomic<bool> stopped{false};
        // The read waiting for it (GUI thread only; null once it stopped).
        BackgroundRead* owner = nullptr;
        // The databases the work made (ViewReadDal), interrupted when the
        // read is stopped.
        std::mutex dalMutex;
        std::vector<CNomiDAL*> dals;
        // Stops the read and interrupts its databases (any thread).
        void Stop();
    };

private:
    void deliver(const Deliver& result);
    void giveUp();

    std::shared_ptr<Ticket> m_ticket;
};

// How many workers run now (tests).
int RunningBackgroundReads();

} // namespace nomi::mainwnd
