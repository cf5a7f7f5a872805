#include "mainwnd/fastlane/tickerthread.h"

#include "center/commands/commands.h"
#include "core/text/stringcontainer.h"
#include "core/util/centertime.h"
#include "core/util/textformat.h"
#include "terminals/activemember.h"

namespace nomi::mainwnd {

QString TickerText(const CThirdPartPayListMethod& answer,
                   const std::function<bool(int memberId, CActiveMember& out)>& findMember)
{
    QString text;
    for (int i = 0; i < answer.GetRecordCount(); ++i) {
        CActiveMember member;
        const int memberId = answer.RecordInt(i, QStringLiteral("memberId"));
        if (!findMember || !findMember(memberId, member))
            member = CActiveMember();
        const QString time = answer.RecordText(i, QStringLiteral("costTime")).rightJustified(10, u'0');
        const qint64 cents = answer.RecordText(i, QStringLiteral("amount")).trimmed().toLongLong();
        text += member.userClassName + u' ' + member.GetDisplayName(false) + u' ' +
                nomi::core::CenterShortTimeText(time, true) + u' ' +
                answer.RecordText(i, QStringLiteral("businessName")) + u' ' +
                nomi::util::formatText(LoadFormat(9202, QStringLiteral("金额:%.2f")), nomi::core::Money::FromCents(cents)) + u'|';
    }
    return text;
}

CTickerThread::~CTickerThread()
{
    Stop();
}

void CTickerThread::SetPeriod(std::chrono::milliseconds period)
{
    std::lock_guard lock(m_mutex);
    m_period = period;
}

bool CTickerThread::Start(Fetch fetch, Deliver deliver)
{
    std::lock_guard lock(m_mutex);
    if (m_thread.joinable())
        return false;
    m_stop = false;
    m_fetch = std::move(fetch);
    m_deliver = std::move(deliver);
    m_thread = std::thread([this] { run(); });
    return true;
}

void CTickerThread::RequestStop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
}

void CTickerThread::Stop()
{
    RequestStop();
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        thread = std::move(m_thread);
    }
    if (thread.joinable())
        thread.join();
}

bool CTickerThread::IsRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_thread.joinable() && !m_stop;
}

void CTickerThread::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        lock.unlock();
        const std::optional<QString> text = m_fetch ? m_fetch() : std::nullopt;
        lock.lock();
        if (m_stop)
            break;
        if (text && m_deliver)
            m_deliver(*text);
        m_wake.wait_for(lock, m_period, [this] { return m_stop; });
    }
}

} // namespace nomi::mainwnd
