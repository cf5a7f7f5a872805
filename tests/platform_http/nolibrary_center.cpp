// A machine without the HTTP library (a library name that does not exist
// stands for libcurl.so.4, set before the first client): every request
// fails as NoLibrary with the dynamic loader's reason, the handler hears it
// once, and the center link does not take it for an outage: no GetTime
// probe, no local mode, no "center down" notice; the command gives status
// -1 with the reason as its error.

#include "center/commands/commands.h"
#include "center/link/centerenv.h"
#include "centerlinktest.h"
#include "platform/http/httpclient.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <mutex>
#include <thread>

namespace http = nomi::platform::http;
using namespace nomi::center;

namespace {

const bool kNoLibrary = [] {
    http::testing::SetLibraryFile("libnomi-no-such-curl.so.4");
    return true;
}();

struct Heard {
    std::mutex mutex;
    QStringList errors;
};

Heard& heard()
{
    static Heard h;
    return h;
}

} // namespace

TEST(NoHttpLibrary, RequestsFailWithTheLoadersReasonAndTheHandlerHearsItOnce)
{
    ASSERT_TRUE(kNoLibrary);
    http::SetMissingLibraryHandler([](const QString& error) {
        std::lock_guard lock(heard().mutex);
        heard().errors << error;
    });
    EXPECT_FALSE(http::IsLibraryLoaded());
    const QString reason = http::LibraryError();
    EXPECT_TRUE(reason.startsWith(QStringLiteral("The HTTP library libnomi-no-such-curl.so.4 could not be loaded: ")))
        << reason.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("cannot open shared object file"))) << reason.toStdString();

    http::Request request;
    request.url = "http://127.0.0.1:9/x";
    for (int i = 0; i < 2; ++i) {
        const http::Response response = http::Perform(request);
        EXPECT_EQ(response.outcome, http::Response::Outcome::NoLibrary);
        EXPECT_EQ(response.error, reason);
        EXPECT_FALSE(response.answered());
    }
    std::thread other([&] { EXPECT_EQ(http::Perform(request).outcome, http::Response::Outcome::NoLibrary); });
    other.join();
    std::lock_guard lock(heard().mutex);
    EXPECT_EQ(heard().errors, QStringList{reason});
}

TEST(NoHttpLibrary, TheCenterLinkDoesNotTakeItForAnOutage)
{
    auto hooks = std::make_shared<RecordingCenterHooks>();
    auto& link = CenterLink::instance();
    link.setConfig(centertest::loopbackConfig(9, 9));
    link.setHooks(hooks);
    link.setTransport(nullptr); // the program's, on the HTTP client
    link.resetState();
    int serial = 0;
    link.setSerialSource([&serial] { return ++serial; });
    QStringList log;
    setCenterLogSink([&log](quint32, const QString& line) { log << line; }, [](quint32) { return true; });

    CActivationMethod activation;
    activation.SetMemberId(1001);
    EXPECT_FALSE(activation.Execute());
    EXPECT_EQ(activation.GetStatus(), -1);
    EXPECT_EQ(activation.LastError().toStdString(), http::LibraryError().toStdString());
    CGetTimeMethod time;
    EXPECT_FALSE(time.Execute());
    EXPECT_EQ(time.GetStatus(), -1);

    EXPECT_EQ(hooks->enterLocalModeCalls(), 0);
    EXPECT_TRUE(hooks->notifications().empty());
    EXPECT_EQ(link.centerDown.load(), 0);
    // One attempt each (no other host, no probe), each with the reason.
    EXPECT_EQ(log.filter(QStringLiteral("CServletMethod::Execute - ")).size(), 2) << log.join(u'\n').toStdString();
    EXPECT_EQ(log.filter(http::LibraryError()).size(), 2) << log.join(u'\n').toStdString();
    centertest::restoreCenterLink();
}
