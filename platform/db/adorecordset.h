#pragma once
// CADORecordset: the rows of one query on a CADODatabase.
//
// Open runs the query with its bound parameters and reads the whole result;
// the current row is the first. Fields are read by column name (as the
// result names it, an alias included, without regard to case) or by index.
// A read gives true when the value was read and leaves the out value
// untouched otherwise: NULL, a missing column, no current row, or a value
// that does not convert (text that is not a number into an int, a date into
// an int, a number out of range, an invalid or zero date into a date-time).
//
// Integer columns are fetched as numbers, everything else as text (dates
// as "yyyy-MM-dd HH:mm:ss").
//
// A result whose columns come from one table is updatable: AddNew or Edit,
// SetFieldValue, then Update stores the row; Delete removes the current row.
// The row is found again by the table's primary key when the result holds
// it, otherwise by all of its column values. The table and column each
// result column comes from are in the result's own description.

#include <QAnyStringView>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

#include "platform/db/resultrows.h"
#include "platform/db/sqlvalues.h"

class CADODatabase;

class CADORecordset {
public:
    explicit CADORecordset(CADODatabase* database);
    virtual ~CADORecordset();

    CADORecordset(const CADORecordset&) = delete;
    CADORecordset& operator=(const CADORecordset&) = delete;

    // Runs the query. True when it ran; the rows are then available and the
    // current row is the first (EOF when there are none). On failure the
    // database's GetErrorDescription tells why.
    bool Open(const QString& sql, const SqlParams& params = {});
    void Close();
    bool IsOpen() const { return m_open; }

    unsigned GetRecordCount() const { return unsigned(m_rows.rows); }
    int GetFieldCount() const { return int(m_rows.columnCount()); }
    QString GetFieldName(int index) const;

    bool IsEOF() const { return !m_open || m_current >= m_rows.rows; }
    bool IsEof() const { return IsEOF(); }
    bool IsBOF() const { return !m_open || m_rows.rows == 0; }
    void MoveFirst() { m_current = 0; }
    void MoveNext()
    {
        if (m_current < m_rows.rows)
            ++m_current;
    }

    bool GetFieldValue(QAnyStringView name, int& value) const;
    bool GetFieldValue(QAnyStringView name, unsigned& value) const;
    bool GetFieldValue(QAnyStringView name, QString& value) const;
    bool GetFieldValue(QAnyStringView name, QDateTime& value) const;
    bool GetFieldValue(int index, int& value) const;
    bool GetFieldValue(int index, unsigned& value) const;
    bool GetFieldValue(int index, QString& value) const;
    bool GetFieldValue(int index, QDateTime& value) const;

    // True when the column exists and holds NULL in the current row.
    bool IsFieldNull(QAnyStringView name) const;

    // Sets a column of the row being added or edited; false outside
    // AddNew/Edit or for a column the result does not have.
    bool SetFieldValue(QAnyStringView name, int value);
    bool SetFieldValue(QAnyStringView name, unsigned value);
    bool SetFieldValue(QAnyStringView name, const QString& value);

    bool AddNew();
    bool Edit();
    // Stores the row begun with AddNew or Edit; true with nothing pending.
    bool Update();
    void CancelUpdate();
    // Deletes the current row from its table; the next row becomes current.
    bool Delete();

private:
    using Column = nomi::platform::mariadb::ResultColumn;
    using Cell = nomi::platform::mariadb::ResultCell;
    enum class EditMode { None, Adding, Editing };

    // The result's columns (none before a query ran).
    const std::vector<Column>& columns() const;
    int columnIndex(QAnyStringView name) const;
    const Cell* cell(int index) const;
    bool setPending(QAnyStringView name, const QVariant& value);
    const Column* firstTableColumn() const;
    bool tableOf(QString* qualifiedTable);
    // The cell of a value that Update stored: kept as the text it reads
    // back as.
    Cell storedCell(const QVariant& value);
    bool rowCondition(QString* where, SqlParams* params);
    bool loadPrimaryKey();
    bool wholeNumber(int index, long long* whole) const;
    void clear();

    CADODatabase* m_db;
    bool m_open = false;
    QString m_sql;
    nomi::platform::mariadb::ResultRows m_rows;
    size_t m_current = 0;

    EditMode m_mode = EditMode::None;
    std::vector<std::optional<QVariant>> m_pending;
    std::optional<std::vector<int>> m_primaryKey;   // column indexes, once looked up
};
