// libTolvex.so, bound through dlopen by its ordinal table, against the
// simulated issuer on a pseudo-terminal (COM7) and on a HID socket.

#include "devices/tolvex/tolvex.h"
#include "sim/tolvex/tolvexsimulator.h"

#include <gtest/gtest.h>

#include <algorithm>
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
struct Library {
    void* handle = nullptr;
    void* symbols[TOLVEX_EXPORT_COUNT] = {};

    Library() {
        handle = dlopen(NOMI_STAGE_DIR "/NomiBin/libTolvex.so", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        const char* names[] = TOLVEX_EXPORT_NAMES;
        for (int i = 0; i < TOLVEX_EXPORT_COUNT; ++i)
            symbols[i] = dlsym(handle, names[i]);
    }
    // The export of that ordinal (1-based), as the given function type.
    template <typename F>
    F* at(int ordinal) const {
        return reinterpret_cast<F*>(symbols[ordinal - 1]);
    }
};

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
    void SetUp() override {
        ASSERT_NE(lib().handle, nullptr) << dlerror();
        char pattern[] = "/tmp/nomi-tolvex-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        fixture = folder + "/issuer.json";
        std::ofstream(fixture) << R"({"version": "0x0705", "keyWord": "0x5A3C",
            "cards": [{"name": "member", "idCard": "0050000066051", "memory": "00112233"},
                      {"name": "other", "idCard": "2554294967295"}],
            "laid": "member"})";
        setenv("NOMI_HID_SOCKET_DIR", folder.c_str(), 1);
    }

    void TearDown() override {
        Close();
        sims.clear();
        unsetenv("NOMI_COM7");
        std::system(("rm -rf " + folder).c_str());
    }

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

    static void control(nomi::sim::TolvexSimulator& sim, const std::string& line) {
        const auto answer = sim.control(line);
        ASSERT_EQ(answer.back(), "end") << line;
    }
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
    EXPECT_EQ(std::string(text).substr(std::strlen(text) - 4), "0x33");
    EXPECT_EQ(lib().at<decltype(ConverTime)>(1)("19700101080000"), 0);  // TZ=Asia/Shanghai
    EXPECT_EQ(lib().at<decltype(ConverTime)>(1)("19700101090000"), 3600);
    EXPECT_EQ(lib().at<decltype(VerifyIdCardNo)>(2)("11010519491231002x"), 1);
    char mac[17], des[17], md5[33];
    EXPECT_EQ(lib().at<decltype(wCalMac)>(4)("abc", mac, "133457799BBCDFF1", 0), 1);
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
    EXPECT_EQ(Read42(back, 0, 4), 1u);
    EXPECT_EQ(back[3], 0x33);

    control(sim, "remove");
    EXPECT_EQ(ReadIdCard(text), 19u);
    EXPECT_STREQ(text, "0050000066051");
    control(sim, "lay other");
    EXPECT_EQ(ReadIdCard(text), 1u);
    EXPECT_STREQ(text, "2554294967295");

    const auto frames = recorded(sim, "frames");
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[0], "AB");
    EXPECT_EQ(frames[1], "AA0000000000");

    Close();
    Close();
    EXPECT_EQ(Version(), 0);
    EXPECT_EQ(ReadIdCard(text), 37u);  // the gate comes before the port check
    EXPECT_EQ(Empty(1), 36u);
}

TEST_F(SimulatedIssuer, GoldenFrameAsTheSimulatorReceivesIt) {
    auto& sim = startSim(true, false);
    control(sim, "version 0500");
    ASSERT_EQ(Init(7), 1u);
    control(sim, "clear");
    EXPECT_EQ(Empty(0x12345678), 1u);
    EXPECT_EQ(recorded(sim, "frames"), std::vector<std::string>{"C31234567800000284"});
}

TEST_F(SimulatedIssuer, InitResults) {
    auto& sim = startSim(true, false);
    setenv("NOMI_COM9", (folder + "/no-such-port").c_str(), 1);
    EXPECT_EQ(Init(9), 49u);
    EXPECT_EQ(Empty(1), 36u);  // the port that did not open is no port

    {  // a port another process holds
        const int fd = ::open(sim.ptyPath().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(Init(7), 49u);
        ::close(fd);
    }

    control(sim, "version 0");
    EXPECT_EQ(Init(7), 36u);
    EXPECT_EQ(Version(), 0);

    control(sim, "version 0705");
    control(sim, "fault wrongidentity");
    EXPECT_EQ(Init(7), 32u);
    EXPECT_EQ(Empty(1), 51u);
    EXPECT_EQ(Write42(reinterpret_cast<const std::uint8_t*>("x"), 0, 1), 36u);

    control(sim, "fault none");
    EXPECT_EQ(Init(7), 1u);
}

TEST_F(SimulatedIssuer, FaultsOfTheLine) {
    auto& sim = startSim(true, false);
    ASSERT_EQ(Init(7), 1u);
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
        std::memcpy(before, buffer, 8);
        EXPECT_EQ(Read42(buffer, 0, 8), c.result) << c.fault;
        if (c.result != 1)
            EXPECT_EQ(std::memcmp(before, buffer, 8), 0) << c.fault;
        control(sim, "fault none");
        control(sim, "status 0");
    }
    // The line recovers: the next transaction discards what was left over.
    EXPECT_EQ(Read42(buffer, 0, 4), 1u);
    EXPECT_EQ(buffer[1], 0x11);
}

TEST_F(SimulatedIssuer, HidReportsAndTheLastOfTwoIssuers) {
    auto& first = startSim(false, true, 0);
    auto& second = startSim(false, true, 1);
    ASSERT_EQ(Init(0), 1u);
    EXPECT_EQ(Version(), 0x0705);
    EXPECT_TRUE(recorded(first, "frames").empty());
    control(second, "clear");

    std::uint8_t data[32];
    for (int i = 0; i < 32; ++i)
        data[i] = static_cast<std::uint8_t>(0xA0 + i);
    EXPECT_EQ(Write42(data, 16, 32), 1u);
    const auto reports = recorded(second, "reports");
    ASSERT_EQ(reports.size(), 4u);
    const char* heads[] = {"02D527000C", "02D5270C0C", "02D527180C", "02D5272403"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(reports[i].size(), 34u) << i;  // output reports of 17 bytes
        EXPECT_EQ(reports[i].substr(0, 10), heads[i]) << i;
    }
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
        _exit(127);
    }
    ::close(out[1]);
    // It says what it opened once it serves.
    std::string said;
    char c;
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
    EXPECT_NE(std::system((send + "lay nobody >/dev/null").c_str()), 0);
    Close();

    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    ::close(out[0]);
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
        expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
        const auto frames = recorded(sim, "frames");
        EXPECT_EQ(frames.empty() ? std::string() : frames.back(), expected) << c.name;
    }
    EXPECT_EQ(std::memcmp(buffer, data, 3), 0);
    EXPECT_EQ(lib().at<decltype(wIssue)>(14)(1001, 3, 0x0102, 86400, 0, 0, 0, 0, 0, 0), 1u);
    EXPECT_EQ(recorded(sim, "frames").back().substr(0, 16), "C1000003E9030102");
}

} // namespace
