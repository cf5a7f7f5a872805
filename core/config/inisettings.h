#pragma once
// CIniSettings: the small base of the settings classes kept in an ini file
// (private-profile semantics, GBK file, see platform/text/ini.h).
//
// Reads and writes go to the file directly, or, between BeginBatch() and
// CommitBatch(), to one copy of the file loaded once, whose changes are
// written back in a single locked, atomic replace.

#include "platform/text/ini.h"

#include <QString>

#include <memory>

class CIniSettings {
public:
    virtual ~CIniSettings();

    const QString& GetFilePath() const { return m_filePath; }

    // The integer value of the key (the default when it is missing; a value
    // that does not begin with digits reads as 0), stored in target too.
    int ReadInt(const QString& section, const QString& key, int& target, int defaultValue);
    // The string value cut to 259 characters and trimmed of white space
    // (the default when missing), stored in target too.
    QString ReadString(const QString& section, const QString& key, QString& target,
                       const QString& defaultValue = QString());
    // Writes "%d" / the text unchanged. False when the write failed.
    bool WriteInt(const QString& section, const QString& key, int value);
    bool WriteString(const QString& section, const QString& key, const QString& value);

protected:
    CIniSettings();
    void SetFilePath(const QString& path) { m_filePath = path; }

    // Bulk access: one read of the file for many keys, one write for many.
    void BeginBatch();
    // Writes the buffered changes; false when the file could not be written.
    bool CommitBatch(QString* error = nullptr);

private:
    QString m_filePath;
    std::unique_ptr<nomi::platform::IniFile> m_batch;
};
