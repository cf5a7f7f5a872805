// The card-issuer core with a scripted port: frames, message texts, the
// transaction, initialisation, version gates and the device commands.
// (The receive ring and the services without an issuer are in
// test_services.cpp, the card-event listener in test_listener.cpp.)

#include "issuerrig.h"

#include "devices/tolvex/issuer.h"
#include "devices/tolvex/listener.h"
#include "devices/tolvex/resultcodes.h"
#include "devices/tolvex/utilities.h"

#include "platform/sysobj/namedsync.h"
#include "platform/text/codepage.h"

#include <QString>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>

using namespace nomi::tolvex;
using namespace nomi::tolvex::testing;

// ---- frames --------------------------------------------------------------------

TEST(TolvexFrames, EveryCommandMatchesItsHandMadeFrame) {
    // The values are chosen so that the frame's data runs 01, 02 up to 20 in hex, which exposes a
    // field written in the wrong place or width. The tenth value, 0xDEAD, is absent from the
    // expected frame: that entry is not sent.
    const std::uint32_t bundle[12] = {0x01020304, 0x0506,   0x0708090A, 0x0B0C0D0E, 0x0F10,     0x11,
                                      0x12,       0x131415, 0x161718,   0xDEAD,     0x191A1B1C, 0x1D1E1F20};
    const std::uint8_t psk[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    const std::uint8_t data[3] = {0xA1, 0xA2, 0xA3};
    // The trailing four bytes are a checksum over what follows the command byte. In these short
    // frames it doubles the running sum and adds the next byte: for "read42", 0x10 * 2 + 0x08 =
    // 0x28. In "fix long", the byte 35 before the checksum is the XOR of the six number bytes 00
    // 1C BE 99 1A 14.
    const struct {
        const char* name;
        Bytes frame;
        const char* expected;
    } cases[] = {
        {"version", FrameVersion(), "AB"},
        {"read", FrameRead(), "C2"},
        {"empty", FrameNumber(kCmdEmpty, 0x12345678), "C3 12 34 56 78 00 00 02 84"},
        {"empty temp", FrameNumber(kCmdEmptyTemp, 0x01020304), "C7 01 02 03 04 00 00 00 1A"},
        {"issue", FrameIssue(1001, 3, 0x0102, 1700000000 + 86400), "C1 00 00 03 E9 03 01 02 65 55 42 80 00 00 7E 00"},
        {"fix short", FrameFix(7, 123456789012, false), "C5 00 00 00 07 00 00 00 07"},
        {"fix long", FrameFix(7, 123456789012, true), "C5 00 00 00 07 00 1C BE 99 1A 14 35 00 00 18 6D"},
        {"recalc", FrameReCalChecksum(9, 0x11, 0x223344, 1714950489), "C6 00 00 00 09 11 22 33 44 66 38 11 59 00 00 29 2B"},
        {"bundle", FrameRewriteBundle(bundle),
         "C8 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 20 FF FF FF DF"},
        {"psk", FrameRewritePsk(psk, 0xCAFEBABE), "C9 01 23 45 67 89 AB CD EF CA FE BA BE 00 02 29 4A"},
        {"insert msg", FrameInsertMsg(1, 1), "CF 01 00 00 00 01"},
        {"id card", FrameReadIdCard(5, 5), "AA 05 00 00 00 05"},
        {"read42", FrameRead42(0x10, 8, true, 0x1234), "D4 10 08 00 00 00 28"},
        {"write42", FrameWrite42(0x10, 3, data, true, 0x1234),
         "D5 10 03 A1 A2 A3 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 18 00 00 2C"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.frame, FromHex(c.expected)) << c.name;
}

// The input bytes run from 3 to 32 * 7 + 3 = 227, so none of them is cut by the cast. The 33rd
// byte is 227, or 0xE3, and 0xFFFFFF1F + 0xE3 = 0x100000002, which leaves 2 in 32 bits.
TEST(TolvexFrames, ChecksumRunsInBlocksOf32AndWraps) {
    Bytes b;
    for (int i = 0; i < 33; ++i)
        b.push_back(static_cast<std::uint8_t>(i * 7 + 3));
    EXPECT_EQ(Checksum(b.data(), 32), 0xFFFFFF1Fu);
    EXPECT_EQ(Checksum(b.data(), 33), 0x00000002u);  // the 33rd byte alone is a block of its own
    EXPECT_EQ(Checksum(b.data(), 0), 0u);
}

// ---- message texts ---------------------------------------------------------------

TEST(TolvexMessages, EveryCodeGivesItsTextWithinFiftyBytes) {
    // Most texts end in the code as upper-case hex with at least two digits, so 10 shows as 0x0A.
    // Codes 1, 22 and 23 have texts without a number, and unlisted codes such as 9 or 0x12345 get
    // the general unknown-code text.
    const struct {
        std::uint32_t code;
        const char* text;
    } cases[] = {
        {1, "操作成功"},
        {2, "操作失败，错误代码:0x02"},
        {3, "通讯中的数据校验合错误，错误代码:0x03"},
        {4, "EEPROM 错误，错误代码:0x04"},
        {5, "EEPROM 写错误，错误代码:0x05"},
        {6, "EEPROM 读错误，错误代码:0x06"},
        {7, "EEPROM 校验合错误，错误代码:0x07"},
        {8, "接收数据出错，错误代码:0x08"},
        {9, "未知错误代码:0x09"},
        {10, "卡密码错误，错误代码:0x0A"},
        {11, "卡已经损坏，错误代码:0x0B"},
        {12, "写卡错误，错误代码:0x0C"},
        {13, "验证卡密码错误，错误代码:0x0D"},
        {14, "不能识别的卡类型(可能已经物理损坏)，错误代码:0x0E"},
        {17, "卡数据错误，错误代码:0x11"},
        {18, "卡数据校验合错误，错误代码:0x12"},
        {19, "无卡，错误代码:0x13"},
        {21, "非本系统卡，错误代码:0x15"},
        {22, "卡密码已经错误两次"},
        {23, "卡修复出错"},
        {24, "会员号不匹配，错误代码:0x18"},
        {25, "无效的计费模式，错误代码:0x19"},
        {32, "未知错误代码:0x20"},
        {33, "读卡器忙，过3秒再试，错误代码:0x21"},
        {34, "数据在传输过程中出错，错误代码:0x22"},
        {35, "读卡器无响应，错误代码:0x23"},
        {36, "读卡器未初始化成功，错误代码:0x24"},
        {37, "未知错误代码:0x25"},
        {49, "串口不能打开，错误代码:0x31"},
        {50, "串口已经打开，错误代码:0x32"},
        {51, "开卡器版本不支持此功能，错误代码:0x33"},
        {64, "未知错误代码:0x40"},
        {0x12345, "未知错误代码:0x12345"},
    };
    for (const auto& c : cases) {
        char buffer[64];
        // With the buffer full of '#', the comparison below succeeds only if MessageText writes
        // its own terminator.
        std::memset(buffer, '#', sizeof buffer);
        MessageText(c.code, buffer);
        EXPECT_EQ(std::string(buffer), Gbk(c.text)) << c.code;
        // The longest text, for code 14, has 21 two-byte GBK characters and 7 ASCII ones: 49
        // bytes, or 50 with the terminator. Larger codes print more digits, so the limit is
        // checked for one-byte codes.
        if (c.code < 256) {
            EXPECT_LE(std::strlen(buffer) + 1, kMessageBufferSize) << c.code;
        }
    }
}

// ---- the transaction ---------------------------------------------------------------

TEST(TolvexTransaction, AcknowledgementAndAnswerCases) {
    // Each case: the chunks the issuer sends after the request (one per
    // read), the expected result and whether the answer reached the buffer.
    const Bytes answer = WithChecksum({0x12, 0x34, 0x56, 0x78});
    Bytes badAnswer = answer;
    // Spoils the last checksum byte and leaves the data intact, so the checksum alone can cause
    // the refusal.
    badAnswer.back() ^= 0xFF;
    // An empty chunk is a read that succeeds with no bytes, which the transaction must sit
    // through. The failures differ: a missing or malformed acknowledgement gives 35, as does an
    // answer that does not start, a cut-off answer gives 2, a bad checksum 34, and an issuer
    // status such as 19 is passed on unchanged.
    const struct {
        const char* name;
        std::uint8_t command;
        std::vector<Bytes> chunks;
        std::uint32_t result;
        bool filled;
    } cases[] = {
        {"ack and answer", kCmdRead42, {Ack(kCmdRead42, 1), answer}, 1, true},
        {"ack in two reads", kCmdRead42, {{0xFA, kCmdRead42}, {}, {0x01, 0xAB}, answer}, 1, true},
        {"answer in pieces", kCmdRead42, {Ack(kCmdRead42, 1), {0x12, 0x34}, {}, {0x56, 0x78, answer[4]}, {answer[5], answer[6], answer[7]}}, 1, true},
        {"wrong echo", kCmdRead42, {Ack(kCmdIssue, 1), answer}, 35, false},
        {"wrong frame bytes", kCmdRead42, {{0xFB, kCmdRead42, 1, 0xAB}, answer}, 35, false},
        {"issuer status", kCmdRead42, {Ack(kCmdRead42, 19), answer}, 19, false},
        {"no ack", kCmdRead42, {}, 35, false},
        {"partial ack, answer complete", kCmdRead42, {{0xFA, kCmdRead42}}, 35, false},
        {"partial answer", kCmdRead42, {Ack(kCmdRead42, 1), {0x12, 0x34}}, 2, false},
        {"no answer", kCmdRead42, {Ack(kCmdRead42, 1)}, 35, false},
        {"bad checksum", kCmdRead42, {Ack(kCmdRead42, 1), badAnswer}, 34, false},
    };
    for (const auto& c : cases) {
        Rig rig(0x0500);
        // Replaces the responder that the rig used for Init. It runs inside Write, so the chunks
        // are queued before the transaction's first read for the acknowledgement.
        rig.port().responder = [&](const Bytes&) {
            for (const Bytes& chunk : c.chunks)
                rig.port().queue(chunk);
        };
        // The 0xEE fill shows whether the buffer was touched: a failed transaction must leave the
        // caller's bytes alone, even when part of an answer has arrived.
        std::uint8_t buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(rig.issuer.AccessReader(FrameRead42(0, 4, false, 0), buffer, 4), c.result) << c.name;
        const std::uint8_t expected[4] = {0x12, 0x34, 0x56, 0x78};
        const std::uint8_t untouched[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(std::memcmp(buffer, c.filled ? expected : untouched, 4), 0) << c.name;
    }
}

// Unlike the memory read above, this command collects its answer after a status other than 1 and
// still returns that status. Status 19 is the exception and ends the transaction at once. Callers
// can therefore get a filled buffer together with an error result.
TEST(TolvexTransaction, ReadCommandCollectsItsAnswerUnlessNoCard) {
    const Bytes image = WithChecksum(Bytes(138, 0x5A));
    const struct {
        const char* name;
        std::vector<Bytes> chunks;
        std::uint32_t result;
        bool filled;
    } cases[] = {
        {"status 1", {Ack(kCmdRead, 1), image}, 1, true},
        {"status 19 stops", {Ack(kCmdRead, 19), image}, 19, false},
        {"other status still reads", {Ack(kCmdRead, 4), image}, 4, true},
        // one acknowledgement byte in ten tries, then the answer
        {"partial ack still reads", {{0xFA}, {}, {}, {}, {}, {}, {}, {}, {}, {}, image}, 35, true},
    };
    for (const auto& c : cases) {
        Rig rig(0x0500);
        rig.port().responder = [&](const Bytes&) {
            for (const Bytes& chunk : c.chunks)
                rig.port().queue(chunk);
        };
        std::uint8_t buffer[138] = {};
        EXPECT_EQ(rig.issuer.AccessReader(FrameRead(), buffer, 138), c.result) << c.name;
        // The last byte of the image is checked, so a copy that stops short fails as well. The
        // buffer starts as zeros, which is what remains when no answer is read.
        EXPECT_EQ(buffer[137], c.filled ? 0x5A : 0) << c.name;
    }
}

TEST(TolvexTransaction, EventFramesMetByATransactionGoToTheListener) {
    // An issuer that sends card events on its own: they may wait in the port
    // when a transaction starts or come before its acknowledgement. The
    // transaction still gets its own result and answer, and the listener
    // posts every event at its next pass (the arrival with its number).
    const Bytes answer = WithChecksum({0x12, 0x34, 0x56, 0x78});
    // An event is FA FE, a code byte and AB, and is posted as 1224 plus the code: 01 gives 1225.
    // Nine more bytes follow an arrival. In 05 00010203 00000000 the first gives "005" and the
    // next four, 0x00010203 = 66051, give "0000066051", together the cached text. The other two
    // events carry no number and leave the cache empty.
    const struct {
        const char* name;
        std::vector<const char*> pending;  // in the port before the request, one per read
        std::vector<const char*> chunks;  // after the request, one per read
        std::vector<std::uint32_t> posted;
        const char* cached;
    } cases[] = {
        {"events waiting", {"FAFE02AB FAFE01AB 05 00010203 00000000 FAFE03AB"}, {}, {1226, 1225, 1227}, "0050000066051"},
        {"garbage around a waiting arrival", {"01 FAFE01AB 05 00010203 00000000 02"}, {}, {1225}, "0050000066051"},
        {"number of a waiting arrival still coming", {"FAFE01AB 0500", "010203", "00000000"}, {}, {1225}, "0050000066051"},
        {"arrival before the ack", {}, {"FAFE01AB", "05 00010203 00000000"}, {1225}, "0050000066051"},
        {"arrival split across reads", {}, {"FAFE", "01AB 0500", "010203", "00000000"}, {1225}, "0050000066051"},
        {"two events before the ack", {}, {"FAFE02AB", "FAFE03AB"}, {1226, 1227}, ""},
    };
    for (const auto& c : cases) {
        Rig rig(0x0705);
        CardListener& listener = *rig.issuer.Listener();
        // The listener's own thread must not run here: it could take bytes from the port or post
        // events before the checks below.
        listener.stop();  // driven pass by pass below
        std::vector<std::uint32_t> posted;
        CardListener::Hooks hooks;
        // The hooks stand in for waiting, locking and posting. Both true results let a pass go
        // ahead, and post records the message number instead of sending it to a window.
        hooks.pause = [](int) { return true; };
        hooks.acquire = [](int) { return true; };
        hooks.release = [] {};
        hooks.post = [&posted](std::uint32_t, std::uint32_t message) { posted.push_back(message); };
        listener.setHooks(hooks);
        listener.setWindow(42);
        for (const char* hex : c.pending)
            rig.port().queue(FromHex(hex));
        // The event chunks go in ahead of the acknowledgement, so the transaction has to pick its
        // own reply out from behind them.
        rig.port().responder = [&](const Bytes& frame) {
            for (const char* chunk : c.chunks)
                rig.port().queue(FromHex(chunk));
            rig.port().queue(Ack(frame[0], 1));
            rig.port().queue(answer);
        };
        std::uint8_t buffer[4] = {};
        EXPECT_EQ(rig.issuer.AccessReader(FrameRead42(0, 4, true, 0x1234), buffer, 4), kOk) << c.name;
        EXPECT_EQ(Bytes(buffer, buffer + 4), FromHex("12345678")) << c.name;
        EXPECT_TRUE(posted.empty()) << c.name;  // posted by the listener, not the transaction
        listener.pass();
        EXPECT_EQ(posted, c.posted) << c.name;
        // With no responder the issuer is silent, so a successful ReadIdCard that also writes
        // nothing can only have taken its number from the cache.
        rig.port().responder = nullptr;
        const auto writes = rig.port().writes.size();
        char text[14] = {};
        const bool cached = rig.issuer.ReadIdCard(text, 0) == kOk && rig.port().writes.size() == writes;
        EXPECT_EQ(cached ? std::string(text) : std::string(), c.cached) << c.name;
    }
}

// The fake environment adds up the pauses, so ten tries of 200 ms show as 2000 without any real
// delay. The rig has set the total back to 0 after Init.
TEST(TolvexTransaction, UnansweredCommandWaitsTenTimes200ms) {
    Rig rig(0x0500);
    rig.port().responder = nullptr;
    EXPECT_EQ(rig.issuer.Empty(1), 35u);
    EXPECT_EQ(rig.env.paused, 2000);
}

TEST(TolvexTransaction, HeldDeviceLockGivesBusyAndSendsNothing) {
    Rig rig(0x0705);
    ASSERT_TRUE(rig.issuer.HasListener());
    // `held` reports that the other thread has the lock, and `release` tells it to let go. The two
    // signals fix the order of events without relying on sleeps.
    std::promise<void> held, release;
    // The lock is taken on a second thread so that ReadIdCard meets a mutex its own thread does
    // not own.
    std::thread holder([&] {
        nomi::platform::NamedMutex lock;
        ASSERT_TRUE(lock.create(QString::fromLatin1(kDeviceMutexName)));
        ASSERT_TRUE(nomi::platform::NamedMutex::owns(lock.lock()));
        held.set_value();
        release.get_future().wait();
        lock.unlock();
    });
    held.get_future().wait();
    char text[14] = {};
    EXPECT_EQ(rig.issuer.ReadIdCard(text, 0), 33u);
    EXPECT_TRUE(rig.port().writes.empty());
    release.set_value();
    // Joining first makes sure that the unlock is done before the last call, which must then
    // succeed.
    holder.join();
    EXPECT_EQ(rig.issuer.ReadIdCard(text, 0), 1u);
}

// ---- wInit, wClose, wSetRecvWnd ---------------------------------------------------------

TEST(TolvexInit, PortFailureVersionAndIdentity) {
    {  // the port does not open: 49, and no port is left behind (36 at once)
        // A rig without a version skips Init, so the test can prepare the port's behaviour and
        // make the call itself.
        Rig rig;
        rig.env.prepare = [](FakePort& p) { p.opens = false; };
        EXPECT_EQ(rig.issuer.Init(3), 49u);
        EXPECT_EQ(rig.env.madePorts, std::vector<int>{3});
        EXPECT_EQ(rig.issuer.Empty(1), 36u);
        // No pause was made: without a port the command is refused straight away instead of going
        // through the ten tries for an acknowledgement.
        EXPECT_EQ(rig.env.paused, 0);
        rig.issuer.Close();
    }
    {  // version 0x0000: 36, port closed
        Rig rig;
        // The acknowledgement and checksum of this answer are correct, so it is the version value
        // 0 itself that Init refuses.
        rig.env.prepare = [](FakePort& p) { BehaveAsIssuer(p, 0); };
        EXPECT_EQ(rig.issuer.Init(0), 36u);
        EXPECT_EQ(rig.issuer.Port(), nullptr);
        EXPECT_EQ(rig.issuer.Version(), 0);
    }
    {  // no answer to the first version query: asked once more
        Rig rig;
        rig.env.prepare = [](FakePort& p) {
            BehaveAsIssuer(p, 0x0406);
            auto good = p.responder;
            // The port records a frame before it calls the responder, so the count is 1 during the
            // first query, which gets no reply, and 2 during the second. The original responder is
            // copied first because this assignment replaces it.
            p.responder = [&p, good](const Bytes& f) {
                if (p.writes.size() > 1)
                    good(f);
            };
        };
        EXPECT_EQ(rig.issuer.Init(0), 1u);
        EXPECT_EQ(rig.port().writes.size(), 2u);
        EXPECT_EQ(rig.issuer.Version(), 0x0406);
    }
    {  // wrong identity text: 32 and no port
        Rig rig;
        rig.env.prepare = [](FakePort& p) {
            BehaveAsIssuer(p, 0x0600);
            auto good = p.responder;
            p.responder = [&p, good](const Bytes& f) {
                good(f);
                p.chunks.back()[0] ^= 1;  // identity text changed, checksum stale
                // The checksum is made anew over everything but the old four checksum bytes, so
                // the refusal comes from the altered text and not from a damaged transfer.
                p.chunks.back() = WithChecksum(Bytes(p.chunks.back().begin(), p.chunks.back().end() - 4));
            };
        };
        EXPECT_EQ(rig.issuer.Init(0), 32u);
        EXPECT_EQ(rig.issuer.Port(), nullptr);
        // The result is 51 and not 36: the version read before the identity check is kept, and
        // 0x0600 is above the range of this command. The version is tested before the missing
        // port.
        EXPECT_EQ(rig.issuer.Empty(1), 51u);
    }
    {  // the identity keeps the key word
        Rig rig(0x0600, 0xBEEF);
        EXPECT_EQ(rig.issuer.KeyWord(), 0xBEEF);
    }
}

// The two rigs lie on either side of the boundary. Close ends the listener and sets the version
// back to 0, after which SetRecvWnd refuses again.
TEST(TolvexInit, ListenerAndReceiveWindowFromVersion0407) {
    Rig old(0x0406);
    EXPECT_FALSE(old.issuer.HasListener());
    EXPECT_EQ(old.issuer.SetRecvWnd(42), 0);
    Rig later(0x0407);
    EXPECT_TRUE(later.issuer.HasListener());
    EXPECT_EQ(later.issuer.SetRecvWnd(42), 1);
    later.issuer.Close();
    EXPECT_FALSE(later.issuer.HasListener());
    EXPECT_EQ(later.issuer.Version(), 0);
    later.issuer.Close();  // twice is harmless
    EXPECT_EQ(later.issuer.SetRecvWnd(42), 0);
}

// ---- version gates -----------------------------------------------------------------

TEST(TolvexGates, EveryExportAgainstEveryVersion) {
    using Call = std::function<std::uint32_t(Issuer&)>;
    const std::uint32_t bundle[12] = {};
    // Both limits are inclusive. ReadIdCard refuses with 37, the other calls with 51.
    const struct {
        const char* name;
        Call call;
        std::uint16_t minimum, maximum;
        std::uint32_t refusal;
    } exports[] = {
        {"wRead42", [](Issuer& i) { std::uint8_t b[4]; return i.Read42(b, 0, 4); }, 0x0204, 0xFFFF, 51},
        {"wWrite42", [](Issuer& i) { std::uint8_t b[4] = {}; return i.Write42(b, 0, 4); }, 0x0209, 0xFFFF, 51},
        {"wRewriteBundleInfo", [&](Issuer& i) { return i.RewriteBundleInfo(bundle); }, 0x0403, 0x05FF, 51},
        {"wRewritePskCardId", [](Issuer& i) { return i.RewritePskCardId("0123456789ABCDEF", 1); }, 0x0408, 0x05FF, 51},
        {"wChangeInsertMsg", [](Issuer& i) { return i.ChangeInsertMsg(1); }, 0x0409, 0xFFFF, 51},
        {"wIssue", [](Issuer& i) { return i.Issue(1, 1, 1, 1); }, 0, 0x05FF, 51},
        {"wEmpty", [](Issuer& i) { return i.Empty(1); }, 0, 0x05FF, 51},
        {"wEmptyTemp", [](Issuer& i) { return i.EmptyTemp(1); }, 0, 0x05FF, 51},
        {"wReCalChecksum", [](Issuer& i) { return i.ReCalChecksum(1, 1, 1, ""); }, 0, 0x05FF, 51},
        {"wFix", [](Issuer& i) { return i.Fix(1, "12"); }, 0, 0x05FF, 51},
        {"wReadIdCard", [](Issuer& i) { char t[14]; return i.ReadIdCard(t, 0); }, 0x0600, 0xFFFF, 37},
    };
    // Version 0 stands for an issuer that was not initialised. The other values include both sides
    // of the step from 0x05FF to 0x0600, where several commands end and ReadIdCard begins.
    for (std::uint16_t version : {0, 0x0204, 0x0403, 0x0406, 0x0408, 0x0409, 0x05FF, 0x0600, 0x0705}) {
        for (const auto& e : exports) {
            Rig rig(version);
            const bool inRange = version >= e.minimum && version <= e.maximum;
            // The version gate comes before the port check. At version 0, wFix is in range and
            // fails with 36 for want of a port, while wRead42 needs 0x0204 and gives 51.
            const std::uint32_t expected = !inRange ? e.refusal : version == 0 ? 36u : 1u;
            EXPECT_EQ(e.call(rig.issuer), expected) << e.name << " at 0x" << std::hex << version;
            // Without Init no port was made, so rig.port() would dereference a null pointer at
            // version 0.
            if (version != 0) {
                EXPECT_EQ(rig.port().writes.size(), inRange ? 1u : 0u) << e.name << " at 0x" << std::hex << version;
            }
        }
    }
}

// ---- the device commands ---------------------------------------------------------------

TEST(TolvexCommands, MemoryArgumentsAreCheckedBeforeAnythingIsSent) {
    Rig rig(0x0705);
    std::uint8_t buffer[40] = {};
    for (int length : {0, 33, -1})
        EXPECT_EQ(rig.issuer.Read42(buffer, 0, length), 34u) << length;
    const struct {
        int position, length;
    } writes[] = {{250, 8}, {0, 0}, {0, 33}, {-1, 4}};
    for (const auto& w : writes)
        EXPECT_EQ(rig.issuer.Write42(buffer, w.position, w.length), 34u) << w.position << "+" << w.length;
    EXPECT_TRUE(rig.port().writes.empty());
    EXPECT_EQ(rig.issuer.Write42(buffer, 224, 32), 1u);
    EXPECT_EQ(rig.issuer.Read42(buffer, 224, 32), 1u);
}

// Sixteen hex digits make the eight key bytes of the frame. One digit fewer, one more or a null
// text gives 33 before anything is sent, and lower-case digits are accepted.
TEST(TolvexCommands, PskTextMustHaveSixteenCharacters) {
    Rig rig(0x0500);
    EXPECT_EQ(rig.issuer.RewritePskCardId("0123456789ABCDE", 1), 33u);
    EXPECT_EQ(rig.issuer.RewritePskCardId("0123456789ABCDEF0", 1), 33u);
    EXPECT_EQ(rig.issuer.RewritePskCardId(nullptr, 1), 33u);
    EXPECT_TRUE(rig.port().writes.empty());
    EXPECT_EQ(rig.issuer.RewritePskCardId("0123456789abcdef", 0xCAFEBABE), 1u);
    EXPECT_EQ(rig.port().writes.at(0), FromHex("C9 01 23 45 67 89 AB CD EF CA FE BA BE 00 02 29 4A"));
}

// The last argument of Issue is a lifetime in seconds, added to the environment's clock:
// 1700000000 + 86400 = 1700086400, sent as 65 55 42 80.
TEST(TolvexCommands, IssueSendsExpiryFromNowAndFixFormFollowsVersion) {
    Rig rig(0x0500);
    rig.env.clock = 1700000000;
    EXPECT_EQ(rig.issuer.Issue(1001, 3, 0x0102, 86400), 1u);
    EXPECT_EQ(rig.port().writes.at(0), FromHex("C1 00 00 03 E9 03 01 02 65 55 42 80 00 00 7E 00"));
    EXPECT_EQ(rig.issuer.Fix(7, "123456789012"), 1u);
    // Version 0x0500 gets the long form, which carries the number text. Version 0x0405 gets the
    // nine-byte form without it, which is why a null text is accepted there.
    EXPECT_EQ(rig.port().writes.at(1).size(), 16u);
    Rig old(0x0405);
    EXPECT_EQ(old.issuer.Fix(7, nullptr), 1u);
    EXPECT_EQ(old.port().writes.at(0), FromHex("C5 00 00 00 07 00 00 00 07"));
}

// The bytes 66 38 11 59 are 1714950489, which is 07:08:09 on that date at UTC+8, so the expected
// frame depends on the local time zone being eight hours ahead of UTC.
TEST(TolvexCommands, ReCalChecksumReadsTheDateTimeTextAsLocalTime) {
    Rig rig(0x0500);
    EXPECT_EQ(rig.issuer.ReCalChecksum(9, 0x11, 0x223344, "2024-05-06 07:08:09"), 1u);
    EXPECT_EQ(rig.port().writes.at(0), FromHex("C6 00 00 00 09 11 22 33 44 66 38 11 59 00 00 29 2B"));
    EXPECT_EQ(rig.issuer.ReCalChecksum(9, 0x11, 0x223344, "2024-05-06 07:08"), 1u);
    // The time starts at offset 9, after the command byte, the four-byte number, the one-byte
    // value and the three-byte value. A text without seconds is not refused: the frame is sent
    // with time 0.
    EXPECT_EQ(GetBE32(rig.port().writes.at(1).data() + 9), 0u);
}

TEST(TolvexCommands, ChangeInsertMsgReturnsTheTransactionResult) {
    Rig rig(0x0409);
    EXPECT_EQ(rig.issuer.ChangeInsertMsg(0x100), 1u);  // only the low byte counts: off
    EXPECT_EQ(rig.port().writes.at(0), FromHex("CF 00 00 00 00 00"));
    rig.port().responder = nullptr;
    EXPECT_EQ(rig.issuer.ChangeInsertMsg(1), 35u);
}

// The text is the byte at offset 3 as three digits, then the big-endian number at offsets 4 to 7
// as ten digits, so 5 and 66051 give "005" and "0000066051". The 0x77 in the other bytes must not
// show up in the result.
TEST(TolvexCommands, ReadIdCardFormatsTheAnswerAndUsesTheCacheOnce) {
    Rig rig(0x0600);
    const struct {
        std::uint8_t high;
        std::uint32_t number;
        const char* text;
    } cases[] = {{5, 66051, "0050000066051"}, {255, 4294967295u, "2554294967295"}, {0, 0, "0000000000000"}};
    for (const auto& c : cases) {
        rig.port().responder = [&](const Bytes& f) {
            rig.port().queue(Ack(f[0], 1));
            Bytes answer(13, 0x77);
            answer[3] = c.high;
            answer[4] = static_cast<std::uint8_t>(c.number >> 24);
            answer[5] = static_cast<std::uint8_t>(c.number >> 16);
            answer[6] = static_cast<std::uint8_t>(c.number >> 8);
            answer[7] = static_cast<std::uint8_t>(c.number);
            rig.port().queue(WithChecksum(answer));
        };
        char text[20];
        std::memset(text, '#', sizeof text);
        EXPECT_EQ(rig.issuer.ReadIdCard(text, 7), 1u);
        EXPECT_STREQ(text, c.text);
        // Thirteen digits and the terminator fill indexes 0 to 13, so index 14 must still hold the
        // fill character. Callers need a buffer of at least 14 bytes.
        EXPECT_EQ(text[14], '#');
    }
    EXPECT_EQ(rig.port().writes.at(0), FromHex("AA 07 00 00 00 07"));

    rig.port().writes.clear();
    // A cached number answers one call without touching the port and is then used up, so the
    // second call below has to send a command.
    rig.issuer.CacheCardNumber("1234567890123");
    char text[14] = {};
    EXPECT_EQ(rig.issuer.ReadIdCard(text, 0), 1u);
    EXPECT_STREQ(text, "1234567890123");
    EXPECT_TRUE(rig.port().writes.empty());
    EXPECT_EQ(rig.issuer.ReadIdCard(text, 0), 1u);
    EXPECT_EQ(rig.port().writes.size(), 1u);

    rig.port().responder = nullptr;  // no answer: the buffer stays
    std::strcpy(text, "keep");
    EXPECT_EQ(rig.issuer.ReadIdCard(text, 0), 35u);
    EXPECT_STREQ(text, "keep");
}
