/*
 * Implements a camera on four C functions of a loaded library: count, name, draw and capture. Init
 * selects a device and, given a preview, puts a label in it whose timer asks the library for a new
 * frame every 200 ms; GrabToFile lets the library write the picture file itself. m_device is -1
 * while nothing is open, and the open check, drawing and grabbing all go by it.
 */
#include "realname/photo/testpatterncamera.h"

#include "core/log/applog.h"
#include "realname/photo/photofit.h"

#include "platform/toolkit/partloader.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

namespace nomi::realname {

TestPatternCaptureVideo::TestPatternCaptureVideo(const QString& libraryPath, CameraPrompts prompts)
    : CaptureVideoBase(std::move(prompts)), m_libraryPath(libraryPath)
{
}

TestPatternCaptureVideo::~TestPatternCaptureVideo()
{
    Stop();
}

bool TestPatternCaptureVideo::load()
{
    // m_count doubles as the "loaded" mark, which is why it is assigned last below. After a failed
    // load it stays null and the next call tries again.
    if (m_count)
        return true;
    nomi::platform::PartLibrary& library = nomi::platform::SharedPart(
        QStringLiteral("the test camera library"), m_libraryPath,
        {"NomiTestCameraDeviceCount", "NomiTestCameraDeviceName", "NomiTestCameraDrawFrame",
         "NomiTestCameraCaptureJpeg"});
    if (!library.Load()) {
        CAppLog::GetInstance()->Write(library.MissingFunction().isEmpty()
                                          ? QStringLiteral("camera: cannot load %1").arg(m_libraryPath)
                                          : QStringLiteral("camera: %1 lacks an entry point").arg(m_libraryPath));
        return false;
    }
    m_name = library.Resolve<NameFn>("NomiTestCameraDeviceName");
    m_draw = library.Resolve<DrawFn>("NomiTestCameraDrawFrame");
    m_capture = library.Resolve<CaptureFn>("NomiTestCameraCaptureJpeg");
    m_count = library.Resolve<CountFn>("NomiTestCameraDeviceCount");
    return true;
}

int TestPatternCaptureVideo::EnumDevices(const std::function<void(const QString&)>& onDevice)
{
    if (!load())
        return 0;
    const int count = m_count();
    for (int i = 0; i < count; ++i) {
        // Zeroed, so a name the library does not fill in reads as an empty string.
        char name[128] = {};
        m_name(i, name, int(sizeof name));
        onDevice(QString::fromUtf8(name));
    }
    return count;
}

int TestPatternCaptureVideo::Init(int index, QWidget* preview)
{
    Stop();
    // The order matters: m_count may be called only after load() has succeeded.
    if (!load() || index < 0 || index >= m_count())
        return -1;
    m_device = index;
    if (preview != nullptr) {
        m_view = new QLabel(preview);
        m_view->setGeometry(preview->rect());
        m_view->setAlignment(Qt::AlignCenter);
        m_view->show();
        // The timer is a child of the label, so deleting the label in Stop also ends the drawing.
        m_timer = new QTimer(m_view);
        QObject::connect(m_timer, &QTimer::timeout, m_view, [this] { drawFrame(); });
        m_timer->start(200);
        drawFrame();
    }
    return index;
}

void TestPatternCaptureVideo::drawFrame()
{
    if (!m_view || m_device < 0 || m_view->width() <= 0 || m_view->height() <= 0)
        return;
    // The frame in the proportions of the pictures it takes (240 x 320),
    // centred in the preview: nothing is stretched.
    const QSize size = FitPhoto(QSize(240, 320), m_view->rect()).size();
    // A tiny preview can round to nothing: in 1 x 1 the width becomes 240 * 1 / 320 = 0.
    if (size.isEmpty())
        return;
    // Four bytes per pixel leave no padding at the row ends, so the library needs only width and
    // height to find each pixel. The pixels start uninitialised, and the frame is shown only when
    // the draw call returns non-zero.
    QImage frame(size, QImage::Format_ARGB32);
    if (m_draw(m_device, frame.bits(), frame.width(), frame.height(), m_frame++) != 0)
        m_view->setPixmap(QPixmap::fromImage(frame));
}

void TestPatternCaptureVideo::Stop()
{
    delete m_view.data();
    m_device = -1;
}

CaptureVideoBase::Grab TestPatternCaptureVideo::GrabToFile(const QString& path)
{
    if (m_device < 0)
        return Grab::Failed;
    return m_capture(m_device, QFile::encodeName(path).constData()) != 0 ? Grab::Done : Grab::Failed;
}

} // namespace nomi::realname
