#include "mainwnd/fastlane/fastlanecommand.h"

namespace nomi::mainwnd {

namespace {

bool isAsciiAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

void terminalCommand(IFastlaneHost& host, const QString& text, bool listActive)
{
    QString terminal = text;
    OpenMemberAtTerminal(host, text, &terminal);
    host.SelectTerminalById(terminal, listActive);
}

// Four or five characters; true when the command is done, false to go on
// as for a terminal.
bool shortAccountCommand(IFastlaneHost& host, const QString& text, bool listActive)
{
    if (const auto found = host.FindOnlineByNetId(text); found && (host.LocalModeState() == 1 || found->isLocal)) {
        if (host.CheckCreditRight())
            host.OpenReturn(found->netId);
        return true;
    }
    const std::optional<QString> chosen = host.LookUpMember(text);
    if (!chosen)
        return (host.FocusCommandBox(), false);
    host.FocusCommandBox();
    if (chosen->isEmpty() || !OpenMemberByAccount(host, *chosen, !listActive))
        return false;
    host.SelectTerminalByAccount(*chosen, listActive);
    return true;
}

} // namespace

void RunFastlaneCommand(const QString& typed, IFastlaneHost& host)
{
    const QString text = typed.trimmed();
    if (text.size() < 2 || !isAsciiAlnum(text.back()))
        return;
    const bool listActive = host.IsTerminalListActive();
    const QChar first = text.front();
    if (first == u'+') {
        // A credit by command takes the same right as the credit menu.
        if (host.CheckCreditRight())
            host.QuickCredit(text.mid(1));
        host.FocusCommandBox();
        return;
    }
    if (first == u'?') {
        const QString tail = text.mid(1).trimmed();
        host.SelectTerminalByAccount(tail, true);
        const std::optional<QString> chosen = host.LookUpMember(tail);
        if (!chosen)
            return;
        host.FocusCommandBox();
        if (!chosen->isEmpty())
            OpenMemberByAccount(host, *chosen, !listActive);
        return;
    }
    if (first == u'\\') {
        if (text.size() > 1 && text.at(1) == u'\\') {
            host.SelectTerminalByIp(text.mid(2).trimmed(), listActive);
            return;
        }
        const QString terminal = text.mid(1).trimmed();
        OpenMemberAtTerminal(host, terminal, nullptr);
        host.SelectTerminalById(terminal, listActive);
        return;
    }
    const qsizetype n = text.size();
    if (n >= 6) {
        if (host.InputActivation()) {
            host.SelectMemberRow(text);
            host.HandToRealName(text, int(n));
        } else {
            OpenMemberByAccount(host, text, !listActive);
        }
        return;
    }
    if (n >= 4 && shortAccountCommand(host, text, listActive))
        return;
    terminalCommand(host, text, listActive);
}

bool OpenMemberByAccount(IFastlaneHost& host, const QString& account, bool activate)
{
    if (activate)
        host.ActivateMemberList();
    host.SelectMemberRow(account);
    if (const auto found = host.FindOnlineByNetId(account); found && (found->isLocal || host.LocalModeState() == 1)) {
        if (host.CheckCreditRight())
            host.OpenReturn(found->netId);
        return true;
    }
    const std::optional<FastlaneCenterMember> member = host.QueryCenterMember(account);
    if (!member)
        return false;
    if (!host.CheckCreditRight())
        return true;
    if (member->isMember && !host.IsOnline(member->memberId))
        host.OpenCredit(account);
    else
        host.OpenReturn(account);
    return true;
}

bool OpenMemberAtTerminal(IFastlaneHost& host, const QString& text, QString* terminalOut)
{
    const std::optional<FastlaneMember> found = host.FindOnlineByTerminal(text);
    if (!found)
        return false;
    if (terminalOut)
        *terminalOut = found->termId;
    return OpenMemberByAccount(host, found->netId, false);
}

} // namespace nomi::mainwnd
