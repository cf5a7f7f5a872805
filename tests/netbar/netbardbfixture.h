#pragma once
// The fixture of the configuration tests on the private server: a database
// of the test program's own with the café's base tables, emptied before
// each test, an ini file and key folder in a temporary folder, and the log
// lines of the configuration code captured.

#include "core/db/nomidal.h"
#include "dbfixture.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class NetBarDbTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    dbtest::ScratchDatabase& db() { return *s_db; }
    QString ini() const { return m_dir.filePath(QStringLiteral("Nomi.ini")); }

    // Adds a systemconfig row.
    void seed(const char* key, int v1, int v2, const QString& v3, const char* type = "others");
    void seedText(const char* key, const QString& v3) { seed(key, 0, 0, v3); }
    void seedNumber(const char* key, int v1, int v2 = 0) { seed(key, v1, v2, QString()); }
    // A row as "keyType|keyName|keyValue1|keyValue2|keyValue3" ("<none>"
    // when there is no row).
    QString row(const char* key);
    QString value3(const char* key);
    // Number of rows with that key.
    int rows(const char* key);
    // The log lines written since the test began (or the last clear).
    QStringList log() const { return m_log; }
    void clearLog() { m_log.clear(); }

    static dbtest::ScratchDatabase* s_db;
    std::unique_ptr<CNomiDAL> m_dal;
    QTemporaryDir m_dir;
    QStringList m_log;
    int m_nextKeyId = 1;
};
