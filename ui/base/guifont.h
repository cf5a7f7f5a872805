#pragma once
// Fonts made from the system's default GUI font, and the clipboard.

#include <QFont>
#include <QString>

namespace nomi::ui {

// The default GUI font with a character height of `size` pixels, the given
// weight (100..900, 400 normal, 700 bold) and underline.
QFont CreateGuiFont(int size, int weight, bool underline = false);

// Puts the text on the clipboard; true when the clipboard took it.
bool CopyTextToClipboard(const QString& text);

} // namespace nomi::ui
