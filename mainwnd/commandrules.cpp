/*
 * Decides from one static table whether a command is enabled and whether a right check must pass
 * before it runs. The two questions are separate: IsCommandEnabled follows the row's rule, while
 * CheckCommandRight looks only at its check, right and duty fields. Options and real-name switches
 * come from a CommandContext filled beforehand, but duty and local mode are read from the cashier
 * state at each call. The hand-over test stands outside the table and also reads the local
 * consumption rows.
 */
#include "mainwnd/commandrules.h"

#include "center/cashier/currentcashier.h"
#include "core/config/cashierconfig.h"
#include "core/db/localconsumeinfo.h"
#include "core/db/nomidal.h"
#include "core/netbar/netbarconfig.h"
#include "core/rights/cashierstate.h"
#include "core/rights/operatorrights.h"
#include "mainwnd/commandids.h"
#include "realname/realnamefacade.h"

#include <QStringView>

#include <algorithm>

namespace nomi::mainwnd {

using nomi::realname::realNameFacade;

namespace {

using namespace nomi::core;

// UpdateDuty and UpdateAny differ only in the duty flag handed to UpdateCmdUI. Has asks for the
// right alone, and the rules from OnDuty onward do not use the row's right at all.
enum class Rule { Always, UpdateDuty, UpdateAny, Has, OnDuty, CreditDirect, PointCard, Scan, RealNameCard, RealNameDeregister };

struct Entry {
    UINT id;
    const char16_t* right; // null: no right
    Rule rule;
    // Blocks the command only while the local mode state is 1; state 2 matters to
    // IsHandOverPossible, not here.
    bool notInLocalMode;
    bool checkDuty;        // duty requirement of the check (when right is set)
    // When false, CheckCommandRight passes without asking even if the row names a right, as for
    // ID_POINTCARD.
    bool check;            // a Check R runs before the command
};

// The command table of the main window.
const Entry kTable[] = {
    {ID_DUTY, kRightOnOffDuty, Rule::Always, true, false, true},
    {ID_POINTCARD, kRightPointCard, Rule::PointCard, true, false, false},
    {ID_ALLCHECKOUT, kRightCredit, Rule::UpdateDuty, false, true, false},
    {ID_REGISTER, kRightRegister, Rule::UpdateDuty, false, true, true},
    {ID_CREDIT, kRightCredit, Rule::UpdateDuty, false, true, true},
    {ID_CREDITREVERSE, kRightCreditReverse, Rule::UpdateDuty, true, true, true},
    {ID_CARDCREDIT, kRightCardCredit, Rule::UpdateDuty, true, true, true},
    {ID_BUNDLETIME, kRightBundleTime, Rule::UpdateDuty, true, true, true},
    {ID_MODIFYPWD, kRightModifyPwd, Rule::UpdateDuty, false, true, true},
    {ID_CHANGESN, kRightChangeSn, Rule::UpdateDuty, true, true, true},
    {ID_MODIFYUSER, kRightModifyUser, Rule::UpdateDuty, true, true, true},
    {ID_UPGRADE, kRightUpgrade, Rule::UpdateDuty, true, true, true},
    {ID_MERGEMEMBER, kRightMergeMember, Rule::UpdateDuty, true, true, true},
    {ID_CREDITDIRECT, kRightCreditDirect, Rule::CreditDirect, true, true, true},
    {ID_USEPOINT, kRightUsePoint, Rule::UpdateDuty, true, true, true},
    {ID_BUNDLETIME2, kRightBundleTime2, Rule::UpdateDuty, true, true, true},
    {ID_ROOM, nullptr, Rule::OnDuty, false, false, false},
    {ID_OPERATIONQUERY, kRightOperationQuery, Rule::Has, true, false, false},
    {ID_SHIFTCASHQUERY, kRightCashShiftQuery, Rule::Has, true, false, false},
    {ID_CONSUMELIST, kRightConsumeList, Rule::Has, true, false, false},
    {ID_TERMCONSUME, kRightTermConsume, Rule::Has, true, false, false},
    {ID_CARDOPENCONSUME, nullptr, Rule::Always, true, false, false},
    {ID_NETBARSET, kRightNetbarSet, Rule::UpdateAny, false, false, true},
    {ID_CLIENTSET, kRightNetbarSet, Rule::UpdateAny, false, false, true},
    {ID_CONFIG, kRightConfig, Rule::UpdateAny, false, false, true},
    {ID_RETAIL, kRightRetail, Rule::UpdateDuty, false, true, true},
    {ID_SCAN1, nullptr, Rule::Scan, false, false, false},
    {ID_SCAN2, nullptr, Rule::Scan, false, false, false},
    {ID_SCAN3, nullptr, Rule::Scan, false, false, false},
    // The portal tab (toolbar): it needs the center.
    {ID_PORTAL, nullptr, Rule::Always, true, false, false},
    {ID_RN_ISSUECARD, nullptr, Rule::RealNameCard, false, false, false},
    {ID_RN_LOSECARD, nullptr, Rule::RealNameCard, false, false, false},
    {ID_RN_CHANGEPWD, nullptr, Rule::RealNameCard, false, false, false},
    {ID_RN_JOINMEMBER, nullptr, Rule::RealNameCard, false, false, false},
    {ID_RN_DEREGISTER, nullptr, Rule::RealNameDeregister, false, false, false},
};

// Returns null for an id without a row, which both callers treat as permission, so a command that
// must be restricted needs a row.
const Entry* find(UINT id)
{
    for (const Entry& e : kTable)
        if (e.id == id)
            return &e;
    return nullptr;
}

int localModeState()
{
    const auto state = cashierState();
    // Without a cashier state the answer is 0, which matches neither the 1 nor the 2 tested below.
    return state ? state->GetLocalModeState() : 0;
}

} // namespace

CommandContext CommandContext::program()
{
    // The rights pointer stays null here, which makes IsCommandEnabled use the program's own
    // rights object. The other values are a snapshot: a later option change shows only in a newly
    // built context.
    CommandContext c;
    CNetBarConfig* netBar = CNetBarConfig::GetInstance();
    c.allowCreditNegative = netBar->GetAllowCreditNegative();
    c.forbidModifyPwd = netBar->GetGintForbidModifyPwd();
    c.noModifyMember = netBar->GetGintNoModifyMember();
    c.showShiftTotalInfo = CCashierConfig::GetInstance()->GetShowShiftTotalInfo();
    c.hasPointCardRight = nomi::center::currentCashier()->HasRight(QString::fromUtf16(kRightPointCard));
    // The scan keys (Ctrl+1..3) ask the same rule as the menu.
    c.realNameScanEnabled = realNameFacade()->IsScanEnabled();
    c.realNameCardMenu = realNameFacade()->IsCardMenuEnabled();
    c.realNameDeregister = realNameFacade()->IsDeregisterEnabled();
    return c;
}

bool IsCommandEnabled(UINT id, const CommandContext& context)
{
    const Entry* e = find(id);
    if (!e)
        return true;
    // Comes before every rule, so in state 1 ID_CREDITREVERSE is off whatever the rights say,
    // while ID_CREDIT, whose flag is false, goes on to its rule.
    if (e->notInLocalMode && localModeState() == 1)
        return false;
    COperatorRights& rights = context.rights ? *context.rights : *COperatorRights::GetInstance();
    // Rows without a right give an empty view; none of them has a rule that reads it, and a new
    // row using UpdateDuty, UpdateAny or Has should name a right.
    const QStringView right = e->right ? QStringView(e->right) : QStringView();
    switch (e->rule) {
    case Rule::Always:
        return true;
    case Rule::UpdateDuty:
    case Rule::UpdateAny: {
        bool enabled = rights.UpdateCmdUI(nullptr, right, e->rule == Rule::UpdateDuty);
        // The options can only take a command away: a value of 1 disables it, and no value enables
        // what the rights refused.
        if (id == ID_MODIFYPWD && context.forbidModifyPwd == 1)
            enabled = false;
        if (id == ID_MODIFYUSER && context.noModifyMember == 1)
            enabled = false;
        return enabled;
    }
    case Rule::Has: {
        bool enabled = rights.HasRight(right);
        if (id == ID_SHIFTCASHQUERY && context.showShiftTotalInfo == 0)
            enabled = false;
        return enabled;
    }
    case Rule::OnDuty:
        return IsCashierOnDuty();
    case Rule::CreditDirect:
        // The row's right is not consulted for enabling; it is asked for by CheckCommandRight when
        // the command is about to run.
        return context.allowCreditNegative == 1 && IsCashierOnDuty();
    case Rule::PointCard:
        // This right comes from the context, not from the rights object, so replacing
        // context.rights alone does not change the result.
        return IsCashierOnDuty() && context.hasPointCardRight;
    case Rule::Scan:
        return context.realNameScanEnabled;
    case Rule::RealNameCard:
        return IsCashierOnDuty() && context.realNameCardMenu;
    case Rule::RealNameDeregister:
        return IsCashierOnDuty() && context.realNameDeregister;
    }
    // Reached only by a rule value without a case above; a new rule left out of the switch would
    // therefore enable its commands.
    return true;
}

bool IsHandOverPossible()
{
    // Tested first, so in state 2 the local table is not read at all.
    if (localModeState() == 2)
        return false;
    const auto cashier = nomi::center::currentCashier();
    if (!cashier)
        return false;
    // A failed read goes to the duty dialog, not to the local figures
    // (which could show no row): its hand-over checks the table again and,
    // while it cannot be read, refuses and says why.
    QList<CLocalConsumeInfo> rows;
    if (!cashier->Context().Dal().GetLocalConsume(rows))
        return true;
    // One waiting row is enough to refuse, and an empty table allows the hand-over.
    return std::none_of(rows.cbegin(), rows.cend(), IsWaitingForCenter);
}

bool IsCashierOnDuty()
{
    // No cashier state counts as off duty, which disables the commands that depend on this test.
    const auto state = cashierState();
    return state && state->IsLoggedInAndOnDuty();
}

bool CheckCommandRight(UINT id, COperatorRights& rights)
{
    const Entry* e = find(id);
    if (!e || !e->check || !e->right)
        return true;
    // The duty flag comes from the row, not from its rule: ID_DUTY passes false, so its check does
    // not demand being on duty, while ID_CREDIT passes true.
    return rights.CheckRight(QStringView(e->right), e->checkDuty);
}

} // namespace nomi::mainwnd
