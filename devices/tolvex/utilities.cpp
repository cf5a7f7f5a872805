/*
 * Turns the caller's texts into binary values and the results back into text. The date functions
 * share one path: the text is checked for digits, split into fields and converted by
 * LocalTimeValue, so both accept the same texts. The DES and MAC functions read hex into 8-byte
 * blocks, run one DES block and write hex into a buffer that the caller must have made large
 * enough.
 */
#include "devices/tolvex/utilities.h"

#include "devices/tolvex/environment.h"
#include "devices/tolvex/resultcodes.h"

#include "core/crypto/blockcipher.h"

#include <cstring>
#include <string_view>

namespace nomi::tolvex {
namespace {

// The decimal value of `count` characters from `text`; the caller has made
// sure they are digits.
int digits(const char* text, int count) {
    int value = 0;
    for (int i = 0; i < count; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

bool fourteenDigits(const char* text) {
    // A terminator within the first 14 characters fails here, before the loop reads them. Longer
    // text passes, and what follows the 14 digits is ignored.
    if (text == nullptr || strnlen(text, 14) < 14)
        return false;
    for (int i = 0; i < 14; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

std::optional<std::time_t> timeOfText(const char* text) {
    if (!fourteenDigits(text))
        return std::nullopt;
    return LocalTimeValue(digits(text, 4), digits(text + 4, 2), digits(text + 6, 2), digits(text + 8, 2),
                          digits(text + 10, 2), digits(text + 12, 2));
}

std::string_view keyView(const char* keyHex) {
    // Digits after the sixteenth are ignored, and a null key counts as an empty one.
    return keyHex == nullptr ? std::string_view() : std::string_view(keyHex, strnlen(keyHex, 16));
}

} // namespace

std::optional<std::time_t> LocalTimeValue(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // A negative value lets mktime find out whether daylight-saving time applies. mktime also
    // carries fields over, so 31 April becomes 1 May.
    fields.tm_isdst = -1;
    const std::time_t value = std::mktime(&fields);
    if (value == static_cast<std::time_t>(-1))
        return std::nullopt;
    return value;
}

std::int32_t ConvertTimeText(const char* text) {
    const auto value = timeOfText(text);
    return value ? static_cast<std::int32_t>(*value) : 0;
}

std::uint32_t SetDateFromText(Environment& env, const char* text) {
    const auto value = timeOfText(text);
    // ConvertTimeText gives 0 for an unusable text, so a time value of 0 is refused here too.
    if (!value || static_cast<std::int32_t>(*value) == 0)
        return kBadDateText;
    return env.setSystemClock(*value) ? kOk : kBadDateText;
}

std::int32_t VerifyIdNumber(const char* text) {
    static constexpr int kWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    static constexpr char kCheck[] = "10X98765432";
    // The limit of 19 tells 18 characters from more without reading further into a long text.
    if (text == nullptr || strnlen(text, 19) != 18)
        return 0;
    int sum = 0;
    for (int i = 0; i < 17; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        sum += (text[i] - '0') * kWeights[i];
    }
    // The remainder picks the check character: seventeen ones give a sum of 100, remainder 1 and
    // so '0', while remainder 2 gives 'X'.
    const char check = kCheck[sum % 11];
    const char last = text[17];
    if (last == check)
        return 1;
    return check == 'X' && (last < '0' || last > '9') ? 1 : 0;
}

void DesHex(const char* dataHex, char* out, const char* keyHex, int mode) {
    unsigned char key[8];
    crypto::HexToBytes(keyView(keyHex), key, 8);
    const std::size_t textLength = dataHex == nullptr ? 0 : std::strlen(dataHex);
    unsigned char block[8];
    crypto::HexToBytes(std::string_view(dataHex == nullptr ? "" : dataHex, textLength), block, 8);
    unsigned char result[8];
    crypto::DesBlock(block, result, key, mode != 0 ? crypto::kDesEncrypt : crypto::kDesDecrypt);
    // The whole block is computed, but the output is as long as the input: 10 digits give 5 bytes
    // and so 10 digits back. An odd last digit adds nothing, and more than 16 digits still give
    // 16.
    const std::size_t count = textLength / 2 < 8 ? textLength / 2 : 8;
    crypto::BytesToHexText(result, count, out);
}

void MacHex(const char* data, char* out, const char* keyHex, std::int32_t length) {
    // A positive length is taken as it is, so the data may hold zero bytes; otherwise the data
    // ends at its first zero.
    const std::size_t size =
        length > 0 ? static_cast<std::size_t>(length) : (data == nullptr ? 0 : std::strlen(data));
    unsigned char block[8];
    crypto::XorFold8(reinterpret_cast<const unsigned char*>(data), size, block);
    unsigned char key[8];
    crypto::HexToBytes(keyView(keyHex), key, 8);
    unsigned char result[8];
    crypto::DesBlock(block, result, key, crypto::kDesEncrypt);
    crypto::BytesToHexText(result, 8, out);
}

void Md5Hex(const char* text, char* out) {
    unsigned char digest[16];
    crypto::Md5Digest(text, text == nullptr ? 0 : std::strlen(text), digest);
    crypto::BytesToHexText(digest, 16, out);
}

} // namespace nomi::tolvex
