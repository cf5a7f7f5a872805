#pragma once
// The program's edges of the real-name implementations: the card issuer's
// reader in libTolvex.so, the member dialogs, the main window with the
// online-member list and the spoken prompts, the helper programs started
// hidden, the program log and the terminal server's logout report.

#include "realname/realnameedges.h"

namespace nomi::realname {

RealNameEdges ProgramRealNameEdges(const QString& workPath);

} // namespace nomi::realname
