#include "drosk/texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace nomi::drosk {

QString picturePath(const QString& folder, const QString& file)
{
    const QString picture = QDir(folder).filePath(file);
    if (textLanguage() != Language::English)
        return picture;
    const QString english = QDir(folder).filePath(QFileInfo(file).completeBaseName() + QStringLiteral("-en.png"));
    return QFile::exists(english) ? english : picture;
}

} // namespace nomi::drosk
