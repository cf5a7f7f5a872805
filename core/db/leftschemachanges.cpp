/*
 * Retries schema statements one at a time on a background thread that Add starts when none is
 * running and that ends when the list is empty. run() takes the front change, has attempt()
 * execute it on a temporary CNomiDAL, and removes it unless the outcome is Busy. One mutex guards
 * the list, both flags and m_current, and it is not held while a statement runs.
 */
#include "core/db/leftschemachanges.h"

#include "core/db/dalsupport.h"
#include "core/db/dblog.h"
#include "core/db/nomidal.h"

#include <system_error>

namespace {

// The server's answers to a lock not had within the lock wait, and to an
// index whose name is taken (another desk's start made it meanwhile).
constexpr int kLockWaitTimeout = 1205;
constexpr int kDuplicateKeyName = 1061;

// The bound of a try's statements: the changes are small (an index of a
// table of the members online).
constexpr std::chrono::seconds kStatementBound{60};

} // namespace

CLeftSchemaChanges::CLeftSchemaChanges(const CNomiDAL& program, std::chrono::milliseconds interval)
    : m_program(program), m_interval(interval)
{
}

CLeftSchemaChanges::~CLeftSchemaChanges()
{
    {
        // attempt() checks m_stopping and publishes m_current under this same mutex, so either its
        // DAL is interrupted here or it sees the flag and runs nothing.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        if (m_current)
            m_current->InterruptAll();
    }
    // The mutex is released by now: run() must take it again to finish, so joining with it held
    // would deadlock.
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CLeftSchemaChanges::Add(const QString& sql, const QString& what, std::chrono::seconds lockWait)
{
    std::lock_guard lock(m_mutex);
    if (m_stopping)
        return;
    for (const Change& c : std::as_const(m_changes)) {
        if (c.sql == sql)
            return;
    }
    m_changes.append({sql, what, lockWait});
    // run() clears m_running under the mutex as its last step, so the join below, made with the
    // mutex held, cannot deadlock.
    if (m_running)
        return;
    // The thread of an earlier list ended when its list was done.
    if (m_thread.joinable())
        m_thread.join();
    m_running = true;
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        m_running = false;
        nomi::core::dbLog(QStringLiteral("CUpdateDBThread - %1 is not tried again in this run (no thread to be had); "
                                         "it is tried again at the next start.")
                              .arg(what));
        m_changes.clear();
    }
}

// A change being tried is still listed, since run() removes it only after the outcome.
QStringList CLeftSchemaChanges::Pending() const
{
    std::lock_guard lock(m_mutex);
    QStringList pending;
    for (const Change& c : m_changes)
        pending << c.what;
    return pending;
}

void CLeftSchemaChanges::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping && !m_changes.isEmpty()) {
        // Only stopping ends this wait early. With a 60 s interval, three changes need at least
        // 180 s.
        if (m_wake.wait_for(lock, m_interval, [this] { return m_stopping; }))
            break;
        // The server is away: nothing to try until it answers again.
        if (m_program.GetDBState() == CNomiDAL::DBUnreachable)
            continue;
        // Copied because Add may grow the list while the mutex is free.
        const Change change = m_changes.front();
        lock.unlock();
        const Outcome outcome = attempt(change);
        lock.lock();
        // A Busy change stays in front, so those behind it wait too.
        if (outcome == Outcome::Busy)
            continue;
        m_changes.removeIf([&change](const Change& c) { return c.sql == change.sql; });
    }
    m_running = false;
}

CLeftSchemaChanges::Outcome CLeftSchemaChanges::attempt(const Change& change)
{
    const std::shared_ptr<CNomiDAL> dal = m_program.NewLongReadDAL(kStatementBound);
    // Cut by the destructor: interruptible before its connection opens.
    dal->SetInterruptible(true);
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return Outcome::Busy;
        m_current = dal;
    }
    Outcome outcome = Outcome::Busy;
    CADODBConnInfo* info = nullptr;
    if (dal->GetDBConnInfo(info, true)) {
        CADODatabase* db = info->GetConn();
        // If the limit cannot be set, the change is not run and stays Busy, as it could otherwise
        // wait far longer for the table.
        if (nomi::core::dal::execute(db, QStringLiteral("set session lock_wait_timeout = ?"),
                                     {qint64(change.lockWait.count())}, "CUpdateDBThread::ExecuteSQL")) {
            const bool done = db->Execute(change.sql);
            const int error = db->GetErrorNumber();
            bool stopping = false;
            {
                std::lock_guard lock(m_mutex);
                stopping = m_stopping;
            }
            if (done || error == kDuplicateKeyName) {
                outcome = Outcome::Made;
                nomi::core::dbLog(QStringLiteral("CUpdateDBThread - %1, left at start-up (its table was in use), is "
                                                 "made now.")
                                      .arg(change.what));
            } else if (error != kLockWaitTimeout && db->IsOpen() && !stopping) {
                // A lock wait, a lost link or a shutdown says nothing against the statement
                // itself, so these stay Busy.
                outcome = Outcome::Failed;
                nomi::core::dbLog(QStringLiteral("CUpdateDBThread - %1, left at start-up, failed again: %2. It is "
                                                 "tried again at the next start.")
                                      .arg(change.what, db->GetErrorDescription()));
            }
        }
        info->Release();
    }
    // Declared after dal, this lock is released first, so the DAL is destroyed without the mutex
    // held.
    std::lock_guard lock(m_mutex);
    m_current.reset();
    return outcome;
}
