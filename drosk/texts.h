#pragma once
// Drosk's own texts, and the pictures that show text, come in Chinese and
// in English. The program takes the language of the system's user interface
// when it starts: English when that is English, Chinese otherwise.

#include <QString>

namespace nomi::drosk {

enum class Language { Chinese, English };

// The language of the texts shown from now on (Chinese until set).
Language textLanguage();
void setTextLanguage(Language language);

// The language the system's user interface asks for.
Language systemTextLanguage();

// The path of a picture that may show text: in English, its English
// variant "<name>-en.png" beside it when there is one, else the picture.
QString picturePath(const QString& folder, const QString& file);

// The text in the current language.
inline QString say(const QString& chinese, const QString& english)
{
    return textLanguage() == Language::English ? english : chinese;
}

} // namespace nomi::drosk
