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
//  - ID document numbers ("personalId", "idNumber", passports, permits
//    ...): cut by cutIdNumber whatever their shape;
//  - names ("name", "userName", "memberName", "realName" ...): cut to
//    their first character ("N*");
//  - addresses, phone numbers and e-mail addresses: dropped.
// A registration's audit id ("auditId": the new account, an ID number's
// first twelve characters where the account is one) counts as one.
enum class PersonalField { None, IdNumber, Name, Dropped };
PersonalField personalFieldOf(const QString& name);

// The value as it may be logged: secrets masked, personal data cut or
// dropped as above, any other value as it is. The value of an ID document
// field is remembered as by rememberIdNumber, so that the lines that carry
// it later without its name (an account that is that number, a photo) are
// cut too.
QString maskLoggedValue(const QString& name, const QString& value);

// An ID document's number as it may be logged: blanks, dashes and
// full-width forms taken out ("４４０３ ０１-..." reads as "4403 01..."),
// then "****" and its last four characters ("****5532"; "****" alone for
// four or fewer). A value with nothing but blanks is kept as it is.
QString cutIdNumber(const QString& value);

// Remembers a value the program knows to be an ID document's number (the
// serial of a real-name check of type 1, an identity read from a card, a
// scanner or a real-name system, an ID document field of the center):
// every later log line that carries it, whatever its shape (blanks,
// dashes, full-width digits, glued to letters or to the other fields of
// a packed record), has it cut as above. Only values of 8 to 32 letters
// and digits with at least four digits are kept (a shorter one could stand
// for an amount or a part of any number); the 64 latest are kept, in
// memory only. Thread-safe.
void rememberIdNumber(const QString& value);

// Remembers the value of a parameter or field that is an ID document's
// number by its name (personalFieldOf), as maskLoggedValue does, without
// logging anything: the center link learns the numbers of its requests and
// answers whether or not their lines are logged, so that the packed record
// and whatever line comes later carry none of them whole.
void rememberIdNumberField(const QString& name, const QString& value);

// Forgets the remembered numbers (tests).
void forgetIdNumbers();

// Every ID number in a text cut as above ("****" and its last four
// characters):
//  - by its shape: 18 characters (17 digits, then a digit or X) or 15
//    digits whose birth-date part reads as a date, not within a longer run
//    of digits (letters may stand next to it). Digits in full-width form
//    and groups of digits joined by one blank or dash ("110101 19900101
//    1234") are read as one number;
//  - every remembered number (rememberIdNumber), whatever its shape.
// An account that is an ID number, a photo's file name (photos are named
// by the member's account), a serial: whatever line carries one. Other
// accounts (card numbers) stay whole.
QString maskIdNumbers(const QString& text);

// Masks the secrets and personal data in one log line:
//  - "P-name:value" and "R-name:value" lines: the value by maskLoggedValue;
//  - "name=value" pairs of URLs and parameter lists (separated by '?', '&',
//    ';', ',' or blanks): the value, up to the next separator, by
//    maskLoggedValue;
//  - then every ID number left in the line by maskIdNumbers.
QString maskSecretsInText(const QString& line);

} // namespace nomi::core
