// libNomiCamera.so: the cameras of the machine on Qt Multimedia: the video
// inputs, a preview in a video widget that fills the preview window, and one
// still picture as a JPEG file, waited for at most the time-out.

#include "realname/photo/cameradevice.h"

#include <QCamera>
#include <QEventLoop>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QTimer>
#include <QVideoWidget>

#include <memory>
#include <type_traits>

namespace nomi::realname {

namespace {

// Runs one camera at a time: Init builds a capture session, camera and image capture and ties them
// together, GrabToFile takes pictures from them, and Stop takes them apart again. The session only
// points to the other objects; this class owns them, so they must be detached before they are
// destroyed.
class QtCameraDevice final : public ICameraDevice {
public:
    ~QtCameraDevice() override { Stop(); }

    int EnumDevices(const std::function<void(const QString&)>& onDevice) override
    {
        const QList<QCameraDevice> devices = QMediaDevices::videoInputs();
        for (const QCameraDevice& device : devices)
            onDevice(device.description());
        return int(devices.size());
    }

    int Init(int index, QWidget* preview) override
    {
        // Releases an earlier camera and its view, so Init can be repeated; it also means that a
        // bad index leaves no camera open.
        Stop();
        const QList<QCameraDevice> devices = QMediaDevices::videoInputs();
        if (index < 0 || index >= devices.size())
            return -1;
        m_session = std::make_unique<QMediaCaptureSession>();
        m_camera = std::make_unique<QCamera>(devices.at(index));
        m_capture = std::make_unique<QImageCapture>();
        m_session->setCamera(m_camera.get());
        m_session->setImageCapture(m_capture.get());
        if (preview != nullptr) {
            // The view is a child of the preview window and dies with it. The QPointer then
            // becomes null, and the delete in Stop does nothing.
            m_view = new QVideoWidget(preview);
            m_view->setGeometry(preview->rect());
            m_view->show();
            m_session->setVideoOutput(m_view.data());
        }
        m_camera->start();
        if (m_camera->error() != QCamera::NoError) {
            Stop();
            return -1;
        }
        return index;
    }

    bool IsOpened() const override { return m_camera && m_camera->error() == QCamera::NoError; }

    void Stop() override
    {
        if (m_camera)
            m_camera->stop();
        if (m_session) {
            // Detached while all the objects still exist, so the session is not left pointing at a
            // destroyed camera, capture or view.
            m_session->setVideoOutput(nullptr);
            m_session->setImageCapture(nullptr);
            m_session->setCamera(nullptr);
        }
        delete m_view.data();
        m_capture.reset();
        m_camera.reset();
        m_session.reset();
    }

    // Waits in a local event loop, so the preview and the rest of the window keep working
    // meanwhile. Other events, including user input, can therefore run before this returns.
    Grab GrabToFile(const QString& path, int timeoutMs) override
    {
        if (!m_capture)
            return GrabFailed;
        QEventLoop loop;
        // The timer quits the loop without touching the result, so this starting value is what a
        // time-out returns.
        Grab result = GrabTimedOut;
        QTimer limit;
        limit.setSingleShot(true);
        // The loop is the context object of these connections: they end with it, and no late
        // signal reaches a lambda whose captured locals are gone.
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(m_capture.get(), &QImageCapture::imageCaptured, &loop, [&](int, const QImage& image) {
            result = image.save(path, "JPG") ? GrabDone : GrabFailed;
            loop.quit();
        });
        QObject::connect(m_capture.get(), &QImageCapture::errorOccurred, &loop,
                         [&](int, QImageCapture::Error, const QString&) {
                             result = GrabFailed;
                             loop.quit();
                         });
        // Started from inside the loop, not directly: a quit before exec has no effect, so an
        // immediate failure would otherwise wait out the whole time-out.
        auto shoot = [&] {
            if (m_capture->capture() < 0) {
                result = GrabFailed;
                loop.quit();
            }
        };
        // The camera may still be starting: the picture is taken once it is ready.
        if (m_capture->isReadyForCapture())
            QTimer::singleShot(0, &loop, shoot);
        else
            QObject::connect(m_capture.get(), &QImageCapture::readyForCaptureChanged, &loop, [&](bool ready) {
                if (ready)
                    shoot();
            });
        // The limit covers the camera's start as well as the picture itself.
        limit.start(timeoutMs);
        loop.exec();
        return result;
    }

private:
    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<QImageCapture> m_capture;
    QPointer<QVideoWidget> m_view;
};

} // namespace

} // namespace nomi::realname

// C linkage keeps the name unmangled, so the loader can find it by its plain text. The caller owns
// the returned object.
extern "C" __attribute__((visibility("default"))) nomi::realname::ICameraDevice* NomiCreateCameraDevice()
{
    return new nomi::realname::QtCameraDevice;
}

// The loader and this entry agree on the signature.
static_assert(std::is_same_v<decltype(&NomiCreateCameraDevice), nomi::realname::CameraDeviceLibraryEntry>);
