#pragma once
// The program's parts behind the main window: the views of the tab view
// (the terminal list and the online members of the terminal-server link,
// the seat layout and the messages typed at the terminals) and the frame
// services that reach the link, the local database, the center and the
// pay-card platform. Tests build the frame without them.

#include "mainwnd/mainframe.h"
#include "mainwnd/nomiview.h"

class CLocalServer;

namespace nomi::mainwnd {

// The views of the link's lists. The online-member view does not start the
// check thread: the program starts it after the login.
CNomiView::Factories ProgramViews(CLocalServer* server);

// Fills the services that these parts provide (the send-message dialog, the
// terminal lookup by account, the center's clock, the point-card requests,
// the pay-card window, the stored client messages).
void AddProgramServices(MainFrameServices& services, CLocalServer* server);

} // namespace nomi::mainwnd
