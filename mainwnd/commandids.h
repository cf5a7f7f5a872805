/*
 * Gives the main window's commands, messages and timer their fixed numbers, shared by whatever
 * sends them and whatever handles them. The command rules look their table rows up by these ids,
 * and an id without a row there counts as enabled and needs no right check.
 */
#pragma once
// Command ids of the main menu (menu 127), the main toolbar (toolbar 127)
// and the accelerators of the main window.

#include "ui/base/wintypes.h"

namespace nomi::mainwnd {

using nomi::ui::UINT;

// The fixed underlying type lets the ids convert to UINT without a cast. Values must stay
// distinct, because the rule lookup stops at the first row with a matching id.
enum Command : UINT {
    ID_DUTY = 32850,
    ID_POINTCARD = 33115,
    ID_ALLCHECKOUT = 33068,
    ID_APP_EXIT = 57665,
    ID_REGISTER = 32880,
    ID_CREDIT = 32882,
    ID_CREDITREVERSE = 32899,
    ID_CARDCREDIT = 32960,
    ID_BUNDLETIME = 32932,
    ID_MODIFYPWD = 32930,
    ID_CHANGESN = 32934,
    ID_MODIFYUSER = 32911,
    ID_UPGRADE = 32942,
    ID_MERGEMEMBER = 33067,
    ID_CREDITDIRECT = 33103,
    ID_USEPOINT = 33012,
    ID_BUNDLETIME2 = 33089,
    ID_ROOM = 33123,
    ID_OPERATIONQUERY = 32956,
    ID_SHIFTCASHQUERY = 32954,
    ID_CONSUMELIST = 32939,
    ID_TERMCONSUME = 32940,
    ID_CARDOPENCONSUME = 33112,
    ID_SHORTMSGQUERY = 33050,
    ID_NETBARSET = 32919,
    ID_CLIENTSET = 32995,
    ID_CONFIG = 32918,
    ID_REALNAME_SET = 32992,
    ID_SCAN1 = 32950,
    ID_SCAN2 = 32951,
    ID_SCAN3 = 32952,
    ID_RN_ISSUECARD = 32973,
    ID_RN_LOSECARD = 32974,
    ID_RN_CHANGEPWD = 32975,
    ID_RN_JOINMEMBER = 32976,
    ID_RN_DEREGISTER = 32977,
    ID_CALC = 32875,
    ID_NOTEPAD = 32876,
    ID_SEATLAYOUT = 33036,
    ID_SEAT_LOCK = 33028,
    ID_SEAT_EDIT = 33027,
    ID_SEAT_LOAD = 33030,
    ID_SEAT_MENU = 33122,
    ID_PRINTTEMPLATES = 33060,
    ID_VOICETEMPLATE = 33078,
    ID_LOGFOLDER = 32985,
    ID_FULLLOG = 33057,
    ID_HELPDOC = 33048,
    ID_PORTAL = 33107,
    ID_HELPCENTER = 33016,
    ID_APP_ABOUT = 57664,
    ID_REFRESH = 33092,
    ID_IDENTITY = 33108,
    ID_RETAIL = 32997,
    ID_TOGGLE_TASKPANE = 32817,
    ID_TOGGLE_OUTPUTBAR = 32816,
    ID_TOGGLE_FASTLANE = 32856,
    ID_TOGGLE_STATUSBAR = 59393,
    // The two ends of an inclusive range of ten ids, 32833 to 32842; keep new commands out of it.
    ID_LOOK_FIRST = 32833,
    ID_LOOK_LAST = 32842,
};

// Main-window messages.
inline constexpr UINT WM_APP_SENDMESSAGE = 0x8001;    // WM_APP+1
inline constexpr UINT WM_APP_REMOVETAB = 0x8003;      // WM_APP+3 (tab view)
// Shares 0x8003 with WM_APP_REMOVETAB, so the number alone does not identify the message: the
// receiving window decides its meaning, and neither may be posted to the other's window.
inline constexpr UINT WM_APP_TRIMMEMORY = 0x8003;     // WM_APP+3 (frame)
inline constexpr UINT WM_APP_DEFERREDUSER = 0x8004;   // WM_APP+4
inline constexpr UINT WM_APP_OPERATIONRECORD = 0x8005; // WM_APP+5 (output bar)
inline constexpr UINT WM_APP_SETNETID = 0x8006;       // WM_APP+6
inline constexpr UINT WM_APP_LOCALMODE = 0x8007;      // WM_APP+7
inline constexpr UINT WM_APP_PAYCARD = 0x8008;        // WM_APP+8
inline constexpr UINT WM_REALNAME = 0x464;
inline constexpr UINT WM_CARD_ARRIVED = 1225;
inline constexpr UINT WM_CARD_1226 = 1226;
inline constexpr UINT WM_CARD_1227 = 1227;

inline constexpr int kHealthTimerId = 1000;

} // namespace nomi::mainwnd
