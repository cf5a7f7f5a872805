#include "app/paycardplatform.h"

#include "vekpcp/vekpcp.h"

namespace nomi::app {

int VekPcpPlatform::Initialize(const QString& element)
{
    return VekInitializePcpW(reinterpret_cast<const char16_t*>(element.utf16()));
}

int VekPcpPlatform::Show()
{
    return VekShowPcp();
}

int VekPcpPlatform::Terminate()
{
    return VekTerminatePcp();
}

void VekPcpPlatform::Destroy()
{
    DestroyPayCardPlatform();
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
