#include "platform/db/mariadbsupport.h"

#include <QDate>
#include <QDateTime>
#include <QMetaType>
#include <QVariant>

#include <cstring>

namespace nomi::platform::mariadb {

namespace {

QString utf8(const char* text, unsigned length)
{
    return text ? QString::fromUtf8(text, qsizetype(length)) : QString();
}

// The binary character set: bytes, not text.
constexpr unsigned kBinaryCharset = 63;

}  // namespace

std::vector<ResultColumn> columnsOf(const MYSQL_FIELD* fields, unsigned count)
{
    std::vector<ResultColumn> columns(count);
    for (unsigned i = 0; i < count; ++i) {
        const MYSQL_FIELD& f = fields[i];
        ResultColumn& c = columns[i];
        c.name = utf8(f.name, f.name_length);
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
    }
    return columns;
}

ResultCell cellOf(const ResultColumn& column, const char* value, unsigned long length)
{
    ResultCell cell;
    if (!value)
        return cell;
    cell.null = false;
    if (column.isNumber) {
        bool ok = false;
        const long long number = QByteArray::fromRawData(value, qsizetype(length)).toLongLong(&ok);
        if (ok) {
            cell.isNumber = true;
            cell.number = number;
            return cell;
        }
    }
    cell.text = QString::fromUtf8(value, qsizetype(length));
    return cell;
}

bool ParameterBinding::prepare(const SqlParams& params, QString* error)
{
    m_binds.assign(size_t(params.size()), MYSQL_BIND{});
    m_slots.clear();
    m_slots.reserve(size_t(params.size()));
    for (qsizetype i = 0; i < params.size(); ++i) {
        const QVariant& value = params[i];
        MYSQL_BIND& b = m_binds[size_t(i)];
        auto slot = std::make_unique<Slot>();
        const int type = value.metaType().id();
        if (!value.isValid() || value.isNull()) {
            b.buffer_type = MYSQL_TYPE_NULL;
            slot->isNull = 1;
            b.is_null = &slot->isNull;
        } else if (type == QMetaType::Bool || type == QMetaType::Int || type == QMetaType::LongLong
                   || type == QMetaType::Short || type == QMetaType::Long || type == QMetaType::Char
                   || type == QMetaType::SChar) {
            slot->integer = value.toLongLong();
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &slot->integer;
        } else if (type == QMetaType::UInt || type == QMetaType::ULongLong || type == QMetaType::UShort
                   || type == QMetaType::ULong || type == QMetaType::UChar) {
            const qulonglong u = value.toULongLong();
            std::memcpy(&slot->integer, &u, sizeof u);
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.is_unsigned = 1;
            b.buffer = &slot->integer;
        } else if (type == QMetaType::Double || type == QMetaType::Float) {
            slot->real = value.toDouble();
            b.buffer_type = MYSQL_TYPE_DOUBLE;
            b.buffer = &slot->real;
        } else if (type == QMetaType::QByteArray) {
            slot->bytes = value.toByteArray();
            b.buffer_type = MYSQL_TYPE_BLOB;
        } else {
            if (type == QMetaType::QDateTime)
                slot->bytes = value.toDateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
            else if (type == QMetaType::QDate)
                slot->bytes = value.toDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
            else if (value.canConvert<QString>())
                slot->bytes = value.toString().toUtf8();
            else {
                if (error)
                    *error = QStringLiteral("parameter %1: unsupported value type %2")
                                 .arg(i + 1)
                                 .arg(QLatin1String(value.typeName()));
                m_binds.clear();
                m_slots.clear();
                return false;
            }
            b.buffer_type = MYSQL_TYPE_STRING;
        }
        if (b.buffer_type == MYSQL_TYPE_STRING || b.buffer_type == MYSQL_TYPE_BLOB) {
            // The buffer must not be null, also for an empty value.
            if (slot->bytes.isNull())
                slot->bytes = QByteArray("");
            slot->length = static_cast<unsigned long>(slot->bytes.size());
            b.buffer = slot->bytes.data();
            b.buffer_length = slot->length;
            b.length = &slot->length;
        }
        m_slots.push_back(std::move(slot));
    }
    return true;
}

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
