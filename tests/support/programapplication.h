#pragma once
// The application object of the widget tests: the program's own, under
// which every event the windows handle is one action of the cashier's with
// one deadline for its database work (core/db/actiondeadline.h), as in the
// program. A test whose windows run under a plain QApplication would have
// no action and could not see what a deadline does to a click.

#include "core/db/actiondeadline.h"

#include <QApplication>

namespace testsupport {

using ProgramApplication = nomi::core::db::ActionFramedApplication<QApplication>;

} // namespace testsupport
