#pragma once
// Keeping secrets and customers' personal data out of the program log. Values of password-kind
// parameters and fields (passwords, password digests, card passwords, the
// pre-shared key, the login credential) never reach a log file in clear:
// the center link masks each request parameter ("P-name:value"), response
// field ("R-name:value") and URL it logs with these functions, and the
// program log applies maskSecretsInText to every line as a last guard.

#include <QString>
#include <QStringList>

namespace nomi::core {

// The mask that stands in for a secret value (same length for every value,
// so the log tells nothing about the secret's length).
inline constexpr char16_t kSecretMask[] = u"******";

// True for the name of a password-kind parameter, field or URL key, case
// insensitive: names containing "password", "passwd", "pwd" or "psk", and
// the names in secretParameterNames(). Names of settings about passwords
// ("PasswordType", "TempPasswordType", "AllowChangePwd") are not secret.
bool isSecretParameterName(const QString& name);

// The explicitly listed secret names besides the word rules above
// ("credential", "key", ...).
QStringList secretParameterNames();

// The value as it may be logged: the mask for a secret name with a
// non-empty value, else the value itself.
QString maskSecretValue(const QString& name, const QString& value);

// Customers' personal data in the center's requests and answers, by the
// name of the parameter or field (case insensitive):
//  - ID and certificate numbers ("personalId", "idNumber" ...): cut to
//    their last four characters ("****5532");
//  - names ("name", "userName", "memberName", "realName" ...): cut to
//    their first character ("N*");
//  - addresses, phone numbers and e-mail addresses: dropped.
// A registration's audit id ("auditId": the new account, an ID number's
// first twelve characters where the account is one) counts as one.
enum class PersonalField { None, IdNumber, Name, Dropped };
PersonalField personalFieldOf(const QString& name);

// The value as it may be logged: secrets masked, personal data cut or
// dropped as above, any other value as it is.
QString maskLoggedValue(const QString& name, const QString& value);

// Every ID number in a text cut as above ("****" and its last four
// characters): 18 characters (17 digits, then a digit or X) or 15 digits
// whose birth-date part reads as a date, standing apart from other letters
// and digits. An account that is an ID number, a photo's file name, a
// serial: whatever line carries one.
QString maskIdNumbers(const QString& text);

// Masks the secrets and personal data in one log line:
//  - "P-name:value" and "R-name:value" lines: the value by maskLoggedValue;
//  - "name=value" pairs of URLs and parameter lists (separated by '?', '&',
//    ';', ',' or blanks): the value, up to the next separator, by
//    maskLoggedValue;
//  - then every ID number left in the line by maskIdNumbers.
QString maskSecretsInText(const QString& line);

} // namespace nomi::core
