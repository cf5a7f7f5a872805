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
// Further reads, each after this pause, for the rest of a frame or number.
constexpr int kCompleteTries = 3;
constexpr int kCompletePause = 20;

} // namespace

bool IsEventFrame(const std::uint8_t* frame) {
    return frame[0] == kHead && frame[1] == kEventMark && frame[3] == kTail;
}

bool NumberFollowsArrival(std::uint16_t version) { return version > 0x0702 && version < 0x0800; }

CardListener::CardListener(CReaderPort& port, Issuer& issuer) : m_port(port), m_issuer(issuer) {}

CardListener::~CardListener() { stop(); }

bool CardListener::start() {
    if (!m_deviceLock.create(QString::fromLatin1(kDeviceMutexName)))
        return false;
    {
        std::lock_guard lock(m_mutex);
        m_stop = false;
    }
    m_thread = std::thread([this] { run(); });
    return true;
}

void CardListener::stop() {
    {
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

void CardListener::setAside(std::uint8_t code, const std::uint8_t* number) {
    SetAside event;
    event.code = code;
    if (number != nullptr) {
        event.haveNumber = true;
        std::memcpy(event.number, number, kArrivalNumberLength);
    }
    std::lock_guard lock(m_asideMutex);
    m_aside.push_back(event);
}

bool CardListener::deliverSetAside() {
    std::vector<SetAside> events;
    {
        std::lock_guard lock(m_asideMutex);
        events.swap(m_aside);
    }
    for (const SetAside& event : events) {
        // Consumed without a message while no window is set, as the
        // listener's own frames are.
        if (m_window.load() != 0 && !handleEvent(event.code, &event))
            return false;
    }
    return true;
}

bool CardListener::readMissing(std::uint8_t* into, std::size_t& have, std::size_t want) {
    for (int attempt = 0; attempt < kCompleteTries && have < want; ++attempt) {
        if (!pause(kCompletePause))
            return false;
        std::uint32_t count = 0;
        m_port.Read(into + have, static_cast<int>(want - have), &count, nullptr, 20);
        have += count < want - have ? count : want - have;
    }
    return true;
}

void CardListener::pass() {
    if (!deliverSetAside())
        return;
    if (!acquire(kReadLockWait))
        return;
    std::uint8_t read[kFrame + 1] = {};
    std::uint32_t count = 0;
    m_port.Read(read, static_cast<int>(kFrame), &count, nullptr, 20);
    if (count <= kFrame) {
        // The buffer never holds more than 8: what would overflow it is
        // thrown away with it below.
        const std::size_t room = sizeof m_buffer - m_count;
        const std::size_t take = count < room ? count : room;
        std::memcpy(m_buffer + m_count, read, take);
        m_count += take;
    }
    // A transaction that took the lock now would throw away the rest of a
    // frame begun, or the number that follows an arrival: both are read
    // before the lock goes.
    bool going = true;
    if (m_count > 0 && m_count < kFrame && m_buffer[0] == kHead)
        going = readMissing(m_buffer, m_count, kFrame);
    SetAside arrival;
    bool numberTaken = false;
    if (going && m_count >= kFrame && IsEventFrame(m_buffer) && m_buffer[2] == 1 &&
        NumberFollowsArrival(m_issuer.Version())) {
        std::size_t have = 0;
        count = 0;
        m_port.Read(arrival.number, static_cast<int>(kArrivalNumberLength), &count, nullptr, 20);
        have = count < kArrivalNumberLength ? count : kArrivalNumberLength;
        going = readMissing(arrival.number, have, kArrivalNumberLength);
        arrival.code = 1;
        arrival.haveNumber = have == kArrivalNumberLength;
        numberTaken = true;
    }
    release();
    if (!going)
        return;
    if (m_count > 0 && m_buffer[0] != kHead) {
        m_count = 0;
        return;
    }
    if (m_count > kMostBuffered) {
        m_count = 0;
        return;
    }
    if (m_count < kFrame)
        return;
    if (!pause(kPassPause))
        return;
    while (true) {
        if (IsEventFrame(m_buffer)) {
            const std::uint8_t code = m_buffer[2];
            drop(kFrame);
            if (m_window.load() != 0)
                handleEvent(code, numberTaken ? &arrival : nullptr);
            return;
        }
        if (m_buffer[3] == kTail) {
            drop(kFrame);
            return;
        }
        // Resynchronise on the first frame start after the head and take
        // that frame at once: dropping it too would lose an event.
        std::size_t i = 1;
        while (i + 3 < m_count && !(m_buffer[i] == kHead && m_buffer[i + 3] == kTail))
            ++i;
        if (i + 3 < m_count) {
            drop(i);
            continue;
        }
        if (m_count >= kFrame)
            drop(kFrame);
        else
            m_count = 0;
        return;
    }
}

bool CardListener::handleEvent(std::uint8_t code, const SetAside* taken) {
    if (code == 2 || code == 3) {
        post(code == 2 ? kMsgEvent2 : kMsgEvent3);
        return true;
    }
    if (code != 1)
        return true;
    const std::uint16_t version = m_issuer.Version();
    if (NumberFollowsArrival(version)) {
        // A number left from an earlier card must never be taken for this
        // one: the cache is emptied first, and stays empty unless the
        // number is read whole (wReadIdCard then asks the issuer).
        m_issuer.CacheCardNumber(nullptr);
        std::uint8_t number[kArrivalNumberLength + 1] = {};
        bool whole = false;
        if (taken != nullptr) {
            whole = taken->haveNumber;
            std::memcpy(number, taken->number, kArrivalNumberLength);
        } else if (acquire(kReadLockWait)) {
            std::uint32_t count = 0;
            m_port.Read(number, static_cast<int>(kArrivalNumberLength), &count, nullptr, 20);
            release();
            whole = count == kArrivalNumberLength;
        }
        if (whole) {
            char digits[24];
            const std::uint32_t low = (std::uint32_t(number[1]) << 24) | (std::uint32_t(number[2]) << 16) |
                                      (std::uint32_t(number[3]) << 8) | number[4];
            std::snprintf(digits, sizeof digits, "%03u%010u", static_cast<unsigned>(number[0]),
                          static_cast<unsigned>(low));
            m_issuer.CacheCardNumber(digits);
        }
    }
    if (version <= 0x0409 && acquire(kHoldLockWait)) {
        // No transaction runs during this second.
        const bool going = pause(kHold);
        release();
        if (!going)
            return false;
    }
    post(kMsgCardIn);
    return true;
}

} // namespace nomi::tolvex
