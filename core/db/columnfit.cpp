#include "core/db/columnfit.h"

#include <QHash>
#include <QSet>

#include <atomic>
#include <limits>
#include <type_traits>
#include <vector>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/db/dalcontext.h"
#include "core/db/dblog.h"
#include "core/db/nomidal.h"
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

// Column name in lower case, as UTF-8 -> column.
using TableLayout = QHash<QByteArray, ColumnInfo>;

std::mutex g_mutex;
// Counts the times every layout was forgotten: a layout a thread kept from
// before is not used again.
std::atomic<unsigned> g_generation{0};

// The last refusal of this thread's fitting: its column and its reason (the
// thread's last error while it is still that refusal).
thread_local RefusedColumn t_refusedColumn;
thread_local QString t_refusedReason;
// "<connection string>\n<lower-case table>" -> its columns.
QHash<QString, std::shared_ptr<const TableLayout>> g_layouts;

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
        layout->insert(name.toLower().toUtf8(),
                       columnOf(dataType.toLower(), characters.toLongLong(), octets.toLongLong(),
                                columnType.toLower(), nullable.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0));
    }
    if (layout->isEmpty())
        return nullptr;
    return layout;
}

// The layouts this thread used last, by the connection string and the
// table as the caller names it: found again without a lock or a key made.
struct RecentLayout {
    unsigned generation = 0;
    QString connectionString;
    QString table;
    std::shared_ptr<const TableLayout> layout;
};
constexpr size_t kRecentLayouts = 16;
thread_local std::vector<RecentLayout> t_recentLayouts;
thread_local size_t t_nextRecent = 0;

std::shared_ptr<const TableLayout> layoutOf(CADODatabase* db, const QString& table)
{
    if (!db || !db->IsOpen())
        return nullptr;
    const unsigned generation = g_generation.load();
    for (const RecentLayout& recent : t_recentLayouts) {
        if (recent.generation == generation && recent.table == table
            && recent.connectionString == db->GetConnectionString())
            return recent.layout;
    }
    const QString key = db->GetConnectionString() + u'\n' + table.toLower();
    std::shared_ptr<const TableLayout> layout;
    {
        std::lock_guard lock(g_mutex);
        const auto found = g_layouts.constFind(key);
        if (found != g_layouts.constEnd())
            layout = found.value();
    }
    if (!layout) {
        layout = readLayout(db, table);
        if (!layout)
            return nullptr;
        std::lock_guard lock(g_mutex);
        // Forgotten meanwhile: read before the change, not kept.
        if (g_generation.load() != generation)
            return layout;
        g_layouts.insert(key, layout);
    }
    RecentLayout recent{generation, db->GetConnectionString(), table, layout};
    if (t_recentLayouts.size() < kRecentLayouts)
        t_recentLayouts.push_back(std::move(recent));
    else
        t_recentLayouts[t_nextRecent++ % kRecentLayouts] = std::move(recent);
    return layout;
}

// The column of that name (without regard to case) in the layout, or null.
const ColumnInfo* findColumn(const TableLayout& layout, QAnyStringView column)
{
    // An ASCII name (as every column the program names) is looked up in
    // lower case without a string made for it.
    char folded[128];
    qsizetype length = 0;
    const bool ascii = column.size() <= qsizetype(sizeof folded) && column.visit([&](auto view) {
        for (auto c : view) {
            char32_t unit = 0;
            if constexpr (std::is_same_v<decltype(view), QStringView>)
                unit = c.unicode();
            else
                unit = static_cast<unsigned char>(c);
            if (unit >= 0x80)
                return false;
            folded[length++] = char(unit >= 'A' && unit <= 'Z' ? unit - 'A' + 'a' : unit);
        }
        return true;
    });
    const auto found = ascii ? layout.constFind(QByteArray::fromRawData(folded, length))
                             : layout.constFind(column.toString().toLower().toUtf8());
    return found == layout.constEnd() ? nullptr : &found.value();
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

// Free text: the only values cut to fit. By column name, in lower case, in
// every table the program writes (a name, a description, a reason, a
// remark, a message, an operator's name, the steps of a credit).
const QSet<QString>& freeTextColumns()
{
    static const QSet<QString> kColumns{
        QStringLiteral("name"),          QStringLiteral("membername"),    QStringLiteral("username"),
        QStringLiteral("classname"),     QStringLiteral("groupname"),     QStringLiteral("unitname"),
        QStringLiteral("storename"),     QStringLiteral("commodityname"), QStringLiteral("shortname"),
        QStringLiteral("netbarcaption"), QStringLiteral("netbarname"),    QStringLiteral("address"),
        QStringLiteral("manager"),       QStringLiteral("keyname"),       QStringLiteral("description"),
        QStringLiteral("reason"),        QStringLiteral("remark"),        QStringLiteral("msgbody"),
        QStringLiteral("operator"),      QStringLiteral("nextoperator"),  QStringLiteral("creditprocess"),
    };
    return kColumns;
}

QString unitOf(const ColumnInfo& info)
{
    return info.kind == ColumnKind::LongText ? QStringLiteral("bytes") : QStringLiteral("characters");
}

qint64 sizeIn(const ColumnInfo& info, const QString& text)
{
    if (info.kind == ColumnKind::LongText)
        return text.toUtf8().size();
    qint64 characters = 0;
    for (qsizetype i = 0; i < text.size(); ++i, ++characters) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
    }
    return characters;
}

bool isBlank(const QVariant& value)
{
    return value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty();
}

// The zero date ("0000-00-00", with or without a time): the program's
// text for a time not set, which a server in MySQL's default mode refuses.
bool isZeroDate(const QVariant& value)
{
    return value.typeId() == QMetaType::QString && value.toString().trimmed().startsWith(QLatin1String("0000-00-00"));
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

// A value for a time column that takes no NULL and was given none: the
// time now (the zero date is refused by a strict server, and a real time
// is what the row would have been given when it was made).
QVariant timeForNotNull(const ColumnInfo& c)
{
    const QString now = nomi::core::dalContext()->GetNowText();
    switch (c.kind) {
    case ColumnKind::Date:
        return now.left(10);
    case ColumnKind::Time:
        return QStringLiteral("00:00:00");
    case ColumnKind::Year:
        return now.left(4).toInt();
    default:
        return now;
    }
}

// The value of one column as it is stored: `value` fitted (none when it is
// stored as it is), or the reason it cannot be stored unaltered in
// `refusal`.
std::optional<QVariant> fitValue(const QVariant& value, const ColumnInfo& c, const QString& table, QAnyStringView columnName,
                  QString& refusal)
{
    // Made only for what is told of a value that does not fit.
    const auto column = [columnName] { return columnName.toString(); };
    // The common values, told by their type's description without a call:
    // an int within its integer column's range, a text its column takes
    // whole (no longer in UTF-16 units than the column's width, so no
    // longer in characters either).
    const QVariant::Private& held = value.data_ptr();
    if (!held.is_null) {
        const auto* type = held.typeInterface();
        if (type == QMetaType::fromType<int>().iface() && c.kind == ColumnKind::Integer) {
            const qint64 number = held.get<int>();
            if (number >= c.lowest && number <= c.highest)
                return std::nullopt;
        } else if (type == QMetaType::fromType<QString>().iface()
                   && (c.kind == ColumnKind::Text || c.kind == ColumnKind::LongText)) {
            const qsizetype size = held.get<QString>().size();
            if (c.width <= 0 || (c.kind == ColumnKind::Text ? size <= c.width : size * 3 <= c.width))
                return std::nullopt;
        }
    }
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    switch (c.kind) {
    case ColumnKind::Text:
    case ColumnKind::LongText: {
        if (c.width <= 0 || value.typeId() == QMetaType::QByteArray)
            return std::nullopt;
        const QString text = value.toString();
        const QString cut = c.kind == ColumnKind::Text ? cutToCharacters(text, int(qMin<qint64>(c.width, INT_MAX)))
                                                       : cutToUtf8Bytes(text, c.width);
        if (cut.size() == text.size())
            return std::nullopt;
        if (!isFreeTextColumn(column())) {
            refusal = QStringLiteral("The value for %1.%2 (%3 %4) does not fit the column (%5 %4) and is not "
                                     "stored cut: the row is not stored.")
                          .arg(table, column())
                          .arg(sizeIn(c, text))
                          .arg(unitOf(c))
                          .arg(c.width);
            return std::nullopt;
        }
        dbLog(QStringLiteral("A text for %1.%2 (%3 %4) did not fit the column (%5 %4) and is stored cut to it.")
                  .arg(table, column())
                  .arg(sizeIn(c, text))
                  .arg(unitOf(c))
                  .arg(c.width));
        return cut;
    }
    case ColumnKind::Integer:
        if (isBlank(value))
            return 0;
        if (isInteger(value)) {
            bool above = false;
            bool below = false;
            if (value.typeId() == QMetaType::ULongLong) {
                const quint64 number = value.toULongLong();
                above = number > quint64(std::numeric_limits<qint64>::max()) || qint64(number) > c.highest;
            } else {
                // An int (as good as every value) read where it is.
                const qint64 number = value.typeId() == QMetaType::Int ? *static_cast<const int*>(value.constData())
                                                                       : value.toLongLong();
                above = number > c.highest;
                below = number < c.lowest;
            }
            if (above || below)
                refusal = QStringLiteral("The value %1 for %2.%3 is outside the column's range (%4 to %5) and is "
                                         "not stored altered: the row is not stored.")
                              .arg(value.toString(), table, column())
                              .arg(c.lowest)
                              .arg(c.highest);
        }
        return std::nullopt;
    case ColumnKind::Number:
        if (isBlank(value))
            return QVariant(0);
        return std::nullopt;
    case ColumnKind::Date:
    case ColumnKind::DateTime:
    case ColumnKind::Time:
    case ColumnKind::Year:
        if (!isBlank(value) && !isZeroDate(value))
            return std::nullopt;
        if (c.nullable)
            return QVariant();
        {
            const QVariant now = timeForNotNull(c);
            dbLog(QStringLiteral("No time was given for %1.%2, which takes no empty time: stored as %3.")
                      .arg(table, column(), now.toString()));
            return now;
        }
    case ColumnKind::Other:
        break;
    }
    return std::nullopt;
}

bool fitOne(QVariant& value, const TableLayout& layout, const QString& table, QAnyStringView column,
            const char* who)
{
    const ColumnInfo* found = findColumn(layout, column);
    if (!found)
        return true;
    QString refusal;
    std::optional<QVariant> fitted = fitValue(value, *found, table, column, refusal);
    if (!refusal.isEmpty()) {
        refuse(who, refusal);
        t_refusedColumn = RefusedColumn{table, column.toString()};
        t_refusedReason = refusal;
        return false;
    }
    if (fitted)
        value = std::move(*fitted);
    return true;
}

// The columns of a set of names in one layout (null: a name the table does
// not have), as a thread writes them again and again: found by the layout
// and the names' text.
struct RowShape {
    std::shared_ptr<const TableLayout> layout;
    std::vector<std::string> names;
    std::vector<const ColumnInfo*> columns;
};
constexpr size_t kRowShapes = 64;
thread_local std::vector<RowShape> t_rowShapes;
thread_local size_t t_nextRowShape = 0;

const RowShape& rowShape(const std::shared_ptr<const TableLayout>& layout, const Fields& fields)
{
    for (const RowShape& shape : t_rowShapes) {
        if (shape.layout != layout || shape.names.size() != fields.size())
            continue;
        bool same = true;
        for (size_t i = 0; same && i < fields.size(); ++i)
            same = shape.names[i] == fields[i].name;
        if (same)
            return shape;
    }
    RowShape shape;
    shape.layout = layout;
    for (const Field& f : fields) {
        shape.names.emplace_back(f.name);
        shape.columns.push_back(findColumn(*layout, QLatin1StringView(f.name)));
    }
    if (t_rowShapes.size() < kRowShapes) {
        t_rowShapes.push_back(std::move(shape));
        return t_rowShapes.back();
    }
    RowShape& slot = t_rowShapes[t_nextRowShape++ % kRowShapes];
    slot = std::move(shape);
    return slot;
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

bool isFreeTextColumn(const QString& column)
{
    return freeTextColumns().contains(column.toLower());
}

bool fitToColumns(CADODatabase* db, const QString& table, Fields& fields, const char* who)
{
    const auto layout = layoutOf(db, table);
    if (!layout)
        return true;
    for (Field& f : fields) {
        if (!fitOne(f.value, *layout, table, QLatin1StringView(f.name), who))
            return false;
    }
    return true;
}

bool fitToColumns(CADODatabase* db, const char* table, const Fields& columns, SqlParams& values, const char* who)
{
    const QString tableName = QLatin1StringView(table);
    const auto layout = layoutOf(db, tableName);
    if (!layout)
        return true;
    const RowShape& shape = rowShape(layout, columns);
    for (size_t i = 0; i < columns.size() && i < size_t(values.size()); ++i) {
        const ColumnInfo* column = shape.columns[i];
        if (!column)
            continue;
        QString refusal;
        std::optional<QVariant> fitted = fitValue(values[qsizetype(i)], *column, tableName,
                                                  QLatin1StringView(columns[i].name), refusal);
        if (!refusal.isEmpty()) {
            refuse(who, refusal);
            t_refusedColumn = RefusedColumn{tableName, QLatin1StringView(columns[i].name)};
            t_refusedReason = refusal;
            return false;
        }
        if (fitted)
            values[qsizetype(i)] = std::move(*fitted);
    }
    return true;
}

bool fitToColumns(CADODatabase* db, const QString& table, const QStringList& columns, SqlParams& values,
                  const char* who)
{
    const auto layout = layoutOf(db, table);
    if (!layout)
        return true;
    for (qsizetype i = 0; i < columns.size() && i < values.size(); ++i) {
        if (!columns[i].isEmpty() && !fitOne(values[i], *layout, table, columns[i], who))
            return false;
    }
    return true;
}

RefusedColumn lastRefusedColumn()
{
    if (t_refusedColumn.isEmpty() || lastFailure() != CNomiDAL::PermanentFailure || lastError() != t_refusedReason)
        return {};
    return t_refusedColumn;
}

void forgetColumnLayouts()
{
    std::lock_guard lock(g_mutex);
    ++g_generation;
    g_layouts.clear();
}

}  // namespace nomi::core::dal
