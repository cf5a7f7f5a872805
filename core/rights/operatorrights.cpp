/*
 * Answers whether the cashier may run a command. SetRights stores the list and flag that HasRight
 * searches; CheckRight adds the duty test and the boss prompt, while UpdateCmdUI only sets a
 * command's state and never prompts. The mutex guards the fields, and the duty and local-mode
 * state are read from cashierState at each check.
 */
#include "core/rights/operatorrights.h"

#include "core/netbar/netbarconfig.h"
#include "core/netbar/netbarenv.h"
#include "core/rights/cashierstate.h"

#include <QStringTokenizer>

COperatorRights* COperatorRights::GetInstance()
{
    static COperatorRights instance;
    return &instance;
}

COperatorRights::COperatorRights() = default;

void COperatorRights::SetBossPasswordPrompt(std::shared_ptr<nomi::core::IBossPasswordPrompt> prompt)
{
    std::lock_guard lock(m_mutex);
    m_prompt = std::move(prompt);
}

void COperatorRights::SetBossPasswordCheck(std::function<bool(const QString&)> check)
{
    std::lock_guard lock(m_mutex);
    m_bossCheck = std::move(check);
}

void COperatorRights::SetRights(const QString& rights, int allRights)
{
    std::lock_guard lock(m_mutex);
    m_rights = rights + u',';
    m_allRights = allRights;
}

QString COperatorRights::GetRights() const
{
    std::lock_guard lock(m_mutex);
    return m_rights;
}

int COperatorRights::GetAllRights() const
{
    std::lock_guard lock(m_mutex);
    return m_allRights;
}

bool COperatorRights::HasRight(QStringView name) const
{
    std::lock_guard lock(m_mutex);
    if (m_allRights != 0)
        return true;
    // The comma SetRights appends leaves an empty last entry ("A,B," splits into "A", "B" and ""),
    // which an empty name would match.
    if (name.isEmpty())
        return false;
    // Whole entries only: neither a longer name that begins with this one
    // nor one that ends with it grants it.
    for (QStringView entry : QStringTokenizer(m_rights, u',')) {
        if (entry == name)
            return true;
    }
    return false;
}

bool COperatorRights::CheckRight(QStringView name, bool requireOnDuty)
{
    // Duty comes first, so the boss password cannot replace an open duty.
    if (requireOnDuty && !nomi::core::cashierState()->IsLoggedInAndOnDuty())
        return false;
    if (HasRight(name))
        return true;
    // The boss authorises this one action; the list is not changed.
    return askBoss();
}

bool COperatorRights::askBoss()
{
    // Both are copied under the lock and used after it is released: the prompt stays open as long
    // as the user needs, and other threads must still be able to check rights.
    std::shared_ptr<nomi::core::IBossPasswordPrompt> prompt;
    std::function<bool(const QString&)> check;
    {
        std::lock_guard lock(m_mutex);
        prompt = m_prompt;
        check = m_bossCheck;
    }
    if (!prompt) {
        nomi::core::netbarLog(QStringLiteral("COperatorRights: no boss-password prompt; the action is refused"));
        return false;
    }
    if (!check)
        check = [](const QString& typed) { return CNetBarConfig::GetInstance()->IsBossPassword(typed); };
    return prompt->Ask(check);
}

bool COperatorRights::UpdateCmdUI(nomi::core::ICmdUI* item, QStringView name, bool requireOnDuty) const
{
    const auto cashier = nomi::core::cashierState();
    bool enabled = true;
    // Recovery (2) is treated like online (0).
    if (cashier->GetLocalModeState() == 1)
        enabled = cashier->IsLoggedInAndOnDuty() && HasRight(name);
    else if (requireOnDuty)
        enabled = cashier->IsLoggedInAndOnDuty();
    if (item)
        item->Enable(enabled);
    return enabled;
}

bool COperatorRights::IsOwnerAccount(const QString& userId, int netBarId)
{
    if (userId.isEmpty())
        return false;
    long long value = 0;
    for (QChar c : userId) {
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c.unicode() - u'0');
        // Tested after each digit, so a long id cannot overflow value. Leading zeros are accepted:
        // "007" equals café id 7.
        if (value > 0x7fffffffLL)
            return false;
    }
    return value == netBarId;
}
