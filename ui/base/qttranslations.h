#pragma once
// Qt's own texts (the standard buttons of message boxes, the file dialog)
// in the program's language.

#include <QString>

namespace nomi::ui {

// Installs Qt's translation of its own texts for the language type of the
// settings (0 Chinese, 1 English), replacing one installed before. Chinese
// loads "qtbase_zh_CN" from `folder`, or from Qt's translations folder when
// it is empty; English needs none. Returns true when a translation is
// installed; without one (English, or the translations not installed)
// Qt's texts stay English.
bool InstallQtTranslations(int languageType, const QString& folder = {});

} // namespace nomi::ui
