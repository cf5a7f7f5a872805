#pragma once
// CAppLog: the cashier program's one log, on the toolkit's CLog.
//
// Files in "<work folder>/NomiLog", old files deleted automatically, at
// most 7 kept. The option word gates the kinds of lines below; lines
// written without an option are always written. Every line passes through
// maskSecretsInText (core/log/logmask.h) before it reaches the file.

#include "platform/toolkit/log.h"

#include <QString>

// Option bits of the program log.
inline constexpr quint32 kLogCenterRequests = 0x4;     // center request URLs and texts
inline constexpr quint32 kLogSql = 0x10;               // SQL statements ("Reader:%s")
inline constexpr quint32 kLogRequestParams = 0x40;     // "P-%s:%s" per request parameter
inline constexpr quint32 kLogResponseFields = 0x10000; // "R-%s:%s" per response field
inline constexpr quint32 kLogAllOptions = 0xFFFFFFFFu;

class CAppLog : public CLog {
public:
    // The log, created on first use: folder, automatic deletion, 7 files,
    // the option from the cashier settings' LogLevel as it is at that
    // moment, then the banner. Never destroyed before the program ends
    // (every line is on disk as soon as it is written).
    static CAppLog* GetInstance();

    // Reads the program's version and writes the five banner lines.
    void WriteBanner();

    // The product version with ", " replaced by "." ("3.0.0.1").
    QString GetProductVersion() const;
    // The build comment (the build time).
    QString GetComments() const;

    // The main window's log command: all bits when the option is not all
    // bits yet, else back to the cashier settings' LogLevel. Returns whether
    // all bits are now set (the command's check mark).
    bool ToggleAllOptions();

    // Applies the LogLevel of the cashier settings (called when the
    // settings are loaded).
    void ApplyLogLevel(int logLevel);

protected:
    QString MaskText(const QString& text) const override;

private:
    CAppLog();

    QString m_productVersion;
    QString m_comments;
};
