#pragma once
// The card-issuer core tests' shared rig: bytes from hex text, GBK text, and
// an issuer on a fake port that behaves as an issuer of a given version.

#include "fakeport.h"

#include "devices/tolvex/issuer.h"
#include "devices/tolvex/resultcodes.h"

#include "platform/text/codepage.h"

#include <QString>

#include <gtest/gtest.h>

#include <string>

namespace nomi::tolvex::testing {

inline Bytes FromHex(const char* text) {
    Bytes out;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

inline std::string Gbk(const char* utf8) {
    return nomi::platform::toAnsiString(QString::fromUtf8(utf8));
}

// An issuer on a fake port that behaves as an issuer of `version`.
struct Rig {
    FakeEnvironment env;
    Issuer issuer{env};

    explicit Rig(std::uint16_t version = 0, std::uint16_t keyWord = 0x1234) {
        if (version == 0)
            return;
        env.prepare = [version, keyWord](FakePort& port) { BehaveAsIssuer(port, version, keyWord); };
        EXPECT_EQ(issuer.Init(0), kOk);
        EXPECT_EQ(issuer.Version(), version);
        port().writes.clear();
        env.paused = 0;
    }
    FakePort& port() { return *env.last; }
};

} // namespace nomi::tolvex::testing
