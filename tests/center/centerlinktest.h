#pragma once
// The process-wide center link in tests: the café settings the golden
// records were made with, the same settings pointed at simulated centers on
// 127.0.0.1, and the link put back as the program starts when a test ends.

#include "center/link/centerenv.h"

#include <QString>

#include <memory>

namespace golden {

// The settings the golden records were made with.
inline std::shared_ptr<nomi::center::CenterConfigValues> config()
{
    auto c = std::make_shared<nomi::center::CenterConfigValues>();
    c->netBarId = 12345;
    c->psk = QStringLiteral("3A7F1C9E5B2D8046");
    c->adapterAddress = QStringLiteral("00-1A-2B-3C-4D-5E");
    c->loginKeyFiller = QStringLiteral("9F8E");
    c->accountPlaceholder = QStringLiteral("LUMENQUARTZFJORD");
    c->retailPlaceholder = QStringLiteral("LumenQuartzFjord");
    return c;
}

} // namespace golden

namespace centertest {

// The golden settings with the main and backup center on 127.0.0.1 at the
// given ports (path "netbar").
inline std::shared_ptr<nomi::center::CenterConfigValues> loopbackConfig(int mainPort, int backupPort)
{
    auto c = golden::config();
    c->mainHost = c->backupHost = QStringLiteral("127.0.0.1");
    c->mainPort = mainPort;
    c->backupPort = backupPort;
    c->mainPath = c->backupPath = QStringLiteral("netbar");
    return c;
}

// The link as the program starts: the default settings, hooks and
// transport, the cashier settings' serial counter, the start-up time-outs,
// the main center first, and the program log instead of a test's sink.
inline void restoreCenterLink()
{
    auto& link = nomi::center::CenterLink::instance();
    link.setSerialSource({});
    link.setConfig(nullptr);
    link.setHooks(nullptr);
    link.setTransport(nullptr);
    link.setTimeouts(5000, 5000, 10000, 1000);
    link.resetState();
    nomi::center::setCenterLogSink({});
}

} // namespace centertest
