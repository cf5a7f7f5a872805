#pragma once
// CUpdateDBThread: brings Nomi's own tables in the café database up to the
// layout this version needs. Start-up starts it and waits for it before it
// loads the settings; nothing else uses the database meanwhile.
//
// It creates Nomi's tables when they are missing, adds columns that older
// databases lack, widens two columns and clears stale online-member rows.
// Every step stands alone: a failing statement is logged and the next runs.
// A second run changes nothing but the clean-ups: a column already of its
// wider type is left alone (widening it again rebuilds the whole table).
//
// It runs on a connection of its own (a DAL made from the program's with
// NewLongReadDAL), whose statements have a bound that suits an ALTER of a
// big table (kStatementSeconds; the server ends a statement past it too):
// the first start after an upgrade may rebuild a table for minutes. Neither
// such a wait nor a failure of it tells the program's DAL anything: its
// state stays its own, so that the desk never takes the database for away
// because of the update.

#include <QHash>
#include <QSet>
#include <QString>

#include <chrono>
#include <optional>

#include "platform/toolkit/thread.h"

class CADODBConnInfo;
class CNomiDAL;

class CUpdateDBThread : public CThread {
public:
    // `dal` null: the program's CNomiDAL. `databaseName`: the database whose
    // tables are listed.
    explicit CUpdateDBThread(CNomiDAL* dal = nullptr, const QString& databaseName = QStringLiteral("NETBAR"));
    ~CUpdateDBThread() override;

    // The bound of each of its statements.
    static constexpr std::chrono::seconds kStatementSeconds{1800};
    // Another bound (tests); before Start.
    void SetStatementBound(std::chrono::seconds bound) { m_statementBound = bound; }

    bool TableExists(const QString& table);
    bool ColumnExists(const QString& table, const QString& column);
    bool ExecuteSQL(const QString& sql);
    void UpdateSchema();
    // The marks of the local-mode uploads (and a transactional LocalConsume).
    void UpdateLocalModeSchema();

protected:
    void Run() override;

private:
    CNomiDAL* m_dal;
    QString m_databaseName;
    std::chrono::seconds m_statementBound = kStatementSeconds;
    CADODBConnInfo* m_connInfo = nullptr;
    // The tables and columns of the database ("table" and "table.column",
    // lower case), read in one go when UpdateSchema starts and kept up to
    // date by its own statements, so that its many questions do not each
    // cost a round trip at start-up; unset outside it (or when the read
    // failed), where every question asks the database.
    struct Layout {
        QSet<QString> tables;
        QSet<QString> columns;
        // "table" -> engine; "table.column" -> its type, with " not null"
        // where it takes no nulls.
        QHash<QString, QString> engines;
        QHash<QString, QString> columnTypes;
    };
    std::optional<Layout> m_layout;
    bool readLayout();
    // ExecuteSQL for an added table or column: the layout learns it.
    void executeAdding(const QString& sql, const QString& table, const QString& column = QString());
    // Runs `sql` (a "modify" to a nullable column of `type`) unless the
    // column is missing or already is of that type.
    void widenColumn(const QString& table, const QString& column, const QString& type, const QString& sql);
};
