/*
 * Keeps the YB2Nomi bridge running and sorts the people it hands over into new and known members.
 * Open starts the bridge, then a watchdog thread that repeats StartBridge until Close or the
 * destructor ends it. On a type 0 notification OnRealNameMsg reads the profile hand-off into
 * m_identity, looks the person up and ends in OnOldUser or OnNewUser.
 */
#include "realname/ybww/ybwwrealname.h"

#include "center/cashier/cashierhelpers.h"
#include "center/cashier/currentcashier.h"
#include "platform/registry/keystore.h"
#include "platform/toolkit/clock.h"

#include <QDir>

namespace nomi::realname {

CYBWWRealName::CYBWWRealName(std::chrono::milliseconds period)
    : m_period(period), m_watchdog(&CYBWWRealName::WatchdogBody, this)
{
    m_bridgePath = Edges().workPath + QStringLiteral("/NomiRealName/YB2Nomi");
    if (!Edges().workPath.isEmpty())
        QDir().mkpath(Edges().workPath + QStringLiteral("/NomiRealName"));
    Log(QStringLiteral("CYBWWRealName"));
}

CYBWWRealName::~CYBWWRealName()
{
    // The thread body works on this object, so it has to end before the members are destroyed.
    m_watchdog.Terminate(CThread::kInfinite);
}

int CYBWWRealName::StartBridge()
{
    const auto programs = Edges().programs;
    if (!programs)
        return 0;
    // An existing mutex counts as a running bridge, which lets the watchdog call this every period
    // without starting another copy.
    if (programs->MutexExists(kYbwwBridgeName))
        return 1;
    if (programs->FileExists(m_bridgePath))
        return programs->Start(m_bridgePath, {QStringLiteral("YBWW")}) ? 1 : 0;
    return 0;
}

void CYBWWRealName::WatchdogBody(void* context)
{
    auto* self = static_cast<CYBWWRealName*>(context);
    do {
        // Checks once before the first wait, then again after each period (1000 ms by default).
        self->StartBridge();
    } while (!self->m_watchdog.WaitForStop(self->m_period));
}

bool CYBWWRealName::Open()
{
    CRealNameBase::Open();
    if (StartBridge() == 0)
        ShowStatusText(m_bridgePath + QStringLiteral(" 不存在！不能正常刷卡"));
    if (!m_watchdog.IsRunning())
        m_watchdog.Start();
    return true;
}

bool CYBWWRealName::Close()
{
    CRealNameBase::Close();
    m_watchdog.Terminate(CThread::kInfinite);
    return true;
}

bool CYBWWRealName::ReadNewUser(CIdentityInfo* target)
{
    nomi::platform::Profile profile;
    const QString account = profile.getProfileString(kYbwwHandOffSection, QStringLiteral("Hc1")).trimmed();
    // Returns before target is touched, so an empty Hc1 leaves the old identity in place.
    if (account.isEmpty())
        return false;
    target->SetSerialNum(account);
    target->SetIdNumber(account);
    QString name = profile.getProfileString(kYbwwHandOffSection, QStringLiteral("Hc2")).trimmed();
    name.remove(QLatin1Char(' '));
    target->SetName(name);
    const QString sex = profile.getProfileString(kYbwwHandOffSection, QStringLiteral("Hc3")).trimmed();
    // Anything other than 男, an empty entry included, is stored as 1.
    target->m_nSex = sex == QStringLiteral("男") ? 0 : 1;
    target->m_nIdType = 11;
    target->m_nKind = 1;
    return true;
}

int CYBWWRealName::OnRealNameMsg(int type, const void* data, int extra)
{
    // A local user the base has handled goes no further.
    if (CRealNameBase::OnRealNameMsg(type, data, extra) == -1)
        return 0;
    if (type != 0)
        return 0;
    // Without a hand-off the identity would still be the previous person's.
    if (!ReadNewUser(&m_identity)) {
        Log(QStringLiteral("YBWW notification without a hand-off"));
        return 0;
    }
    // ReadNewUser does not set the member id, and m_identity is reused from one person to the
    // next.
    m_identity.m_nMemberId = 0;
    if (!QueryMemberByIdNumber(m_identity.GetSerialNum()))
        return 0;
    if (m_foundMemberId != 0) {
        m_identity.m_nMemberId = int(m_foundMemberId);
        CBalanceNewMethod& balance = Member().Balance();
        auto c = nomi::center::currentCashier();
        const QDateTime now = c ? c->Context().Clock().now() : QDateTime::currentDateTime();
        // Short-circuit order matters: deregistration is tried only after the balance was read and
        // the refund allowed. If it succeeds the person continues as new with id 0; otherwise as
        // an old user.
        if (QueryBalance() && nomi::center::CanAutoRefund(balance, now) &&
            nomi::center::CDeregisterHelpper::DeregisterUser(balance)) {
            m_identity.m_nMemberId = 0;
            OnNewUser(&m_identity);
        } else {
            OnOldUser(&m_identity);
        }
    } else {
        OnNewUser(&m_identity);
    }
    return 0;
}

} // namespace nomi::realname
