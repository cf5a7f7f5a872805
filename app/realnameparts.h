#pragma once
// The program's edges of the real-name implementations: the card issuer's
// reader in libTolvex.so, the member dialogs, the current member, the main
// window with the online-member list and the spoken prompts, the helper
// programs started hidden, the program log and the terminal server's logout
// report and forced check-out. They tie the real-name core (realname/) to
// the floors above it; the application installs them at start-up.

#include "app/missingparts.h"
#include "realname/realnameedges.h"

namespace nomi::realname {

// The card issuer's reader opens `cardIssuerLibrary` (by name, as the
// program's: the dynamic loader finds it) when it is first used.
RealNameEdges ProgramRealNameEdges(const QString& workPath,
                                   const QString& cardIssuerLibrary = QString::fromLatin1(nomi::app::kCardIssuerLibrary));

} // namespace nomi::realname
