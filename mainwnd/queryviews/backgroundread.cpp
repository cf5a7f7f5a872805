#include "mainwnd/queryviews/backgroundread.h"

#include "platform/toolkit/handover.h"

#include <QCoreApplication>

#include <algorithm>
#include <condition_variable>
#include <list>
#include <system_error>
#include <thread>

namespace nomi::mainwnd {

namespace {

// One worker: its thread, joined once it is done or at the exit, and its
// read, which the exit stops.
struct Worker {
    std::thread thread;
    std::shared_ptr<BackgroundRead::Ticket> ticket;
    bool done = false;
};

// The workers of every view. Never destroyed: the exit joins them first.
struct Workers {
    std::mutex mutex;
    std::condition_variable idle;
    std::list<Worker> list;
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

// The read of the work running on this thread (a worker's), for the
// databases it makes.
thread_local BackgroundRead::Ticket* t_ticket = nullptr;

// Joins the workers that are done (under the workers' lock).
void joinDone(Workers& w)
{
    for (auto it = w.list.begin(); it != w.list.end();) {
        if (it->done) {
            it->thread.join();
            it = w.list.erase(it);
        } else {
            ++it;
        }
    }
}

void stopAllAtExit()
{
    Workers& w = workers();
    std::unique_lock lock(w.mutex);
    w.closed = true;
    // Each read's connection is interrupted: its worker ends at once, also
    // on a server that does not answer.
    for (Worker& worker : w.list)
        worker.ticket->Stop();
    w.idle.wait(lock, [&w] { return w.running == 0; });
    joinDone(w);
}

} // namespace

ViewReadDal::ViewReadDal(const QString& connectionString) : m_dal(connectionString, 1)
{
    m_dal.SetStatementTimeout(kViewReadStatementSeconds);
    m_dal.SetInterruptible(true);
    if (BackgroundRead::Ticket* ticket = t_ticket) {
        std::lock_guard lock(ticket->dalMutex);
        ticket->dals.push_back(&m_dal);
    }
}

ViewReadDal::~ViewReadDal()
{
    if (BackgroundRead::Ticket* ticket = t_ticket) {
        std::lock_guard lock(ticket->dalMutex);
        ticket->dals.erase(std::remove(ticket->dals.begin(), ticket->dals.end(), &m_dal), ticket->dals.end());
    }
}

void BackgroundRead::Ticket::Stop()
{
    stopped = true;
    std::lock_guard lock(dalMutex);
    for (CNomiDAL* dal : dals)
        dal->InterruptAll();
}

BackgroundRead::~BackgroundRead()
{
    giveUp();
}

void BackgroundRead::giveUp()
{
    if (!m_ticket)
        return;
    m_ticket->owner = nullptr;
    m_ticket->Stop();
    m_ticket.reset();
}

bool BackgroundRead::Start(Work work)
{
    // The read under way is given up without a word: the new one takes its
    // place.
    giveUp();
    Workers& w = workers();
    auto ticket = std::make_shared<Ticket>();
    ticket->owner = this;
    bool hook = false;
    {
        std::lock_guard lock(w.mutex);
        if (w.closed)
            return false;
        joinDone(w);
        hook = !w.exitHooked && QCoreApplication::instance() != nullptr;
        w.exitHooked = w.exitHooked || hook;
        Worker* worker = &w.list.emplace_back();
        worker->ticket = ticket;
        try {
            worker->thread = std::thread([worker, ticket, work = std::move(work)] {
                t_ticket = ticket.get();
                Deliver deliver;
                if (!ticket->stopped)
                    deliver = work(ticket->stopped);
                t_ticket = nullptr;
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
                worker->done = true;
                --w.running;
                w.idle.notify_all();
            });
        } catch (const std::system_error&) {
            w.list.pop_back();
            return false;
        }
        ++w.running;
    }
    if (hook)
        qAddPostRoutine(stopAllAtExit);
    m_ticket = std::move(ticket);
    return true;
}

void BackgroundRead::Stop()
{
    if (!m_ticket)
        return;
    giveUp();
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

int RunningBackgroundReads()
{
    Workers& w = workers();
    std::lock_guard lock(w.mutex);
    return w.running;
}

} // namespace nomi::mainwnd
