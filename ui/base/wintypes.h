#pragma once
// The message-box styles, button ids and message numbers that the program's
// windows share, with the values the cashier system has always used.

#include "platform/winmsg/winmsg.h"

#include <QtGlobal>

namespace nomi::ui {

using nomi::platform::HWND;
using nomi::platform::LPARAM;
using nomi::platform::UINT;
using nomi::platform::WM_APP;
using nomi::platform::WPARAM;
// Colours are 0x00BBGGRR values.
using COLORREF = quint32;

// Button (command) ids and dialog results.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Message-box style flags.
inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_RETRYCANCEL = 0x5;
inline constexpr UINT MB_ICONHAND = 0x10;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONSTOP = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONASTERISK = 0x40;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr UINT MB_ICONMASK = 0xF0;
inline constexpr UINT MB_DEFBUTTON1 = 0x0;
inline constexpr UINT MB_DEFBUTTON2 = 0x100;

// Window and static-control styles.
using DWORD = quint32;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD SS_LEFT = 0x0000;
inline constexpr DWORD SS_CENTER = 0x0001;
inline constexpr DWORD SS_RIGHT = 0x0002;
inline constexpr DWORD SS_NOPREFIX = 0x0080;
inline constexpr DWORD SS_NOTIFY = 0x0100;
// Combo-box styles (the low two bits).
inline constexpr DWORD CBS_SIMPLE = 0x0001;
inline constexpr DWORD CBS_DROPDOWN = 0x0002;
inline constexpr DWORD CBS_DROPDOWNLIST = 0x0003;

// Window messages used by the toolkit.
// Reply link of a pop-up notice: posted to the main window, wParam = the
// link's command id.
inline constexpr UINT WM_APP_REPLY_LINK = WM_APP + 1;
// A query view asks the main tab view to close its tab: wParam = the view's
// control id, lParam = the view's window handle.
inline constexpr UINT WM_APP_CLOSE_VIEW = 0x8003;

} // namespace nomi::ui
