// Textbank loaded through dlopen: container parsing, escapes, replacement
// of duplicates, the bounded copy of both getters and the GBK -> UTF-16
// conversion.

#include "textbank/textbank.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class TextbankTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        handle_ = dlopen(TEXTBANK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        load_ = reinterpret_cast<LoadStringContainerFn>(dlsym(handle_, "LoadStringContainer"));
        getA_ = reinterpret_cast<GetStringAFn>(dlsym(handle_, "GetStringA"));
        getW_ = reinterpret_cast<GetStringWFn>(dlsym(handle_, "GetStringW"));
        ASSERT_TRUE(load_ && getA_ && getW_);
    }
    static void TearDownTestSuite() {
        if (handle_)
            dlclose(handle_);
        handle_ = nullptr;
    }

    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("textbank-test-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes the bytes to a container file and loads it.
    int loadBytes(const std::string& bytes, const std::string& name = "t.grc") {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return load_(path.c_str());
    }

    // The 8-bit text of id, read with a generous terminated buffer.
    static std::string textA(int id) {
        std::vector<char> buffer(8192, 'X');
        getA_(id, buffer.data(), static_cast<int>(buffer.size()) - 1);
        buffer.back() = '\0';
        return std::string(buffer.data());
    }
    static std::u16string textW(int id) {
        std::vector<char16_t> buffer(8192, u'X');
        getW_(id, buffer.data(), static_cast<int>(buffer.size()) - 1);
        buffer.back() = u'\0';
        return std::u16string(buffer.data());
    }

    static inline void* handle_ = nullptr;
    static inline LoadStringContainerFn load_ = nullptr;
    static inline GetStringAFn getA_ = nullptr;
    static inline GetStringWFn getW_ = nullptr;
    fs::path dir_;
};

const std::string kUnknown = "Unknown string ID";

TEST_F(TextbankTest, EveryIdIsUnknownBeforeAndAfterAFailedLoad) {
    EXPECT_EQ(textA(1), kUnknown); // possibly before any load in this process
    ASSERT_EQ(loadBytes("[1] a = \"one\"\r\n"), 1);
    EXPECT_EQ(textA(1), "one");

    // A missing file empties the table.
    EXPECT_EQ(load_((dir_ / "missing.grc").c_str()), 0);
    EXPECT_EQ(textA(1), kUnknown);
    EXPECT_EQ(textW(1), u"Unknown string ID");

    // So does a file without one acceptable line.
    ASSERT_EQ(loadBytes("[1] a = \"one\"\r\n"), 1);
    EXPECT_EQ(loadBytes("[2] no quote here\r\nnothing\r\n"), 0);
    EXPECT_EQ(textA(1), kUnknown);
    EXPECT_EQ(load_(nullptr), 0);
}

struct LineCase {
    const char* what;
    std::string file;
    int id;
    std::string expected; // kUnknown when the line is not taken
};

TEST_F(TextbankTest, ParsesLinesAsTheContainerFormatSays) {
    const std::vector<LineCase> cases = {
        {"plain line", "[7] a = \"x\"\r\n", 7, "x"},
        {"no closing quote: text runs to the end", "[7] a = \"x\r\n[8] b = \"y\"\r\n", 7, "x"},
        {"line without quote is skipped", "[7] a = x\r\n[8] b = \"y\"\r\n", 7, kUnknown},
        {"later duplicate wins", "[7] a = \"first\"\r\n[7] b = \"second\"\r\n", 7, "second"},
        {"inner quotes are kept", "[7] a = \"say \"hi\" now\"\r\n", 7, "say \"hi\" now"},
        {"bytes before the bracket", "x[9] n = \"t\"\r\n", 9, "t"},
        {"blank before the number", "[ 12] n = \"t\"\r\n", 12, "t"},
        {"digits then letters", "[12a] n = \"t\"\r\n", 12, "t"},
        {"no digits gives 0", "[abc] n = \"t\"\r\n", 0, "t"},
        {"negative number", "[-5] n = \"t\"\r\n", -5, "t"},
        {"empty lines skipped", "\r\n\r\n[3] n = \"t\"\r\n\r\n", 3, "t"},
        {"no name needed", "[4]=\"t\"\r\n", 4, "t"},
        {"bracket order matters", "]4[ n = \"t\"\r\n[5] n = \"u\"\r\n", 4, kUnknown},
        {"lone LF is part of the line",
         "[1] a = \"x\"\n[2] b = \"y\"\n", 1, "x\"\n[2] b = \"y"},
        {"content after NUL ignored", std::string("[1] a = \"x\"\r\n\0[2] b = \"y\"\r\n", 27), 2, kUnknown},
        {"escapes: \\\\n is backslash and n", "[1] a = \"a\\\\n\"\r\n", 1, "a\\n"},
        {"escapes: \\n is LF", "[1] a = \"a\\n\"\r\n", 1, "a\n"},
        {"escapes: \\r and \\t", "[1] a = \"\\r\\t\"\r\n", 1, "\r\t"},
        {"escapes: unknown escape drops the backslash", "[1] a = \"a\\q\"\r\n", 1, "aq"},
        {"escapes: trailing backslash kept", "[1] a = \"a\\\"\r\n", 1, "a\\"},
        {"escapes: GBK trail byte 0x5C counts as backslash", "[1] a = \"\x81\x5Cn\"\r\n", 1, "\x81\n"},
        {"names are never unescaped", "[1] a\\n = \"t\"\r\n", 1, "t"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        loadBytes(c.file);
        EXPECT_EQ(textA(c.id), c.expected);
    }
}

TEST_F(TextbankTest, LongTextsAreKeptWhole) {
    const std::string longText(5000, 'a');
    ASSERT_EQ(loadBytes("[1] a = \"" + longText + "\"\r\n"), 1);
    EXPECT_EQ(textA(1), longText);
    EXPECT_EQ(textW(1), std::u16string(5000, u'a'));
}

TEST_F(TextbankTest, BoundedCopyWithZeroFill) {
    ASSERT_EQ(loadBytes("[1] a = \"0123456789\"\r\n"), 1);

    // Capacity below the length: exactly capacity units, no terminator.
    std::vector<char16_t> w(8, u'#');
    getW_(1, w.data(), 5);
    EXPECT_EQ(std::u16string(w.data(), 8), u"01234###");

    std::vector<char> a(8, '#');
    getA_(1, a.data(), 5);
    EXPECT_EQ(std::string(a.data(), 8), "01234###");

    // Capacity equal to the length: still no terminator.
    std::vector<char> exact(12, '#');
    getA_(1, exact.data(), 10);
    EXPECT_EQ(std::string(exact.data(), 12), "0123456789##");

    // Unknown id, capacity 20: 17 characters and 3 zero units.
    std::vector<char16_t> u(22, u'#');
    getW_(99, u.data(), 20);
    EXPECT_EQ(std::u16string(u.data(), 22), std::u16string(u"Unknown string ID\0\0\0##", 22));

    // Capacity 0 or below writes nothing.
    std::vector<char> none(4, '#');
    getA_(1, none.data(), 0);
    getA_(1, none.data(), -3);
    EXPECT_EQ(std::string(none.data(), 4), "####");
}

TEST_F(TextbankTest, GbkTextsAsStoredAndAsUtf16) {
    // "收银台" and "回复本条信息" in GBK.
    const std::string cashier = "\xCA\xD5\xD2\xF8\xCC\xA8";
    const std::string reply = "\xBB\xD8\xB8\xB4\xB1\xBE\xCC\xF5\xD0\xC5\xCF\xA2";
    ASSERT_EQ(loadBytes("[161] a = \" Mirrowen" + cashier + "\"\r\n[157] b = \"" + reply + "\"\r\n"), 1);
    EXPECT_EQ(textA(161), " Mirrowen" + cashier);
    EXPECT_EQ(textW(161), u" Mirrowen收银台");
    EXPECT_EQ(textW(157), u"回复本条信息");

    // Capacity counts UTF-16 units of the converted text, not bytes.
    std::vector<char16_t> w(4, u'#');
    getW_(157, w.data(), 3);
    EXPECT_EQ(std::u16string(w.data(), 4), u"回复本#");

    // A byte that starts no GBK character becomes U+FFFD; the rest converts.
    ASSERT_EQ(loadBytes("[1] a = \"a\xFF" + cashier + "\"\r\n"), 1);
    EXPECT_EQ(textW(1), u"a\uFFFD收银台");
}

TEST_F(TextbankTest, ContainerPathIsGbk) {
    // A folder named "语言" (UTF-8 on disk); the path is handed over in GBK.
    const fs::path folder = dir_ / "\xE8\xAF\xAD\xE8\xA8\x80";
    fs::create_directories(folder);
    std::ofstream(folder / "Nomi0.grc", std::ios::binary) << "[1] a = \"t\"\r\n";
    const std::string gbkPath = dir_.string() + "/\xD3\xEF\xD1\xD4/Nomi0.grc";
    EXPECT_EQ(load_(gbkPath.c_str()), 1);
    EXPECT_EQ(textA(1), "t");
}

} // namespace
