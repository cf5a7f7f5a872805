// The identity details read into the shared record and back out as the
// operations platform's texts.

#include "devices/pendra/idrecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace nomi::pendra;

struct Texts {
    char id[51], user[51], password[51], type[12], validate[12], name[31], certType[3], certNo[19], company[31],
        country[11], detail[31];
    char* all[11] = {id, user, password, type, validate, name, certType, certNo, company, country, detail};
};

Texts read(const IdCardInfo& record) {
    Texts t;
    for (char* out : t.all)
        std::memset(out, 'x', 3);
    WriteIdCardInfoTexts(record, t.all);
    return t;
}

std::array<std::uint8_t, kIdentityLength> identity(const char* name, const char* detail) {
    std::array<std::uint8_t, kIdentityLength> r{};
    std::memcpy(r.data() + kName.offset, name, std::strlen(name));
    std::memcpy(r.data() + kCertificateType.offset, "11", 2);
    std::memcpy(r.data() + kCertificateNumber.offset, "110101199001011234", 18);
    std::memcpy(r.data() + kDetail.offset, detail, std::strlen(detail));
    return r;
}

TEST(PendraRecords, AFreshRecordGivesEmptyTextsAndZeros) {
    const Texts t = read(IdCardInfo{});
    EXPECT_STREQ(t.id, "");
    EXPECT_STREQ(t.type, "0");
    EXPECT_STREQ(t.validate, "0");
    EXPECT_STREQ(t.detail, "");
}

TEST(PendraRecords, NumbersComeBackAsDecimalTexts) {
    const Texts t = read(BuildIdCardInfo("ID1", "U2", "secret", 255, -1, nullptr));
    EXPECT_STREQ(t.id, "ID1");
    EXPECT_STREQ(t.user, "U2");
    EXPECT_STREQ(t.password, "secret");
    EXPECT_STREQ(t.type, "255");
    EXPECT_STREQ(t.validate, "-1");
    EXPECT_STREQ(t.name, "");
}

TEST(PendraRecords, NullTextsAreEmptyAndDetailsAreReadOnlyToTheirWidth) {
    // The detail fills its 31 bytes without a terminating zero; the name's
    // field ends before the next one starts.
    auto details = identity("\xD5\xC5\xC8\xFD", "");
    std::memset(details.data() + kDetail.offset, 'D', kDetail.width);
    const IdCardInfo record = BuildIdCardInfo(nullptr, nullptr, nullptr, 1, 1, details.data());
    const Texts t = read(record);
    EXPECT_STREQ(t.id, "");
    EXPECT_STREQ(t.name, "\xD5\xC5\xC8\xFD");
    EXPECT_STREQ(t.certType, "11");
    EXPECT_STREQ(t.certNo, "110101199001011234");
    EXPECT_EQ(std::string(t.detail), std::string(30, 'D'));  // cut to width - 1
    EXPECT_EQ(record[kIdentityOffset + kDetail.offset + 30], 0);
    EXPECT_EQ(record[286], 0);
    EXPECT_EQ(record[287], 0);
}

TEST(PendraRecords, LongTextsAreCutOnWholeGbkCharacters) {
    struct Case {
        std::string text;
        std::size_t max;
        std::string cut;
    };
    const std::string two = "\xD5\xC5";  // one GBK character
    const Case cases[] = {
        {"abc", 5, "abc"},
        {"abcdef", 3, "abc"},
        {"a" + two + two, 4, "a" + two},   // the second character would be split
        {two + two, 4, two + two},
        {"ab" + two, 3, "ab"},
        {"ab\xD5", 3, "ab\xD5"},             // a lone lead byte at the end is one byte
    };
    for (const Case& c : cases)
        EXPECT_EQ(CutGbk(c.text, c.max), c.cut) << c.text;

    // A 60-byte ID number of GBK characters keeps 25 characters (50 bytes).
    std::string longId;
    for (int i = 0; i < 30; ++i)
        longId += two;
    const Texts t = read(BuildIdCardInfo(("x" + longId).c_str(), "", "", 0, 0, nullptr));
    EXPECT_EQ(std::string(t.id), "x" + longId.substr(0, 48));
}

} // namespace
