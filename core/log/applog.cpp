/*
 * Sets up the program's log and controls which kinds of lines it takes. The first GetInstance call
 * runs the constructor, which sets folder and options before the banner goes out as the first
 * lines. From then on the option word is the only switching state, shared by ToggleAllOptions and
 * ApplyLogLevel.
 */
#include "core/log/applog.h"

#include "core/config/cashierconfig.h"
#include "core/log/logmask.h"
#include "core/util/workfolder.h"
#include "platform/toolkit/fileversion.h"

CAppLog* CAppLog::GetInstance() {
    // Created once, thread-safe; left alive to the end so that writers in
    // exit handlers still find it.
    static CAppLog* const instance = new CAppLog;
    return instance;
}

CAppLog::CAppLog() {
    SetLogPath(nomi::core::workPath(QStringLiteral("NomiLog")));
    SetAutoDelLogFile(true);
    SetMaxLogFileNumber(7);
    SetLogOption(static_cast<quint32>(CCashierConfig::GetInstance()->GetLogLevel()));
    WriteBanner();
}

void CAppLog::WriteBanner() {
    CFileVersionInfo version;
    version.Create(nullptr);
    m_productVersion = version.GetProductVersion();
    m_productVersion.replace(QLatin1String(", "), QLatin1String("."));
    m_comments = version.GetComments();
    Write(QStringLiteral("*******************************************************"));
    Write(QStringLiteral("**                                                   **"));
    Write(QStringLiteral("**                  Nomi(%1)                     **").arg(m_productVersion));
    Write(QStringLiteral("**                                                   **"));
    Write(QStringLiteral("*******************************************************"));
}

QString CAppLog::GetProductVersion() const { return m_productVersion; }

QString CAppLog::GetComments() const { return m_comments; }

bool CAppLog::ToggleAllOptions() {
    // No flag of its own: after ApplyLogLevel sets a narrower level, the next toggle switches
    // everything on again.
    if (GetLogOption() == kLogAllOptions) {
        SetLogOption(static_cast<quint32>(CCashierConfig::GetInstance()->GetLogLevel()));
        return false;
    }
    SetLogOption(kLogAllOptions);
    return true;
}

// A level of -1 casts to 0xFFFFFFFF, which equals kLogAllOptions.
void CAppLog::ApplyLogLevel(int logLevel) { SetLogOption(static_cast<quint32>(logLevel)); }

// For example, "P-memberNo:12345678" becomes "P-memberNo:****5678".
QString CAppLog::MaskText(const QString& text) const { return nomi::core::maskSecretsInText(text); }
