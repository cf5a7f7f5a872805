/*
 * Carries out database work for the online-member list on one thread of its own, so that callers
 * only queue a job and go on. Row writes, client messages and member-name reads wait in queues
 * guarded by m_mutex, and the thread, started with the first work, lets that lock go around
 * database calls. A failed write stays queued and pauses its member, its lane or everything,
 * depending on the fault. Stopping tries the queue once more for a limited time, then saves unsent
 * messages to a file, which is read back when KeepUnsentMessagesIn is called at a later start.
 */
#include "terminals/memberdbworker.h"

#include "center/cashier/cashierneighbours.h"
#include "core/db/nomidal.h"
#include "core/util/textformat.h"
#include "core/util/workfolder.h"
#include "platform/text/durablefile.h"
#include "terminals/activememberlist.h"
#include "terminals/neighbours.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QUuid>

using namespace nomi::terminals;

namespace {

// While name reads pause after a failure, how often the local data is asked
// whether it has answered again.
constexpr std::chrono::milliseconds kAnswerPoll{250};

// The texts of a set-up fault told to the cashier.
constexpr int kTextMisSet = 9619;        // "数据库设置有误，拒绝写入%s：%s ..." (row, reason)
// One of these three texts names the row in the first place of kTextMisSet; DescribeForCashier
// chooses it.
constexpr int kTextRowOnline = 9620;     // "在线用户记录（用户号%d）"
constexpr int kTextRowOnlineByAccount = 9647; // "在线用户记录（账号%s）"
constexpr int kTextRowMessage = 9621;    // "客户端消息（终端%s，%s）"

// Pairs the text in force with the built-in text of the same id, so formatText is handed both.
nomi::util::TextFormat terminalFormat(int id)
{
    return nomi::util::TextFormat{id, text(id), BuiltInTexts().Text(id)};
}

// A random key, given once to a message that comes without one. Retries and the copy in the
// message file then carry the same key.
QString newMessageKey()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A message as kept in the message file, and back.
QJsonObject messageToJson(const CClientShortMsgInfo& m)
{
    // The names written here must stay those messageFromJson reads. A renamed one would come back
    // empty or 0 from files already on disk.
    return QJsonObject{{QStringLiteral("key"), m.msgKey},         {QStringLiteral("id"), m.id},
                       {QStringLiteral("msgType"), m.msgType},    {QStringLiteral("memberId"), m.memberId},
                       {QStringLiteral("ip"), m.ip},              {QStringLiteral("termId"), m.termId},
                       {QStringLiteral("msgBody"), m.msgBody},    {QStringLiteral("sendTime"), m.sendTime}};
}

// A missing field, or one of the wrong type, becomes an empty text or 0 and not an error. The
// caller gives a new key where none was read.
CClientShortMsgInfo messageFromJson(const QJsonObject& o)
{
    CClientShortMsgInfo m;
    m.msgKey = o.value(QStringLiteral("key")).toString();
    m.id = o.value(QStringLiteral("id")).toInt();
    m.msgType = o.value(QStringLiteral("msgType")).toInt();
    m.memberId = o.value(QStringLiteral("memberId")).toInt();
    m.ip = o.value(QStringLiteral("ip")).toString();
    m.termId = o.value(QStringLiteral("termId")).toString();
    m.msgBody = o.value(QStringLiteral("msgBody")).toString();
    m.sendTime = o.value(QStringLiteral("sendTime")).toString();
    return m;
}

} // namespace

CMemberDbWorker::CMemberDbWorker(CActiveMemberList& list) : m_list(list) {}

// The thread works on m_list and on this object's members, so it has to be ended before they go.
CMemberDbWorker::~CMemberDbWorker()
{
    Stop();
}

// Counts from the next failure on; a pause already running keeps the end it was given.
void CMemberDbWorker::SetRetryPause(std::chrono::milliseconds pause)
{
    std::lock_guard lock(m_mutex);
    m_retryPause = pause;
}

// Run reads the value once, when the drain begins, so a change after that has no effect.
void CMemberDbWorker::SetDrainTime(std::chrono::milliseconds drain)
{
    std::lock_guard lock(m_mutex);
    m_drainTime = drain;
}

void CMemberDbWorker::Wake()
{
    // Under m_mutex. The thread is started with the first work.
    if (!m_started) {
        // Set and tested under m_mutex, so two callers queueing at once cannot both start the
        // thread.
        m_started = true;
        Start();
    }
    m_wake.notify_all();
}

// Jobs arriving after the stop request are discarded without a word, so the queue can only shrink
// during the drain.
void CMemberDbWorker::Queue(Job job)
{
    std::lock_guard lock(m_mutex);
    if (IsStopRequested())
        return;
    // The number identifies the job for its whole life. Settle finds it again by this number after
    // the lock was let go, and m_waitingSave uses it to tell one save of a member from another.
    job.seq = m_nextSeq++;
    if (job.kind == Kind::Save) {
        // The waiting write will take the member as the list holds it then.
        if (m_waitingSave.contains(job.memberId))
            return;
        // Two saves of member 7 in a row become one job. Save, delete, save stay three jobs,
        // because the delete takes the mark away and the second save is queued behind it.
        m_waitingSave.insert(job.memberId, job.seq);
    } else if (job.kind != Kind::Message) {
        // A write queued after this one must not be folded into one before.
        m_waitingSave.remove(job.memberId);
    }
    m_jobs.push_back(std::move(job));
    Wake();
}

// Only the member's number is queued, not the values. Many quick changes of one member therefore
// cost a single write as long as the first save is still waiting.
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

// Unlike a row, a message is copied whole into its job. The data object is kept as a plain pointer
// and has to live until the message is settled or the thread has ended.
void CMemberDbWorker::AddClientShortMsg(const CClientShortMsgInfo& message, ILocalData* data)
{
    if (!data)
        return;
    Job job;
    job.kind = Kind::Message;
    job.memberId = message.memberId;
    job.message = message;
    if (job.message.msgKey.isEmpty())
        job.message.msgKey = newMessageKey();
    job.data = data;
    Queue(std::move(job));
}

QString CMemberDbWorker::ProgramMessageFile()
{
    return nomi::core::workPath(QStringLiteral("NomiConfig/PendingMessages.json"));
}

// Returns how many messages were queued: 0 without a path or data, when a file is already in use,
// and when there is nothing readable to send. The messages go behind the jobs already waiting.
int CMemberDbWorker::KeepUnsentMessagesIn(const QString& path, ILocalData* data)
{
    if (path.isEmpty() || !data)
        return 0;
    {
        std::lock_guard lock(m_mutex);
        // The first file stays in use; a later call would otherwise queue its messages a second
        // time.
        if (!m_messageFile.isEmpty())
            return 0;
    }
    QList<CClientShortMsgInfo> kept;
    QFile file(path);
    if (file.exists()) {
        QString problem;
        if (!file.open(QIODevice::ReadOnly)) {
            problem = file.errorString();
        } else {
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
            file.close();
            if (error.error != QJsonParseError::NoError)
                problem = error.errorString();
            else if (!document.isArray())
                problem = QStringLiteral("not a list of messages");
            // After a parse error or for a document that is no list, array() is empty and the loop
            // does nothing.
            for (const QJsonValue& value : document.array()) {
                CClientShortMsgInfo m = messageFromJson(value.toObject());
                if (m.msgKey.isEmpty())
                    m.msgKey = newMessageKey();
                kept << m;
            }
        }
        if (!problem.isEmpty()) {
            // Nothing kept is destroyed: the file moves aside for the
            // administrator, and a new one is written at the exit.
            const QString aside = path + QStringLiteral(".unreadable-%1.json")
                                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")));
            const bool moved = nomi::platform::moveFileDurably(path, aside);
            writeLog(QStringLiteral("The file of unsent client messages %1 cannot be read (%2): %3")
                         .arg(path, problem, moved ? QStringLiteral("kept as ") + aside : QStringLiteral("left as it is")));
            // Returning before m_messageFile is set leaves it empty. KeepLeftOver then logs unsent
            // messages as not written and does not save them over the unreadable file.
            kept.clear();
            if (!moved)
                return 0; // not written over at the exit either
        }
    }
    // The path is taken even when no message was kept, because the exit needs it for new ones.
    std::lock_guard lock(m_mutex);
    m_messageFile = path;
    if (kept.isEmpty() || IsStopRequested())
        return 0;
    for (const CClientShortMsgInfo& m : kept) {
        Job job;
        job.kind = Kind::Message;
        job.memberId = m.memberId;
        job.message = m;
        job.data = data;
        // Marks the job as one the file still holds. The file stays on disk until the last of
        // these is settled, so a crash before that finds them there again.
        job.fromFile = true;
        job.seq = m_nextSeq++;
        m_jobs.push_back(std::move(job));
    }
    // Set under the same lock as the jobs, before the thread can settle one. With three messages
    // it runs 3, 2, 1, 0, and at 0 Settle removes the file.
    m_fileLeft = int(kept.size());
    Wake();
    writeLog(QStringLiteral("%1 client messages kept at the last exit are sent now").arg(kept.size()));
    return int(kept.size());
}

// Each member has at most one read waiting. The set answers the duplicate test, the list keeps the
// order and the map holds the source; a repeated request is ignored, its data pointer included.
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

// A read already running is not broken off; Run afterwards finds the number gone from m_nameSet.
// The waiters are woken because these reads may have been all they waited for.
void CMemberDbWorker::DropNameReads()
{
    std::lock_guard lock(m_mutex);
    m_names.clear();
    m_nameSet.clear();
    m_nameData.clear();
    m_idle.notify_all();
}

// Includes the job being written, which leaves the queue only in Settle, and client messages as
// well as rows.
int CMemberDbWorker::PendingWrites() const
{
    std::lock_guard lock(m_mutex);
    return int(m_jobs.size());
}

int CMemberDbWorker::PendingMessages() const
{
    std::lock_guard lock(m_mutex);
    return int(std::count_if(m_jobs.begin(), m_jobs.end(), [](const Job& j) { return j.kind == Kind::Message; }));
}

int CMemberDbWorker::PendingNameReads() const
{
    std::lock_guard lock(m_mutex);
    return int(m_names.size());
}

// False when the time runs out first. A paused job still counts as work, so the wait does not end
// while the database refuses it.
bool CMemberDbWorker::WaitUntilIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, timeout, [this] { return m_jobs.empty() && m_names.isEmpty() && !m_busy; });
}

// The lock has to be free again before Terminate, since Run needs it to finish its drain.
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
        // A member's words stay out of the log: their length only.
        return QStringLiteral("client message of %1 at %2 (MemberID=%3, %4 characters)")
            .arg(job.message.termId, job.message.sendTime)
            .arg(job.message.memberId)
            .arg(job.message.msgBody.size());
    }
    return QString();
}

// Settle calls this with m_mutex held, so the lookup must not come back into the methods here that
// take that lock.
QString CMemberDbWorker::DescribeForCashier(const Job& job)
{
    if (job.kind == Kind::Message)
        return nomi::util::formatText(terminalFormat(kTextRowMessage), job.message.termId, job.message.sendTime);
    // By the account the cashier knows, while the member is in the list.
    CActiveMemberRecord member;
    const auto members = nomi::center::cashierNeighbours().members;
    if (members && members->FindByMemberId(job.memberId, member) && !member.netId.isEmpty())
        return nomi::util::formatText(terminalFormat(kTextRowOnlineByAccount), member.netId);
    return nomi::util::formatText(terminalFormat(kTextRowOnline), job.memberId);
}

void CMemberDbWorker::TellCashier(const QString& text)
{
    // The cashier's message box: the program's hands the box to the GUI
    // thread by a queued call and returns at once.
    if (const auto desktop = nomi::center::cashierNeighbours().desktop)
        desktop->MsgBox(text);
}

// Runs without m_mutex. On Retry both fault and error are filled in; on Dropped only error is; on
// Done neither.
CMemberDbWorker::Outcome CMemberDbWorker::Write(const Job& job, Fault* fault, QString* error)
{
    // Otherwise a failure left by an earlier call could be taken for the reason of this one.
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
        // An exception counts as a refused write. If it got out, the job would not be settled and
        // m_busy would stay set.
        ok = false;
    }
    if (ok)
        return Outcome::Done;
    const int failure = CNomiDAL::LastFailure();
    *error = CNomiDAL::LastError();
    // Kept in the queue, such a write would fail at each try and hold up the later jobs of its
    // member or lane.
    if (failure == CNomiDAL::PermanentFailure) {
        writeLog(QStringLiteral("The database refuses the %1 for good: dropped (%2)").arg(Describe(job), *error));
        return Outcome::Dropped;
    }
    // While the database is away every write fails alike, whatever the
    // words: the outage is the pool's to tell.
    const bool away = job.kind == Kind::Message ? job.data->DatabaseAway()
                                                : m_list.dal()->GetDBState() == CNomiDAL::DBUnreachable;
    // The fault decides how much Settle pauses: Away stops the whole queue, MisSet the lane, and
    // Other a single member's rows or the message lane.
    if (away || failure == CNomiDAL::Unreachable || failure == CNomiDAL::LinkLost)
        *fault = Fault::Away;
    else if (failure == CNomiDAL::MisSet)
        *fault = Fault::MisSet;
    else
        *fault = Fault::Other;
    // Settle takes an empty m_laneFault to mean that the lane has no fault, so a failure without
    // words would be neither logged nor reported as over.
    if (error->isEmpty())
        *error = QStringLiteral("no reason given");
    return Outcome::Retry;
}

// Gives the index of the first job that may run now, or -1. With -1, next is the earliest end of a
// pause, or the maximum when there is no time to wait for.
int CMemberDbWorker::NextJob(Clock::time_point now, Clock::time_point* next) const
{
    *next = Clock::time_point::max();
    if (m_allAfter > now) {
        if (!m_jobs.empty())
            *next = m_allAfter;
        return -1;
    }
    // The first job of each lane and member is met first: a later one of
    // the same lane and member pauses as long as it does.
    for (size_t i = 0; i < m_jobs.size(); ++i) {
        const Job& job = m_jobs[i];
        Clock::time_point after = m_laneAfter[LaneOf(job)];
        // A member without an entry yields the clock's zero time and so adds no pause. Messages
        // depend on their lane alone.
        if (LaneOf(job) == RowLane)
            after = std::max(after, m_memberAfter.value(job.memberId));
        if (after == Clock::time_point::max())
            continue; // paused for the rest of the drain
        // With a save and a delete of member 5 paused for three seconds and an insert of member 8
        // behind them, the first two are passed over and index 2 is returned. Member 5's jobs keep
        // their order, and member 8 does not wait.
        if (after <= now)
            return int(i);
        *next = std::min(*next, after);
    }
    return -1;
}

// Enter with the lock held; it is held again on return, but may be let go in between. A retried
// job keeps its place in the queue, while a finished or dropped one is taken out.
void CMemberDbWorker::Settle(std::unique_lock<std::mutex>& lock, const Job& job, Outcome outcome, Fault fault,
                             const QString& error, bool draining)
{
    const Lane lane = LaneOf(job);
    QStringList notes;
    QString tell;
    bool removeFile = false;
    if (outcome == Outcome::Retry) {
        // The maximum time stands for no further try in this drain, which NextJob passes over
        // without offering it as a time to wait for.
        const Clock::time_point after = draining ? Clock::time_point::max() : Clock::now() + m_retryPause;
        if (fault == Fault::Away) {
            m_allAfter = after;
        } else if (fault == Fault::MisSet || lane == MessageLane) {
            // A message lane pauses as a whole on any of these faults, so no later message
            // overtakes the failed one.
            m_laneAfter[lane] = after;
        } else {
            m_memberAfter.insert(job.memberId, after);
        }
        // Logged once for each change of reason: ten tries failing with the same text give one
        // line.
        if (m_laneFault[lane] != error)
            notes << QStringLiteral("The database does not take the %1 (%2): kept and written when it answers")
                         .arg(Describe(job), error);
        m_laneFault[lane] = error;
        // m_laneTold outlasts m_laneFault: a dropped job clears the fault but not this text. The
        // cashier is therefore not told the same thing again until a write of the lane has
        // succeeded.
        if (fault == Fault::MisSet && m_laneTold[lane] != error) {
            m_laneTold[lane] = error;
            tell = nomi::util::formatText(terminalFormat(kTextMisSet), DescribeForCashier(job), error);
        }
    } else {
        // Searched by number, because other threads may have added jobs while the write ran
        // without the lock.
        const auto it = std::find_if(m_jobs.begin(), m_jobs.end(), [&job](const Job& j) { return j.seq == job.seq; });
        if (it != m_jobs.end())
            m_jobs.erase(it);
        if (!m_laneFault[lane].isEmpty())
            notes << (lane == MessageLane
                          ? QStringLiteral("The database takes the client messages again")
                          : QStringLiteral("The database takes the online-member rows again"));
        m_laneFault[lane].clear();
        if (outcome == Outcome::Done) {
            // The fault has passed: should it come back, it is told again.
            m_laneTold[lane].clear();
            m_laneAfter[lane] = {};
            m_allAfter = {};
            // The pause had run out already, or the job would not have been picked. Removing the
            // entry keeps the map from filling with members whose writes work again.
            m_memberAfter.remove(job.memberId);
        }
        // Dropped messages count too; otherwise one refused message would keep the file from being
        // removed.
        if (job.fromFile && --m_fileLeft == 0)
            removeFile = true;
    }
    if (notes.isEmpty() && tell.isEmpty() && !removeFile)
        return;
    const QString file = m_messageFile;
    // Logging, the message box and the file removal happen without the lock, so callers queueing
    // work do not wait for them.
    lock.unlock();
    for (const QString& note : notes)
        writeLog(note);
    if (!tell.isEmpty()) {
        writeLog(QStringLiteral("Told the cashier: ") + tell);
        TellCashier(tell);
    }
    if (removeFile && !nomi::platform::removeFileDurably(file))
        writeLog(QStringLiteral("The client messages kept at the last exit are stored, but %1 cannot be removed").arg(file));
    lock.lock();
}

bool CMemberDbWorker::ReadName(int memberId, ILocalData* data)
{
    // Taken before the read, so the stamp handed over with the name is no newer than the moment
    // the read began.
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

// Each round does at most one write and one name read, so a long queue of one does not hold up the
// other. After the stop request comes the drain, then KeepLeftOver.
void CMemberDbWorker::Run()
{
    Clock::time_point namesAfter{};
    unsigned long long answersAtFailure = 0;
    bool namesFailing = false;

    const auto writeJob = [this](std::unique_lock<std::mutex>& lock, int index, bool draining) {
        // A copy, since the queue can change while the lock is off during the write.
        const Job job = m_jobs[size_t(index)];
        if (job.kind == Kind::Save) {
            // The mark goes before the write starts, so a change made during it queues a new save.
            // The number is compared because the mark may belong to a later job: with save 1,
            // delete 2, save 3 waiting, job 1 must leave the mark of 3 alone.
            const auto it = m_waitingSave.constFind(job.memberId);
            if (it != m_waitingSave.constEnd() && *it == job.seq)
                m_waitingSave.remove(job.memberId);
        }
        m_busy = true;
        lock.unlock();
        Fault fault = Fault::Other;
        QString error;
        const Outcome outcome = Write(job, &fault, &error);
        lock.lock();
        // Busy until settled: Settle lets the lock go to log, tell and
        // remove the message file, and a wait for the work must not end
        // before that.
        Settle(lock, job, outcome, fault, error, draining);
        m_busy = false;
    };

    std::unique_lock lock(m_mutex);
    while (!IsStopRequested()) {
        const Clock::time_point now = Clock::now();
        Clock::time_point rowsAfter;
        const int ready = NextJob(now, &rowsAfter);
        bool nameReady = !m_names.isEmpty() && now >= namesAfter;
        if (!nameReady && !m_names.isEmpty() && namesFailing) {
            // The local data answered meanwhile: no need to sit out the pause.
            ILocalData* data = m_nameData.value(m_names.first());
            lock.unlock();
            const bool answered = data && data->AnswerCount() != answersAtFailure;
            lock.lock();
            // Checked again because DropNameReads may have emptied the list while the lock was
            // off.
            nameReady = answered && !m_names.isEmpty();
        }
        if (ready < 0 && !nameReady) {
            Clock::time_point until = rowsAfter;
            // While names are failing, the thread wakes at least every 250 ms to compare the
            // answer count, even if the retry pause is much longer.
            if (!m_names.isEmpty())
                until = std::min(until, namesFailing ? std::min(namesAfter, now + kAnswerPoll) : namesAfter);
            m_idle.notify_all();
            if (until == Clock::time_point::max())
                m_wake.wait(lock);
            else
                m_wake.wait_until(lock, until);
            // Everything is worked out afresh after waking, so waking early or for no reason does
            // no harm.
            continue;
        }

        // The index is still right even if the lock was let go above: other threads only append,
        // and jobs are erased on this thread alone.
        if (ready >= 0)
            writeJob(lock, ready, false);

        // The write may have taken long, so clock, list and stop request are looked at again. A
        // stop then goes to the drain without another name read.
        if (!m_names.isEmpty() && (Clock::now() >= namesAfter || nameReady) && !IsStopRequested()) {
            const int memberId = m_names.first();
            ILocalData* data = m_nameData.value(memberId);
            m_busy = true;
            lock.unlock();
            const bool ok = ReadName(memberId, data);
            // The count as it stands after the failure. A different count later means the local
            // data has answered something since.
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
                // Only the first of a run of failures is logged. The failed number stays at the
                // head of the list and is the next one tried.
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
    // takes it, for at most the drain time. A lane or member whose write
    // fails now is not tried again; the database away ends the drain.
    m_names.clear();
    m_nameSet.clear();
    m_nameData.clear();
    // Pauses from normal running are lifted, so a job that was waiting out a retry gets one more
    // try before the exit.
    m_allAfter = {};
    std::fill(std::begin(m_laneAfter), std::end(m_laneAfter), Clock::time_point{});
    m_memberAfter.clear();
    const Clock::time_point drainEnd = Clock::now() + m_drainTime;
    // The time is checked between writes only; one already under way runs to its end, even past
    // the limit.
    while (Clock::now() < drainEnd) {
        Clock::time_point next;
        const int index = NextJob(Clock::now(), &next);
        // Either the queue is empty or what is left has failed in this drain. Pauses set here do
        // not run out, so waiting would bring nothing.
        if (index < 0)
            break;
        writeJob(lock, index, true);
    }
    // Has to come before the queue is cleared, as it reads the leftovers from m_jobs.
    KeepLeftOver(lock);
    m_jobs.clear();
    m_waitingSave.clear();
    m_idle.notify_all();
}

// Client messages can be saved for a later start; rows have no such file and are only named in the
// log. Enter with the lock held; it is let go for the file and the log, then taken again.
void CMemberDbWorker::KeepLeftOver(std::unique_lock<std::mutex>& lock)
{
    QJsonArray messages;
    QStringList rows;
    QStringList all;
    for (const Job& job : m_jobs) {
        if (job.kind == Kind::Message)
            messages.append(messageToJson(job.message));
        else
            rows << Describe(job);
        all << Describe(job);
    }
    const QString file = m_messageFile;
    lock.unlock();

    // With two messages and one row left over, a successful save leaves one line to log as not
    // written. Without a file, or when saving fails, all three are logged.
    QStringList lost = rows;
    if (!messages.isEmpty() && !file.isEmpty()) {
        QString error;
        // Writing over an earlier file loses nothing still unsent, because its waiting messages
        // are in m_jobs and so in this list too.
        if (nomi::platform::saveFileDurably(file, QJsonDocument(messages).toJson(QJsonDocument::Indented), &error)) {
            writeLog(QStringLiteral("Exit while the database does not take them: %1 client messages kept in %2, "
                                    "sent at the next start")
                         .arg(messages.size())
                         .arg(file));
        } else {
            writeLog(QStringLiteral("The unsent client messages cannot be kept in %1 (%2)").arg(file, error));
            lost = all;
        }
    } else if (!messages.isEmpty()) {
        lost = all;
    }
    if (!lost.isEmpty()) {
        writeLog(QStringLiteral("Exit while the database does not answer: %1 online-member rows and messages not written")
                     .arg(lost.size()));
        for (const QString& line : lost)
            writeLog(QStringLiteral("Not written: ") + line);
    }
    lock.lock();
}
