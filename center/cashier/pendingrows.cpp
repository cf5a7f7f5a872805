#include "center/cashier/pendingrows.h"

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/cashiertexts.h"
#include "center/cashier/currentcashier.h"
#include "center/link/centerenv.h"
#include "core/db/nomidal.h"
#include "core/util/workfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <mutex>

namespace nomi::center {

namespace {

// The file is read and rewritten by the GUI thread and the check thread.
std::recursive_mutex g_fileMutex;

const QString kKind = QStringLiteral("kind");
const QString kCredited = QStringLiteral("credited");
const QString kReturned = QStringLiteral("returned");
const QString kMember = QStringLiteral("member");

QJsonObject toJson(const CCreditedInfo& r)
{
    return {{kKind, kCredited},
            {QStringLiteral("creditDate"), r.creditDate},
            {QStringLiteral("netBarId"), r.netBarId},
            {QStringLiteral("refNo"), r.refNo},
            {QStringLiteral("serialNo"), r.serialNo},
            {QStringLiteral("memberId"), r.memberId},
            {QStringLiteral("creditAmount"), r.creditAmount},
            {QStringLiteral("operator"), r.operatorName},
            {QStringLiteral("category"), r.category},
            {QStringLiteral("cardSerial"), r.cardSerial},
            {QStringLiteral("creditPresent"), r.creditPresent},
            {QStringLiteral("point"), r.point},
            {QStringLiteral("CashRegisterID"), r.CashRegisterID},
            {QStringLiteral("week"), r.week},
            {QStringLiteral("classId"), r.classId},
            {QStringLiteral("status"), r.status}};
}

QJsonObject toJson(const CReturnedInfo& r)
{
    return {{kKind, kReturned},
            {QStringLiteral("returnDate"), r.returnDate},
            {QStringLiteral("netBarId"), r.netBarId},
            {QStringLiteral("refNo"), r.refNo},
            {QStringLiteral("serialNo"), r.serialNo},
            {QStringLiteral("memberId"), r.memberId},
            {QStringLiteral("CardId"), r.CardId},
            {QStringLiteral("returnAmount"), r.returnAmount},
            {QStringLiteral("deposit"), r.deposit},
            {QStringLiteral("operator"), r.operatorName},
            {QStringLiteral("CashRegisterID"), r.CashRegisterID},
            {QStringLiteral("costExpense"), r.costExpense},
            {QStringLiteral("classId"), r.classId},
            {QStringLiteral("roundAmount"), r.roundAmount}};
}

QJsonObject toJson(const CMemberBalanceInfo& r)
{
    return {{kKind, kMember},
            {QStringLiteral("memberId"), r.memberId},
            {QStringLiteral("openNetbarId"), r.openNetbarId},
            {QStringLiteral("idType"), r.idType},
            {QStringLiteral("personalId"), r.personalId},
            {QStringLiteral("accountNetBarId"), r.accountNetBarId},
            {QStringLiteral("serailNum"), r.serailNum},
            {QStringLiteral("userClass"), r.userClass},
            {QStringLiteral("sex"), r.sex},
            {QStringLiteral("username"), r.username},
            {QStringLiteral("memberName"), r.memberName},
            {QStringLiteral("isMember"), r.isMember},
            {QStringLiteral("allowReturn"), r.allowReturn},
            {QStringLiteral("disallowLogout"), r.disallowLogout}};
}

int number(const QJsonObject& o, const char* name)
{
    return o.value(QLatin1String(name)).toInt();
}

QString text(const QJsonObject& o, const char* name)
{
    return o.value(QLatin1String(name)).toString();
}

CCreditedInfo creditedOf(const QJsonObject& o)
{
    CCreditedInfo r;
    r.creditDate = text(o, "creditDate");
    r.netBarId = number(o, "netBarId");
    r.refNo = number(o, "refNo");
    r.serialNo = number(o, "serialNo");
    r.memberId = number(o, "memberId");
    r.creditAmount = number(o, "creditAmount");
    r.operatorName = text(o, "operator");
    r.category = text(o, "category");
    r.cardSerial = text(o, "cardSerial");
    r.creditPresent = number(o, "creditPresent");
    r.point = number(o, "point");
    r.CashRegisterID = number(o, "CashRegisterID");
    r.week = number(o, "week");
    r.classId = number(o, "classId");
    r.status = number(o, "status");
    return r;
}

CReturnedInfo returnedOf(const QJsonObject& o)
{
    CReturnedInfo r;
    r.returnDate = text(o, "returnDate");
    r.netBarId = number(o, "netBarId");
    r.refNo = number(o, "refNo");
    r.serialNo = number(o, "serialNo");
    r.memberId = number(o, "memberId");
    r.CardId = number(o, "CardId");
    r.returnAmount = number(o, "returnAmount");
    r.deposit = number(o, "deposit");
    r.operatorName = text(o, "operator");
    r.CashRegisterID = number(o, "CashRegisterID");
    r.costExpense = number(o, "costExpense");
    r.classId = number(o, "classId");
    r.roundAmount = number(o, "roundAmount");
    return r;
}

CMemberBalanceInfo memberOf(const QJsonObject& o)
{
    CMemberBalanceInfo r;
    r.memberId = number(o, "memberId");
    r.openNetbarId = number(o, "openNetbarId");
    r.idType = number(o, "idType");
    r.personalId = text(o, "personalId");
    r.accountNetBarId = number(o, "accountNetBarId");
    r.serailNum = text(o, "serailNum");
    r.userClass = number(o, "userClass");
    r.sex = number(o, "sex");
    r.username = text(o, "username");
    r.memberName = text(o, "memberName");
    r.isMember = number(o, "isMember");
    r.allowReturn = number(o, "allowReturn");
    r.disallowLogout = number(o, "disallowLogout");
    return r;
}

QJsonArray readFile()
{
    QFile file(CPendingRows::FilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    return doc.array();
}

bool writeFile(const QJsonArray& rows)
{
    const QString path = CPendingRows::FilePath();
    if (rows.isEmpty())
        return !QFile::exists(path) || QFile::remove(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(rows).toJson(QJsonDocument::Indented));
    return file.commit();
}

CNomiDAL& dal()
{
    return currentCashier()->Context().Dal();
}

bool writeRow(const QJsonObject& row)
{
    const QString kind = row.value(kKind).toString();
    if (kind == kCredited)
        return dal().AddCreditedOnce(creditedOf(row));
    if (kind == kReturned)
        return dal().AddReturnedOnce(returnedOf(row));
    if (kind == kMember)
        return dal().SaveMember(memberOf(row));
    centerLog(QStringLiteral("PendingRows: unknown row kind %1 dropped").arg(kind));
    return true;
}

// Keeps the row for a later pass. A member row replaces an older one of the
// same member, which it supersedes.
bool keep(const QJsonObject& row)
{
    QJsonArray rows = readFile();
    if (row.value(kKind).toString() == kMember) {
        for (qsizetype i = rows.size() - 1; i >= 0; --i) {
            const QJsonObject old = rows.at(i).toObject();
            if (old.value(kKind).toString() == kMember && old.value(QStringLiteral("memberId")) == row.value(QStringLiteral("memberId")))
                rows.removeAt(i);
        }
    }
    rows.append(row);
    return writeFile(rows);
}

bool store(const QJsonObject& row, bool tellCashier)
{
    std::lock_guard lock(g_fileMutex);
    // Earlier rows first: the file keeps the order in which the center did
    // the work (a member row before the closing of that member).
    if (CPendingRows::Complete() == 0 && writeRow(row))
        return true;
    const QString error = CNomiDAL::LastError();
    const bool kept = keep(row);
    centerLog(QStringLiteral("PendingRows: %1 row of MemberID=%2 not stored (%3); %4")
                  .arg(row.value(kKind).toString())
                  .arg(row.value(QStringLiteral("memberId")).toInt())
                  .arg(error, kept ? QStringLiteral("kept for a later pass") : QStringLiteral("could not be kept")));
    if (tellCashier) {
        QString box = nomi::util::formatText(cashierFormat(kTextDbWriteFailed), error);
        box += u'\n' + cashierText(kept ? kTextPendingKept : kTextPendingLost);
        cashierNeighbours().desktop->MsgBox(box);
    }
    return false;
}

} // namespace

QString CPendingRows::FilePath()
{
    return nomi::core::workPath(QStringLiteral("NomiTemp/PendingRows.json"));
}

int CPendingRows::Count()
{
    std::lock_guard lock(g_fileMutex);
    return int(readFile().size());
}

int CPendingRows::Complete()
{
    std::lock_guard lock(g_fileMutex);
    QJsonArray rows = readFile();
    if (rows.isEmpty())
        return 0;
    qsizetype done = 0;
    while (done < rows.size() && writeRow(rows.at(done).toObject()))
        ++done;
    if (done == 0)
        return int(rows.size());
    for (qsizetype i = 0; i < done; ++i)
        rows.removeFirst();
    if (!writeFile(rows))
        centerLog(QStringLiteral("PendingRows: %1 rows written but the file could not be updated").arg(done));
    else
        centerLog(QStringLiteral("PendingRows: %1 kept rows written, %2 left").arg(done).arg(rows.size()));
    return int(rows.size());
}

bool CPendingRows::StoreCredited(const CCreditedInfo& row)
{
    return store(toJson(row), true);
}

bool CPendingRows::StoreReturned(const CReturnedInfo& row)
{
    return store(toJson(row), true);
}

bool CPendingRows::StoreMember(const CMemberBalanceInfo& row)
{
    return store(toJson(row), false);
}

} // namespace nomi::center
