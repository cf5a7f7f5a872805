/*
 * Opens a card issuer on a port and runs commands on it as framed transactions. Init finds the
 * version and, from 0x0600, checks the identity answer and takes the key word from it; these two
 * values then decide which commands may run and how their frames are built. The commands pass
 * their version check first, build a frame and hand it to AccessReader, which sends it and judges
 * the acknowledgement and the answer. Above 0x0406 a listener thread reads the same port, so
 * transactions and listener take turns under a named mutex. Init has to come first, and Close
 * undoes it.
 */
#include "devices/tolvex/issuer.h"

#include "devices/tolvex/listener.h"
#include "devices/tolvex/resultcodes.h"
#include "devices/tolvex/utilities.h"

#include "core/crypto/blockcipher.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace nomi::tolvex {

// The issuer and its listener each create their own mutex object from this one name, which is what
// makes the two exclude each other. Both sides must keep using the same constant.
const char* const kDeviceMutexName = "_Semaphore_Dervo_V46_UPPER_MUTEX";

namespace {

constexpr std::uint16_t kAny = 0xFFFF;
// Above this version the listener runs and transactions hold the device lock.
constexpr std::uint16_t kListenerAbove = 0x0406;
constexpr std::uint16_t kIdentityFrom = 0x0600;
// Caps an answer at 248 bytes, as 4 more are needed for its checksum. It must also stay at or
// above the largest count given to discardInput, which is 250.
constexpr std::size_t kReceiveArea = 252;
constexpr int kAckTries = 10;
constexpr int kAnswerTries = 10;

} // namespace

Issuer::Issuer(Environment& env) : m_env(env) {}

Issuer::~Issuer() { Close(); }

// Must run before the port is closed or freed: the listener thread reads through a reference to
// the port, and stop() returns after that thread has ended.
void Issuer::dropListener() {
    if (m_listener) {
        m_listener->stop();
        m_listener.reset();
    }
    m_deviceLock.close();
}

std::uint32_t Issuer::Init(int port) {
    m_version = 0;
    m_keyWord = 0;
    {
        std::lock_guard lock(m_cacheMutex);
        m_cache[0] = '\0';
    }
    if (m_port) {
        dropListener();
        m_port->Close();
        m_env.pause(20);
        m_port.reset();
    }
    m_port = m_env.makePort(port);
    std::snprintf(m_portName, sizeof m_portName, "COM%1d", port);
    if (!m_port || !m_port->Open(port)) {
        // A port that did not open is no port: later calls answer 36 at once
        // instead of running every transaction into its time-outs.
        m_port.reset();
        return kPortNotOpened;
    }
    // The version is stored only after a good answer, so a version still at 0 means that both
    // attempts failed or that the issuer reported 0. Past the next check the result is therefore
    // kOk.
    const std::uint32_t result = queryVersion();
    if (m_version == 0) {
        m_port->Close();
        m_port.reset();
        return kNotInitialised;
    }
    if (m_version >= kIdentityFrom) {
        std::uint8_t answer[kIdentityAnswerLength];
        // With no request AccessReader sends nothing and just collects bytes, so the identity is
        // expected to arrive unasked after the version answer. Another transaction in between
        // would discard it as old input.
        const std::uint32_t identity = AccessReader(nullptr, 0, answer, sizeof answer);
        if (identity != kOk || std::memcmp(answer, kIdentityText.data(), kIdentityTextLength) != 0) {
            if (m_port->IsOpen())
                m_port->Close();
            m_port.reset();
            return kIdentityFailed;
        }
        // The key word follows the 18 bytes of text, high byte first: 0x12 and 0x34 give 0x1234.
        m_keyWord = static_cast<std::uint16_t>((answer[18] << 8) | answer[19]);
    }
    // The listener starts last, when version and key word are settled and Init has no more reading
    // of its own to do. Up to here m_listener is null, so the transactions above ran without the
    // device lock.
    if (m_version > kListenerAbove) {
        m_deviceLock.create(QString::fromLatin1(kDeviceMutexName));
        m_listener = std::make_unique<CardListener>(*m_port, *this);
        // A listener that cannot start does not fail Init. Commands then run without the device
        // lock and SetRecvWnd returns 0.
        if (!m_listener->start())
            m_listener.reset();
    }
    return result;
}

// Tries twice, throwing away up to 100 waiting bytes before each try. The two answer bytes are
// high byte first, so 04 09 becomes 0x0409; on failure m_version keeps the 0 that Init gave it.
std::uint32_t Issuer::queryVersion() {
    std::uint32_t result = kNoAnswer;
    for (int attempt = 0; attempt < 2 && result != kOk; ++attempt) {
        discardInput(100);
        std::uint8_t answer[2];
        result = AccessReader(FrameVersion(), answer, sizeof answer);
        if (result == kOk)
            m_version = static_cast<std::uint16_t>((answer[0] << 8) | answer[1]);
    }
    return result;
}

void Issuer::Close() {
    if (!m_port)
        return;
    dropListener();
    if (m_port->IsOpen())
        m_port->Close();
    m_env.pause(30);
    m_port.reset();
    m_version = 0;
    m_keyWord = 0;
}

// The window belongs to the listener, and each Init makes a new listener with window 0, so the
// window has to be set again after every Init.
int Issuer::SetRecvWnd(std::uint32_t window) {
    if (m_version <= kListenerAbove || !m_listener)
        return 0;
    m_listener->setWindow(window);
    return 1;
}

// One read whose bytes are dropped. The maximum must not exceed kReceiveArea, and the caller must
// have checked that there is a port.
void Issuer::discardInput(int maximum) {
    std::uint8_t scratch[kReceiveArea];
    std::uint32_t count = 0;
    m_port->Read(scratch, maximum, &count, nullptr, 20);
}

// The result starts as the status byte of the acknowledgement; a missing, partial or damaged
// answer replaces it with its own code. With neither request nor answer wanted, the result is kOk.
std::uint32_t Issuer::AccessReader(const std::uint8_t* request, std::size_t requestLength, std::uint8_t* answer,
                                   std::size_t answerLength) {
    if (!m_port)
        return kNotInitialised;
    bool locked = false;
    if (m_version > kListenerAbove && m_listener) {
        // Waits up to a second for the listener to let go of the port. On kBusy nothing has been
        // sent.
        if (!platform::NamedMutex::owns(m_deviceLock.lock(1000)))
            return kBusy;
        locked = true;
    }
    std::uint32_t result = kNoAnswer;
    bool collectAnswer = answerLength > 0;
    if (request != nullptr && requestLength > 0) {
        // Bytes left from earlier traffic would otherwise be taken for the acknowledgement.
        discardInput(250);
        std::uint32_t count = 0;
        m_port->Write(request, static_cast<int>(requestLength), &count, nullptr, 100);
        std::uint8_t ack[4];
        std::size_t got = 0;
        // The 4 bytes may come in pieces, so each try asks just for those still missing and
        // appends them.
        for (int attempt = 0; attempt < kAckTries && got < 4; ++attempt) {
            m_env.pause(200);
            count = 0;
            m_port->Read(ack + got, static_cast<int>(4 - got), &count, nullptr, 100);
            got += count;
        }
        // The acknowledgement is head, the echoed command byte, status and tail. If one of the
        // fixed bytes differs, the status is not believed and the result stays kNoAnswer.
        if (got == 4 && ack[0] == kAckHead && ack[1] == request[0] && ack[3] == kAckTail)
            result = ack[2];
        // After complete silence no answer is waited for, which saves the second round of tries.
        // kCmdRead takes its answer after any status except kNoCard; the other commands need kOk.
        if (got == 0)
            collectAnswer = false;
        else if (request[0] == kCmdRead)
            collectAnswer = collectAnswer && result != kNoCard;
        else
            collectAnswer = collectAnswer && result == kOk;
    } else {
        result = kOk;
    }
    if (collectAnswer) {
        // The answer is followed by its 4 checksum bytes: a 2-byte version needs 6 bytes, with the
        // checksum at 2 to 5. If the total exceeds the area, the loop does not run and the result
        // is kNoAnswer.
        const std::size_t need = answerLength + 4;
        std::uint8_t area[kReceiveArea];
        std::size_t got = 0;
        bool complete = false;
        for (int attempt = 0; attempt < kAnswerTries && need <= sizeof area; ++attempt) {
            std::uint32_t count = 0;
            m_port->Read(area + got, static_cast<int>(need - got), &count, nullptr, 100);
            got += count;
            if (got == need) {
                // Set before the checksum is compared, so that kBadChecksum is not replaced by
                // kPartialAnswer below.
                complete = true;
                if (Checksum(area, answerLength) == GetBE32(area + answerLength)) {
                    std::memcpy(answer, area, answerLength);
                } else {
                    result = kBadChecksum;
                    discardInput(100);
                }
                break;
            }
            if (attempt + 1 < kAnswerTries) {
                m_env.pause(100);
                m_env.pause(200);
            }
        }
        if (!complete)
            result = got > 0 ? kPartialAnswer : kNoAnswer;
    }
    // Every path that took the lock has to come through here. A return added further up would
    // leave it held and keep the listener from reading.
    if (locked)
        m_deviceLock.unlock();
    return result;
}

// Here 0 means "go on", and kAny as maximum means no upper limit. Before Init the version is 0,
// which passes a minimum of 0; AccessReader then refuses for want of a port.
std::uint32_t Issuer::gate(std::uint16_t minimum, std::uint16_t maximum, std::uint32_t refusal) const {
    return m_version >= minimum && m_version <= maximum ? 0 : refusal;
}

// The text buffer needs room for 14 characters. A number cached by the listener is handed out once
// and then cleared; otherwise the issuer is asked.
std::uint32_t Issuer::ReadIdCard(char* text, std::uint8_t request) {
    if (const auto refused = gate(kIdentityFrom, kAny, kNotIdCardIssuer))
        return refused;
    {
        // The cache lock ends with this block, so the listener can store a number while the
        // transaction below is running.
        std::lock_guard lock(m_cacheMutex);
        if (strnlen(m_cache, sizeof m_cache) == 13) {
            std::memcpy(text, m_cache, 14);
            m_cache[0] = '\0';
            return kOk;
        }
    }
    std::uint8_t answer[13];
    const std::uint32_t result = AccessReader(FrameReadIdCard(request, Scramble(request, m_keyWord)), answer, 13);
    // Byte 3 gives three digits and bytes 4 to 7 give ten: 7 and 0x00012345 become
    // "0070000074565". The largest values, 255 and 4294967295, still fit 13 digits.
    if (result == kOk)
        std::snprintf(text, 14, "%03u%010u", static_cast<unsigned>(answer[3]),
                      static_cast<unsigned>(GetBE32(answer + 4)));
    return result;
}

void Issuer::CacheCardNumber(const char* digits13) {
    std::lock_guard lock(m_cacheMutex);
    if (digits13 == nullptr) {
        m_cache[0] = '\0';
        return;
    }
    std::memcpy(m_cache, digits13, 13);
    m_cache[13] = '\0';
}

std::uint32_t Issuer::Issue(std::uint32_t memberId, std::uint8_t memberType, std::uint16_t netbarId,
                            std::uint32_t expireSeconds) {
    if (const auto refused = gate(0, 0x05FF, kNotSupported))
        return refused;
    // The card gets an absolute time, not a duration. The sum is kept in 32 bits and wraps beyond
    // that.
    const auto expiry = static_cast<std::uint32_t>(m_env.now()) + expireSeconds;
    return AccessReader(FrameIssue(memberId, memberType, netbarId, expiry), nullptr, 0);
}

std::uint32_t Issuer::Empty(std::uint32_t number) {
    if (const auto refused = gate(0, 0x05FF, kNotSupported))
        return refused;
    return AccessReader(FrameNumber(kCmdEmpty, number), nullptr, 0);
}

std::uint32_t Issuer::EmptyTemp(std::uint32_t number) {
    if (const auto refused = gate(0, 0x05FF, kNotSupported))
        return refused;
    return AccessReader(FrameNumber(kCmdEmptyTemp, number), nullptr, 0);
}

std::uint32_t Issuer::Fix(std::uint32_t number, const char* numberText) {
    if (const auto refused = gate(0, 0x05FF, kNotSupported))
        return refused;
    // Null counts as 0, and parsing stops at the first character that is no digit, so "12a" gives
    // 12.
    const std::int64_t value = numberText == nullptr ? 0 : std::strtoll(numberText, nullptr, 10);
    return AccessReader(FrameFix(number, value, m_version >= 0x0406), nullptr, 0);
}

std::uint32_t Issuer::ReCalChecksum(std::uint32_t number, std::uint8_t value8, std::uint32_t value24,
                                    const char* dateTime) {
    if (const auto refused = gate(0, 0x05FF, kNotSupported))
        return refused;
    // Stays 0, and is sent as 0, when the text is null or too short or when LocalTimeValue yields
    // no value.
    std::uint32_t time = 0;
    if (dateTime != nullptr && strnlen(dateTime, 18) > 17) {
        // "YYYY-MM-DD hh:mm:ss": the fields at 0, 5, 8, 11, 14 and 17.
        auto field = [dateTime](int at, int count) {
            // A character that is no digit counts as 0 in its place, so "1x" reads as 10.
            int value = 0;
            for (int i = at; i < at + count; ++i)
                value = value * 10 + (dateTime[i] >= '0' && dateTime[i] <= '9' ? dateTime[i] - '0' : 0);
            return value;
        };
        if (const auto value = LocalTimeValue(field(0, 4), field(5, 2), field(8, 2), field(11, 2), field(14, 2),
                                              field(17, 2)))
            time = static_cast<std::uint32_t>(*value);
    }
    return AccessReader(FrameReCalChecksum(number, value8, value24, time), nullptr, 0);
}

std::uint32_t Issuer::RewriteBundleInfo(const std::uint32_t args[12]) {
    if (const auto refused = gate(0x0403, 0x05FF, kNotSupported))
        return refused;
    return AccessReader(FrameRewriteBundle(args), nullptr, 0);
}

std::uint32_t Issuer::RewritePskCardId(const char* pskHex, std::uint32_t cardId) {
    if (const auto refused = gate(0x0408, 0x05FF, kNotSupported))
        return refused;
    // Exactly 16 hex digits make the 8 key bytes. The limit of 17 bounds the scan and still tells
    // a longer text apart; a wrong length is answered with kBusy and nothing is sent.
    if (pskHex == nullptr || strnlen(pskHex, 17) != 16)
        return kBusy;
    std::uint8_t psk[8];
    crypto::HexToBytes(std::string_view(pskHex, 16), psk, 8);
    return AccessReader(FrameRewritePsk(psk, cardId), nullptr, 0);
}

std::uint32_t Issuer::ChangeInsertMsg(std::int32_t on) {
    if (const auto refused = gate(0x0409, kAny, kNotSupported))
        return refused;
    // Just the low byte decides, so 0x100 counts as off.
    const std::uint8_t flag = (on & 0xFF) != 0 ? 1 : 0;
    const std::uint32_t word = m_version >= kIdentityFrom ? Scramble(flag, m_keyWord) : flag;
    return AccessReader(FrameInsertMsg(flag, word), nullptr, 0);
}

std::uint32_t Issuer::Read42(std::uint8_t* buffer, std::int32_t position, std::int32_t length) {
    if (const auto refused = gate(0x0204, kAny, kNotSupported))
        return refused;
    // 32 is the size of the answer buffer below. A length out of range gives kBadChecksum without
    // a transaction.
    if (length < 1 || length > 32)
        return kBadChecksum;
    std::uint8_t answer[32];
    const std::uint32_t result =
        AccessReader(FrameRead42(static_cast<std::uint8_t>(position), static_cast<std::uint8_t>(length),
                                 m_version > 0x05FF, m_keyWord),
                     answer, static_cast<std::size_t>(length));
    if (result == kOk)
        std::memcpy(buffer, answer, static_cast<std::size_t>(length));
    return result;
}

std::uint32_t Issuer::Write42(const std::uint8_t* data, std::int32_t position, std::int32_t length) {
    if (const auto refused = gate(0x0209, kAny, kNotSupported))
        return refused;
    // The range must end within 256 bytes: position 224 with length 32 is accepted, 225 is
    // refused. This also keeps both values within the single byte each has in the frame.
    if (length < 1 || length > 32 || position < 0 || position + length > 256)
        return kBadChecksum;
    return AccessReader(FrameWrite42(static_cast<std::uint8_t>(position), static_cast<std::uint8_t>(length), data,
                                     m_version > 0x05FF, m_keyWord),
                        nullptr, 0);
}

} // namespace nomi::tolvex
