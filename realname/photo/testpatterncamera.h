#pragma once
// TestPatternCaptureVideo: the stand-in camera of a machine without one
// (the demo: NOMI_CAMERA=testpattern). Its device lives in a small library
// of our own in NomiBin (libNomiTestCamera.so), loaded only then: it names
// its device, draws the preview frames and writes a real JPEG of a drawn
// picture. It is loaded through the parts' loader and kept until the
// program ends.

#include "realname/photo/capturevideo.h"

#include <QPointer>

class QLabel;
class QTimer;

namespace nomi::realname {

class TestPatternCaptureVideo : public CaptureVideoBase {
public:
    explicit TestPatternCaptureVideo(const QString& libraryPath, CameraPrompts prompts = CameraPrompts::program());
    ~TestPatternCaptureVideo() override;

    int EnumDevices(const std::function<void(const QString& name)>& onDevice) override;
    int Init(int index, QWidget* preview) override;
    bool IsOpened() const override { return m_device >= 0; }
    void Stop() override;

protected:
    Grab GrabToFile(const QString& path) override;

private:
    bool load();
    void drawFrame();

    using CountFn = int (*)();
    using NameFn = int (*)(int, char*, int);
    using DrawFn = int (*)(int, unsigned char*, int, int, int);
    using CaptureFn = int (*)(int, const char*);

    QString m_libraryPath;
    CountFn m_count = nullptr;
    NameFn m_name = nullptr;
    DrawFn m_draw = nullptr;
    CaptureFn m_capture = nullptr;
    int m_device = -1;
    int m_frame = 0;
    QPointer<QLabel> m_view;
    QPointer<QTimer> m_timer;
};

} // namespace nomi::realname
