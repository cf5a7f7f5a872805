#pragma once
// Lineset's own texts come in Chinese and in English, in the language of the
// system's user interface (see platform/text/uilanguage.h).

#include "platform/text/uilanguage.h"

namespace nomi::lineset {

using nomi::platform::Language;
using nomi::platform::say;
using nomi::platform::setTextLanguage;
using nomi::platform::systemTextLanguage;
using nomi::platform::textLanguage;

} // namespace nomi::lineset
