#pragma once
// Inside local mode: the environment with its defaults filled in, the texts
// and the main window's notice.

#include "center/localmode/localmode.h"

namespace nomi::center::localmode {

CNomiDAL* dalOf(const LocalModeEnvironment& env);
CNetBarConfig* netBarConfigOf(const LocalModeEnvironment& env);
CCashierConfig* cashierConfigOf(const LocalModeEnvironment& env);
nomi::platform::Clock& clockOf(const LocalModeEnvironment& env);

// A text by number: from the UI's text container, else the built-in copy.
QString localModeText(const LocalModeEnvironment& env, int id);

// Tells the main window (through the UI hook) when there is one.
void notifyMainWindow(const LocalModeEnvironment& env, bool centerDown);

} // namespace nomi::center::localmode
