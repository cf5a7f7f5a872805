/*
 * Turns the receipt templates into finished text. A public loader picks the file name by language,
 * then loadTemplate() reads the file, drops unwanted lines and passes the rest to
 * FillPlaceholders() with the common fields placed ahead of the caller's. The language, operator
 * and time come from one shared environment object, so replacing it changes what later loads
 * produce. Amounts stay in cents until ReceiptMoney() formats them for a field list.
 */
#include "members/receipts/printtemplates.h"

#include "center/cashier/currentcashier.h"
#include "core/config/cashierconfig.h"
#include "core/db/accountrecords.h"
#include "core/netbar/netbarconfig.h"
#include "core/util/helpers.h"
#include "core/util/money.h"
#include "core/util/workfolder.h"
#include "platform/toolkit/clock.h"

#include <QFileInfo>

#include <algorithm>

namespace nomi::members {
namespace {

// Holds a working environment from the first call on. setReceiptEnvironment() keeps it non-null,
// which lets receiptEnvironment() dereference it unchecked.
std::shared_ptr<ReceiptEnvironment>& environmentSlot()
{
    static std::shared_ptr<ReceiptEnvironment> environment = std::make_shared<ReceiptEnvironment>();
    return environment;
}

enum class TemplateEncoding { Ansi, Utf8 };

// The lines of the template that hold one of `dropLinesWith` are left out
// (a row with nothing to show) before the placeholders are filled.
void loadTemplate(const QString& fileName, TemplateEncoding encoding, QString& text, const PrintFields& fields,
                  const QStringList& dropLinesWith = {})
{
    text.clear();
    const QString path = GetPrintTemplateFolder() + fileName;
    const bool read = encoding == TemplateEncoding::Utf8 ? core::ReadUtf8File(path, text)
                                                        : core::ReadAnsiFile(path, text);
    // A failed read must not leave a partial text behind: an empty result is how the printer
    // learns there is nothing to print.
    if (!read)
        text.clear();
    // This has to come before the filling, while the placeholder words are still in the text.
    // Afterwards a used word would be gone, and a value that happens to contain one would remove
    // its line.
    if (!dropLinesWith.isEmpty()) {
        QStringList lines = text.split(u'\n');
        lines.removeIf([&dropLinesWith](const QString& line) {
            return std::any_of(dropLinesWith.begin(), dropLinesWith.end(),
                               [&line](const QString& placeholder) { return line.contains(placeholder); });
        });
        text = lines.join(u'\n');
    }
    // The common fields come first and FillPlaceholders() keeps the first of two equal words, so a
    // caller cannot override "[operator]" or "[now]" through `fields`.
    FillPlaceholders(text, CommonPrintFields() + fields);
}

// `pattern` must contain %1. Language 0 is written out too ("ShiftCash0.txt"), and there is no
// fallback: if that file is missing, the receipt text is empty.
QString perLanguage(const char* pattern)
{
    return QString::fromLatin1(pattern).arg(receiptEnvironment().LanguageType());
}

// "<name><language>.txt" when the folder holds it, else "<name>.txt": the
// receipts kept under one name take a per-language variant beside them.
QString languageVariant(const char* name)
{
    const int language = receiptEnvironment().LanguageType();
    // Language 0 goes straight to the plain name, so a file such as "Credit0.txt" is never picked.
    if (language != 0) {
        const QString variant = QString::fromLatin1(name) + QString::number(language) + QStringLiteral(".txt");
        if (QFileInfo::exists(GetPrintTemplateFolder() + variant))
            return variant;
    }
    return QString::fromLatin1(name) + QStringLiteral(".txt");
}

} // namespace

// Builds the result in a second string and looks for words only in the original, which is what
// keeps inserted values from being searched.
void FillPlaceholders(QString& text, const PrintFields& fields)
{
    if (text.isEmpty() || fields.isEmpty())
        return;
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QPair<QString, QString>* match = nullptr;
        for (const auto& field : fields) {
            // An empty word would match everywhere without moving `i`, and the loop would not end.
            // The size test lets only a strictly longer word replace a match, so the first of two
            // equal words stays.
            if (field.first.isEmpty() || (match && field.first.size() <= match->first.size()))
                continue;
            if (QStringView(text).mid(i).startsWith(field.first))
                match = &field;
        }
        if (match) {
            out += match->second;
            // Advances by the length of the word, not of its value. In "No [netid]!" with the
            // value "42", `i` goes from 3 to 10, the output becomes "No 42", and the "!" is copied
            // next.
            i += match->first.size();
        } else {
            out += text[i];
            ++i;
        }
    }
    text = out;
}

// The number of stars is fixed, so the receipt does not show the password's length; an empty
// password prints as stars as well.
QString ReceiptPassword(const QString& password)
{
    return receiptEnvironment().GlwPassword() >= 2 ? QStringLiteral("*****") : password;
}

QString ReceiptNetId(const QString& netId)
{
    return netId.right(8);
}

QString ReceiptMoney(long long cents)
{
    return core::Money::FromCents(cents).ToText();
}

// ---- Environment ----------------------------------------------------------------

QString ReceiptEnvironment::NetBarName() const
{
    return CNetBarConfig::GetInstance()->GetNetBarName();
}

QString ReceiptEnvironment::OperatorName() const
{
    return center::currentCashier()->GetName();
}

int ReceiptEnvironment::GlwPassword() const
{
    return CNetBarConfig::GetInstance()->GetGintGlwPassword();
}

int ReceiptEnvironment::LanguageType() const
{
    return CCashierConfig::GetInstance()->GetLanguageType();
}

int ReceiptEnvironment::PrintFontSize() const
{
    return CCashierConfig::GetInstance()->GetFontSize();
}

QDateTime ReceiptEnvironment::Now() const
{
    return platform::Clock::system().now();
}

// The reference stays valid only while this environment is installed, so fetch it again for each
// use instead of storing it.
const ReceiptEnvironment& receiptEnvironment()
{
    return *environmentSlot();
}

void setReceiptEnvironment(std::shared_ptr<ReceiptEnvironment> environment)
{
    // Null becomes a new default object here, so the slot is never left empty.
    environmentSlot() = environment ? std::move(environment) : std::make_shared<ReceiptEnvironment>();
}

// ---- Templates ------------------------------------------------------------------

QString GetPrintTemplateFolder()
{
    return core::workPath(QStringLiteral("NomiConfig/PrintTemplate/"));
}

// The values are read anew at each call, so "[now]" is the moment the template is filled, not the
// time of the operation on the receipt.
PrintFields CommonPrintFields()
{
    const ReceiptEnvironment& env = receiptEnvironment();
    return {
        {QStringLiteral("[netbarname]"), env.NetBarName()},
        {QStringLiteral("[operator]"), env.OperatorName()},
        {QStringLiteral("[now]"), core::GetDateTimeText(env.Now(), true)},
    };
}

void FillCommonPrintFields(QString& text)
{
    FillPlaceholders(text, CommonPrintFields());
}

// This loader and the four after it use languageVariant() and can fall back to the plain file; the
// shift, refund and shopping loaders cannot.
void LoadRegisterTemplate(QString& text, const PrintFields& fields)
{
    loadTemplate(languageVariant("Register"), TemplateEncoding::Ansi, text, fields);
}

void LoadCreditTemplate(QString& text, const PrintFields& fields)
{
    loadTemplate(languageVariant("Credit"), TemplateEncoding::Ansi, text, fields);
}

void LoadBundleTimeTemplate(QString& text, const PrintFields& fields)
{
    loadTemplate(languageVariant("BundleTime"), TemplateEncoding::Ansi, text, fields);
}

void LoadRegisterAndBundleTimeTemplate(QString& text, const PrintFields& fields)
{
    loadTemplate(languageVariant("RegisterAndBundleTime"), TemplateEncoding::Ansi, text, fields);
}

void LoadCreditAndBundleTimeTemplate(QString& text, const PrintFields& fields)
{
    loadTemplate(languageVariant("CreditAndBundleTime"), TemplateEncoding::Ansi, text, fields);
}

// Keeps every line of the template, even for zero amounts; LoadShiftCashReceipt() is the one that
// leaves rows out.
void LoadShiftCashTemplate(QString& text, const PrintFields& fields)
{
    loadTemplate(perLanguage("ShiftCash%1.txt"), TemplateEncoding::Ansi, text, fields);
}

void LoadRefundTemplate(QString& text, bool isMember, const PrintFields& fields)
{
    // In language 1 a member's refund takes "RefundVIP1.txt" and a temporary user's "Refund1.txt".
    loadTemplate(perLanguage(isMember ? "RefundVIP%1.txt" : "Refund%1.txt"), TemplateEncoding::Ansi, text, fields);
}

// The only template read as UTF-8; an edited copy has to be saved in that encoding, unlike the
// others.
void LoadShoppingTemplate(QString& text, const PrintFields& fields)
{
    loadTemplate(perLanguage("Shopping%1.txt"), TemplateEncoding::Utf8, text, fields);
}

// Zero amounts are listed too, because leaving out a row is decided in LoadShiftCashReceipt().
// Amounts keep the sign they have in the record.
PrintFields ShiftCashPrintFields(const CShiftCashInfo& info)
{
    return {
        {QStringLiteral("[ondutytime]"), info.GetOnDutyTime()},
        {QStringLiteral("[offdutytime]"), info.GetOffDutyTime()},
        {QStringLiteral("[description]"), info.GetDescription()},
        {QStringLiteral("[remain]"), ReceiptMoney(info.remainAmount)},
        {QStringLiteral("[credit]"), ReceiptMoney(info.creditAmount)},
        {QStringLiteral("[netcash]"), ReceiptMoney(info.netCash)},
        {QStringLiteral("[cashpay]"), ReceiptMoney(info.cashSoldAmount)},
        {QStringLiteral("[payout]"), ReceiptMoney(info.payout)},
        {QStringLiteral("[allcash]"), ReceiptMoney(info.totalAmount)},
        {QStringLiteral("[nextremain]"), ReceiptMoney(info.nextRemain)},
        {QStringLiteral("[fetchmoney]"), ReceiptMoney(info.fetchMoney)},
        {QStringLiteral("[paycard]"), ReceiptMoney(info.pointCardSales)},
        {QStringLiteral("[storein]"), ReceiptMoney(info.storeIn)},
        {QStringLiteral("[accountpay]"), ReceiptMoney(info.accountPay)},
        {QStringLiteral("[creditcard]"), ReceiptMoney(info.cardCreditedAmount)},
        {QStringLiteral("[vekpay]"), ReceiptMoney(info.platformPay)},
        {QStringLiteral("[vekbalance]"), ReceiptMoney(info.platformBalance)},
        // The refund as the amount paid out, with the sign the screen and
        // the A4 report give it (their formulas subtract it).
        {QStringLiteral("[return]"), ReceiptMoney(info.returnAmount)},
        // The deposits taken, and the card fees in a row of their own.
        {QStringLiteral("[deposit]"), ReceiptMoney(info.deposit)},
        {QStringLiteral("[costexpense]"), ReceiptMoney(info.costExpense)},
        // The cash of the shift's local registrations, beside the center's.
        {QStringLiteral("[localdeposit]"), ReceiptMoney(info.localDeposit)},
        {QStringLiteral("[localcostexpense]"), ReceiptMoney(info.localCostExpense)},
    };
}

void LoadShiftCashReceipt(QString& text, const CShiftCashInfo& info)
{
    // The card fees' row only where there are any; the local registrations'
    // rows only where they took cash.
    QStringList drop;
    // The whole template line goes, along with anything else written on it. The opening bracket
    // matters: "[localcostexpense]" does not contain "[costexpense]", so its row is not caught by
    // this word.
    if (info.costExpense == 0)
        drop << QStringLiteral("[costexpense]");
    // The two local rows stay or go together. With a local deposit of 0 and local card fees of 500
    // cents both are printed, the deposit as a zero amount.
    if (info.localDeposit == 0 && info.localCostExpense == 0)
        drop << QStringLiteral("[localdeposit]") << QStringLiteral("[localcostexpense]");
    loadTemplate(perLanguage("ShiftCash%1.txt"), TemplateEncoding::Ansi, text, ShiftCashPrintFields(info), drop);
}

} // namespace nomi::members
