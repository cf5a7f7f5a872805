#pragma once
// The fast lane's ticker: the latest payments made through the café's
// Zantle service, fetched from the center every ten minutes on a thread of
// its own.
//
// The thread asks `fetch` for the ticker text (nothing when the request
// failed: the ticker keeps its last text) and hands a new text to
// `deliver`, which must not block (the bar queues it to its window). It
// waits between requests on a condition, so Stop returns as soon as the
// request under way is done; the destructor stops and joins.

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class CActiveMember;
class CThirdPartPayListMethod;

namespace nomi::mainwnd {

// The ticker text of a ThirdPartPayList answer: one line per record (the
// online member's class and name, the time "MM-DD hh:mm:ss", the business
// and "金额:%.2f"), each followed by "|". `findMember` gives the online
// member of a member id (false: not online, empty texts).
QString TickerText(const CThirdPartPayListMethod& answer,
                   const std::function<bool(int memberId, CActiveMember& out)>& findMember);

class CTickerThread {
public:
    using Fetch = std::function<std::optional<QString>()>;
    using Deliver = std::function<void(const QString&)>;

    static constexpr std::chrono::milliseconds kDefaultPeriod{600000};

    CTickerThread() = default;
    ~CTickerThread();
    CTickerThread(const CTickerThread&) = delete;
    CTickerThread& operator=(const CTickerThread&) = delete;

    // The wait between two requests (ten minutes).
    void SetPeriod(std::chrono::milliseconds period);
    // Starts the thread once; the first request is made at once. False when
    // it runs already.
    bool Start(Fetch fetch, Deliver deliver);
    // Asks the thread to end without waiting for it.
    void RequestStop();
    // Asks and waits for the end.
    void Stop();
    bool IsRunning() const;

private:
    void run();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::chrono::milliseconds m_period = kDefaultPeriod;
    Fetch m_fetch;
    Deliver m_deliver;
    std::thread m_thread;
};

} // namespace nomi::mainwnd
