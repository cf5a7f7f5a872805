#include "core/db/columnfit.h"

#include <QHash>
#include <QSet>

#include <limits>
#include <memory>
#include <mutex>

#include "core/db/dblog.h"
#include "platform/db/adodatabase.h"
#include "platform/db/adorecordset.h"

namespace nomi::core::dal {

namespace {

enum class ColumnKind { Other, Text, LongText, Integer, Number, Date, DateTime, Time, Year };

struct ColumnInfo {
    ColumnKind kind = ColumnKind::Other;
    // Text: the width in characters; the TEXT family: the size in bytes.
    // 0: no limit known.
    qint64 width = 0;
    // Integer: the range of the column.
    qint64 lowest = 0;
    qint64 highest = 0;
    bool nullable = true;
};

// Lower-case column name -> column.
using TableLayout = QHash<QString, ColumnInfo>;

std::mutex g_mutex;
// "<connection string>\n<lower-case table>" -> its columns.
QHash<QString, std::shared_ptr<const TableLayout>> g_layouts;
// "<lower-case table>.<lower-case column>" whose cut is logged already.
QSet<QString> g_cutLogged;

void integerRange(const QString& dataType, bool isUnsigned, ColumnInfo& c)
{
    struct Range {
        const char* type;
        int bits;
    };
    static const Range kRanges[] = {{"tinyint", 8}, {"smallint", 16}, {"mediumint", 24}, {"int", 32}};
    for (const Range& r : kRanges) {
        if (dataType == QLatin1String(r.type)) {
            c.kind = ColumnKind::Integer;
            if (isUnsigned) {
                c.lowest = 0;
                c.highest = (qint64(1) << r.bits) - 1;
            } else {
                c.lowest = -(qint64(1) << (r.bits - 1));
                c.highest = (qint64(1) << (r.bits - 1)) - 1;
            }
            return;
        }
    }
    // bigint: every value the program binds fits.
    c.kind = ColumnKind::Integer;
    c.lowest = std::numeric_limits<qint64>::min();
    c.highest = std::numeric_limits<qint64>::max();
}

ColumnInfo columnOf(const QString& dataType, qint64 characters, qint64 octets, const QString& columnType,
                    bool nullable)
{
    ColumnInfo c;
    c.nullable = nullable;
    if (dataType == QLatin1String("char") || dataType == QLatin1String("varchar")) {
        c.kind = ColumnKind::Text;
        c.width = characters;
    } else if (dataType.endsWith(QLatin1String("text"))) {
        c.kind = ColumnKind::LongText;
        c.width = octets;
    } else if (dataType.endsWith(QLatin1String("int"))) {
        integerRange(dataType, columnType.contains(QLatin1String("unsigned")), c);
    } else if (dataType == QLatin1String("decimal") || dataType == QLatin1String("float")
               || dataType == QLatin1String("double")) {
        c.kind = ColumnKind::Number;
    } else if (dataType == QLatin1String("date")) {
        c.kind = ColumnKind::Date;
    } else if (dataType == QLatin1String("datetime") || dataType == QLatin1String("timestamp")) {
        c.kind = ColumnKind::DateTime;
    } else if (dataType == QLatin1String("time")) {
        c.kind = ColumnKind::Time;
    } else if (dataType == QLatin1String("year")) {
        c.kind = ColumnKind::Year;
    }
    return c;
}

// The columns of `table` as the server's catalogue gives them; null when
// they cannot be read (the connection is away, or no such table).
std::shared_ptr<const TableLayout> readLayout(CADODatabase* db, const QString& table)
{
    CADORecordset rs(db);
    if (!rs.Open(QStringLiteral("select column_name, data_type, character_maximum_length, character_octet_length, "
                                "column_type, is_nullable from information_schema.columns "
                                "where table_schema = database() and table_name = ?"),
                 {table}))
        return nullptr;
    auto layout = std::make_shared<TableLayout>();
    for (; !rs.IsEOF(); rs.MoveNext()) {
        QString name, dataType, characters, octets, columnType, nullable;
        if (!rs.GetFieldValue(0, name) || !rs.GetFieldValue(1, dataType))
            continue;
        rs.GetFieldValue(2, characters);
        rs.GetFieldValue(3, octets);
        rs.GetFieldValue(4, columnType);
        rs.GetFieldValue(5, nullable);
        layout->insert(name.toLower(),
                       columnOf(dataType.toLower(), characters.toLongLong(), octets.toLongLong(),
                                columnType.toLower(), nullable.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0));
    }
    if (layout->isEmpty())
        return nullptr;
    return layout;
}

std::shared_ptr<const TableLayout> layoutOf(CADODatabase* db, const QString& table)
{
    if (!db || !db->IsOpen())
        return nullptr;
    const QString key = db->GetConnectionString() + u'\n' + table.toLower();
    {
        std::lock_guard lock(g_mutex);
        const auto found = g_layouts.constFind(key);
        if (found != g_layouts.constEnd())
            return found.value();
    }
    auto layout = readLayout(db, table);
    if (layout) {
        std::lock_guard lock(g_mutex);
        g_layouts.insert(key, layout);
    }
    return layout;
}

// The longest start of `text` whose UTF-8 form has at most `bytes` bytes.
QString cutToUtf8Bytes(const QString& text, qint64 bytes)
{
    if (text.size() * 3 <= bytes)
        return text;
    qint64 used = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const char16_t unit = text.at(end).unicode();
        int step = 1;
        int size = unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        if (QChar::isHighSurrogate(unit) && end + 1 < text.size() && text.at(end + 1).isLowSurrogate()) {
            step = 2;
            size = 4;
        }
        if (used + size > bytes)
            break;
        used += size;
        end += step;
    }
    return text.left(end);
}

void logCut(const QString& table, const QString& column, const ColumnInfo& info)
{
    const QString key = table.toLower() + u'.' + column.toLower();
    {
        std::lock_guard lock(g_mutex);
        if (g_cutLogged.contains(key))
            return;
        g_cutLogged.insert(key);
    }
    dbLog(QStringLiteral("A value for %1.%2 did not fit the column (%3 %4) and is stored cut to it; "
                         "later cuts of this column are not logged.")
              .arg(table, column)
              .arg(info.width)
              .arg(info.kind == ColumnKind::LongText ? QStringLiteral("bytes") : QStringLiteral("characters")));
}

bool isBlank(const QVariant& value)
{
    return value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty();
}

bool isInteger(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

QVariant fitValue(const QVariant& value, const ColumnInfo& c, const QString& table, const QString& column)
{
    if (!value.isValid() || value.isNull())
        return value;
    switch (c.kind) {
    case ColumnKind::Text:
    case ColumnKind::LongText: {
        if (c.width <= 0 || value.typeId() == QMetaType::QByteArray)
            return value;
        const QString text = value.toString();
        const QString cut = c.kind == ColumnKind::Text ? cutToCharacters(text, int(qMin<qint64>(c.width, INT_MAX)))
                                                       : cutToUtf8Bytes(text, c.width);
        if (cut.size() == text.size())
            return value;
        logCut(table, column, c);
        return cut;
    }
    case ColumnKind::Integer:
        if (isBlank(value))
            return 0;
        if (isInteger(value) && value.typeId() != QMetaType::ULongLong) {
            const qint64 number = value.toLongLong();
            if (number < c.lowest || number > c.highest) {
                const qint64 nearest = number < c.lowest ? c.lowest : c.highest;
                return value.typeId() == QMetaType::Int ? QVariant(int(nearest)) : QVariant(nearest);
            }
        }
        return value;
    case ColumnKind::Number:
        return isBlank(value) ? QVariant(0) : value;
    case ColumnKind::Date:
    case ColumnKind::DateTime:
    case ColumnKind::Time:
    case ColumnKind::Year:
        if (!isBlank(value))
            return value;
        if (c.nullable)
            return QVariant();
        switch (c.kind) {
        case ColumnKind::Date:
            return QStringLiteral("0000-00-00");
        case ColumnKind::Time:
            return QStringLiteral("00:00:00");
        case ColumnKind::Year:
            return 0;
        default:
            return QStringLiteral("0000-00-00 00:00:00");
        }
    case ColumnKind::Other:
        break;
    }
    return value;
}

}  // namespace

QString cutToCharacters(const QString& text, int characters)
{
    if (characters < 0)
        return text;
    if (text.size() <= characters)
        return text;
    qsizetype end = 0;
    for (int counted = 0; counted < characters && end < text.size(); ++counted)
        end += text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate() ? 2 : 1;
    return text.left(end);
}

void fitToColumns(CADODatabase* db, const QString& table, Fields& fields)
{
    const auto layout = layoutOf(db, table);
    if (!layout)
        return;
    for (Field& f : fields) {
        const QString column = QLatin1String(f.name);
        const auto found = layout->constFind(column.toLower());
        if (found != layout->constEnd())
            f.value = fitValue(f.value, found.value(), table, column);
    }
}

void fitToColumns(CADODatabase* db, const QString& table, const QStringList& columns, SqlParams& values)
{
    const auto layout = layoutOf(db, table);
    if (!layout)
        return;
    for (qsizetype i = 0; i < columns.size() && i < values.size(); ++i) {
        if (columns[i].isEmpty())
            continue;
        const auto found = layout->constFind(columns[i].toLower());
        if (found != layout->constEnd())
            values[i] = fitValue(values[i], found.value(), table, columns[i]);
    }
}

void forgetColumnLayouts()
{
    std::lock_guard lock(g_mutex);
    g_layouts.clear();
}

}  // namespace nomi::core::dal
