// The identity and shared records of the real-name client bridge.

#include "devices/pendra/idrecord.h"

#include <cstdio>
#include <cstring>

namespace nomi::pendra {
namespace {

// Converts between separate identity texts and the fixed-offset shared record. Building starts
// from zeroes and passes each text through ReadField, which bounds the source, and CutGbk, which
// keeps it within width - 1 bytes. putText adds no terminator and relies on the zeroed record for
// it, while writeOut adds one itself, since a caller's buffer may hold anything. The validation
// state is stored lowest byte first and rebuilt in the same order.
void putText(IdCardInfo& record, std::size_t offset, std::size_t width, const std::string& text) {
    const std::string cut = CutGbk(text, width - 1);
    std::memcpy(record.data() + offset, cut.data(), cut.size());
}

std::string recordText(const IdCardInfo& record, std::size_t offset, std::size_t width) {
    return ReadField(reinterpret_cast<const char*>(record.data() + offset), width);
}

void writeOut(char* out, std::size_t width, const std::string& text) {
    if (out == nullptr)
        return;
    const std::string cut = CutGbk(text, width - 1);
    std::memcpy(out, cut.data(), cut.size());
    out[cut.size()] = '\0';
}

} // namespace

std::string ReadField(const char* field, std::size_t width) {
    if (field == nullptr)
        return {};
    std::size_t n = 0;
    // The width is tested before the byte is read, so a field without a zero yields exactly width
    // bytes.
    while (n < width && field[n] != '\0')
        ++n;
    return std::string(field, n);
}

std::string CutGbk(const std::string& text, std::size_t maxBytes) {
    std::size_t end = 0;
    while (end < text.size()) {
        const auto lead = static_cast<unsigned char>(text[end]);
        // A lead byte counts as two only when another byte follows it. With maxBytes 2, an "A"
        // followed by a two-byte character is cut after the "A", because 1 + 2 exceeds 2.
        const std::size_t step = lead >= 0x81 && lead <= 0xFE && end + 1 < text.size() ? 2 : 1;
        if (end + step > maxBytes)
            break;
        end += step;
    }
    return text.substr(0, end);
}

IdCardInfo BuildIdCardInfo(const char* idNumber, const char* userNumber, const char* password, std::uint8_t cardType,
                           std::int32_t validate, const std::uint8_t* identity) {
    IdCardInfo record{};
    putText(record, kIdNumber.offset, kIdNumber.width, ReadField(idNumber, 4096));
    putText(record, kUserNumber.offset, kUserNumber.width, ReadField(userNumber, 4096));
    putText(record, kPassword.offset, kPassword.width, ReadField(password, 4096));
    record[kCardTypeOffset] = cardType;
    // Shifting an unsigned value keeps negative states well defined: -1 becomes four 0xFF bytes,
    // and 0x01020304 is stored as 04 03 02 01.
    const auto v = static_cast<std::uint32_t>(validate);
    for (int i = 0; i < 4; ++i)
        record[kValidateOffset + i] = static_cast<std::uint8_t>(v >> (8 * i));
    if (identity != nullptr) {
        for (const Field& f : kDetailFields)
            putText(record, kIdentityOffset + f.offset, f.width,
                    ReadField(reinterpret_cast<const char*>(identity + f.offset), f.width));
    }
    return record;
}

void WriteIdCardInfoTexts(const IdCardInfo& record, char* const outputs[11]) {
    writeOut(outputs[0], kIdNumber.width, recordText(record, kIdNumber.offset, kIdNumber.width));
    writeOut(outputs[1], kUserNumber.width, recordText(record, kUserNumber.offset, kUserNumber.width));
    writeOut(outputs[2], kPassword.width, recordText(record, kPassword.offset, kPassword.width));
    // Twelve bytes hold the longest text, "-2147483648", with its terminator.
    char number[12];
    std::snprintf(number, sizeof number, "%u", unsigned(record[kCardTypeOffset]));
    writeOut(outputs[3], 12, number);
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(record[kValidateOffset + i]) << (8 * i);
    std::snprintf(number, sizeof number, "%d", static_cast<std::int32_t>(v));
    writeOut(outputs[4], 12, number);
    // The order of kDetailFields decides which output gets which detail, so the two must change
    // together.
    for (int i = 0; i < 6; ++i) {
        const Field& f = kDetailFields[i];
        writeOut(outputs[5 + i], f.width, recordText(record, kIdentityOffset + f.offset, f.width));
    }
}

} // namespace nomi::pendra
