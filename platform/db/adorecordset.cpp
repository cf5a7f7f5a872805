#include "platform/db/adorecordset.h"

#include <QStringList>

#include <climits>
#include <cmath>
#include <type_traits>

#include "platform/db/adodatabase.h"
#include "platform/db/odbcsupport.h"

using namespace nomi::platform;

namespace {

bool isDateType(short t)
{
    return t == SQL_TYPE_DATE || t == SQL_TYPE_TIME || t == SQL_TYPE_TIMESTAMP || t == SQL_DATE
        || t == SQL_TIME || t == SQL_TIMESTAMP;
}

// Integer columns whose every value fits a 64-bit signed number; they are
// fetched as numbers rather than as text.
bool isSmallIntegerType(short t)
{
    return t == SQL_INTEGER || t == SQL_SMALLINT || t == SQL_TINYINT || t == SQL_BIT;
}

bool isBinaryType(short t)
{
    return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY;
}

// The number in a cell as a whole number: integers as they are, decimals
// and floating values rounded to the nearest whole number.
bool toWholeNumber(const QString& text, short sqlType, long long* out)
{
    if (isDateType(sqlType) || isBinaryType(sqlType))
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

bool toDateTime(const QString& text, short sqlType, QDateTime* out)
{
    if (!(isDateType(sqlType) || sqlType == SQL_CHAR || sqlType == SQL_VARCHAR
          || sqlType == SQL_LONGVARCHAR || sqlType == SQL_WCHAR || sqlType == SQL_WVARCHAR
          || sqlType == SQL_WLONGVARCHAR))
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

// Reads one column of the current row of a fetched statement as text. The
// text is fetched as UTF-8 (the connection's character set) and decoded
// here: the MariaDB driver's UTF-16 conversion miscounts characters whose
// low byte is 0xD8-0xDB (such as U+56DB) and cuts the text short.
bool readText(SQLHSTMT stmt, SQLUSMALLINT column, QString* text, bool* isNull, bool* lost)
{
    *isNull = false;
    // Most values fit the first part: decoded straight from the buffer.
    // Longer ones are gathered part by part first.
    QByteArray utf8;
    char buffer[1024];
    for (;;) {
        SQLLEN indicator = 0;
        SQLRETURN rc = SQLGetData(stmt, column, SQL_C_CHAR, buffer, sizeof(buffer), &indicator);
        if (rc == SQL_NO_DATA)
            break;
        if (!odbc::succeeded(rc)) {
            *lost = odbc::isConnectionLost(SQL_HANDLE_STMT, stmt);
            return false;
        }
        if (indicator == SQL_NULL_DATA) {
            text->clear();
            *isNull = true;
            return true;
        }
        const qsizetype capacity = qsizetype(sizeof(buffer)) - 1;
        qsizetype bytes = capacity;
        if (indicator != SQL_NO_TOTAL && indicator <= capacity)
            bytes = indicator;
        if (rc == SQL_SUCCESS && utf8.isEmpty()) {
            *text = QString::fromUtf8(buffer, bytes);
            return true;
        }
        utf8.append(buffer, bytes);
        if (rc == SQL_SUCCESS)
            break;
        // SQL_SUCCESS_WITH_INFO: truncated, fetch the next part.
        if (odbc::firstSqlState(SQL_HANDLE_STMT, stmt) != QLatin1String("01004"))
            break;
    }
    *text = QString::fromUtf8(utf8);
    return true;
}

QString columnAttribute(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field)
{
    // UTF-8, the connection's character set (the narrow call).
    char buffer[1024] = {};
    SQLSMALLINT length = 0;
    if (!odbc::succeeded(SQLColAttribute(stmt, column, field, buffer, SQLSMALLINT(sizeof(buffer)), &length, nullptr)))
        return {};
    return QString::fromUtf8(buffer, qBound(qsizetype(0), qsizetype(length), qsizetype(sizeof(buffer)) - 1));
}

// Statement text as the narrow calls take it: UTF-8 bytes.
SQLCHAR* narrow(const QByteArray& utf8)
{
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(utf8.constData()));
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
    m_baseNamesLoaded = false;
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
    if (m_db->refuseIfInterrupted())
        return false;
    SQLHDBC dbc = static_cast<SQLHDBC>(m_db->GetNativeHandle());
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    // No call to the server under way yet: a failure before it is no time-out.
    m_db->m_callStartedNs = 0;
    if (!odbc::succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) {
        if (m_db->noteFailure(SQL_HANDLE_DBC, dbc, QStringLiteral("Cannot allocate a statement.")))
            m_db->Close();
        return false;
    }
    bool lost = false;
    bool ok = false;
    odbc::ParameterBinding binding;
    QString bindError;
    const bool bound = binding.bind(stmt, params, &bindError);
    SQLRETURN rc = SQL_ERROR;
    if (bound) {
        // Statement text goes as UTF-8 through the narrow call, as the
        // connection was made (CADODatabase::Open), behind the limits of
        // what is left of the action's deadline.
        const QByteArray text = m_db->statementText(sql);
        m_db->startCall(&sql);
        rc = SQLExecDirect(stmt, narrow(text), SQLINTEGER(text.size()));
        if (odbc::succeeded(rc) || rc == SQL_NO_DATA)
            m_db->callReturned(true);
    }
    if (!bound) {
        m_db->setError(bindError);
    } else if (!odbc::succeeded(rc) && rc != SQL_NO_DATA) {
        lost = m_db->noteFailure(SQL_HANDLE_STMT, stmt, QStringLiteral("The query failed."));
    } else {
        SQLSMALLINT count = 0;
        if (rc != SQL_NO_DATA)
            SQLNumResultCols(stmt, &count);
        m_columns.resize(size_t(count));
        for (SQLSMALLINT i = 0; i < count; ++i) {
            // The narrow call: the names come as UTF-8 (the connection's
            // character set) without a conversion inside the driver.
            SQLCHAR name[512] = {};
            SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            SQLDescribeCol(stmt, SQLUSMALLINT(i + 1), name, SQLSMALLINT(sizeof(name) - 1), &nameLength, &type, &size,
                           &digits, &nullable);
            Column& c = m_columns[size_t(i)];
            c.name = QString::fromUtf8(reinterpret_cast<const char*>(name),
                                       qMin<qsizetype>(nameLength, qsizetype(sizeof(name)) - 1));
            c.sqlType = type;
        }
        ok = true;
        m_cells.reserve(size_t(count));
        while (count > 0) {
            SQLRETURN frc = SQLFetch(stmt);
            if (frc == SQL_NO_DATA)
                break;
            if (!odbc::succeeded(frc)) {
                lost = m_db->noteFailure(SQL_HANDLE_STMT, stmt, QStringLiteral("Reading the rows failed."));
                ok = false;
                break;
            }
            for (SQLSMALLINT i = 0; i < count && ok; ++i) {
                Cell c;
                if (isSmallIntegerType(m_columns[size_t(i)].sqlType)) {
                    SQLLEN indicator = 0;
                    SQLBIGINT number = 0;
                    SQLRETURN grc = SQLGetData(stmt, SQLUSMALLINT(i + 1), SQL_C_SBIGINT, &number, 0, &indicator);
                    if (odbc::succeeded(grc)) {
                        c.null = indicator == SQL_NULL_DATA;
                        c.isNumber = true;
                        c.number = number;
                        m_cells.push_back(std::move(c));
                        continue;
                    }
                    lost = odbc::isConnectionLost(SQL_HANDLE_STMT, stmt);
                    m_db->noteFailure(SQL_HANDLE_STMT, stmt, QStringLiteral("Reading a value failed."));
                    ok = false;
                } else if (!readText(stmt, SQLUSMALLINT(i + 1), &c.text, &c.null, &lost)) {
                    m_db->noteFailure(SQL_HANDLE_STMT, stmt, QStringLiteral("Reading a value failed."));
                    ok = false;
                }
                m_cells.push_back(std::move(c));
            }
            if (!ok)
                break;
            ++m_rowCount;
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    if (lost)
        m_db->Close();
    if (!ok) {
        clear();
        return false;
    }
    m_db->noteStatement();
    m_sql = sql;
    m_open = true;
    return true;
}

// The table and column that each result column comes from, needed only to
// change rows: taken from the statement prepared once more (without running
// it), so that reading stays cheap.
bool CADORecordset::loadBaseNames()
{
    if (m_baseNamesLoaded)
        return true;
    if (!m_db || !m_db->IsOpen())
        return false;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!odbc::succeeded(SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(m_db->GetNativeHandle()), &stmt)))
        return false;
    const QByteArray text = m_sql.toUtf8();
    m_db->startCall();
    bool ok = odbc::succeeded(SQLPrepare(stmt, narrow(text), SQLINTEGER(text.size())));
    SQLSMALLINT count = 0;
    if (ok)
        ok = odbc::succeeded(SQLNumResultCols(stmt, &count)) && size_t(count) == m_columns.size();
    if (ok) {
        for (SQLSMALLINT i = 0; i < count; ++i) {
            Column& c = m_columns[size_t(i)];
            c.baseTable = columnAttribute(stmt, SQLUSMALLINT(i + 1), SQL_DESC_BASE_TABLE_NAME);
            c.baseColumn = columnAttribute(stmt, SQLUSMALLINT(i + 1), SQL_DESC_BASE_COLUMN_NAME);
            c.catalog = columnAttribute(stmt, SQLUSMALLINT(i + 1), SQL_DESC_CATALOG_NAME);
        }
    } else {
        m_db->noteFailure(SQL_HANDLE_STMT, stmt, QStringLiteral("The query cannot be described."));
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    m_baseNamesLoaded = ok;
    return ok;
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
    return toWholeNumber(c->text, m_columns[size_t(index)].sqlType, whole);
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
    if (!c || c->null || c->isNumber || !toDateTime(c->text, m_columns[size_t(index)].sqlType, &parsed))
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
    if (!loadBaseNames())
        return false;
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
    const QString& table = first->baseTable;
    const QString& catalog = first->catalog;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!odbc::succeeded(SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(m_db->GetNativeHandle()), &stmt)))
        return false;
    std::vector<int> key;
    bool complete = true;
    const QByteArray catalogText = catalog.toUtf8();
    const QByteArray tableText = table.toUtf8();
    if (odbc::succeeded(SQLPrimaryKeys(stmt, catalog.isEmpty() ? nullptr : narrow(catalogText),
                                       SQLSMALLINT(catalogText.size()), nullptr, 0, narrow(tableText),
                                       SQLSMALLINT(tableText.size())))) {
        while (odbc::succeeded(SQLFetch(stmt))) {
            QString column;
            bool isNull = false, lost = false;
            if (!readText(stmt, 4, &column, &isNull, &lost) || isNull)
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
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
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
            if (!m_columns[i].baseColumn.isEmpty() && !isBinaryType(m_columns[i].sqlType))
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
