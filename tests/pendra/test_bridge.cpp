// The hand-off over a recording environment: which values, messages and
// boxes each case gives.

#include "devices/pendra/bridge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>

namespace {

using namespace nomi::pendra;

// Runs Bridge against an environment that only records, so no real window, key store or message
// box takes part. A test fills the fields of FakeEnvironment, builds a Bridge on it, calls
// handOff, notify or readIdCardInfo, and then compares the keys, messages and boxes that were
// recorded. Fields may still change after the Bridge is built, because it looks at the environment
// again on each call. The expected values also pin the order of the hand-off values and the return
// codes.
struct Sent {
    std::uint32_t window, message;
    std::uintptr_t wParam;
    friend bool operator==(const Sent&, const Sent&) = default;
};

class FakeEnvironment : public BridgeEnvironment {
public:
    std::uint32_t nomiWindow = 0;
    int nomiGoneAfter = -1;  // class lookups that still find it; -1 = always
    std::map<std::string, std::uint32_t> titles;
    std::intptr_t answer = 1;
    bool keyWritable = true;
    std::map<std::string, std::vector<HandOffValue>> keys;
    std::vector<Sent> sent;
    std::vector<std::string> boxes;
    // Stays empty until sharedRecord is first called, so a test can tell a record that was never
    // asked for from one left blank.
    std::optional<IdCardInfo> record;
    bool recordAvailable = true;

    // With nomiGoneAfter at 1, the first lookup returns nomiWindow and lowers the counter to 0,
    // and the second returns 0. At -1 the counter is never lowered. A lookup of another class name
    // does not use up a turn.
    std::uint32_t findWindowByClass(const std::string& className) override {
        if (className != kNomiWindowClass || nomiGoneAfter == 0)
            return 0;
        if (nomiGoneAfter > 0)
            --nomiGoneAfter;
        return nomiWindow;
    }
    std::uint32_t findWindowByTitle(const std::string& title) override {
        const auto it = titles.find(title);
        return it == titles.end() ? 0 : it->second;
    }
    std::intptr_t sendMessage(std::uint32_t window, std::uint32_t message, std::uintptr_t wParam) override {
        sent.push_back({window, message, wParam});
        return answer;
    }
    // A write replaces the whole value list of the key. A refused write leaves keys as it was.
    bool writeKey(const std::string& path, const std::vector<HandOffValue>& values) override {
        if (keyWritable)
            keys[path] = values;
        return keyWritable;
    }
    void deleteKey(const std::string& path) override { keys.erase(path); }
    // Hands out the same record on later calls, which is how readIdCardInfo sees what an earlier
    // handOff stored.
    IdCardInfo* sharedRecord() override {
        if (!recordAvailable)
            return nullptr;
        if (!record)
            record.emplace();
        return &*record;
    }
    // Flattens a box to "text|caption", with "|?" added for a question. A box without a caption
    // therefore ends in a bare "|".
    void messageBox(const std::string& text, const std::string& caption, bool question) override {
        boxes.push_back(text + "|" + caption + (question ? "|?" : ""));
    }
};

// The array starts zeroed, so the short texts end at a zero byte. Only the detail fills its field
// to the last byte, which tests that reading stops at the field's width.
std::array<std::uint8_t, kIdentityLength> details() {
    std::array<std::uint8_t, kIdentityLength> r{};
    std::memcpy(r.data() + kName.offset, "Li", 2);
    std::memcpy(r.data() + kCertificateType.offset, "11", 2);
    std::memcpy(r.data() + kCertificateNumber.offset, "110101199001011234", 18);
    std::memcpy(r.data() + kCompany.offset, "Co", 2);
    std::memcpy(r.data() + kCountry.offset, "CN", 2);
    std::memset(r.data() + kDetail.offset, 'D', kDetail.width);  // no terminating zero
    return r;
}

std::vector<std::string> names(const std::vector<HandOffValue>& values) {
    std::vector<std::string> out;
    for (const auto& v : values)
        out.push_back(v.name);
    return out;
}

TEST(PendraBridge, NomiRunningGetsTheValuesAndTheMessage) {
    for (bool idUser : {true, false}) {
        FakeEnvironment env;
        env.nomiWindow = 42;
        Bridge bridge(env);
        const auto d = details();
        EXPECT_EQ(bridge.handOff(idUser, "ID", "U", "pw", 200, -1, d.data()), 1);
        const std::string key = idUser ? kIdUserKey : kAddToMemberKey;
        ASSERT_EQ(env.keys.count(key), 1u);
        const auto& values = env.keys[key];
        std::vector<std::string> expected{"IDNo", "UserNo", "Password", "IDCardType"};
        // Validate exists only under the IDUser key and sits between IDCardType and Name, so the
        // list is built in two steps.
        if (idUser)
            expected.push_back("Validate");
        for (const char* n : {"Name", "CertificateType", "CertificateID", "Company", "Country", "Detail"})
            expected.push_back(n);
        EXPECT_EQ(names(values), expected);
        EXPECT_EQ(values[2].value, (std::variant<std::string, std::uint32_t>(std::string("pw"))));
        EXPECT_EQ(values[3].value, (std::variant<std::string, std::uint32_t>(200u)));
        // The argument -1 is stored as an unsigned 32-bit number, which makes it 0xFFFFFFFF.
        if (idUser)
            EXPECT_EQ(values[4].value, (std::variant<std::string, std::uint32_t>(0xFFFFFFFFu)));
        EXPECT_EQ(values.back().value, (std::variant<std::string, std::uint32_t>(std::string(31, 'D'))));
        EXPECT_EQ(env.sent, (std::vector<Sent>{{42, 0x464, idUser ? 1u : 2u}}));
        EXPECT_TRUE(env.boxes.empty());
        // While Nomi takes the hand-off, the shared record is not even asked for.
        EXPECT_FALSE(env.record.has_value());
    }
}

TEST(PendraBridge, AnswersAndFailuresWhileNomiRuns) {
    {
        FakeEnvironment env;
        env.nomiWindow = 42;
        // An answer of 0 makes handOff return 0, yet the key must stay. The null details are
        // accepted as well.
        env.answer = 0;
        Bridge bridge(env);
        EXPECT_EQ(bridge.handOff(true, "ID", "U", "pw", 1, 1, nullptr), 0);
        EXPECT_EQ(env.keys.size(), 1u);  // Nomi took it and reads it later
    }
    {
        FakeEnvironment env;
        env.nomiWindow = 42;
        env.keyWritable = false;
        Bridge bridge(env);
        EXPECT_EQ(bridge.handOff(true, "ID", "U", "pw", 1, 1, nullptr), 0);
        // Without a written key there is nothing to announce, so no message may go out.
        EXPECT_TRUE(env.sent.empty());
    }
    {
        // The window goes between the check and the send: the written key
        // (with its password) goes too.
        FakeEnvironment env;
        env.nomiWindow = 42;
        env.nomiGoneAfter = 1;
        Bridge bridge(env);
        EXPECT_EQ(bridge.handOff(false, "ID", "U", "pw", 1, 1, nullptr), 0);
        EXPECT_TRUE(env.keys.empty());
        EXPECT_TRUE(env.sent.empty());
        EXPECT_EQ(env.boxes, std::vector<std::string>{std::string(kNotRunningText) + "|"});
    }
}

TEST(PendraBridge, WithoutNomiTheRecordGoesToTheFirstPlatformWindow) {
    FakeEnvironment env;
    // Both titles are present, and the lower index in kPlatformTitles must win: window 7 gets the
    // message, not 9.
    env.titles = {{kPlatformTitles[3], 9}, {kPlatformTitles[1], 7}};
    Bridge bridge(env);
    const auto d = details();
    // Passes 5 for validation so that the "1" read back below cannot have come from the argument.
    EXPECT_EQ(bridge.handOff(false, "ID", "U", "pw", 255, 5, d.data()), 1);
    EXPECT_EQ(env.sent, (std::vector<Sent>{{7, 0x2451, 2}}));
    EXPECT_TRUE(env.boxes.empty());
    EXPECT_TRUE(env.keys.empty());

    char texts[11][64];
    char* outputs[11];
    for (int i = 0; i < 11; ++i)
        outputs[i] = texts[i];
    ASSERT_EQ(bridge.readIdCardInfo(outputs), 1);
    EXPECT_STREQ(texts[0], "ID");
    EXPECT_STREQ(texts[3], "255");
    EXPECT_STREQ(texts[4], "1");  // AddToMemberRZX always validates
    EXPECT_STREQ(texts[5], "Li");
    // One D fewer than the 31 the key receives, because the record's text keeps room for its
    // terminating zero.
    EXPECT_EQ(std::string(texts[10]), std::string(30, 'D'));
}

TEST(PendraBridge, WithoutNomiOrPlatformTheRecordStaysAndABoxShows) {
    FakeEnvironment env;
    Bridge bridge(env);
    // The result is 1 although nobody was told: the record was stored, and the box is the only
    // sign that no window was found.
    EXPECT_EQ(bridge.handOff(true, "ID", "U", "pw", 3, -1, nullptr), 1);
    EXPECT_TRUE(env.sent.empty());
    EXPECT_EQ(env.boxes, std::vector<std::string>{std::string(kNotRunningText) + "|"});
    char texts[11][64];
    char* outputs[11];
    for (int i = 0; i < 11; ++i)
        outputs[i] = texts[i];
    ASSERT_EQ(bridge.readIdCardInfo(outputs), 1);
    EXPECT_STREQ(texts[4], "-1");

    env.recordAvailable = false;
    EXPECT_EQ(bridge.readIdCardInfo(outputs), 0);
}

TEST(PendraBridge, OnlyNotificationCodeOneReachesThePlatform) {
    FakeEnvironment env;
    Bridge bridge(env);
    EXPECT_EQ(bridge.notify(2, "text"), 0);
    EXPECT_TRUE(env.boxes.empty());
    // The return value is 0 here as well, so only the recorded boxes and messages tell the cases
    // apart.
    EXPECT_EQ(bridge.notify(1, "text"), 0);
    EXPECT_EQ(env.boxes, std::vector<std::string>{std::string(kNotRunningText) + "|"});

    env.boxes.clear();
    env.titles = {{kPlatformTitles[2], 5}};
    EXPECT_EQ(bridge.notify(1, "text"), 0);
    EXPECT_EQ(env.boxes, std::vector<std::string>{"text|" + std::string(kNotifyCaption) + "|?"});
    // The platform message is the same as for a stored record; wParam 11 marks a notification
    // where 2 marks a record.
    EXPECT_EQ(env.sent, (std::vector<Sent>{{5, 0x2451, 11}}));

    env.boxes.clear();
    env.sent.clear();
    // The platform title is still set, so this shows that a running Nomi silences the notification
    // before the platform is considered.
    env.nomiWindow = 42;
    EXPECT_EQ(bridge.notify(1, nullptr), 0);
    EXPECT_TRUE(env.boxes.empty());
    EXPECT_TRUE(env.sent.empty());
}

} // namespace
