#include "app/paycardplatform.h"

#include "core/log/applog.h"

#include <QLibrary>

namespace nomi::app {

VekPcpPlatform::VekPcpPlatform(const QString& libraryPath) : m_libraryPath(libraryPath) {}

VekPcpPlatform::VekPcpPlatform(const Exports& exports) : m_tried(true), m_exports(exports) {}

bool VekPcpPlatform::load()
{
    if (m_tried)
        return IsLoaded();
    m_tried = true;
    // Never unloaded: the platform's windows and WebEngine live until the
    // program ends.
    QLibrary library(m_libraryPath);
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load()) {
        CAppLog::GetInstance()->Write(QStringLiteral("pay-card platform not loaded: %1").arg(library.errorString()));
        return false;
    }
    Exports exports;
    exports.initialize = reinterpret_cast<int (*)(const char16_t*)>(library.resolve("VekInitializePcpW"));
    exports.show = reinterpret_cast<int (*)()>(library.resolve("VekShowPcp"));
    exports.terminate = reinterpret_cast<int (*)()>(library.resolve("VekTerminatePcp"));
    exports.destroy = reinterpret_cast<int (*)()>(library.resolve("DestroyPayCardPlatform"));
    if (!exports.initialize || !exports.show || !exports.terminate || !exports.destroy) {
        CAppLog::GetInstance()->Write(QStringLiteral("pay-card platform without its exports: %1").arg(m_libraryPath));
        return false;
    }
    m_exports = exports;
    return true;
}

int VekPcpPlatform::Initialize(const QString& element)
{
    if (!load())
        return -1;
    return m_exports.initialize(reinterpret_cast<const char16_t*>(element.utf16()));
}

int VekPcpPlatform::Show()
{
    if (!load())
        return -1;
    return m_exports.show();
}

int VekPcpPlatform::Terminate()
{
    // Nothing to end when the platform was never loaded.
    if (!IsLoaded())
        return 0;
    return m_exports.terminate();
}

void VekPcpPlatform::Destroy()
{
    if (IsLoaded())
        m_exports.destroy();
}

bool VekPcpPlatform::OpenRequestChannel()
{
    return m_sender.Create(0, QStringLiteral("VekPcp-CA591950-AA6A-495a-9ABE-C02374F479FE"), 4096, 10000) == 1;
}

int VekPcpPlatform::SendRequest(const QByteArray& data)
{
    return m_sender.SendData(1, 0, 0, data.constData(), quint32(data.size()));
}

} // namespace nomi::app
