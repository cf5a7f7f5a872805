#pragma once
// The USB key: a HID device with a 32-bit ID, a 64-bit block function whose
// key stays inside it, and 2048 bytes of memory guarded by a password that
// is derived from the ID. Every exchange is one feature report each way.
//
// KeyLibrary holds the logic of the nine exports over a HID backend, so that
// the tests can run it against a simulated key; libQuillet.so runs it over
// the system backend.

#include "platform/hid/hid.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace nomi::quillet {

constexpr std::uint16_t kKeyVendorId = 0x0702;
constexpr std::uint16_t kKeyProductId = 0x6389;
constexpr int kMemorySize = 2048;
constexpr int kRecordAddress = 1;
constexpr int kRecordLength = 335;
constexpr int kDataAddress = 336;
constexpr int kVersion = 8;

using Block = std::array<std::uint8_t, 8>;
using MemberRecord = std::array<std::uint8_t, kRecordLength>;

// The memory password of a key: the first 8 bytes of MD5 over its 4 ID
// bytes, lowest first.
Block MemoryPassword(std::uint32_t keyId);

// Exactly 16 hex digits into 8 bytes (the first pair is byte 0); false for
// any other text, a null one included. Reads no further than 17 bytes.
bool ParseHexBlock(const char* text, Block* out);
// 16 upper-case hex digits and the terminating zero.
void FormatHexBlock(const Block& block, char* out17);
// The XOR of the data's 8-byte pieces, a short last piece padded with zeros.
Block XorFold(const std::uint8_t* data, std::size_t length);

// The member record; false when a value does not fit its field (a 32-bit
// value below -999999999 needs 11 characters).
bool BuildMemberRecord(std::uint32_t memberId, std::uint32_t memberType, std::uint32_t netbarId,
                       std::uint8_t value8, std::int32_t value32, MemberRecord* out);
// The text at a record offset, read to its zero or to the record's end, cut
// to outSize - 1 bytes.
void RecordText(const MemberRecord& record, std::size_t offset, std::size_t width, char* out, std::size_t outSize);

// One key found on the backend, by path; every step opens it afresh.
class UsbKey {
public:
    UsbKey(platform::hid::Backend& backend, std::string path) : m_backend(backend), m_path(std::move(path)) {}

    bool id(std::uint32_t* out);
    // The block function with the key's byte order (3,2,1,0,7,6,5,4 each way).
    bool transform(const Block& in, Block* out);
    // Whole reads and writes in pieces (16 read, 8 written, no written piece
    // across a 16-byte boundary).
    bool readMemory(const Block& password, int address, int length, std::uint8_t* out);
    bool writeMemory(const Block& password, int address, const std::uint8_t* data, int length);

private:
    // One feature report out and one back; `answer` gets answerLength bytes
    // from byte 0 of the returned report.
    bool exchange(const std::uint8_t* command, std::size_t commandLength, std::uint8_t* answer,
                  std::size_t answerLength);
    bool readPiece(const Block& password, int address, int length, std::uint8_t* out);
    bool writePiece(const Block& password, int address, const std::uint8_t* data, int length);

    platform::hid::Backend& m_backend;
    std::string m_path;
};

class KeyLibrary {
public:
    explicit KeyLibrary(platform::hid::Backend& backend) : m_backend(backend) {}

    int keyGetId(std::uint32_t* id);
    int teaFunction(const char* inputHex, char* outputHex17);
    int calMac(const std::uint8_t* data, std::int32_t length, char* macHex17);
    int issue(std::uint32_t memberId, std::uint32_t memberType, std::uint32_t netbarId, std::uint8_t value8,
              std::int32_t value32);
    // outputs[0..20] are outputs 1 to 21; null entries are skipped.
    int read(char* const outputs[21]);
    int readData(std::uint8_t* buffer, std::int32_t length);
    int writeData(const std::uint8_t* data, std::int32_t length);

    // The name of the system-wide mutex around every key operation.
    static const char* lockName();

private:
    // The path of the first key, under the lock; empty when none is found.
    std::string find();
    bool passwordOf(UsbKey& key, Block* password);

    platform::hid::Backend& m_backend;
};

} // namespace nomi::quillet
