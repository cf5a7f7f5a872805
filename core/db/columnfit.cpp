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
#include "core/text/gbkfit.h"
#include "core/text/stringcontainer.h"
#include "core/util/textformat.h"
#include "platform/db/adodatabase.h"
#include "platform/db/adorecordset.h"
#include "platform/text/codepage.h"

namespace nomi::core::dal {

namespace {

enum class ColumnKind { Other, Text, LongText, Integer, Number, Date, DateTime, Time, Year };

// The characters a text column can hold, where the desk can tell: any
// (utf8mb4, and the character sets the desk does not check: the server
// judges those), GBK's (a café's gbk column), or those of the Basic
// Multilingual Plane (the server's three-byte utf8).
enum class Repertoire { Any, Gbk, Bmp };

struct ColumnInfo {
    ColumnKind kind = ColumnKind::Other;
    // Text: the width in characters; the TEXT family: the size in bytes.
    // 0: no limit known.
    qint64 width = 0;
    // Integer: the range of the column.
    qint64 lowest = 0;
    qint64 highest = 0;
    bool nullable = true;
    // Text: the characters it holds.
    Repertoire repertoire = Repertoire::Any;
};

// Column name in lower case, as UTF-8 -> column.
using TableLayout = QHash<QByteArray, ColumnInfo>;

std::mutex g_mutex;
// Counts the times every layout was forgotten: a layout a thread kept from
// before is not used again.
std::atomic<unsigned> g_generation{0};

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

Repertoire repertoireOf(const QString& characterSet)
{
    if (characterSet == QLatin1String("gbk"))
        return Repertoire::Gbk;
    if (characterSet == QLatin1String("utf8") || characterSet == QLatin1String("utf8mb3"))
        return Repertoire::Bmp;
    return Repertoire::Any;
}

ColumnInfo columnOf(const QString& dataType, qint64 characters, qint64 octets, const QString& columnType,
                    bool nullable, const QString& characterSet)
{
    ColumnInfo c;
    c.nullable = nullable;
    c.repertoire = repertoireOf(characterSet);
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
                                "column_type, is_nullable, character_set_name from information_schema.columns "
                                "where table_schema = database() and table_name = ?"),
                 {table}))
        return nullptr;
    auto layout = std::make_shared<TableLayout>();
    for (; !rs.IsEOF(); rs.MoveNext()) {
        QString name, dataType, characters, octets, columnType, nullable, characterSet;
        if (!rs.GetFieldValue(0, name) || !rs.GetFieldValue(1, dataType))
            continue;
        rs.GetFieldValue(2, characters);
        rs.GetFieldValue(3, octets);
        rs.GetFieldValue(4, columnType);
        rs.GetFieldValue(5, nullable);
        rs.GetFieldValue(6, characterSet);
        layout->insert(name.toLower().toUtf8(),
                       columnOf(dataType.toLower(), characters.toLongLong(), octets.toLongLong(),
                                columnType.toLower(), nullable.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0,
                                characterSet.toLower()));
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

void rememberRecent(unsigned generation, CADODatabase* db, const QString& table,
                    const std::shared_ptr<const TableLayout>& layout)
{
    RecentLayout recent{generation, db->GetConnectionString(), table, layout};
    if (t_recentLayouts.size() < kRecentLayouts)
        t_recentLayouts.push_back(std::move(recent));
    else
        t_recentLayouts[t_nextRecent++ % kRecentLayouts] = std::move(recent);
}

// The columns of `table`: as kept from an earlier read (`kept` set), or
// read now (also when `fresh`: the kept ones may be out of date; every
// thread's kept layouts are then looked up again).
std::shared_ptr<const TableLayout> layoutOf(CADODatabase* db, const QString& table, bool fresh, bool* kept)
{
    *kept = false;
    if (!db || !db->IsOpen())
        return nullptr;
    const QString key = db->GetConnectionString() + u'\n' + table.toLower();
    if (fresh) {
        auto layout = readLayout(db, table);
        unsigned generation = 0;
        {
            std::lock_guard lock(g_mutex);
            generation = ++g_generation;
            if (layout)
                g_layouts.insert(key, layout);
            else
                g_layouts.remove(key);
        }
        if (layout)
            rememberRecent(generation, db, table, layout);
        return layout;
    }
    const unsigned generation = g_generation.load();
    for (const RecentLayout& recent : t_recentLayouts) {
        if (recent.generation == generation && recent.table == table
            && recent.connectionString == db->GetConnectionString()) {
            *kept = true;
            return recent.layout;
        }
    }
    std::shared_ptr<const TableLayout> layout;
    {
        std::lock_guard lock(g_mutex);
        const auto found = g_layouts.constFind(key);
        if (found != g_layouts.constEnd()) {
            layout = found.value();
            *kept = true;
        }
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
    rememberRecent(generation, db, table, layout);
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

bool isAscii(const QString& text)
{
    for (const QChar ch : text) {
        if (ch.unicode() >= 0x80)
            return false;
    }
    return true;
}

bool holds(Repertoire repertoire, char32_t codePoint)
{
    switch (repertoire) {
    case Repertoire::Gbk: {
        const QString one = QString::fromUcs4(&codePoint, 1);
        return nomi::core::FitsGbkColumn(one);
    }
    case Repertoire::Bmp:
        return codePoint <= 0xFFFF;
    case Repertoire::Any:
        break;
    }
    return true;
}

// `text` with each character the repertoire lacks replaced by '?' (one for
// a character outside the Basic Multilingual Plane too); `replaced` counts
// them.
QString replaceUnheld(const QString& text, Repertoire repertoire, int& replaced)
{
    replaced = 0;
    if (repertoire == Repertoire::Any || isAscii(text))
        return text;
    // The whole text at once first: as good as every text fits.
    bool beyondPlane = false;
    bool euro = false;
    for (const QChar ch : text) {
        beyondPlane = beyondPlane || ch.isSurrogate();
        euro = euro || ch.unicode() == 0x20AC;
    }
    if (!beyondPlane
        && (repertoire == Repertoire::Bmp
            || (!euro && nomi::platform::toAnsi(text).count('?') == text.count(u'?'))))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t codePoint = text.at(i).unicode();
        qsizetype units = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            units = 2;
        }
        if (codePoint < 0x80 || holds(repertoire, codePoint)) {
            out += text.mid(i, units);
        } else {
            out += u'?';
            ++replaced;
        }
        i += units - 1;
    }
    return out;
}

void logReplaced(const QString& table, const QString& column, const ColumnInfo& c, int replaced)
{
    dbLog(QStringLiteral("A text for %1.%2 held %3 characters its character set (%4) has no code for: stored with "
                         "'?' in their place.")
              .arg(table, column)
              .arg(replaced)
              .arg(c.repertoire == Repertoire::Gbk ? QStringLiteral("gbk") : QStringLiteral("utf8mb3")));
}

// The steps of a credit (activemember.creditProcess: the first balance,
// then "+credit" and "-spend" steps): a text longer than its column keeps
// its newest steps, whole, that fit.
bool keepsNewestSteps(const QString& column)
{
    return column.compare(QLatin1String("creditprocess"), Qt::CaseInsensitive) == 0;
}

QString newestSteps(const QString& text, qint64 width)
{
    // The start of the last `width` characters.
    qsizetype start = text.size();
    for (qint64 counted = 0; counted < width && start > 0; ++counted)
        start -= start >= 2 && text.at(start - 1).isLowSurrogate() && text.at(start - 2).isHighSurrogate() ? 2 : 1;
    if (start == 0)
        return text;
    // From the first step that begins there or after it.
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text.at(i) == u'+' || text.at(i) == u'-')
            return text.mid(i);
    }
    return text.mid(start);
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
// `refusal` is for the log; `words` the same in the desk's language, for
// the cashier. `quiet`: nothing logged.
std::optional<QVariant> fitValue(const QVariant& value, const ColumnInfo& c, const QString& table,
                                 QAnyStringView columnName, QString& refusal, QString& words, bool quiet = false)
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
            const QString& text = held.get<QString>();
            const qsizetype size = text.size();
            if ((c.width <= 0 || (c.kind == ColumnKind::Text ? size <= c.width : size * 3 <= c.width))
                && (c.repertoire == Repertoire::Any || isAscii(text)))
                return std::nullopt;
        }
    }
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    switch (c.kind) {
    case ColumnKind::Text:
    case ColumnKind::LongText: {
        if ((c.width <= 0 && c.repertoire == Repertoire::Any) || value.typeId() == QMetaType::QByteArray)
            return std::nullopt;
        const bool freeText = isFreeTextColumn(column());
        // Free text from outside (a terminal's message, a name in the
        // center's answer) may hold characters the column's character set
        // has no code for: a strict server would refuse the row, a lenient
        // one store "?" without a word. They are replaced here, and logged.
        // (Anything else is left to the server: an id is never altered.)
        int replaced = 0;
        const QString text = freeText ? replaceUnheld(value.toString(), c.repertoire, replaced) : value.toString();
        const QString cut = c.width <= 0 ? text
                            : c.kind == ColumnKind::LongText
                                ? cutToUtf8Bytes(text, c.width)
                                : (keepsNewestSteps(column()) ? newestSteps(text, c.width)
                                                              : cutToCharacters(text, int(qMin<qint64>(c.width, INT_MAX))));
        if (cut.size() == text.size()) {
            if (replaced == 0)
                return std::nullopt;
            if (!quiet)
                logReplaced(table, column(), c, replaced);
            return text;
        }
        if (!freeText) {
            refusal = QStringLiteral("The value for %1.%2 (%3 %4) does not fit the column (%5 %4) and is not "
                                     "stored cut: the row is not stored.")
                          .arg(table, column())
                          .arg(sizeIn(c, text))
                          .arg(unitOf(c))
                          .arg(c.width);
            words = c.kind == ColumnKind::LongText
                        ? nomi::util::formatText(LoadFormat(kTextTooLongBytes, builtInTooLongBytes()), table,
                                                 column(), sizeIn(c, text), c.width)
                        : nomi::util::formatText(LoadFormat(kTextTooLong, builtInTooLong()), table, column(),
                                                 sizeIn(c, text), c.width);
            return std::nullopt;
        }
        if (quiet)
            return cut;
        if (replaced > 0)
            logReplaced(table, column(), c, replaced);
        dbLog(QStringLiteral("A text for %1.%2 (%3 %4) did not fit the column (%5 %4) and is stored %6.")
                  .arg(table, column())
                  .arg(sizeIn(c, text))
                  .arg(unitOf(c))
                  .arg(c.width)
                  .arg(keepsNewestSteps(column()) ? QStringLiteral("with its newest steps that fit")
                                                  : QStringLiteral("cut to it")));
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
            if (above || below) {
                refusal = QStringLiteral("The value %1 for %2.%3 is outside the column's range (%4 to %5) and is "
                                         "not stored altered: the row is not stored.")
                              .arg(value.toString(), table, column())
                              .arg(c.lowest)
                              .arg(c.highest);
                words = nomi::util::formatText(LoadFormat(kTextOutOfRange, builtInOutOfRange()), value.toString(),
                                               table, column(), c.lowest, c.highest);
            }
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
            if (quiet)
                return now;
            dbLog(QStringLiteral("No time was given for %1.%2, which takes no empty time: stored as %3.")
                      .arg(table, column(), now.toString()));
            return now;
        }
    case ColumnKind::Other:
        break;
    }
    return std::nullopt;
}

bool fitOne(QVariant& value, const ColumnInfo& c, const QString& table, QAnyStringView column, const char* who)
{
    QString refusal;
    QString words;
    std::optional<QVariant> fitted = fitValue(value, c, table, column, refusal, words);
    if (!refusal.isEmpty()) {
        // The log keeps the program's words; the cashier is told the
        // reason in the desk's language.
        refuse(who, refusal);
        LastErrorState state = lastErrorState();
        state.error = words;
        restoreLastError(state);
        t_refusedColumn = RefusedColumn{table, column.toString()};
        t_refusedReason = words;
        return false;
    }
    if (fitted)
        value = std::move(*fitted);
    return true;
}

// Whether fitting `value` to `c` cuts or refuses it.
bool alters(const QVariant& value, const ColumnInfo& c, const QString& table, QAnyStringView column)
{
    if (c.kind != ColumnKind::Text && c.kind != ColumnKind::LongText && c.kind != ColumnKind::Integer)
        return false;
    QString refusal;
    QString words;
    const std::optional<QVariant> fitted = fitValue(value, c, table, column, refusal, words, true);
    return !refusal.isEmpty() || (fitted && c.kind != ColumnKind::Integer);
}

// Fits the `count` values of a row (`columnOf(layout, i)`: the column of
// value i in a layout, null for none; `nameOf(i)` its name; `valueOf(i)`
// the value). The layout kept from an earlier read is read again first
// when it would cut or refuse a value: its widths may be older than the
// table (an administrator widens a column while the desk runs, as the
// refusal tells them to).
template <typename ColumnOf, typename NameOf, typename ValueOf>
bool fitRow(CADODatabase* db, const QString& table, size_t count, ColumnOf columnOf, NameOf nameOf,
            ValueOf valueOf, const char* who)
{
    bool kept = false;
    auto layout = layoutOf(db, table, false, &kept);
    if (!layout)
        return true;
    if (kept) {
        for (size_t i = 0; i < count; ++i) {
            const ColumnInfo* c = columnOf(layout, i);
            if (c && alters(valueOf(i), *c, table, nameOf(i))) {
                layout = layoutOf(db, table, true, &kept);
                if (!layout)
                    return true;
                break;
            }
        }
    }
    for (size_t i = 0; i < count; ++i) {
        const ColumnInfo* c = columnOf(layout, i);
        if (c && !fitOne(valueOf(i), *c, table, nameOf(i), who))
            return false;
    }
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
    return fitRow(
        db, table, fields.size(),
        [&](const std::shared_ptr<const TableLayout>& layout, size_t i) {
            return findColumn(*layout, QLatin1StringView(fields[i].name));
        },
        [&](size_t i) { return QLatin1StringView(fields[i].name); },
        [&](size_t i) -> QVariant& { return fields[i].value; }, who);
}

bool fitToColumns(CADODatabase* db, const char* table, const Fields& columns, SqlParams& values, const char* who)
{
    const size_t count = std::min(columns.size(), size_t(values.size()));
    // The row's columns looked up once for each layout used.
    const TableLayout* shapeOf = nullptr;
    const std::vector<const ColumnInfo*>* shape = nullptr;
    return fitRow(
        db, QLatin1StringView(table), count,
        [&](const std::shared_ptr<const TableLayout>& layout, size_t i) {
            if (shapeOf != layout.get()) {
                shape = &rowShape(layout, columns).columns;
                shapeOf = layout.get();
            }
            return (*shape)[i];
        },
        [&](size_t i) { return QLatin1StringView(columns[i].name); },
        [&](size_t i) -> QVariant& { return values[qsizetype(i)]; }, who);
}

bool fitToColumns(CADODatabase* db, const QString& table, const QStringList& columns, SqlParams& values,
                  const char* who)
{
    const size_t count = size_t(std::min(columns.size(), values.size()));
    return fitRow(
        db, table, count,
        [&](const std::shared_ptr<const TableLayout>& layout, size_t i) -> const ColumnInfo* {
            return columns[qsizetype(i)].isEmpty() ? nullptr : findColumn(*layout, columns[qsizetype(i)]);
        },
        [&](size_t i) { return QStringView(columns[qsizetype(i)]); },
        [&](size_t i) -> QVariant& { return values[qsizetype(i)]; }, who);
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
