#include "core/db/backgroundread.h"

#include "core/db/dblog.h"
#include "core/text/stringcontainer.h"
#include "core/util/textformat.h"
#include "platform/toolkit/handover.h"

#include <QCoreApplication>

#include <algorithm>
#include <condition_variable>
#include <list>
#include <system_error>
#include <thread>

namespace nomi::core {

namespace {

// One worker: its thread, joined once it is done or at the exit, and its
// read, which the exit stops.
struct Worker {
    std::thread thread;
    std::shared_ptr<BackgroundRead::Ticket> ticket;
    bool done = false;
};

// The workers of every window. Never destroyed: a worker the exit could not
// end in its limit keeps its entry (and its thread object) to the end.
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
thread_local std::shared_ptr<BackgroundRead::Ticket> t_ticket;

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

// Runs ticket->Stop() on a thread of its own, kept in the workers' list
// (joined once done, or by the exit); inline when no thread can be had.
void stopOffThisThread(const std::shared_ptr<BackgroundRead::Ticket>& ticket)
{
    Workers& w = workers();
    {
        std::lock_guard lock(w.mutex);
        joinDone(w);
        Worker* worker = &w.list.emplace_back();
        worker->ticket = ticket;
        try {
            worker->thread = std::thread([worker, ticket] {
                ticket->Stop();
                Workers& w = workers();
                std::lock_guard lock(w.mutex);
                worker->done = true;
                --w.running;
                w.idle.notify_all();
            });
            ++w.running;
            return;
        } catch (const std::system_error&) {
            w.list.pop_back();
        }
    }
    ticket->Stop();
}

bool stopAll(std::chrono::milliseconds limit, bool close)
{
    Workers& w = workers();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<std::shared_ptr<BackgroundRead::Ticket>> reads;
    {
        std::lock_guard lock(w.mutex);
        w.closed = w.closed || close;
        for (Worker& worker : w.list)
            reads.push_back(worker.ticket);
    }
    // Each read's connection is interrupted: its worker ends at once, also
    // on a server that does not answer. The interrupts run side by side,
    // each on a thread of its own counted with the workers: one that must
    // ask the server (a side connect and a KILL, a few seconds on a hung
    // server) holds up no other, and all of them end within the limit or
    // are left to end by themselves.
    for (const std::shared_ptr<BackgroundRead::Ticket>& read : reads)
        stopOffThisThread(read);
    std::unique_lock lock(w.mutex);
    const bool ended = w.idle.wait_until(lock, deadline, [&w] { return w.running == 0; });
    joinDone(w);
    if (!ended)
        dbLog(QStringLiteral("BackgroundRead - %1 read(s) of the database or interrupt(s) of them could not be "
                             "ended within %2 ms: their connection could not be interrupted; each ends with its "
                             "statement bound (%3 s) or with the program.")
                  .arg(w.running)
                  .arg(limit.count())
                  .arg(kLongReadStatementSeconds));
    return ended;
}

void stopAllAtExit()
{
    stopAll(kExitLimit, true);
}

// The server's words of a driver's error text, without the marks the
// driver puts before them ("[42S02] [ma-3.1.15][10.11.6-MariaDB]Table ...
// doesn't exist" -> "Table ... doesn't exist").
QString serverWords(const QString& error)
{
    QString words = error.trimmed();
    while (words.startsWith(u'[')) {
        const qsizetype close = words.indexOf(u']');
        if (close < 0)
            break;
        words = words.mid(close + 1).trimmed();
    }
    return words.isEmpty() ? error.trimmed() : words;
}

void registerWithRead(const std::shared_ptr<CNomiDAL>& dal)
{
    const std::shared_ptr<BackgroundRead::Ticket> ticket = t_ticket;
    if (!ticket)
        return;
    bool stopped = false;
    {
        std::lock_guard lock(ticket->dalMutex);
        ticket->dals.push_back(dal);
        stopped = ticket->stopped;
    }
    // Stopped while the work made it: it connects no more.
    if (stopped)
        dal->InterruptAll();
}

} // namespace

std::shared_ptr<CNomiDAL> NewReadDal(const CNomiDAL& source)
{
    std::shared_ptr<CNomiDAL> dal = source.NewLongReadDAL(std::chrono::seconds(kLongReadStatementSeconds));
    dal->SetInterruptible(true);
    registerWithRead(dal);
    return dal;
}

std::shared_ptr<CNomiDAL> NewReadDal(const QString& connectionString)
{
    // A DAL connects only when used: this one only lends its data source.
    const CNomiDAL source(connectionString, 1);
    return NewReadDal(source);
}

namespace {

// Why a read failed, for the log.
QString readFailureCause(int kind)
{
    switch (kind) {
    case CNomiDAL::Unreachable:
        return QStringLiteral("the database does not answer");
    case CNomiDAL::LinkLost:
        return QStringLiteral("the link to the database broke");
    case CNomiDAL::MisSet:
        return QStringLiteral("the database is not set up right");
    default:
        return QStringLiteral("the database refused it");
    }
}

}  // namespace

ReadFailure ReadFailureOf(const CNomiDAL& dal)
{
    ReadFailure failure;
    failure.kind = CNomiDAL::LastFailure();
    const bool away = dal.GetDBState() == CNomiDAL::DBUnreachable;
    // A read whose statement found no answer turns the read's own DAL
    // unreachable, also where the operation kept no error of its own.
    if (failure.kind == CNomiDAL::NoFailure && away)
        failure.kind = CNomiDAL::Unreachable;
    if (failure.kind == CNomiDAL::NoFailure)
        return failure;
    if (away && dal.GetOutageKind() == CNomiDAL::MisSet) {
        failure.kind = CNomiDAL::MisSet;
        failure.reason = dal.GetOutageReason();
    } else if (away && failure.kind != CNomiDAL::MisSet) {
        // No connection could be had: the server did not answer.
        failure.kind = CNomiDAL::Unreachable;
    }
    // The server's words only where it answered: a link that is gone has
    // only the driver's (or the DAL's own), which the desk says in its own.
    if (failure.reason.isEmpty() && failure.kind != CNomiDAL::Unreachable && failure.kind != CNomiDAL::LinkLost)
        failure.reason = serverWords(CNomiDAL::LastError());
    // The log keeps why, in the library's (or the server's) own words; a
    // read the DAL refused itself has said so already.
    const bool refusedByTheDal = failure.kind == CNomiDAL::PermanentFailure && CNomiDAL::LastErrorNumber() == 0;
    if (!refusedByTheDal) {
        const QString error = CNomiDAL::LastError().isEmpty() ? failure.reason : CNomiDAL::LastError();
        dbLog(QStringLiteral("A read of the database failed, %1: %2").arg(readFailureCause(failure.kind), error));
    }
    return failure;
}

QString ReadFailureText(const ReadFailure& failure)
{
    switch (failure.kind) {
    case CNomiDAL::NoFailure:
        return {};
    case CNomiDAL::Unreachable:
    case CNomiDAL::LinkLost:
        return LoadTextOr(9832, QStringLiteral("本地数据库没有响应，查询未完成，请稍后再试。"));
    case CNomiDAL::MisSet:
        return nomi::util::formatText(
            LoadFormat(9833, QStringLiteral("本地数据库设置有误，查询未完成，请通知管理员：%s")), failure.reason);
    default:
        break;
    }
    if (failure.reason.isEmpty())
        return LoadTextOr(9832, QStringLiteral("本地数据库没有响应，查询未完成，请稍后再试。"));
    return nomi::util::formatText(LoadFormat(9834, QStringLiteral("本地数据库拒绝了查询：%s")), failure.reason);
}

void BackgroundRead::Ticket::Stop()
{
    stopped = true;
    std::vector<std::shared_ptr<CNomiDAL>> live;
    {
        std::lock_guard lock(dalMutex);
        for (const std::weak_ptr<CNomiDAL>& dal : dals) {
            if (std::shared_ptr<CNomiDAL> d = dal.lock())
                live.push_back(std::move(d));
        }
    }
    // Without the lock: the work may be making another DAL meanwhile (it
    // sees `stopped` and interrupts that one itself).
    for (const std::shared_ptr<CNomiDAL>& dal : live)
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
    // The result is dropped from now on; the interrupt of its connection
    // runs on a thread of its own (it may ask the server to end the
    // statement), joined as the workers are.
    m_ticket->stopped = true;
    stopOffThisThread(m_ticket);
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
                t_ticket = ticket;
                Deliver deliver;
                if (!ticket->stopped)
                    deliver = work(ticket->stopped);
                t_ticket.reset();
                Workers& w = workers();
                std::lock_guard lock(w.mutex);
                QCoreApplication* app = QCoreApplication::instance();
                if (!w.closed && app != nullptr && !ticket->stopped) {
                    nomi::platform::PostToThreadOf(app, [ticket, deliver = std::move(deliver)] {
                        // GUI thread: the window may have stopped waiting
                        // since the worker looked.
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

bool StopAllBackgroundReads(std::chrono::milliseconds limit)
{
    return stopAll(limit, false);
}

} // namespace nomi::core
