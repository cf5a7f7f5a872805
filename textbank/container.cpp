#include "textbank/container.h"


namespace textbank {
namespace {

// Blanks skipped by atoi.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Parses one line; false when it is not an entry.
bool parseLine(std::string_view line, TextEntry& entry) {
    const size_t b1 = line.find('[');
    const size_t b2 = line.size() > 1 ? line.find(']', 1) : std::string_view::npos;
    if (b1 == std::string_view::npos || b2 == std::string_view::npos || b1 >= b2)
        return false;
    const size_t eq = line.size() > 2 ? line.find('=', 2) : std::string_view::npos;
    if (eq == std::string_view::npos)
        return false;
    const size_t q1 = line.find('"', eq);
    if (q1 == std::string_view::npos)
        return false;
    const size_t q2 = line.rfind('"');

    entry.id = parseId(line.substr(b1 + 1, b2 - b1 - 1));
    if (q2 == q1)
        entry.text = std::string(line.substr(q1 + 1));
    else
        entry.text = std::string(line.substr(q1 + 1, q2 - q1 - 1));
    return true;
}

} // namespace

int32_t parseId(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate with wrap-around in 32 bits, as the 32-bit original does,
    // instead of overflowing a signed value.
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    if (negative)
        value = 0u - value;
    return static_cast<int32_t>(value);
}

std::string unescape(std::string_view text) {
    if (text.find('\\') == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\' || i + 1 == text.size()) {
            out.push_back(c);
            continue;
        }
        const char next = text[++i];
        switch (next) {
        case 'r': out.push_back('\r'); break;
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        default: out.push_back(next); break; // also "\\" -> "\"
        }
    }
    return out;
}

std::vector<TextEntry> parseContainer(std::string_view content) {
    const size_t nul = content.find('\0');
    if (nul != std::string_view::npos)
        content = content.substr(0, nul);

    std::vector<TextEntry> entries;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find("\r\n", start);
        if (end == std::string_view::npos)
            end = content.size();
        const std::string_view line = content.substr(start, end - start);
        TextEntry entry;
        if (!line.empty() && parseLine(line, entry))
            entries.push_back(std::move(entry));
        start = end + 2;
    }
    return entries;
}

TextTable buildTable(const std::vector<TextEntry>& entries) {
    TextTable table;
    for (const TextEntry& entry : entries)
        table[static_cast<uint32_t>(entry.id)] = unescape(entry.text);
    return table;
}

} // namespace textbank
