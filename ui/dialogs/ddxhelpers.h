#pragma once
// Data exchange of numbers typed into edits, with the standard refusal: a
// text that is not a number shows the message "请输入一个整数。" (text 9310)
// or "请输入一个数字。" (text 9311), focuses the control and selects its
// text, and the exchange fails so that the window stays open.

#include <QString>

#include <optional>

class QWidget;

namespace nomi::ui {

// A whole number, blanks around it allowed; nothing for any other text
// (an empty one included) or one out of the int range.
std::optional<int> parseIntText(const QString& text);
// A whole number 0 ... 4294967295 read as an unsigned value.
std::optional<unsigned> parseUIntText(const QString& text);
// A decimal amount of money in yuan to cents: digits with an optional sign
// and decimal point, read exactly and rounded half away from zero to the
// cent ("0.29" -> 29, "1.005" -> 101); an empty text is 0; nothing for any
// other text or an amount that does not fit an int of cents.
std::optional<int> parseYuanToCents(const QString& text);

// The refusal: the message box, the focus on the control and its text
// selected. Returns false (the exchange's result).
bool failIntExchange(QWidget* control);
bool failNumberExchange(QWidget* control);

} // namespace nomi::ui
