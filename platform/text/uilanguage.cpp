/*
 * Keeps one text language for the whole process; the system's language is only reported here and
 * takes effect once a caller passes it to the setter.
 */
#include "platform/text/uilanguage.h"

#include <QLocale>

namespace nomi::platform {

namespace {
Language g_language = Language::Chinese;
} // namespace

Language textLanguage() { return g_language; }

void setTextLanguage(Language language) { g_language = language; }

Language systemTextLanguage()
{
    return QLocale::system().language() == QLocale::English ? Language::English : Language::Chinese;
}

} // namespace nomi::platform
