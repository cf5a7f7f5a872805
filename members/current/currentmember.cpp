#include "members/current/currentmember.h"

#include "center/cashier/currentcashier.h"

#include <memory>

namespace {

std::unique_ptr<CCurrentMember>& instanceSlot()
{
    static std::unique_ptr<CCurrentMember> instance;
    return instance;
}

nomi::members::CurrentNetIdHook& hookSlot()
{
    static nomi::members::CurrentNetIdHook hook;
    return hook;
}

} // namespace

CCurrentMember* CCurrentMember::GetInstance()
{
    auto& slot = instanceSlot();
    if (!slot)
        slot.reset(new CCurrentMember());
    return slot.get();
}

void CCurrentMember::DestroyInstance()
{
    instanceSlot().reset();
}

QString CCurrentMember::GetNetId() const
{
    const QString netId = m_strNetId.isEmpty() ? m_balance.GetText(QStringLiteral("serailNum")) : m_strNetId;
    if (!m_forgotten.isEmpty() && netId.compare(m_forgotten, Qt::CaseInsensitive) == 0)
        return QString();
    return netId;
}

void CCurrentMember::SetNetId(const QString& netId)
{
    m_strNetId = netId;
    if (!netId.isEmpty())
        m_forgotten.clear();
}

void CCurrentMember::Forget(const QString& netId)
{
    if (!netId.isEmpty() && GetNetId().compare(netId, Qt::CaseInsensitive) == 0)
        m_forgotten = netId;
}

bool CCurrentMember::Query(const QString& netId)
{
    m_strNetId = netId;
    m_forgotten.clear();
    m_nMemberId = 0;
    m_nLastStatus = 0;

    const auto cashier = nomi::center::currentCashier();
    CCheckCardMethod check;
    check.SetSerialNum(netId);
    cashier->IDCheckCard(check);
    const int checkStatus = check.GetStatus();
    unsigned cardId = 0;
    if (checkStatus != 0 && checkStatus != 75) {
        m_nLastStatus = checkStatus;
    } else {
        cardId = unsigned(check.GetCardId());
        m_nMemberId = unsigned(check.GetMemberId());
    }
    if (m_nMemberId == 0)
        return false;

    m_balance.SetMemberId(m_nMemberId);
    m_balance.SetCardid(cardId);
    m_balance.SetRound(0);
    cashier->BalanceNew(m_balance);
    const int status = m_balance.GetStatus();
    if (status != 0) {
        m_nLastStatus = status;
        return false;
    }
    nomi::members::SetAppCurrentNetId(m_balance.GetText(QStringLiteral("serailNum")), false);
    return true;
}

namespace nomi::members {

void SetCurrentNetIdHook(CurrentNetIdHook hook)
{
    hookSlot() = std::move(hook);
}

void SetAppCurrentNetId(const QString& netId, bool force)
{
    if (const auto& hook = hookSlot())
        hook(netId, force);
}

} // namespace nomi::members
