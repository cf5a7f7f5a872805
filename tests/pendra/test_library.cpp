// libPendra.so through dlopen, in a private runtime folder (no Nomi window
// and no operations platform there): the identity goes into the shared
// record and reads back through ReadIDCardInfo.

#include "devices/pendra/idrecord.h"
#include "devices/pendra/pendra.h"
#include "tests/support/exporttable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>

namespace {

// Loads the built library once and calls its exports by their index in PENDRA_EXPORT_NAMES. The
// constructor points the runtime folder and the key store at a new temporary folder before opening
// the library, so the user's own data stays out of reach. If the folder cannot be made, nothing is
// opened and the test stops at its check of the handle. The test then writes through IDUser and
// AddToMemberRZX and reads each result back through ReadIDCardInfo.
struct Library : nomitest::ExportTable<PENDRA_EXPORT_COUNT> {
    Library() {
        // Before anything opens a named object or looks for a window.
        char pattern[] = "/tmp/nomi-pendra-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        setenv("XDG_RUNTIME_DIR", pattern, 1);
        setenv("NOMI_REGISTRY_DIR", (std::string(pattern) + "/registry").c_str(), 1);
        const char* names[] = PENDRA_EXPORT_NAMES;
        open(NOMI_STAGE_DIR "/NomiBin/libPendra.so", names);
    }
};

const Library& lib() {
    static const Library instance;
    return instance;
}

struct Texts {
    char t[11][64];
    int read() {
        // A known filler shows whether the library wrote an output: an untouched one reads
        // "unset", not "".
        for (auto& s : t)
            std::strcpy(s, "unset");
        return lib().at<decltype(ReadIDCardInfo)>(3)(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9],
                                                     t[10]);
    }
};

TEST(PendraLibrary, WithoutNomiTheIdentityReadsBackFromTheSharedRecord) {
    ASSERT_NE(lib().handle, nullptr) << dlerror();
    Texts fresh;
    ASSERT_EQ(fresh.read(), 1);
    EXPECT_STREQ(fresh.t[0], "");
    EXPECT_STREQ(fresh.t[3], "0");
    EXPECT_STREQ(fresh.t[4], "0");
    EXPECT_STREQ(fresh.t[10], "");

    std::uint8_t identity[nomi::pendra::kIdentityLength] = {};
    // These bytes lie outside ASCII and must come back unchanged, so the record path may not
    // convert them.
    std::memcpy(identity + nomi::pendra::kName.offset, "\xD5\xC5\xC8\xFD", 4);
    std::memset(identity + nomi::pendra::kDetail.offset, 'D', nomi::pendra::kDetail.width);
    EXPECT_EQ(lib().at<decltype(IDUser)>(2)("ID9", "U9", "pw", 255, -1, identity), 1);
    Texts back;
    ASSERT_EQ(back.read(), 1);
    EXPECT_STREQ(back.t[0], "ID9");
    EXPECT_STREQ(back.t[2], "pw");
    EXPECT_STREQ(back.t[3], "255");
    EXPECT_STREQ(back.t[4], "-1");
    EXPECT_STREQ(back.t[5], "\xD5\xC5\xC8\xFD");
    EXPECT_EQ(std::string(back.t[10]), std::string(30, 'D'));

    // Null texts and a null identity read back as "". The ID and name stored by the previous call
    // must vanish, so each call replaces the record.
    EXPECT_EQ(lib().at<decltype(AddToMemberRZX)>(1)(nullptr, "U1", nullptr, 2, nullptr), 1);
    ASSERT_EQ(back.read(), 1);
    EXPECT_STREQ(back.t[0], "");
    EXPECT_STREQ(back.t[1], "U1");
    EXPECT_STREQ(back.t[4], "1");
    EXPECT_STREQ(back.t[5], "");
    EXPECT_EQ(lib().at<decltype(RzxNotiFy)>(4)(1, "text"), 0);
}

} // namespace
