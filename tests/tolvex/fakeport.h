#pragma once
// A scripted port and environment for the card-issuer core: the port hands
// out queued chunks (one per Read) and calls a responder on each Write; the
// environment adds up pauses instead of waiting and keeps the clock it is
// asked to set.

#include "devices/tolvex/environment.h"
#include "devices/tolvex/protocol.h"
#include "devices/tolvex/readerport.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace nomi::tolvex::testing {

class FakePort final : public CReaderPort {
public:
    int Write(const std::uint8_t* data, int length, std::uint32_t* count, void*, std::uint32_t) override {
        Bytes frame(data, data + length);
        writes.push_back(frame);
        if (count)
            *count = static_cast<std::uint32_t>(length);
        if (responder)
            responder(frame);
        return 1;
    }
    int Read(std::uint8_t* buffer, int maximum, std::uint32_t* count, void*, std::uint32_t) override {
        *count = 0;
        ++reads;
        if (chunks.empty())
            return 0;
        Bytes& front = chunks.front();
        const std::size_t n = std::min<std::size_t>(front.size(), static_cast<std::size_t>(maximum));
        // An empty chunk has no bytes to copy (and its data may be null).
        if (n > 0)
            std::memcpy(buffer, front.data(), n);
        front.erase(front.begin(), front.begin() + static_cast<long>(n));
        if (front.empty() || n == 0)
            chunks.pop_front();
        *count = static_cast<std::uint32_t>(n);
        return 1;
    }
    int Open(int) override { return open = opens; }
    int Close() override {
        open = false;
        ++closes;
        return 1;
    }
    int IsOpen() override { return open; }

    // Each entry is what one Read returns (an empty entry: a Read with nothing).
    void queue(const Bytes& chunk) { chunks.push_back(chunk); }

    std::deque<Bytes> chunks;
    std::vector<Bytes> writes;
    std::function<void(const Bytes&)> responder;
    bool opens = true;
    bool open = false;
    int closes = 0;
    int reads = 0;
};

class FakeEnvironment final : public Environment {
public:
    void pause(int ms) override { paused += ms; }
    std::int64_t now() override { return clock; }
    bool setSystemClock(std::time_t value) override {
        if (!clockSettable)
            return false;
        clockSet = value;
        return true;
    }
    std::unique_ptr<CReaderPort> makePort(int port) override {
        madePorts.push_back(port);
        auto p = std::make_unique<FakePort>();
        last = p.get();
        if (prepare)
            prepare(*p);
        return p;
    }

    std::int64_t paused = 0;
    std::int64_t clock = 1700000000;
    bool clockSettable = true;
    std::optional<std::time_t> clockSet;
    std::vector<int> madePorts;
    std::function<void(FakePort&)> prepare;
    FakePort* last = nullptr;
};

inline Bytes Ack(std::uint8_t command, std::uint8_t status) { return {0xFA, command, status, 0xAB}; }

inline Bytes WithChecksum(Bytes answer) {
    PutBE(answer, Checksum(answer.data(), answer.size()), 4);
    return answer;
}

// A well-behaved issuer of the given version on the fake port: the version
// and identity answers, status 1 for every command, and an answer of the
// right length (zeros) for those that have one.
inline void BehaveAsIssuer(FakePort& port, std::uint16_t version, std::uint16_t keyWord = 0x1234) {
    port.responder = [&port, version, keyWord](const Bytes& f) {
        port.queue(Ack(f[0], 1));
        if (f[0] == kCmdVersion) {
            port.queue(WithChecksum({static_cast<std::uint8_t>(version >> 8), static_cast<std::uint8_t>(version)}));
            if (version >= 0x0600) {
                Bytes id(kIdentityText.begin(), kIdentityText.end());
                id.push_back(static_cast<std::uint8_t>(keyWord >> 8));
                id.push_back(static_cast<std::uint8_t>(keyWord));
                port.queue(WithChecksum(id));
            }
        } else if (f[0] == kCmdReadIdCard) {
            port.queue(WithChecksum(Bytes(13, 0)));
        } else if (f[0] == kCmdRead42) {
            port.queue(WithChecksum(Bytes(f[2], 0)));
        } else if (f[0] == kCmdRead) {
            port.queue(WithChecksum(Bytes(version >= 0x0405 ? 138 : 135, 0)));
        }
    };
}

} // namespace nomi::tolvex::testing
