#pragma once
// The card-event listener of issuers above version 0x0406: it owns the
// system-wide device lock, the window that receives card events, and a
// thread that runs from start() to stop(). Stopping sets a flag, wakes the
// thread and joins it; nothing is killed.

#include "devices/tolvex/readerport.h"

#include "platform/sysobj/namedsync.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace nomi::tolvex {

class Issuer;

class CardListener {
public:
    CardListener(CReaderPort& port, Issuer& issuer);
    ~CardListener();
    CardListener(const CardListener&) = delete;
    CardListener& operator=(const CardListener&) = delete;

    // Creates the device lock and starts the thread; false when the lock
    // cannot be made.
    bool start();
    // Sets the stop flag, wakes the thread and waits for it to end.
    void stop();
    bool running() const { return m_thread.joinable(); }

    void setWindow(std::uint32_t window) { m_window.store(window); }
    std::uint32_t window() const { return m_window.load(); }

private:
    void run();

    CReaderPort& m_port;
    Issuer& m_issuer;
    platform::NamedMutex m_deviceLock;
    std::atomic<std::uint32_t> m_window{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace nomi::tolvex
