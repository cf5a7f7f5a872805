// The USB key's exchanges, memory pieces and member record.

#include "devices/quillet/usbkey.h"

#include "core/crypto/blockcipher.h"
#include "platform/sysobj/namedsync.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace nomi::quillet {
namespace {

// Talks to a USB key through HID feature reports, and builds on that a block transform,
// password-guarded memory access and a member record of decimal texts at fixed offsets. A memory
// call on KeyLibrary finds the device path, makes a UsbKey on it, derives the password from the
// key's id and then reads or writes. UsbKey splits memory work into pieces, each one command and
// one answer through exchange. The system-wide mutex is held per step, not for the whole call.
constexpr std::uint8_t kCommandId = 0x02;
constexpr std::uint8_t kCommandBlock = 0x03;
constexpr std::uint8_t kCommandRead = 0x10;
constexpr std::uint8_t kCommandWrite = 0x11;
constexpr int kReadPiece = 16;
constexpr int kWritePiece = 8;
constexpr int kReadLimit = 2040;
constexpr int kWriteLimit = 2032;

// Holds the system-wide key mutex for one operation, waiting without limit.
// A holder that died leaves it abandoned, which counts as taken.
class KeyLock {
public:
    // Held only when the mutex was both created and obtained, so users must ask held() before they
    // touch the key.
    KeyLock() {
        m_held = m_mutex.create(QString::fromLatin1(KeyLibrary::lockName())) &&
                 platform::NamedMutex::owns(m_mutex.lock(-1));
    }
    // Unlocks only what was really taken; the handle is closed either way.
    ~KeyLock() {
        if (m_held)
            m_mutex.unlock();
        m_mutex.close();
    }
    // A copy would unlock the same mutex a second time.
    KeyLock(const KeyLock&) = delete;
    KeyLock& operator=(const KeyLock&) = delete;
    bool held() const { return m_held; }

private:
    platform::NamedMutex m_mutex;
    bool m_held = false;
};

// Writes no terminator. The record must be zeroed beforehand, and the field offsets leave a spare
// byte between neighbours: a text filling 0 to 9 is ended by the zero at 10, before the next field
// at 11.
void putText(MemberRecord& record, std::size_t offset, std::size_t width, const char* text) {
    const std::size_t n = std::min(std::strlen(text), width);
    std::memcpy(record.data() + offset, text, n);
}

} // namespace

// The password is the first 8 of the 16 MD5 bytes over the id. The id is laid out lowest byte
// first by shifts, so the result does not depend on the machine's byte order.
Block MemoryPassword(std::uint32_t keyId) {
    const unsigned char id[4] = {static_cast<unsigned char>(keyId), static_cast<unsigned char>(keyId >> 8),
                                 static_cast<unsigned char>(keyId >> 16), static_cast<unsigned char>(keyId >> 24)};
    unsigned char digest[16];
    crypto::Md5Digest(id, sizeof id, digest);
    Block password;
    std::copy_n(digest, 8, password.begin());
    return password;
}

bool ParseHexBlock(const char* text, Block* out) {
    if (text == nullptr)
        return false;
    std::size_t length = 0;
    // Counting up to 17 is enough to tell a text of exactly 16 characters from a longer one
    // without reading on.
    while (length < 17 && text[length] != '\0')
        ++length;
    if (length != 16)
        return false;
    // A pair such as "1F" gives 1 * 16 + 15 = 31. A bad digit stops the loop with the earlier
    // bytes already stored, so out is meaningful only when the result is true.
    for (std::size_t i = 0; i < 8; ++i) {
        const int high = crypto::HexDigitValue(text[2 * i]);
        const int low = crypto::HexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        (*out)[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

void FormatHexBlock(const Block& b, char* out17) {
    std::snprintf(out17, 17, "%02X%02X%02X%02X%02X%02X%02X%02X", b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
}

// Byte i lands on place i % 8: of ten bytes, the last two fold onto places 0 and 1. With length 0
// the data pointer is not read and the block is all zero.
Block XorFold(const std::uint8_t* data, std::size_t length) {
    Block block{};
    for (std::size_t i = 0; i < length; ++i)
        block[i % 8] ^= data[i];
    return block;
}

bool BuildMemberRecord(std::uint32_t memberId, std::uint32_t memberType, std::uint32_t netbarId,
                       std::uint8_t value8, std::int32_t value32, MemberRecord* out) {
    // -999999999 is the lowest value whose text fits the 10 characters.
    if (value32 < -999999999)
        return false;
    // Built locally and handed over at the end, so a refused value leaves the caller's record
    // unchanged. Places that get no text stay zero.
    MemberRecord record{};
    char text[16];
    std::snprintf(text, sizeof text, "%u", memberId);
    putText(record, 0, 10, text);
    // Only the low 8 bits count, so 300 is stored as "44"; the text then fits its 4 characters.
    std::snprintf(text, sizeof text, "%u", memberType & 0xFFu);
    putText(record, 11, 4, text);
    // Only the low 16 bits count, so 70000 is stored as "4464".
    std::snprintf(text, sizeof text, "%u", netbarId & 0xFFFFu);
    putText(record, 16, 10, text);
    std::snprintf(text, sizeof text, "%u", unsigned(value8));
    putText(record, 318, 5, text);
    std::snprintf(text, sizeof text, "%d", value32);
    putText(record, 324, 10, text);
    *out = record;
    return true;
}

// The text ends at the first zero, the field's width, the record's end or the last free place in
// out, whichever comes first. The offset must lie within the record, because the subtraction is
// unsigned and would wrap.
void RecordText(const MemberRecord& record, std::size_t offset, std::size_t width, char* out, std::size_t outSize) {
    if (out == nullptr || outSize == 0)
        return;
    const std::size_t limit = std::min({width, record.size() - offset, outSize - 1});
    std::size_t n = 0;
    while (n < limit && record[offset + n] != 0)
        ++n;
    std::memcpy(out, record.data() + offset, n);
    out[n] = '\0';
}

// Sends one command and fetches its answer, opening the device just for this. It takes no lock
// itself: callers must hold KeyLock, or another process could send its command between the two
// steps and change the answer.
bool UsbKey::exchange(const std::uint8_t* command, std::size_t commandLength, std::uint8_t* answer,
                      std::size_t answerLength) {
    const std::unique_ptr<platform::hid::Device> device = m_backend.open(m_path);
    if (!device)
        return false;
    const platform::hid::ReportLengths lengths = device->lengths();
    const std::size_t reportLength = lengths.feature;
    // The report needs one byte for its id besides the command: a full write piece has 12 + 8 = 20
    // command bytes and so needs at least 21.
    if (reportLength < 1 + commandLength || reportLength < answerLength)
        return false;
    std::vector<std::uint8_t> report(reportLength, 0);
    report[0] = lengths.featureReportId;
    std::memcpy(report.data() + 1, command, commandLength);
    if (device->sendFeature(report.data(), report.size()) < 0)
        return false;
    std::fill(report.begin(), report.end(), 0);
    // The fill has just wiped the id, so it is set again before the buffer is handed over.
    report[0] = lengths.featureReportId;
    const int got = device->getFeature(report.data(), report.size());
    if (got < 0 || static_cast<std::size_t>(got) < answerLength)
        return false;
    // The answer is taken from byte 0 of the report, whereas the command was placed from byte 1.
    std::memcpy(answer, report.data(), answerLength);
    return true;
}

// The exchange asks for 8 bytes, but the id is the first four, lowest byte first: 78 56 34 12
// gives 0x12345678.
bool UsbKey::id(std::uint32_t* out) {
    KeyLock lock;
    std::uint8_t answer[8];
    if (!lock.held() || !exchange(&kCommandId, 1, answer, sizeof answer))
        return false;
    *out = std::uint32_t(answer[0]) | std::uint32_t(answer[1]) << 8 | std::uint32_t(answer[2]) << 16 |
           std::uint32_t(answer[3]) << 24;
    return true;
}

bool UsbKey::transform(const Block& in, Block* out) {
    // Reverses the bytes within each half of the block. The order is its own inverse, so the same
    // table serves the command and the answer.
    static constexpr int kOrder[8] = {3, 2, 1, 0, 7, 6, 5, 4};
    KeyLock lock;
    if (!lock.held())
        return false;
    std::uint8_t command[9] = {kCommandBlock};
    for (int i = 0; i < 8; ++i)
        command[1 + i] = in[kOrder[i]];
    std::uint8_t answer[8];
    if (!exchange(command, sizeof command, answer, sizeof answer))
        return false;
    for (int i = 0; i < 8; ++i)
        (*out)[i] = answer[kOrder[i]];
    return true;
}

// Handles 1 to 16 bytes under the lock that readMemory already holds.
bool UsbKey::readPiece(const Block& password, int address, int length, std::uint8_t* out) {
    if (length < 1 || length > kReadPiece || address < 0 || address > kMemorySize - 1 ||
        address + length > kReadLimit)
        return false;
    // Address bits 8 to 10 go into the second byte, shifted left by one, and the low eight bits
    // into the third: 0x123 becomes 0x02 and 0x23.
    std::uint8_t command[12] = {kCommandRead, static_cast<std::uint8_t>((address >> 8 & 7) << 1),
                                static_cast<std::uint8_t>(address & 0xFF), static_cast<std::uint8_t>(length)};
    std::memcpy(command + 4, password.data(), 8);
    std::uint8_t answer[1 + kReadPiece];
    // The first answer byte is a status, hence the extra byte asked for. Anything but 0 is a
    // refusal, and out is then left untouched.
    if (!exchange(command, sizeof command, answer, std::size_t(length) + 1) || answer[0] != 0)
        return false;
    std::memcpy(out, answer + 1, std::size_t(length));
    return true;
}

bool UsbKey::writePiece(const Block& password, int address, const std::uint8_t* data, int length) {
    if (length < 1 || length > kWritePiece || address < 0 || address + length > kMemorySize)
        return false;
    std::uint8_t command[12 + kWritePiece] = {kCommandWrite, static_cast<std::uint8_t>((address >> 8 & 7) << 1),
                                              static_cast<std::uint8_t>(address & 0xFF),
                                              static_cast<std::uint8_t>(length)};
    std::memcpy(command + 4, password.data(), 8);
    std::memcpy(command + 12, data, std::size_t(length));
    std::uint8_t answer[2];
    // Only the used part of the command is passed, 12 bytes plus the data; here too a first answer
    // byte of 0 means accepted.
    return exchange(command, 12 + std::size_t(length), answer, sizeof answer) && answer[0] == 0;
}

bool UsbKey::readMemory(const Block& password, int address, int length, std::uint8_t* out) {
    if (address < 0 || length < 0 || address + length > kReadLimit)
        return false;
    // One lock covers the whole loop, so no other user of the mutex gets in between the pieces.
    KeyLock lock;
    if (!lock.held())
        return false;
    // Forty bytes are read as 16, 16 and 8, and a length of 0 succeeds without an exchange. When a
    // piece fails, the earlier ones are already in out.
    for (int done = 0; done < length; done += kReadPiece) {
        if (!readPiece(password, address + done, std::min(kReadPiece, length - done), out + done))
            return false;
    }
    return true;
}

// Writing ends at kWriteLimit, 8 bytes below the limit for reading. It is not undone on failure:
// pieces written before the failing one stay on the key.
bool UsbKey::writeMemory(const Block& password, int address, const std::uint8_t* data, int length) {
    if (address < 0 || length < 0 || address + length > kWriteLimit)
        return false;
    KeyLock lock;
    if (!lock.held())
        return false;
    // Up to the next multiple of 16 first (a whole 16 when the address is on
    // one), then the rest, each in pieces of 8: no piece crosses a boundary.
    const int head = std::min(length, (address / 16 + 1) * 16 - address);
    int done = 0;
    // For 20 bytes at address 10, head is 6, and the pieces are 6, 8 and 6 bytes at addresses 10,
    // 16 and 24.
    while (done < length) {
        const int end = done < head ? head : length;
        const int piece = std::min(kWritePiece, end - done);
        if (!writePiece(password, address + done, data + done, piece))
            return false;
        done += piece;
    }
    return true;
}

// The mutex is found by this name, so programs sharing the key exclude each other only while they
// use the same one.
const char* KeyLibrary::lockName() { return "kwelmor_TEA"; }

// Returns the path of the first matching key, or an empty text when there is none or the lock was
// not obtained. The lock ends here, and each later UsbKey operation takes its own.
std::string KeyLibrary::find() {
    KeyLock lock;
    if (!lock.held())
        return {};
    const std::vector<platform::hid::DeviceInfo> found = m_backend.enumerate(kKeyVendorId, kKeyProductId);
    for (const platform::hid::DeviceInfo& info : found) {
        if (info.vendorId == kKeyVendorId && info.productId == kKeyProductId)
            return info.path;
    }
    return {};
}

// Reads the id from the key each time, so the password belongs to the device at this path.
bool KeyLibrary::passwordOf(UsbKey& key, Block* password) {
    std::uint32_t id = 0;
    if (!key.id(&id))
        return false;
    *password = MemoryPassword(id);
    return true;
}

int KeyLibrary::keyGetId(std::uint32_t* id) {
    const std::string path = find();
    if (path.empty() || id == nullptr)
        return 0;
    UsbKey key(m_backend, path);
    return key.id(id) ? 1 : 0;
}

int KeyLibrary::teaFunction(const char* inputHex, char* outputHex17) {
    Block in;
    // A malformed text is refused before any device is looked for.
    if (!ParseHexBlock(inputHex, &in) || outputHex17 == nullptr)
        return 0;
    const std::string path = find();
    if (path.empty())
        return 0;
    UsbKey key(m_backend, path);
    Block out;
    if (!key.transform(in, &out))
        return 0;
    FormatHexBlock(out, outputHex17);
    return 1;
}

int KeyLibrary::calMac(const std::uint8_t* data, std::int32_t length, char* macHex17) {
    // Null data is accepted only with length 0, which still runs the transform, on an all-zero
    // block.
    if (length < 0 || (data == nullptr && length > 0) || macHex17 == nullptr)
        return 0;
    const Block block = XorFold(data, std::size_t(length));
    const std::string path = find();
    if (path.empty())
        return 0;
    UsbKey key(m_backend, path);
    Block out;
    if (!key.transform(block, &out))
        return 0;
    FormatHexBlock(out, macHex17);
    return 1;
}

int KeyLibrary::issue(std::uint32_t memberId, std::uint32_t memberType, std::uint32_t netbarId, std::uint8_t value8,
                      std::int32_t value32) {
    MemberRecord record;
    // The record is made first, so a value out of range fails without touching the key.
    if (!BuildMemberRecord(memberId, memberType, netbarId, value8, value32, &record))
        return 0;
    const std::string path = find();
    if (path.empty())
        return 0;
    UsbKey key(m_backend, path);
    Block password;
    if (!passwordOf(key, &password))
        return 0;
    return key.writeMemory(password, kRecordAddress, record.data(), kRecordLength) ? 1 : 0;
}

// Fills outputs 0 to 3, 19 and 20 and leaves the others as they are. Each buffer given for those
// six must hold 16 bytes; null ones are skipped.
int KeyLibrary::read(char* const outputs[21]) {
    const std::string path = find();
    if (path.empty())
        return 0;
    UsbKey key(m_backend, path);
    Block password;
    MemberRecord record;
    if (!passwordOf(key, &password) || !key.readMemory(password, kRecordAddress, kRecordLength, record.data()))
        return 0;
    constexpr std::size_t kOutputSize = 16;
    RecordText(record, 0, 10, outputs[0], kOutputSize);
    RecordText(record, 11, 4, outputs[1], kOutputSize);
    RecordText(record, 16, 10, outputs[2], kOutputSize);
    // This second id exchange can fail after the first three texts were written, so outputs may
    // have changed even when the result is 0.
    std::uint32_t id = 0;
    if (!key.id(&id))
        return 0;
    if (outputs[3] != nullptr)
        std::snprintf(outputs[3], kOutputSize, "%u", id);
    RecordText(record, 318, 5, outputs[19], kOutputSize);
    RecordText(record, 324, 10, outputs[20], kOutputSize);
    return 1;
}

int KeyLibrary::readData(std::uint8_t* buffer, std::int32_t length) {
    if (length < 0 || (buffer == nullptr && length > 0))
        return 0;
    const std::string path = find();
    if (path.empty())
        return 0;
    UsbKey key(m_backend, path);
    Block password;
    if (!passwordOf(key, &password))
        return 0;
    // readMemory checks the length against its limit, counted from kDataAddress. A length of 0
    // still needs a key that answers with its id.
    return key.readMemory(password, kDataAddress, length, buffer) ? 1 : 0;
}

int KeyLibrary::writeData(const std::uint8_t* data, std::int32_t length) {
    if (length < 0 || (data == nullptr && length > 0))
        return 0;
    const std::string path = find();
    if (path.empty())
        return 0;
    UsbKey key(m_backend, path);
    Block password;
    if (!passwordOf(key, &password))
        return 0;
    // A result of 0 does not mean that nothing was stored, since writeMemory may have stopped
    // partway.
    return key.writeMemory(password, kDataAddress, data, length) ? 1 : 0;
}

} // namespace nomi::quillet
