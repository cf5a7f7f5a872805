#include "core/config/inisettings.h"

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

bool CIniSettings::WriteString(const QString& section, const QString& key, const QString& value) {
    if (m_batch)
        return m_batch->writeString(section, key, value);
    return nomi::platform::writePrivateProfileString(section, key, value, m_filePath);
}

void CIniSettings::BeginBatch() {
    m_batch = std::make_unique<nomi::platform::IniFile>(m_filePath);
    m_batch->load();
}

bool CIniSettings::CommitBatch(QString* error) {
    if (!m_batch)
        return true;
    const bool ok = !m_batch->hasUnsavedChanges() || m_batch->save(error);
    m_batch.reset();
    return ok;
}
