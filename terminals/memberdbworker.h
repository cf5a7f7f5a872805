#pragma once
// CMemberDbWorker: the database work of the terminal side, on a thread of
// its own, so that the terminal server's stream on the GUI thread never
// waits on the database: the rows of one online-member list (table
// activemember), the messages typed at the terminals (table shortmessage)
// and the names of the members that the terminal list and the online-member
// list show.
//
// Callers never wait: each call queues the work and wakes the thread, under
// a lock that is never held across a database call.
//
// Work is written in the order it was handed in, in two lanes that do not
// wait for each other: the online-member rows, first in first out for each
// member, and the messages, first in first out. One that the database could
// not take stays queued and is tried again after a pause, so nothing is lost
// while the database is away and a member's later row never lands before an
// earlier one; the rest go on where the fault is not theirs:
// - the database away (no connection, the link lost): everything pauses;
// - the database not set up for the table (a right, the table or a column
//   missing): that lane pauses, and the cashier is told once for each fault
//   (the server's reason), through the cashier's message box as the kept
//   rows of the center's work tell theirs; told again should it come back
//   after the lane wrote a row;
// - any other fault (a lock held by another session): the member's rows, or
//   the messages, pause; the other members' rows go on.
// One that the server refuses for good (a value it will never take) is
// logged and dropped: it would hold back every row behind it. A row write
// takes the member as the list holds it when it runs, so a write of a
// member queued while an earlier one still waits to start adds nothing and
// is not queued. A row write whose answer was lost is safe to run again:
// the list writes the desks' money under the member's turn with a
// once-only key, and looks the key up before it writes anything again
// (CActiveMemberList::UpdateDbRow).
//
// Each message is given a once-only key when it is queued (kept with it in
// the file below): written again after a write whose answer was lost, it is
// stored once.
//
// Name reads go apart from the rows: one per member however often it is
// asked for, tried again after a pause (or as soon as the local data has
// answered again) when the read failed. The name goes back to the list,
// which hands it to the GUI thread.
//
// Stop asks the thread to end: it goes on writing the rows and messages
// still queued while the database takes them, for at most the drain time.
// Then the messages still unsent are kept in the message file, when one is
// set (KeepUnsentMessagesIn), and sent at the next start; the rows left are
// logged. Pending name reads are dropped.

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

    // ---- the message file ----
    // Client messages unsent at Stop are kept in `path` (a list of JSON
    // objects, saved whole), and those an earlier run kept there are queued
    // now, with their keys, for `data`; the file goes once they are all
    // stored. A file that cannot be read is moved aside (logged) and kept.
    // The number of messages taken from the file. Only the first call
    // counts.
    int KeepUnsentMessagesIn(const QString& path, nomi::terminals::ILocalData* data);
    // NomiConfig/PendingMessages.json in the work folder.
    static QString ProgramMessageFile();

    // ---- settings ----
    // The pause after a failed write or read before it is tried again (2 s).
    void SetRetryPause(std::chrono::milliseconds pause);
    // How long Stop goes on writing what is queued (3 s).
    void SetDrainTime(std::chrono::milliseconds drain);

    // ---- state (tests, benchmarks) ----
    // Rows and messages waiting (the one being written included).
    int PendingWrites() const;
    int PendingMessages() const;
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
    // The two lanes: the online-member rows and the messages.
    enum Lane { RowLane = 0, MessageLane = 1, LaneCount = 2 };
    struct Job {
        Kind kind = Kind::Save;
        int memberId = 0;
        quint64 seq = 0;
        CClientShortMsgInfo message;
        nomi::terminals::ILocalData* data = nullptr;
        bool fromFile = false; // kept in the message file by an earlier run
    };
    enum class Outcome { Done, Retry, Dropped };
    // How a write that is to be tried again failed.
    enum class Fault { Away, MisSet, Other };
    using Clock = std::chrono::steady_clock;

    static Lane LaneOf(const Job& job) { return job.kind == Kind::Message ? MessageLane : RowLane; }
    void Queue(Job job);
    void Wake();
    // One job or read, outside the lock. With Retry, how it failed and the
    // database's words.
    Outcome Write(const Job& job, Fault* fault, QString* error);
    bool ReadName(int memberId, nomi::terminals::ILocalData* data);
    // The queued job to write next (under m_mutex): the first whose lane and
    // member do not pause at `now` (-1 when none); `next` gets the earliest
    // time one of them may be written.
    int NextJob(Clock::time_point now, Clock::time_point* next) const;
    // After a write (under m_mutex, which it may release to log, tell and
    // touch the file): the job leaves the queue or pauses.
    void Settle(std::unique_lock<std::mutex>& lock, const Job& job, Outcome outcome, Fault fault, const QString& error,
                bool draining);
    // The messages left at the end to the message file, the rows to the log.
    void KeepLeftOver(std::unique_lock<std::mutex>& lock);
    static QString Describe(const Job& job);
    // The cashier's words for the row or message.
    static QString DescribeForCashier(const Job& job);
    static void TellCashier(const QString& text);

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

    // The pauses after failed writes (under m_mutex): of everything (the
    // database away), of a lane, of a member's rows. While draining at the
    // end a paused lane or member is not tried again.
    Clock::time_point m_allAfter{};
    Clock::time_point m_laneAfter[LaneCount]{};
    QHash<int, Clock::time_point> m_memberAfter;
    // For each lane: the fault logged while its writes fail (empty: none),
    // and the set-up fault the cashier was told of.
    QString m_laneFault[LaneCount];
    QString m_laneTold[LaneCount];

    // The message file, and how many of the messages taken from it are
    // still queued.
    QString m_messageFile;
    int m_fileLeft = 0;
};
