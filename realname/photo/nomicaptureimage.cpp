/*
 * Drives a camera library through ICaptureVideo for one preview window. Open hands over the
 * message texts, lists the devices and keeps the first one whose Init succeeds; Capture then takes
 * pictures from it until Stop. m_opened is the state they share: it is set by a successful Open
 * and cleared by Stop, so Capture outside that span only logs and returns false.
 */
#include "realname/photo/nomicaptureimage.h"

#include "core/log/applog.h"
#include "core/text/stringcontainer.h"
#include "platform/text/codepage.h"
#include "ui/base/appservices.h"

using nomi::platform::toAnsi;

namespace {

void log(const QString& text)
{
    CAppLog::GetInstance()->Write(text);
}

void noCamera()
{
    nomi::ui::appServices().MsgBox(LoadTextOr(621, QStringLiteral("没有一个可用的摄像头设备!")), nomi::ui::MB_OK);
}

} // namespace

CNomiCaptureImage::CNomiCaptureImage(std::unique_ptr<nomi::realname::ICaptureVideo> library)
    : m_library(std::move(library))
{
}

CNomiCaptureImage::~CNomiCaptureImage()
{
    Stop();
}

bool CNomiCaptureImage::Open(QWidget* preview)
{
    m_library->SetStringOverwrite(toAnsi(LoadTextOr(617, QStringLiteral("照片已存在,是否覆盖?"))));
    m_library->SetStringDeleteFailed(toAnsi(LoadTextOr(619, QStringLiteral("删除失败!"))));
    m_library->SetStringTimeOut(toAnsi(LoadTextOr(618, QStringLiteral("设备超时!"))));
    // Emptied first because the callback appends: a second Open would otherwise list the devices
    // twice.
    m_deviceNames.clear();
    m_library->EnumDevices([this](const QString& name) { m_deviceNames.append(name); });
    m_deviceCount = int(m_deviceNames.size());
    if (m_deviceCount == 0) {
        noCamera();
        log(QStringLiteral("CNomiCaptureImage::init...没有可用的摄像头设备"));
        return false;
    }
    // A negative Init result means this device did not open, and the next index is tried.
    for (int index = 0; index < m_deviceCount; ++index) {
        if (m_library->Init(index, preview) >= 0) {
            m_opened = true;
            // The folder is handed over only here, so SetSaveFolder must be called before Open.
            m_library->SetBitmapSavePath(toAnsi(m_saveFolder));
            return true;
        }
    }
    noCamera();
    log(QStringLiteral("CNomiCaptureImage::init...打开摄像头设备失败"));
    return false;
}

bool CNomiCaptureImage::Capture(const QString& name)
{
    if (!m_opened || !m_library->IsOpened()) {
        log(QStringLiteral("CNomiCaptureImage::CaptureImage(采集图片失败-未初始化)"));
        return false;
    }
    if (m_library->CapOneImage(toAnsi(name)) == 0) {
        log(QStringLiteral("CNomiCaptureImage::CaptureImage(采集图片失败)"));
        return false;
    }
    return true;
}

void CNomiCaptureImage::Stop()
{
    if (m_opened && m_library->IsOpened())
        m_library->Stop();
    m_opened = false;
}
