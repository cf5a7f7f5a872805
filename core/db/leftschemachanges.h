#pragma once
// CLeftSchemaChanges: the changes of the desk's own schema that the
// start-up update left because another session held their table (an index
// that the desk's row locks need: without activemember's, every credit
// waits for every other desk's). They are tried again while the desk runs,
// on a thread of their own, every interval: each try opens a connection of
// its own, waits for the table's lock as briefly as the update did (so
// that no other session's reads and writes queue behind it for long), and
// closes it. A change made is logged and dropped; one that fails for
// another reason is logged and left for the next start. Nothing is tried
// while the program's DAL knows the database to be away.
//
// Held by the program's CNomiDAL (CNomiDAL::RetryLeftChange); the
// destructor cuts the connection of a try under way (the server then rolls
// its ALTER back) and joins the thread.

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class CNomiDAL;

class CLeftSchemaChanges {
public:
    CLeftSchemaChanges(const CNomiDAL& program, std::chrono::milliseconds interval);
    ~CLeftSchemaChanges();
    CLeftSchemaChanges(const CLeftSchemaChanges&) = delete;
    CLeftSchemaChanges& operator=(const CLeftSchemaChanges&) = delete;

    // Tried again from one interval on; a change already waiting is not
    // added twice.
    void Add(const QString& sql, const QString& what, std::chrono::seconds lockWait);
    // What still waits (each change's `what`).
    QStringList Pending() const;

private:
    struct Change {
        QString sql;
        QString what;
        std::chrono::seconds lockWait;
    };
    enum class Outcome { Made, Busy, Failed };
    void run();
    Outcome attempt(const Change& change);

    const CNomiDAL& m_program;
    const std::chrono::milliseconds m_interval;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_running = false;
    QList<Change> m_changes;
    // The DAL of the try under way, cut by the destructor.
    std::shared_ptr<CNomiDAL> m_current;
    std::thread m_thread;
};
