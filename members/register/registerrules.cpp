#include "members/register/registerrules.h"

#include "core/util/shortdate.h"

#include <QRandomGenerator>

namespace nomi::members::reg {

namespace {

CheckResult fail(int textId, int control, int arg = 0)
{
    return CheckResult{textId, arg, control};
}

} // namespace

bool HasTwelveCharacterDate(const QString& idNumber)
{
    if (idNumber.size() != 12)
        return false;
    bool monthOk = false;
    bool dayOk = false;
    const int month = idNumber.mid(2, 2).toInt(&monthOk);
    const int day = idNumber.mid(4, 2).toInt(&dayOk);
    if (!monthOk || !dayOk || month < 1 || month > 12)
        return false;
    // The year is unknown here: February allows the 29th.
    static const int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return day >= 1 && day <= kDays[month - 1];
}

CheckResult ValidateInput(RegisterInput& input)
{
    if (input.netId.size() < 6 || input.netId.size() > 20)
        return fail(211, IDC_REG_NETID);
    if (input.autoNetId && input.idType != kIdTypeOther)
        return {};
    if (input.name.size() < 2)
        return fail(233, IDC_REG_NAME);
    if (input.name.size() > 50)
        input.name = input.name.left(50);
    if (input.idNumber.isEmpty())
        return fail(236, IDC_REG_IDNUMBER);
    if (input.idType == kIdTypeOther && input.enableReadCard && input.registerAge > 0) {
        const CShortDate birth(input.idNumber.left(6), input.today.isValid() ? input.today : QDate::currentDate());
        if (birth.IsValid() && birth.HasAge() && birth.GetAge() < input.registerAge)
            return fail(626, IDC_REG_IDNUMBER, input.registerAge);
    }
    // Only the type named "IC" carries a 12-character date; the ID cards'
    // 18-digit numbers are left alone.
    if (input.mustScan != 0 && input.idTypeSelected
        && input.idTypeName.compare(QLatin1String("IC"), Qt::CaseInsensitive) == 0
        && !HasTwelveCharacterDate(input.idNumber))
        return fail(234, IDC_REG_IDTYPE);
    return {};
}

CheckResult ParseYuan(const QString& text, int& cents)
{
    cents = 0;
    const QString t = text.trimmed();
    const qsizetype point = t.indexOf(QLatin1Char('.'));
    const QString whole = point < 0 ? t : t.left(point);
    const QString fraction = point < 0 ? QString() : t.mid(point + 1);
    if (whole.isEmpty() && fraction.isEmpty())
        return fail(168, IDC_REG_AMOUNT);
    for (const QString& part : {whole, fraction})
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return fail(168, IDC_REG_AMOUNT); // a second point or another character
    qint64 value = 0;
    for (const QChar c : whole) {
        value = value * 10 + (c.unicode() - '0');
        if (value > 999999)
            return fail(185, IDC_REG_AMOUNT);
    }
    const auto digit = [&](int i) { return i < fraction.size() ? fraction.at(i).unicode() - '0' : 0; };
    value = value * 100 + digit(0) * 10 + digit(1) + (digit(2) >= 5 ? 1 : 0);
    if (value > 999999)
        return fail(185, IDC_REG_AMOUNT);
    cents = int(value);
    return {};
}

AmountResult ParseAmount(const QString& text, int deposit, int costExpense, bool ownCard, int bundlePrice)
{
    AmountResult r;
    r.check = ParseYuan(text, r.paid);
    if (!r.check.ok())
        return r;
    r.deposit = ownCard ? 0 : deposit;
    r.costExpense = ownCard ? 0 : costExpense;
    r.creditAmount = r.paid - r.deposit - r.costExpense;
    if (r.creditAmount - bundlePrice < 0)
        r.check = fail(286, IDC_REG_AMOUNT);
    return r;
}

QString RandomThreeDigits()
{
    const quint32 n = QRandomGenerator::system()->bounded(1000u);
    return QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
}

PasswordResult PreparePassword(const PasswordInput& input, const std::function<QString()>& askPassword)
{
    PasswordResult r;
    const QString handedOver = input.password.trimmed();
    if (input.fromRealNameCard && (input.glwPassword == 2 || (input.glwPassword > 0 && !handedOver.isEmpty()))) {
        r.password = handedOver;
        return r;
    }
    switch (input.mode) {
    case 0:
        r.password = RandomThreeDigits();
        break;
    case 1:
        r.password = input.idNumber.right(6);
        break;
    case 3:
        r.password = askPassword ? askPassword() : QString();
        break;
    case 4:
        r.password.clear();
        break;
    default: // 2 and any other mode
        r.password = input.defaultPassword;
        break;
    }
    r.warnEmpty = r.password.isEmpty() && input.mode != 4 && (input.fromScan || input.fromRealNameCard);
    return r;
}

ScanCheck CheckScan(const ScanInput& input)
{
    if (input.mustScan != 1 || !input.scanRequired)
        return ScanCheck::Passed;
    if (!input.fromRealNameCard && !input.fromScan)
        return ScanCheck::NotScanned;
    if (input.fromScan) {
        if (input.idNumber.startsWith(QLatin1Char('0')) || input.idNumber.size() <= 10)
            return ScanCheck::BadIdNumber;
        if (input.netId.compare(input.idNumber, Qt::CaseInsensitive) != 0)
            return ScanCheck::Mismatch;
    }
    if (input.fromRealNameCard && input.netId.compare(input.cardNetId, Qt::CaseInsensitive) != 0)
        return ScanCheck::Mismatch;
    return ScanCheck::Passed;
}

QString PadNetId(const QString& netId)
{
    return netId.rightJustified(10, QLatin1Char('0'));
}

QStringList NetIdForms(const QString& netId)
{
    const QString padded = PadNetId(netId);
    return padded == netId ? QStringList{netId} : QStringList{netId, padded};
}

} // namespace nomi::members::reg
