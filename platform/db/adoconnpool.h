#pragma once
// CADODBConnPool: a fixed number of connections on one data source, each
// handed to one user at a time.
//
// Allocate gives a free connection, opening it first when it is closed (a
// connection that cannot be opened is still handed out: its database is not
// open, and the caller releases it). When every connection is in use,
// Allocate waits until one is released or the allocate time-out passes, and
// then gives null. The ODBC handles may move between threads, so a
// connection opened on one thread may be used on another.

#include <QString>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/db/adodatabase.h"

class CADODBConnPool;

class CADODBConnInfo {
public:
    CADODatabase* GetConn() { return &m_database; }

    // Gives the connection back to the pool. Further calls do nothing.
    void Release();

    // Closes the connection; the next Allocate that picks it opens it anew.
    void Disconnect() { m_database.Close(); }

private:
    friend class CADODBConnPool;
    explicit CADODBConnInfo(CADODBConnPool* pool) : m_pool(pool) {}

    CADODBConnPool* m_pool;
    CADODatabase m_database;
    bool m_inUse = false;
};

class CADODBConnPool {
public:
    CADODBConnPool(unsigned count, const QString& connectionString);
    virtual ~CADODBConnPool();

    CADODBConnPool(const CADODBConnPool&) = delete;
    CADODBConnPool& operator=(const CADODBConnPool&) = delete;

    CADODBConnInfo* Allocate();

    void SetAllocateTimeout(std::chrono::milliseconds timeout);
    void SetLoginTimeout(int seconds);

    unsigned GetCount() const { return unsigned(m_connections.size()); }
    unsigned GetInUseCount() const;
    const QString& GetConnectionString() const { return m_connectionString; }

private:
    friend class CADODBConnInfo;
    void release(CADODBConnInfo* info);

    QString m_connectionString;
    std::vector<std::unique_ptr<CADODBConnInfo>> m_connections;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::chrono::milliseconds m_allocateTimeout{30000};
    int m_loginTimeout = 10;
};
