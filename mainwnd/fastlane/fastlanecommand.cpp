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
    host.OpenMemberAtTerminal(text, &terminal);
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
    // A search that could not read ends the command: the text is not taken
    // for a terminal because no account was found.
    if (!chosen && host.LookUpFailed())
        return (host.FocusCommandBox(), true);
    if (!chosen)
        return (host.FocusCommandBox(), false);
    host.FocusCommandBox();
    if (chosen->isEmpty() || !host.OpenMemberByAccount(*chosen, !listActive))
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
            host.OpenMemberByAccount(*chosen, !listActive);
        return;
    }
    if (first == u'\\') {
        if (text.size() > 1 && text.at(1) == u'\\') {
            host.SelectTerminalByIp(text.mid(2).trimmed(), listActive);
            return;
        }
        const QString terminal = text.mid(1).trimmed();
        host.OpenMemberAtTerminal(terminal, nullptr);
        host.SelectTerminalById(terminal, listActive);
        return;
    }
    const qsizetype n = text.size();
    if (n >= 6) {
        if (host.InputActivation()) {
            host.SelectMemberRow(text);
            host.HandToRealName(text, int(n));
        } else {
            host.OpenMemberByAccount(text, !listActive);
        }
        return;
    }
    if (n >= 4 && shortAccountCommand(host, text, listActive))
        return;
    terminalCommand(host, text, listActive);
}

} // namespace nomi::mainwnd
