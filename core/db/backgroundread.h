#pragma once
// BackgroundRead: a window's read of the café database off the GUI thread.
//
// The work runs on a thread of its own, reads on a connection of its own
// (a DAL it makes there with NewReadDal: NewLongReadDAL of the program's
// DAL with a bound that suits a read over a long period) and gives back
// what to do with its result; that runs on the GUI thread, unless the
// window stopped waiting (Stop, a new read, the window's end) before it came
// back: a late result is dropped, and the read's connection is interrupted,
// so that the worker ends at once even on a server that does not answer.
//
// The exit stops every read still running, interrupts its connection (the
// interrupts side by side, each on a thread of its own: one that must ask
// the server holds up no other) and joins its worker, waiting kExitLimit at
// most in all: a read whose
// connection could not be cut (CADODatabase::Interrupt found neither its
// socket nor an answer of the server to a KILL, as on a hung server
// whose socket is not known) is not waited for longer: it is logged, and it
// ends with its statement bound or with the program. Workers are never
// detached; the list that holds them outlives the program's objects.
//
// A read that fails is never shown as an empty result: the work takes the
// failure of its read (ReadFailureOf, on the worker) and the window says it
// in the desk's words (ReadFailureText, on the GUI thread).
//
// GUI thread only, apart from the work itself and NewReadDal.

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/db/nomidal.h"

namespace nomi::core {

// The bound of each statement of a read on its own connection: a query over
// a long period may rightly take longer than the program's pool allows its
// statements (the cashier can stop waiting at any time).
inline constexpr int kLongReadStatementSeconds = 120;

// How long the exit waits in all for the reads it stops.
inline constexpr std::chrono::milliseconds kExitLimit{3000};

// For the work on a read's worker: a DAL of one connection of its own on the
// data source of `source` (NewLongReadDAL with the bound above), which a
// Stop of the read or the program's exit interrupts. Keep the pointer in the
// work while the read runs. Also usable outside a read (nothing then stops
// it but its bound).
std::shared_ptr<CNomiDAL> NewReadDal(const CNomiDAL& source);
// The same on a connection string (a window that knows only that).
std::shared_ptr<CNomiDAL> NewReadDal(const QString& connectionString);

// How a read failed, taken on the worker right after the failed read.
struct ReadFailure {
    // CNomiDAL::Failure; NoFailure: the read ran.
    int kind = CNomiDAL::NoFailure;
    // The server's number and words where it refused (a set-up fault or a
    // statement it would not run); empty where it did not answer.
    QString reason;
    bool Failed() const { return kind != CNomiDAL::NoFailure; }
};

// The failure of the last read on `dal` of this thread (CNomiDAL::
// LastFailure / LastError, and the DAL's outage kind and reason). Call
// CNomiDAL::ClearLastError before the read.
ReadFailure ReadFailureOf(const CNomiDAL& dal);

// What the cashier is told of a failed read: the database does not answer;
// it is set up wrongly (with the server's reason); or it refused the query
// (with the server's words). Empty for no failure.
QString ReadFailureText(const ReadFailure& failure);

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

    // Runs on the GUI thread when the window stops waiting: the result came
    // (after it was delivered) or Stop was called.
    std::function<void()> onFinished;

    // The read's state, shared with its worker.
    struct Ticket {
        std::atomic<bool> stopped{false};
        // The read waiting for it (GUI thread only; null once it stopped).
        BackgroundRead* owner = nullptr;
        // The databases the work made (NewReadDal), interrupted when the
        // read is stopped.
        std::mutex dalMutex;
        std::vector<std::weak_ptr<CNomiDAL>> dals;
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

// Stops every read under way (their results are dropped, their connections
// interrupted) and waits up to `limit` for their workers, joining those
// that ended. True when none runs any more. The exit does this with
// kExitLimit, after which no read starts.
bool StopAllBackgroundReads(std::chrono::milliseconds limit);

} // namespace nomi::core
