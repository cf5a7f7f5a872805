#include "mainwnd/queryviews/backgroundread.h"

#include "platform/toolkit/handover.h"

#include <QCoreApplication>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace nomi::mainwnd {

namespace {

// The workers of every view. Never destroyed: a worker still running at
// the very end of the program may reach it.
struct Workers {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
    // The application object is going: nothing is delivered any more.
    bool closed = false;
    bool exitHooked = false;
};

Workers& workers()
{
    static Workers* const w = new Workers;
    return *w;
}

void waitAtExit()
{
    WaitForBackgroundReads(std::chrono::seconds(3));
    Workers& w = workers();
    std::lock_guard lock(w.mutex);
    w.closed = true;
}

} // namespace

BackgroundRead::~BackgroundRead()
{
    if (m_ticket) {
        m_ticket->stopped = true;
        m_ticket->owner = nullptr;
    }
}

bool BackgroundRead::Start(Work work)
{
    if (m_ticket) {
        // The read under way is given up without a word: the new one takes
        // its place.
        m_ticket->stopped = true;
        m_ticket->owner = nullptr;
        m_ticket.reset();
    }
    Workers& w = workers();
    bool hook = false;
    {
        std::lock_guard lock(w.mutex);
        if (w.closed)
            return false;
        hook = !w.exitHooked && QCoreApplication::instance() != nullptr;
        w.exitHooked = w.exitHooked || hook;
        ++w.running;
    }
    if (hook)
        qAddPostRoutine(waitAtExit);
    auto ticket = std::make_shared<Ticket>();
    ticket->owner = this;
    try {
        std::thread([ticket, work = std::move(work)] {
            Deliver deliver;
            if (!ticket->stopped)
                deliver = work(ticket->stopped);
            Workers& w = workers();
            std::lock_guard lock(w.mutex);
            QCoreApplication* app = QCoreApplication::instance();
            if (!w.closed && app != nullptr && !ticket->stopped) {
                nomi::platform::PostToThreadOf(app, [ticket, deliver = std::move(deliver)] {
                    // GUI thread: the view may have stopped waiting since
                    // the worker looked.
                    if (ticket->stopped || ticket->owner == nullptr)
                        return;
                    ticket->owner->deliver(deliver);
                });
            }
            --w.running;
            w.idle.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        std::lock_guard lock(w.mutex);
        --w.running;
        w.idle.notify_all();
        return false;
    }
    m_ticket = std::move(ticket);
    return true;
}

void BackgroundRead::Stop()
{
    if (!m_ticket)
        return;
    m_ticket->stopped = true;
    m_ticket->owner = nullptr;
    m_ticket.reset();
    if (onFinished)
        onFinished();
}

void BackgroundRead::deliver(const Deliver& result)
{
    m_ticket.reset();
    if (result)
        result();
    if (onFinished)
        onFinished();
}

bool WaitForBackgroundReads(std::chrono::milliseconds bound)
{
    Workers& w = workers();
    std::unique_lock lock(w.mutex);
    return w.idle.wait_for(lock, bound, [&w] { return w.running == 0; });
}

int RunningBackgroundReads()
{
    Workers& w = workers();
    std::lock_guard lock(w.mutex);
    return w.running;
}

} // namespace nomi::mainwnd
