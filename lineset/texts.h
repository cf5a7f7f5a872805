#pragma once
// Lineset's own texts come in Chinese and in English. The program takes the
// language of the system's user interface when it starts: English when that
// is English, Chinese otherwise.

#include <QString>

namespace nomi::lineset {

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

} // namespace nomi::lineset
