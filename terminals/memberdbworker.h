#pragma once
// CMemberDbWorker: the database work of the terminal side, on a thread of
// its own, so that the terminal server's stream on the GUI thread never
// waits on the database: the rows of one online-member list (table
// activemember), the messages typed at the terminals and the names of the
// members that the terminal list and the online-member list show.
//
// Callers never wait: each call queues the work and wakes the thread, under
// a lock that is never held across a database call.
//
// Rows and messages are written in the order they were handed in. One that
// the database could not take stays at the head of the queue and is tried
// again after a pause, so nothing is lost while the database is away and a
// member's later row never lands before an earlier one. One that the server
// refuses for good (a value it will never take) is logged and dropped: it
// would hold back every row behind it. A row write takes the member as the
// list holds it when it runs, so a write of a member queued while an
// earlier one still waits to start adds nothing and is not queued.
//
// Name reads go apart from the rows: one per member however often it is
// asked for, tried again after a pause (or as soon as the local data has
// answered again) when the read failed. The name goes back to the list,
// which hands it to the GUI thread.
//
// Stop asks the thread to end: it goes on writing the rows and messages
// still queued while the database takes them, for at most the drain time,
// then logs what it leaves and ends. Pending name reads are dropped.

#include <QHash>
#include <QList>
#include <QSet>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "core/db/accountrecords.h"
#include "platform/toolkit/thread.h"

class CActiveMemberList;

namespace nomi::terminals {
class ILocalData;
}

class CMemberDbWorker : public CThread {
public:
    explicit CMemberDbWorker(CActiveMemberList& list);
    // Stops and joins the thread.
    ~CMemberDbWorker() override;

    // ---- work (any thread; never waits) ----
    // Writes the member's row as the list holds it then (update, insert
    // when the table has none).
    void SaveRow(int memberId);
    // Inserts the member's row (replacing a row of its net id).
    void InsertRow(int memberId);
    void DeleteRow(int memberId);
    // Stores the message through the local data given.
    void AddClientShortMsg(const CClientShortMsgInfo& message, nomi::terminals::ILocalData* data);
    // Reads the member's name from the local data given; the list receives
    // it (CActiveMemberList::TakeMemberName).
    void ReadMemberName(int memberId, nomi::terminals::ILocalData* data);
    // Drops the name reads not started yet (the local data changed).
    void DropNameReads();

    // ---- settings ----
    // The pause after a failed write or read before it is tried again (2 s).
    void SetRetryPause(std::chrono::milliseconds pause);
    // How long Stop goes on writing what is queued (3 s).
    void SetDrainTime(std::chrono::milliseconds drain);

    // ---- state (tests, benchmarks) ----
    // Rows and messages waiting (the one being written included).
    int PendingWrites() const;
    int PendingNameReads() const;
    // Waits until nothing is queued or being done; false when the time
    // ran out first. Not for the GUI thread of the program.
    bool WaitUntilIdle(std::chrono::milliseconds timeout);

    // Asks the thread to end and joins it (see above).
    void Stop();

protected:
    void Run() override;

private:
    enum class Kind { Save, Insert, Delete, Message };
    struct Job {
        Kind kind = Kind::Save;
        int memberId = 0;
        quint64 seq = 0;
        CClientShortMsgInfo message;
        nomi::terminals::ILocalData* data = nullptr;
    };
    enum class Outcome { Done, Retry, Dropped };

    void Queue(Job job);
    void Wake();
    // One job or read, outside the lock.
    Outcome Write(const Job& job);
    bool ReadName(int memberId, nomi::terminals::ILocalData* data);
    // The rows and messages left at the end, to the log.
    void LogLeftOver();
    static QString Describe(const Job& job);

    CActiveMemberList& m_list;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    bool m_started = false;
    std::deque<Job> m_jobs;
    quint64 m_nextSeq = 1;
    // Members whose last queued job is a row write not started yet.
    QHash<int, quint64> m_waitingSave;
    QList<int> m_names;
    QSet<int> m_nameSet;
    QHash<int, nomi::terminals::ILocalData*> m_nameData;
    bool m_busy = false;
    std::chrono::milliseconds m_retryPause{2000};
    std::chrono::milliseconds m_drainTime{3000};
};
