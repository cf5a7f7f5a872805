#pragma once
// The card-event listener of issuers above version 0x0406: it owns the
// system-wide device lock, the window that receives card events, and a
// thread that polls the port between transactions. Every 50 ms it reads up
// to 4 bytes under the device lock and looks for event frames
// [0xFA][0xFE][code][0xAB]: code 1 (a card arrived) posts 1225, codes 2 and
// 3 post 1226 and 1227 to the window. On issuers 0x0703 to 0x07FF the
// card's 9-byte proximity number follows an arrival; it goes into the
// issuer's card-number cache before 1225 is posted.
//
// Stopping sets a flag and wakes every pause and hold at once; the thread is
// joined, nothing is killed.

#include "devices/tolvex/readerport.h"

#include "platform/sysobj/namedsync.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace nomi::tolvex {

class Issuer;

inline constexpr std::uint32_t kMsgCardIn = 1225;
inline constexpr std::uint32_t kMsgEvent2 = 1226;
inline constexpr std::uint32_t kMsgEvent3 = 1227;

class CardListener {
public:
    // What the listener does besides reading the port; tests replace each
    // part. Empty members keep the real behaviour.
    struct Hooks {
        // Waits that many milliseconds; false when stopped meanwhile.
        std::function<bool(int ms)> pause;
        // The device lock: acquire within the time-out (true when held), release.
        std::function<bool(int ms)> acquire;
        std::function<void()> release;
        // Posts the message (wParam 0, lParam 0) to the window.
        std::function<void(std::uint32_t window, std::uint32_t message)> post;
    };

    CardListener(CReaderPort& port, Issuer& issuer);
    ~CardListener();
    CardListener(const CardListener&) = delete;
    CardListener& operator=(const CardListener&) = delete;

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    // Creates the device lock and starts the thread; false when the lock
    // cannot be made.
    bool start();
    // Sets the stop flag, wakes the thread and waits for it to end.
    void stop();
    bool running() const { return m_thread.joinable(); }

    void setWindow(std::uint32_t window) { m_window.store(window); }
    std::uint32_t window() const { return m_window.load(); }

    // One pass of the thread (without the pause that follows it).
    void pass();
    const std::uint8_t* buffer() const { return m_buffer; }
    std::size_t buffered() const { return m_count; }

private:
    void run();
    bool pause(int ms);
    bool acquire(int ms);
    void release();
    void post(std::uint32_t message);
    void handleEvent(std::uint8_t code);
    void drop(std::size_t n);

    CReaderPort& m_port;
    Issuer& m_issuer;
    Hooks m_hooks;
    platform::NamedMutex m_deviceLock;
    std::atomic<std::uint32_t> m_window{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;

    // Bytes read and not yet consumed; never more than 8.
    std::uint8_t m_buffer[16] = {};
    std::size_t m_count = 0;
};

} // namespace nomi::tolvex
