#include "core/db/columnfit.h"

#include <QHash>
#include <QSet>

#include <limits>
#include <memory>
#include <mutex>

#include "core/db/dalcontext.h"
#include "core/db/dblog.h"
#include "core/db/nomidal.h"
#include "core/text/stringcontainer.h"
#include "core/util/textformat.h"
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

// The reason a value is refused, in the desk's language: a text too long
// for its column (table, column, its length, the column's width; in
// characters, or in bytes for the TEXT family) and an integer outside the
// column's range (the value, table, column, lowest, highest).
constexpr unsigned kTextTooLong = 9970;
constexpr unsigned kTextTooLongBytes = 9971;
constexpr unsigned kTextOutOfRange = 9972;

QString builtInTooLong()
{
    return QStringLiteral("数据库的列 %s.%s 太窄：值有 %d 个字符，该列只容纳 %d 个字符。该值不能截短存入，该记录未写入。");
}

QString builtInTooLongBytes()
{
    return QStringLiteral("数据库的列 %s.%s 太窄：值有 %d 字节，该列只容纳 %d 字节。该值不能截短存入，该记录未写入。");
}

QString builtInOutOfRange()
{
    return QStringLiteral("值 %s 超出数据库的列 %s.%s 的范围（%d 至 %d），不能改动后存入，该记录未写入。");
}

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
        layout->insert(name.toLower(),
                       columnOf(dataType.toLower(), characters.toLongLong(), octets.toLongLong(),
                                columnType.toLower(), nullable.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0));
    }
    if (layout->isEmpty())
        return nullptr;
    return layout;
}

QString layoutKey(CADODatabase* db, const QString& table)
{
    return db->GetConnectionString() + u'\n' + table.toLower();
}

// The columns of `table`: as kept from an earlier read (`kept` set), or
// read now (also when `fresh`: the kept ones may be out of date).
std::shared_ptr<const TableLayout> layoutOf(CADODatabase* db, const QString& table, bool fresh, bool* kept)
{
    *kept = false;
    if (!db || !db->IsOpen())
        return nullptr;
    const QString key = layoutKey(db, table);
    if (!fresh) {
        std::lock_guard lock(g_mutex);
        const auto found = g_layouts.constFind(key);
        if (found != g_layouts.constEnd()) {
            *kept = true;
            return found.value();
        }
    }
    auto layout = readLayout(db, table);
    std::lock_guard lock(g_mutex);
    if (layout)
        g_layouts.insert(key, layout);
    else
        g_layouts.remove(key);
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

// The value of one column as it is stored: `value` fitted, or the reason
// it cannot be stored unaltered in `refusal` (for the log) and `words` (the
// same in the desk's language, for the cashier). `quiet`: nothing logged.
QVariant fitValue(const QVariant& value, const ColumnInfo& c, const QString& table, const QString& column,
                  QString& refusal, QString& words, bool quiet = false)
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
        if (!isFreeTextColumn(column)) {
            refusal = QStringLiteral("The value for %1.%2 (%3 %4) does not fit the column (%5 %4) and is not "
                                     "stored cut: the row is not stored.")
                          .arg(table, column)
                          .arg(sizeIn(c, text))
                          .arg(unitOf(c))
                          .arg(c.width);
            words = c.kind == ColumnKind::LongText
                        ? nomi::util::formatText(LoadFormat(kTextTooLongBytes, builtInTooLongBytes()), table, column,
                                                 sizeIn(c, text), c.width)
                        : nomi::util::formatText(LoadFormat(kTextTooLong, builtInTooLong()), table, column,
                                                 sizeIn(c, text), c.width);
            return value;
        }
        if (quiet)
            return cut;
        dbLog(QStringLiteral("A text for %1.%2 (%3 %4) did not fit the column (%5 %4) and is stored cut to it.")
                  .arg(table, column)
                  .arg(sizeIn(c, text))
                  .arg(unitOf(c))
                  .arg(c.width));
        return cut;
    }
    case ColumnKind::Integer:
        if (isBlank(value))
            return 0;
        if (isInteger(value)) {
            const bool above = value.typeId() == QMetaType::ULongLong
                                   ? value.toULongLong() > quint64(std::numeric_limits<qint64>::max())
                                         || qint64(value.toULongLong()) > c.highest
                                   : value.toLongLong() > c.highest;
            const bool below = value.typeId() != QMetaType::ULongLong && value.toLongLong() < c.lowest;
            if (above || below) {
                refusal = QStringLiteral("The value %1 for %2.%3 is outside the column's range (%4 to %5) and is "
                                         "not stored altered: the row is not stored.")
                              .arg(value.toString(), table, column)
                              .arg(c.lowest)
                              .arg(c.highest);
                words = nomi::util::formatText(LoadFormat(kTextOutOfRange, builtInOutOfRange()), value.toString(),
                                               table, column, c.lowest, c.highest);
            }
        }
        return value;
    case ColumnKind::Number:
        return isBlank(value) ? QVariant(0) : value;
    case ColumnKind::Date:
    case ColumnKind::DateTime:
    case ColumnKind::Time:
    case ColumnKind::Year:
        if (!isBlank(value) && !isZeroDate(value))
            return value;
        if (c.nullable)
            return QVariant();
        {
            const QVariant now = timeForNotNull(c);
            if (quiet)
                return now;
            dbLog(QStringLiteral("No time was given for %1.%2, which takes no empty time: stored as %3.")
                      .arg(table, column, now.toString()));
            return now;
        }
    case ColumnKind::Other:
        break;
    }
    return value;
}

bool fitOne(QVariant& value, const TableLayout& layout, const QString& table, const QString& column,
            const char* who)
{
    const auto found = layout.constFind(column.toLower());
    if (found == layout.constEnd())
        return true;
    QString refusal;
    QString words;
    const QVariant fitted = fitValue(value, found.value(), table, column, refusal, words);
    if (!refusal.isEmpty()) {
        // The log keeps the program's words; the cashier is told the
        // reason in the desk's language.
        refuse(who, refusal);
        LastErrorState state = lastErrorState();
        state.error = words;
        restoreLastError(state);
        t_refusedColumn = RefusedColumn{table, column};
        t_refusedReason = words;
        return false;
    }
    value = fitted;
    return true;
}

// Whether a value would be cut or refused by `layout`: the widths it was
// read with may be older than the table (an administrator widens a column
// while the desk runs, as the refusal tells them to).
bool altersAny(const TableLayout& layout, const QString& table, const QStringList& columns, const SqlParams& values)
{
    for (qsizetype i = 0; i < columns.size() && i < values.size(); ++i) {
        if (columns[i].isEmpty())
            continue;
        const auto found = layout.constFind(columns[i].toLower());
        if (found == layout.constEnd() || found.value().kind == ColumnKind::Other)
            continue;
        QString refusal;
        QString words;
        const QVariant& value = values[i];
        const QVariant fitted = fitValue(value, found.value(), table, columns[i], refusal, words, true);
        if (!refusal.isEmpty())
            return true;
        if ((found.value().kind == ColumnKind::Text || found.value().kind == ColumnKind::LongText)
            && fitted.toString().size() != value.toString().size())
            return true;
    }
    return false;
}

// The layout to fit `values` to: the kept one, unless it would cut or
// refuse a value; then the table's columns as they are now.
std::shared_ptr<const TableLayout> layoutToFit(CADODatabase* db, const QString& table, const QStringList& columns,
                                               const SqlParams& values)
{
    bool kept = false;
    auto layout = layoutOf(db, table, false, &kept);
    if (layout && kept && altersAny(*layout, table, columns, values))
        layout = layoutOf(db, table, true, &kept);
    return layout;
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
    QStringList columns;
    SqlParams values;
    for (const Field& f : fields) {
        columns << QLatin1String(f.name);
        values << f.value;
    }
    const auto layout = layoutToFit(db, table, columns, values);
    if (!layout)
        return true;
    for (Field& f : fields) {
        if (!fitOne(f.value, *layout, table, QLatin1String(f.name), who))
            return false;
    }
    return true;
}

bool fitToColumns(CADODatabase* db, const QString& table, const QStringList& columns, SqlParams& values,
                  const char* who)
{
    const auto layout = layoutToFit(db, table, columns, values);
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
    g_layouts.clear();
}

}  // namespace nomi::core::dal
