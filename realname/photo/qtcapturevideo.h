#pragma once
// QtCaptureVideo: the program's camera library: the cameras of the machine
// (Qt Multimedia) from libNomiCamera.so beside the program, loaded when a
// camera is first asked for, so that Qt Multimedia is not loaded at
// start-up. Without the library there is no device (the reason goes to the
// program log once).

#include "realname/photo/cameradevice.h"
#include "realname/photo/capturevideo.h"

#include <memory>

namespace nomi::realname {

class QtCaptureVideo : public CaptureVideoBase {
public:
    explicit QtCaptureVideo(CameraPrompts prompts = CameraPrompts::program(),
                            QString libraryPath = GetExeDirectory() + QStringLiteral("/libNomiCamera.so"));
    ~QtCaptureVideo() override;

    int EnumDevices(const std::function<void(const QString& name)>& onDevice) override;
    int Init(int index, QWidget* preview) override;
    bool IsOpened() const override;
    void Stop() override;

protected:
    Grab GrabToFile(const QString& path) override;

private:
    ICameraDevice* device();

    QString m_libraryPath;
    bool m_tried = false;
    std::unique_ptr<ICameraDevice> m_device;
};

} // namespace nomi::realname
