#pragma once
// The skins of the program: a widget style and the colours of the windows
// and bars, of the edit and list fields and of a selection, chosen by a
// command id (32833-32842). The main frame applies the one the workspace
// names; tests draw the windows in the default one.

#include "ui/base/wintypes.h"

namespace nomi::ui {

// The skin a workspace without "ApplicationLook" gets.
constexpr UINT kDefaultLook = 32838;

// Sets the application's style and palette for the skin. 32833 and unknown
// ids keep the appearance in force; false for them.
bool ApplyLook(UINT id);

// Whether the application's style and palette already are the skin's
// (false for 32833 and unknown ids).
bool IsLookInForce(UINT id);

} // namespace nomi::ui
