#pragma once
// The input rules of the registration dialog, without a window: the
// account, name and ID-number checks, the amount paid in, the password of
// the new account and the scan rule. Each check names the text and the
// control of its balloon so that the dialog only shows it.

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

namespace nomi::members::reg {

// Control ids of the registration dialog that the checks point at.
enum RegisterControl {
    IDC_REG_NAME = 1043,
    IDC_REG_IDNUMBER = 1059,
    IDC_REG_IDTYPE = 1061,
    IDC_REG_AMOUNT = 1062,
    IDC_REG_NETID = 1094,
};

// ID types the dialog knows by number.
inline constexpr int kIdTypeFirstGeneration = 11;
inline constexpr int kIdTypeSecondGeneration = 12;
inline constexpr int kIdTypeOther = 99;

// A failed check: the text (0 = passed), an argument for "%d" in it, and the
// control the balloon stands at.
struct CheckResult {
    int textId = 0;
    int arg = 0;
    int control = 0;
    bool ok() const { return textId == 0; }
};

struct RegisterInput {
    QString netId;
    QString name;          // cut to 50 characters by ValidateInput
    QString idNumber;
    int idType = 0;
    bool idTypeSelected = true;
    QString idTypeName;    // the selected type's name
    bool autoNetId = false; // check box "自动生成上网账号"
    bool enableReadCard = false; // gintenablereadcard
    int mustScan = 0;       // gintmustscan
    int registerAge = 0;    // Register RegisterAge
    QDate today;            // for the age
};

// The checks of the typed identity, in order; the first failure is returned.
CheckResult ValidateInput(RegisterInput& input);

// True when the text is a 12-character number whose characters 3-4 are a
// month and 5-6 a day of that month (February has 29 days).
bool HasTwelveCharacterDate(const QString& idNumber);

// Money typed in yuan, read exactly from its decimal text: cents, with the
// third decimal rounded half up (0.005 -> 1, 0.004 -> 0). Text 168 when it
// is empty or no number (two points), 185 above 999999 cents.
CheckResult ParseYuan(const QString& text, int& cents);

struct AmountResult {
    CheckResult check;
    int paid = 0;          // cents typed
    int deposit = 0;       // after the own-card rule
    int costExpense = 0;
    int creditAmount = 0;  // paid - deposit - card cost
};

// The amount paid in for the new account: deposit and card cost are taken
// from it unless the holder brings his own card; a chosen package's price
// must fit in as well (text 286 when it does not).
AmountResult ParseAmount(const QString& text, int deposit, int costExpense, bool ownCard, int bundlePrice);

struct PasswordInput {
    QString password;          // typed or handed over
    bool fromRealNameCard = false;
    bool fromScan = false;
    int glwPassword = 0;        // gintglwpassword
    int mode = 0;               // PasswordType / TempPasswordType
    QString defaultPassword;    // DefPassword / TempDefPassword
    QString idNumber;
};

struct PasswordResult {
    QString password;
    bool warnEmpty = false; // text 298, not blocking
};

// The password of the new account. askPassword runs the password-entry
// dialog for mode 3. Mode 0 draws three digits from the system's random
// source.
PasswordResult PreparePassword(const PasswordInput& input, const std::function<QString()>& askPassword);

// Three random digits "000".."999" from a cryptographic source.
QString RandomThreeDigits();

enum class ScanCheck {
    Passed,
    NotScanned,    // log "CheckScan failed!", then the common message
    BadIdNumber,   // "证件号码长度不能小于11且第一位不能为0！"
    Mismatch,      // the common message
};

struct ScanInput {
    int mustScan = 0;
    bool scanRequired = false;
    bool fromRealNameCard = false;
    bool fromScan = false;
    QString idNumber;
    QString netId;
    QString cardNetId;
};

ScanCheck CheckScan(const ScanInput& input);

// The account as the local tables store it: left-padded with "0" to 10.
QString PadNetId(const QString& netId);
// The forms an account may be stored in: as typed and padded (once when
// they are equal).
QStringList NetIdForms(const QString& netId);

} // namespace nomi::members::reg
