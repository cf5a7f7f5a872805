#pragma once
// Inside local mode: the environment with its defaults filled in, the texts
// and the main window's notice.

#include "center/localmode/localmode.h"

namespace nomi::center::localmode {

CNomiDAL* dalOf(const LocalModeEnvironment& env);
CNetBarConfig* netBarConfigOf(const LocalModeEnvironment& env);
CCashierConfig* cashierConfigOf(const LocalModeEnvironment& env);
nomi::platform::Clock& clockOf(const LocalModeEnvironment& env);

// The remark of a check-out row the center took as soon as it was written
// (text 592 is for one uploaded after an outage).
inline constexpr int kTextSentAtOnce = 14101;

// A text by number: from the UI's text container, else the built-in copy.
QString localModeText(const LocalModeEnvironment& env, int id);

// The last moment this desk knew the center away: when local mode was
// entered or left (or found stored at start-up), at first this program's
// start, before which nothing is known here. A check-out row written then
// or before is uploaded "after the outage".
void noteCenterAway(const LocalModeEnvironment& env);
QDateTime centerLastKnownAway();

// Tells the main window (through the UI hook) when there is one.
void notifyMainWindow(const LocalModeEnvironment& env, bool centerDown);

} // namespace nomi::center::localmode
