#include "vekpcp/winhttprequest.h"

#include "platform/http/httprequest.h"

namespace nomi::vekpcp {

CWinHttpRequest::CWinHttpRequest() = default;
CWinHttpRequest::~CWinHttpRequest() = default;

bool CWinHttpRequest::Create()
{
    m_request = std::make_unique<CHttpRequest>(true);
    m_state = m_request->State() == CHttpRequest::NotCreated ? 0 : 1;
    return m_state == 1;
}

bool CWinHttpRequest::Open(const QString& method, const QString& address)
{
    if (!m_request || method.compare(QStringLiteral("GET"), Qt::CaseInsensitive) != 0)
        return false;
    m_request->Open(address);
    return true;
}

void CWinHttpRequest::Send()
{
    if (!m_request)
        return;
    m_state = 1;
    m_request->Send();
    if (m_request->State() == CHttpRequest::Answered)
        m_state = 4;
}

int CWinHttpRequest::Status() const
{
    return m_request ? m_request->StatusCode() : 0;
}

QString CWinHttpRequest::GetResponseHeader(const QString& name) const
{
    return m_request ? m_request->GetResponseHeader(name) : QString();
}

bool CWinHttpRequest::SetOption(int option, int value)
{
    return m_request && m_request->SetOption(option, value);
}

void CWinHttpRequest::SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs)
{
    if (m_request)
        m_request->SetTimeouts(resolveMs, connectMs, sendMs, receiveMs);
}

void CWinHttpRequest::SetCancelFlag(const std::atomic<bool>* flag)
{
    if (m_request)
        m_request->SetCancelFlag(flag);
}

} // namespace nomi::vekpcp
