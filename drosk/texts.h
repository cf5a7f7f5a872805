#pragma once
// Drosk's own texts, and the pictures that show text, come in Chinese and
// in English, in the language of the system's user interface (see
// platform/text/uilanguage.h).

#include "platform/text/uilanguage.h"

#include <QString>

namespace nomi::drosk {

using nomi::platform::Language;
using nomi::platform::say;
using nomi::platform::setTextLanguage;
using nomi::platform::systemTextLanguage;
using nomi::platform::textLanguage;

// The path of a picture that may show text: in English, its English
// variant "<name>-en.png" beside it when there is one, else the picture.
QString picturePath(const QString& folder, const QString& file);

} // namespace nomi::drosk
