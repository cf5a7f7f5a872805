#include "mainwnd/duty/shiftrowwait.h"

#include "center/cashier/pendingrows.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace nomi::mainwnd {

namespace {

bool holdsShiftRow(const QJsonArray& entries, const CShiftCashInfo& row)
{
    for (const QJsonValue& value : entries) {
        const QJsonObject entry = value.toObject();
        if (entry.value(QStringLiteral("kind")).toString() == QLatin1String("shiftcash")
            && entry.value(QStringLiteral("cashRegisterId")).toInt() == row.cashRegisterId
            && entry.value(QStringLiteral("operator")).toString() == row.operatorName
            && entry.value(QStringLiteral("onDutyTime")).toString() == row.onDutyTime
            && entry.value(QStringLiteral("offDutyTime")).toString() == row.offDutyTime)
            return true;
    }
    return false;
}

} // namespace

bool ShiftRowWaits(const CShiftCashInfo& row)
{
    QFile file(nomi::center::CPendingRows::FilePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument journal = QJsonDocument::fromJson(file.readAll());
    return journal.isArray() && holdsShiftRow(journal.array(), row);
}

} // namespace nomi::mainwnd
