// A library loaded with dlopen posts to a window of this program: the
// message arrives, which it only can when the library and the program share
// one platform layer (a copy of its own would not know the handle).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <dlfcn.h>

#include "platform/winmsg/winmsg.h"

using namespace nomi::platform;

namespace {

TEST(LoadedLibraryTest, PostsReachAWindowOfTheLoadingProgram)
{
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    QObject window;
    UINT seenMessage = 0;
    WPARAM seenWParam = 0;
    const HWND hwnd = RegisterWindow(&window, [&](UINT msg, WPARAM wParam, LPARAM) -> LRESULT {
        seenMessage = msg;
        seenWParam = wParam;
        QCoreApplication::quit();
        return 0;
    });
    ASSERT_NE(hwnd, 0u);

    void* library = ::dlopen(NOMI_TEST_POSTER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    using PostFn = int (*)(unsigned, unsigned, long);
    using AddressFn = const void* (*)();
    auto post = reinterpret_cast<PostFn>(::dlsym(library, "PostToWindow"));
    auto lookup = reinterpret_cast<AddressFn>(::dlsym(library, "WindowLookupAddress"));
    ASSERT_NE(post, nullptr);
    ASSERT_NE(lookup, nullptr);
    EXPECT_EQ(lookup(), reinterpret_cast<const void*>(&WindowFromObject));

    ASSERT_EQ(post(hwnd, 1225, 7), 1);
    // A message that never comes ends the loop too, and the test then fails.
    QTimer::singleShot(30000, &app, &QCoreApplication::quit);
    QCoreApplication::exec();
    EXPECT_EQ(seenMessage, 1225u);
    EXPECT_EQ(seenWParam, 7u);
    ::dlclose(library);
}

} // namespace
