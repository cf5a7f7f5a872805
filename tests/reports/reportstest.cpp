/*
 * Builds the ShiftInfo XML that the report tests hand to the components. The caller's changes are
 * applied to a fixed attribute list, which is then joined into one self-closing element.
 * Attributes keep their listed order, and a new name goes to the end.
 */
#include "reportstest.h"

#include <QList>

namespace nomi::test {

QString shiftInfoXml(const QList<std::pair<QString, QString>>& changes)
{
    // Component tests search the PDF for these values, such as CreditMoney 123456 printed as
    // 1234.56.
    QList<std::pair<QString, QString>> attributes = {
        {QStringLiteral("NetbarName"), QStringLiteral("星海网吧")},
        {QStringLiteral("Cashier"), QStringLiteral("demo")},
        {QStringLiteral("OnDutyTime"), QStringLiteral("2026-12-14 08:00:00")},
        {QStringLiteral("OffDutyTime"), QStringLiteral("2026-12-14 16:00:00")},
        {QStringLiteral("CreditMoney"), QStringLiteral("123456")},
        {QStringLiteral("ReturnMoney"), QStringLiteral("-50")},
        {QStringLiteral("CashSold"), QStringLiteral("0")},
        {QStringLiteral("PayCard"), QStringLiteral("12.5")},
        {QStringLiteral("StoreIn"), QStringLiteral("13.5")},
        {QStringLiteral("Payout"), QStringLiteral("700")},
        {QStringLiteral("UseDeposit"), QStringLiteral("1")},
        {QStringLiteral("Deposit"), QStringLiteral("3300")},
        {QStringLiteral("ShiftIn"), QStringLiteral("111100")},
        {QStringLiteral("LastRemain"), QStringLiteral("20000")},
        {QStringLiteral("AllCash"), QStringLiteral("131100")},
        {QStringLiteral("NextRemain"), QStringLiteral("10000")},
        {QStringLiteral("FetchMoney"), QStringLiteral("121100")},
        {QStringLiteral("CreditCard"), QStringLiteral("4400")},
        {QStringLiteral("CardSold"), QStringLiteral("5500")},
        {QStringLiteral("Quessel"), QStringLiteral("6600")},
        {QStringLiteral("Description"), QStringLiteral("交班正常")},
    };
    for (const auto& [name, value] : changes) {
        // The capture makes its own reference, since C++17 lambdas cannot capture a structured
        // binding directly.
        auto it = std::find_if(attributes.begin(), attributes.end(), [&name = name](const auto& a) { return a.first == name; });
        // An empty value for a name that is not listed changes nothing.
        if (value.isEmpty() && it != attributes.end())
            attributes.erase(it);
        else if (it != attributes.end())
            it->second = value;
        else if (!value.isEmpty())
            attributes.push_back({name, value});
    }
    QString xml = QStringLiteral("<ShiftInfo ");
    // Values are inserted as they stand, so a change must already be valid attribute text.
    for (const auto& [name, value] : attributes)
        xml += name + QStringLiteral("=\"") + value + QStringLiteral("\" ");
    return xml + QStringLiteral("/>");
}

} // namespace nomi::test
