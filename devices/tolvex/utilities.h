#pragma once
// The services that need no issuer: DES on hex text, the DES-MAC, MD5 as hex
// text, the resident ID number check and date-time texts.

#include <cstdint>
#include <ctime>
#include <optional>

namespace nomi::tolvex {

class Environment;

// "YYYYMMDDhhmmss" read as local time (the system decides on daylight-saving
// time; fields out of range carry over). 0 for fewer than 14 characters, a
// non-digit among them, or a date the system cannot convert.
std::int32_t ConvertTimeText(const char* text);

// Local time of the given fields as a time value, or nothing when the
// system cannot convert it.
std::optional<std::time_t> LocalTimeValue(int year, int month, int day, int hour, int minute, int second);

// Sets the system clock from a date-time text through the environment: 1
// when set, 64 for an unusable text or when the system refused.
std::uint32_t SetDateFromText(Environment& env, const char* text);

// 1 when the 18-character resident ID number carries the right check
// character (X or x for ten), 0 otherwise, also for a non-digit among the
// first 17 characters.
std::int32_t VerifyIdNumber(const char* text);

// DES of one block given as hex text into hex text (one pair of digits for
// each input byte, at most 8); mode 1 encrypts, 0 decrypts.
void DesHex(const char* dataHex, char* out, const char* keyHex, int mode);

// XOR fold of the bytes into one block, DES-encrypted under the key; 16 hex
// digits. A length of 0 or less means the data's text length.
void MacHex(const char* data, char* out, const char* keyHex, std::int32_t length);

// MD5 of the text's bytes as 32 upper-case hex digits.
void Md5Hex(const char* text, char* out);

} // namespace nomi::tolvex
