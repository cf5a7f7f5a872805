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
//    ...), and the fields that may hold one: an account ("serialNum",
//    "serailNum", "netId", a photo's "memberNo": a card's number or the
//    holder's document number, which the field cannot tell apart), the
//    real-name systems' ids of the holder: cut by cutIdNumber whatever
//    their shape; a registration's audit id: masked whole (below);
//  - names ("name", "userName", "memberName", "realName" ...): cut to
//    their first character ("N*");
//  - addresses, phone numbers and e-mail addresses: dropped.
enum class PersonalField { None, IdNumber, Name, Dropped };
PersonalField personalFieldOf(const QString& name);

// True for a field of the ID number kind that holds a number's head, not
// the whole number: a registration's audit id (the new account's first
// twelve characters). Its last four characters would be the middle of the
// number (the birth date's), shown beside the number's own last four: it
// is masked whole ("****"), in its line and in the packed record.
bool isIdNumberHead(const QString& name);

// The value as it may be logged: secrets masked, personal data cut or
// dropped as above, any other value as it is. A line that logs a field
// masks it here, by what the field means: nothing is learnt or kept from
// one line to the next.
QString maskLoggedValue(const QString& name, const QString& value);

// An ID document's number as it may be logged: blanks, dashes and
// full-width forms taken out ("４４０３ ０１-..." reads as "4403 01..."),
// then "****" and its last four characters ("****5532"; "****" alone for
// four or fewer). A value with nothing but blanks is kept as it is.
QString cutIdNumber(const QString& value);

// The text with every occurrence of `number` (an ID number or an account
// that may be one, known to the line that logs it: a photo's file name, a
// real-name system's account) cut as cutIdNumber cuts it.
QString cutIdNumberIn(const QString& text, const QString& number);

// An ID number field of a packed record as it may be logged, in the same
// width: every letter and digit but the last four (all of them where there
// are four or fewer) replaced by '*', blanks and padding kept, so that the
// fields after it keep their places ("    0E12345678" -> "    ******5678").
QString cutIdNumberInPlace(QStringView value);

// Every ID number in a text cut as above ("****" and its last four
// characters):
//  - by its shape: 18 characters (17 digits, then a digit or X) or 15
//    digits whose birth-date part reads as a date, not within a longer run
//    of digits (letters may stand next to it). Digits in full-width form
//    and groups of digits joined by one blank or dash ("110101 19900101
//    1234") are read as one number;
// The last guard of every line, behind the masking by field: an ID number
// of another shape (a passport, 13 digits) is cut only by its field.
QString maskIdNumbers(const QString& text);

// Masks the secrets and personal data in one log line:
//  - "P-name:value" and "R-name:value" lines: the value by maskLoggedValue;
//  - "name=value" pairs of URLs and parameter lists (separated by '?', '&',
//    ';', ',' or blanks): the value, up to the next separator, by
//    maskLoggedValue;
//  - then every ID number left in the line by maskIdNumbers.
QString maskSecretsInText(const QString& line);

} // namespace nomi::core
