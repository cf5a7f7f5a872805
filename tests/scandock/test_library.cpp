// Which driver a copy of libScandock.so chooses from its Scandock.ini, what
// each driver answers, the result texts and the log beside the host.

#include "tests/scandock/scandockcopy.h"

#include <gtest/gtest.h>

#include <cstring>

#include <unistd.h>

using namespace scandocktest;

namespace {

// With the whole set in place, a refusal or a driver choice comes from the ini text and not from a
// library that is absent.
std::vector<std::string> allStandIns() {
    return {staged("libCardAll.so"), staged("libidcarddll.so"), staged("libIDRCore.so"), staged("libSDTAPI.so"),
            staged("libWltRS.so")};
}

void button(int32_t) {}

// The search resumes one character after the start of a hit, so overlapping hits count too: "aa"
// occurs twice in "aaa".
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(ScandockLibrary, WithoutAModelTheNullDriverSupportsNothingAndLogsBesideTheHost) {
    // No section, a wrong section, 0, a number above the last model and a negative number must all
    // end at the null driver; the models that exist run from 1 to 6.
    const char* inis[] = {"", "[OTHER]\r\nLOAD_ID=1\r\n", "[SCAN_LOAD]\r\nLOAD_ID=0\r\n",
                          "[SCAN_LOAD]\r\nLOAD_ID=7\r\n", "[SCAN_LOAD]\r\nLOAD_ID=-1\r\n"};
    for (const char* ini : inis) {
        SCOPED_TRACE(ini);
        // The host's log outlives each library copy and already holds lines of earlier rounds, so
        // the test compares counts. Finding the text once would prove nothing after the first
        // round.
        const std::size_t before = count(hostLog(), "OpenDevice(): 8");
        LibraryCopy lib(ini, allStandIns());
        ASSERT_NE(lib.handle, nullptr);
        EXPECT_EQ(lib.valid(), 0u);
        EXPECT_EQ(lib.open(), 8u);
        EXPECT_EQ(count(hostLog(), "OpenDevice(): 8"), before + 1);
        ScanIdentityRecord record{};
        // 8 is the code whose text in ResultTexts says that the operation is not supported. The
        // null driver gives it for open and close as well.
        EXPECT_EQ(lib.setCallBack(button), 8u);
        EXPECT_EQ(lib.scan(10, lib.path("a.jpg")), 8u);
        EXPECT_EQ(lib.recognise(10, &record, lib.path("h.jpg")), 8u);
        EXPECT_EQ(lib.readCard(&record, lib.path("p.jpg")), 8u);
        EXPECT_EQ(lib.close(), 8u);
        // The support answers are 0 or 1, so a sum of 0 means that each of the five is 0.
        EXPECT_EQ(lib.supportReader() + lib.supportScanner() + lib.supportCallBack() + lib.supportRecognise(10) +
                      lib.supportHead(10),
                  0u);
        // The buffer is filled beforehand so that an untouched one can be told from one that
        // received an empty text: the null driver writes nothing, not even a zero.
        char text[64];
        std::memset(text, 'x', sizeof text);
        lib.message(1, text);
        EXPECT_EQ(text[0], 'x');
        // All five vendor libraries lie beside the copy, yet none of them may have been called.
        EXPECT_EQ(lib.calls(), "");
    }
    // The line: time stamp, text, CR LF.
    const std::string log = hostLog();
    // The last match belongs to the final ini of the loop. The text searched for is 15 characters
    // long, so at + 15 is where the line end must begin.
    const std::size_t at = log.rfind("OpenDevice(): 8");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(log.substr(at + 15, 2), "\r\n");
    // If the entry stands on the first line, rfind gives npos and adding 1 wraps to 0, which is
    // the correct start.
    const std::size_t lineStart = log.rfind('\n', at) + 1;
    EXPECT_EQ(log[lineStart], '[');
    // Just the width of the time stamp is compared, 26 characters with its brackets and the blank;
    // the date in the literal is a sample.
    EXPECT_EQ(at - lineStart, std::strlen("[2026-01-01 00:00:00-000] "));
}

TEST(ScandockLibrary, ModelOneWithoutCardAllServesThroughIdcarddllFromItsOwnFolder) {
    CaseFolder vendor("", {staged("libidcarddll.so")});
    // The copy gets no vendor library of its own. Model 1 then falls back to idcarddll and takes
    // the folder from that driver's section, SCAN_3, not from a section of its own.
    LibraryCopy lib("[SCAN_LOAD]\r\nLOAD_ID=1\r\n[SCAN_3]\r\nLIB_DIR=" + vendor.dir + "\r\n", {});
    EXPECT_EQ(lib.valid(), 1u);
    EXPECT_EQ(lib.supportRecognise(95), 0u);  // the idcarddll driver's table
    EXPECT_EQ(lib.open(), 1u);
    // The call is looked for in the vendor folder, which shows that the library there did the
    // work.
    EXPECT_NE(vendor.calls().find("LoadIdcardLibrary()"), std::string::npos);
    EXPECT_EQ(lib.close(), 1u);
}

TEST(ScandockLibrary, VendorFoldersMustBeAbsoluteAndRequiredEntriesPresent) {
    struct Case {
        const char* name;
        std::string ini;
        std::vector<std::string> files;
    };
    // Each case breaks one condition. The first has all libraries beside the copy, but a relative
    // LIB_DIR is refused and not replaced by that folder. The second shows that model 3 does not
    // fall back to CardAll as model 1 does to idcarddll. The third uses the lean CardAll that is
    // enough for model 1 but not for model 6.
    const Case cases[] = {
        {"relative folder", "[SCAN_LOAD]\r\nLOAD_ID=2\r\n[SCAN_2]\r\nLIB_DIR=vendor\r\n", allStandIns()},
        {"no idcarddll", "[SCAN_LOAD]\r\nLOAD_ID=3\r\n", {staged("libCardAll.so")}},
        {"CardAll without RecogTBZOnlyALL for model 6", "[SCAN_LOAD]\r\nLOAD_ID=6\r\n",
         {lean("libCardAll.so"), staged("libSDTAPI.so")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryCopy lib(c.ini, c.files);
        EXPECT_EQ(lib.open(), 2u);
        // After a failed open the driver still exists but is not open, hence 3 and not the 8 of
        // the null driver.
        EXPECT_EQ(lib.scan(10, lib.path("a.jpg")), 3u);
    }
}

TEST(ScandockLibrary, EachDriverAnswersItsTable) {
    struct Row {
        const char* name;
        int loadId;
        std::vector<std::string> files;
        uint32_t reader, scanner, callback, setCallBack;
        const char* recognised;  // the types among 10 11 94 95 12
        uint32_t head;
    };
    const std::vector<std::string> cardAllLean = {lean("libCardAll.so")};
    // The lean rows show which answers depend on optional entries: CScan2 loses its reader, CScan3
    // its callback, while CScan1 still claims type 95. A callback answer of 0 goes with 8 from
    // setCallBack.
    const Row rows[] = {
        {"CScan1", 1, allStandIns(), 0, 1, 1, 1, "10 11 94 95", 1},
        {"CScan1 without RecogTBZOnlyALL", 1, cardAllLean, 0, 1, 1, 1, "10 11 94 95", 1},
        {"CScan2", 2, allStandIns(), 1, 1, 0, 8, "10 11", 1},
        {"CScan2 without colour and reader", 2, {lean("libIDRCore.so")}, 0, 1, 0, 8, "10 11", 1},
        {"CScan3", 3, allStandIns(), 0, 1, 1, 1, "10 11 94", 1},
        {"CScan3 without GetButtonDownType", 3, {lean("libidcarddll.so")}, 0, 1, 0, 8, "10 11 94", 1},
        {"CScan5", 5, allStandIns(), 1, 0, 0, 8, "", 1},
        {"CScan6", 6, allStandIns(), 1, 1, 1, 1, "10 11 94 95", 1},
        {"CScan4", 4, {}, 0, 1, 0, 8, "10 11 94", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        LibraryCopy lib("[SCAN_LOAD]\r\nLOAD_ID=" + std::to_string(r.loadId) + "\r\n", r.files);
        if (r.loadId == 4) {  // the scanner program, linked so that it finds its libraries
            ASSERT_EQ(symlink(staged("HWConnect").c_str(), lib.path("HWConnect").c_str()), 0);
        }
        // A model counts as valid before it is opened.
        EXPECT_EQ(lib.valid(), 1u);
        ASSERT_EQ(lib.open(), 1u);
        EXPECT_EQ(lib.supportReader(), r.reader);
        EXPECT_EQ(lib.supportScanner(), r.scanner);
        EXPECT_EQ(lib.supportCallBack(), r.callback);
        EXPECT_EQ(lib.setCallBack(button), r.setCallBack);
        std::string recognised;
        // Type 12 is in no row and must be refused. The numbers are joined in loop order, so the
        // expected strings have to list them in the same order.
        for (int type : {10, 11, 94, 95, 12})
            if (lib.supportRecognise(type))
                recognised += (recognised.empty() ? "" : " ") + std::to_string(type);
        EXPECT_EQ(recognised, r.recognised);
        EXPECT_EQ(lib.supportHead(0), r.head);
        ScanIdentityRecord record{};
        if (r.loadId == 1 || r.loadId == 3) {
            EXPECT_EQ(lib.readCard(&record, lib.path("p.jpg")), 8u);
        }
        // Models 1, 3 and 4 have no reader and answer 8, while model 5 reads a card. Models 2 and
        // 6 also claim a reader, but their card reads are not tried here.
        if (r.loadId == 4 || r.loadId == 5) {
            EXPECT_EQ(lib.readCard(&record, lib.path("p.jpg")), r.loadId == 4 ? 8u : 1u);
        }
        // Model 5 is a reader alone, so scanning and recognising stay unsupported even though it
        // opened.
        if (r.loadId == 5) {
            EXPECT_EQ(lib.scan(10, lib.path("a.jpg")), 8u);
            EXPECT_EQ(lib.recognise(10, &record, lib.path("h.jpg")), 8u);
        }
        EXPECT_EQ(lib.close(), 1u);
    }
}

TEST(ScandockLibrary, ResultTexts) {
    LibraryCopy lib("[SCAN_LOAD]\r\nLOAD_ID=1\r\n", allStandIns());
    // The position in the array is the result code, 0 to 8. The export writes GBK, so the expected
    // texts are converted before they are compared.
    const char* expected[] = {"其它未知错误",     "成功",     "加载识别核心失败",   "硬件加密校验失败",
                              "扫描发生错误",     "用户输入的文件路径名不符合要求", "识别失败",
                              "目前扫描仪没有在线", "不支持的操作"};
    for (uint32_t code = 0; code <= 8; ++code) {
        char text[SCANDOCK_MESSAGE_BYTES] = {};
        lib.message(code, text);
        EXPECT_EQ(std::string(text), gbk(expected[code])) << code;
    }
    char text[SCANDOCK_MESSAGE_BYTES] = {};
    // A code outside the table gets the text of code 7.
    lib.message(42, text);
    EXPECT_EQ(std::string(text), gbk("目前扫描仪没有在线"));
    // A null buffer must be tolerated; returning from the call is the whole check.
    lib.message(1, nullptr);
}
