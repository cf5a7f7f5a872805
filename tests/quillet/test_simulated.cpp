// libQuillet.so, bound through dlopen by its ordinal table, against the
// simulated USB key on HID sockets.

#include "devices/quillet/quillet.h"
#include "devices/quillet/usbkey.h"
#include "platform/sysobj/namedsync.h"
#include "sim/quillet/quilletsimulator.h"
#include "tests/support/exporttable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using nomi::quillet::Block;
using nomi::sim::QuilletSimulator;

// Loads the staged binary with dlopen, so the wrappers below exercise the exports the way an
// outside caller would. Slots are reached by ordinal, while the names array handed to open() gives
// the table its entries.
struct Library : nomitest::ExportTable<QUILLET_EXPORT_COUNT> {
    Library() {
        const char* names[] = QUILLET_EXPORT_NAMES;
        open(NOMI_STAGE_DIR "/NomiBin/libQuillet.so", names);
    }
};

// The function-local static opens the library at the first call and keeps that one copy for the
// whole test process.
const Library& lib() {
    static const Library instance;
    return instance;
}

// In these wrappers decltype only borrows the signature from the header and does not link against
// the symbol. Nothing ties the signature to the ordinal, so a wrong number would still compile and
// call another export with the wrong arguments.
int GetId(std::uint32_t* id) { return lib().at<decltype(KeyGetID)>(1)(id); }
int Tea(const char* in, char* out) { return lib().at<decltype(TeaFunction)>(2)(in, out); }
int CalMac(const std::uint8_t* data, int length, char* out) { return lib().at<decltype(USB_CalMac)>(3)(data, length, out); }
int Issue(std::uint32_t member, std::uint32_t type, std::uint32_t netbar, std::uint8_t v8, std::int32_t v32) {
    return lib().at<decltype(USB_Issue)>(4)(member, type, netbar, v8, v32);
}
int ReadData(std::uint8_t* b, int n) { return lib().at<decltype(USB_ReadData)>(6)(b, n); }
int WriteData(const std::uint8_t* b, int n) { return lib().at<decltype(USB_WriteData)>(7)(b, n); }

// The published TEA vector for this key: 0123456789ABCDEF -> 126C6B92C0653A3E.
constexpr char kFixture[] = R"({"id": "0x1A2B3C4D", "teaKey": "00112233445566778899AABBCCDDEEFF"})";

// Gives each test its own socket folder and the simulated keys plugged into it. A test that never
// calls plug() runs with no key present.
class SimulatedKey : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(lib().handle, nullptr) << dlerror();
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/nomi-quillet-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        // Overwriting is required, since the value set by the previous test names a folder that
        // has been removed.
        setenv("NOMI_HID_SOCKET_DIR", folder.c_str(), 1);
    }
    void TearDown() override {
        // The simulators go first, while the folder they were started with still exists.
        keys.clear();
        std::filesystem::remove_all(folder);
    }

    // The returned reference survives later calls, because the vector holds pointers and growing
    // it does not move the simulators. The start is checked with EXPECT because gtest's ASSERT
    // macros cannot be used in a function that returns a value.
    QuilletSimulator& plug(int number = 0, const std::string& fixture = kFixture) {
        const std::string path = folder + "/key" + std::to_string(number) + ".json";
        // The temporary stream closes at the end of this statement, so the fixture is complete on
        // disk before start() is given its path.
        std::ofstream(path) << fixture;
        keys.push_back(std::make_unique<QuilletSimulator>());
        std::string error;
        EXPECT_TRUE(keys.back()->start({path, folder, number, {}}, &error)) << error;
        return *keys.back();
    }

    // The (command, address, length) of each memory report the key saw.
    static std::vector<std::array<int, 3>> memoryPieces(const QuilletSimulator& key) {
        std::vector<std::array<int, 3>> pieces;
        // Byte 0 is the report ID, so the command sits in byte 1. Address bits 8 to 10 are in bits
        // 1 to 3 of byte 2 and the low eight bits in byte 3: for 340 (0x154) these hold 1 and
        // 0x54, giving 1 << 8 | 0x54. Other commands and reports too short to have a length byte
        // are skipped.
        for (const auto& r : key.reports())
            if (r.size() > 4 && (r[1] == 0x10 || r[1] == 0x11))
                pieces.push_back({r[1], ((r[2] >> 1) & 7) << 8 | r[3], r[4]});
        return pieces;
    }

    std::string folder;
    // Kept in the order of the plug() calls, which need not be the order of the key numbers.
    std::vector<std::unique_ptr<QuilletSimulator>> keys;
};

TEST_F(SimulatedKey, WithoutKeyEveryKeyExportFailsAndTheVersionStays) {
    // The odd starting values here and below show that a failed call leaves its output untouched.
    std::uint32_t id = 7;
    char out[17] = "unchanged";
    std::uint8_t data[8] = {};
    char texts[21][16] = {};
    EXPECT_EQ(GetId(&id), 0);
    EXPECT_EQ(id, 7u);
    EXPECT_EQ(Tea("0123456789ABCDEF", out), 0);
    EXPECT_EQ(CalMac(data, 8, out), 0);
    EXPECT_STREQ(out, "unchanged");
    EXPECT_EQ(Issue(1, 1, 1, 1, 1), 0);
    EXPECT_EQ(lib().at<decltype(USB_Read)>(5)(texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6],
                                               texts[7], texts[8], texts[9], texts[10], texts[11], texts[12],
                                               texts[13], texts[14], texts[15], texts[16], texts[17], texts[18],
                                               texts[19], texts[20]),
              0);
    EXPECT_EQ(ReadData(data, 8), 0);
    EXPECT_EQ(WriteData(data, 8), 0);
    EXPECT_EQ(lib().at<decltype(wGetVersion)>(9)(), 8);
    char message[50] = "kept";
    lib().at<decltype(rGetMsgByrCode)>(8)(3, message);
    EXPECT_STREQ(message, "kept");
}

TEST_F(SimulatedKey, TheFirstOfTwoKeysIsUsed) {
    // Number 1 is plugged first so that plug order and number order disagree; number 0 must still
    // win. In the check at the end, keys[0] is therefore the key numbered 1, which must not have
    // been sent anything.
    plug(1, R"({"id": "0x11111111"})");
    plug(0, R"({"id": "0x22222222"})");
    std::uint32_t id = 0;
    ASSERT_EQ(GetId(&id), 1);
    EXPECT_EQ(id, 0x22222222u);
    EXPECT_TRUE(keys[0]->reports().empty());
}

TEST_F(SimulatedKey, BlockFunctionMatchesTheTeaVectorAndTheMacFoldsIntoIt) {
    QuilletSimulator& key = plug();
    char out[17] = {};
    ASSERT_EQ(Tea("0123456789ABCDEF", out), 1);
    EXPECT_STREQ(out, "126C6B92C0653A3E");
    // On the wire each 4-byte half goes lowest byte first.
    const auto sent = key.reports().back();
    EXPECT_EQ(sent[0], 5);  // the report ID from the key's descriptor
    EXPECT_EQ(std::vector<std::uint8_t>(sent.begin() + 1, sent.begin() + 10),
              (std::vector<std::uint8_t>{0x03, 0x67, 0x45, 0x23, 0x01, 0xEF, 0xCD, 0xAB, 0x89}));

    const std::uint8_t eight[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    char mac[17] = {};
    // A single full block has nothing to fold with, so its MAC equals the plain block function of
    // the same bytes.
    ASSERT_EQ(CalMac(eight, 8, mac), 1);
    EXPECT_STREQ(mac, out);
    char padded[17] = {};
    // Three bytes are filled up with zeros at the end, so 01 23 45 must give the same result as
    // this padded block.
    ASSERT_EQ(Tea("0123450000000000", padded), 1);
    ASSERT_EQ(CalMac(eight, 3, mac), 1);
    EXPECT_STREQ(mac, padded);
    // Two pieces fold by XOR into one block.
    const std::uint8_t twice[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    // The second eight bytes are zero from the initializer, and XOR with zero leaves the first
    // block as it was, hence the same MAC again.
    ASSERT_EQ(CalMac(twice, 16, mac), 1);
    EXPECT_STREQ(mac, out);
}

TEST_F(SimulatedKey, OnlySixteenHexDigitsReachTheKey) {
    QuilletSimulator& key = plug();
    // Lengths 0, 4, 15 and 17 miss the exact size. The last two have 16 characters but contain a
    // non-digit; the leading space would slip past a parser that skips blanks, as strtoul does.
    for (const char* input : {"", "0123", "0123456789ABCDE", "0123456789ABCDEF0", "0123456789ABCDEG", " 123456789ABCDEF"}) {
        char out[17] = "unchanged";
        EXPECT_EQ(Tea(input, out), 0) << input;
        EXPECT_STREQ(out, "unchanged");
    }
    char out[17] = {};
    EXPECT_EQ(Tea(nullptr, out), 0);
    EXPECT_TRUE(key.reports().empty());
    // Lower-case input is accepted, and the result still comes back in upper case.
    EXPECT_EQ(Tea("0123456789abcdef", out), 1);
    EXPECT_STREQ(out, "126C6B92C0653A3E");
}

TEST_F(SimulatedKey, FreeDataBoundsAndRoundTrip) {
    QuilletSimulator& key = plug();
    // One byte more than the longest read allowed. Free data starts at address 336: writes may
    // cover 1696 bytes, up to 2031, and reads 1704, up to 2039, so the last eight bytes can be
    // read but not written.
    std::vector<std::uint8_t> data(1705);
    // Because 7 is odd, the pattern repeats only after 256 bytes, so pieces that were swapped or
    // shifted would show up in the comparison.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    EXPECT_EQ(WriteData(data.data(), 1697), 0);
    EXPECT_EQ(WriteData(data.data(), -1), 0);
    ASSERT_EQ(WriteData(data.data(), 1696), 1);
    const auto memory = key.memory();
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 1696, memory.begin() + 336));

    std::vector<std::uint8_t> back(1705, 0xEE);
    EXPECT_EQ(ReadData(back.data(), 1705), 0);
    ASSERT_EQ(ReadData(back.data(), 1704), 1);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 1696, back.begin()));
    EXPECT_EQ(back[1703], 0);  // never written
    // The guard byte just behind the longest read must survive.
    EXPECT_EQ(back[1704], 0xEE);
    for (const auto& piece : memoryPieces(key))
        EXPECT_LE(piece[2], piece[0] == 0x10 ? 16 : 8);
}

TEST_F(SimulatedKey, WrittenPiecesNeverCrossSixteenByteBoundaries) {
    QuilletSimulator& key = plug();
    auto& backend = nomi::platform::hid::Backend::system();
    nomi::quillet::UsbKey usb(backend, key.hidSocketPath());
    const Block password = nomi::quillet::MemoryPassword(key.keyId());
    const std::uint8_t data[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    struct Case {
        int address;
        std::vector<std::array<int, 3>> pieces;
    };
    // A write piece ends after 8 bytes or at the next multiple of 16, whichever comes first. From
    // 340 that gives 8 bytes up to 347, 4 up to the boundary at 352, then the remaining 8.
    const Case cases[] = {
        {336, {{0x11, 336, 8}, {0x11, 344, 8}, {0x11, 352, 4}}},
        {340, {{0x11, 340, 8}, {0x11, 348, 4}, {0x11, 352, 8}}},
        {1, {{0x11, 1, 8}, {0x11, 9, 7}, {0x11, 16, 5}}},
    };
    for (const Case& c : cases) {
        // Drops the reports of the previous case, so the comparison sees this write alone.
        key.control("clear");
        ASSERT_TRUE(usb.writeMemory(password, c.address, data, 20)) << c.address;
        EXPECT_EQ(memoryPieces(key), c.pieces) << c.address;
    }
    // Reads go in pieces of 16 from the address on.
    key.control("clear");
    std::uint8_t back[20];
    // The bytes at 340 are still those of the second case, since the third wrote only addresses 1
    // to 20. The first read piece runs across 352, so the boundary rule holds for writes only.
    ASSERT_TRUE(usb.readMemory(password, 340, 20, back));
    EXPECT_EQ(memoryPieces(key), (std::vector<std::array<int, 3>>{{0x10, 340, 16}, {0x10, 356, 4}}));
    EXPECT_EQ(std::memcmp(back, data, 20), 0);
}

TEST_F(SimulatedKey, RefusalsAndSilenceFail) {
    QuilletSimulator& key = plug();
    auto& backend = nomi::platform::hid::Backend::system();
    nomi::quillet::UsbKey usb(backend, key.hidSocketPath());
    std::uint8_t data[8] = {1, 2, 3};
    // A wrong password: the key answers with a non-zero status.
    EXPECT_FALSE(usb.writeMemory(nomi::quillet::MemoryPassword(key.keyId() + 1), 336, data, 8));
    EXPECT_FALSE(usb.readMemory(nomi::quillet::MemoryPassword(key.keyId() + 1), 336, 8, data));
    // The refused data began with 1, so a zero here proves that nothing was stored.
    EXPECT_EQ(key.memory()[336], 0);

    key.control("fault refuse");
    EXPECT_EQ(WriteData(data, 8), 0);
    EXPECT_EQ(ReadData(data, 8), 0);
    // A key that never answers must end in a failure, not in a hang.
    key.control("fault silent");
    std::uint32_t id = 0;
    EXPECT_EQ(GetId(&id), 0);
    // The next call works again without reloading the library, so an earlier failure leaves no
    // lasting state.
    key.control("fault none");
    EXPECT_EQ(GetId(&id), 1);
    key.control("unplug");
    EXPECT_EQ(GetId(&id), 0);
}

TEST_F(SimulatedKey, IssuedRecordReadsBack) {
    QuilletSimulator& key = plug();
    // Each value probes a width: 4000000000 exceeds a signed 32-bit integer, 0x1FF keeps its low 8
    // bits as 255, 70000 - 65536 leaves 4464, 200 would turn negative as a signed byte, and
    // -999999999 fills exactly 10 characters.
    ASSERT_EQ(Issue(4000000000u, 0x1FF, 70000, 200, -999999999), 1);
    const auto memory = key.memory();
    // The record begins at address 1 with the member number as text, followed by a zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&memory[1]), 10), "4000000000");
    EXPECT_EQ(memory[1 + 10], 0);
    EXPECT_EQ(memory[336], 0);  // the record ends before the free data

    char texts[21][16];
    for (auto& t : texts)
        std::strcpy(t, "kept");
    ASSERT_EQ(lib().at<decltype(USB_Read)>(5)(texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6],
                                               texts[7], texts[8], texts[9], texts[10], texts[11], texts[12],
                                               texts[13], texts[14], texts[15], texts[16], texts[17], texts[18],
                                               texts[19], texts[20]),
              1);
    EXPECT_STREQ(texts[0], "4000000000");
    EXPECT_STREQ(texts[1], "255");
    EXPECT_STREQ(texts[2], "4464");  // 70000 in 16 bits
    EXPECT_STREQ(texts[3], std::to_string(0x1A2B3C4Du).c_str());
    // The fifteen texts in between are not filled by the call and keep what the caller put there.
    for (int i = 4; i < 19; ++i)
        EXPECT_STREQ(texts[i], "kept") << i;
    EXPECT_STREQ(texts[19], "200");
    EXPECT_STREQ(texts[20], "-999999999");

    // A value whose text would not fit its 10 characters is refused before
    // anything is written.
    key.control("clear");
    // This value needs 11 characters, one more than the longest accepted above.
    EXPECT_EQ(Issue(1, 1, 1, 1, -1000000000), 0);
    EXPECT_TRUE(key.reports().empty());
    EXPECT_EQ(Issue(1, 1, 1, 1, INT32_MIN), 0);
}

TEST_F(SimulatedKey, ExportsWaitForTheKeyMutexHeldByAnotherProcess) {
    QuilletSimulator& key = plug();
    // The child reports through the first pipe that it has the lock; the parent tells it through
    // the second to exit.
    int held[2], release[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        nomi::platform::NamedMutex mutex;
        char c = 0;
        // The name must be the one the exports lock, or the call below would not block. Leaving
        // through _exit keeps the child from running the test program's own exit handlers.
        if (!mutex.create(QStringLiteral("kwelmor_TEA")) || !nomi::platform::NamedMutex::owns(mutex.lock(-1)))
            _exit(1);
        if (write(held[1], "h", 1) != 1 || read(release[0], &c, 1) < 0)
            _exit(2);
        _exit(0);  // ends holding it, as a crashed holder would
    }
    char c = 0;
    // Without this wait the export could take the mutex before the child does.
    ASSERT_EQ(read(held[0], &c, 1), 1);
    // Runs on another thread so that this one can watch it block and then release the child.
    auto call = std::async(std::launch::async, [] {
        std::uint32_t id = 0;
        return GetId(&id);
    });
    EXPECT_EQ(call.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // No report yet means the mutex is taken before the key is contacted.
    EXPECT_TRUE(key.reports().empty());
    ASSERT_EQ(write(release[1], "r", 1), 1);
    // The call succeeds although the holder died without unlocking.
    EXPECT_EQ(call.get(), 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (int fd : {held[0], held[1], release[0], release[1]})
        close(fd);
}

} // namespace
