#pragma once
// The pay-card platform as the cashier operations reach it: the exports of
// libVekPcp.so, and a DataX sender on the platform's toast channel.

#include "center/cashier/cashierneighbours.h"
#include "platform/datax/datax.h"

namespace nomi::app {

class VekPcpPlatform final : public nomi::center::IPayCardPlatform {
public:
    int Initialize(const QString& element) override;
    int Show() override;
    int Terminate() override;
    void Destroy() override;
    // Creates the sender (application id 0); it opens nothing, so this is
    // always true: a missing receiver shows as SendRequest -1.
    bool OpenRequestChannel() override;
    int SendRequest(const QByteArray& data) override;

private:
    CDataXMSender m_sender;
};

} // namespace nomi::app
