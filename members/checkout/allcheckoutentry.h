#pragma once
// The one way into the emergency whole-house check-out (CDlgAllCheckOut).
// The check-out locks every screen and pays refunds, so every entry asks
// the boss password (CDlgBossPwd) first, each time: the main frame's menu
// command, the login window's button and the net-bar configuration
// dialog's button all call OpenAllCheckOut and nothing else.
//
// Before the login the terminal-server link and the online-member list are
// not up yet; then the caller passes bringTerminalLinkUp, which starts both
// (the caller makes it run once in the program's life), so that the
// terminals are told and the check-out finds the members online.
//
// UI thread only.

#include <functional>

class QWidget;

namespace nomi::members {

// Asks the boss password over `parent`; with it, brings the terminal link
// up (when given) and shows the all check-out modally. True when the
// dialog was shown.
bool OpenAllCheckOut(QWidget* parent, const std::function<void()>& bringTerminalLinkUp = {});

} // namespace nomi::members
