/*
 * Keeps the result of one query in memory, converts its cells when they are read and writes
 * changes of single rows back to the table they came from. Open fills m_rows through the
 * database's run. A read then goes from column name to index (columnIndex), from index to a cell
 * of the current row (cell), and on to a conversion. Changes gather in m_pending between AddNew or
 * Edit and Update, which alters m_rows only after the statement succeeded. Update of an edited row
 * and Delete find that row by the values held in m_rows.
 */
#include "platform/db/adorecordset.h"

#include <QStringList>

#include <climits>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "platform/db/adodatabase.h"
#include "platform/db/mariadbsupport.h"

using namespace nomi::platform;

namespace {

// The number in a cell as a whole number: integers as they are, decimals
// and floating values rounded to the nearest whole number.
bool toWholeNumber(const QString& text, const mariadb::ResultColumn& column, long long* out)
{
    // Refused before any parsing, so that digits in a binary column do not pass for a number.
    if (column.isDate || column.isBinary)
        return false;
    const QString trimmed = text.trimmed();
    bool ok = false;
    // Tried before the floating conversion because a double holds whole numbers exactly only up to
    // 2^53; a large 64-bit id would lose its last digits there.
    const long long whole = trimmed.toLongLong(&ok);
    if (ok) {
        *out = whole;
        return true;
    }
    // Reached by decimals and exponents: "12.5" becomes 13 and "-2.5" becomes -3, since llround
    // takes halves away from zero.
    const double real = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(real) || real > double(LLONG_MAX) || real < double(LLONG_MIN))
        return false;
    *out = std::llround(real);
    return true;
}

// Tries a fixed list of layouts on the trimmed text and leaves out untouched when none of them
// gives a valid date-time. Text columns are accepted too, so a date kept as text can be read.
bool toDateTime(const QString& text, const mariadb::ResultColumn& column, QDateTime* out)
{
    if (!(column.isDate || column.isText))
        return false;
    QString t = text.trimmed();
    // Fractions of a second beyond milliseconds are dropped.
    const qsizetype dot = t.indexOf(u'.');
    // Keeps the dot and three digits: in "2024-05-01 10:20:30.123456" the dot is at 19, so the
    // text is cut to 23 characters and ends in ".123".
    if (dot >= 0 && t.size() > dot + 4)
        t.truncate(dot + 4);
    static const QString formats[] = {QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("yyyy-MM-dd HH:mm:ss.z"),
                                      QStringLiteral("yyyy-MM-ddTHH:mm:ss"), QStringLiteral("yyyy-MM-dd")};
    // A format has to match the whole text, so the order does not make a longer value lose its
    // time. The date-only layout gives midnight.
    for (const QString& format : formats) {
        QDateTime value = QDateTime::fromString(t, format);
        if (value.isValid()) {
            *out = value;
            return true;
        }
    }
    return false;
}

// Doubles the backticks inside the name so that none of them ends the quoted identifier early.
// Names cannot be bound as parameters, so they go into the statement through here.
QString quoteIdentifier(const QString& name)
{
    QString quoted = name;
    quoted.replace(QStringLiteral("`"), QStringLiteral("``"));
    return QStringLiteral("`") + quoted + QStringLiteral("`");
}

}  // namespace

// The database is not owned and has to outlive any Open, Update or Delete made through this
// object.
CADORecordset::CADORecordset(CADODatabase* database) : m_db(database) {}

CADORecordset::~CADORecordset()
{
    Close();
}

void CADORecordset::clear()
{
    m_open = false;
    m_rows = {};
    m_current = 0;
    m_mode = EditMode::None;
    m_pending.clear();
    // The key is a list of column indexes into the old result and would point at the wrong columns
    // of the next one.
    m_primaryKey.reset();
    m_sql.clear();
}

void CADORecordset::Close()
{
    clear();
}

bool CADORecordset::Open(const QString& sql, const SqlParams& params)
{
    // Dropping the old result first means that a failed Open leaves the record set closed and
    // empty, not showing earlier rows.
    clear();
    if (!m_db || !m_db->IsOpen()) {
        if (m_db)
            m_db->setError(QStringLiteral("The connection is not open."));
        return false;
    }
    // A failing run may already have filled in columns or some rows, hence the reset below.
    if (!m_db->run(sql, params, &m_rows)) {
        m_rows = {};
        return false;
    }
    m_sql = sql;
    // A statement that gives no result set also opens the record set: it then has no columns, is
    // at EOF, and AddNew refuses it.
    m_open = true;
    return true;
}

const std::vector<CADORecordset::Column>& CADORecordset::columns() const
{
    // Callers get a reference, so the empty list has to live on after the call.
    static const std::vector<Column> none;
    return m_rows.columns ? m_rows.columns->columns : none;
}

QString CADORecordset::GetFieldName(int index) const
{
    if (index < 0 || size_t(index) >= columns().size())
        return {};
    return columns()[size_t(index)].name;
}

// Gives the index of the column with this name, or -1. The name is folded to lower case in a stack
// buffer during one walk over its characters, which avoids an allocation for a read by name.
int CADORecordset::columnIndex(QAnyStringView name) const
{
    const std::vector<Column>& all = columns();
    // A name in ASCII (as good as every name a caller gives) is looked up in
    // lower case by its hash, where every column's name is ASCII too.
    constexpr qsizetype kLongestFolded = 64;
    char folded[kLongestFolded];
    qsizetype foldedLength = 0;
    // This also guards the buffer: a name longer than 64 units is never folded into it and takes
    // the slower comparison below.
    bool ascii = name.size() <= kLongestFolded;
    // Otherwise the length in UTF-16 units when it is plain to see (UTF-16,
    // Latin-1 or ASCII-only UTF-8), so that most columns are passed over
    // without a case-insensitive comparison.
    qsizetype length = -1;
    name.visit([&](auto view) {
        length = view.size();
        for (auto c : view) {
            char32_t unit = 0;
            if constexpr (std::is_same_v<decltype(view), QStringView>)
                unit = c.unicode();
            else
                unit = static_cast<unsigned char>(c);
            // The first character outside ASCII ends the walk. In UTF-8 the size counts bytes, not
            // UTF-16 units (an e with acute accent is two bytes but one unit), so the length
            // filter is switched off with -1.
            if (unit >= 0x80) {
                ascii = false;
                if constexpr (std::is_same_v<decltype(view), QUtf8StringView>)
                    length = -1;
                return;
            }
            if (ascii)
                folded[foldedLength++] = char(unit >= 'A' && unit <= 'Z' ? unit - 'A' + 'a' : unit);
        }
    });
    if (ascii && m_rows.columns && m_rows.columns->allAscii)
        return m_rows.columns->findAscii(folded, foldedLength,
                                         mariadb::ResultColumnSet::nameHash(folded, foldedLength));
    for (size_t i = 0; i < all.size(); ++i) {
        const Column& column = all[i];
        // An empty folded name beside a non-empty name marks a column that has no ASCII form; it
        // goes on to the full comparison. A column whose name is itself empty still counts as
        // ASCII.
        if (ascii && (!column.asciiLowerName.isEmpty() || column.name.isEmpty())) {
            if (column.asciiLowerName.size() == foldedLength
                && std::memcmp(column.asciiLowerName.constData(), folded, size_t(foldedLength)) == 0)
                return int(i);
            continue;
        }
        if (length >= 0 && column.name.size() != length)
            continue;
        if (QAnyStringView::compare(name, column.name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

// The cell of the current row, or null when closed, past the last row or given an index out of
// range, including the -1 of an unknown name. The pointer goes into m_rows.cells, so it must not
// be kept across Update, Delete or Open.
const CADORecordset::Cell* CADORecordset::cell(int index) const
{
    const size_t width = m_rows.columnCount();
    if (!m_open || index < 0 || size_t(index) >= width || m_current >= m_rows.rows)
        return nullptr;
    // Rows lie one after another: with 3 columns, column 1 of row 2 is cell 2 * 3 + 1 = 7.
    return &m_rows.cells[m_current * width + size_t(index)];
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
    // Text cells are parsed here. Besides decimals these include integers that Update stored, as
    // storedCell keeps them as text.
    return toWholeNumber(m_rows.textOf(*c), columns()[size_t(index)], whole);
}

bool CADORecordset::GetFieldValue(int index, int& value) const
{
    long long whole = 0;
    if (!wholeNumber(index, &whole))
        return false;
    // Checked before the cast, which would otherwise cut the value: 3000000000 is refused here but
    // fits the unsigned overload.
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
    value = c->isNumber ? QString::number(c->number) : m_rows.textOf(*c);
    return true;
}

bool CADORecordset::GetFieldValue(int index, QDateTime& value) const
{
    const Cell* c = cell(index);
    QDateTime parsed;
    if (!c || c->null || c->isNumber || !toDateTime(m_rows.textOf(*c), columns()[size_t(index)], &parsed))
        return false;
    value = parsed;
    return true;
}

// An unknown name needs no check in the overloads by name: its index -1 makes cell return null,
// and the read gives false.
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
    // False also covers an unknown column and the lack of a current row, so it does not prove that
    // there is a value.
    return c && c->null;
}

// ---- changing rows ------------------------------------------------------------

bool CADORecordset::AddNew()
{
    // No current row is needed, so a row can be added to an empty result; the columns are needed,
    // as they name the table.
    if (!m_open || columns().empty())
        return false;
    m_mode = EditMode::Adding;
    // An empty entry means the column was not set and stays out of the statement, which differs
    // from a null QVariant. Values left from an earlier unfinished change are dropped.
    m_pending.assign(columns().size(), std::nullopt);
    return true;
}

bool CADORecordset::Edit()
{
    if (!m_open || m_current >= m_rows.rows)
        return false;
    // The row's position is not recorded: Update writes to the row that is current when it runs,
    // so do not move between Edit and Update.
    m_mode = EditMode::Editing;
    m_pending.assign(columns().size(), std::nullopt);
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
    // The index is in range because AddNew and Edit size m_pending to the columns. Setting a
    // column twice keeps the last value.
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
    for (const Column& c : columns()) {
        // The database is compared as well, so tables of the same name in two databases count as a
        // join.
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
    for (const Column& c : columns()) {
        if (!c.baseTable.isEmpty())
            return &c;
    }
    return nullptr;
}

// Looks up the key once per opened result. An unset m_primaryKey means not asked yet; an empty
// list means asked, with no usable key.
bool CADORecordset::loadPrimaryKey()
{
    if (m_primaryKey)
        return !m_primaryKey->empty();
    // Set before the query so that the early returns below are remembered too, and later changes
    // go straight to comparing column values.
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
        const std::vector<Column>& all = columns();
        for (size_t i = 0; i < all.size(); ++i) {
            // Compared with the table's own column name, not the alias: for "select id as user_id"
            // the key column id is found under user_id.
            if (all[i].baseTable.compare(table, Qt::CaseInsensitive) == 0
                && all[i].baseColumn.compare(column, Qt::CaseInsensitive) == 0) {
                found = int(i);
                break;
            }
        }
        if (found < 0)
            complete = false;
        else
            key.push_back(found);
    }
    // Part of a key could match several rows: with key (a, b) and only a in the result, the list
    // stays empty and rowCondition falls back to the columns.
    if (complete)
        m_primaryKey = key;
    return !m_primaryKey->empty();
}

// The condition that finds the current row again: its primary key when the
// result holds all of it, otherwise every column of the row (NULL-safe).
bool CADORecordset::rowCondition(QString* where, SqlParams* params)
{
    const std::vector<Column>& all = columns();
    std::vector<int> keyColumns;
    if (loadPrimaryKey()) {
        keyColumns = *m_primaryKey;
    } else {
        for (size_t i = 0; i < all.size(); ++i) {
            // Computed columns have no name in the table to compare with, and binary ones are left
            // out of the comparison.
            if (!all[i].baseColumn.isEmpty() && !all[i].isBinary)
                keyColumns.push_back(int(i));
        }
    }
    // Without a column to compare there would be no condition to limit the statement to this row.
    if (keyColumns.empty())
        return false;
    QStringList parts;
    for (int index : keyColumns) {
        const Column& c = all[size_t(index)];
        // Taken from the row as it was read, not from m_pending, so a row whose key is being
        // changed is still found by its old key.
        const Cell& value = m_rows.cells[m_current * all.size() + size_t(index)];
        parts << quoteIdentifier(c.baseColumn) + QStringLiteral(" <=> ?");
        params->append(value.null               ? QVariant()
                       : value.isNumber         ? QVariant(qlonglong(value.number))
                                                : QVariant(m_rows.textOf(value)));
    }
    *where = parts.join(QStringLiteral(" AND "));
    return true;
}

// Turns a stored value into a text cell of m_rows, whatever its type; a later read as int parses
// that text again. The null flag is set apart, since a null value also gives an empty text.
CADORecordset::Cell CADORecordset::storedCell(const QVariant& value)
{
    const QByteArray text = value.toString().toUtf8();
    Cell c = m_rows.textCell(text.constData(), text.size());
    c.null = value.isNull();
    return c;
}

// Builds an INSERT or UPDATE from the columns that were set, runs it, then brings m_rows in line.
// On failure the mode and the pending values stay, so the caller can try again or call
// CancelUpdate. m_db needs no null check here, as a change can only begin after a successful Open.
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
    const std::vector<Column>& all = columns();
    for (int index : changed) {
        // A single computed column among the set ones stops the whole update before anything is
        // sent.
        if (all[size_t(index)].baseColumn.isEmpty()) {
            m_db->setError(QStringLiteral("The column %1 cannot be stored: it is computed.")
                               .arg(all[size_t(index)].name));
            return false;
        }
        names << quoteIdentifier(all[size_t(index)].baseColumn);
        params.append(*m_pending[size_t(index)]);
    }

    const size_t width = all.size();
    if (m_mode == EditMode::Adding) {
        QStringList marks;
        for (qsizetype i = 0; i < names.size(); ++i)
            marks << QStringLiteral("?");
        // The three texts are filled in by one arg call, so a "%2" inside a column name is not
        // taken for a place marker. With two columns set this ends in "(?, ?)"; with none, both
        // lists are empty and the server uses its defaults.
        const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        if (!m_db->Execute(sql, params))
            return false;
        // Columns that were not set keep a default Cell: values the server fills in, such as a
        // generated id, are not read back.
        std::vector<Cell> row(width);
        for (int index : changed)
            row[size_t(index)] = storedCell(*m_pending[size_t(index)]);
        m_rows.cells.insert(m_rows.cells.end(), row.begin(), row.end());
        // The new row goes last and becomes current: with 3 rows before, m_current becomes 3 and
        // the count 4.
        m_current = m_rows.rows++;
    } else {
        // An UPDATE with an empty SET list is not valid SQL, so nothing is sent and the edit
        // simply ends.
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
        // The limit matters when the row is found by its column values: of several identical rows
        // only one is changed.
        const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 LIMIT 1")
                                .arg(table, sets.join(QStringLiteral(", ")), where);
        // The values go in the order of the question marks: first those of SET, then those of
        // WHERE.
        if (!m_db->Execute(sql, params + keyParams))
            return false;
        for (int index : changed)
            m_rows.cells[m_current * width + size_t(index)] = storedCell(*m_pending[size_t(index)]);
    }
    CancelUpdate();
    return true;
}

bool CADORecordset::Delete()
{
    if (!m_open || m_current >= m_rows.rows)
        return false;
    // A change in progress is dropped even when the deletion then fails.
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
    // Read straight after the DELETE, as another statement on the connection would replace the
    // count. Zero means that no stored row matched the values held here, and the row stays in
    // m_rows.
    if (m_db->GetRecordsAffected() == 0) {
        m_db->setError(QStringLiteral("The row to delete was not found."));
        return false;
    }
    const size_t width = m_rows.columnCount();
    // With 3 columns and row 1 current, cells 3 to 5 go. m_current stays as it is, so a loop that
    // deletes must not also call MoveNext; deleting the last row leaves the record set at EOF.
    m_rows.cells.erase(m_rows.cells.begin() + std::ptrdiff_t(m_current * width),
                       m_rows.cells.begin() + std::ptrdiff_t((m_current + 1) * width));
    --m_rows.rows;
    return true;
}
