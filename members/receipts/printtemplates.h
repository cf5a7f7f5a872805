#pragma once
// Receipt templates: plain-text files in "<work folder>/NomiConfig/
// PrintTemplate/" that the café may edit. A template holds fixed text and
// placeholder words in square brackets ("[name]", case-sensitive); the
// loaders read a template and fill its placeholders, the printer
// (receiptprinter.h) prints the result line by line.
//
// Every loader fills the common placeholders "[netbarname]", "[operator]"
// and "[now]", and the ones its caller passes, in ONE pass over the
// template: a value is never searched again, so a member called
// "[password]" prints as "[password]" and never as the password.
// Placeholders that nothing fills stay in the text. A missing or
// unreadable template gives an empty text.
//
// UI thread.

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

struct CShiftCashInfo;

namespace nomi::members {

// Placeholder words with their values, e.g. {{"[name]", name}, ...}.
using PrintFields = QList<QPair<QString, QString>>;

// Replaces every occurrence of every placeholder word of `fields` in one
// pass from left to right. Where two words could start at the same place,
// the longer one wins; a word listed twice takes its first value.
void FillPlaceholders(QString& text, const PrintFields& fields);

// The "[password]" of a receipt: "*****" when the café's real-name option
// gintglwpassword is 2 or more, else the password itself.
QString ReceiptPassword(const QString& password);
// The "[netid]" of a receipt: the last 8 characters of the account (the
// whole account when it is shorter).
QString ReceiptNetId(const QString& netId);
// An amount in cents as a receipt prints it: yuan with two decimals.
QString ReceiptMoney(long long cents);

// What the receipts read of the program. The default reads the net-bar
// configuration, the current cashier, the cashier settings and the system
// clock; tests install their own.
class ReceiptEnvironment {
public:
    virtual ~ReceiptEnvironment() = default;
    virtual QString NetBarName() const;
    virtual QString OperatorName() const;
    virtual int GlwPassword() const;   // the real-name option gintglwpassword
    virtual int LanguageType() const;  // Nomi.ini [Nomi] LanguageType
    virtual int PrintFontSize() const; // Nomi.ini [Print] FontSize, points
    virtual QDateTime Now() const;
};
const ReceiptEnvironment& receiptEnvironment();
// Null restores the program's own.
void setReceiptEnvironment(std::shared_ptr<ReceiptEnvironment> environment);

// "<work folder>/NomiConfig/PrintTemplate/" (with the trailing separator).
QString GetPrintTemplateFolder();

// "[netbarname]", "[operator]" and "[now]" ("yyyy-MM-dd HH:mm:ss") with
// their values.
PrintFields CommonPrintFields();
// Fills the three common placeholders (one pass).
void FillCommonPrintFields(QString& text);

// The loaders: `text` is emptied, then takes the template with the common
// placeholders and `fields` filled. Register.txt, Credit.txt,
// BundleTime.txt, RegisterAndBundleTime.txt and CreditAndBundleTime.txt
// (GBK) are the Chinese receipts; another language (LanguageType %d) takes
// its own variant beside them (Credit1.txt in English) when there is one,
// else the Chinese one, which a café may have edited. Per language only:
// ShiftCash%d.txt, RefundVIP%d.txt for a member account and Refund%d.txt
// for a temporary user (GBK), Shopping%d.txt (UTF-8).
void LoadRegisterTemplate(QString& text, const PrintFields& fields = {});
void LoadCreditTemplate(QString& text, const PrintFields& fields = {});
void LoadBundleTimeTemplate(QString& text, const PrintFields& fields = {});
void LoadRegisterAndBundleTimeTemplate(QString& text, const PrintFields& fields = {});
void LoadCreditAndBundleTimeTemplate(QString& text, const PrintFields& fields = {});
void LoadShiftCashTemplate(QString& text, const PrintFields& fields = {});
void LoadRefundTemplate(QString& text, bool isMember, const PrintFields& fields = {});
void LoadShoppingTemplate(QString& text, const PrintFields& fields = {});

// The shift ticket's placeholders from a shift record: "[ondutytime]",
// "[offdutytime]" and "[description]" as they are, "[return]" as "-"
// followed by the refund in yuan, every other amount in yuan ("[deposit]"
// the deposits, "[costexpense]" the card fees).
PrintFields ShiftCashPrintFields(const CShiftCashInfo& info);
// ShiftCash%d.txt filled from the shift record (and the common fields); the
// line of "[costexpense]" is left out when there are no card fees.
void LoadShiftCashReceipt(QString& text, const CShiftCashInfo& info);

} // namespace nomi::members
