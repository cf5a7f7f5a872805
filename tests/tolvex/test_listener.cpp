// The card-issuer core's card-event listener, driven one pass at a time on
// a scripted port: events posted, the bytes kept, the card-number cache and
// the device lock's holds.

#include "issuerrig.h"

#include "devices/tolvex/listener.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <vector>

using namespace nomi::tolvex;
using namespace nomi::tolvex::testing;

// ---- the card-event listener, one pass at a time ----------------------------

namespace {

// A listener on its own fake port, driven pass by pass: pauses return at
// once (and say whether it was stopped), the device lock is granted or
// refused by a script, messages are recorded.
struct ListenerRig {
    Rig rig;
    FakePort port;
    CardListener listener{port, rig.issuer};
    std::vector<std::uint32_t> posted;
    std::vector<int> pauses;
    std::vector<bool> locks;  // the answers to the next acquires (then: granted)
    int held = 0;

    explicit ListenerRig(std::uint16_t version) : rig(version) {
        CardListener::Hooks hooks;
        hooks.pause = [this](int ms) {
            pauses.push_back(ms);
            return true;
        };
        hooks.acquire = [this](int) {
            bool granted = true;
            if (!locks.empty()) {
                granted = locks.front();
                locks.erase(locks.begin());
            }
            held += granted;
            return granted;
        };
        hooks.release = [this] { --held; };
        hooks.post = [this](std::uint32_t window, std::uint32_t message) {
            EXPECT_EQ(window, 42u);
            posted.push_back(message);
        };
        listener.setHooks(hooks);
    }
    // Each chunk is what one pass reads.
    void feed(const std::vector<Bytes>& reads) {
        for (const Bytes& chunk : reads) {
            port.queue(chunk);
            listener.pass();
        }
    }
    Bytes buffer() const { return Bytes(listener.buffer(), listener.buffer() + listener.buffered()); }
};

} // namespace

TEST(TolvexListener, ByteFeedsPostTheirEventsAndKeepTheRest) {
    const struct {
        const char* name;
        std::vector<const char*> reads;
        std::vector<std::uint32_t> posted;
        const char* left;
    } cases[] = {
        {"card in", {"FAFE01AB"}, {1225}, ""},
        {"events 2 and 3 over two reads", {"FAFE02AB", "FAFE03AB"}, {1226, 1227}, ""},
        {"code 7", {"FAFE07AB"}, {}, ""},
        {"a frame that is no event goes alone", {"FA1020", "ABFAFE01", "AB"}, {1225}, ""},
        {"first byte not FA", {"01FAFE01"}, {}, ""},
        {"half a frame waits", {"FAFE"}, {}, "FAFE"},
        {"frame in two halves", {"FAFE", "01AB"}, {1225}, ""},
        {"garbage, then a whole arrival frame found by resynchronising", {"FA0102", "FAFE01AB"}, {1225}, ""},
        {"no frame start left", {"FA0102", "03FAFE"}, {}, "FAFE"},
    };
    for (const auto& c : cases) {
        ListenerRig r(0x0500);
        r.listener.setWindow(42);
        std::vector<Bytes> reads;
        for (const char* hex : c.reads)
            reads.push_back(FromHex(hex));
        r.feed(reads);
        EXPECT_EQ(r.posted, c.posted) << c.name;
        EXPECT_EQ(r.buffer(), FromHex(c.left)) << c.name;
        EXPECT_EQ(r.held, 0) << c.name;
    }
}

TEST(TolvexListener, NothingIsPostedBeforeAWindowIsSet) {
    ListenerRig r(0x0705);
    r.port.queue(FromHex("FAFE01AB"));
    r.port.queue(FromHex("05 00010203 00000000"));
    r.listener.pass();
    EXPECT_TRUE(r.posted.empty());
    EXPECT_TRUE(r.buffer().empty());
}

TEST(TolvexListener, CardNumberAfterTheArrivalGoesToTheCacheBefore1225) {
    ListenerRig r(0x0705);
    r.listener.setWindow(42);
    r.port.queue(FromHex("FAFE01AB"));
    r.port.queue(FromHex("05 00010203 0A0B0C0D"));
    r.listener.pass();
    EXPECT_EQ(r.posted, (std::vector<std::uint32_t>{1225}));
    char text[14] = {};
    EXPECT_EQ(r.rig.issuer.ReadIdCard(text, 0), kOk);
    EXPECT_STREQ(text, "0050000066051");
    EXPECT_TRUE(r.rig.port().writes.empty());  // from the cache, no exchange
    EXPECT_EQ(r.rig.issuer.ReadIdCard(text, 0), kOk);
    ASSERT_EQ(r.rig.port().writes.size(), 1u);
    EXPECT_EQ(r.rig.port().writes[0][0], kCmdReadIdCard);
}

TEST(TolvexListener, ArrivalWhoseNumberCannotBeReadEmptiesTheCache) {
    // A number left from an earlier card must not be given for this one:
    // whether the number comes short or the lock is refused for it, 1225 is
    // posted and wReadIdCard asks the issuer.
    const struct {
        const char* name;
        std::vector<std::vector<const char*>> passes;  // what each pass finds in the port
        std::vector<bool> locks;
    } cases[] = {
        {"number short", {{"FAFE01AB", "050001"}}, {}},
        // an arrival reached by resynchronising is followed by its number
        // still in the port, read under a lock of its own
        {"lock refused for the number", {{"FA0102"}, {"FAFE01AB", "05000102030A0B0C0D"}}, {true, true, false}},
    };
    for (const auto& c : cases) {
        ListenerRig r(0x0705);
        r.listener.setWindow(42);
        r.rig.issuer.CacheCardNumber("1112223334445");
        r.locks = c.locks;
        for (const auto& reads : c.passes) {
            for (const char* hex : reads)
                r.port.queue(FromHex(hex));
            r.listener.pass();
        }
        EXPECT_EQ(r.posted, (std::vector<std::uint32_t>{1225})) << c.name;
        EXPECT_EQ(r.held, 0) << c.name;
        char text[14] = {};
        EXPECT_EQ(r.rig.issuer.ReadIdCard(text, 0), kOk) << c.name;
        EXPECT_STREQ(text, "0000000000000") << c.name;  // the fake issuer's answer
        EXPECT_EQ(r.rig.port().writes.size(), 1u) << c.name;
    }
}

TEST(TolvexListener, AFrameBegunAndTheNumberAfterAnArrivalAreReadInOneHold) {
    // The halves of the frame and the number come in three reads; no
    // transaction can take the lock between them.
    ListenerRig r(0x0705);
    r.listener.setWindow(42);
    int acquires = 0;
    CardListener::Hooks hooks;
    hooks.pause = [](int) { return true; };
    hooks.acquire = [&](int) { return ++acquires, true; };
    hooks.release = [] {};
    hooks.post = [&r](std::uint32_t, std::uint32_t message) { r.posted.push_back(message); };
    r.listener.setHooks(hooks);
    r.port.queue(FromHex("FAFE"));
    r.port.queue(FromHex("01AB"));
    r.port.queue(FromHex("0500010203"));
    r.port.queue(FromHex("0A0B0C0D"));
    r.listener.pass();
    EXPECT_EQ(acquires, 1);
    EXPECT_EQ(r.posted, (std::vector<std::uint32_t>{1225}));
    char text[14] = {};
    EXPECT_EQ(r.rig.issuer.ReadIdCard(text, 0), kOk);
    EXPECT_STREQ(text, "0050000066051");
    EXPECT_TRUE(r.rig.port().writes.empty());
}

TEST(TolvexListener, OldIssuersHoldTheLockASecondAfterAnArrival) {
    ListenerRig r(0x0409);
    r.listener.setWindow(42);
    r.feed({FromHex("FAFE01AB")});
    EXPECT_EQ(r.pauses, (std::vector<int>{50, 1000}));
    EXPECT_EQ(r.posted, (std::vector<std::uint32_t>{1225}));
    EXPECT_EQ(r.held, 0);
}

TEST(TolvexListener, StopEndsTheHoldAtOnce) {
    ListenerRig r(0x0409);
    std::promise<void> holding;
    int acquires = 0;
    CardListener::Hooks hooks;
    hooks.acquire = [&](int) {
        if (++acquires == 2)
            holding.set_value();
        return true;
    };
    hooks.release = [] {};
    hooks.post = [&r](std::uint32_t, std::uint32_t message) { r.posted.push_back(message); };
    r.listener.setHooks(hooks);  // real pauses
    r.listener.setWindow(42);
    r.port.queue(FromHex("FAFE01AB"));
    ASSERT_TRUE(r.listener.start());
    holding.get_future().wait();
    r.listener.stop();
    EXPECT_FALSE(r.listener.running());
    EXPECT_TRUE(r.posted.empty());  // stopped in the hold: no message afterwards
}
