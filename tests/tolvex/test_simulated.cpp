// libTolvex.so, bound through dlopen by its ordinal table, against the
// simulated issuer on a pseudo-terminal (COM7) and on a HID socket.

#include "devices/tolvex/tolvex.h"
#include "sim/tolvex/tolvexsimulator.h"
#include "tests/support/exporttable.h"

#include "platform/winmsg/winmsg.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <array>
#include <map>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <link.h>
#include <fcntl.h>
#include <sys/file.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The library, loaded once for the whole program as Nomi loads it.
struct Library : nomitest::ExportTable<TOLVEX_EXPORT_COUNT> {
    // Symbols are looked up by the names in the table. The index into symbols starts at 0 while
    // ordinals start at 1, so names[12] belongs to ordinal 13.
    Library() {
        const char* names[] = TOLVEX_EXPORT_NAMES;
        open(NOMI_STAGE_DIR "/NomiBin/libTolvex.so", names);
    }
};

// The static is built on the first call and kept until the program ends, so an open port or a
// stored version would carry over from one test to the next. TearDown closes the library for that
// reason. In the wrappers, the ordinal and the type under decltype must name the same export,
// because the compiler cannot check that they match.
const Library& lib() {
    static const Library instance;
    return instance;
}

// The exports the tests call.
std::uint32_t Init(int port) { return lib().at<decltype(wInit)>(13)(port); }
void Close() { lib().at<decltype(wClose)>(7)(); }
std::uint16_t Version() { return lib().at<decltype(wGetVersion)>(12)(); }
std::uint32_t ReadIdCard(char* text) { return lib().at<decltype(wReadIdCard)>(19)(text, 0); }
std::uint32_t Read42(std::uint8_t* b, int pos, int len) { return lib().at<decltype(wRead42)>(16)(b, pos, len); }
std::uint32_t Write42(const std::uint8_t* b, int pos, int len) {
    return lib().at<decltype(wWrite42)>(24)(b, pos, len);
}
std::uint32_t Empty(std::uint32_t n) { return lib().at<decltype(wEmpty)>(9)(n, 0, 0); }
std::int32_t SetRecvWnd(std::uint32_t w) { return lib().at<decltype(wSetRecvWnd)>(23)(w); }

class SimulatedIssuer : public ::testing::Test {
protected:
    // A failed ASSERT here makes the framework skip the test body, but TearDown still runs.
    void SetUp() override {
        ASSERT_NE(lib().handle, nullptr) << dlerror();
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/nomi-tolvex-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        fixture = folder + "/issuer.json";
        // The stream is a temporary and closes at the end of this statement, so the whole file is
        // on disk before a simulator reads it.
        std::ofstream(fixture) << R"({"version": "0x0705", "keyWord": "0x5A3C",
            "cards": [{"name": "member", "idCard": "0050000066051", "memory": "00112233"},
                      {"name": "other", "idCard": "2554294967295"}],
            "laid": "member"})";
        // The library looks for HID sockets in the folder where startSim tells the simulator to
        // create them.
        setenv("NOMI_HID_SOCKET_DIR", folder.c_str(), 1);
    }

    // The order matters: the library lets go of its port first, then the simulators at the other
    // end are destroyed, and the folder with their sockets and fixture goes last.
    void TearDown() override {
        Close();
        sims.clear();
        unsetenv("NOMI_COM7");
        std::system(("rm -rf " + folder).c_str());
    }

    // The simulator belongs to sims. It is held through a pointer, so the returned reference stays
    // valid when a second simulator is added. With pty set, NOMI_COM7 names its terminal, and that
    // is what makes Init(7) reach it; Init(0) is the HID way.
    nomi::sim::TolvexSimulator& startSim(bool pty, bool hid, int hidNumber = 0) {
        sims.push_back(std::make_unique<nomi::sim::TolvexSimulator>());
        nomi::sim::TolvexSimOptions options;
        options.fixture = fixture;
        options.pty = pty;
        options.hidFolder = hid ? folder : std::string();
        options.hidNumber = hidNumber;
        std::string error;
        EXPECT_TRUE(sims.back()->start(options, &error)) << error;
        if (pty)
            setenv("NOMI_COM7", sims.back()->ptyPath().c_str(), 1);
        return *sims.back();
    }

    // A command that was accepted is answered with "end" as its last line. The ASSERT leaves this
    // helper alone, so the calling test goes on after a refusal, marked as failed.
    static void control(nomi::sim::TolvexSimulator& sim, const std::string& line) {
        const auto answer = sim.control(line);
        ASSERT_EQ(answer.back(), "end") << line;
    }
    // Drops the closing "end" line, so an empty result means that nothing was recorded.
    static std::vector<std::string> recorded(nomi::sim::TolvexSimulator& sim, const char* what) {
        auto lines = sim.control(what);
        lines.pop_back();
        return lines;
    }

    std::string folder;
    std::string fixture;
    std::vector<std::unique_ptr<nomi::sim::TolvexSimulator>> sims;
};

TEST(TolvexLibrary, AllExportsBindByTheOrdinalTable) {
    ASSERT_NE(lib().handle, nullptr) << dlerror();
    const char* names[] = TOLVEX_EXPORT_NAMES;
    for (int i = 0; i < TOLVEX_EXPORT_COUNT; ++i)
        EXPECT_NE(lib().symbols[i], nullptr) << "ordinal " << i + 1 << " " << names[i];
    // Nothing of the inside leaves the library.
    EXPECT_EQ(dlsym(lib().handle, "_ZN4nomi6crypto8DesBlockEPKhPhS2_i"), nullptr);
    // The message layer is the process's one shared platform library.
    int platformCopies = 0;
    // dlinfo gives the library's own entry in the loader's list, which may lie in the middle, so
    // the walk first goes back to the head and then counts over the whole list. A second copy of
    // the platform library would have its own state, and a window registered in one would be
    // unknown to the other.
    link_map* map = nullptr;
    ASSERT_EQ(dlinfo(lib().handle, RTLD_DI_LINKMAP, &map), 0);
    while (map->l_prev != nullptr)
        map = map->l_prev;
    for (; map != nullptr; map = map->l_next)
        platformCopies += std::string(map->l_name).find("libNomiPlatform.so") != std::string::npos;
    EXPECT_EQ(platformCopies, 1);
}

TEST(TolvexLibrary, ServicesWithoutAnIssuer) {
    char text[64];
    lib().at<decltype(rGetMsgByrCode)>(3)(51, text);
    // 51 is 0x33. The message text before the code is left unchecked.
    EXPECT_EQ(std::string(text).substr(std::strlen(text) - 4), "0x33");
    EXPECT_EQ(lib().at<decltype(ConverTime)>(1)("19700101080000"), 0);  // TZ=Asia/Shanghai
    // One hour past the epoch in Shanghai time. A nonzero result is needed here because 0 is also
    // the answer to unusable text.
    EXPECT_EQ(lib().at<decltype(ConverTime)>(1)("19700101090000"), 3600);
    EXPECT_EQ(lib().at<decltype(VerifyIdCardNo)>(2)("11010519491231002x"), 1);
    char mac[17], des[17], md5[33];
    EXPECT_EQ(lib().at<decltype(wCalMac)>(4)("abc", mac, "133457799BBCDFF1", 0), 1);
    // "abc" padded with zeros is exactly this one block, so the MAC must equal its plain DES
    // encryption.
    EXPECT_EQ(lib().at<decltype(wDes)>(8)("6162630000000000", des, "133457799BBCDFF1", 1), 1);
    EXPECT_STREQ(mac, des);
    lib().at<decltype(wCalMd5)>(5)("", md5);
    EXPECT_STREQ(md5, "D41D8CD98F00B204E9800998ECF8427E");
    // Texts the clock cannot be set from; the clock itself is never touched here.
    EXPECT_EQ(lib().at<decltype(wSetDate)>(22)("2024050607080"), 64);
    EXPECT_EQ(lib().at<decltype(wSetDate)>(22)(nullptr), 64);
    // Device exports before wInit.
    EXPECT_EQ(Empty(1), 36u);
    EXPECT_EQ(lib().at<decltype(wRead)>(17)(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr),
              36u);
    EXPECT_EQ(Version(), 0);
}

TEST_F(SimulatedIssuer, SerialLineInitReadAndWrite) {
    auto& sim = startSim(true, false);
    ASSERT_EQ(Init(7), 1u);
    EXPECT_EQ(Version(), 0x0705);
    EXPECT_EQ(SetRecvWnd(42), 1);
    char text[14] = {};
    EXPECT_EQ(ReadIdCard(text), 1u);
    EXPECT_STREQ(text, "0050000066051");

    const std::uint8_t data[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                   23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    EXPECT_EQ(Write42(data, 200, 32), 1u);
    std::uint8_t back[32] = {};
    EXPECT_EQ(Read42(back, 200, 32), 1u);
    EXPECT_EQ(std::memcmp(back, data, 32), 0);
    // Position 0 still holds the fixture's 00112233, which shows that the write at 200 landed
    // there and not at the start of the card.
    EXPECT_EQ(Read42(back, 0, 4), 1u);
    EXPECT_EQ(back[3], 0x33);

    control(sim, "remove");
    // A read that fails leaves the caller's buffer as it was, so the text still shows the earlier
    // card; callers must go by the result and not by the text.
    EXPECT_EQ(ReadIdCard(text), 19u);
    EXPECT_STREQ(text, "0050000066051");
    // No arrival frame in the middle of the exchanges below.
    EXPECT_EQ(lib().at<decltype(wChangeInsertMsg)>(6)(0), 1u);
    control(sim, "lay other");
    EXPECT_EQ(ReadIdCard(text), 1u);
    EXPECT_STREQ(text, "2554294967295");

    // Nothing has cleared the record since the simulator started, so it opens with the exchange
    // begun by Init.
    const auto frames = recorded(sim, "frames");
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[0], "AB");
    EXPECT_EQ(frames[1], "AA0000000000");

    Close();
    Close();
    EXPECT_EQ(Version(), 0);
    EXPECT_EQ(ReadIdCard(text), 37u);  // the gate comes before the port check
    // The port is closed for both calls, yet the codes differ: ReadIdCard stops at its version
    // gate with 37, while Empty reports the absent port with 36.
    EXPECT_EQ(Empty(1), 36u);
}

TEST_F(SimulatedIssuer, GoldenFrameAsTheSimulatorReceivesIt) {
    auto& sim = startSim(true, false);
    // The version must be changed before Init, which is when the library asks for it.
    control(sim, "version 0500");
    ASSERT_EQ(Init(7), 1u);
    control(sim, "clear");
    EXPECT_EQ(Empty(0x12345678), 1u);
    // The last four bytes are a check value over the bytes after the command: starting from 0,
    // double and add the next byte. 12 34 56 78 gives 0x12, 0x58, 0x106 and then 0x284, sent as
    // 00000284.
    EXPECT_EQ(recorded(sim, "frames"), std::vector<std::string>{"C31234567800000284"});
}

TEST_F(SimulatedIssuer, InitResults) {
    auto& sim = startSim(true, false);
    setenv("NOMI_COM9", (folder + "/no-such-port").c_str(), 1);
    EXPECT_EQ(Init(9), 49u);
    EXPECT_EQ(Empty(1), 36u);  // the port that did not open is no port

    {  // a port another process holds
        // flock ties the lock to this separate opening of the terminal, so it conflicts with the
        // library's own attempt even though both are in one process. Closing fd drops the lock,
        // and the later Init(7) calls can get through.
        const int fd = ::open(sim.ptyPath().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(Init(7), 49u);
        ::close(fd);
    }

    control(sim, "version 0");
    // An issuer that reports version 0 is refused, and the stored version stays 0.
    EXPECT_EQ(Init(7), 36u);
    EXPECT_EQ(Version(), 0);

    control(sim, "version 0705");
    control(sim, "fault wrongidentity");
    EXPECT_EQ(Init(7), 32u);
    // After the failed identity check the exports do not agree on one code: Empty answers 51 and
    // Write42 answers 36.
    EXPECT_EQ(Empty(1), 51u);
    EXPECT_EQ(Write42(reinterpret_cast<const std::uint8_t*>("x"), 0, 1), 36u);

    control(sim, "fault none");
    EXPECT_EQ(Init(7), 1u);
}

TEST_F(SimulatedIssuer, FaultsOfTheLine) {
    auto& sim = startSim(true, false);
    ASSERT_EQ(Init(7), 1u);
    // The fill differs from the card's first bytes, so a failed read that touched the buffer would
    // show.
    std::uint8_t buffer[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    const struct {
        const char* fault;
        std::uint32_t result;
    } cases[] = {
        {"fault splitack", 1}, {"fault wrongack", 35}, {"fault badchecksum", 34},
        {"fault partial", 2},  {"status 19", 19},      {"fault silent", 35},
    };
    for (const auto& c : cases) {
        control(sim, c.fault);
        std::uint8_t before[8];
        // Copied again for each case because the split acknowledgement case succeeds and replaces
        // the fill with card data. The failing cases after it must then leave that data alone.
        std::memcpy(before, buffer, 8);
        EXPECT_EQ(Read42(buffer, 0, 8), c.result) << c.fault;
        if (c.result != 1) {
            EXPECT_EQ(std::memcmp(before, buffer, 8), 0) << c.fault;
        }
        // Both are reset because a case sets either a fault or a status, and whichever remained
        // would spoil the next one.
        control(sim, "fault none");
        control(sim, "status 0");
    }
    // The line recovers: the next transaction discards what was left over.
    EXPECT_EQ(Read42(buffer, 0, 4), 1u);
    // The fixture's memory begins 00 11 22 33, so a stale byte from a broken answer would be
    // noticed here.
    EXPECT_EQ(buffer[1], 0x11);
}

TEST_F(SimulatedIssuer, HidReportsAndTheLastOfTwoIssuers) {
    auto& first = startSim(false, true, 0);
    auto& second = startSim(false, true, 1);
    ASSERT_EQ(Init(0), 1u);
    EXPECT_EQ(Version(), 0x0705);
    // With two issuers plugged in, Init takes the one with the higher number; the first must not
    // have received even a single frame.
    EXPECT_TRUE(recorded(first, "frames").empty());
    control(second, "clear");

    std::uint8_t data[32];
    for (int i = 0; i < 32; ++i)
        data[i] = static_cast<std::uint8_t>(0xA0 + i);
    EXPECT_EQ(Write42(data, 16, 32), 1u);
    const auto reports = recorded(second, "reports");
    ASSERT_EQ(reports.size(), 4u);
    // The frame is 39 bytes, 0x27: command, position, length, 32 data bytes and four check bytes.
    // It is cut into chunks of 12 at offsets 0, 0x0C, 0x18 and 0x24, the last with the 3 bytes
    // left. Each report starts with 02, the command, the frame length, the chunk's offset and the
    // chunk's length.
    const char* heads[] = {"02D527000C", "02D5270C0C", "02D527180C", "02D5272403"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(reports[i].size(), 34u) << i;  // output reports of 17 bytes
        EXPECT_EQ(reports[i].substr(0, 10), heads[i]) << i;
    }
    // Five head bytes and 3 chunk bytes take 16 hex digits of the 34, so 18 digits, or nine bytes,
    // are padding.
    EXPECT_EQ(reports[3].substr(16), std::string(18, '0'));  // the last chunk padded with zeros
    std::uint8_t back[32] = {};
    EXPECT_EQ(Read42(back, 16, 32), 1u);
    EXPECT_EQ(std::memcmp(back, data, 32), 0);
    char text[14];
    EXPECT_EQ(ReadIdCard(text), 1u);
    EXPECT_STREQ(text, "0050000066051");
}

TEST_F(SimulatedIssuer, UnplugInTheMiddleOfATransaction) {
    auto& sim = startSim(false, true);
    ASSERT_EQ(Init(0), 1u);
    control(sim, "fault unplug");
    char text[14] = {};
    // The unplugged device gives 35, the same code as an issuer that stays silent.
    EXPECT_EQ(ReadIdCard(text), 35u);
    Close();  // returns at once although the reader waits a second between polls
    EXPECT_EQ(Version(), 0);
    EXPECT_EQ(Init(0), 49u);  // nothing plugged any more
}

} // namespace

namespace {

// The demo's simulator program with the demo fixture, driven through its
// control socket as the README tells.
TEST_F(SimulatedIssuer, DemoProgramLaysACardThroughItsControlSocket) {
    const std::string program = NOMI_STAGE_DIR "/NomiBin/nomi-sim-tolvex";
    const std::string controlPath = folder + "/control";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], 1);
        ::close(out[0]);
        execl(program.c_str(), program.c_str(), "--fixture", NOMI_TEST_SOURCE_DIR "/../../data/demo/tolvex.json",
              "--hid-dir", folder.c_str(), "--control", controlPath.c_str(), static_cast<char*>(nullptr));
        // Reached when execl fails. _exit ends the child without running the exit handlers and
        // stream flushes it inherited from the test program.
        _exit(127);
    }
    ::close(out[1]);
    // It says what it opened once it serves.
    std::string said;
    char c;
    // Read byte by byte so that the loop stops as soon as the control line begins. If the child
    // dies early, read returns 0 and the loop ends too, but this works just because the parent has
    // closed its own write end of the pipe; with that end open it would wait for ever.
    while (said.find("control ") == std::string::npos && ::read(out[0], &c, 1) == 1)
        said += c;
    ASSERT_NE(said.find("hid " + folder + "/10c4_8427_0"), std::string::npos) << said;

    ASSERT_EQ(Init(0), 1u);
    EXPECT_EQ(Version(), 0x0705);
    char text[14] = {};
    EXPECT_EQ(ReadIdCard(text), 19u);  // nothing laid yet
    const std::string send = program + " --send " + controlPath + " ";
    EXPECT_EQ(std::system((send + "lay demo >/dev/null").c_str()), 0);
    EXPECT_EQ(ReadIdCard(text), 1u);
    EXPECT_STREQ(text, "0050000066051");
    // A card name the fixture does not have must come back as a nonzero exit status of the sending
    // program.
    EXPECT_NE(std::system((send + "lay nobody >/dev/null").c_str()), 0);
    Close();

    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    ::close(out[0]);
    // WIFEXITED is false for a process killed by a signal, so the simulator has to catch SIGTERM
    // and leave with status 0 by itself.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace

namespace {

// Every command the library sends reaches the simulator as the hand-made
// frame, and the simulator, which checks each frame's check value, accepts it.
TEST_F(SimulatedIssuer, EveryCommandFrameAsTheSimulatorReceivesIt) {
    auto& sim = startSim(true, false);
    control(sim, "version 0500");
    ASSERT_EQ(Init(7), 1u);
    control(sim, "clear");
    const std::uint8_t data[3] = {0xA1, 0xA2, 0xA3};
    std::uint8_t buffer[8];
    // The order of the cases matters at the end: wWrite42 puts A1 A2 A3 at position 0x10 and
    // wRead42 then fetches them into buffer, which is compared after the loop. The wReCalChecksum
    // frame carries its date text as 66381159, which is 1714950489, the Shanghai time in seconds.
    // wFix sends its twelve digits as the binary number 001CBE991A14.
    const struct {
        const char* name;
        std::function<std::uint32_t()> call;
        const char* frame;
    } cases[] = {
        {"wEmpty", [] { return Empty(0x12345678); }, "C31234567800000284"},
        {"wEmptyTemp", [] { return lib().at<decltype(wEmptyTemp)>(10)(0x01020304, 9, 9); }, "C7010203040000001A"},
        {"wFix", [] { return lib().at<decltype(wFix)>(11)(7, 0, 0, "123456789012"); },
         "C500000007001CBE991A14350000186D"},
        {"wReCalChecksum",
         [] { return lib().at<decltype(wReCalChecksum)>(15)(9, 0, 0, 0x11, 0x223344, "2024-05-06 07:08:09"); },
         "C60000000911223344663811590000292B"},
        {"wRewriteBundleInfo",
         [] {
             // The arguments that are sent make up the bytes 01 to 20 in sequence, so a field of
             // the wrong width or in the wrong place breaks the run. 0xDEAD is the exception: it
             // must not appear in the frame.
             return lib().at<decltype(wRewriteBundleInfo)>(20)(0x01020304, 0x0506, 0x0708090A, 0x0B0C0D0E, 0x0F10, 0x11,
                                                               0x12, 0x131415, 0x161718, 0xDEAD, 0x191A1B1C,
                                                               0x1D1E1F20);
         },
         "C80102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20FFFFFFDF"},
        {"wRewritePskCardId", [] { return lib().at<decltype(wRewritePskCardId)>(21)("0123456789ABCDEF", 0xCAFEBABE); },
         "C90123456789ABCDEFCAFEBABE0002294A"},
        {"wChangeInsertMsg", [] { return lib().at<decltype(wChangeInsertMsg)>(6)(1); }, "CF0100000001"},
        {"wWrite42", [&] { return Write42(data, 0x10, 3); },
         "D51003A1A2A30000000000000000000000000000000000000000000000000000000000180000 2C"},
        {"wRead42", [&] { return Read42(buffer, 0x10, 8); }, "D4100800000028"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), 1u) << c.name;
        std::string expected = c.frame;
        // The space in the wWrite42 frame is there for reading; the simulator records none.
        expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
        const auto frames = recorded(sim, "frames");
        EXPECT_EQ(frames.empty() ? std::string() : frames.back(), expected) << c.name;
    }
    EXPECT_EQ(std::memcmp(buffer, data, 3), 0);
    EXPECT_EQ(lib().at<decltype(wIssue)>(14)(1001, 3, 0x0102, 86400, 0, 0, 0, 0, 0, 0), 1u);
    // Compares the first eight bytes alone: the command C1, then 1001 as 000003E9, 3 as 03 and
    // 0x0102. The rest of the frame is left open.
    EXPECT_EQ(recorded(sim, "frames").back().substr(0, 16), "C1000003E9030102");
}

} // namespace

// ---- the member card's data --------------------------------------------

namespace {

using Outputs = std::array<std::string, 21>;

// wRead into 21 buffers that start as "?" (so an untouched one shows).
std::uint32_t ReadCard(Outputs& outputs) {
    // Each buffer has room for 31 characters and a terminator. The longest text expected in these
    // tests is a date-time of 19 characters.
    char buffers[21][32];
    char* p[21];
    for (int i = 0; i < 21; ++i) {
        std::strcpy(buffers[i], "?");
        p[i] = buffers[i];
    }
    const std::uint32_t r = lib().at<decltype(wRead)>(17)(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9],
                                                         p[10], p[11], p[12], p[13], p[14], p[15], p[16], p[17],
                                                         p[18], p[19], p[20]);
    for (int i = 0; i < 21; ++i)
        outputs[static_cast<std::size_t>(i)] = buffers[i];
    return r;
}

// Output n (1-based) of a read.
const std::string& out(const Outputs& o, int n) { return o[static_cast<std::size_t>(n - 1)]; }

// wWriteCardData with arguments 8 to 25 given by number.
std::uint32_t WriteCard(std::uint32_t flags, const char* longNumber, std::uint32_t cardId, std::uint32_t memberId,
                        std::uint32_t memberType, std::uint32_t netbarId, std::map<int, std::uint32_t> args = {}) {
    // An argument that is not in the map is passed as 0. The count test comes first so that asking
    // for a number does not add it to the map. The numbers are the export's own parameter
    // positions, counted from 1; the seventh is fixed at 0.
    auto a = [&args](int n) { return args.count(n) ? args[n] : 0u; };
    return lib().at<decltype(wWriteCardData)>(25)(flags, longNumber, cardId, memberId, memberType, netbarId, 0, a(8),
                                                   a(9), a(10), a(11), a(12), a(13), a(14), a(15), a(16), a(17),
                                                   a(18), a(19), a(20), a(21), a(22), a(23), a(24), a(25));
}

// Rotates the running value left by one bit and adds the next byte, starts again from 0 after 32
// bytes, and sums the results of the blocks, all modulo 2^32. Bytes 1, 2, 3 give 1, then 2 + 2 =
// 4, then 8 + 3 = 11. It shares no code with the library, so an error there cannot hide here.
std::uint32_t cardChecksum(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t total = 0;
    for (std::size_t block = 0; block < bytes.size(); block += 32) {
        std::uint32_t v = 0;
        for (std::size_t i = block; i < bytes.size() && i < block + 32; ++i)
            v = ((v << 1) | (v >> 31)) + bytes[i];
        total += v;
    }
    return total;
}

class CardData : public SimulatedIssuer {
protected:
    // A simulator on the HID socket (or the serial line) with a blank card
    // laid, an issuer of the given version, and the library open on it.
    nomi::sim::TolvexSimulator& open(const char* version = "0500", bool pty = false) {
        // Overwrites the fixture from SetUp, which works because no simulator has read it yet. 512
        // digits F are 256 bytes of FF, a blank card.
        std::ofstream(fixture) << R"({"version": "0x0500", "cards": [
            {"name": "blank", "idCard": "0050000066051", "memory": ")" + std::string(512, 'F') + R"("}],
            "laid": "blank"})";
        auto& sim = startSim(pty, !pty);
        // The version has to be in place before Init below, since the library keeps what it learns
        // there. The result of Init is checked with EXPECT because ASSERT cannot be used in a
        // function that returns a value.
        control(sim, std::string("version ") + version);
        EXPECT_EQ(Init(pty ? 7 : 0), 1u);
        return sim;
    }
    static std::vector<std::uint8_t> memory(nomi::sim::TolvexSimulator& sim) {
        const auto lines = recorded(sim, "memory");
        std::vector<std::uint8_t> bytes;
        // Two hex digits make one byte; the bound i + 1 leaves out a single digit at the end. An
        // empty answer makes at(0) throw instead of reading past the list.
        for (std::size_t i = 0; i + 1 < lines.at(0).size(); i += 2)
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(lines[0].substr(i, 2), nullptr, 16)));
        return bytes;
    }
    static void poke(nomi::sim::TolvexSimulator& sim, int position, int value) {
        char line[32];
        // The position goes out in decimal and the value as two hex digits, so value must lie
        // between 0 and 255.
        std::snprintf(line, sizeof line, "poke %d %02X", position, value);
        control(sim, line);
    }
};

} // namespace

TEST_F(CardData, BlankCardOnTheSerialLineAndTheVersionGates) {
    auto& sim = open("0404", true);
    Outputs o;
    EXPECT_EQ(ReadCard(o), 1u);
    // Four bytes of FF are read as a signed number, hence -1. The read counts as successful
    // although nothing was ever written to this card.
    EXPECT_EQ(out(o, 1), "-1");
    for (int n = 6; n <= 12; ++n)
        EXPECT_EQ(out(o, n), "") << n;
    EXPECT_EQ(out(o, 16), "0");
    EXPECT_EQ(out(o, 4), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(out(o, 19), "1970-01-01 08:00:00");  // type 0: time value 0, TZ=Asia/Shanghai
    EXPECT_EQ(out(o, 21), "?");                       // the 135-byte answer has no long number
    EXPECT_EQ(WriteCard(1, nullptr, 1, 2, 3, 4), 51u);  // writing needs 0x0409
    Close();
    control(sim, "version 0408");
    ASSERT_EQ(Init(7), 1u);
    control(sim, "clear");
    EXPECT_EQ(WriteCard(1, nullptr, 1, 2, 3, 4), 51u);
    // The version gate comes before any traffic, so a refused write does not send even one frame.
    EXPECT_TRUE(recorded(sim, "frames").empty());
    Close();
    control(sim, "version 0600");
    ASSERT_EQ(Init(7), 1u);
    EXPECT_EQ(ReadCard(o), 51u);
    // ReadCard sets all buffers to "?" anew, so this shows that the refused read left the first
    // output alone.
    EXPECT_EQ(out(o, 1), "?");
}

TEST_F(CardData, WrittenBlocksReadBack) {
    auto& sim = open();
    // Flags 1 and 2 together write the member part and the value part. Arguments and outputs are
    // numbered differently: argument 11 comes back as output 6, 12 as output 8 and 13 as output 7.
    // The amounts fit together, 60000 + 40000 = 100000, a relation the reader uses when the record
    // is damaged.
    ASSERT_EQ(WriteCard(3, "12345678901234", 778899, 4000123, 7, 3501,
                        {{9, 500}, {10, 9}, {11, 100000}, {12, 40000}, {13, 60000}, {14, 16384}, {15, 2000000000},
                         {16, 1700000000}, {17, 1700003600}}),
              1u);
    Outputs o;
    EXPECT_EQ(ReadCard(o), 1u);
    const std::vector<std::pair<int, std::string>> expected = {
        {1, "4000123"}, {2, "7"}, {3, "3501"}, {5, "778899"}, {6, "100000"}, {7, "60000"}, {8, "40000"},
        {9, "16384"}, {10, "2000000000"}, {11, "2023-11-15 06:13:20"}, {12, "2023-11-15 07:13:20"},
        {16, "0"}, {21, "12345678901234"}};
    for (const auto& [n, text] : expected)
        EXPECT_EQ(out(o, n), text) << "output " << n;
    // The nine bytes of the member block at 48 are on the card a second time at 240.
    const auto m = memory(sim);
    EXPECT_EQ(std::vector<std::uint8_t>(m.begin() + 240, m.begin() + 249),
              std::vector<std::uint8_t>(m.begin() + 48, m.begin() + 57));

    // A damaged first copy of the record: the second copy answers.
    control(sim, "corrupt 105");
    EXPECT_EQ(ReadCard(o), 1u);
    EXPECT_EQ(out(o, 7), "60000");

    // A damaged member block on a card with its ids set: 17, outputs written.
    control(sim, "corrupt 60");
    EXPECT_EQ(ReadCard(o), 17u);
    EXPECT_EQ(out(o, 1), "4000123");
    // ... but not when the member ID is 0.
    for (int p = 48; p < 52; ++p)
        poke(sim, p, 0);
    EXPECT_EQ(ReadCard(o), 1u);
    EXPECT_EQ(out(o, 1), "0");

    // A negative time value has no date-time.
    poke(sim, 84, 0x80);
    EXPECT_EQ(ReadCard(o), 18u);  // and the value block's checksum no longer fits
    EXPECT_EQ(out(o, 11), "");
}

TEST_F(CardData, BothRecordCopiesDamagedRepairTheFirstPart) {
    auto& sim = open();
    // Writes T = 100 with the parts A = 60 and B = 40. All three are below 256, so in the loop
    // below a single poked low byte is enough to set each part.
    ASSERT_EQ(WriteCard(2, nullptr, 0, 0, 0, 0, {{11, 100}, {13, 60}, {12, 40}, {16, 1}, {17, 1}}), 1u);
    struct Case {
        int a1, b1, a2, b2, first;
    };
    // The comparisons are tried in the order of the first four rows, and the order decides. In row
    // 1 both copies add up to 100, and the first wins with 60. In row 3, 100 - 60 = 40 is not B1
    // (10) and 100 - 70 = 30 is not B2 (40), but 40 is B2, so 60 is taken. In row 5 neither 40 nor
    // 30 matches 45 or 35, which leaves the smaller, 60.
    const Case cases[] = {
        {60, 40, 70, 30, 60},   // T - A1 = B1
        {60, 50, 70, 30, 70},   // T - A2 = B2
        {60, 10, 70, 40, 60},   // T - A1 = B2
        {60, 30, 70, 10, 70},   // T - A2 = B1
        {60, 45, 70, 35, 60},   // both at most T: the smaller
        {120, 5, 70, 5, 0},     // one above T: 0
    };
    for (const Case& c : cases) {
        poke(sim, 107, c.a1);
        poke(sim, 110, c.b1);
        poke(sim, 119, c.a2);
        poke(sim, 122, c.b2);
        // Spoils the check byte of both copies. With either one intact, that copy would answer and
        // the repair would not be reached.
        poke(sim, 111, 0xEE);
        poke(sim, 123, 0xEE);
        Outputs o;
        // A repaired amount is still reported as damage: the result is 18 with the outputs filled
        // in.
        EXPECT_EQ(ReadCard(o), 18u);
        EXPECT_EQ(out(o, 7), std::to_string(c.first)) << c.a1 << "/" << c.b1 << " " << c.a2 << "/" << c.b2;
        // The second part is not repaired; it comes from the second copy in all the cases.
        EXPECT_EQ(out(o, 8), std::to_string(c.b2));
    }
}

TEST_F(CardData, ValueBlockChecksumWithATrailingByte) {
    auto& sim = open();
    ASSERT_EQ(WriteCard(2, nullptr, 0, 0, 0, 0, {{11, 100}, {13, 60}, {12, 40}}), 1u);
    const auto m = memory(sim);
    // The value block is the 18 bytes from 81 to 98, and its checksum follows at 99 and 100, high
    // byte first.
    std::vector<std::uint8_t> block(m.begin() + 81, m.begin() + 99);
    block.push_back(0x37);
    const std::uint32_t sum = cardChecksum(block);
    // The reader accepts two ways of cutting the 32-bit sum to 16 bits: its low half, or the bits
    // 8 to 23. Here both are taken over the block with one extra byte that is not part of it.
    for (const std::uint32_t stored : {sum & 0xFFFF, (sum >> 8) & 0xFFFF}) {
        poke(sim, 99, static_cast<int>(stored >> 8));
        poke(sim, 100, static_cast<int>(stored & 0xFF));
        Outputs o;
        EXPECT_EQ(ReadCard(o), 1u) << stored;
        EXPECT_EQ(out(o, 6), "100");
    }
    // A stored value that no trailing byte gives.
    std::vector<bool> fits(65536);
    // Marks the values a reader may accept: p = -1 is the block alone, where just the low half
    // counts, and 0 to 255 are the possible trailing bytes, with both cuts.
    for (int p = -1; p < 256; ++p) {
        std::vector<std::uint8_t> b(m.begin() + 81, m.begin() + 99);
        if (p >= 0)
            b.push_back(static_cast<std::uint8_t>(p));
        const std::uint32_t s = cardChecksum(b);
        fits[s & 0xFFFF] = true;
        if (p >= 0)
            fits[(s >> 8) & 0xFFFF] = true;
    }
    int none = 0;
    // At most 1 + 2 * 256 = 513 of the 65536 values are marked, so the search ends at 513 or
    // before.
    while (fits[static_cast<std::size_t>(none)])
        ++none;
    poke(sim, 99, none >> 8);
    poke(sim, 100, none & 0xFF);
    Outputs o;
    EXPECT_EQ(ReadCard(o), 18u);
}

TEST_F(CardData, TypeBlocksAndTheCustomArea) {
    auto& sim = open();
    // Argument 21, the type, is left out and filled in by withType on a copy, so the same amounts
    // can be written under both types.
    const std::map<int, std::uint32_t> typeArgs = {{18, 513}, {19, 1027}, {20, 5}, {22, 70000}, {23, 80000},
                                                   {24, 1700000000}, {25, 0}};
    auto withType = [&typeArgs](std::uint32_t type) {
        auto args = typeArgs;
        args[21] = type;
        return args;
    };
    Outputs o;
    ASSERT_EQ(WriteCard(4, nullptr, 0, 0, 0, 0, withType(1)), 1u);
    control(sim, "corrupt 129");  // the XOR no longer fits: the copy at 133 answers
    EXPECT_EQ(ReadCard(o), 1u);
    const std::vector<std::pair<int, std::string>> type1 = {{13, "513"}, {14, "1027"}, {15, "5"}, {16, "1"},
                                                            {17, "70000"}, {18, "80000"},
                                                            {19, "2023-11-15 06:13:20"}, {20, "1970-01-01 08:00:00"}};
    for (const auto& [n, text] : type1)
        EXPECT_EQ(out(o, n), text) << "output " << n;
    ASSERT_EQ(WriteCard(4, nullptr, 0, 0, 0, 0, withType(2)), 1u);
    EXPECT_EQ(ReadCard(o), 1u);
    EXPECT_EQ(out(o, 16), "2");
    // The same argument 22 that came back as output 17 under type 1 is output 18 under type 2.
    EXPECT_EQ(out(o, 18), "70000");
    // Writing type 2 leaves FF in front of the byte at 129 that the type 1 block used, so data of
    // the earlier type does not stay behind at this place.
    EXPECT_EQ(memory(sim)[128], 0xFF);
    // Flag 16 takes the type data off the card again, and the type then reads as 0.
    ASSERT_EQ(WriteCard(16, nullptr, 0, 0, 0, 0), 1u);
    EXPECT_EQ(ReadCard(o), 1u);
    EXPECT_EQ(out(o, 16), "0");

    const std::uint8_t custom[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::uint8_t back[16] = {};
    EXPECT_EQ(lib().at<decltype(wWriteCustom)>(26)(custom), 1u);
    EXPECT_EQ(lib().at<decltype(wReadCustom)>(18)(back), 1u);
    EXPECT_EQ(std::memcmp(back, custom, 16), 0);
    poke(sim, 200, 0x00);
    poke(sim, 201, 0x00);
    std::memset(back, 0, sizeof back);
    // Damage at 200 and 201 gives result 3, but the 16 bytes are delivered all the same, so a
    // caller that ignores the result sees nothing unusual.
    EXPECT_EQ(lib().at<decltype(wReadCustom)>(18)(back), 3u);
    EXPECT_EQ(std::memcmp(back, custom, 16), 0);
}

TEST_F(CardData, RefusedWritesAndNumbersTheCardCannotCarry) {
    auto& sim = open();
    // 2^48 would come back as another number: refused before any write.
    control(sim, "clear");
    // The number has six bytes on the card, so 2^48 - 1 is the largest that fits. One more is
    // refused with 34, and no D5 frame, the memory write, is sent.
    EXPECT_EQ(WriteCard(1, "281474976710656", 5, 6, 7, 8), 34u);
    for (const auto& frame : recorded(sim, "frames"))
        EXPECT_NE(frame.substr(0, 2), "D5");
    // The third write refused: its status, the two before it on the card.
    control(sim, "refusewrite 3 5");
    EXPECT_EQ(WriteCard(1, "281474976710655", 5, 6, 7, 8), 5u);
    const auto m = memory(sim);
    // The six bytes of 255 prove little, since a blank card holds FF anyway; the 0 after them
    // shows that the first write took place. The second write is the card ID 5 at 72, high byte
    // first.
    EXPECT_EQ(std::vector<int>(m.begin() + 8, m.begin() + 15), (std::vector<int>{255, 255, 255, 255, 255, 255, 0}));
    EXPECT_EQ(std::vector<int>(m.begin() + 72, m.begin() + 76), (std::vector<int>{0, 0, 0, 5}));
    EXPECT_EQ(m[48], 0xFF);  // the member block was not written
    // A null buffer among the outputs is skipped.
    char one[32] = "?";
    EXPECT_EQ(lib().at<decltype(wRead)>(17)(nullptr, one, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr),
              1u);
    // Output 2 is one byte of FF on the blank card, shown unsigned, unlike the member ID that
    // reads as -1.
    EXPECT_STREQ(one, "255");
}

// ---- card arrivals reach a window of this program ------------------------

TEST_F(SimulatedIssuer, ArrivalReachesARegisteredWindowWithItsNumber) {
    // QCoreApplication keeps a reference to argc, so the variable has to be declared first and
    // outlive it.
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    QObject window;
    std::vector<unsigned> seen;
    const auto hwnd = nomi::platform::RegisterWindow(
        &window, [&](nomi::platform::UINT msg, nomi::platform::WPARAM wParam, nomi::platform::LPARAM lParam)
            -> nomi::platform::LRESULT {
            EXPECT_EQ(wParam, 0u);
            EXPECT_EQ(lParam, 0);
            seen.push_back(msg);
            if (msg == 1225)
                QCoreApplication::quit();
            return 0;
        });
    ASSERT_NE(hwnd, 0u);
    auto& sim = startSim(false, true);
    ASSERT_EQ(Init(0), 1u);
    // The fixture starts with a card laid. It is taken away before the window is set, so the
    // arrival seen later belongs to the card laid below.
    control(sim, "remove");
    control(sim, "clear");
    ASSERT_EQ(SetRecvWnd(static_cast<std::uint32_t>(hwnd)), 1);
    control(sim, "event 2");
    control(sim, "lay other");
    // A message that never comes ends the loop too, and the test then fails.
    QTimer::singleShot(30000, &app, &QCoreApplication::quit);
    QCoreApplication::exec();
    // The comparison covers the order as well: event 2 was sent first, so 1226 must come before
    // 1225.
    EXPECT_EQ(seen, (std::vector<unsigned>{1226, 1225}));
    char text[14] = {};
    EXPECT_EQ(ReadIdCard(text), 1u);
    EXPECT_STREQ(text, "2554294967295");
    EXPECT_TRUE(recorded(sim, "frames").empty());  // the number came with the arrival
}

// Cards laid one after another while another thread keeps the issuer busy
// with memory writes and reads: each arrival and event frame lands at some
// point of a transaction (waiting in the port when it starts, before its
// acknowledgement, or between transactions). Every transaction keeps its
// result and every frame reaches the window.
TEST_F(SimulatedIssuer, ArrivalsWhileTransactionsRunLoseNoAcknowledgementAndNoEvent) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    QObject window;
    std::mutex mutex;
    std::condition_variable arrived;
    std::map<unsigned, int> seen;
    const auto hwnd = nomi::platform::RegisterWindow(
        &window, [&](nomi::platform::UINT msg, nomi::platform::WPARAM, nomi::platform::LPARAM)
            -> nomi::platform::LRESULT {
            std::lock_guard lock(mutex);
            ++seen[msg];
            arrived.notify_all();
            return 0;
        });
    ASSERT_NE(hwnd, 0u);
    auto& sim = startSim(false, true);
    ASSERT_EQ(Init(0), 1u);
    control(sim, "remove");
    ASSERT_EQ(SetRecvWnd(static_cast<std::uint32_t>(hwnd)), 1);

    constexpr int kLays = 8;
    const char* const names[2] = {"member", "other"};
    const char* const numbers[2] = {"0050000066051", "2554294967295"};
    // The worker thread fills this and the main thread reads it after join, so it needs no lock.
    // The worker collects texts and leaves the judging to the main thread.
    std::vector<std::string> failures;
    std::thread worker([&] {
        for (int i = 0; i < kLays; ++i) {
            const auto lay = sim.control(std::string("lay ") + names[i % 2]);
            const auto event = sim.control("event 2");
            if (lay.back() != "end" || event.back() != "end")
                failures.push_back("control refused at lay " + std::to_string(i));
            for (int round = 0; round < 2; ++round) {
                std::uint8_t data[8], back[8] = {};
                // i * 16 + round * 8 + k is different for each byte of the whole run, from 0 to 7
                // * 16 + 8 + 7 = 127, so data left from an earlier round cannot pass for the new.
                for (int k = 0; k < 8; ++k)
                    data[k] = static_cast<std::uint8_t>(i * 16 + round * 8 + k);
                const auto written = Write42(data, 200, 8);
                const auto read = Read42(back, 200, 8);
                if (written != 1 || read != 1 || std::memcmp(data, back, 8) != 0)
                    failures.push_back("lay " + std::to_string(i) + " round " + std::to_string(round) + ": write " +
                                       std::to_string(written) + ", read " + std::to_string(read));
            }
            // The arrival's message, then the number of the card laid.
            std::unique_lock lock(mutex);
            // A message that never comes ends the wait too, and the test then fails.
            if (!arrived.wait_for(lock, std::chrono::seconds(30), [&] { return seen[1225] > i; })) {
                failures.push_back("no 1225 for lay " + std::to_string(i));
                break;
            }
            // The window's handler takes the same mutex, so it must not be held during the
            // exchange that follows.
            lock.unlock();
            char text[14] = {};
            const auto result = ReadIdCard(text);
            if (result != 1 || std::string(text) != numbers[i % 2])
                failures.push_back("lay " + std::to_string(i) + ": number " + text + ", result " +
                                   std::to_string(result));
        }
        std::unique_lock lock(mutex);
        // The last event message may still be on its way when the final number has been read;
        // quitting now would lose it from the count.
        arrived.wait_for(lock, std::chrono::seconds(30), [&] { return seen[1226] >= kLays; });
        // Queued so that quit runs in the application's own thread once its loop is turning. A
        // direct call from this thread could come before exec and have no effect.
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    QCoreApplication::exec();
    worker.join();
    EXPECT_EQ(failures, std::vector<std::string>{});
    std::lock_guard lock(mutex);
    // Comparing the whole map also catches a message delivered twice and a message of another
    // number.
    EXPECT_EQ(seen, (std::map<unsigned, int>{{1225, kLays}, {1226, kLays}}));
}
