#include "platform/db/adorecordset.h"

#include <QStringList>

#include <climits>
#include <cmath>
#include <type_traits>

#include "platform/db/adodatabase.h"
#include "platform/db/mariadbsupport.h"

using namespace nomi::platform;

namespace {

// The number in a cell as a whole number: integers as they are, decimals
// and floating values rounded to the nearest whole number.
bool toWholeNumber(const QString& text, const mariadb::ResultColumn& column, long long* out)
{
    if (column.isDate || column.isBinary)
        return false;
    const QString trimmed = text.trimmed();
    bool ok = false;
    const long long whole = trimmed.toLongLong(&ok);
    if (ok) {
        *out = whole;
        return true;
    }
    const double real = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(real) || real > double(LLONG_MAX) || real < double(LLONG_MIN))
        return false;
    *out = std::llround(real);
    return true;
}

bool toDateTime(const QString& text, const mariadb::ResultColumn& column, QDateTime* out)
{
    if (!(column.isDate || column.isText))
        return false;
    QString t = text.trimmed();
    // Fractions of a second beyond milliseconds are dropped.
    const qsizetype dot = t.indexOf(u'.');
    if (dot >= 0 && t.size() > dot + 4)
        t.truncate(dot + 4);
    static const QString formats[] = {QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("yyyy-MM-dd HH:mm:ss.z"),
                                      QStringLiteral("yyyy-MM-ddTHH:mm:ss"), QStringLiteral("yyyy-MM-dd")};
    for (const QString& format : formats) {
        QDateTime value = QDateTime::fromString(t, format);
        if (value.isValid()) {
            *out = value;
            return true;
        }
    }
    return false;
}

QString quoteIdentifier(const QString& name)
{
    QString quoted = name;
    quoted.replace(QStringLiteral("`"), QStringLiteral("``"));
    return QStringLiteral("`") + quoted + QStringLiteral("`");
}

}  // namespace

CADORecordset::CADORecordset(CADODatabase* database) : m_db(database) {}

CADORecordset::~CADORecordset()
{
    Close();
}

void CADORecordset::clear()
{
    m_open = false;
    m_columns.clear();
    m_cells.clear();
    m_rowCount = 0;
    m_current = 0;
    m_mode = EditMode::None;
    m_pending.clear();
    m_primaryKey.reset();
    m_sql.clear();
}

void CADORecordset::Close()
{
    clear();
}

bool CADORecordset::Open(const QString& sql, const SqlParams& params)
{
    clear();
    if (!m_db || !m_db->IsOpen()) {
        if (m_db)
            m_db->setError(QStringLiteral("The connection is not open."));
        return false;
    }
    mariadb::ResultRows rows;
    if (!m_db->run(sql, params, &rows))
        return false;
    m_columns = std::move(rows.columns);
    m_cells = std::move(rows.cells);
    m_rowCount = rows.rows;
    m_sql = sql;
    m_open = true;
    return true;
}

QString CADORecordset::GetFieldName(int index) const
{
    if (index < 0 || size_t(index) >= m_columns.size())
        return {};
    return m_columns[size_t(index)].name;
}

int CADORecordset::columnIndex(QAnyStringView name) const
{
    // The length in UTF-16 units when it is plain to see (UTF-16, Latin-1 or
    // ASCII-only UTF-8), so that most columns are passed over without a
    // case-insensitive comparison.
    const qsizetype length = name.visit([](auto view) -> qsizetype {
        if constexpr (std::is_same_v<decltype(view), QUtf8StringView>) {
            for (char c : view) {
                if (static_cast<unsigned char>(c) >= 0x80)
                    return -1;
            }
        }
        return view.size();
    });
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (length >= 0 && m_columns[i].name.size() != length)
            continue;
        if (QAnyStringView::compare(name, m_columns[i].name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

const CADORecordset::Cell* CADORecordset::cell(int index) const
{
    if (!m_open || index < 0 || size_t(index) >= m_columns.size() || m_current >= m_rowCount)
        return nullptr;
    return &m_cells[m_current * m_columns.size() + size_t(index)];
}

bool CADORecordset::wholeNumber(int index, long long* whole) const
{
    const Cell* c = cell(index);
    if (!c || c->null)
        return false;
    if (c->isNumber) {
        *whole = c->number;
        return true;
    }
    return toWholeNumber(c->text, m_columns[size_t(index)], whole);
}

bool CADORecordset::GetFieldValue(int index, int& value) const
{
    long long whole = 0;
    if (!wholeNumber(index, &whole))
        return false;
    if (whole < INT_MIN || whole > INT_MAX)
        return false;
    value = int(whole);
    return true;
}

bool CADORecordset::GetFieldValue(int index, unsigned& value) const
{
    long long whole = 0;
    if (!wholeNumber(index, &whole))
        return false;
    if (whole < 0 || whole > (long long)UINT_MAX)
        return false;
    value = unsigned(whole);
    return true;
}

bool CADORecordset::GetFieldValue(int index, QString& value) const
{
    const Cell* c = cell(index);
    if (!c || c->null)
        return false;
    value = c->isNumber ? QString::number(c->number) : c->text;
    return true;
}

bool CADORecordset::GetFieldValue(int index, QDateTime& value) const
{
    const Cell* c = cell(index);
    QDateTime parsed;
    if (!c || c->null || c->isNumber || !toDateTime(c->text, m_columns[size_t(index)], &parsed))
        return false;
    value = parsed;
    return true;
}

bool CADORecordset::GetFieldValue(QAnyStringView name, int& value) const
{
    return GetFieldValue(columnIndex(name), value);
}

bool CADORecordset::GetFieldValue(QAnyStringView name, unsigned& value) const
{
    return GetFieldValue(columnIndex(name), value);
}

bool CADORecordset::GetFieldValue(QAnyStringView name, QString& value) const
{
    return GetFieldValue(columnIndex(name), value);
}

bool CADORecordset::GetFieldValue(QAnyStringView name, QDateTime& value) const
{
    return GetFieldValue(columnIndex(name), value);
}

bool CADORecordset::IsFieldNull(QAnyStringView name) const
{
    const Cell* c = cell(columnIndex(name));
    return c && c->null;
}

// ---- changing rows ------------------------------------------------------------

bool CADORecordset::AddNew()
{
    if (!m_open || m_columns.empty())
        return false;
    m_mode = EditMode::Adding;
    m_pending.assign(m_columns.size(), std::nullopt);
    return true;
}

bool CADORecordset::Edit()
{
    if (!m_open || m_current >= m_rowCount)
        return false;
    m_mode = EditMode::Editing;
    m_pending.assign(m_columns.size(), std::nullopt);
    return true;
}

void CADORecordset::CancelUpdate()
{
    m_mode = EditMode::None;
    m_pending.clear();
}

bool CADORecordset::setPending(QAnyStringView name, const QVariant& value)
{
    if (m_mode == EditMode::None)
        return false;
    const int index = columnIndex(name);
    if (index < 0)
        return false;
    m_pending[size_t(index)] = value;
    return true;
}

bool CADORecordset::SetFieldValue(QAnyStringView name, int value)
{
    return setPending(name, QVariant(value));
}

bool CADORecordset::SetFieldValue(QAnyStringView name, unsigned value)
{
    return setPending(name, QVariant(value));
}

bool CADORecordset::SetFieldValue(QAnyStringView name, const QString& value)
{
    return setPending(name, QVariant(value));
}

// The one table that the result's columns come from (computed columns
// aside), quoted for a statement. False for a join of tables or a result
// without table columns.
bool CADORecordset::tableOf(QString* qualifiedTable)
{
    const Column* first = firstTableColumn();
    if (!first)
        return false;
    for (const Column& c : m_columns) {
        if (!c.baseTable.isEmpty()
            && (c.baseTable.compare(first->baseTable, Qt::CaseInsensitive) != 0
                || c.catalog.compare(first->catalog, Qt::CaseInsensitive) != 0))
            return false;
    }
    *qualifiedTable = first->catalog.isEmpty()
        ? quoteIdentifier(first->baseTable)
        : quoteIdentifier(first->catalog) + QStringLiteral(".") + quoteIdentifier(first->baseTable);
    return true;
}

// The first column that comes from a table, or null.
const CADORecordset::Column* CADORecordset::firstTableColumn() const
{
    for (const Column& c : m_columns) {
        if (!c.baseTable.isEmpty())
            return &c;
    }
    return nullptr;
}

bool CADORecordset::loadPrimaryKey()
{
    if (m_primaryKey)
        return !m_primaryKey->empty();
    m_primaryKey = std::vector<int>();
    const Column* first = firstTableColumn();
    if (!first || !m_db->IsOpen())
        return false;
    const QString table = first->baseTable;
    // The table's database as the result names it, else the connection's.
    CADORecordset keys(m_db);
    const bool read = first->catalog.isEmpty()
        ? keys.Open(QStringLiteral("select column_name from information_schema.key_column_usage "
                                   "where table_schema = database() and table_name = ? and constraint_name = 'PRIMARY' "
                                   "order by ordinal_position"),
                    {table})
        : keys.Open(QStringLiteral("select column_name from information_schema.key_column_usage "
                                   "where table_schema = ? and table_name = ? and constraint_name = 'PRIMARY' "
                                   "order by ordinal_position"),
                    {first->catalog, table});
    if (!read)
        return false;
    std::vector<int> key;
    bool complete = true;
    for (; !keys.IsEOF(); keys.MoveNext()) {
        QString column;
        if (!keys.GetFieldValue(0, column))
            break;
        int found = -1;
        for (size_t i = 0; i < m_columns.size(); ++i) {
            if (m_columns[i].baseTable.compare(table, Qt::CaseInsensitive) == 0
                && m_columns[i].baseColumn.compare(column, Qt::CaseInsensitive) == 0) {
                found = int(i);
                break;
            }
        }
        if (found < 0)
            complete = false;
        else
            key.push_back(found);
    }
    if (complete)
        m_primaryKey = key;
    return !m_primaryKey->empty();
}

// The condition that finds the current row again: its primary key when the
// result holds all of it, otherwise every column of the row (NULL-safe).
bool CADORecordset::rowCondition(QString* where, SqlParams* params)
{
    std::vector<int> columns;
    if (loadPrimaryKey()) {
        columns = *m_primaryKey;
    } else {
        for (size_t i = 0; i < m_columns.size(); ++i) {
            if (!m_columns[i].baseColumn.isEmpty() && !m_columns[i].isBinary)
                columns.push_back(int(i));
        }
    }
    if (columns.empty())
        return false;
    QStringList parts;
    for (int index : columns) {
        const Column& c = m_columns[size_t(index)];
        const Cell& value = m_cells[m_current * m_columns.size() + size_t(index)];
        parts << quoteIdentifier(c.baseColumn) + QStringLiteral(" <=> ?");
        params->append(value.null ? QVariant() : value.isNumber ? QVariant(qlonglong(value.number)) : QVariant(value.text));
    }
    *where = parts.join(QStringLiteral(" AND "));
    return true;
}

// The cell of a value that Update stored: kept as the text it reads back as.
CADORecordset::Cell CADORecordset::storedCell(const QVariant& value)
{
    Cell c;
    c.null = value.isNull();
    c.text = value.toString();
    return c;
}

bool CADORecordset::Update()
{
    if (m_mode == EditMode::None)
        return true;
    std::vector<int> changed;
    for (size_t i = 0; i < m_pending.size(); ++i) {
        if (m_pending[i])
            changed.push_back(int(i));
    }
    QString table;
    if (!tableOf(&table)) {
        m_db->setError(QStringLiteral("The record set cannot be updated: its columns do not come from one table."));
        return false;
    }
    SqlParams params;
    QStringList names;
    for (int index : changed) {
        if (m_columns[size_t(index)].baseColumn.isEmpty()) {
            m_db->setError(QStringLiteral("The column %1 cannot be stored: it is computed.")
                               .arg(m_columns[size_t(index)].name));
            return false;
        }
        names << quoteIdentifier(m_columns[size_t(index)].baseColumn);
        params.append(*m_pending[size_t(index)]);
    }

    const size_t width = m_columns.size();
    if (m_mode == EditMode::Adding) {
        QStringList marks;
        for (qsizetype i = 0; i < names.size(); ++i)
            marks << QStringLiteral("?");
        const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        if (!m_db->Execute(sql, params))
            return false;
        std::vector<Cell> row(width);
        for (int index : changed)
            row[size_t(index)] = storedCell(*m_pending[size_t(index)]);
        m_cells.insert(m_cells.end(), row.begin(), row.end());
        m_current = m_rowCount++;
    } else {
        if (changed.empty()) {
            CancelUpdate();
            return true;
        }
        QString where;
        SqlParams keyParams;
        if (!rowCondition(&where, &keyParams)) {
            m_db->setError(QStringLiteral("The record set cannot be updated: the row cannot be identified."));
            return false;
        }
        QStringList sets;
        for (const QString& n : names)
            sets << n + QStringLiteral(" = ?");
        const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 LIMIT 1")
                                .arg(table, sets.join(QStringLiteral(", ")), where);
        if (!m_db->Execute(sql, params + keyParams))
            return false;
        for (int index : changed)
            m_cells[m_current * width + size_t(index)] = storedCell(*m_pending[size_t(index)]);
    }
    CancelUpdate();
    return true;
}

bool CADORecordset::Delete()
{
    if (!m_open || m_current >= m_rowCount)
        return false;
    CancelUpdate();
    QString table;
    QString where;
    SqlParams params;
    if (!tableOf(&table) || !rowCondition(&where, &params)) {
        m_db->setError(QStringLiteral("The record set cannot be updated: the row cannot be identified."));
        return false;
    }
    if (!m_db->Execute(QStringLiteral("DELETE FROM %1 WHERE %2 LIMIT 1").arg(table, where), params))
        return false;
    if (m_db->GetRecordsAffected() == 0) {
        m_db->setError(QStringLiteral("The row to delete was not found."));
        return false;
    }
    const size_t width = m_columns.size();
    m_cells.erase(m_cells.begin() + std::ptrdiff_t(m_current * width),
                  m_cells.begin() + std::ptrdiff_t((m_current + 1) * width));
    --m_rowCount;
    return true;
}
