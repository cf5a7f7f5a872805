#pragma once
// The bundle-time offers of every member class, loaded from the center on
// a worker thread after each cashier login and kept for the whole program.
//
// A load builds the new list aside and swaps it in whole under the lock,
// so a reader never sees a half-built list: readers take a copy
// (GetOffers) or look one offer up (FindOffer). A login while a load runs
// only marks "load again"; the worker runs one more pass when it ends, and
// the caller never waits. Stop (at program exit, before the center link
// goes) ends the worker between two requests and joins it.

#include "members/bundletime/bundletimeitem.h"

#include <QList>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CCurrentCashier;
struct CMemberClassInfo;

class CNetbarBundleTime {
public:
    // What a load reaches; empty members take the program's current cashier
    // (its net-bar configuration's class table and mustSynchronize flag, its
    // BundleTimeList operation) and SynchronizeCashRegister.
    struct Sources {
        std::function<QList<int>()> classIds;
        // The offers of one class; false when the center refused or failed.
        std::function<bool(int classId, QList<CBundleTimeItem>& offers)> fetch;
        std::function<bool()> mustSynchronize;
        std::function<int()> synchronize;
        std::function<void(const QString&)> log;
    };

    explicit CNetbarBundleTime(Sources sources = {});
    ~CNetbarBundleTime();

    CNetbarBundleTime(const CNetbarBundleTime&) = delete;
    CNetbarBundleTime& operator=(const CNetbarBundleTime&) = delete;

    // The program's loader, created on first use; DestroyInstance stops and
    // joins it.
    static CNetbarBundleTime* GetInstance();
    static void DestroyInstance();

    // Starts a load (or marks one more when a load runs). Nothing after Stop.
    void Start();
    // Stops the worker between two requests (an unfinished load is dropped)
    // and joins it. Start does nothing afterwards.
    void Stop();
    void RequestStop();
    void Join();

    QList<CBundleTimeItem> GetOffers() const;
    int GetCount() const;
    // The first offer of this class and id; false when none.
    bool FindOffer(int classId, int bundleId, CBundleTimeItem& out) const;

    // Loads finished so far, and a wait (bounded) until no load runs.
    int CompletedLoads() const;
    bool WaitIdle(std::chrono::milliseconds limit);

    // The offers of one class from the center through the current
    // cashier's BundleTimeList (the default fetch).
    static bool FetchFromCenter(int classId, QList<CBundleTimeItem>& offers);

    // One load, on the calling thread: every class in table order.
    // Returns 1 (0 when stopped part-way, the list unchanged).
    int LoadOffers();

private:
    void run();
    bool stopRequested() const;

    Sources m_sources;
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    QList<CBundleTimeItem> m_offers;
    std::thread m_thread;
    bool m_running = false;
    bool m_loadAgain = false;
    bool m_stop = false;
    int m_completed = 0;
};
