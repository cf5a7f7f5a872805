/*
 * Turns a terminal status record, or the fields read from one, into the state of one terminal and
 * derives a single display status from it. Fill stores the report, settles whether there is a
 * member, and ends in UpdateDisplayStatus, which weighs terminal state, user state, member, client
 * version and balance. SetBalance and KeepPapersOf derive the status again only from statuses
 * their change can affect; AttachMember and ClearMember leave it alone, so their callers set it.
 * The member flag, not emptied fields, decides whether the net id, class, money and sex texts are
 * shown.
 */
#include "terminals/computerinfo.h"

#include "terminals/activemember.h"
#include "terminals/lantorpacket.h"
#include "terminals/lantorrecords.h"
#include "terminals/neighbours.h"
#include "terminals/timetexts.h"

#include "core/util/helpers.h"

using namespace nomi::terminals;

CComputerInfo::CComputerInfo()
{
    // A blank record takes the same path as a reported one, so its member flag and display status
    // follow the same rules.
    const QByteArray zero(kStatusRecordSize, '\0');
    Fill(zero.constData());
}

CComputerInfo::CComputerInfo(const char* record)
{
    Fill(record);
}

CComputerInfo::CComputerInfo(const StatusRecordFields& fields)
{
    Fill(fields);
}

void CComputerInfo::Fill(const char* record)
{
    Fill(StatusRecordFields::Read(record));
}

namespace {

// Stores a text unless it is that very text already: a record filled
// again from the same report keeps its copies as they are.
void keep(QString& to, const QString& from)
{
    // Compares the buffer address and length, not the characters, so the test costs the same for
    // long texts; an equal text in another buffer is simply assigned.
    if (to.constData() != from.constData() || to.size() != from.size())
        to = from;
}

} // namespace

void CComputerInfo::Fill(const StatusRecordFields& f)
{
    keep(m_termId, f.termId);
    keep(m_ip, f.ip);
    keep(m_userClassName, f.userClassName);
    keep(m_userName, f.userName);
    keep(m_personalId, f.personalId);
    keep(m_clientVersion, f.clientVersion);
    if (f.location.compare(QStringLiteral("本地"), Qt::CaseInsensitive) == 0)
        keep(m_location, text(178));
    else
        keep(m_location, f.location);
    keep(m_netId, f.netId);

    m_amount = f.amount;
    // The balance is cast to int before the comparison, so one that comes out negative is stored
    // as 0.
    m_balance = std::max(0, int(f.balance));
    m_checkInTime = f.checkInTime;
    m_userState = f.userState;
    m_terminalState = f.terminalState;
    m_idType = f.idType;
    m_payType = f.payType;
    m_sex = f.sex;
    m_memberId = f.memberId;

    // A member needs both an id and a name. A report with id 57 and an empty name ends with id 0,
    // no member flag and balance 0, while the other reported fields stay filled.
    if (m_memberId != 0 && !m_userName.isEmpty()) {
        m_hasMember = true;
        if (m_memberId == 99)
            m_balance = 0;
    } else {
        m_memberId = 0;
        m_hasMember = false;
        m_balance = 0;
    }
    // Source 1 marks a freshly filled record; CComputerList sets 2 when it updates a terminal it
    // already holds.
    m_source = 1;
    // Has to come last, because it reads the member flag, balance, ID number and states set above.
    UpdateDisplayStatus();
}

void CComputerInfo::AttachMember(const CActiveMember& m)
{
    m_memberId = m.memberId;
    keep(m_userName, m.name);
    // SetNetId also raises the member flag; a plain assignment to m_netId would leave the member's
    // texts empty.
    SetNetId(m.netId);
    m_balance = m.lastRemainAmount;
    m_amount = m.amount;
    m_payType = m.payType;
    m_idType = m.idType;
    keep(m_personalId, m.idNumber);
    m_checkInTime = m.checkinTime;
    keep(m_userClassName, m.userClassName);
    m_sex = quint8(m.sex != 0 ? 1 : 0);
}

bool CComputerInfo::WantsPapersOf(const CActiveMember& m) const
{
    return m_hasMember && m.memberId == m_memberId && m_personalId.isEmpty() && !m.idNumber.isEmpty();
}

// An ID type already reported is kept. The status is derived again only from UserOnline, which the
// number can turn into Birthday; LowBalance outranks a birthday, so it needs no second look.
void CComputerInfo::KeepPapersOf(const CActiveMember& m)
{
    if (!WantsPapersOf(m))
        return;
    m_personalId = m.idNumber;
    if (m_idType == 0)
        m_idType = m.idType;
    // The number tells the member's birthday.
    if (m_status == UserOnline)
        UpdateDisplayStatus();
}

void CComputerInfo::SetBalance(int cents)
{
    m_balance = std::max(0, cents);
    // A higher balance can lift LowBalance and a lower one can bring it on. Locked, Suspended and
    // the like do not depend on money and stay.
    if (m_status == UserOnline || m_status == LowBalance)
        UpdateDisplayStatus();
}

// Leaves the display status, terminal state and check-in time as they were, so a caller that frees
// a terminal sets the status as well, as CComputerList::ClearMemberById does.
void CComputerInfo::ClearMember()
{
    m_netId.clear();
    m_userClassName.clear();
    m_userName.clear();
    m_personalId.clear();
    m_location.clear();
    m_memberId = 0;
    m_sex = 0;
    m_idType = 0;
    m_payType = 0;
    m_amount = 0;
    m_balance = 0;
    m_hasMember = false;
}

void CComputerInfo::SetStatus(int code)
{
    switch (code) {
    case Maintenance:
        m_status = Maintenance;
        m_hasMember = false;
        break;
    case Suspicious:
        // The state is marked in any case, but a running terminal keeps its present status until
        // UpdateDisplayStatus next runs and reads 128.
        m_terminalState = 128;
        if (m_status == Off || m_status == Suspicious)
            m_status = Suspicious;
        break;
    case Off:
        // Without a client version, state 2 with no member is shown as Off instead of Locked.
        // Maintenance outlasts the terminal being switched off.
        m_clientVersion.clear();
        if (m_status != Maintenance)
            m_status = Off;
        break;
    default:
        m_status = code;
        break;
    }
}

bool CComputerInfo::IsBirthdayToday() const
{
    if (m_idType != 11 && m_idType != 12)
        return false;
    QString monthDay;
    // The 18-character number holds the birth date as YYYYMMDD from offset 6, so month and day
    // start at 10. The 15-character form has a two-digit year, so they start at 8. For 5 March
    // both give "0305".
    if (m_personalId.size() == 18)
        monthDay = m_personalId.mid(10, 4);
    else if (m_personalId.size() == 15)
        monthDay = m_personalId.mid(8, 4);
    else
        return false;
    const QDate today = currentTime().date();
    return monthDay == QString::asprintf("%02d%02d", today.month(), today.day());
}

void CComputerInfo::UpdateDisplayStatus()
{
    switch (m_terminalState) {
    case 2:
        if (m_userState == 3) {
            m_status = Suspended;
        } else if (!m_hasMember) {
            m_status = m_clientVersion.isEmpty() ? Off : Locked;
        } else {
            m_status = UserOnline;
            // Later tests override earlier ones, so a low balance hides a birthday. Only pay type
            // 0 is measured against the limit, and strictly: with a limit of 500, a balance of 499
            // is low and 500 is not.
            if (IsBirthdayToday())
                m_status = Birthday;
            if (m_balance < neighbours().cashier->LittleMoney() && m_payType == 0)
                m_status = LowBalance;
        }
        break;
    case 3:
        m_status = Suspended;
        break;
    case 4:
        m_status = m_userState == 3 ? Suspended : Locked;
        break;
    case 48:
        m_hasMember = false;
        m_status = Maintenance;
        break;
    case 128:
        m_status = Suspicious;
        break;
    default:
        m_status = Off;
        break;
    }
}

// CComputerList::Count sorts terminals by this answer, so a stored record must be counted out
// before its status or member changes and counted in afterwards. A suspended terminal is in use
// only while it has a member.
bool CComputerInfo::IsInUse() const
{
    switch (m_status) {
    case UserOnline:
    case Birthday:
    case KeyUser:
    case LowRatedUser:
    case LowBalance:
        return true;
    case Suspended:
        return m_hasMember;
    default:
        return false;
    }
}

bool CComputerInfo::IsRunning() const
{
    return m_status != Off && m_status != Suspicious;
}

void CComputerInfo::SetUserName(const QString& name)
{
    keep(m_userName, name);
}

void CComputerInfo::SetNetId(const QString& netId)
{
    keep(m_netId, netId);
    m_hasMember = true;
}

QString CComputerInfo::GetStatusText() const
{
    // Indexed by the Status value, so the order must match the enum: LowBalance (8) takes text
    // 145. A new status needs an entry here and a higher bound below.
    static const int ids[] = {143, 142, 147, 144, 153, 148, 149, 150, 145, 146, 152, 151};
    if (m_status < 0 || m_status > 11)
        return QString();
    return text(ids[m_status]);
}

QString CComputerInfo::GetNetIdText() const
{
    return m_hasMember ? m_netId : QString();
}

QString CComputerInfo::GetClassNameText() const
{
    return m_hasMember ? m_userClassName : QString();
}

QString CComputerInfo::GetBalanceText() const
{
    return m_hasMember ? CActiveMember::MoneyText(m_balance) : QString();
}

QString CComputerInfo::GetAmountText() const
{
    return m_hasMember ? CActiveMember::MoneyText(m_amount) : QString();
}

QString CComputerInfo::GetPayTypeText() const
{
    return m_hasMember ? CActiveMember::PayTypeText(m_payType) : QString();
}

QString CComputerInfo::GetSexText() const
{
    if (!m_hasMember)
        return QString();
    return text(m_sex == 0 ? 136 : 137);
}

QString CComputerInfo::GetUserName(bool withSex) const
{
    if (withSex && !m_userName.isEmpty())
        return m_userName + QStringLiteral("(%1)").arg(text(m_sex == 0 ? 136 : 137));
    return m_userName;
}

QString CComputerInfo::GetCheckInTimeText() const
{
    // A terminal under maintenance has no member but still shows its time.
    if (!m_checkInTime.isValid() || !(m_hasMember || m_status == Maintenance))
        return QString();
    return nomi::terminals::HourMinuteText(m_checkInTime);
}

QString CComputerInfo::GetUseTimeText() const
{
    if (!(m_hasMember || m_status == Maintenance))
        return QString();
    return UseTimeText(*this, currentTime());
}

QString CComputerInfo::GetPCClassName() const
{
    return neighbours().netBar->GetPCClassName(m_pcClass);
}

int CComputerInfo::GetClassId() const
{
    return neighbours().netBar->GetUserClassId(GetClassNameText());
}

bool CComputerInfo::IsMemberClass() const
{
    return m_hasMember && neighbours().netBar->IsMemberClass(GetClassId());
}
