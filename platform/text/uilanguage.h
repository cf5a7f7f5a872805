#pragma once
// The language of a small program that carries its own texts in Chinese
// and in English (Drosk, Lineset): it takes the language of the system's
// user interface when it starts, English when that is English, Chinese
// otherwise. The cashier program itself reads its texts from the text
// containers instead.

#include <QString>

namespace nomi::platform {

enum class Language { Chinese, English };

// The language of the texts shown from now on (Chinese until set).
Language textLanguage();
void setTextLanguage(Language language);

// The language the system's user interface asks for.
Language systemTextLanguage();

// The text in the current language.
inline QString say(const QString& chinese, const QString& english)
{
    return textLanguage() == Language::English ? english : chinese;
}

} // namespace nomi::platform
