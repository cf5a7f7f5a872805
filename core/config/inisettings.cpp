#include "core/config/inisettings.h"

#include "core/config/owneronlyfiles.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>

namespace {

// The private-profile string buffer holds 260 characters, the last one the
// terminating zero.
constexpr qsizetype kMaxValueLength = 259;

} // namespace

CIniSettings::CIniSettings() = default;

CIniSettings::~CIniSettings() = default;

int CIniSettings::ReadInt(const QString& section, const QString& key, int& target, int defaultValue) {
    target = m_batch ? m_batch->readInt(section, key, defaultValue)
                     : nomi::platform::getPrivateProfileInt(section, key, defaultValue, m_filePath);
    return target;
}

QString CIniSettings::ReadString(const QString& section, const QString& key, QString& target,
                                 const QString& defaultValue) {
    const QString value = m_batch ? m_batch->readString(section, key, defaultValue)
                                  : nomi::platform::getPrivateProfileString(section, key, defaultValue, m_filePath);
    target = value.left(kMaxValueLength).trimmed();
    return target;
}

bool CIniSettings::WriteInt(const QString& section, const QString& key, int value) {
    return WriteString(section, key, QString::number(value));
}

namespace {
std::mutex g_ownerOnlyMutex;
std::set<QString> g_ownerOnlyFiles;

bool isOwnerOnly(const QString& path) {
    std::lock_guard lock(g_ownerOnlyMutex);
    return g_ownerOnlyFiles.count(path) != 0;
}

// Before a write to a file that holds secrets: the file is made (or kept)
// readable and writable by its owner only; the atomic replace of the
// writers keeps the mode of the file it replaces.
void protectFile(const QString& filePath) {
    if (filePath.isEmpty() || !isOwnerOnly(filePath))
        return;
    const QByteArray path = QFile::encodeName(filePath);
    // Created here with the owner's rights only, so that it never exists
    // with wider ones; an existing file is narrowed.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0) {
        ::fchmod(fd, S_IRUSR | S_IWUSR);
        ::close(fd);
    }
}
} // namespace

namespace nomi::core {
void markOwnerOnlyFile(const QString& path) {
    std::lock_guard lock(g_ownerOnlyMutex);
    g_ownerOnlyFiles.insert(path);
}
} // namespace nomi::core

bool CIniSettings::WriteString(const QString& section, const QString& key, const QString& value) {
    if (m_batch)
        return m_batch->writeString(section, key, value);
    protectFile(m_filePath);
    return nomi::platform::writePrivateProfileString(section, key, value, m_filePath);
}

void CIniSettings::BeginBatch() {
    m_batch = std::make_unique<nomi::platform::IniFile>(m_filePath);
    m_batch->load();
}

bool CIniSettings::CommitBatch(QString* error) {
    if (!m_batch)
        return true;
    if (m_batch->hasUnsavedChanges())
        protectFile(m_filePath);
    const bool ok = !m_batch->hasUnsavedChanges() || m_batch->save(error);
    m_batch.reset();
    return ok;
}
