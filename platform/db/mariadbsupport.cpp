/*
 * Carries data between the MariaDB client library's structures and the kit's own: field
 * descriptions become shared column sets, text values and fetched statement rows become cells, and
 * SqlParams become bound parameters. The flags that columnsOf sets steer both ways of reading,
 * since isNumber decides whether a value is taken as an integer or as text. StatementRowReader and
 * ParameterBinding own the memory that the library's binds point into, so it must stay in place
 * while the library uses it.
 */
#include "platform/db/mariadbsupport.h"

#include <QDate>
#include <QDateTime>
#include <QMetaType>
#include <QVariant>

#include <algorithm>
#include <cstring>

namespace nomi::platform::mariadb {

namespace {

// A null pointer gives a null string, which stays distinct from an empty one.
QString utf8(const char* text, unsigned length)
{
    return text ? QString::fromUtf8(text, qsizetype(length)) : QString();
}

// The name in lower case when it is all ASCII; empty otherwise.
QByteArray asciiLower(const char* name, unsigned length)
{
    // Only A to Z are changed, whatever the locale. An empty result is also what an empty name
    // gives, so callers check the name itself to tell the two apart.
    QByteArray lower(name ? name : "", qsizetype(name ? length : 0));
    for (char& c : lower) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return {};
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return lower;
}

// The binary character set: bytes, not text.
constexpr unsigned kBinaryCharset = 63;

// What the kit takes from a result's fields, as bytes: equal for fields
// that give equal columns.
void describeFields(const MYSQL_FIELD* fields, unsigned count, std::string& out)
{
    // This must count exactly what the writers below put out, because the buffer is sized once and
    // then filled through a bare pointer. With a four-byte unsigned, the name "id" takes 4 + 2
    // bytes and a null name 4.
    const auto textSize = [](const char* value, unsigned length) { return sizeof(unsigned) + (value ? length : 0); };
    size_t size = sizeof count;
    for (unsigned i = 0; i < count; ++i) {
        const MYSQL_FIELD& f = fields[i];
        size += 3 * sizeof(unsigned) + textSize(f.name, f.name_length) + textSize(f.org_table, f.org_table_length)
            + textSize(f.org_name, f.org_name_length) + textSize(f.db, f.db_length);
    }
    out.resize(size);
    char* at = out.data();
    const auto number = [&at](unsigned value) {
        std::memcpy(at, &value, sizeof value);
        at += sizeof value;
    };
    const auto text = [&](const char* value, unsigned length) {
        // The length in front keeps neighbouring texts apart ("ab", "c" against "a", "bc"), and
        // the all-ones length tells a null text from an empty one.
        number(value ? length : ~0u);
        if (value && length > 0) {
            std::memcpy(at, value, length);
            at += length;
        }
    };
    number(count);
    for (unsigned i = 0; i < count; ++i) {
        const MYSQL_FIELD& f = fields[i];
        number(unsigned(f.type));
        number(f.flags);
        number(f.charsetnr);
        text(f.name, f.name_length);
        text(f.org_table, f.org_table_length);
        text(f.org_name, f.org_name_length);
        text(f.db, f.db_length);
    }
}

}  // namespace

// Builds the column set and, when every name is ASCII, a hash table from lower-case name to column
// index. Types outside the switch, MYSQL_TYPE_DOUBLE for one, get no flag, and the readers below
// hand their values over as text.
ResultColumns columnsOf(const MYSQL_FIELD* fields, unsigned count)
{
    auto made = std::make_shared<ResultColumnSet>();
    std::vector<ResultColumn>& columns = made->columns;
    columns.resize(count);
    for (unsigned i = 0; i < count; ++i) {
        const MYSQL_FIELD& f = fields[i];
        ResultColumn& c = columns[i];
        c.name = utf8(f.name, f.name_length);
        c.asciiLowerName = asciiLower(f.name, f.name_length);
        c.baseTable = utf8(f.org_table, f.org_table_length);
        c.baseColumn = utf8(f.org_name, f.org_name_length);
        c.catalog = utf8(f.db, f.db_length);
        switch (f.type) {
        case MYSQL_TYPE_TINY:
        case MYSQL_TYPE_SHORT:
        case MYSQL_TYPE_INT24:
        case MYSQL_TYPE_LONG:
        case MYSQL_TYPE_YEAR:
            c.isNumber = true;
            break;
        case MYSQL_TYPE_LONGLONG:
            // An unsigned 64-bit value may not fit a signed one: text.
            c.isNumber = (f.flags & UNSIGNED_FLAG) == 0;
            break;
        case MYSQL_TYPE_DATE:
        case MYSQL_TYPE_NEWDATE:
        case MYSQL_TYPE_DATETIME:
        case MYSQL_TYPE_DATETIME2:
        case MYSQL_TYPE_TIMESTAMP:
        case MYSQL_TYPE_TIMESTAMP2:
        case MYSQL_TYPE_TIME:
        case MYSQL_TYPE_TIME2:
            c.isDate = true;
            break;
        case MYSQL_TYPE_STRING:
        case MYSQL_TYPE_VAR_STRING:
        case MYSQL_TYPE_VARCHAR:
        case MYSQL_TYPE_TINY_BLOB:
        case MYSQL_TYPE_MEDIUM_BLOB:
        case MYSQL_TYPE_LONG_BLOB:
        case MYSQL_TYPE_BLOB:
        case MYSQL_TYPE_ENUM:
        case MYSQL_TYPE_SET:
        case MYSQL_TYPE_JSON:
            if (f.charsetnr == kBinaryCharset)
                c.isBinary = true;
            else
                c.isText = true;
            break;
        default:
            break;
        }
        // An empty lower-case form of a name that is not empty means a non-ASCII character. One
        // such column is enough to leave the whole set without a table.
        if (c.asciiLowerName.isEmpty() && !c.name.isEmpty())
            made->allAscii = false;
    }
    if (made->allAscii) {
        // At most half the slots taken: a look-up meets few others.
        size_t slotCount = 8;
        // The count stays a power of two, which the mask below relies on: 4 columns keep 8 slots,
        // 5 columns need 16. A slot of -1 is free.
        while (slotCount < 2 * size_t(count))
            slotCount *= 2;
        made->nameSlots.assign(slotCount, -1);
        for (unsigned i = 0; i < count; ++i) {
            const QByteArray& name = columns[i].asciiLowerName;
            const unsigned hash = ResultColumnSet::nameHash(name.constData(), name.size());
            // The first column of a name keeps its slot, so a look-up by a repeated name finds the
            // leftmost. This searches the table while it is still being filled, which works
            // because the slots were all set to -1 before.
            if (made->findAscii(name.constData(), name.size(), hash) >= 0)
                continue;  // a later column of a name read already
            // A taken slot sends the name on to the next, wrapping at the end: of 16 slots, 15 is
            // followed by 0. The loop ends because at least half the slots stay free.
            size_t slot = hash & (slotCount - 1);
            while (made->nameSlots[slot] >= 0)
                slot = (slot + 1) & (slotCount - 1);
            made->nameSlots[slot] = int(i);
        }
    }
    return made;
}

// Builds a new set only when the fields differ from those of the last call, so repeated queries of
// one shape share their columns. The reference is to the cache's own member, which the next call
// may replace; a caller that needs the set for longer keeps a copy of the pointer.
const ResultColumns& ColumnCache::columnsOf(const MYSQL_FIELD* fields, unsigned count)
{
    describeFields(fields, count, m_described);
    if (!m_columns || m_described != m_description) {
        m_columns = mariadb::columnsOf(fields, count);
        // Swapping rather than copying leaves the old description's memory to be used by the next
        // call.
        m_description.swap(m_described);
    }
    return m_columns;
}

// Appends one cell, so cells must be added column by column and row by row. A null pointer is SQL
// NULL and becomes a default cell; an empty value has a pointer and a length of 0.
void addTextProtocolCell(ResultRows& rows, const ResultColumn& column, const char* value, unsigned long length)
{
    if (!value) {
        rows.cells.emplace_back();
        return;
    }
    if (column.isNumber) {
        bool ok = false;
        // The bytes are parsed where they lie, without a copy. A value that does not parse as a
        // signed 64-bit integer is not lost: it falls through to a text cell.
        const long long number = QByteArray::fromRawData(value, qsizetype(length)).toLongLong(&ok);
        if (ok) {
            ResultCell cell;
            cell.null = false;
            cell.isNumber = true;
            cell.number = number;
            rows.cells.push_back(cell);
            return;
        }
    }
    rows.cells.push_back(rows.textCell(value, qsizetype(length)));
}

// Reads all rows of an executed statement. The result must be stored beforehand, with the library
// told to update max_length, and rows->columns must describe the same fields. On false the rows
// may be partly filled and their row count is not set.
bool StatementRowReader::read(MYSQL_STMT* stmt, const MYSQL_FIELD* fields, ResultRows* rows)
{
    const std::vector<ResultColumn>& columns = rows->columns->columns;
    const unsigned count = unsigned(columns.size());
    m_binds.assign(count, MYSQL_BIND{});
    m_slots.assign(count, Slot{});
    // Every value that is not an integer is read as text (dates
    // "yyyy-MM-dd HH:mm:ss"), converted by the library, into one buffer:
    // each column its longest value's room, known once the result is
    // stored.
    size_t room = 0;
    // This sum has to match the sizes handed out in the loop below. A max_length of 10 takes 65
    // bytes and one of 200 takes 201.
    for (unsigned i = 0; i < count; ++i) {
        if (!columns[i].isNumber)
            room += std::max<unsigned long>(fields[i].max_length, 64) + 1;
    }
    // The buffer gets its full size before any pointer into it is taken; growing it later could
    // move it and leave the binds pointing at freed memory.
    m_buffer.resize(room);
    size_t at = 0;
    for (unsigned i = 0; i < count; ++i) {
        MYSQL_BIND& b = m_binds[i];
        Slot& s = m_slots[i];
        if (columns[i].isNumber) {
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &s.number;
            // An unsigned 64-bit column is never flagged as a number by columnsOf, so the unsigned
            // columns met here are narrower and fit the signed slot.
            b.is_unsigned = (fields[i].flags & UNSIGNED_FLAG) ? 1 : 0;
        } else {
            const unsigned long size = std::max<unsigned long>(fields[i].max_length, 64) + 1;
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = m_buffer.data() + at;
            b.buffer_length = size;
            at += size;
        }
        // The library writes through these pointers on each fetch, so m_slots must not be resized
        // before the last row is read.
        b.length = &s.length;
        b.is_null = &s.isNull;
        b.error = &s.error;
    }
    if (count > 0 && mysql_stmt_bind_result(stmt, m_binds.data()))
        return false;
    // The cells of every row stored are made at once and filled in place;
    // the values' bytes go to the text buffer, made at first as long as
    // the longest values could make it (within a limit), cut to what they
    // took at the end.
    const size_t rowCount = size_t(mysql_stmt_num_rows(stmt));
    rows->cells.resize(rowCount * count);
    // 1000 rows of two 65-byte columns start with 130000 bytes; 100000 such rows would ask for
    // 13000000 and start with the limit of 1048576.
    rows->text.resize(qsizetype(std::min<size_t>(rowCount * room, size_t(1) << 20)));
    qsizetype used = 0;
    ResultCell* cell = rows->cells.data();
    size_t read = 0;
    for (;; ++read) {
        const int rc = mysql_stmt_fetch(stmt);
        if (rc == MYSQL_NO_DATA)
            break;
        // Only 1 is a failure. A truncated row comes back with a code of its own and goes on
        // below, where each cell's length shows whether it was cut.
        if (rc == 1)
            return false;
        if (read >= rowCount) {
            // (Not with a stored result; kept right all the same.)
            rows->cells.resize(rows->cells.size() + count);
            // The resize may have moved the cells, so the pointer is taken anew at the start of
            // this row.
            cell = rows->cells.data() + read * count;
        }
        for (unsigned i = 0; i < count; ++i, ++cell) {
            // The slot's length is that of the whole value, even when the buffer received only
            // part of it, which is what makes the comparison with buffer_length below work.
            const Slot& s = m_slots[i];
            const MYSQL_BIND& b = m_binds[i];
            if (s.isNull) {
                *cell = ResultCell{};
            } else if (columns[i].isNumber) {
                cell->null = false;
                cell->isNumber = true;
                cell->number = s.number;
            } else if (s.length <= b.buffer_length) {
                *cell = rows->textCell(static_cast<const char*>(b.buffer), qsizetype(s.length), used);
            } else {
                // Longer than its buffer: read whole.
                QByteArray whole(qsizetype(s.length), '\0');
                // Fetches column i of the current row again from offset 0, this time into a buffer
                // of the value's full length. The shared binds stay as they are for the next row.
                MYSQL_BIND again{};
                unsigned long length = 0;
                again.buffer_type = MYSQL_TYPE_STRING;
                again.buffer = whole.data();
                again.buffer_length = s.length;
                again.length = &length;
                if (mysql_stmt_fetch_column(stmt, &again, i, 0))
                    return false;
                *cell = rows->textCell(whole.constData(), qsizetype(std::min(length, s.length)), used);
            }
        }
    }
    // Cuts both stores down to the rows really read and the bytes really used.
    rows->cells.resize(read * count);
    rows->text.resize(used);
    rows->rows = read;
    return true;
}

// Fills one bind per parameter, in order. The binds point into m_slots, so this object must live,
// and not be prepared again, until the statement has been executed.
bool ParameterBinding::prepare(const SqlParams& params, QString* error)
{
    const size_t count = size_t(params.size());
    // Zeroed binds matter: a bind whose is_null pointer is not set counts as a value that is
    // present, so only the NULL case below sets it.
    m_binds.assign(count, MYSQL_BIND{});
    // Kept from the statements before (their text buffers' room too);
    // no slot moves once the binds point into it.
    if (m_slots.size() < count)
        m_slots.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const QVariant& value = params[qsizetype(i)];
        MYSQL_BIND& b = m_binds[i];
        Slot& slot = m_slots[i];
        slot.isNull = 0;
        bool text = false;
        // The common values (an int, a text) are told by their type's
        // description without a call: such a value is null only when made
        // so (QVariant::isNull).
        const QVariant::Private& held = value.data_ptr();
        const auto* kind = held.typeInterface();
        if (kind == QMetaType::fromType<int>().iface() && !held.is_null) {
            slot.integer = held.get<int>();
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &slot.integer;
            continue;
        }
        if (kind == QMetaType::fromType<QString>().iface() && !held.is_null) {
            // A default-made QString held in a variant is not a null variant, so it is sent as an
            // empty text and not as NULL.
            slot.bytes = held.get<QString>().toUtf8();
            b.buffer_type = MYSQL_TYPE_STRING;
            if (slot.bytes.isNull())
                slot.bytes = QByteArray("");
            slot.length = static_cast<unsigned long>(slot.bytes.size());
            // The pointer is taken only after the last change to the bytes, since assigning to
            // them could replace the memory behind it.
            b.buffer = slot.bytes.data();
            b.buffer_length = slot.length;
            b.length = &slot.length;
            continue;
        }
        const int type = value.metaType().id();
        // Tested before the types, so that a null variant of a known type, a null int for example,
        // is sent as NULL and not as 0.
        if (!value.isValid() || value.isNull()) {
            b.buffer_type = MYSQL_TYPE_NULL;
            slot.isNull = 1;
            b.is_null = &slot.isNull;
        } else if (type == QMetaType::Int || type == QMetaType::Bool || type == QMetaType::LongLong || type == QMetaType::Short
                   || type == QMetaType::Long || type == QMetaType::Char || type == QMetaType::SChar) {
            slot.integer = value.toLongLong();
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &slot.integer;
        } else if (type == QMetaType::UInt || type == QMetaType::ULongLong || type == QMetaType::UShort
                   || type == QMetaType::ULong || type == QMetaType::UChar) {
            const qulonglong u = value.toULongLong();
            // The eight bytes are copied unchanged and is_unsigned tells the library how to read
            // them, so 18446744073709551615 arrives whole.
            std::memcpy(&slot.integer, &u, sizeof u);
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.is_unsigned = 1;
            b.buffer = &slot.integer;
        } else if (type == QMetaType::Double || type == QMetaType::Float) {
            slot.real = value.toDouble();
            b.buffer_type = MYSQL_TYPE_DOUBLE;
            b.buffer = &slot.real;
        } else if (type == QMetaType::QString) {
            slot.bytes = value.toString().toUtf8();
            b.buffer_type = MYSQL_TYPE_STRING;
            text = true;
        } else if (type == QMetaType::QByteArray) {
            slot.bytes = value.toByteArray();
            // Bound as a blob, so the bytes are sent as they are, while texts are sent as UTF-8
            // strings.
            b.buffer_type = MYSQL_TYPE_BLOB;
            text = true;
        } else {
            // Dates go as text. A date with time is turned into local time first and loses its
            // fraction of a second; other types are accepted if Qt can convert them to a string.
            if (type == QMetaType::QDateTime)
                slot.bytes = value.toDateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
            else if (type == QMetaType::QDate)
                slot.bytes = value.toDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
            else if (value.canConvert<QString>())
                slot.bytes = value.toString().toUtf8();
            else {
                if (error)
                    *error = QStringLiteral("parameter %1: unsupported value type %2")
                                 .arg(i + 1)
                                 .arg(QLatin1String(value.typeName()));
                // The binds made so far are dropped, so a failed call leaves no half-filled set
                // behind. The message counts parameters from 1.
                m_binds.clear();
                return false;
            }
            b.buffer_type = MYSQL_TYPE_STRING;
            text = true;
        }
        if (text) {
            // The buffer must not be null, also for an empty value.
            if (slot.bytes.isNull())
                slot.bytes = QByteArray("");
            slot.length = static_cast<unsigned long>(slot.bytes.size());
            b.buffer = slot.bytes.data();
            b.buffer_length = slot.length;
            b.length = &slot.length;
        }
    }
    return true;
}

// Tells errors that end the connection from those that concern only the statement. Numbers outside
// the list give false, and so does 0, the library's value for no error.
bool isConnectionLost(unsigned errorNumber)
{
    switch (errorNumber) {
    case 2002: case 2003: case 2006: case 2013: case 2026: case 2055: case 1927: case 4031: case 5013: case 5014:
        return true;
    default:
        return false;
    }
}

}  // namespace nomi::platform::mariadb
