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
// The listener never lets a transaction in between the bytes of one frame:
// a frame begun, and an arrival frame with the number that follows it, are
// read within one hold of the device lock. An event frame that a
// transaction finds where it waits for its own frames is handed here
// (setAside) and posted at the next pass as if the listener had read it.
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
#include <vector>

namespace nomi::tolvex {

class Issuer;

inline constexpr std::uint32_t kMsgCardIn = 1225;
inline constexpr std::uint32_t kMsgEvent2 = 1226;
inline constexpr std::uint32_t kMsgEvent3 = 1227;

// Length of the card number that follows an arrival frame on the issuers
// that send it.
inline constexpr std::size_t kArrivalNumberLength = 9;

// True when the four bytes are an event frame [0xFA][0xFE][code][0xAB].
bool IsEventFrame(const std::uint8_t* frame);
// True when an issuer of this version sends the card number after an
// arrival frame.
bool NumberFollowsArrival(std::uint16_t version);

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

    // An event frame a transaction read in place of its own frames, with the
    // card number that followed an arrival (null when it did not come whole
    // or none is sent). Posted at the next pass; thread-safe.
    void setAside(std::uint8_t code, const std::uint8_t* number);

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
    struct SetAside {
        std::uint8_t code = 0;
        bool haveNumber = false;
        std::uint8_t number[kArrivalNumberLength] = {};
    };

    // A few further reads, each after a short pause, until `have` reaches
    // `want`; false when stopped meanwhile.
    bool readMissing(std::uint8_t* into, std::size_t& have, std::size_t want);
    // Handles the set-aside events; false when stopped meanwhile.
    bool deliverSetAside();
    // taken: the arrival's number as already read, or null to read it
    // here. False when stopped meanwhile.
    bool handleEvent(std::uint8_t code, const SetAside* taken);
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
    std::mutex m_asideMutex;
    std::vector<SetAside> m_aside;
};

} // namespace nomi::tolvex
