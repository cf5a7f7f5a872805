// The scanner-button poll of the CardAll driver, one tick at a time.

#include "devices/scandock/idcardscan.h"
#include "tests/scandock/fakeenvironment.h"
#include "tests/scandock/scandockcopy.h"

#include <gtest/gtest.h>

using namespace scandocktest;
using namespace nomi::scandock;

namespace {

// The callback carries no context pointer, so the presses are gathered in a variable outside the
// test.
std::vector<int32_t> g_presses;
void button(int32_t type) { g_presses.push_back(type); }

} // namespace

TEST(ScandockPoll, APressWithoutACallbackIsNotTakenAndCloseEndsThePoll) {
    CaseFolder folder("", {staged("libCardAll.so")});
    NoWaitEnvironment env;
    ScanPlace place{QString::fromStdString(folder.dir), QString::fromStdString(folder.path("Scandock.ini")), &env};
    CScan1 scanner(place);
    ASSERT_EQ(scanner.OpenDevice(), 1u);
    folder.write("scandock-buttons", "3");
    scanner.pollButton();
    EXPECT_EQ(folder.read("scandock-buttons"), "3");

    g_presses.clear();
    ASSERT_EQ(scanner.SetCallBack(button), 1u);
    // Button 3 arrives as 99. The second tick finds the press already taken, so the callback runs
    // once.
    scanner.pollButton();
    scanner.pollButton();
    EXPECT_EQ(g_presses, std::vector<int32_t>{99});

    EXPECT_EQ(scanner.CloseDevice(), 1u);
    // Over the whole life of the driver one pause was asked for, of 300; the environment notes it
    // without waiting.
    EXPECT_EQ(env.pauses, std::vector<int>{300});
    EXPECT_NE(folder.calls().find("FreeIdcardLibrary()"), std::string::npos);
    folder.write("scandock-buttons", "1");
    scanner.pollButton();  // closed: the poll ends without asking the scanner
    EXPECT_EQ(g_presses.size(), 1u);
    EXPECT_EQ(folder.read("scandock-buttons"), "1");
}
