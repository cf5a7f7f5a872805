#pragma once
// ICameraDevice: the cameras of the machine as libNomiCamera.so (Qt
// Multimedia) gives them to QtCaptureVideo, which loads the library when a
// camera is first asked for. What CaptureVideoBase adds (the texts, the
// save folder, the overwrite question) stays in the program.

#include <QString>

#include <functional>

class QWidget;

namespace nomi::realname {

class ICameraDevice {
public:
    enum Grab { GrabDone = 0, GrabFailed = 1, GrabTimedOut = 2 };

    virtual ~ICameraDevice() = default;
    // Calls onDevice with each device's name; returns how many there are.
    virtual int EnumDevices(const std::function<void(const QString& name)>& onDevice) = 0;
    // Opens device `index` with its preview filling the window (none when
    // null); negative: failed.
    virtual int Init(int index, QWidget* preview) = 0;
    virtual bool IsOpened() const = 0;
    virtual void Stop() = 0;
    // Writes one JPEG picture of the open device to `path`, waiting at most
    // `timeoutMs`.
    virtual Grab GrabToFile(const QString& path, int timeoutMs) = 0;
};

// The library's entry "NomiCreateCameraDevice": a new device, owned by the
// caller.
using CameraDeviceLibraryEntry = ICameraDevice* (*)();

} // namespace nomi::realname
