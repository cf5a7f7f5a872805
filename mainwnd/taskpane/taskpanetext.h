#pragma once
// The texts of the task pane, without a window: the announcement page's
// address, the member and cashier texts of the member group, and the list
// of a member's last sessions from a ConsumeList answer.

#include <QDateTime>
#include <QString>

#include <functional>

class CActiveMember;
class CConsumeListMethod;

namespace nomi::mainwnd {

// The center's announcement page for the café: host, port and path of the
// main center.
QString AnnouncementUrl(const QString& host, int port, const QString& path, int netBarId);

// Text 405 filled with the member's name, account, class, ID number,
// terminal, area, check-in time (with the state text), time online,
// balance and amount used.
QString MemberPaneText(const CActiveMember& member);

// Text 449 (on duty, with the on-duty time text) or 450.
QString CashierPaneText(const QString& cashierName, bool onDuty, const QString& onDutyTimeText);

// The first two sessions of a ConsumeList answer (a session that began
// when it ended is left out), or text 598 when there is none. `ok` false
// (the request failed) gives text 598 too.
QString SessionsText(const CConsumeListMethod& answer, bool ok);

// The ConsumeList request of the sessions task for the member (type 1; the
// activation time as the begin time for a member account only), run through
// `execute`; its text as SessionsText makes it.
QString QuerySessionsText(const CActiveMember& member, const std::function<bool(CConsumeListMethod&)>& execute);

} // namespace nomi::mainwnd
