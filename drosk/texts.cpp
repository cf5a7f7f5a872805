#include "drosk/texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace nomi::drosk {

namespace {
Language g_language = Language::Chinese;
} // namespace

Language textLanguage() { return g_language; }

void setTextLanguage(Language language) { g_language = language; }

Language systemTextLanguage()
{
    return QLocale::system().language() == QLocale::English ? Language::English : Language::Chinese;
}

QString picturePath(const QString& folder, const QString& file)
{
    const QString picture = QDir(folder).filePath(file);
    if (textLanguage() != Language::English)
        return picture;
    const QString english = QDir(folder).filePath(QFileInfo(file).completeBaseName() + QStringLiteral("-en.png"));
    return QFile::exists(english) ? english : picture;
}

} // namespace nomi::drosk
