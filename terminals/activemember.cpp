/*
 * Turns the stored fields of one checked-in member into display texts, decides when he is due for
 * a check and works out his cost in local mode. Class names, the automatic refund and the
 * cashier's waiting time come from neighbours(), so those results follow the current
 * configuration. A terminal's report sets status and updateTime, and the check rules below read
 * these two together.
 */
#include "terminals/activemember.h"

#include "terminals/lantorrecords.h"
#include "terminals/neighbours.h"
#include "terminals/timetexts.h"

#include "core/util/helpers.h"
#include "core/util/money.h"

#include <algorithm>
#include <limits>

using namespace nomi::terminals;
using nomi::core::IsDateTimeSet;

void CActiveMember::SetTermId(const QString& terminal)
{
    termId = terminal;
    if (terminal.isEmpty())
        isOnline = 0;
}

void CActiveMember::SetUserClassId(int classId)
{
    userClassId = classId;
    userClassName = neighbours().netBar->GetUserClassName(classId);
}

// Merges a report into the record: fields the report does not carry, such as advancePayment,
// creditProcess and pcClass, keep their values.
void CActiveMember::LoadFromTerminalRecord(const char* record)
{
    const StatusRecordFields f = StatusRecordFields::Read(record);
    termId = f.termId;
    // A report without a class (a terminal that logged in from the check-in
    // notice has not learnt it) leaves the class the list already knows.
    if (!f.userClassName.isEmpty()) {
        userClassName = f.userClassName;
        userClassId = neighbours().netBar->GetUserClassId(f.userClassName);
        // A single character is taken as a class id, not a name, and replaces the id and name just
        // set. "3" gives class 3; "0" or a letter converts to 0 and becomes class 1.
        if (f.userClassName.size() == 1) {
            const int id = f.userClassName.toInt();
            SetUserClassId(id == 0 ? 1 : id);
        }
    }
    // A check-in report may come before the terminal knows the member's
    // papers: a number the list already has is kept then.
    if (!f.personalId.isEmpty())
        idNumber = f.personalId;
    netId = f.netId;
    name = f.userName;
    amount = f.amount;
    lastRemainAmount = f.balance;
    idType = f.idType;
    netBarId = f.netBarId;
    payType = f.payType;
    sex = f.sex;
    memberId = f.memberId;
    refNo = f.refNo;
    checkinTime = f.checkInTime;
    updateTime = currentTime();
    status = 1;
    isOnline = 1;
}

bool CActiveMember::IsMember() const
{
    return neighbours().netBar->IsMemberClass(userClassId);
}

QString CActiveMember::GetPCClassName() const
{
    return neighbours().netBar->GetPCClassName(pcClass);
}

QString CActiveMember::GetSexText() const
{
    return text(sex == 0 ? 136 : 137);
}

QString CActiveMember::GetDisplayName(bool withSex) const
{
    if (!withSex)
        return name;
    return name + QStringLiteral("(%1)").arg(GetSexText());
}

QString CActiveMember::GetRemainAmountText() const
{
    return MoneyText(lastRemainAmount);
}

QString CActiveMember::GetAdvancePaymentText() const
{
    return MoneyText(advancePayment);
}

// A zero amount is shown only for a member who is online or was taken in with a payment; for
// others the text stays blank.
QString CActiveMember::GetAmountText() const
{
    if (isOnline || registerBT || amount != 0)
        return MoneyText(amount);
    return QString();
}

QString CActiveMember::GetCheckinTimeText() const
{
    if (!isOnline || !checkinTime.isValid())
        return QString();
    return nomi::terminals::HourMinuteText(checkinTime);
}

QString CActiveMember::GetActivationTimeText() const
{
    if (!isActive || !activationTime.isValid())
        return QString();
    return nomi::terminals::HourMinuteText(activationTime);
}

QString CActiveMember::GetUseTimeText() const
{
    return isOnline ? UseTimeText(*this, currentTime()) : QString();
}

// Belonging to a private room goes before the billing kind and shows even when the member is
// offline.
QString CActiveMember::GetStateText() const
{
    if (roomMemberId != 0)
        return text(556);
    return isOnline ? PayTypeText(payType) : QString();
}

QString CActiveMember::GetTermIdText() const
{
    if (!termId.isEmpty() && isActive == 0 && lastRemainAmount > 0)
        return termId + QStringLiteral("(%1)").arg(text(605));
    return termId;
}

bool CActiveMember::IsUpdateStale() const
{
    return isOnline && RoundedSecondsBetween(updateTime, currentTime()) > 390;
}

// The meaning of updateTime depends on status: in state 2 it is the moment the check falls due, in
// states 1, 3 and 4 the start of a wait. State 0 is never due.
bool CActiveMember::IsCheckDue() const
{
    const QDateTime now = currentTime();
    switch (status) {
    case 1:
        return IsUpdateStale();
    case 2:
        return !IsDateTimeSet(updateTime) || now >= updateTime;
    case 3:
        // Whole minutes count: with a wait of 5, 299 seconds give 4 and are not due, while 300
        // are.
        return !IsDateTimeSet(updateTime) || updateTime.secsTo(now) / 60 >= qint64(GetRefundWaitMinutes());
    case 4:
        return !IsDateTimeSet(updateTime) || updateTime.secsTo(now) / 60 >= 2;
    default:
        return false;
    }
}

unsigned CActiveMember::GetRefundWaitMinutes() const
{
    if (neighbours().netBar->MustAutoReturn())
        return 0;
    return unsigned(neighbours().cashier->RefundmentTime());
}

// Falls back to the stored amount when the rates are missing or malformed, the check-in time is
// not set, or an hour of the stay has rate 0.
int CActiveMember::CalcLocalCost(bool roundTo50) const
{
    if (policyInfo.isEmpty())
        return amount;
    const QString badRates = QStringLiteral("本地用户扣率信息有误,netId=%1, 扣率=%2").arg(netId, policyInfo);
    if (policyInfo.size() != 96) {
        writeLog(badRates);
        return amount;
    }
    if (!IsDateTimeSet(checkinTime))
        return amount;

    int rate[24];
    for (int h = 0; h < 24; ++h)
        rate[h] = policyInfo.mid(4 * h, 4).toInt();

    qint64 elapsed = RoundedSecondsBetween(checkinTime, currentTime());
    int hour = checkinTime.time().hour();
    qint64 offset = checkinTime.time().minute() * 60 + checkinTime.time().second();
    // Cent-seconds (seconds times cents per hour), summed exactly; divided
    // by 3600 only once at the end, so whole cents are never lost to a
    // binary fraction.
    qint64 centSeconds = 0;
    // Walks the stay hour by hour, the first part shortened by the offset. From 10:50 to 11:20 at
    // 300 and 600 cents an hour: 600 s x 300 + 1200 s x 600 = 900000, which is 250 cents. The
    // modulo carries a stay past midnight back to hour 0.
    while (elapsed > 0) {
        const int r = rate[hour % 24];
        // Text that is not a number also reads as 0. Only hours the stay touches are tested, so a
        // 0 elsewhere does no harm.
        if (r == 0) {
            writeLog(badRates);
            return amount;
        }
        const qint64 part = std::min<qint64>(3600 - offset, elapsed);
        centSeconds += part * r;
        elapsed -= part;
        offset = 0;
        ++hour;
    }
    const qint64 cents = centSeconds / 3600;
    if (!roundTo50)
        return int(cents);
    // Rounds up to the next multiple of 50: 201 becomes 250, 251 becomes 300, and 250 and 0 stay
    // as they are.
    const qint64 v = cents + 49;
    return int(v - v % 50);
}

// The cut to 8 comes before the zeros go: 1200003450 gives 00003450, then 3450. An id whose last 8
// characters are zeros gives an empty alias.
QString CActiveMember::MakeNetIdAlias(const QString& id)
{
    QString alias = id.right(8);
    int zeros = 0;
    while (zeros < alias.size() && alias.at(zeros) == QLatin1Char('0'))
        ++zeros;
    return alias.mid(zeros);
}

QString CActiveMember::YuanText(unsigned cents)
{
    return nomi::core::Money::FromCents(cents).ToText(cents % 100 == 0 ? 0 : 1);
}

QString CActiveMember::MoneyText(int cents)
{
    return nomi::core::MoneyText(cents);
}

QString CActiveMember::PayTypeText(int payType)
{
    switch (payType) {
    case 0: return text(140);
    case 1: return text(138);
    case 2: return text(139);
    default: return QString();
    }
}
