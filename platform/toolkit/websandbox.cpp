/*
 * Decides from the effective user and two environment variables whether a web view may be made,
 * and words the refusal when it may not. The facts are read anew at each call unless a replacement
 * was set, which then stands in for all of them. A mutex guards that replacement, and callers get
 * a copy.
 */
#include "platform/toolkit/websandbox.h"

#include <QList>
#include <QtGlobal>

#include <unistd.h>

#include <mutex>

namespace nomi::platform {

namespace {

std::mutex& factsMutex()
{
    static std::mutex m;
    return m;
}

std::optional<WebEngineStartFacts>& setFacts()
{
    static std::optional<WebEngineStartFacts> facts;
    return facts;
}

} // namespace

WebEngineStartFacts CurrentWebEngineStartFacts()
{
    {
        std::lock_guard lock(factsMutex());
        if (setFacts())
            return *setFacts();
    }
    WebEngineStartFacts facts;
    facts.root = ::geteuid() == 0;
    // An empty value counts as set.
    facts.disableSandboxSet = qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX");
    facts.chromiumFlags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    return facts;
}

QString WebEngineRefusal(const WebEngineStartFacts& facts)
{
    if (!facts.root || facts.disableSandboxSet)
        return {};
    // Chromium takes its flags separated by white space.
    const QList<QByteArray> flags = facts.chromiumFlags.simplified().split(' ');
    // Whole flags are compared, after runs of white space became single spaces: "--a
    // --no-sandbox" gives two flags and matches, "--no-sandbox-x" does not.
    if (flags.contains(QByteArrayLiteral("--no-sandbox")))
        return {};
    return QStringLiteral("the program runs as root and the web engine's sandbox is on (neither "
                          "QTWEBENGINE_DISABLE_SANDBOX nor --no-sandbox in QTWEBENGINE_CHROMIUM_FLAGS is set): "
                          "the web engine would end the program, so no web view is made");
}

QString WebEngineRefusal()
{
    return WebEngineRefusal(CurrentWebEngineStartFacts());
}

void SetWebEngineStartFacts(std::optional<WebEngineStartFacts> facts)
{
    std::lock_guard lock(factsMutex());
    setFacts() = std::move(facts);
}

} // namespace nomi::platform
