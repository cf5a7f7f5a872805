/*
 * Polls the issuer's port on its own thread and turns event frames into window messages. The
 * thread alternates pass() with a short pause until it is stopped; pass() reads a few bytes under
 * the device lock, gathers them in a buffer and hands a complete event to handleEvent(). The
 * buffer belongs to whoever runs pass() and has no lock, while the window is atomic and the stop
 * flag is guarded by m_mutex because other threads set them. The port and the issuer are held by
 * reference and must outlive the thread.
 */
#include "devices/tolvex/listener.h"

#include "devices/tolvex/issuer.h"

#include "platform/winmsg/winmsg.h"

#include <QString>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace nomi::tolvex {

namespace {

constexpr int kPassPause = 50;
constexpr int kReadLockWait = 100;
constexpr int kHoldLockWait = 1000;
constexpr int kHold = 1000;
constexpr std::size_t kFrame = 4;
constexpr std::size_t kMostBuffered = 8;
constexpr std::uint8_t kHead = 0xFA;
constexpr std::uint8_t kEventMark = 0xFE;
constexpr std::uint8_t kTail = 0xAB;

} // namespace

CardListener::CardListener(CReaderPort& port, Issuer& issuer) : m_port(port), m_issuer(issuer) {}

CardListener::~CardListener() { stop(); }

bool CardListener::start() {
    if (!m_deviceLock.create(QString::fromLatin1(kDeviceMutexName)))
        return false;
    {
        std::lock_guard lock(m_mutex);
        // Clearing the flag lets a stopped listener be started again.
        m_stop = false;
    }
    // The previous thread must have been joined by stop() first: assigning over a std::thread that
    // is still joinable ends the program.
    m_thread = std::thread([this] { run(); });
    return true;
}

// May be called again, as the destructor does, since a joined thread is no longer joinable. It
// must not be called on the listener thread, which would be joining itself.
void CardListener::stop() {
    {
        // The flag changes under the mutex so that the thread cannot miss the wake-up between
        // testing the flag and going to sleep.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CardListener::run() {
    while (true) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                break;
        }
        pass();
        if (!pause(kPassPause))
            break;
    }
}

bool CardListener::pause(int ms) {
    if (m_hooks.pause)
        return m_hooks.pause(ms);
    std::unique_lock lock(m_mutex);
    // The wait returns the flag's value, so a time-out gives true and a stop gives false; a
    // spurious wake-up just goes on waiting.
    return !m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop; });
}

bool CardListener::acquire(int ms) {
    if (m_hooks.acquire)
        return m_hooks.acquire(ms);
    return platform::NamedMutex::owns(m_deviceLock.lock(ms));
}

void CardListener::release() {
    if (m_hooks.release)
        m_hooks.release();
    else
        m_deviceLock.unlock();
}

void CardListener::post(std::uint32_t message) {
    const std::uint32_t window = m_window.load();
    if (m_hooks.post)
        m_hooks.post(window, message);
    else
        platform::PostMessage(window, message, 0, 0);
}

void CardListener::drop(std::size_t n) {
    if (n >= m_count) {
        m_count = 0;
        return;
    }
    std::memmove(m_buffer, m_buffer + n, m_count - n);
    m_count -= n;
}

void CardListener::pass() {
    // If the lock is not free, a transaction is probably using the port. The pass is given up,
    // because reading now could take bytes of that transaction's answer.
    if (!acquire(kReadLockWait))
        return;
    std::uint8_t read[kFrame + 1] = {};
    std::uint32_t count = 0;
    m_port.Read(read, static_cast<int>(kFrame), &count, nullptr, 20);
    // Released straight after the read, so that the work on the buffer does not hold up
    // transactions.
    release();
    if (count <= kFrame) {
        // The buffer never holds more than 8: what would overflow it is
        // thrown away with it below.
        const std::size_t room = sizeof m_buffer - m_count;
        const std::size_t take = count < room ? count : room;
        std::memcpy(m_buffer + m_count, read, take);
        m_count += take;
    }
    // The buffer has to begin with a frame head. If it does not, everything gathered is dropped,
    // not just the first byte.
    if (m_count > 0 && m_buffer[0] != kHead) {
        m_count = 0;
        return;
    }
    if (m_count > kMostBuffered) {
        m_count = 0;
        return;
    }
    // A part of a frame waits for the next pass: FA FE now and 01 AB later make one arrival event.
    if (m_count < kFrame)
        return;
    if (!pause(kPassPause))
        return;
    if (m_buffer[1] == kEventMark && m_buffer[3] == kTail) {
        const std::uint8_t code = m_buffer[2];
        // The frame is consumed even when no window is set, so old events are not reported once a
        // window is given.
        drop(kFrame);
        if (m_window.load() != 0)
            handleEvent(code);
        return;
    }
    // A frame with head and tail but without the event mark is skipped whole.
    if (m_buffer[3] == kTail) {
        drop(kFrame);
        return;
    }
    // Resynchronise on the last frame start found in the buffer.
    for (std::size_t i = 1; i + 3 < m_count;) {
        if (m_buffer[i] == kHead && m_buffer[i + 3] == kTail) {
            drop(i);
            i = 1;
        } else {
            ++i;
        }
    }
    if (m_count >= kFrame)
        drop(kFrame);
    else
        m_count = 0;
}

void CardListener::handleEvent(std::uint8_t code) {
    if (code == 2 || code == 3) {
        post(code == 2 ? kMsgEvent2 : kMsgEvent3);
        return;
    }
    if (code != 1)
        return;
    const std::uint16_t version = m_issuer.Version();
    if (version > 0x0702 && version < 0x0800) {
        // A number left from an earlier card must never be taken for this
        // one: the cache is emptied first, and stays empty unless the
        // number is read whole (wReadIdCard then asks the issuer).
        m_issuer.CacheCardNumber(nullptr);
        // pass() has already released the lock, so it is taken anew for the number that follows
        // the event.
        if (acquire(kReadLockWait)) {
            std::uint8_t number[16] = {};
            std::uint32_t count = 0;
            m_port.Read(number, 9, &count, nullptr, 20);
            release();
            if (count == 9) {
                char digits[24];
                const std::uint32_t low = (std::uint32_t(number[1]) << 24) | (std::uint32_t(number[2]) << 16) |
                                          (std::uint32_t(number[3]) << 8) | number[4];
                // Byte 0 gives three digits and bytes 1 to 4 give ten: 01 00 00 00 02 becomes
                // "0010000000002". This is the form ReadIdCard builds from an answer. Bytes 5 to 8
                // are not used.
                std::snprintf(digits, sizeof digits, "%03u%010u", static_cast<unsigned>(number[0]),
                              static_cast<unsigned>(low));
                m_issuer.CacheCardNumber(digits);
            }
        }
    }
    // If the lock cannot be had, the hold is left out and the message is still posted. When a stop
    // interrupts the hold, the lock is released and no message goes out.
    if (version <= 0x0409 && acquire(kHoldLockWait)) {
        // No transaction runs during this second.
        const bool going = pause(kHold);
        release();
        if (!going)
            return;
    }
    post(kMsgCardIn);
}

} // namespace nomi::tolvex
