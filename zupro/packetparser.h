#pragma once
// Splitting the received byte stream of the update-service link into
// packets (CPacketParser) and handing each packet to its handler by command
// (CCommandProcessor).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>

namespace nomi::zupro {

class CZuproLog;

class CCommandProcessor {
public:
    // A handler gets the whole packet (header included) and its size.
    using Handler = std::function<void(const char* packet, std::size_t size)>;

    explicit CCommandProcessor(CZuproLog& log);
    virtual ~CCommandProcessor() = default;

    // True when a handler took the packet. A null or empty packet, an
    // unknown command (logged by DefaultHandle) or a handler that throws
    // (logged) answer false.
    virtual bool Process(const char* packet, std::size_t size);

    // Replaces the handler of a command (1 ping is logged by default).
    void SetHandler(std::uint16_t command, Handler handler) { m_handlers[command] = std::move(handler); }

private:
    void OnPing(const char* packet, std::size_t size);
    void DefaultHandle(const char* packet, std::size_t size);

    CZuproLog& m_log;
    std::map<std::uint16_t, Handler> m_handlers;
};

class CPacketParser {
public:
    explicit CPacketParser(CCommandProcessor& processor) : m_processor(processor) {}
    virtual ~CPacketParser() = default;

    // Hands every whole packet at the front of buffer[0, fill) to the
    // processor, then moves what is left (a partial packet) to the front
    // once and lowers `fill` by what was taken. False, with `fill` 0, when a
    // header announces a packet over the 5,242,880-byte limit: the link is
    // then closed and the buffered bytes dropped.
    virtual bool Test(char* buffer, std::size_t& fill);
    virtual std::size_t HeaderSize() const;
    // The link is up: calls the function given to SetConnectionNotice.
    virtual void OnConnectionEstablished();

    void SetConnectionNotice(std::function<void()> notice) { m_onConnected = std::move(notice); }

private:
    CCommandProcessor& m_processor;
    std::function<void()> m_onConnected;
};

} // namespace nomi::zupro
