#include "app/paycardplatform.h"

#include "core/log/applog.h"

#include <QLibrary>

namespace nomi::app {

VekPcpPlatform::VekPcpPlatform(const QString& libraryPath, Missing missing)
    : m_libraryPath(libraryPath), m_missing(std::move(missing))
{
}

VekPcpPlatform::VekPcpPlatform(const Exports& exports) : m_tried(true), m_exports(exports) {}

bool VekPcpPlatform::load()
{
    if (!m_tried) {
        m_tried = true;
        // Never unloaded: the platform's windows and WebEngine live until the
        // program ends. QLibrary's error text carries the dynamic loader's.
        QLibrary library(m_libraryPath);
        library.setLoadHints(QLibrary::PreventUnloadHint);
        QString reason;
        if (!library.load()) {
            reason = library.errorString();
        } else {
            Exports exports;
            exports.initialize = reinterpret_cast<int (*)(const char16_t*)>(library.resolve("VekInitializePcpW"));
            exports.show = reinterpret_cast<int (*)()>(library.resolve("VekShowPcp"));
            exports.terminate = reinterpret_cast<int (*)()>(library.resolve("VekTerminatePcp"));
            exports.destroy = reinterpret_cast<int (*)()>(library.resolve("DestroyPayCardPlatform"));
            if (exports.initialize && exports.show && exports.terminate && exports.destroy)
                m_exports = exports;
            else
                reason = QStringLiteral("%1 lacks the platform's exports").arg(m_libraryPath);
        }
        if (!reason.isEmpty()) {
            if (m_missing)
                m_missing(reason);
            else
                CAppLog::GetInstance()->Write(QStringLiteral("pay-card platform not loaded: %1").arg(reason));
        }
    }
    if (!loaded()) {
        m_kept.reset();
        return false;
    }
    if (m_kept) {
        const QString element = *m_kept;
        m_kept.reset();
        m_exports.initialize(reinterpret_cast<const char16_t*>(element.utf16()));
    }
    return true;
}

bool VekPcpPlatform::IsLoaded() const
{
    std::lock_guard lock(m_mutex);
    return loaded();
}

std::optional<QString> VekPcpPlatform::KeptElement() const
{
    std::lock_guard lock(m_mutex);
    return m_kept;
}

int VekPcpPlatform::Initialize(const QString& element)
{
    std::lock_guard lock(m_mutex);
    if (loaded())
        return m_exports.initialize(reinterpret_cast<const char16_t*>(element.utf16()));
    if (m_tried)
        return -1; // the library is missing (reported when it was tried)
    m_kept = element;
    return 1;
}

int VekPcpPlatform::Show()
{
    std::lock_guard lock(m_mutex);
    if (!load())
        return -1;
    return m_exports.show();
}

int VekPcpPlatform::Terminate()
{
    std::lock_guard lock(m_mutex);
    m_kept.reset();
    // Nothing to end when the platform was never loaded.
    if (!loaded())
        return 0;
    return m_exports.terminate();
}

void VekPcpPlatform::Destroy()
{
    std::lock_guard lock(m_mutex);
    m_kept.reset();
    if (loaded())
        m_exports.destroy();
}

bool VekPcpPlatform::OpenRequestChannel()
{
    return m_sender.Create(0, QStringLiteral("VekPcp-CA591950-AA6A-495a-9ABE-C02374F479FE"), 4096, 10000) == 1;
}

int VekPcpPlatform::SendRequest(const QByteArray& data)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_kept && !loaded())
            load();
    }
    // Not under the lock: the receiver may take its time to answer.
    return m_sender.SendData(1, 0, 0, data.constData(), quint32(data.size()));
}

} // namespace nomi::app
