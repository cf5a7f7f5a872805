#include "center/cashier/pendingjournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

#include <fcntl.h>
#include <unistd.h>

namespace nomi::center {

namespace {

// Syncs a folder, so that a rename or removal in it survives a power cut.
bool syncFolder(const QString& folder)
{
    const QByteArray name = QFile::encodeName(folder);
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Writes the bytes to the path through a new file that is synced and then
// renamed over it, and syncs the folder.
bool saveWhole(const QString& path, const QByteArray& bytes)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Not committed, the new file is removed and the journal left as it was.
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0)
        return false;
    if (!file.commit())
        return false;
    return syncFolder(folder);
}

} // namespace

PendingJournal::Contents PendingJournal::read(const QDateTime& now) const
{
    Contents contents;
    QFile file(m_path);
    if (!file.exists())
        return contents;
    QJsonParseError parsed{};
    QJsonDocument doc;
    if (!file.open(QIODevice::ReadOnly)) {
        contents.problem = file.errorString();
    } else {
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            contents.problem = file.errorString();
        } else {
            doc = QJsonDocument::fromJson(bytes, &parsed);
            if (parsed.error != QJsonParseError::NoError)
                contents.problem = QStringLiteral("%1 at byte %2").arg(parsed.errorString()).arg(parsed.offset);
            else if (!doc.isArray())
                contents.problem = QStringLiteral("not a list of entries");
        }
        file.close();
    }
    if (contents.problem.isEmpty()) {
        contents.entries = doc.array();
        return contents;
    }
    // Not read: kept as it is under a name of its own, and the journal
    // starts anew. Should even that fail, the file stays and nothing may
    // be written over it.
    const QString aside = sideName(QStringLiteral("unreadable"), now, QStringLiteral("yyyyMMdd-HHmmss"));
    if (QFile::rename(m_path, aside)) {
        syncFolder(QFileInfo(m_path).absolutePath());
        contents.movedTo = aside;
    } else {
        contents.writable = false;
    }
    return contents;
}

bool PendingJournal::write(const QJsonArray& entries) const
{
    if (entries.isEmpty()) {
        if (!QFile::exists(m_path))
            return true;
        if (!QFile::remove(m_path))
            return false;
        syncFolder(QFileInfo(m_path).absolutePath());
        return true;
    }
    return saveWhole(m_path, QJsonDocument(entries).toJson(QJsonDocument::Indented));
}

QString PendingJournal::setAside(const QJsonObject& entry, const QString& reason, const QDateTime& now) const
{
    QJsonObject refused = entry;
    refused.insert(QStringLiteral("refusedAt"), now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    refused.insert(QStringLiteral("refusedReason"), reason);
    const QString path = sideName(QStringLiteral("refused"), now, QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    if (!saveWhole(path, QJsonDocument(QJsonArray{refused}).toJson(QJsonDocument::Indented)))
        return {};
    return path;
}

QString PendingJournal::sideName(const QString& tag, const QDateTime& now, const QString& timeFormat) const
{
    const QFileInfo info(m_path);
    const QString stem = info.absolutePath() + u'/' + info.completeBaseName() + u'.' + tag + u'-'
        + now.toString(timeFormat);
    QString name = stem + QStringLiteral(".json");
    for (int n = 2; QFile::exists(name); ++n)
        name = stem + QStringLiteral("-%1.json").arg(n);
    return name;
}

} // namespace nomi::center
