#include "app/paycardplatform.h"

#include "platform/toolkit/partloader.h"
#include "platform/toolkit/websandbox.h"

namespace nomi::app {

VekPcpPlatform::VekPcpPlatform(const QString& libraryPath, Missing missing, Missing refused)
    : m_libraryPath(libraryPath), m_missing(std::move(missing)), m_refused(std::move(refused))
{
}

VekPcpPlatform::VekPcpPlatform(const Exports& exports) : m_tried(true), m_exports(exports) {}

bool VekPcpPlatform::load()
{
    if (!m_tried) {
        m_tried = true;
        // The platform shows its pages in web views: where the web engine
        // would end the program (run as root with its sandbox on), the
        // library is not loaded and the platform is left out.
        if (const QString refusal = nomi::platform::WebEngineRefusal(); !refusal.isEmpty()) {
            if (m_refused)
                m_refused(refusal);
        } else {
            // Never unloaded: the platform's windows and WebEngine live until
            // the program ends. The loader logs its reason and hands it to
            // `missing`.
            nomi::platform::PartLibrary library(
                QStringLiteral("the pay-card platform library"), m_libraryPath,
                {"VekInitializePcpW", "VekShowPcp", "VekTerminatePcp", "DestroyPayCardPlatform"}, {}, m_missing);
            if (library.Load()) {
                m_exports.initialize = library.Resolve<int (*)(const char16_t*)>("VekInitializePcpW");
                m_exports.show = library.Resolve<int (*)()>("VekShowPcp");
                m_exports.terminate = library.Resolve<int (*)()>("VekTerminatePcp");
                m_exports.destroy = library.Resolve<int (*)()>("DestroyPayCardPlatform");
            }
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
