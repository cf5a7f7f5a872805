#pragma once
// Closing the top-level windows of any program on an X11 display by their
// title, the way a window manager's close box does.
//
// Each window is asked, not forced: when a running window manager offers
// _NET_CLOSE_WINDOW the request goes to it, otherwise the window gets the
// WM_DELETE_WINDOW message of its own protocol. A window that takes part in
// neither is left alone (only killing its program's connection would end
// it). The program that owns a window decides what closing means, as it
// does for its close box.

#include <QString>
#include <QStringList>

#include <optional>

namespace nomi::platform {

// Asks every top-level window on the display whose title equals one of
// `titles` (ignoring case) to close. The top-level windows are the ones the
// window manager lists (_NET_CLIENT_LIST) and, without a window manager,
// the mapped children of the root window; override-redirect windows (menus,
// tooltips) are not among them. Titles are read from _NET_WM_NAME, else
// WM_NAME. `display` is an X display name; empty means $DISPLAY.
// Returns how many windows were asked, or nullopt when the display could
// not be opened.
std::optional<int> CloseX11WindowsTitled(const QStringList& titles, const QString& display = {});

} // namespace nomi::platform
