// Placeholder until the transport between processes is in: windows of other
// processes are not reachable.
#include "platform/winmsg/messagecore.h"

namespace nomi::platform::winmsg_detail {

bool remoteSend(HWND, UINT, WPARAM, LPARAM, int, LRESULT*) { return false; }
bool remotePost(HWND, UINT, WPARAM, LPARAM) { return false; }
bool remoteIsWindow(HWND) { return false; }
HWND remoteFindWindow(const QString&) { return 0; }
bool publishClass(const QString&) { return true; }
void withdrawClass(const QString&) {}

} // namespace nomi::platform::winmsg_detail
