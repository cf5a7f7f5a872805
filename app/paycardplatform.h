#pragma once
// The pay-card platform as the cashier operations reach it: the exports of
// libVekPcp.so, and a DataX sender on the platform's toast channel.
//
// The program does not link the library (it brings WebEngine, which would
// load before the login window), nor load it at the login: the element the
// login and the duty start hand over is kept, and the library is loaded
// from beside the program, and given the element, when the platform is
// first needed: its window is asked for (F11, the toast's button) or a
// terminal's request for a toast is sent. Terminate and Destroy before that
// load nothing, drop the kept element and report that no platform runs.

#include "center/cashier/cashierneighbours.h"
#include "platform/datax/datax.h"

#include <QString>

#include <functional>
#include <mutex>
#include <optional>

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

    // Told once, when the library cannot be loaded, with the reason (the
    // dynamic loader's own text, or the missing exports).
    using Missing = std::function<void(const QString& reason)>;

    // The platform of the library file, loaded when first needed; the
    // loader logs why it cannot be loaded. Where web views may not be made
    // (platform/toolkit/websandbox.h: the program runs as root with the web
    // engine's sandbox on) the library is never loaded, as its pages are
    // web views: `refused` is told why, once, and the platform behaves as
    // without the library.
    explicit VekPcpPlatform(const QString& libraryPath, Missing missing = {}, Missing refused = {});
    // A platform whose exports are at hand (linked into the caller).
    explicit VekPcpPlatform(const Exports& exports);

    // Loaded: hands the element over now. Not loaded yet: keeps it for the
    // first need and gives 1. Without the library (or refused): -1.
    int Initialize(const QString& element) override;
    // Loads the library (starting it with the kept element) when needed.
    // Without the library: -1 (the reason was given to `missing`).
    int Show() override;
    int Terminate() override;
    void Destroy() override;
    // Creates the sender (application id 0); it opens nothing, so this is
    // always true: a missing receiver shows as SendRequest -1.
    bool OpenRequestChannel() override;
    // With an element kept and the library not loaded yet, loads and starts
    // the platform first, so that its receiver takes the request.
    int SendRequest(const QByteArray& data) override;

    // Whether the exports are at hand (the library loaded).
    bool IsLoaded() const;
    // The element kept for the first need (none once handed over).
    std::optional<QString> KeptElement() const;

private:
    // With m_mutex held: loads the library on the first call; false when it
    // cannot be. A kept element is handed over once it is loaded.
    bool load();
    bool loaded() const { return m_exports.initialize != nullptr; }

    QString m_libraryPath;
    Missing m_missing;
    Missing m_refused;
    // The login may run on local mode's worker once the center is back:
    // the state below is shared with the GUI thread.
    mutable std::mutex m_mutex;
    bool m_tried = false;
    Exports m_exports;
    std::optional<QString> m_kept;
    CDataXMSender m_sender;
};

} // namespace nomi::app
