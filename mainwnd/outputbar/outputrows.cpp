#include "mainwnd/outputbar/outputrows.h"

#include "center/commands/commands.h"
#include "core/text/stringcontainer.h"
#include "core/util/centertime.h"
#include "core/util/helpers.h"
#include "core/util/textformat.h"
#include "core/util/money.h"

#include <cstdlib>

namespace nomi::mainwnd {

namespace {

QString text(int id, const char16_t* builtIn)
{
    return LoadTextOr(nomi::platform::UINT(id), QString::fromUtf16(builtIn));
}

QString money(int id, const char16_t* builtIn, qint64 cents)
{
    return nomi::util::formatText(LoadFormat(nomi::platform::UINT(id), QString::fromUtf16(builtIn)), cents * 0.01);
}

QString money(int id, const char16_t* builtIn, qint64 first, qint64 second)
{
    return nomi::util::formatText(LoadFormat(nomi::platform::UINT(id), QString::fromUtf16(builtIn)), first * 0.01,
                                  second * 0.01);
}

QString clockText(const QDateTime& when)
{
    return when.toString(QStringLiteral("HH:mm:ss"));
}

// "余额:%.2f" or, with a deposit, "余额:%.2f + 押金:%.2f"; then the remark.
QString refundText(const COperationRecord& r)
{
    QString out = r.deposit != 0 ? money(531, u"余额:%.2f + 押金:%.2f", r.amount, r.deposit)
                                 : money(530, u"余额:%.2f", r.amount);
    if (!r.remark.isEmpty())
        out += u',' + r.remark;
    return out;
}

struct ListInfo {
    const char* suffix;
    int headerId;
    const char16_t* header;
    int columns; // the header's parts used (at most)
    QList<int> widths;
    int captionId;
    const char16_t* caption;
};

const char16_t kCheckOutHeader[] = u"结账时间|用户级别|终端号|上机时间|上网账号|姓名|证件号码|金额|备注";

const ListInfo& info(OutputList list)
{
    static const ListInfo infos[kOutputListCount] = {
        {"_operation.dat", 251, u"时间|操作类型|姓名|上网账号|金额|备注", 6, {70, 120, 100, 150, 60, 200}, 181,
         u"操作日志"},
        {"_card.dat", 268, u"时间|姓名|上网账号|用户级别|余额|积分|证件号码", 7, {70, 90, 150, 80, 100, 80, 150}, 266,
         u"刷卡记录"},
        {"_checkOut.dat", 551, kCheckOutHeader, 9, {90, 80, 80, 140, 140, 80, 140, 100, 170}, 549, u"结账记录"},
        {"_consume.dat", 362, u"消费类型|金额|详细信息|其他|上网账号|姓名", 6, {80, 80, 300, 80, 130, 100}, 296,
         u"消费记录"},
        {"_msg.dat", 273, u"时间|电脑名称|消息", 3, {130, 70, 450}, 159, u"客户端消息"},
    };
    return infos[int(list)];
}

} // namespace

QString ListFileSuffix(OutputList list)
{
    return QString::fromLatin1(info(list).suffix);
}

QStringList ListHeaders(OutputList list)
{
    const ListInfo& i = info(list);
    QStringList parts = text(i.headerId, i.header).split(u'|');
    if (list == OutputList::CheckOut) {
        // The check-out list needs all nine columns.
        if (parts.size() != 9)
            parts = QString::fromUtf16(kCheckOutHeader).split(u'|');
        return parts;
    }
    if (parts.size() > i.columns)
        parts = parts.mid(0, i.columns);
    return parts;
}

QList<int> ListColumnWidths(OutputList list)
{
    return info(list).widths;
}

QString ListCaption(OutputList list)
{
    const ListInfo& i = info(list);
    return text(i.captionId, i.caption);
}

QString OperationKindName(int kind)
{
    if (kind < 0 || kind > 16)
        return {};
    const QStringList names = text(529, u"(NULL)|充值|退款|开户|换机|自动退款|会员结账|包时|退余额|冲正|修改充值|本地开户|"
                                        u"本地用户退款|本地充值|断网退款|会员断网结账|包房结账")
                                  .split(u'|');
    return names.value(kind);
}

QString PadNetId(const QString& netId)
{
    return netId.size() >= 10 ? netId : netId.rightJustified(10, u'0');
}

QStringList OperationRowCells(const COperationRecord& r, const QDateTime& now)
{
    QStringList cells{clockText(now)};
    const QString name = OperationKindName(r.operationType);
    // Columns 2 to 5 of the credit-like kinds: the present, the deposit and
    // the remark that apply, joined with ",".
    auto creditLike = [&](const QString& remark) {
        QStringList parts;
        if (r.present != 0)
            parts << money(565, u"赠送:%.2f", r.present);
        if (r.deposit != 0)
            parts << money(566, u"押金:%.2f", r.deposit);
        if (!remark.isEmpty())
            parts << remark;
        cells << name << r.userName << PadNetId(r.netId) << nomi::core::MoneyText(r.amount) << parts.join(u',');
    };
    switch (r.operationType) {
    case 1: case 3: case 4: case 9: case 10: case 13:
        creditLike(r.remark);
        break;
    case 11:
        creditLike(text(336, u"本地用户"));
        break;
    case 2: case 5: case 8: case 12: case 14:
        cells << name << r.userName << PadNetId(r.netId) << nomi::core::MoneyText(r.refundTotal) << refundText(r);
        break;
    case 6: case 15: case 16:
        cells << name << r.userName << r.netId << QString() << r.remark;
        break;
    case 7:
        cells << name << r.userName << r.netId << nomi::core::MoneyText(r.amount) << r.remark;
        break;
    default:
        break;
    }
    return cells;
}

bool HasCheckoutRow(int kind)
{
    return kind == 2 || kind == 5 || kind == 6 || kind == 16;
}

QStringList CheckoutRowCells(const COperationRecord& r, const QDateTime& now,
                             const std::function<QString(int)>& userClassName)
{
    QStringList cells(9);
    cells[0] = clockText(now);
    cells[1] = userClassName ? userClassName(r.userClassId) : QString::number(r.userClassId);
    cells[4] = r.netId;
    cells[5] = r.userName;
    cells[6] = r.idNumber;
    const QString checkin = nomi::core::IsDateTimeSet(r.checkinTime) ? clockText(r.checkinTime) : QString();
    switch (r.operationType) {
    case 2:
        cells[2] = r.termId;
        cells[3] = checkin;
        cells[7] = nomi::core::MoneyText(r.checkOutAmount);
        cells[8] = refundText(r);
        break;
    case 5:
        cells[8] = OperationKindName(5);
        break;
    case 6:
        cells[2] = r.termId;
        cells[3] = checkin;
        cells[8] = r.remark;
        break;
    case 16:
        cells[2] = r.termId;
        cells[3] = text(563, u"包房开通时间：") + checkin;
        cells[8] = r.remark;
        break;
    default:
        break;
    }
    return cells;
}

QStringList CardRowCells(const CBalanceNewMethod& b, const QDateTime& now,
                         const std::function<QString(int)>& userClassName)
{
    const QString sex = b.GetInt(QStringLiteral("sex")) == 0 ? text(136, u"男") : text(137, u"女");
    const int classId = b.GetInt(QStringLiteral("userClass"));
    const qint64 balance = b.TotalBalance().Cents();
    return {clockText(now),
            b.GetText(QStringLiteral("username")).trimmed() + u'(' + sex + u')',
            b.GetText(QStringLiteral("serailNum")).trimmed(),
            userClassName ? userClassName(classId) : QString::number(classId),
            nomi::core::MoneyText(balance),
            QString::number(b.GetInt(QStringLiteral("currentPort"))),
            b.GetText(QStringLiteral("personalId")).trimmed()};
}

QString ConsumeTypeName(int type)
{
    const QStringList names =
        text(245, u"上网|充值|账户购物|Zantle消费|卡购物(旧)|退款|充值卡|Zantle充值").split(u'|');
    if (type < 1 || type > 8 || type > names.size())
        return QString::number(type);
    return names.at(type - 1);
}

QList<QStringList> ConsumeRows(const CConsumeListMethod& answer, const QString& netId, const QString& userName,
                               bool* sawRefund)
{
    QList<QStringList> rows;
    for (int i = 0; i < answer.GetRecordCount(); ++i) {
        const int type = answer.RecordInt(i, QStringLiteral("consumeType"));
        const QString begin = answer.RecordText(i, QStringLiteral("beginTime")).trimmed();
        const QString end = answer.RecordText(i, QStringLiteral("endTime")).trimmed();
        QString detail = nomi::core::CenterShortTimeText(begin, false);
        if (type == 1 && end != begin)
            detail += QStringLiteral(" - ") + nomi::core::CenterShortTimeText(end, false);
        // The sign comes from the type: money in for credits and refunds,
        // money out for use and purchases; other types as the center sent.
        qint64 amount = answer.RecordInt(i, QStringLiteral("Amount"));
        switch (type) {
        case 2: case 6: case 7: case 8: amount = std::llabs(amount); break;
        case 1: case 3: case 4: case 5: amount = -std::llabs(amount); break;
        default: break;
        }
        if (type == 6 && sawRefund)
            *sawRefund = true;
        detail += u' ' + answer.GetDescription(i);
        rows << QStringList{ConsumeTypeName(type), nomi::core::MoneyText(amount), detail, answer.GetBusinessName(i), netId,
                            userName};
    }
    return rows;
}

QStringList RefundConsumeRow(const COperationRecord& r, const QDateTime& now, const QString& cashierName)
{
    return {ConsumeTypeName(6), nomi::core::MoneyText(r.amount), now.toString(QStringLiteral("MM-dd HH:mm")), cashierName, r.netId,
            r.userName};
}

QString DescribeRecord(const COperationRecord& r)
{
    return QStringLiteral("kind=%1 netId=%2 user=%3 memberId=%4 amount=%5 deposit=%6 present=%7 refund=%8 remark=%9")
        .arg(r.operationType)
        .arg(r.netId, r.userName)
        .arg(r.memberId)
        .arg(r.amount)
        .arg(r.deposit)
        .arg(r.present)
        .arg(r.refundTotal)
        .arg(r.remark);
}

} // namespace nomi::mainwnd
