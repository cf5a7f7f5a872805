// Whether web views may be made: not where the web engine would end the
// program (run as root with its sandbox on), whatever else is set.

#include "platform/toolkit/websandbox.h"

#include <gtest/gtest.h>

#include <unistd.h>

using nomi::platform::WebEngineStartFacts;

namespace {

TEST(WebSandbox, RefusedOnlyAsRootWithTheSandboxOn)
{
    // Facts are listed as root, disableSandboxSet and chromiumFlags. As root, either the variable
    // or the flag lifts the refusal. The flag must match as a whole word, so --no-sandboxes does
    // not count, while spaces or a tab around --no-sandbox do no harm.
    const struct Case {
        const char* name;
        WebEngineStartFacts facts;
        bool refused;
    } cases[] = {
        {"normal user", {false, false, {}}, false},
        {"normal user, switch set", {false, true, {}}, false},
        {"root", {true, false, {}}, true},
        {"root, other flags", {true, false, "--disable-gpu --no-sandboxes"}, true},
        {"root, variable set", {true, true, {}}, false},
        {"root, flag alone", {true, false, "--no-sandbox"}, false},
        {"root, flag among others", {true, false, "  --disable-gpu\t--no-sandbox --x"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString refusal = nomi::platform::WebEngineRefusal(c.facts);
        EXPECT_EQ(!refusal.isEmpty(), c.refused) << refusal.toStdString();
        // The refusal must name the variable that lifts it, so the user learns the way out.
        if (c.refused)
            EXPECT_TRUE(refusal.contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"))) << refusal.toStdString();
    }
}

TEST(WebSandbox, ThisProcessAndTheFactsSetInItsPlace)
{
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    // Includes --no-sandbox so that the refusal below stays empty even when the tests run as root.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    WebEngineStartFacts facts = nomi::platform::CurrentWebEngineStartFacts();
    EXPECT_EQ(facts.root, ::geteuid() == 0);
    EXPECT_FALSE(facts.disableSandboxSet);
    EXPECT_EQ(facts.chromiumFlags, QByteArray("--disable-gpu --no-sandbox"));
    EXPECT_TRUE(nomi::platform::WebEngineRefusal().isEmpty());
    qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // Set to an empty value: being present is enough to count as set.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "");
    EXPECT_TRUE(nomi::platform::CurrentWebEngineStartFacts().disableSandboxSet);

    // Replaces the facts as a whole: the variable is still set in the environment, yet root is now
    // refused.
    nomi::platform::SetWebEngineStartFacts(WebEngineStartFacts{true, false, {}});
    EXPECT_TRUE(nomi::platform::CurrentWebEngineStartFacts().root);
    EXPECT_FALSE(nomi::platform::WebEngineRefusal().isEmpty());
    // Goes back to the real facts, so the replacement does not leak into later tests.
    nomi::platform::SetWebEngineStartFacts(std::nullopt);
    EXPECT_TRUE(nomi::platform::WebEngineRefusal().isEmpty());
}

} // namespace
