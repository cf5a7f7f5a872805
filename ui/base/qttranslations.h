#pragma once
// Qt's own widgets in the program's language: their texts (the standard
// buttons of message boxes, the file dialog, the calendar's tool tips) and
// their locale (the calendar pop-up's month and day names).

#include <QString>

namespace nomi::ui {

// Puts Qt's own widgets in the language type of the settings (0 Chinese,
// 1 English): the default locale (QLocale::setDefault) becomes Chinese
// (China) or English (United States), which the widgets made from then on
// take, and Qt's translation of its own texts is installed, replacing one
// installed before. Chinese loads "qtbase_zh_CN" from `folder`, or from
// Qt's translations folder when it is empty; English needs none. Returns
// true when a translation is installed; without one (English, or the
// translations not installed) Qt's texts stay English.
bool InstallQtTranslations(int languageType, const QString& folder = {});

} // namespace nomi::ui
