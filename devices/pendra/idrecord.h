#pragma once
// The records of the real-name client bridge: the 126-byte identity details
// the RZX client hands in, and the 288-byte shared record "IDCARD_INFO" that
// the operations platform reads back. Texts are 8-bit GBK.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace nomi::pendra {

constexpr std::size_t kIdentityLength = 126;
constexpr std::size_t kIdCardInfoLength = 288;

// The detail fields of the identity record, as (offset, width).
struct Field {
    std::size_t offset;
    std::size_t width;
};
constexpr Field kName{0, 31};
constexpr Field kCertificateType{31, 3};
constexpr Field kCertificateNumber{34, 19};
constexpr Field kCompany{53, 31};
constexpr Field kCountry{84, 11};
constexpr Field kDetail{95, 31};
constexpr Field kDetailFields[6] = {kName, kCertificateType, kCertificateNumber, kCompany, kCountry, kDetail};

// The shared record's fields.
constexpr Field kIdNumber{0, 51};
constexpr Field kUserNumber{51, 51};
constexpr Field kPassword{102, 51};
constexpr std::size_t kCardTypeOffset = 153;
constexpr std::size_t kValidateOffset = 156;
constexpr std::size_t kIdentityOffset = 160;

using IdCardInfo = std::array<std::uint8_t, kIdCardInfoLength>;

// A text field read to its terminating zero and never past its width; a
// null pointer reads as empty.
std::string ReadField(const char* field, std::size_t width);
// The text cut to at most maxBytes bytes, ending on a whole GBK character.
std::string CutGbk(const std::string& text, std::size_t maxBytes);

// The shared record, zeroed and filled; each text cut to its width - 1.
// identity may be null (all details empty).
IdCardInfo BuildIdCardInfo(const char* idNumber, const char* userNumber, const char* password, std::uint8_t cardType,
                           std::int32_t validate, const std::uint8_t* identity);

// The eleven texts of a shared record as ReadIDCardInfo gives them: the
// three texts, the card type and validation state as decimal texts, and the
// six details. Null outputs are skipped; each is written within its width
// (51, 51, 51, 12, 12, 31, 3, 19, 31, 11, 31).
void WriteIdCardInfoTexts(const IdCardInfo& record, char* const outputs[11]);

} // namespace nomi::pendra
