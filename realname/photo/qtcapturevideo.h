#pragma once
// QtCaptureVideo: the program's camera library on Qt Multimedia: the video
// inputs of the machine, a preview in a video widget that fills the preview
// window, and one still picture as a JPEG file, waited for at most the
// capture time-out.

#include "realname/photo/capturevideo.h"

#include <QPointer>

#include <memory>

class QCamera;
class QImageCapture;
class QMediaCaptureSession;
class QVideoWidget;

namespace nomi::realname {

class QtCaptureVideo : public CaptureVideoBase {
public:
    explicit QtCaptureVideo(CameraPrompts prompts = CameraPrompts::program());
    ~QtCaptureVideo() override;

    int EnumDevices(const std::function<void(const QString& name)>& onDevice) override;
    int Init(int index, QWidget* preview) override;
    bool IsOpened() const override;
    void Stop() override;

protected:
    Grab GrabToFile(const QString& path) override;

private:
    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<QImageCapture> m_capture;
    QPointer<QVideoWidget> m_view;
};

} // namespace nomi::realname
