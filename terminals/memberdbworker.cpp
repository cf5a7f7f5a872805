#include "terminals/memberdbworker.h"

#include "core/db/nomidal.h"
#include "terminals/activememberlist.h"
#include "terminals/neighbours.h"

#include <QStringList>

using namespace nomi::terminals;

namespace {

using Clock = std::chrono::steady_clock;

// While name reads pause after a failure, how often the local data is asked
// whether it has answered again.
constexpr std::chrono::milliseconds kAnswerPoll{250};

} // namespace

CMemberDbWorker::CMemberDbWorker(CActiveMemberList& list) : m_list(list) {}

CMemberDbWorker::~CMemberDbWorker()
{
    Stop();
}

void CMemberDbWorker::SetRetryPause(std::chrono::milliseconds pause)
{
    std::lock_guard lock(m_mutex);
    m_retryPause = pause;
}

void CMemberDbWorker::SetDrainTime(std::chrono::milliseconds drain)
{
    std::lock_guard lock(m_mutex);
    m_drainTime = drain;
}

void CMemberDbWorker::Wake()
{
    // Under m_mutex. The thread is started with the first work.
    if (!m_started) {
        m_started = true;
        Start();
    }
    m_wake.notify_all();
}

void CMemberDbWorker::Queue(Job job)
{
    std::lock_guard lock(m_mutex);
    if (IsStopRequested())
        return;
    job.seq = m_nextSeq++;
    if (job.kind == Kind::Save) {
        // The waiting write will take the member as the list holds it then.
        if (m_waitingSave.contains(job.memberId))
            return;
        m_waitingSave.insert(job.memberId, job.seq);
    } else if (job.kind != Kind::Message) {
        // A write queued after this one must not be folded into one before.
        m_waitingSave.remove(job.memberId);
    }
    m_jobs.push_back(std::move(job));
    Wake();
}

void CMemberDbWorker::SaveRow(int memberId)
{
    Job job;
    job.kind = Kind::Save;
    job.memberId = memberId;
    Queue(std::move(job));
}

void CMemberDbWorker::InsertRow(int memberId)
{
    Job job;
    job.kind = Kind::Insert;
    job.memberId = memberId;
    Queue(std::move(job));
}

void CMemberDbWorker::DeleteRow(int memberId)
{
    Job job;
    job.kind = Kind::Delete;
    job.memberId = memberId;
    Queue(std::move(job));
}

void CMemberDbWorker::AddClientShortMsg(const CClientShortMsgInfo& message, ILocalData* data)
{
    if (!data)
        return;
    Job job;
    job.kind = Kind::Message;
    job.memberId = message.memberId;
    job.message = message;
    job.data = data;
    Queue(std::move(job));
}

void CMemberDbWorker::ReadMemberName(int memberId, ILocalData* data)
{
    if (!data)
        return;
    std::lock_guard lock(m_mutex);
    if (IsStopRequested() || m_nameSet.contains(memberId))
        return;
    m_nameSet.insert(memberId);
    m_names.append(memberId);
    m_nameData.insert(memberId, data);
    Wake();
}

void CMemberDbWorker::DropNameReads()
{
    std::lock_guard lock(m_mutex);
    m_names.clear();
    m_nameSet.clear();
    m_nameData.clear();
    m_idle.notify_all();
}

int CMemberDbWorker::PendingWrites() const
{
    std::lock_guard lock(m_mutex);
    return int(m_jobs.size());
}

int CMemberDbWorker::PendingNameReads() const
{
    std::lock_guard lock(m_mutex);
    return int(m_names.size());
}

bool CMemberDbWorker::WaitUntilIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, timeout, [this] { return m_jobs.empty() && m_names.isEmpty() && !m_busy; });
}

void CMemberDbWorker::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        RequestStop();
        m_wake.notify_all();
    }
    Terminate(CThread::kInfinite);
}

QString CMemberDbWorker::Describe(const Job& job)
{
    switch (job.kind) {
    case Kind::Save: return QStringLiteral("row of MemberID=%1").arg(job.memberId);
    case Kind::Insert: return QStringLiteral("new row of MemberID=%1").arg(job.memberId);
    case Kind::Delete: return QStringLiteral("removal of MemberID=%1").arg(job.memberId);
    case Kind::Message:
        return QStringLiteral("client message of %1 at %2 (MemberID=%3): %4")
            .arg(job.message.termId, job.message.sendTime)
            .arg(job.message.memberId)
            .arg(job.message.msgBody);
    }
    return QString();
}

CMemberDbWorker::Outcome CMemberDbWorker::Write(const Job& job)
{
    CNomiDAL::ClearLastError();
    bool ok = false;
    try {
        switch (job.kind) {
        case Kind::Save: ok = m_list.WriteRowNow(CActiveMemberList::RowWrite::Save, job.memberId); break;
        case Kind::Insert: ok = m_list.WriteRowNow(CActiveMemberList::RowWrite::Insert, job.memberId); break;
        case Kind::Delete: ok = m_list.WriteRowNow(CActiveMemberList::RowWrite::Delete, job.memberId); break;
        case Kind::Message: ok = job.data->AddClientShortMsg(job.message); break;
        }
    } catch (...) {
        ok = false;
    }
    if (ok)
        return Outcome::Done;
    if (CNomiDAL::LastFailure() == CNomiDAL::PermanentFailure) {
        writeLog(QStringLiteral("The database refuses the %1 for good: dropped (%2)")
                     .arg(Describe(job), CNomiDAL::LastError()));
        return Outcome::Dropped;
    }
    return Outcome::Retry;
}

bool CMemberDbWorker::ReadName(int memberId, ILocalData* data)
{
    const quint64 stamp = MemberNameStamp();
    QString name;
    bool ok = false;
    try {
        ok = data->GetMemberName(memberId, name);
    } catch (...) {
        ok = false;
    }
    if (ok)
        m_list.TakeMemberName(memberId, name, stamp);
    return ok;
}

void CMemberDbWorker::Run()
{
    Clock::time_point rowsAfter{};
    Clock::time_point namesAfter{};
    unsigned long long answersAtFailure = 0;
    bool rowsFailing = false;
    bool namesFailing = false;

    std::unique_lock lock(m_mutex);
    while (!IsStopRequested()) {
        const Clock::time_point now = Clock::now();
        const bool rowReady = !m_jobs.empty() && now >= rowsAfter;
        bool nameReady = !m_names.isEmpty() && now >= namesAfter;
        if (!nameReady && !m_names.isEmpty() && namesFailing) {
            // The local data answered meanwhile: no need to sit out the pause.
            ILocalData* data = m_nameData.value(m_names.first());
            lock.unlock();
            const bool answered = data && data->AnswerCount() != answersAtFailure;
            lock.lock();
            nameReady = answered && !m_names.isEmpty();
        }
        if (!rowReady && !nameReady) {
            Clock::time_point until = Clock::time_point::max();
            if (!m_jobs.empty())
                until = std::min(until, rowsAfter);
            if (!m_names.isEmpty())
                until = std::min(until, namesFailing ? std::min(namesAfter, now + kAnswerPoll) : namesAfter);
            m_idle.notify_all();
            if (until == Clock::time_point::max())
                m_wake.wait(lock);
            else
                m_wake.wait_until(lock, until);
            continue;
        }

        if (rowReady) {
            const Job job = m_jobs.front();
            if (job.kind == Kind::Save) {
                const auto it = m_waitingSave.constFind(job.memberId);
                if (it != m_waitingSave.constEnd() && *it == job.seq)
                    m_waitingSave.remove(job.memberId);
            }
            m_busy = true;
            lock.unlock();
            const Outcome outcome = Write(job);
            lock.lock();
            m_busy = false;
            QString note;
            if (outcome == Outcome::Retry) {
                if (!rowsFailing)
                    note = QStringLiteral("The database does not take the %1: kept and written when it answers")
                               .arg(Describe(job));
                rowsFailing = true;
                rowsAfter = Clock::now() + m_retryPause;
            } else {
                if (rowsFailing)
                    note = QStringLiteral("The database takes the online-member rows again (%1 waiting)")
                               .arg(m_jobs.size() - 1);
                rowsFailing = false;
                if (!m_jobs.empty() && m_jobs.front().seq == job.seq)
                    m_jobs.pop_front();
            }
            if (!note.isEmpty()) {
                lock.unlock();
                writeLog(note);
                lock.lock();
            }
        }

        if (!m_names.isEmpty() && (Clock::now() >= namesAfter || nameReady) && !IsStopRequested()) {
            const int memberId = m_names.first();
            ILocalData* data = m_nameData.value(memberId);
            m_busy = true;
            lock.unlock();
            const bool ok = ReadName(memberId, data);
            const unsigned long long answers = ok ? 0 : data->AnswerCount();
            lock.lock();
            m_busy = false;
            if (ok) {
                namesFailing = false;
                namesAfter = Clock::time_point{};
                // Dropped meanwhile when the set no longer holds it.
                if (m_nameSet.remove(memberId)) {
                    m_names.removeOne(memberId);
                    m_nameData.remove(memberId);
                }
            } else {
                const bool first = !namesFailing;
                namesFailing = true;
                answersAtFailure = answers;
                namesAfter = Clock::now() + m_retryPause;
                if (first) {
                    lock.unlock();
                    writeLog(QStringLiteral("Member names cannot be read now: read again later"));
                    lock.lock();
                }
            }
        }
        m_idle.notify_all();
    }

    // Stopping: what is queued goes on being written while the database
    // takes it, for at most the drain time.
    m_names.clear();
    m_nameSet.clear();
    m_nameData.clear();
    const Clock::time_point drainEnd = Clock::now() + m_drainTime;
    while (!m_jobs.empty() && Clock::now() < drainEnd) {
        const Job job = m_jobs.front();
        m_busy = true;
        lock.unlock();
        const Outcome outcome = Write(job);
        lock.lock();
        m_busy = false;
        if (outcome == Outcome::Retry)
            break;
        m_jobs.pop_front();
    }
    LogLeftOver();
    m_jobs.clear();
    m_waitingSave.clear();
    m_idle.notify_all();
}

void CMemberDbWorker::LogLeftOver()
{
    // Under m_mutex.
    if (m_jobs.empty())
        return;
    writeLog(QStringLiteral("Exit while the database does not answer: %1 online-member rows and messages not written")
                 .arg(m_jobs.size()));
    for (const Job& job : m_jobs)
        writeLog(QStringLiteral("Not written: ") + Describe(job));
}
