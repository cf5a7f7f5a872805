/*
 * Turns plain values, a member object and a session answer into strings for a task pane, touching
 * no widget. Worded texts come from a numbered lookup that carries a Chinese fallback. For the
 * sessions, QuerySessionsText fills a request, lets the caller's function run it, and passes the
 * same object, now holding the answer, to SessionsText for layout.
 */
#include "mainwnd/taskpane/taskpanetext.h"

#include "center/commands/commands.h"
#include "core/text/stringcontainer.h"
#include "core/util/centertime.h"
#include "core/util/textformat.h"
#include "terminals/activemember.h"

namespace nomi::mainwnd {

QString AnnouncementUrl(const QString& host, int port, const QString& path, int netBarId)
{
    // Each arg call fills the lowest marker still open, so the calls must follow the order of the
    // numbers.
    return QStringLiteral("http://%1:%2/%3/advertiseplay/advertise.jsp?netBarId=%4&posId=4&colCount=2")
        .arg(host)
        .arg(port)
        .arg(path)
        .arg(netBarId);
}

QString MemberPaneText(const CActiveMember& m)
{
    QString checkin = m.GetCheckinTimeText();
    // The state is added to a non-empty check-in text only; otherwise the pane would show a lone
    // pair of parentheses.
    if (!checkin.isEmpty())
        checkin += QStringLiteral("(%1)").arg(m.GetStateText());
    // The ten arguments fill the %s places by position, so a changed text 405 has to keep this
    // order.
    return nomi::util::formatText(
        LoadFormat(405, QStringLiteral("姓名:%s\r\n账号:%s\r\n用户级别:%s\r\n证件号码:%s\r\n\r\n\r\n电脑名称:%s\r\n"
                                       "机器区域:%s\r\n使用时间:%s\r\n使用时长:%s\r\n\r\n\r\n可用金额:%s\r\n消费金额:%s\r\n\r\n")),
        m.GetDisplayName(false), m.netId, m.userClassName, m.idNumber, m.termId, m.GetPCClassName(), checkin,
        m.GetUseTimeText(), m.GetRemainAmountText(), m.GetAmountText());
}

QString CashierPaneText(const QString& cashierName, bool onDuty, const QString& onDutyTimeText)
{
    if (onDuty)
        return nomi::util::formatText(LoadFormat(449, QStringLiteral("\r\n收银员:%s\r\n\r\n上班时间:%s\r\n\r\n")),
                                      cashierName, onDutyTimeText);
    return nomi::util::formatText(LoadFormat(450, QStringLiteral("\r\n收银员:%s\r\n\r\n您还没上班，请先上班!\r\n\r\n")),
                                  cashierName);
}

QString SessionsText(const CConsumeListMethod& answer, bool ok)
{
    QString text;
    int listed = 0;
    // Records left out do not use up the limit of two: if the first of three has equal times, the
    // second and third are listed. With ok false the loop never runs and listed stays 0.
    for (int i = 0; ok && i < answer.GetRecordCount() && listed < 2; ++i) {
        const QString begin = answer.RecordText(i, QStringLiteral("beginTime"));
        const QString end = answer.RecordText(i, QStringLiteral("endTime"));
        if (begin == end)
            continue;
        if (listed > 0)
            text += QStringLiteral("\r\n");
        text += LoadTextOr(428, QStringLiteral("开始时间：")) + nomi::core::CenterShortTimeText(begin, false) +
                QStringLiteral("\r\n");
        text += LoadTextOr(429, QStringLiteral("结束时间：")) + nomi::core::CenterShortTimeText(end, false) +
                QStringLiteral("\r\n");
        text += LoadTextOr(382, QStringLiteral("电脑名称：")) + answer.GetBusinessName(i) + QStringLiteral("\r\n");
        ++listed;
    }
    if (listed == 0)
        return LoadTextOr(598, QStringLiteral("没有上机记录。\r\n\r\n"));
    return text;
}

QString QuerySessionsText(const CActiveMember& member, const std::function<bool(CConsumeListMethod&)>& execute)
{
    CConsumeListMethod list;
    list.SetInt(QStringLiteral("consumeType"), 1);
    if (member.IsMember() && member.activationTime.isValid())
        list.SetText(QStringLiteral("beginTime"), member.activationTime.toString(QStringLiteral("yyyyMMddHHmmss")));
    list.SetInt(QStringLiteral("memberId"), member.memberId);
    // An empty std::function would throw when called, so it is tested first and counts as a failed
    // request.
    const bool sent = execute && execute(list);
    return SessionsText(list, sent && list.GetStatus() == 0);
}

} // namespace nomi::mainwnd
