#pragma once
// Whether Qt WebEngine can start in this process.
//
// WebEngine runs Chromium, whose zygote refuses to run as root with its
// sandbox on: the first web view made by a program started as root ends the
// whole process (exit status 1, one line on standard error), unless the
// sandbox is switched off, by QTWEBENGINE_DISABLE_SANDBOX set to any value
// or by --no-sandbox among QTWEBENGINE_CHROMIUM_FLAGS. A program that makes
// web views asks here first, and goes on without them when they are refused.

#include <QByteArray>
#include <QString>

#include <optional>

namespace nomi::platform {

// What the decision depends on.
struct WebEngineStartFacts {
    bool root = false;              // the effective user is root
    bool disableSandboxSet = false; // QTWEBENGINE_DISABLE_SANDBOX is set
    QByteArray chromiumFlags;       // QTWEBENGINE_CHROMIUM_FLAGS
};

// The facts of this process (or those set by SetWebEngineStartFacts).
WebEngineStartFacts CurrentWebEngineStartFacts();

// Why web views would end the process under these facts, for the log;
// empty when they may be made.
QString WebEngineRefusal(const WebEngineStartFacts& facts);
// The same for this process.
QString WebEngineRefusal();

// Replaces the facts of this process (tests); none restores them.
void SetWebEngineStartFacts(std::optional<WebEngineStartFacts> facts);

} // namespace nomi::platform
