// The card-issuer core's parts without an issuer: the receive ring, the
// crypto and text services and the time conversions.

#include "fakeport.h"

#include "devices/tolvex/receivering.h"
#include "devices/tolvex/utilities.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

using namespace nomi::tolvex;
using namespace nomi::tolvex::testing;

// ---- receive ring ---------------------------------------------------------------------

TEST(TolvexRing, KeepsTheNewest200Bytes) {
    // The values run past 255, so byte i holds i mod 256 and the value read back tells which
    // position it came from.
    Bytes data(260);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i);
    ReceiveRing ring;
    ring.append(data.data(), 190);
    // 190 + 30 is 220 bytes, 20 more than the ring holds, so bytes 0 to 19 are dropped and the
    // kept range runs from 20 to 219.
    ring.append(data.data() + 190, 30);
    EXPECT_EQ(ring.count(), 200u);
    EXPECT_EQ(ring.data()[0], 20);
    EXPECT_EQ(ring.data()[199], 219);

    ReceiveRing full;
    full.append(data.data(), 200);
    full.append(data.data() + 200, 60);
    EXPECT_EQ(full.count(), 200u);
    EXPECT_EQ(full.data()[0], 60);
    EXPECT_EQ(full.data()[199], 3);  // 259 mod 256

    ReceiveRing small;
    small.append(data.data(), 10);
    std::uint8_t out[4];
    // Taking removes from the front: bytes 0 to 3 go out, and the six that remain move up so that
    // data() begins at 4.
    EXPECT_EQ(small.take(out, 4), 4u);
    EXPECT_EQ(out[3], 3);
    EXPECT_EQ(small.count(), 6u);
    EXPECT_EQ(small.data()[0], 4);
}

// ---- crypto and text services ------------------------------------------------------------

TEST(TolvexCrypto, DesFollowsFipsAndRoundTrips) {
    char out[17];
    DesHex("0123456789ABCDEF", out, "133457799BBCDFF1", 1);
    EXPECT_STREQ(out, "85E813540F0AB405");
    char back[17];
    DesHex(out, back, "133457799bbcdff1", 0);
    EXPECT_STREQ(back, "0123456789ABCDEF");
    char shortOut[17];
    DesHex("0123", shortOut, "133457799BBCDFF1", 1);  // one pair of digits per input byte
    EXPECT_EQ(std::strlen(shortOut), 4u);
}

TEST(TolvexCrypto, MacIsFoldThenDesEncrypt) {
    char mac[17], block[17];
    // With length 0 the text's own end decides: "abc" is 61 62 63, filled with zeros to one block
    // of eight bytes.
    MacHex("abc", mac, "133457799BBCDFF1", 0);
    DesHex("6162630000000000", block, "133457799BBCDFF1", 1);
    EXPECT_STREQ(mac, block);
    const char nine[] = "\x01\x00\x00\x00\x00\x00\x00\x00\x10";  // the ninth byte folds onto the first
    // The length is given because the data holds zero bytes, at which a C string would end.
    // Folding 0x10 into 0x01 gives 0x11, and the other seven bytes stay 0.
    MacHex(nine, mac, "133457799BBCDFF1", 9);
    DesHex("1100000000000000", block, "133457799BBCDFF1", 1);
    EXPECT_STREQ(mac, block);
}

TEST(TolvexCrypto, Md5IsUpperCaseRfc1321) {
    char out[33];
    Md5Hex("", out);
    EXPECT_STREQ(out, "D41D8CD98F00B204E9800998ECF8427E");
    Md5Hex("abc", out);
    EXPECT_STREQ(out, "900150983CD24FB0D6963F7D28E17F72");
}

TEST(TolvexCrypto, ResidentIdNumbers) {
    // The last character is a check digit. For 44052418800101001 the weighted sum is 195, and 195
    // mod 11 is 8, which stands for the digit 4; a 5 there is refused.
    const struct {
        const char* text;
        int valid;
    } cases[] = {
        {"11010519491231002X", 1}, {"11010519491231002x", 1}, {"110105194912310021", 0},
        {"440524188001010014", 1}, {"440524188001010015", 0}, {"44052418800101001", 0},
        {"4405241880010100145", 0}, {"44052418800101A014", 0}, {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VerifyIdNumber(c.text), c.valid) << c.text;
    EXPECT_EQ(VerifyIdNumber(nullptr), 0);
}

TEST(TolvexTime, ConvertTimeInShanghai) {
    // The test runs with TZ=Asia/Shanghai.
    const struct {
        // 0 is both the result for refused text and the true value of 08:00 on 1 January 1970, so
        // a caller cannot tell the two apart.
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"19700101080000", 0},
        {"20240506070809", 1714950489},
        {"20231301000000", 1704038400},  // month 13 is January of the next year
        {"2024050607080", 0},            // 13 characters
        {"2024050607080x", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertTimeText(c.text), c.value) << c.text;
    EXPECT_EQ(ConvertTimeText(nullptr), 0);
}

TEST(TolvexTime, SetDateSetsTheClockOrSays64) {
    FakeEnvironment env;
    EXPECT_EQ(SetDateFromText(env, "20240506070809"), 1u);
    EXPECT_EQ(env.clockSet, std::optional<std::time_t>(1714950489));
    // Emptied so that the check after the loop shows that no refused text reached the clock. The
    // last text in the loop is well formed, but it converts to 0 and is refused like a failed
    // conversion.
    env.clockSet.reset();
    for (const char* bad : {"2024050607080", "2024x506070809", "19700101080000"})
        EXPECT_EQ(SetDateFromText(env, bad), 64u) << bad;
    EXPECT_EQ(SetDateFromText(env, nullptr), 64u);
    EXPECT_FALSE(env.clockSet.has_value());
    // A clock that refuses to be set gives the same 64 as bad text.
    env.clockSettable = false;
    EXPECT_EQ(SetDateFromText(env, "20240506070809"), 64u);
}
