// The fast lane's command grammar as one table: the text typed, the state
// of the program (mode, the online members, the lookup dialog's answer, the
// tab view's opening of an account, the credit right) and the actions the
// command took, in order. Opening the member of an account or terminal is
// the tab view's and is tested with the view.

#include "mainwnd/fastlane/fastlanecommand.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace nomi::mainwnd;

namespace {

// Stands in for the program: a case sets the state fields, and the calls made by the command are
// written to actions as text. The plain queries (list active, mode, activation, online member,
// failed lookup) record nothing, so the expected lists don't show when or how often the command
// asks them.
struct RecordingHost : IFastlaneHost {
    // The program's state.
    bool listActive = false;
    // The table uses 0 as normal mode and 1 as local mode.
    int mode = 0;
    bool activation = false;
    bool right = true;
    std::map<QString, OnlineMemberRef> online; // by account
    // There are three answers: no value is a cancelled dialog, an empty string is a dialog left
    // with nothing chosen, and otherwise it is the chosen account. The table needs the first two
    // apart: after "?0039" the command box gets the focus for an empty string but not for a
    // cancel.
    std::optional<QString> lookup;            // the lookup dialog: nothing = cancelled
    bool lookupFailed = false;                // its search could not read the database
    bool opens = true;                        // the view's opening by account succeeds
    // What the command did.
    QStringList actions;

    void record(const QString& a) { actions << a; }
    static QString b(bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); }

    bool IsTerminalListActive() override { return listActive; }
    int LocalModeState() override { return mode; }
    bool InputActivation() override { return activation; }
    // The comma records the call first and then returns the right, so a refused right still shows
    // as an action.
    bool CheckCreditRight() override { return record(QStringLiteral("right")), right; }
    void QuickCredit(const QString& text) override { record(QStringLiteral("credit:") + text); }
    void FocusCommandBox() override { record(QStringLiteral("focus")); }
    bool SelectTerminalById(const QString& t, bool a) override
    {
        // The three terminal selections always succeed here, so the table says nothing about a
        // terminal that isn't found. The number after the slash is the bool passed.
        return record(QStringLiteral("term:%1/%2").arg(t, b(a))), true;
    }
    bool SelectTerminalByAccount(const QString& t, bool a) override
    {
        return record(QStringLiteral("termacct:%1/%2").arg(t, b(a))), true;
    }
    bool SelectTerminalByIp(const QString& t, bool a) override
    {
        return record(QStringLiteral("termip:%1/%2").arg(t, b(a))), true;
    }
    void SelectMemberRow(const QString& t) override { record(QStringLiteral("row:") + t); }
    void HandToRealName(const QString& t, int n) override { record(QStringLiteral("realname:%1/%2").arg(t).arg(n)); }
    std::optional<OnlineMemberRef> FindOnlineByNetId(const QString& text) override
    {
        // Matches a part of the account, as "0039" does in NET000039. If several accounts match,
        // the first in the map's sorted order is returned.
        for (const auto& [account, m] : online)
            if (account.contains(text))
                return m;
        return std::nullopt;
    }
    std::optional<QString> LookUpMember(const QString& t) override
    {
        // Recorded before the answer is given, so a cancelled lookup appears in the list as well.
        record(QStringLiteral("lookup:") + t);
        return lookup;
    }
    bool LookUpFailed() override { return lookupFailed; }
    void OpenReturn(const QString& a) override { record(QStringLiteral("return:") + a); }
    bool OpenMemberByAccount(const QString& a, bool activate) override
    {
        // The attempt is recorded even when opens is false, which lets the table show what the
        // command does after a failed opening.
        record(QStringLiteral("open:%1/%2").arg(a, b(activate)));
        return opens;
    }
    // The member at the terminal: its terminal id comes back.
    bool OpenMemberAtTerminal(const QString& text, QString* terminalOut) override
    {
        record(QStringLiteral("atterm:") + text);
        for (const auto& [account, m] : online) {
            // Matches a part of the terminal id, so "039" finds T0039. On a miss the out parameter
            // is left untouched, and the caller may pass null for it.
            if (m.termId.contains(text)) {
                if (terminalOut)
                    *terminalOut = m.termId;
                return true;
            }
        }
        return false;
    }
};

// The last value is what differs in kind between the two members: true for the one the table calls
// local, false for the center's.
const OnlineMemberRef kLocal{QStringLiteral("L0012345"), QStringLiteral("A-07"), true};
// The account and the terminal id both contain "039" and "0039". The table uses this to show that
// the length of the text decides: three characters find the terminal, four look for the account.
const OnlineMemberRef kCenter{QStringLiteral("NET000039"), QStringLiteral("T0039"), false};

// The expected list must match in full, in order and number. An empty one means that no recorded
// call was made.
struct Case {
    const char* name;
    const char* typed;
    std::function<void(RecordingHost&)> setup;
    QStringList expected;
};

QStringList L(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* i : items)
        list << QString::fromUtf8(i);
    return list;
}

} // namespace

// For four or five characters the online members are searched first. "12345" finds the local
// member and is refunded at once in mode 0; "0039" finds the center's member and is refunded at
// once only in mode 1. In mode 0 it goes through the lookup, the opening and the selection of its
// terminal. Without a usable account the text is tried as a terminal, unless the lookup could not
// read the database.
TEST(FastlaneCommand, EachFormDoesWhatItsHintSays)
{
    const auto none = [](RecordingHost&) {};
    // Two online members.
    const auto withMembers = [](RecordingHost& h) {
        h.online[kLocal.netId] = kLocal;
        h.online[kCenter.netId] = kCenter;
    };
    // How to read the flags: open ends in 1 while the terminal list is not active and in 0 while
    // it is; term and termip are the other way round. In the ? form termacct ends in 1 in both
    // cases. A blank after the sign is dropped, so "? 0039" looks up "0039". The hint row starts
    // with + but ends in a bracket, so it is dropped before the credit form is considered.
    const Case cases[] = {
        // Dropped: too short, or not ending in an ASCII letter or digit.
        {"empty", "", none, {}},
        {"one character", "7", none, {}},
        {"blanks around one character", "  7  ", none, {}},
        {"ends in a sign", "NET00-", none, {}},
        {"ends in a non-ASCII letter", "账号", none, {}},
        {"a hint chosen from the list", "+上网账号 金额                               (给指定的上网账号充值，金额单位为元)",
         none, {}},

        // Credit by command: the right first, then the credit.
        {"credit", "+A1000001 19.99", none, L({"right", "credit:A1000001 19.99", "focus"})},
        {"credit without amount goes to the credit (which refuses it)", "+A1000001", none,
         L({"right", "credit:A1000001", "focus"})},
        {"credit without the right", "+A1000001 5", [](RecordingHost& h) { h.right = false; }, L({"right", "focus"})},

        // ?account: the terminal, then the lookup.
        {"question, one account chosen", "?0039",
         [](RecordingHost& h) { h.lookup = QStringLiteral("NET000039"); },
         L({"termacct:0039/1", "lookup:0039", "focus", "open:NET000039/1"})},
        {"question, one account chosen, list active", "?0039",
         [](RecordingHost& h) {
             // Only the list's state differs from the row before, and only the flag of open
             // changes with it, from 1 to 0.
             h.lookup = QStringLiteral("NET000039");
             h.listActive = true;
         },
         L({"termacct:0039/1", "lookup:0039", "focus", "open:NET000039/0"})},
        {"question, lookup cancelled", "? 0039", none, L({"termacct:0039/1", "lookup:0039"})},
        {"question, nothing chosen", "?0039", [](RecordingHost& h) { h.lookup = QString(); },
         L({"termacct:0039/1", "lookup:0039", "focus"})},

        // Backslashes.
        {"two backslashes: by IP", "\\\\ 1.23", none, L({"termip:1.23/0"})},
        {"two backslashes, list active", "\\\\23", [](RecordingHost& h) { h.listActive = true; }, L({"termip:23/1"})},
        {"one backslash: member at the terminal, then the terminal typed", "\\T003", withMembers,
         L({"atterm:T003", "term:T003/0"})},
        {"one backslash, no member there", "\\B12", withMembers, L({"atterm:B12", "term:B12/0"})},

        // Six or more: the member by account.
        {"long account", "A1000001", none, L({"open:A1000001/1"})},
        {"long account, list active: the member list stays behind", "A1000001",
         [](RecordingHost& h) { h.listActive = true; }, L({"open:A1000001/0"})},
        {"long account with activation: to the real-name interface", "NET000039",
         [](RecordingHost& h) { h.activation = true; }, L({"row:NET000039", "realname:NET000039/9"})},

        // Four or five.
        {"five, local member in normal mode: refund at once", "12345", withMembers,
         L({"right", "return:L0012345"})},
        {"five, local member without the right: nothing else", "12345",
         [&](RecordingHost& h) { withMembers(h), h.right = false; }, L({"right"})},
        {"four, center member in local mode: refund at once", "0039",
         [&](RecordingHost& h) { withMembers(h), h.mode = 1; }, L({"right", "return:NET000039"})},
        {"four, center member online in normal mode: lookup, open, select", "0039",
         [&](RecordingHost& h) { withMembers(h), h.lookup = QStringLiteral("NET000039"); },
         L({"lookup:0039", "focus", "open:NET000039/1", "termacct:NET000039/0"})},
        {"four, lookup cancelled: on as a terminal", "B012", none,
         L({"lookup:B012", "focus", "atterm:B012", "term:B012/0"})},
        {"four, the search could not read: not on as a terminal", "B012",
         [](RecordingHost& h) { h.lookupFailed = true; }, L({"lookup:B012", "focus"})},
        {"four, nothing chosen: on as a terminal", "B012", [](RecordingHost& h) { h.lookup = QString(); },
         L({"lookup:B012", "focus", "atterm:B012", "term:B012/0"})},
        {"four, opening failed: on as a terminal", "B012",
         [](RecordingHost& h) {
             // An account is chosen but can't be opened. The command then goes on with the text
             // typed, B012, and not with the chosen A1000001.
             h.lookup = QStringLiteral("A1000001");
             h.opens = false;
         },
         L({"lookup:B012", "focus", "open:A1000001/1", "atterm:B012", "term:B012/0"})},

        // Two or three: a terminal, through its member when one is there.
        {"two, no member: the terminal still", "39", none, L({"atterm:39", "term:39/0"})},
        {"three, member there: its terminal selected", "039", withMembers, L({"atterm:039", "term:T0039/0"})},
        {"two, list active", "A0", [](RecordingHost& h) { h.listActive = true; }, L({"atterm:A0", "term:A0/1"})},
    };
    for (const Case& c : cases) {
        // A new host for each row, so neither state nor actions carry over and rows can be added
        // or moved freely.
        RecordingHost host;
        c.setup(host);
        RunFastlaneCommand(QString::fromUtf8(c.typed), host);
        // Not fatal, so one wrong row doesn't hide the ones after it. The message names the row
        // and prints the actions taken.
        EXPECT_EQ(host.actions, c.expected) << c.name << ": " << host.actions.join(u' ').toStdString();
    }
}
