// CNomiDAL operations on the credit rows: the credited and cardcredited
// tables (plain rows, rows written once by their key, a credit's
// correction) and the local credit, which changes the member's online row
// and writes its credit row in one transaction.

#include "core/db/nomidal.h"

#include "core/db/actiondeadline.h"
#include "core/db/columnfit.h"
#include "core/db/dalsupport.h"
#include "core/db/dblog.h"

using nomi::core::dbLog;
using namespace nomi::core::dal;

namespace {

enum class CreditTable { Credited, CardCredited };

// The columns of a credit row, in the order they are written. A card credit
// also names the category and the card after the amount. With sign -1 the
// row is the correction of a credit: amount and present negated, points as
// the credit had them (which the center's reports expect).
Fields creditedFields(const CCreditedInfo& info, CreditTable table, int sign = 1)
{
    Fields fields{{"creditDate", info.creditDate},
                  {"netBarId", info.netBarId},
                  {"refNo", info.refNo},
                  {"serialNo", info.serialNo},
                  {"memberId", info.memberId},
                  {"creditAmount", sign * info.creditAmount}};
    if (table == CreditTable::CardCredited) {
        fields.push_back({"category", info.category});
        fields.push_back({"cardSerial", info.cardSerial});
    }
    fields.insert(fields.end(), {{"point", info.point},
                                 {"creditPresent", sign * info.creditPresent},
                                 {"operator", info.operatorName},
                                 {"CashRegisterID", info.CashRegisterID},
                                 {"week", info.week},
                                 {"classId", info.classId},
                                 {"status", info.status}});
    return fields;
}

}  // namespace

bool CNomiDAL::AddCredited(const CCreditedInfo& info)
{
    return insertRow(*this, "credited", creditedFields(info, CreditTable::Credited), "CNomiDAL::AddCredited");
}

namespace {

// Writes a credit row unless the same one (café, refNo, serial number,
// member, date) is already in the table: a row kept for a later pass may
// have reached the database before the pass that wrote it failed.
bool addCreditRowOnce(CNomiDAL& dal, const CCreditedInfo& info, CreditTable table, const char* what)
{
    return runOnceMoreIfLinkLost([&] {
        PooledConnection conn(dal);
        if (!conn)
            return false;
        Transaction tx(conn.db(), what);
        if (!tx)
            return false;
        const QString name = table == CreditTable::Credited ? QStringLiteral("credited") : QStringLiteral("cardcredited");
        int stored = 0;
        if (!readInt(conn.db(),
                     QStringLiteral("select count(*) from %1 where netBarId = ? and refNo = ? and serialNo = ? "
                                    "and memberId = ? and creditDate = ?")
                         .arg(name),
                     {info.netBarId, info.refNo, info.serialNo, info.memberId, info.creditDate}, stored))
            return false;
        if (stored == 0 && !insertRow(conn.db(), table == CreditTable::Credited ? "credited" : "cardcredited",
                                      creditedFields(info, table), what))
            return false;
        return tx.commit();
    });
}

} // namespace

bool CNomiDAL::AddCreditedOnce(const CCreditedInfo& info)
{
    return addCreditRowOnce(*this, info, CreditTable::Credited, "CNomiDAL::AddCreditedOnce");
}

bool CNomiDAL::AddCardCreditedOnce(const CCreditedInfo& info)
{
    return addCreditRowOnce(*this, info, CreditTable::CardCredited, "CNomiDAL::AddCardCreditedOnce");
}

bool CNomiDAL::AddLocalCredit(int memberId, int amount, const QString& creditStep, const CCreditedInfo& credited,
                              bool* storedBefore, bool* memberGone)
{
    const char* who = "CNomiDAL::AddLocalCredit";
    if (storedBefore)
        *storedBefore = false;
    if (memberGone)
        *memberGone = false;
    // The credit's once-only key is its credited row: the café, refNo, the
    // desk's own serial number, the member, the date and the cash register
    // (two desks crediting one member in the same second with equal serial
    // numbers make two credits). A credit whose row is stored is booked,
    // and is not booked again.
    //
    // The count is a plain read, after the member's turn is had (below):
    // a credit of this member whose COMMIT has not been carried out yet (a
    // try whose answer never came) holds the member's row until it ends,
    // so the count, made after the turn, sees what it stored. (The read's
    // view of the table begins at that count, not at the transaction's
    // start.) A locking count would lock the newest end of the table's
    // index, where every desk's new credits go, and meet the other desks'
    // inserts there: a deadlock between credits of different members.
    const QString countSql = QStringLiteral("select count(*) from credited where netBarId = ? and refNo = ? "
                                            "and serialNo = ? and memberId = ? and creditDate = ? "
                                            "and CashRegisterID = ?");
    const SqlParams key{credited.netBarId, credited.refNo,      credited.serialNo,
                        credited.memberId, credited.creditDate, credited.CashRegisterID};
    // The booking and the re-read of its key after a lost answer are one
    // action, with one deadline.
    const nomi::core::db::ActionScope action;
    bool committing = false;
    bool found = false;
    const bool booked = runOnceMoreIfLinkLost([&] {
        committing = false;
        found = false;
        PooledConnection conn(*this);
        if (!conn)
            return false;
        Transaction tx(conn.db(), who);
        if (!tx)
            return false;
        // The member's turn first: two credits of one member (two desks,
        // or a try again after a lost answer) take their turns here.
        if (!takeMemberTurn(conn.db(), memberId))
            return false;
        int stored = 0;
        if (!readInt(conn.db(), countSql, key, stored))
            return false;
        if (stored > 0) {
            found = true;
            return tx.commit();
        }
        // The steps with this one, as many of the newest as the column
        // holds: a member credited all day never has his credit refused
        // for the column's width. No row and his refund row stored: his
        // stay was checked out meanwhile (read after his turn, so a
        // check-out under way has ended); a new credit has no stay to go to.
        QString steps;
        bool online = false;
        if (!readRows(conn.db(), QStringLiteral("select creditProcess from activemember where memberId = ?"),
                      {memberId}, [&](const CADORecordset& rs) {
                          online = true;
                          rs.GetFieldValue(0, steps);
                      }))
            return false;
        // A row of the list not written yet (its insert still waits on the
        // list's worker) is no check-out: only his stay's refund row, made
        // by the check-out of a local user, says his stay has ended.
        int refunded = 0;
        if (!online && memberGone
            && !readInt(conn.db(), QStringLiteral("select count(*) from localconsume where memberId = ?"), {memberId},
                        refunded))
            return false;
        if (!online && memberGone && refunded > 0) {
            *memberGone = true;
            dbLog(QStringLiteral("%1 - MemberID=%2 has no online row (checked out meanwhile): the credit is not "
                                 "written")
                      .arg(QLatin1String(who))
                      .arg(memberId));
            return false;
        }
        Fields process{{"creditProcess", steps + creditStep}};
        if (!fitToColumns(conn.db(), QStringLiteral("activemember"), process, who))
            return false;
        if (!execute(conn.db(),
                     QStringLiteral("update activemember set advancePayment = advancePayment + ?, "
                                    "lastRemainAmount = lastRemainAmount + ?, creditProcess = ? where memberId = ?"),
                     {amount, amount, process.front().value, memberId}, who)
            || !insertRow(conn.db(), "credited", creditedFields(credited, CreditTable::Credited), who))
            return false;
        committing = true;
        return tx.commit();
    });
    if (booked) {
        if (storedBefore)
            *storedBefore = found;
        return true;
    }
    if (!committing || !lastOutcomeUnknown())
        return false;
    // The COMMIT's answer never came: the credit may have landed. Its key
    // tells, on a new connection within the action's deadline, read after
    // the member's turn is had: the transaction whose answer was lost holds
    // it until it has ended on the server. Stored: it is booked. Not
    // stored: it ended without landing, and that is a plain failure. The
    // turn or the read failing too (the deadline has passed, the server
    // still away or the transaction still held): not known yet, the
    // COMMIT's error kept.
    const LastErrorState commitError = lastErrorState();
    int stored = 0;
    bool read = false;
    {
        PooledConnection conn(*this);
        if (conn) {
            Transaction look(conn.db(), who);
            read = look && takeMemberTurn(conn.db(), memberId) && readInt(conn.db(), countSql, key, stored);
        }
    }
    if (read) {
        if (stored > 0) {
            dbLog(QStringLiteral("%1 - the answer to the commit was lost; the credit is stored").arg(QLatin1String(who)));
            clearLastError();
            return true;
        }
        dbLog(QStringLiteral("%1 - the answer to the commit was lost; the credit is not stored").arg(QLatin1String(who)));
        LastErrorState notStored = commitError;
        notStored.outcomeUnknown = false;
        restoreLastError(notStored);
        return false;
    }
    dbLog(QStringLiteral("%1 - the answer to the commit was lost and the credit could not be read again: "
                         "not known yet")
              .arg(QLatin1String(who)));
    restoreLastError(commitError);
    return false;
}

bool CNomiDAL::AddCardCredited(const CCreditedInfo& info)
{
    return insertRow(*this, "cardcredited", creditedFields(info, CreditTable::CardCredited),
                     "CNomiDAL::AddCardCredited");
}

bool CNomiDAL::AddCreditReverse(CCreditedInfo& info)
{
    PooledConnection conn(*this);
    if (!conn)
        return false;
    {
        CADORecordset rs(conn.db());
        if (!rs.Open(QStringLiteral("select * from credited where memberid = ? and operator = ? and refno = ?"),
                     {info.memberId, info.operatorName, info.refNo})
            || rs.IsEOF())
            return false;
        rs.GetFieldValue("creditAmount", info.creditAmount);
        rs.GetFieldValue("creditPresent", info.creditPresent);
        rs.GetFieldValue("serialNo", info.serialNo);
        rs.GetFieldValue("point", info.point);
    }
    return insertRow(conn.db(), "credited", creditedFields(info, CreditTable::Credited, -1),
                     "CNomiDAL::AddCreditReverse");
}
