/*
 * Tells whether the café's database fits what the desk's statements rely on, and writes what it
 * finds to the log without altering any table. One half holds a fixed list of index needs, reads
 * from information_schema which columns lead an index, and logs the needs left unmet. The other
 * half reads how the server compares table names and which tables are not named in lower case. In
 * both, a reader returns false when the database gave no answer, and a logging function turns its
 * result into text. The functions share no state beyond the DAL passed in and its last error.
 */
#include "core/db/indexcheck.h"

#include "core/db/dalsupport.h"
#include "core/db/dblog.h"
#include "core/db/nomidal.h"

#include <QSet>

namespace nomi::core {

// Each need lists alternative columns, not the parts of one composite index: an index led by any
// one of them meets it. The order still matters, because the suggested statement is built from the
// first column alone. Table names must be written in lower case here, since FindMissingIndexes
// compares them unchanged with lower-cased names from the server.
QList<IndexNeed> CafeIndexNeeds()
{
    // The statement names the index after the desk, so that it does not
    // clash with a name the café gave another index.
    const auto need = [](const char* table, QStringList columns, const char* use, const char* without) {
        const QString name = QLatin1String(table);
        // For credited with memberId and creditDate this gives "alter table credited add index
        // nomi_credited_memberid (memberId)".
        const QString first = columns.first();
        return IndexNeed{name, columns, QLatin1String(use),
                         QStringLiteral("alter table %1 add index nomi_%1_%2 (%3)").arg(name, first.toLower(), first),
                         QLatin1String(without)};
    };
    return {
        need("activemember", {QStringLiteral("memberId")}, "the member's turn of a credit",
             "each credit locks every online member's row until it is stored, so that every other desk's credits, "
             "check-ins and status reports wait behind it"),
        need("member", {QStringLiteral("memberId")}, "the turn of a credit settled after the member's check-out",
             "such a credit locks every member row until it is stored"),
        need("lastuser", {QStringLiteral("memberId")}, "a card return's delete of the member's last terminals",
             "each card return locks every row of the table, so that check-ins and other desks' card returns wait "
             "behind it"),
        need("credited", {QStringLiteral("memberId"), QStringLiteral("creditDate")},
             "the once-only check of a credit",
             "each credit reads the whole table, longer as it grows, up to the desk's bound"),
        need("cardopen", {QStringLiteral("memberId"), QStringLiteral("operationDateTime")},
             "the once-only check of an account opening",
             "each opening reads the whole table, longer as it grows, up to the desk's bound"),
        need("returned", {QStringLiteral("memberId"), QStringLiteral("returnDate")},
             "the once-only check of a card return",
             "each card return reads the whole table, longer as it grows, up to the desk's bound"),
        need("retailvoucher", {QStringLiteral("voucherNo")}, "the once-only check of a sale",
             "each sale reads the whole table, longer as it grows, up to the desk's bound"),
        need("retailvoucher", {QStringLiteral("voucherTime"), QStringLiteral("userId")},
             "the goods sold in a duty, at the hand-over",
             "each hand-over reads the whole table, longer as it grows, up to the desk's bound"),
    };
}

// Returns true when the read succeeded, even if needs are unmet; on false `missing` is empty and
// says nothing about the indexes. A table for which the server returns no rows has its needs
// reported as missing.
bool FindMissingIndexes(CNomiDAL& dal, QList<IndexNeed>& missing)
{
    missing.clear();
    const QList<IndexNeed> needs = CafeIndexNeeds();
    QStringList tables;
    for (const IndexNeed& need : needs) {
        // A table may have several needs, as retailvoucher does, but is asked for once: the eight
        // needs give seven tables.
        if (!tables.contains(need.table))
            tables << need.table;
    }
    QString marks;
    SqlParams params;
    // Placeholders and parameters grow in the same loop, so their counts and order agree.
    for (const QString& table : tables) {
        marks += marks.isEmpty() ? QStringLiteral("?") : QStringLiteral(", ?");
        params << table;
    }
    // The first column of every index of those tables ("table.column", in
    // lower case: the server may keep either case of a name).
    const QString sql = QStringLiteral("select lower(TABLE_NAME), lower(COLUMN_NAME) from information_schema.STATISTICS "
                                       "where TABLE_SCHEMA = database() and SEQ_IN_INDEX = 1 "
                                       "and lower(TABLE_NAME) in (%1)")
                            .arg(marks);
    dal::logSql("FindMissingIndexes", sql);
    QSet<QString> leading;
    const bool read = dal::readRows(dal, sql, params, [&leading](const CADORecordset& rs) {
        QString table;
        QString column;
        rs.GetFieldValue(0, table);
        rs.GetFieldValue(1, column);
        leading.insert(table + u'.' + column);
    });
    if (!read)
        return false;
    for (const IndexNeed& need : needs) {
        // For credited, an index on creditDate alone is enough, while one on another column
        // followed by memberId is not, as only first columns were read.
        bool met = false;
        for (const QString& column : need.columns)
            met = met || leading.contains(need.table + u'.' + column.toLower());
        if (!met)
            missing << need;
    }
    return true;
}

void LogMissingCafeIndexes(CNomiDAL& dal)
{
    QList<IndexNeed> missing;
    // Cleared first, so that the text read after a failure cannot be left over from an earlier
    // call.
    CNomiDAL::ClearLastError();
    if (!FindMissingIndexes(dal, missing)) {
        const QString error = CNomiDAL::LastError();
        dbLog(QStringLiteral("The indexes of the café's tables could not be read, so it is not known whether the "
                             "desk's locks and once-only checks take or read whole tables: %1")
                  .arg(error.isEmpty() ? QStringLiteral("the database did not answer") : error));
        return;
    }
    if (missing.isEmpty())
        return;
    QStringList parts;
    // All five texts go into one arg call, so a percent sign inside one of them is not taken for a
    // later placeholder.
    for (const IndexNeed& need : missing)
        parts << QStringLiteral("%1 (%2) for %3: without it %4; it is made by \"%5\"")
                     .arg(need.table, need.columns.join(QStringLiteral(" or ")), need.use, need.without, need.create);
    dbLog(QStringLiteral("The café's tables lack indexes that the desk's locks and reads rely on; the desk does not add "
                         "them (an administrator may, with the statements named, at a quiet hour: a big table takes "
                         "its time): %1")
              .arg(parts.join(QStringLiteral("; "))));
}

// False when the read failed, gave no row, or the setting could not be read; `found` then never
// claims case sensitivity. The binary casts make the server compare names exactly, where a
// collation could treat "Member" and "member" as equal.
bool ReadTableNameCase(CNomiDAL& dal, TableNameCase& found)
{
    found = {};
    const QString sql = QStringLiteral("select @@lower_case_table_names, (select group_concat(table_name order by "
                                       "table_name separator ', ') from information_schema.tables where table_schema "
                                       "= database() and cast(table_name as binary) <> cast(lower(table_name) as binary))");
    dal::logSql("ReadTableNameCase", sql);
    bool answered = false;
    const bool read = dal::readRows(dal, sql, {}, [&found, &answered](const CADORecordset& rs) {
        int setting = 1;
        QString names;
        answered = rs.GetFieldValue(0, setting);
        rs.GetFieldValue(1, names);
        found.caseSensitive = answered && setting == 0;
        // Splitting an empty text would give a list with one empty name, which LogTableNameCase
        // would take for a table. The separator must stay the one used in group_concat.
        if (!names.isEmpty())
            found.notLowerCase = names.split(QStringLiteral(", "));
    });
    return read && answered;
}

void LogTableNameCase(CNomiDAL& dal)
{
    TableNameCase found;
    // A failed read is passed over silently here, unlike in LogMissingCafeIndexes.
    if (!ReadTableNameCase(dal, found) || !found.caseSensitive)
        return;
    QString text = QStringLiteral("The database server compares table names exactly (lower_case_table_names = 0): the "
                                  "café's database must name its tables in lower case, as the desk's statements do; a "
                                  "table named otherwise is not found.");
    if (!found.notLowerCase.isEmpty())
        text += QStringLiteral(" Not in lower case here: %1.").arg(found.notLowerCase.join(QStringLiteral(", ")));
    dbLog(text);
}

} // namespace nomi::core
