#include "ui/base/qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace nomi::ui {

bool InstallQtTranslations(int languageType, const QString& folder)
{
    // The locale first: whatever the machine's, a Chinese desk shows
    // Chinese month and day names, an English one English names.
    QLocale::setDefault(languageType == 0 ? QLocale(QLocale::Chinese, QLocale::China)
                                          : QLocale(QLocale::English, QLocale::UnitedStates));
    // One translator for the life of the program, reloaded on each call.
    static QTranslator* translator = nullptr;
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
    }
    if (languageType != 0)
        return false;
    auto* loaded = new QTranslator();
    const QString from = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    if (!loaded->load(QStringLiteral("qtbase_zh_CN"), from) || !QCoreApplication::installTranslator(loaded)) {
        delete loaded;
        return false;
    }
    translator = loaded;
    return true;
}

} // namespace nomi::ui
