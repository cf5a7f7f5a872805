// The ID-card reader through the driver core: the search for a card, the
// fields of the card text and the nationality table.

#include "devices/scandock/sdtapi.h"
#include "tests/scandock/fakeenvironment.h"
#include "tests/scandock/scandockcopy.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace scandocktest;
using namespace nomi::scandock;

namespace {

// The place points at env in this object, so a Reader has to outlive the driver built from it. The
// tests declare it first, and it is therefore destroyed last.
struct Reader {
    CaseFolder folder{"", {staged("libSDTAPI.so"), staged("libWltRS.so")}};
    NoWaitEnvironment env;
    ScanPlace place() {
        ScanPlace p;
        p.folder = QString::fromStdString(folder.dir);
        p.iniPath = p.folder + QStringLiteral("/Scandock.ini");
        p.environment = &env;
        return p;
    }
};

} // namespace

TEST(ScandockReader, LooksForTheCardAHundredTimes) {
    // The two values sit on either side of the limit. With 99 misses the hundredth try finds the
    // card and the result is 1; with 100 misses the driver gives up with 2.
    for (int misses : {99, 100}) {
        Reader r;
        CScan5 reader(r.place());
        r.folder.write("scandock-sim.json", "{\"cardMisses\": " + std::to_string(misses) + "}");
        ScanIdentityRecord record{};
        EXPECT_EQ(reader.ReadCard(&record, r.folder.path("p.jpg").c_str()), misses == 100 ? 2u : 1u);
        // A pause of 20 follows each miss, the last one included, so 100 misses give 100 pauses.
        EXPECT_EQ(std::count(r.env.pauses.begin(), r.env.pauses.end(), 20), misses);
        const std::string calls = r.folder.calls();
        // The port is closed on both ways out, but the card's data is requested only once a card
        // was found.
        EXPECT_NE(calls.find("SDT_ClosePort(1001)"), std::string::npos);
        EXPECT_EQ(calls.find("SDT_ReadBaseMsg") != std::string::npos, misses == 99);
    }
}

TEST(ScandockReader, WithoutTheReaderLibraryNothingIsRead) {
    // The photo decoder alone is not enough. The read ends with 0 before any card data is written,
    // so no p.WLT appears.
    CaseFolder folder("", {staged("libWltRS.so")});
    NoWaitEnvironment env;
    ScanPlace place{QString::fromStdString(folder.dir), {}, &env};
    CScan5 reader(place);
    ScanIdentityRecord record{};
    EXPECT_EQ(reader.ReadCard(&record, folder.path("p.jpg").c_str()), 0u);
    EXPECT_FALSE(folder.exists("p.WLT"));
}

TEST(ScandockReader, TextFieldsAreCutOnWholeCharacters) {
    Reader r;
    CScan5 reader(r.place());
    // 15 Chinese characters (30 bytes): the name keeps 9 of them, 18 bytes.
    // A blank ends a field; the address keeps at most 69 bytes.
    r.folder.write("scandock-sim.json", R"({"card": {"name": "一二三四五六七八九十甲乙丙丁戊",
        "sex": "1", "nation": "57", "address": "a一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四",
        "authority": "公安局 分局"}})");
    ScanIdentityRecord record{};
    ASSERT_EQ(reader.ReadCard(&record, r.folder.path("p.jpg").c_str()), 1u);
    EXPECT_EQ(field(record.name, 20), gbk("一二三四五六七八九"));
    EXPECT_EQ(field(record.sex, 2), gbk("男"));
    // Code 57 lies just past the last numbered nationality, 56, and falls to the general name.
    EXPECT_EQ(field(record.nation, 20), gbk("其他"));
    // One letter of one byte and 34 characters of two bytes make 1 + 68 = 69, so this address just
    // fits the limit and loses nothing.
    EXPECT_EQ(field(record.address, 200).size(), 69u);
    EXPECT_EQ(field(record.address, 200), "a" + gbk("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四"));
    EXPECT_EQ(field(record.authority, 40), gbk("公安局"));
    EXPECT_EQ(field(record.birthday, 10), "19850612");
}

TEST(ScandockReader, NationalityCodes) {
    struct Case {
        std::u16string code;
        const char* name;
    };
    // A code must match exactly. One digit, a digit with a blank, an empty code and full-width
    // digits (the last case, which looks like 01) all get the general name, as do 00 and 57.
    const Case cases[] = {{u"01", "汉"},   {u"02", "蒙古"},   {u"56", "基诺"}, {u"97", "其他"},
                          {u"98", "外国血统"}, {u"57", "其他"}, {u"5 ", "其他"}, {u"5", "其他"},
                          {u"", "其他"},   {u"  ", "其他"},   {u"00", "其他"}, {u"\uFF10\uFF11", "其他"}};
    for (const Case& c : cases)
        EXPECT_STREQ(nationName(c.code), c.name);
}

TEST(ScandockReader, PhotoDataPath) {
    // The last extension of the file name is replaced, so p.a.b becomes p.a.WLT. A dot in a folder
    // name does not count, and a leading dot belongs to the name, so .p gains an extension and
    // loses nothing.
    EXPECT_EQ(photoDataPath(QStringLiteral("/x/p.jpg")), QStringLiteral("/x/p.WLT"));
    EXPECT_EQ(photoDataPath(QStringLiteral("/x.d/p")), QStringLiteral("/x.d/p.WLT"));
    EXPECT_EQ(photoDataPath(QStringLiteral("/x/.p")), QStringLiteral("/x/.p.WLT"));
    EXPECT_EQ(photoDataPath(QStringLiteral("/x/p.a.b")), QStringLiteral("/x/p.a.WLT"));
}
