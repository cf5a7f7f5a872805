/*
 * Wraps the ODBC C API for the database kit: one shared environment handle, readers of diagnostic
 * records and the binding of statement parameters. The readers share one loop over a handle's
 * records and differ only in what they keep and when they stop. They see what the last ODBC call
 * on that handle left behind, so they must run before the handle is used again. Binding hands the
 * driver pointers rather than values, so a statement is bound first, then executed while the
 * binding object still holds its slots.
 */
#include "platform/db/odbcsupport.h"

#include <QDateTime>
#include <QStringList>

#include <mutex>

namespace nomi::platform::odbc {

namespace {

// The version attribute must be set before a connection handle is allocated from the environment;
// the driver manager refuses the allocation otherwise.
struct Environment {
    SQLHENV handle = SQL_NULL_HENV;
    Environment()
    {
        if (!succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle))) {
            handle = SQL_NULL_HENV;
            return;
        }
        SQLSetEnvAttr(handle, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    }
};

}  // namespace

// The static is initialised once even when threads race here. A failed allocation is kept too:
// later calls return the same null handle and do not try again.
SQLHENV environment()
{
    // Never freed: connections may still be closed by static destructors
    // during exit, and the driver manager cleans up with the process.
    static Environment* env = new Environment;
    return env->handle;
}

namespace {

// Hands the records to `fn` in order, until `fn` returns false or the driver has no more. Records
// count from 1, and at most 19 are read. With a null handle `fn` never runs, so the callers return
// their empty text, 0 or false.
template <typename Fn>
void forEachRecord(SQLSMALLINT handleType, SQLHANDLE handle, Fn fn)
{
    if (handle == SQL_NULL_HANDLE)
        return;
    // The narrow call on a narrow connection (CADODatabase::Open): the
    // driver's message in the connection's character set, UTF-8.
    for (SQLSMALLINT i = 1; i < 20; ++i) {
        // Five characters of SQLSTATE and the closing NUL.
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[2048];
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRec(handleType, handle, i, state, &native, message, SQLSMALLINT(sizeof(message)),
                                     &length);
        if (!succeeded(rc))
            break;
        // The driver reports the full length of the message even when it cut the text to fit. A
        // message of 3000 bytes leaves 2047 and a NUL in the buffer, so 2047 are read here.
        const qsizetype bytes = qMin<qsizetype>(length, qsizetype(sizeof(message)) - 1);
        if (!fn(QString::fromLatin1(reinterpret_cast<const char*>(state), 5), native,
                QString::fromUtf8(reinterpret_cast<const char*>(message), bytes)))
            break;
    }
}

}  // namespace

QString diagnostics(SQLSMALLINT handleType, SQLHANDLE handle)
{
    QStringList parts;
    forEachRecord(handleType, handle, [&](const QString& state, SQLINTEGER, const QString& message) {
        parts << QStringLiteral("[%1] %2").arg(state, message);
        return true;
    });
    return parts.join(QStringLiteral("; "));
}

QString firstSqlState(SQLSMALLINT handleType, SQLHANDLE handle)
{
    QString first;
    forEachRecord(handleType, handle, [&](const QString& state, SQLINTEGER, const QString&) {
        first = state;
        // Returning false ends the walk after the first record.
        return false;
    });
    return first;
}

int firstNativeError(SQLSMALLINT handleType, SQLHANDLE handle)
{
    int first = 0;
    forEachRecord(handleType, handle, [&](const QString&, SQLINTEGER native, const QString&) {
        first = int(native);
        return false;
    });
    return first;
}

QString firstMessage(SQLSMALLINT handleType, SQLHANDLE handle)
{
    QString first;
    forEachRecord(handleType, handle, [&](const QString&, SQLINTEGER, const QString& message) {
        first = message;
        return false;
    });
    // The driver's and the server's version tags, each "[...]" without a
    // space inside, come first.
    while (first.startsWith(u'[')) {
        // A bracket with a space inside counts as part of the message and ends the stripping:
        // "[unixODBC][Driver Manager]No driver" becomes "[Driver Manager]No driver".
        const qsizetype close = first.indexOf(u']');
        if (close < 0 || first.left(close).contains(u' '))
            break;
        first.remove(0, close + 1);
    }
    return first.trimmed();
}

// Looks past the first record, since the one that tells of the lost link may come later, and stops
// at the first match. A state such as 08S01 matches by its class alone, whatever the native
// number.
bool isConnectionLost(SQLSMALLINT handleType, SQLHANDLE handle)
{
    bool lost = false;
    forEachRecord(handleType, handle, [&](const QString& state, SQLINTEGER native, const QString&) {
        // 2006 server has gone away, 2013 lost connection during query,
        // 2055 lost connection at reading, 1927 connection killed, 4031
        // disconnected by the server for inactivity, 5013 / 5014 the
        // client's read / write on the socket failed (a closed socket).
        if (state.startsWith(QLatin1String("08")) || native == 2006 || native == 2013
            || native == 2055 || native == 1927 || native == 4031 || native == 5013 || native == 5014)
            lost = true;
        return !lost;
    });
    return lost;
}

// The driver keeps the addresses given here and reads them at execution. Each slot is therefore
// allocated on its own: moving its pointer into the vector leaves the slot where it was bound. A
// new call frees the slots of the previous one, so a statement bound earlier must be bound again
// before it runs.
bool ParameterBinding::bind(SQLHSTMT stmt, const SqlParams& params, QString* error)
{
    m_slots.clear();
    m_slots.reserve(params.size());
    SQLUSMALLINT number = 0;
    for (const QVariant& value : params) {
        ++number;
        auto slot = std::make_unique<Slot>();
        SQLRETURN rc = SQL_ERROR;
        const int type = value.metaType().id();
        if (!value.isValid() || value.isNull()) {
            // The indicator alone says NULL, so no buffer is needed; VARCHAR serves whatever the
            // column's type, as the value carries none.
            slot->indicator = SQL_NULL_DATA;
            rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0,
                                  nullptr, 0, &slot->indicator);
        } else if (type == QMetaType::Bool || type == QMetaType::Int || type == QMetaType::LongLong
                   || type == QMetaType::Short || type == QMetaType::Long || type == QMetaType::Char
                   || type == QMetaType::SChar) {
            slot->integer = value.toLongLong();
            rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0,
                                  &slot->integer, 0, &slot->indicator);
        } else if (type == QMetaType::UInt || type == QMetaType::ULongLong || type == QMetaType::UShort
                   || type == QMetaType::ULong || type == QMetaType::UChar) {
            // Kept apart from the signed case so that values above 9223372036854775807 fit.
            slot->uinteger = value.toULongLong();
            rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_UBIGINT, SQL_BIGINT, 0, 0,
                                  &slot->uinteger, 0, &slot->indicator);
        } else if (type == QMetaType::Double || type == QMetaType::Float) {
            slot->real = value.toDouble();
            rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0,
                                  &slot->real, 0, &slot->indicator);
        } else if (type == QMetaType::QByteArray) {
            slot->bytes = value.toByteArray();
            // The indicator carries the real length, while the column size is raised to at least 1
            // because a size of 0 may be refused. An empty array thus goes with size 1 and
            // indicator 0: an empty value, not NULL.
            slot->indicator = slot->bytes.size();
            rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY,
                                  SQLULEN(qMax<qsizetype>(1, slot->bytes.size())), 0,
                                  slot->bytes.data(), slot->indicator, &slot->indicator);
        } else {
            // Times go as local wall-clock time in whole seconds: 12:30:15.900 is sent as
            // 12:30:15.
            if (type == QMetaType::QDateTime)
                slot->text = value.toDateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
            else if (type == QMetaType::QDate)
                slot->text = value.toDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
            else if (value.canConvert<QString>())
                slot->text = value.toString().toUtf8();
            else {
                if (error)
                    *error = QStringLiteral("parameter %1: unsupported value type %2")
                                 .arg(number).arg(QLatin1String(value.typeName()));
                // The parameters bound before this one now point at freed slots, which is why the
                // statement must not run after a failure.
                m_slots.clear();
                return false;
            }
            // Text goes as UTF-8 bytes on a utf8mb4 connection (CADODatabase
            // sets the character set): the MariaDB driver's UTF-16 parameter
            // conversion appends a NUL byte to text holding a character whose
            // low byte is 0xD8-0xDB (such as U+56DB), taking it for a surrogate.
            slot->indicator = SQLLEN(slot->text.size());
            rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                  SQLULEN(qMax<qsizetype>(1, slot->text.size())), 0,
                                  slot->text.data(), slot->indicator, &slot->indicator);
        }
        if (!succeeded(rc)) {
            if (error)
                *error = QStringLiteral("parameter %1: %2").arg(number).arg(diagnostics(SQL_HANDLE_STMT, stmt));
            m_slots.clear();
            return false;
        }
        m_slots.push_back(std::move(slot));
    }
    return true;
}

}  // namespace nomi::platform::odbc
