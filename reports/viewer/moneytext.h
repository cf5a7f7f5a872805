#pragma once
// Reading whole numbers and writing money texts for the report components.
//
// A number text is an optional sign, digits and optionally a decimal point
// with more digits ("." always, whatever the locale); decimals are rounded
// to the nearest whole number, halves to even ("12.5" -> 12, "13.5" -> 14).
// Anything else is a type mismatch (error 13); a value outside the 32-bit
// signed range is an overflow (error 6).

#include <QString>

#include <cstdint>
#include <optional>

namespace nomi::reports {

inline constexpr int kErrorOverflow = 6;
inline constexpr int kErrorTypeMismatch = 13;
inline constexpr int kErrorInvalidUseOfNull = 94;

struct NumberResult {
    std::optional<std::int32_t> value;
    int errorNumber = 0; // 0, kErrorTypeMismatch or kErrorOverflow
};

NumberResult parseWholeNumber(const QString& text);

// Cents as "0.00": sign, at least one digit before the point, exactly two
// after it, no grouping ("1234.56", "-0.50", "0.00").
QString moneyText(std::int32_t cents);

} // namespace nomi::reports
