#include "goods/goodslogic.h"

#include "platform/text/codepage.h"
#include "core/util/money.h"

#include <QRegularExpression>

#include <cmath>

namespace nomi::goods {

namespace {

QStringList splitBars(const QString& text)
{
    QStringList items = text.trimmed().split(QLatin1Char('|'));
    if (!items.isEmpty() && items.last().isEmpty())
        items.removeLast();
    return items;
}

bool fits(qint64 value)
{
    return value >= 0 && value <= kLineFieldMax;
}

QString percentText(int hundredths)
{
    return MoneyText(hundredths) + QLatin1Char('%');
}

} // namespace

QStringList SplitLabels(const QString& text, int count, const QString& builtIn)
{
    const QStringList items = splitBars(text);
    return items.size() == count ? items : splitBars(builtIn);
}

void MergeSellRecord(std::vector<CSellRecord>& lines, const CSellRecord& line)
{
    for (CSellRecord& existing : lines) {
        if (existing.barCode.compare(line.barCode, Qt::CaseInsensitive) != 0)
            continue;
        // Kept in range: a sum beyond the fixed fields is refused at
        // checkout, never wrapped around.
        const qint64 quantity = qint64(existing.quantity) + line.quantity;
        const qint64 amount = quantity * line.price;
        existing.quantity = qint32(std::clamp<qint64>(quantity, INT32_MIN, INT32_MAX));
        existing.amount = qint32(std::clamp<qint64>(amount, INT32_MIN, INT32_MAX));
        return;
    }
    lines.push_back(line);
}

qint64 SaleTotal(const std::vector<CSellRecord>& lines)
{
    qint64 total = 0;
    for (const CSellRecord& line : lines)
        total += line.amount;
    return total;
}

QString AmountDueText(const std::vector<CSellRecord>& lines)
{
    const qint64 total = SaleTotal(lines);
    return total == 0 ? QString() : MoneyText(total);
}

int FirstOversizedLine(const std::vector<CSellRecord>& lines)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        const CSellRecord& line = lines[i];
        const bool sound = fits(line.quantity) && fits(line.price) && fits(line.amount) && fits(line.point)
                           && qint64(line.price) * line.quantity == line.amount
                           && nomi::platform::toAnsi(line.commodityCode).size() <= kLineCodeLength;
        if (!sound)
            return int(i);
    }
    return -1;
}

int TaxRateHundredths(const QString& totalCosts)
{
    static const QRegularExpression leading(QStringLiteral("^\\s*(\\d{1,9})"));
    const QRegularExpressionMatch match = leading.match(totalCosts);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

QString BuildShoppingTicket(QString text, const std::vector<CSellRecord>& lines, const QString& totalCosts,
                            int netBarId)
{
    text.replace(QStringLiteral("[cardserialnumber]"), QString::number(netBarId));
    const QString beginTag = QStringLiteral("[tagBegin]");
    const QString endTag = QStringLiteral("[tagEnd]");
    const qsizetype begin = text.indexOf(beginTag);
    const qsizetype end = begin < 0 ? -1 : text.indexOf(endTag, begin + beginTag.size());

    qint64 total = 0;
    for (const CSellRecord& line : lines)
        total += qint64(line.price) * line.quantity;

    if (begin < 0 || end < 0) {
        // Without its two tags the template has no line to repeat.
        text.replace(QStringLiteral("[allconsume]"), MoneyText(total));
        return text;
    }

    const QString pattern = text.mid(begin + beginTag.size(), end - begin - beginTag.size());
    QString result = text.left(begin);
    const int rate = TaxRateHundredths(totalCosts);
    const double divisor = 1.0 + rate / 10000.0;
    for (const CSellRecord& line : lines) {
        const double before = line.price / divisor;
        const qint64 beforeCents = std::llround(before);
        const qint64 taxCents = std::llround((line.price - before) * line.quantity);
        QString row = pattern;
        row.replace(QStringLiteral("[productname]"), line.commodityName);
        row.replace(QStringLiteral("[productencode]"), line.barCode);
        row.replace(QStringLiteral("[afttaxrateprice]"), MoneyText(line.price));
        row.replace(QStringLiteral("[beftaxrateprice]"), MoneyText(beforeCents));
        row.replace(QStringLiteral("[count]"), QString::number(line.quantity));
        row.replace(QStringLiteral("[taxrate]"), percentText(rate));
        row.replace(QStringLiteral("[taxmoney]"), MoneyText(taxCents));
        row.replace(QStringLiteral("[productmoney]"), MoneyText(qint64(line.price) * line.quantity));
        result += row;
    }
    result += text.mid(end + endTag.size());
    result.replace(QStringLiteral("[allconsume]"), MoneyText(total));
    return result;
}

RetailQueryView BuildRetailQueryView(const QList<CRetailInfo>& rows, const QStringList& payTypes,
                                     const QStringList& retailTypes, const QString& exchangeName)
{
    const auto item = [](const QStringList& list, int index) {
        return index >= 0 && index < list.size() ? list[index] : QString();
    };
    RetailQueryView view;
    QString previous;
    for (int i = 0; i < rows.size(); ++i) {
        const CRetailVoucherInfo& v = rows[i].voucher;
        const CRetailDetailInfo& d = rows[i].detail;
        const bool exchange = v.retailType == 3 && d.Point != 0;
        if (i == 0 || v.voucherNo != previous) {
            const QString type = exchange ? exchangeName : item(retailTypes, v.retailType);
            view.groups.append({{QStringLiteral("%1(%2)").arg(v.voucherNo, type), v.voucherTime}, {}});
            previous = v.voucherNo;
        }
        QStringList cells{QString(), rows[i].commodity.commodityName, d.commodityCode, QString::number(d.quantity),
                          MoneyText(d.price), MoneyText(d.amount)};
        if (v.retailType == 3)
            cells << (exchange ? exchangeName : item(retailTypes, 3)) << QString::number(d.Point);
        else
            cells << item(payTypes, v.payType) << QString();
        view.groups.last().items.append(cells);
        if (v.retailType == 2)
            view.returns += d.amount;
        else
            view.sales += d.amount;
        if (v.retailType == 3)
            view.points += d.Point;
        ++view.rows;
    }
    return view;
}

QString RetailQuerySummary(const RetailQueryView& view, const nomi::util::TextFormat& format)
{
    return nomi::util::formatText(format, view.rows, nomi::core::Money::FromCents(view.sales), nomi::core::Money::FromCents(view.returns),
                                  nomi::core::Money::FromCents((view.sales + view.returns)), int(view.points));
}

} // namespace nomi::goods
