#pragma once
// The stand-in scanner program HWConnect: a window titled
// "HW.Connect..._..." that takes WM_COPYDATA commands (dwData 250, 514
// bytes: 17 sets the image path, 18 scans a document type), writes a small
// JPEG to the image path and the person of the fixture to [ScanValue] of
// HWConnect.INI in its folder, then sets the picture event and the
// recognition event. Every command is logged to scandock-calls.log there.
//
// The fixture scandock-sim.json of the folder may hold "hwconnect": one of
// "normal", "silent" (takes commands, never answers), "slow" (answers 3 s
// later), read at each scan, or "nowindow" (shows no window), read at the
// start.

#include "platform/sysobj/namedsync.h"
#include "platform/winmsg/winmsg.h"

#include <QObject>
#include <QString>

namespace nomi::sim::scandock {

// Set once the program is ready for commands (whatever its mode).
inline constexpr char kHwConnectReadyEvent[] = "ScandockSim_HWConnect_Ready";

class HwConnectStandIn : public QObject {
public:
    // `folder` holds the fixture (scandock-sim.json) and the calls' log;
    // the result file HWConnect.INI goes to `resultFolder` (the working
    // folder the driver starts the program in; `folder` when empty).
    explicit HwConnectStandIn(const QString& folder, const QString& resultFolder = QString());
    ~HwConnectStandIn() override;
    // Reads the mode, shows the window (unless "nowindow") and opens the
    // events. False when an event cannot be opened.
    bool start();
    platform::HWND window() const { return m_window; }
    QString mode() const { return m_mode; }

private:
    platform::LRESULT handle(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam);
    void scan(int type);
    void log(const QString& line);

    QString m_folder;
    QString m_resultFolder;
    QString m_mode;
    QByteArray m_imagePath;
    platform::HWND m_window = 0;
    platform::NamedEvent m_recognised;
    platform::NamedEvent m_picture;
    platform::NamedEvent m_ready;
};

} // namespace nomi::sim::scandock
