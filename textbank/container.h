#pragma once
// Parsing of text container files (".grc").
//
// A container is 8-bit text (GBK). Lines end in CR LF; a lone CR or LF is an
// ordinary character. A line is accepted when it has "[" before a later "]",
// an "=" (at position 2 or later) and a double quote at or after the "=":
//
//     [157] ReplyPrompt = "回复本条信息"
//
// The number between the brackets is read like atoi, the name between "]"
// and "=" is for people editing the file, and the text runs from the first
// quote after "=" to the last quote of the line (inner quotes need no
// escape). Every search is byte-wise, with no regard to double-byte
// characters.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace textbank {

// One accepted container line while a file is read.
struct TextEntry {
    int32_t id = 0;
    std::string text; // as in the file, not yet unescaped
};

// Number -> text, numbers compared as unsigned 32-bit values.
using TextTable = std::map<uint32_t, std::string>;

// Cuts the content into entries in file order. Content after the first NUL
// byte is ignored; malformed lines are skipped.
std::vector<TextEntry> parseContainer(std::string_view content);

// Reads the decimal number at the start of text like atoi: leading blanks,
// an optional sign, digits up to the first non-digit; 0 without digits.
int32_t parseId(std::string_view text);

// Resolves the escapes \\ \r \n \t; a backslash before any other byte is
// dropped, a backslash as the last byte is kept.
std::string unescape(std::string_view text);

// Builds the table from the entries: later lines replace earlier ones with
// the same number.
TextTable buildTable(const std::vector<TextEntry>& entries);

} // namespace textbank
