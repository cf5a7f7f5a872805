#pragma once
// The simulated portal on loopback for the form POST and login tests, with
// no proxy from the environment and the test certificate authority trusted.

#include "drosk/httppost.h"
#include "drosk/settings.h"
#include "sim/portal/portalserver.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>

// The demo manager and the simulated key of the tests (id 0x1A2B3C4D is
// 439041101 as signed decimal).
inline constexpr char kPortalFixture[] = R"({
  "accounts": [{"user": "boss", "password": "p&=+% 1"},
               {"user": "经理", "password": "密码123"},
               {"user": "keyman", "password": "k3y pass", "keyId": "0x1A2B3C4D"}],
  "keys": [{"id": "0x1A2B3C4D", "teaKey": "00112233445566778899AABBCCDDEEFF"}]
})";

class PortalTest : public ::testing::Test {
protected:
    nomi::sim::PortalServer portal;

    void SetUp() override
    {
        // The portal's thread runs an event loop, which needs an application.
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "drosk_test";
            static char* argv[] = {name, nullptr};
            static QCoreApplication application(argc, argv);
        }
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
            unsetenv(name);
        nomi::drosk::httpPostOptions() = {};
        nomi::drosk::httpPostOptions().caFile = nomi::sim::PortalServer::testCaFile();
        nomi::drosk::appSettings() = {};
        nomi::drosk::processCookieJar().clear();
        nomi::sim::PortalOptions options;
        options.fixtureJson = kPortalFixture;
        QString error;
        ASSERT_TRUE(portal.start(options, &error)) << error.toStdString();
    }
};
