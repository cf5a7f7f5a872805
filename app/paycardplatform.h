#pragma once
// The pay-card platform as the cashier operations reach it: the exports of
// libVekPcp.so, and a DataX sender on the platform's toast channel.
//
// The program does not link the library (it brings WebEngine, which would
// load before the login window): the first call that needs the platform
// loads it from beside the program. Terminate and Destroy before that load
// nothing and report that no platform runs.

#include "center/cashier/cashierneighbours.h"
#include "platform/datax/datax.h"

#include <QString>

namespace nomi::app {

class VekPcpPlatform final : public nomi::center::IPayCardPlatform {
public:
    // The library's exports this side calls.
    struct Exports {
        int (*initialize)(const char16_t* xml) = nullptr;
        int (*show)() = nullptr;
        int (*terminate)() = nullptr;
        int (*destroy)() = nullptr;
    };

    // The platform of the library file, loaded when first needed.
    explicit VekPcpPlatform(const QString& libraryPath);
    // A platform whose exports are at hand (linked into the caller).
    explicit VekPcpPlatform(const Exports& exports);

    // Without the library: -1, and the reason in the program log (once).
    int Initialize(const QString& element) override;
    int Show() override;
    int Terminate() override;
    void Destroy() override;
    // Creates the sender (application id 0); it opens nothing, so this is
    // always true: a missing receiver shows as SendRequest -1.
    bool OpenRequestChannel() override;
    int SendRequest(const QByteArray& data) override;

    // Whether the exports are at hand (the library loaded).
    bool IsLoaded() const { return m_exports.initialize != nullptr; }

private:
    // Loads the library on the first call; false when it cannot be.
    bool load();

    QString m_libraryPath;
    bool m_tried = false;
    Exports m_exports;
    CDataXMSender m_sender;
};

} // namespace nomi::app
