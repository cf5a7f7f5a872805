/*
 * Forwards the camera calls to an ICameraDevice made by a separately loaded library. EnumDevices
 * and Init go through device(), which loads the library on first use; IsOpened, Stop and
 * GrabToFile look only at m_device and so never cause a load. Without a device the answers are no
 * cameras, -1, not open and a failed grab.
 */
#include "realname/photo/qtcapturevideo.h"

#include "core/log/applog.h"
#include "platform/toolkit/partloader.h"

namespace nomi::realname {

QtCaptureVideo::QtCaptureVideo(CameraPrompts prompts, QString libraryPath)
    : CaptureVideoBase(std::move(prompts)), m_libraryPath(std::move(libraryPath))
{
}

QtCaptureVideo::~QtCaptureVideo()
{
    Stop();
}

ICameraDevice* QtCaptureVideo::device()
{
    // One attempt per object: after a failure m_device stays null, and later calls return it
    // without loading or logging again.
    if (m_tried)
        return m_device.get();
    m_tried = true;
    // Never unloaded (as no part is): Qt Multimedia keeps threads of its own
    // until the program ends.
    nomi::platform::PartLibrary& library =
        nomi::platform::SharedPart(QStringLiteral("the camera library"), m_libraryPath, {"NomiCreateCameraDevice"});
    QString reason;
    if (!library.Load(&reason)) {
        // An empty MissingFunction means the library itself did not load; otherwise it loaded but
        // lacks the entry.
        CAppLog::GetInstance()->Write(library.MissingFunction().isEmpty()
                                          ? QStringLiteral("camera: library not loaded: %1").arg(reason)
                                          : QStringLiteral("camera: %1 lacks its entry").arg(m_libraryPath));
        return nullptr;
    }
    const auto entry = library.Resolve<CameraDeviceLibraryEntry>("NomiCreateCameraDevice");
    m_device.reset(entry());
    return m_device.get();
}

int QtCaptureVideo::EnumDevices(const std::function<void(const QString&)>& onDevice)
{
    ICameraDevice* d = device();
    return d ? d->EnumDevices(onDevice) : 0;
}

int QtCaptureVideo::Init(int index, QWidget* preview)
{
    ICameraDevice* d = device();
    return d ? d->Init(index, preview) : -1;
}

bool QtCaptureVideo::IsOpened() const
{
    return m_device && m_device->IsOpened();
}

void QtCaptureVideo::Stop()
{
    if (m_device)
        m_device->Stop();
}

CaptureVideoBase::Grab QtCaptureVideo::GrabToFile(const QString& path)
{
    if (!m_device)
        return Grab::Failed;
    switch (m_device->GrabToFile(path, int(CaptureTimeout().count()))) {
    case ICameraDevice::GrabDone:
        return Grab::Done;
    case ICameraDevice::GrabTimedOut:
        return Grab::TimedOut;
    // Any result other than done or timed out, GrabFailed included, counts as a failure.
    default:
        return Grab::Failed;
    }
}

} // namespace nomi::realname
