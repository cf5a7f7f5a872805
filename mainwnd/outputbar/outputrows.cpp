#include "mainwnd/outputbar/outputrows.h"

#include "center/commands/commands.h"
#include "core/text/stringcontainer.h"
#include "core/util/centertime.h"
#include "core/util/helpers.h"
#include "core/util/textformat.h"
#include "core/util/money.h"

#include <QRegularExpression>

#include <cstdlib>
#include <optional>

namespace nomi::mainwnd {

namespace {

// The texts the rows refer to, with their built-ins.
struct BuiltInText {
    int id;
    const char16_t* text;
};

const BuiltInText kTexts[] = {
    {136, u"男"},
    {137, u"女"},
    {245, u"上网|充值|账户购物|Zantle消费|卡购物(旧)|退款|充值卡|Zantle充值"},
    {336, u"本地用户"},
    {529, u"(NULL)|充值|退款|开户|换机|自动退款|会员结账|包时|退余额|冲正|修改充值|本地开户|本地用户退款|本地充值|"
          "断网退款|会员断网结账|包房结账"},
    {530, u"余额:%.2f"},
    {531, u"余额:%.2f + 押金:%.2f"},
    {563, u"包房开通时间："},
    {565, u"赠送:%.2f"},
    {566, u"押金:%.2f"},
    {631, u"断网恢复后补传消费信息给中心"},
    {9720, u","},
    {9880, u"工本费:%.2f"},
};

// An opening's card fee, in the remark cell after the deposit.
constexpr int kCardFeeText = 9880;

// The separator the rows store between the parts of a remark cell is ",";
// it is shown as the language's own list separator (", " in English).
constexpr int kSeparatorText = 9720;

const char16_t* builtIn(int id)
{
    for (const BuiltInText& t : kTexts)
        if (t.id == id)
            return t.text;
    return nullptr;
}

QString text(int id)
{
    const char16_t* fallback = builtIn(id);
    return LoadTextOr(nomi::platform::UINT(id), fallback ? QString::fromUtf16(fallback) : QString());
}

QString clockText(const QDateTime& when)
{
    return when.toString(QStringLiteral("HH:mm:ss"));
}

QString reference(const QString& body)
{
    return QChar(kReferenceOpen) + body + QChar(kReferenceClose);
}

// A reference taken apart: the text, its part (-1 the whole text) and the
// amounts of a money text.
struct Reference {
    int id = 0;
    int part = -1;
    QList<qint64> amounts;
};

std::optional<Reference> parseReference(QStringView body)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\d{1,9})(?:\\.(\\d{1,3}))?(?::(-?\\d{1,18})(?:,(-?\\d{1,18}))?)?$"));
    const QRegularExpressionMatch m = form.match(body.toString());
    if (!m.hasMatch())
        return std::nullopt;
    Reference r;
    r.id = m.captured(1).toInt();
    const char16_t* fallback = builtIn(r.id);
    if (fallback == nullptr)
        return std::nullopt;
    if (m.hasCaptured(2))
        r.part = m.captured(2).toInt();
    for (int group : {3, 4})
        if (m.hasCaptured(group))
            r.amounts << m.captured(group).toLongLong();
    if (r.part >= 0 && !r.amounts.isEmpty())
        return std::nullopt;
    // A money text takes as many amounts as its built-in has conversions.
    if (!r.amounts.isEmpty() &&
        !nomi::util::formatTakes(QString::fromUtf16(fallback), QString(r.amounts.size(), u'f')))
        return std::nullopt;
    return r;
}

QString render(const Reference& r)
{
    if (r.amounts.isEmpty()) {
        const QString whole = text(r.id);
        return r.part < 0 ? whole : whole.split(u'|').value(r.part);
    }
    const nomi::util::TextFormat format = LoadFormat(nomi::platform::UINT(r.id), QString::fromUtf16(builtIn(r.id)));
    if (r.amounts.size() == 1)
        return nomi::util::formatText(format, nomi::core::Money::FromCents(r.amounts[0]));
    return nomi::util::formatText(format, nomi::core::Money::FromCents(r.amounts[0]),
                                  nomi::core::Money::FromCents(r.amounts[1]));
}

// The user's name of a record as a cell. The senders give it as it is
// shown, often with the sex in the loaded language's word after it ("张伟(男)",
// "张伟(Male)"): that word becomes a reference to its text, as on a card row,
// so the row reads in the language shown later. Anything else stays data.
QString nameCell(const QString& userName)
{
    if (userName.endsWith(u')')) {
        const qsizetype open = userName.lastIndexOf(u'(');
        if (open > 0) {
            const QString word = userName.mid(open + 1, userName.size() - open - 2);
            for (const int id : {136, 137}) {
                if (!word.isEmpty() && (word == text(id) || word == QString::fromUtf16(builtIn(id))))
                    return DataCell(userName.left(open)) + u'(' + WordCell(id) + u')';
            }
        }
    }
    return DataCell(userName);
}

// A record's remark as a cell. A remark the program gives in its own words
// (the local users' class, the upload after an outage) becomes a reference
// to its text, so the row reads in the language shown later; a cashier's
// remark stays data.
QString remarkCell(const QString& remark)
{
    if (!remark.isEmpty()) {
        for (const int id : {336, 631}) {
            if (remark == text(id) || remark == QString::fromUtf16(builtIn(id)))
                return WordCell(id);
        }
    }
    return DataCell(remark);
}

// "余额:%.2f" or, with a deposit, "余额:%.2f + 押金:%.2f"; then the remark.
QString refundCell(const COperationRecord& r)
{
    QString out = r.deposit != 0 ? AmountCell(531, r.amount, r.deposit) : AmountCell(530, r.amount);
    if (!r.remark.isEmpty())
        out += u',' + remarkCell(r.remark);
    return out;
}

// The name of a user class: the café's own names are data; the local users'
// class (9999) is the program's word for them.
QString userClassCell(int classId, const std::function<QString(int)>& userClassName)
{
    if (classId == 9999)
        return WordCell(336);
    return DataCell(userClassName ? userClassName(classId) : QString::number(classId));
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

QString WordCell(int textId, int part)
{
    return reference(part < 0 ? QString::number(textId) : QStringLiteral("%1.%2").arg(textId).arg(part));
}

QString AmountCell(int textId, qint64 cents)
{
    return reference(QStringLiteral("%1:%2").arg(textId).arg(cents));
}

QString AmountCell(int textId, qint64 first, qint64 second)
{
    return reference(QStringLiteral("%1:%2,%3").arg(textId).arg(first).arg(second));
}

QString DataCell(const QString& text)
{
    if (!text.contains(QChar(kReferenceOpen)) && !text.contains(QChar(kReferenceClose)))
        return text;
    QString out = text;
    out.remove(QChar(kReferenceOpen)).remove(QChar(kReferenceClose));
    return out;
}

bool IsReference(QStringView text)
{
    return parseReference(text).has_value();
}

QString RenderCell(const QString& cell)
{
    if (!cell.contains(QChar(kReferenceOpen)))
        return cell;
    QString out;
    qsizetype i = 0;
    while (i < cell.size()) {
        const qsizetype open = cell.indexOf(QChar(kReferenceOpen), i);
        if (open < 0) {
            out += QStringView(cell).mid(i);
            break;
        }
        out += QStringView(cell).mid(i, open - i);
        const qsizetype close = cell.indexOf(QChar(kReferenceClose), open + 1);
        if (close < 0)
            break; // a broken reference shows nothing
        if (const auto r = parseReference(QStringView(cell).mid(open + 1, close - open - 1)))
            out += render(*r);
        i = close + 1;
        // A comma right after a reference is the rows' own separator, never
        // part of a cashier's text (data cells hold no reference marks).
        if (i < cell.size() && cell.at(i) == u',') {
            out += text(kSeparatorText);
            ++i;
        }
    }
    out.remove(QChar(kReferenceClose));
    return out;
}

QStringList RenderCells(const QStringList& cells)
{
    QStringList out;
    out.reserve(cells.size());
    for (const QString& cell : cells)
        out << RenderCell(cell);
    return out;
}

QString ListFileSuffix(OutputList list)
{
    return QString::fromLatin1(info(list).suffix);
}

QStringList ListHeaders(OutputList list)
{
    const ListInfo& i = info(list);
    QStringList parts = LoadTextOr(nomi::platform::UINT(i.headerId), QString::fromUtf16(i.header)).split(u'|');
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
    return LoadTextOr(nomi::platform::UINT(i.captionId), QString::fromUtf16(i.caption));
}

QString OperationKindName(int kind)
{
    if (kind < 0 || kind > 16)
        return {};
    return text(529).split(u'|').value(kind);
}

QString PadNetId(const QString& netId)
{
    return netId.size() >= 10 ? netId : netId.rightJustified(10, u'0');
}

QStringList OperationRowCells(const COperationRecord& r, const QDateTime& now)
{
    QStringList cells{clockText(now)};
    const QString name = WordCell(529, r.operationType);
    const QString user = nameCell(r.userName);
    const QString netId = DataCell(r.netId);
    // Columns 2 to 5 of the credit-like kinds: the present, the deposit and
    // the remark that apply, joined with ",".
    auto creditLike = [&](const QString& remark) {
        QStringList parts;
        if (r.present != 0)
            parts << AmountCell(565, r.present);
        if (r.deposit != 0)
            parts << AmountCell(566, r.deposit);
        if (r.cardFee != 0)
            parts << AmountCell(kCardFeeText, r.cardFee);
        if (!remark.isEmpty())
            parts << remark;
        cells << name << user << PadNetId(netId) << nomi::core::MoneyText(r.amount) << parts.join(u',');
    };
    switch (r.operationType) {
    case 1: case 3: case 4: case 9: case 10: case 13:
        creditLike(remarkCell(r.remark));
        break;
    case 11:
        creditLike(WordCell(336));
        break;
    case 2: case 5: case 8: case 12: case 14:
        if (r.uploadNotice != 0) {
            // The refund's own row, listed when it was paid, holds the money.
            cells << name << user << PadNetId(netId) << QString() << remarkCell(r.remark);
            break;
        }
        cells << name << user << PadNetId(netId) << nomi::core::MoneyText(r.refundTotal) << refundCell(r);
        break;
    case 6: case 15: case 16:
        cells << name << user << netId << QString() << remarkCell(r.remark);
        break;
    case 7:
        cells << name << user << netId << nomi::core::MoneyText(r.amount) << remarkCell(r.remark);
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
    cells[1] = userClassCell(r.userClassId, userClassName);
    cells[4] = DataCell(r.netId);
    cells[5] = nameCell(r.userName);
    cells[6] = DataCell(r.idNumber);
    const QString checkin = nomi::core::IsDateTimeSet(r.checkinTime) ? clockText(r.checkinTime) : QString();
    switch (r.operationType) {
    case 2:
        cells[2] = DataCell(r.termId);
        cells[3] = checkin;
        cells[7] = nomi::core::MoneyText(r.checkOutAmount);
        cells[8] = refundCell(r);
        break;
    case 5:
        cells[8] = WordCell(529, 5);
        break;
    case 6:
        cells[2] = DataCell(r.termId);
        cells[3] = checkin;
        cells[8] = remarkCell(r.remark);
        break;
    case 16:
        cells[2] = DataCell(r.termId);
        cells[3] = WordCell(563) + checkin;
        cells[8] = remarkCell(r.remark);
        break;
    default:
        break;
    }
    return cells;
}

QStringList CardRowCells(const CBalanceNewMethod& b, const QDateTime& now,
                         const std::function<QString(int)>& userClassName)
{
    const QString sex = WordCell(b.GetInt(QStringLiteral("sex")) == 0 ? 136 : 137);
    const int classId = b.GetInt(QStringLiteral("userClass"));
    const qint64 balance = b.TotalBalance().Cents();
    return {clockText(now),
            DataCell(b.GetText(QStringLiteral("username")).trimmed()) + u'(' + sex + u')',
            DataCell(b.GetText(QStringLiteral("serailNum")).trimmed()),
            userClassCell(classId, userClassName),
            nomi::core::MoneyText(balance),
            QString::number(b.GetInt(QStringLiteral("currentPort"))),
            DataCell(b.GetText(QStringLiteral("personalId")).trimmed())};
}

QString ConsumeTypeName(int type)
{
    return RenderCell(ConsumeTypeCell(type));
}

QString ConsumeTypeCell(int type)
{
    if (type < 1 || type > 8 || type > text(245).split(u'|').size())
        return QString::number(type);
    return WordCell(245, type - 1);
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
        detail += u' ' + DataCell(answer.GetDescription(i));
        rows << QStringList{ConsumeTypeCell(type), nomi::core::MoneyText(amount), detail,
                            DataCell(answer.GetBusinessName(i)), DataCell(netId), nameCell(userName)};
    }
    return rows;
}

QStringList RefundConsumeRow(const COperationRecord& r, const QDateTime& now, const QString& cashierName)
{
    return {ConsumeTypeCell(6), nomi::core::MoneyText(r.amount), now.toString(QStringLiteral("MM-dd HH:mm")),
            DataCell(cashierName), DataCell(r.netId), nameCell(r.userName)};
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
