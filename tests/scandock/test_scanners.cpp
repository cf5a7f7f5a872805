// Scanning, recognising, buttons and card reads through the exports,
// against the stand-in vendor libraries.

#include "platform/sysobj/objectname.h"
#include "tests/scandock/scandockcopy.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <cstring>

using namespace scandocktest;

namespace {

// One set serves the models tried with it, so those runs differ just in the LOAD_ID of their ini.
std::vector<std::string> scannerLibraries() {
    return {staged("libCardAll.so"), staged("libidcarddll.so"), staged("libIDRCore.so"), staged("libSDTAPI.so"),
            staged("libWltRS.so")};
}

std::string ini(int loadId) { return "[SCAN_LOAD]\r\nLOAD_ID=" + std::to_string(loadId) + "\r\n"; }

// Filled by the callback below while the event loop runs, and cleared for each model before new
// presses are written.
std::vector<int32_t> g_presses;

// A hundred Chinese characters.
const std::string kHundred = [] {
    // Each character takes two bytes in GBK, so the text has 200 bytes there, enough to overflow
    // the 200-byte address field once a letter stands before it.
    std::string s;
    for (int i = 0; i < 10; ++i)
        s += "一二三四五六七八九十";
    return s;
}();
void button(int32_t type) { g_presses.push_back(type); }

// Button presses are delivered through the event loop, which needs an application object.
// QCoreApplication keeps references to argc and argv, so these are static; the object is made on
// the first call and lives until the process ends.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "scandock_library";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

} // namespace

TEST(ScandockScanners, CardAllScansThenRecognisesTheLastImage) {
    LibraryCopy lib(ini(1), scannerLibraries());
    // Ten characters of two bytes: the name fills its field, no zero.
    // The address has 201 bytes: its field keeps 199 of whole characters.
    lib.write("scandock-sim.json", R"({"record": {"name": "一二三四五六七八九十", "sex": "女",
        "number": "110101199001011234", "validTo": "20300101", "address": "a)" + kHundred +
                                       R"("}})");
    ScanIdentityRecord record{};
    // Without an open device both calls give 3, the code that comes back after close at the end of
    // this test.
    EXPECT_EQ(lib.scan(10, lib.path("a.jpg")), 3u);
    EXPECT_EQ(lib.recognise(10, &record, lib.path("h.jpg")), 3u);
    ASSERT_EQ(lib.open(), 1u);
    EXPECT_EQ(lib.open(), 0u);  // already open, and stays so
    const std::string longPath = lib.path(std::string(200, 'l') + ".jpg");
    const std::string shortPath = lib.path("s.jpg");
    // A long path is scanned first and a short one second. Recognition is given no image path and
    // must use the last one; the exact match below would also fail if the tail of the longer path
    // were left behind the shorter.
    ASSERT_EQ(lib.scan(94, longPath), 1u);
    ASSERT_EQ(lib.scan(11, shortPath), 1u);
    ASSERT_EQ(lib.recognise(11, &record, lib.path("h.jpg")), 1u);
    const std::string calls = lib.calls();
    // The type of document is translated into the second argument of the vendor call: 94 becomes 4
    // and 11 becomes 6. Type 95 becomes 3 in the next test.
    EXPECT_NE(calls.find("ScanImageEx(" + longPath + ", 4)"), std::string::npos);
    EXPECT_NE(calls.find("ScanImageEx(" + shortPath + ", 6)"), std::string::npos);
    EXPECT_NE(calls.find("RecogNewIdcardOnlyALL(" + shortPath + ", 1, 63, " + lib.path("h.jpg") + ")"),
              std::string::npos);
    EXPECT_TRUE(isJpeg(shortPath));
    // The length is given because the full field has no closing zero; reading it as a C string
    // would run on into what follows.
    EXPECT_EQ(std::string(record.name, 20), gbk("一二三四五六七八九十"));
    EXPECT_EQ(field(record.sex, 2), gbk("女"));
    EXPECT_EQ(field(record.number, 40), "110101199001011234");
    EXPECT_EQ(field(record.validTo, 30), "20300101");
    EXPECT_EQ(field(record.authority, 40), "");
    // The letter and 99 characters make 1 + 198 = 199 bytes. The hundredth character would need
    // byte 201 of a 200-byte field, so it is left out whole.
    EXPECT_EQ(field(record.address, 200), "a" + gbk(kHundred.c_str()).substr(0, 198));

    // Type 10 is recognised through a different vendor entry than type 11, with one more argument.
    EXPECT_EQ(lib.scan(10, shortPath), 1u);
    EXPECT_EQ(lib.recognise(10, &record, lib.path("h.jpg")), 1u);
    EXPECT_NE(lib.calls().find("RecogIdcardOnlyALL(" + shortPath + ", 1, 0, 63, "), std::string::npos);
    // A type the driver does not know gives 0 here, not 8, because the driver does support
    // recognition as such.
    EXPECT_EQ(lib.recognise(12, &record, lib.path("h.jpg")), 0u);
    // A path of 260 bytes is refused before it reaches a buffer.
    EXPECT_EQ(lib.scan(10, "/" + std::string(259, 'p')), 5u);
    // The slash and 258 letters make 259 bytes, the longest path that is accepted.
    EXPECT_EQ(lib.scan(10, "/" + std::string(258, 'p')), 1u);
    // The vendor's own error number is not passed on: 7 from the library becomes a plain 0.
    lib.write("scandock-sim.json", R"({"results": {"RecogPassPortOnlyALL": 7}})");
    EXPECT_EQ(lib.recognise(94, &record, lib.path("h.jpg")), 0u);
    EXPECT_EQ(lib.close(), 1u);
    EXPECT_NE(lib.calls().find("FreeIdcardLibrary()"), std::string::npos);
    EXPECT_EQ(lib.scan(10, shortPath), 3u);
}

TEST(ScandockScanners, TypeNinetyFiveNeedsRecogTbz) {
    for (bool withTbz : {true, false}) {
        SCOPED_TRACE(withTbz);
        LibraryCopy lib(ini(1), {withTbz ? staged("libCardAll.so") : lean("libCardAll.so")});
        ASSERT_EQ(lib.open(), 1u);
        // The driver claims type 95 with either library. The absent entry shows first when
        // recognition is tried, and then as 0; open and scan succeed without it.
        EXPECT_EQ(lib.supportRecognise(95), 1u);
        ASSERT_EQ(lib.scan(95, lib.path("t.jpg")), 1u);
        EXPECT_NE(lib.calls().find("ScanImageEx(" + lib.path("t.jpg") + ", 3)"), std::string::npos);
        ScanIdentityRecord record{};
        EXPECT_EQ(lib.recognise(95, &record, lib.path("h.jpg")), withTbz ? 1u : 0u);
        lib.close();
    }
}

TEST(ScandockScanners, ButtonPressesReachTheCallbackOnTheOpeningThread) {
    // The application has to exist before the device is opened, since the presses arrive while
    // this thread processes events.
    application();
    for (int loadId : {1, 3, 6}) {
        SCOPED_TRACE(loadId);
        LibraryCopy lib(ini(loadId), scannerLibraries());
        ASSERT_EQ(lib.open(), 1u);
        // A null callback is refused with 0, which differs from the 8 of a driver without buttons.
        EXPECT_EQ(lib.setCallBack(nullptr), 0u);
        ASSERT_EQ(lib.setCallBack(button), 1u);
        g_presses.clear();
        // Buttons 1, 2 and 3 arrive as 10, 11 and 99. Button 7 has no meaning and is dropped
        // without holding up the presses behind it.
        lib.write("scandock-buttons", "1 7 2 3");
        // The loop ends with the third press. The limit of 30 seconds just keeps a lost press from
        // hanging the run, and the comparison below then fails.
        QDeadlineTimer bound(30000);
        while (g_presses.size() < 3 && !bound.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        EXPECT_EQ(g_presses, (std::vector<int32_t>{10, 11, 99}));
        EXPECT_EQ(lib.close(), 1u);
    }
}

TEST(ScandockScanners, IdrCorePicturesInColourOrGrey) {
    struct Case {
        const char* name;
        bool colour;
        const char* results;
        uint32_t expected;
        bool red;  // the destination holds the colour picture
    };
    // The grey picture is fetched first and the colour one after it, if the library has that
    // entry. The last fetch decides the result: a grey failure is forgiven when colour succeeds,
    // but a colour failure gives 0 even though grey came through.
    const Case cases[] = {
        {"colour", true, "{}", 1, true},
        {"grey fails, colour succeeds", true, R"({"Get_IdcPic": 3})", 1, true},
        {"colour fails after grey", true, R"({"Get_ColorPic": 3})", 0, false},
        {"grey only", false, "{}", 1, false},
        {"grey only fails", false, R"({"Get_IdcPic": 3})", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lean library has no Get_ColorPic, which makes the driver settle for grey.
        LibraryCopy lib(ini(2), {c.colour ? staged("libIDRCore.so") : lean("libIDRCore.so")});
        lib.write("scandock-sim.json", std::string(R"({"results": )") + c.results + "}");
        ASSERT_EQ(lib.open(), 1u);
        const std::string dest = lib.path("scan.jpg");
        EXPECT_EQ(lib.scan(11, dest), c.expected);
        EXPECT_NE(lib.calls().find("Get_IdcPic(2, "), std::string::npos);
        EXPECT_EQ(lib.calls().find("Get_ColorPic(2, ") != std::string::npos, c.colour);
        QImage picture(QString::fromStdString(dest));
        // A failed scan may leave no picture, and then there is nothing to compare. If one is
        // left, it must still be a real JPEG, and after a colour failure it must be the grey one.
        if (c.expected == 1 || !picture.isNull()) {
            ASSERT_FALSE(picture.isNull());
            EXPECT_TRUE(isJpeg(dest));
            // JPEG changes pixel values slightly, so the colour is judged by a threshold and not
            // by an exact value.
            EXPECT_EQ(qRed(picture.pixel(5, 5)) > 180, c.red);
        }
        lib.close();
    }
}

TEST(ScandockScanners, IdrCoreRecognisesReadsCardsAndGivesItsOwnTexts) {
    LibraryCopy lib(ini(2), {staged("libIDRCore.so")});
    ScanIdentityRecord record{};
    // Model 2 needs an open device for a card read, unlike model 5, which reads without one.
    EXPECT_EQ(lib.readCard(&record, lib.path("p.jpg")), 3u);
    EXPECT_NE(hostLog().find("Beep(800, 500)"), std::string::npos);
    ASSERT_EQ(lib.open(), 1u);
    ASSERT_EQ(lib.scan(10, lib.path("scan.jpg")), 1u);
    ASSERT_EQ(lib.recognise(10, &record, lib.path("head.jpg")), 1u);
    EXPECT_EQ(field(record.name, 20), gbk("张三"));
    EXPECT_EQ(field(record.nation, 20), gbk("汉"));
    EXPECT_EQ(field(record.birthday, 10), "19850612");
    EXPECT_EQ(field(record.number, 40), "110108198506120011");
    EXPECT_EQ(field(record.authority, 40), gbk("北京市公安局海淀分局"));
    EXPECT_TRUE(isJpeg(lib.path("head.jpg")));
    // The document's bitmaps went through a folder of this user's alone
    // (never the shared temporary folder) and are gone once read.
    const std::string bitmaps = nomi::platform::privateRuntimeFolder("scandock");
    ASSERT_FALSE(bitmaps.empty());
    EXPECT_NE(lib.calls().find("Get_IdcPic(1, " + bitmaps + "/SCANTEMP.BMP)"), std::string::npos);
    EXPECT_EQ(QDir(QString::fromStdString(bitmaps)).entryList(QDir::Files), QStringList());
    EXPECT_EQ(lib.recognise(94, &record, lib.path("head.jpg")), 0u);

    // A fresh record, so that fields left by the recognition above cannot pass for fields of the
    // card.
    ScanIdentityRecord card{};
    ASSERT_EQ(lib.readCard(&card, lib.path("photo.jpg")), 1u);
    EXPECT_EQ(field(card.sex, 2), gbk("男"));
    EXPECT_EQ(field(card.validTo, 30), "20300101");
    EXPECT_EQ(field(card.address, 200), gbk("北京市海淀区中关村大街1号"));
    EXPECT_TRUE(isJpeg(lib.path("photo.jpg")));

    char text[64];
    std::memset(text, 'x', sizeof text);
    // The code travels as unsigned, so -3 arrives as 4294967293. This driver has a text for it,
    // whereas the CardAll driver gives an unknown code the text of code 7.
    lib.message(static_cast<uint32_t>(-3), text);
    EXPECT_EQ(std::string(text), gbk("组件加载失败!"));
    // A long vendor text: 30 bytes of whole characters and a zero, nothing beyond.
    struct Case {
        const char* text;
        std::size_t bytes;
    };
    // The limit of 30 bytes falls between two characters in the first text, which keeps 15 of
    // them. In the second the leading letter shifts the pairs, so a fifteenth character would end
    // at byte 31; 14 remain, and 1 + 28 = 29.
    const Case cases[] = {{"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"
                           "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十",
                           30},
                          {"a一二三四五六七八九十一二三四五六七八九十", 29},
                          {"短", 2}};
    for (const Case& c : cases) {
        lib.write("scandock-sim.json", std::string(R"({"errorText": ")") + c.text + "\"}");
        std::memset(text, 'x', sizeof text);
        lib.message(5, text);
        EXPECT_EQ(std::strlen(text), c.bytes) << c.text;
        EXPECT_EQ(std::string(text), gbk(c.text).substr(0, c.bytes));
        // Thirty bytes and the zero fill positions 0 to 30, so 31 is the first one that must keep
        // its filling.
        EXPECT_EQ(text[31], 'x');
    }
    EXPECT_NE(lib.calls().find("Format_ErrMsg(5)"), std::string::npos);
    EXPECT_EQ(lib.close(), 1u);
    EXPECT_NE(lib.calls().find("Device_Close()"), std::string::npos);
}

TEST(ScandockScanners, CardReadLeavesTheDataAndARealJpegInPlaceOfAnOlderPhoto) {
    struct Case {
        int loadId;
        bool decoder;
        bool bitmap;  // <photo>.BMP stays
    };
    // With the decoder both models leave a new photo, but model 6 also removes the bitmap. Without
    // the decoder the read still succeeds, and the older photo and bitmap are removed, so nobody's
    // old picture stays beside the new data.
    const Case cases[] = {{5, true, true}, {6, true, false}, {5, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loadId);
        std::vector<std::string> files = {staged("libSDTAPI.so"), staged("libCardAll.so")};
        if (c.decoder)
            files.push_back(staged("libWltRS.so"));
        LibraryCopy lib(ini(c.loadId), files);
        lib.write("scandock-sim.json", R"({"card": {"name": "李四", "sex": "2", "nation": "02",
            "authority": "某市公安局", "validFrom": "20150101", "validTo": "长期"}})");
        // The photo is asked for as p.jpg, but the driver writes it with the extension in
        // capitals. The older file therefore carries the name that has to be replaced.
        lib.write("p.JPG", "the previous person's photo");
        lib.write("p.BMP", "old bitmap");
        ScanIdentityRecord record{};
        ASSERT_EQ(lib.readCard(&record, lib.path("p.jpg")), 1u);
        EXPECT_EQ(field(record.name, 20), gbk("李四"));
        EXPECT_EQ(field(record.sex, 2), gbk("女"));
        EXPECT_EQ(field(record.nation, 20), gbk("蒙古"));
        EXPECT_EQ(field(record.number, 40), "110108198506120011");
        EXPECT_EQ(field(record.authority, 40), gbk("某市公安局"));
        // The four bytes of text keep four blanks behind them, which gives the eight places of a
        // date such as 20300101. Here a blank does not end the field as it does in the name or the
        // authority.
        EXPECT_EQ(field(record.validTo, 30), gbk("长期") + "    ");
        // The undecoded photo data is kept in each case, with or without a decoder.
        EXPECT_EQ(lib.read("p.WLT").size(), 1024u);
        EXPECT_EQ(isJpeg(lib.path("p.JPG")), c.decoder);
        EXPECT_EQ(lib.exists("p.JPG"), c.decoder);
        EXPECT_EQ(lib.exists("p.BMP"), c.bitmap);
        EXPECT_NE(lib.calls().find("SDT_ReadBaseMsg(1001, 0)"), std::string::npos);
        EXPECT_NE(lib.calls().find("SDT_ClosePort(1001)"), std::string::npos);
        // Model 5 opens and closes the port within each read, so its own open and close make no
        // vendor call. The list is cleared first because the read above filled it.
        if (c.loadId == 5) {
            lib.clearCalls();
            EXPECT_EQ(lib.open(), 1u);
            EXPECT_EQ(lib.close(), 1u);
            EXPECT_EQ(lib.calls(), "");
        }
        // An error from the reading step itself gives 3, while a card that is not found gives 2.
        lib.write("scandock-sim.json", R"({"results": {"SDT_ReadBaseMsg": 145}})");
        EXPECT_EQ(lib.readCard(&record, lib.path("p.jpg")), 3u);
        EXPECT_EQ(lib.readCard(&record, "/" + std::string(259, 'p')), 5u);
    }
}
