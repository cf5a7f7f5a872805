#include "core/util/workfolder.h"

#include "platform/process/filemode.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace nomi::core {
namespace {

std::mutex g_mutex;
QString g_folder;

QString runningProgramPath() {
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

} // namespace

QString workFolderForProgram(const QString& programPath) {
    const QString programFolder = QFileInfo(programPath).absolutePath();
    QString parent = QFileInfo(programFolder).absolutePath();
    while (parent.size() > 1 && parent.endsWith(QLatin1Char('/')))
        parent.chop(1);
    return parent;
}

QString workFolder() {
    std::lock_guard lock(g_mutex);
    if (g_folder.isEmpty())
        g_folder = workFolderForProgram(runningProgramPath());
    return g_folder;
}

void setWorkFolder(const QString& folder) {
    std::lock_guard lock(g_mutex);
    g_folder = QDir::cleanPath(folder);
}

QString workPath(const QString& relative) {
    return workFolder() + QLatin1Char('/') + relative;
}

QStringList privateWorkFiles() {
    return {QStringLiteral("NomiConfig"),                   QStringLiteral("NomiConfig/Nomi.ini"),          QStringLiteral("NomiConfig/cards.txt"),
            QStringLiteral("NomiConfig/UploadInfo.dat"),    QStringLiteral("NomiConfig/QuickNote.dat"),
            QStringLiteral("NomiConfig/PendingMessages.json")};
}

QStringList privateWorkFolders() {
    return {QStringLiteral("NomiLog"),       QStringLiteral("NomiTemp"),
            QStringLiteral("NomiScan"),      QStringLiteral("CaptureImages"),
            QStringLiteral("NomiScreen"),    QStringLiteral("NomiTermLog"),
            QStringLiteral("NomiConfig/operateInfo"), QStringLiteral("NomiConfig/PendingRows")};
}

QStringList narrowWorkFolder(const QString& folder) {
    QStringList errors;
    QString error;
    for (const QString& file : privateWorkFiles()) {
        if (!nomi::platform::narrowToOwner(folder + QLatin1Char('/') + file, &error))
            errors.append(error);
    }
    for (const QString& sub : privateWorkFolders()) {
        if (!nomi::platform::narrowTreeToOwner(folder + QLatin1Char('/') + sub, &error))
            errors.append(error);
    }
    return errors;
}

} // namespace nomi::core
