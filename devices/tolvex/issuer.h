#pragma once
// The one card issuer of the process: its port, version, card-event
// listener and card-number cache, the framed transaction with the issuer
// and the device commands built on it. The exported functions are thin
// calls into one Issuer; tests drive an Issuer of their own with a fake
// port and environment.

#include "devices/tolvex/environment.h"
#include "devices/tolvex/protocol.h"
#include "devices/tolvex/readerport.h"

#include "platform/sysobj/namedsync.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace nomi::tolvex {

class CardListener;

// The arguments of wWriteCardData: args[0] is argument 8, args[17] argument 25.
struct CardData {
    std::uint32_t flags = 0;
    const char* longNumber = nullptr;
    std::uint32_t cardId = 0;
    std::uint32_t memberId = 0;
    std::uint32_t memberType = 0;
    std::uint32_t netbarId = 0;
    std::uint32_t args[18] = {};
};

// The system-wide lock round every transaction with issuers above 0x0406.
extern const char* const kDeviceMutexName;

class Issuer {
public:
    explicit Issuer(Environment& env);
    ~Issuer();
    Issuer(const Issuer&) = delete;
    Issuer& operator=(const Issuer&) = delete;

    // 0 = USB HID, n = serial port COMn. 1, 49, 36 or 32.
    std::uint32_t Init(int port);
    void Close();
    std::uint16_t Version() const { return m_version; }
    // 1 when the listener takes the window, 0 when there is none.
    int SetRecvWnd(std::uint32_t window);

    // One transaction: sends the request (when given), takes the
    // acknowledgement and then the answer of answerLength bytes with its
    // checksum (when expected). The answer buffer is written only when a
    // complete answer with a correct checksum arrived.
    std::uint32_t AccessReader(const std::uint8_t* request, std::size_t requestLength, std::uint8_t* answer,
                               std::size_t answerLength);
    std::uint32_t AccessReader(const Bytes& request, std::uint8_t* answer, std::size_t answerLength) {
        return AccessReader(request.data(), request.size(), answer, answerLength);
    }

    // The device commands (their exported names without the leading w).
    std::uint32_t ReadIdCard(char* text, std::uint8_t request);
    std::uint32_t Issue(std::uint32_t memberId, std::uint8_t memberType, std::uint16_t netbarId,
                        std::uint32_t expireSeconds);
    std::uint32_t Empty(std::uint32_t number);
    std::uint32_t EmptyTemp(std::uint32_t number);
    std::uint32_t Fix(std::uint32_t number, const char* numberText);
    std::uint32_t ReCalChecksum(std::uint32_t number, std::uint8_t value8, std::uint32_t value24,
                                const char* dateTime);
    std::uint32_t RewriteBundleInfo(const std::uint32_t args[12]);
    std::uint32_t RewritePskCardId(const char* pskHex, std::uint32_t cardId);
    std::uint32_t ChangeInsertMsg(std::int32_t on);
    std::uint32_t Read42(std::uint8_t* buffer, std::int32_t position, std::int32_t length);
    std::uint32_t Write42(const std::uint8_t* data, std::int32_t position, std::int32_t length);
    // The member card's blocks (carddata.cpp). Read takes the 21 output
    // buffers; a null one is skipped.
    std::uint32_t Read(char* const out[21]);
    std::uint32_t WriteCardData(const CardData& data);
    std::uint32_t ReadCustom(std::uint8_t* custom16);
    std::uint32_t WriteCustom(const std::uint8_t* custom16);

    // The card-number cache the listener fills: 13 digits; null empties it.
    void CacheCardNumber(const char* digits13);

    bool HasListener() const { return m_listener != nullptr; }
    std::uint16_t KeyWord() const { return m_keyWord; }
    CReaderPort* Port() const { return m_port.get(); }
    CardListener* Listener() const { return m_listener.get(); }

private:
    // 0 when the version lies in [minimum, maximum], else the refusal.
    std::uint32_t gate(std::uint16_t minimum, std::uint16_t maximum, std::uint32_t refusal) const;
    void discardInput(int maximum);
    std::uint32_t queryVersion();
    void dropListener();

    Environment& m_env;
    std::unique_ptr<CReaderPort> m_port;
    std::unique_ptr<CardListener> m_listener;
    platform::NamedMutex m_deviceLock;
    std::uint16_t m_version = 0;
    std::uint16_t m_keyWord = 0;
    char m_portName[16] = {};

    std::mutex m_cacheMutex;
    char m_cache[14] = {};
};

} // namespace nomi::tolvex
