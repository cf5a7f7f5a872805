#include "realname/photo/qtcapturevideo.h"

#include <QCamera>
#include <QEventLoop>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QTimer>
#include <QVideoWidget>

namespace nomi::realname {

QtCaptureVideo::QtCaptureVideo(CameraPrompts prompts) : CaptureVideoBase(std::move(prompts)) {}

QtCaptureVideo::~QtCaptureVideo()
{
    Stop();
}

int QtCaptureVideo::EnumDevices(const std::function<void(const QString&)>& onDevice)
{
    const QList<QCameraDevice> devices = QMediaDevices::videoInputs();
    for (const QCameraDevice& device : devices)
        onDevice(device.description());
    return int(devices.size());
}

int QtCaptureVideo::Init(int index, QWidget* preview)
{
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

bool QtCaptureVideo::IsOpened() const
{
    return m_camera && m_camera->error() == QCamera::NoError;
}

void QtCaptureVideo::Stop()
{
    if (m_camera)
        m_camera->stop();
    if (m_session) {
        m_session->setVideoOutput(nullptr);
        m_session->setImageCapture(nullptr);
        m_session->setCamera(nullptr);
    }
    delete m_view.data();
    m_capture.reset();
    m_camera.reset();
    m_session.reset();
}

CaptureVideoBase::Grab QtCaptureVideo::GrabToFile(const QString& path)
{
    if (!m_capture)
        return Grab::Failed;
    QEventLoop loop;
    Grab result = Grab::TimedOut;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(m_capture.get(), &QImageCapture::imageCaptured, &loop,
                     [&](int, const QImage& image) {
                         result = image.save(path, "JPG") ? Grab::Done : Grab::Failed;
                         loop.quit();
                     });
    QObject::connect(m_capture.get(), &QImageCapture::errorOccurred, &loop, [&](int, QImageCapture::Error, const QString&) {
        result = Grab::Failed;
        loop.quit();
    });
    auto shoot = [&] {
        if (m_capture->capture() < 0) {
            result = Grab::Failed;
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
    limit.start(CaptureTimeout());
    loop.exec();
    return result;
}

} // namespace nomi::realname
