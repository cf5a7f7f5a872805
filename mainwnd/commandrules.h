#pragma once
// Which main-window commands are enabled, and the right check that runs
// before a command, by the cashier's rights, duty and local mode and by the
// café's options. One table: the menu, the toolbar and the tests read it.

#include "ui/base/wintypes.h"

#include <QString>

class COperatorRights;

namespace nomi::mainwnd {

// What the rules read besides the rights object and the cashier state
// (core::cashierState: on duty, LocalModeState).
struct CommandContext {
    COperatorRights* rights = nullptr; // null: the program's
    int allowCreditNegative = 0;       // from the login answer
    int forbidModifyPwd = 0;           // net-bar option gintforbidmodifypwd
    int noModifyMember = 0;            // net-bar option gintnomodifymember
    int showShiftTotalInfo = 1;        // [ShiftSet] ShowShiftTotalInfo
    bool hasPointCardRight = false;    // CCurrentCashier::HasRight("NOMIP_POINTCARD")
    bool realNameScanEnabled = false;  // CRealName::IsScanEnabled
    bool realNameCardMenu = false;     // CRealName::IsCardMenuEnabled
    bool realNameDeregister = false;   // CRealName::IsDeregisterEnabled

    // The program's values.
    static CommandContext program();
};

// The update rule of the command (true: enabled). Commands without a rule
// are enabled.
bool IsCommandEnabled(nomi::ui::UINT id, const CommandContext& context);

// The right check before the command (with the boss-password fallback where
// the command has one); true for commands without a check.
bool CheckCommandRight(nomi::ui::UINT id, COperatorRights& rights);

// The cashier is logged in and on duty (the program's cashier state).
bool IsCashierOnDuty();

// The duty command may hand the shift over: not in local-mode recovery
// (LocalModeState 2) and no local consumption row waiting for the center
// (a row the center refused by its answer waits for nothing).
bool IsHandOverPossible();

} // namespace nomi::mainwnd
