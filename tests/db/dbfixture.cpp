#include "dbfixture.h"

#include <QDir>

#include "core/db/dblog.h"
#include "platform/db/adorecordset.h"
#include "tests/support/sqlfile.h"

namespace dbtest {

QString dataSource()
{
    return qEnvironmentVariable("NOMI_DB_DSN");
}

QString rootConnectionString()
{
    return QStringLiteral("DSN=%1;SERVER=localhost;SOCKET=%2;UID=root;PWD=;")
        .arg(dataSource(), qEnvironmentVariable("NOMI_DB_SOCKET"));
}

QStringList baseSchemaStatements()
{
    QDir dir(qEnvironmentVariable("NOMI_SCHEMA_DIR"));
    QStringList out;
    for (const QString& f : dir.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name))
        out << sqlfile::statementsOfFile(dir.filePath(f));
    return out;
}

ScratchDatabase::ScratchDatabase(const QString& name, bool baseTables) : m_name(name)
{
    // Made by root; the data source's user gets rights on it alone.
    if (!m_admin.Open(rootConnectionString())) {
        m_error = m_admin.GetErrorDescription();
        return;
    }
    for (const QString& sql : {QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(name),
                               QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4").arg(name),
                               QStringLiteral("GRANT ALL PRIVILEGES ON `%1`.* TO 'nomi'@'127.0.0.1', 'nomi'@'localhost'").arg(name),
                               QStringLiteral("USE `%1`").arg(name)}) {
        if (!m_admin.Execute(sql)) {
            m_error = sql + QStringLiteral(": ") + m_admin.GetErrorDescription();
            return;
        }
    }
    if (baseTables) {
        const QStringList statements = baseSchemaStatements();
        if (statements.isEmpty()) {
            m_error = QStringLiteral("no schema statements found (NOMI_SCHEMA_DIR)");
            return;
        }
        for (const QString& sql : statements) {
            // The driver sets the connection's character set itself.
            if (sql.startsWith(QLatin1String("SET NAMES"), Qt::CaseInsensitive))
                continue;
            if (!m_admin.Execute(sql)) {
                m_error = sql.left(60) + QStringLiteral(": ") + m_admin.GetErrorDescription();
                return;
            }
        }
    }
    m_ok = true;
}

ScratchDatabase::~ScratchDatabase()
{
    if (m_admin.IsOpen())
        m_admin.Execute(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(m_name));
}

QString ScratchDatabase::connectionString() const
{
    return QStringLiteral("DSN=%1;DATABASE=%2;").arg(dataSource(), m_name);
}

QString ScratchDatabase::exec(const QString& sql, const SqlParams& params)
{
    return m_admin.Execute(sql, params) ? QString() : m_admin.GetErrorDescription();
}

QString ScratchDatabase::scalar(const QString& sql, const SqlParams& params)
{
    CADORecordset rs(&m_admin);
    if (!rs.Open(sql, params))
        return QStringLiteral("<error: %1>").arg(m_admin.GetErrorDescription());
    if (rs.IsEOF())
        return QStringLiteral("<none>");
    QString value;
    if (!rs.GetFieldValue(0, value))
        return QStringLiteral("<null>");
    return value;
}

LogCapture::LogCapture()
{
    nomi::core::setDbLogSink([this](const QString& text, quint32 option) {
        std::lock_guard lock(m_mutex);
        m_lines << QStringLiteral("%1|%2").arg(option).arg(text);
    });
}

LogCapture::~LogCapture()
{
    nomi::core::setDbLogSink({});
}

QStringList LogCapture::lines()
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

}  // namespace dbtest
