// Textbank's three entry points and its process-wide text table.

#include "textbank/textbank.h"
#include "textbank/container.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#define TEXTBANK_EXPORT extern "C" __attribute__((visibility("default")))

namespace textbank {
namespace {

// The table lives from the library's load to its unload. Lookups only read
// it; the program loads once at start-up before any reader runs.
TextTable& table() {
    static TextTable instance;
    return instance;
}

// The same texts converted to UTF-16 once, when the container is loaded:
// a lookup then copies, it converts nothing.
using WideTable = std::map<uint32_t, std::u16string>;
WideTable& wideTable() {
    static WideTable instance;
    return instance;
}

class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (valid())
            iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

bool isAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Converts 8-bit text from GBK (the code page of the texts) with the
// converter cd (GBK to some code). A byte that does not start a valid GBK
// character becomes `replacement` and the conversion goes on after it.
// Returns false only when the converter is unusable.
bool convertFromGbk(const Iconv& cd, const std::string& in, const std::string& replacement, std::string& out) {
    if (!cd.valid())
        return false;
    // From the initial state, whatever the converter did before.
    iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    out.clear();
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    std::string buffer(in.size() * 4 + 16, '\0');
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        size_t outLeft = buffer.size();
        const size_t rc = iconv(cd.get(), &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), static_cast<size_t>(outPtr - buffer.data()));
        if (rc != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG)
            continue;
        // EILSEQ or a character cut off at the end (EINVAL): replace one byte.
        out += replacement;
        ++inPtr;
        --inLeft;
        iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    }
    return true;
}

// GBK text as UTF-16 with the converter cd (GBK to UTF-16LE).
std::u16string toUtf16(const Iconv& cd, const std::string& text) {
    std::u16string result;
    if (isAscii(text)) {
        result.assign(text.begin(), text.end());
        return result;
    }
    std::string bytes;
    const std::string replacement("\xFD\xFF", 2); // U+FFFD, little-endian
    if (!convertFromGbk(cd, text, replacement, bytes)) {
        for (char c : text)
            result.push_back(static_cast<unsigned char>(c) < 0x80 ? static_cast<char16_t>(c) : u'\uFFFD');
        return result;
    }
    result.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        result.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                               (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return result;
}

// The container path comes as GBK text; Linux file names are UTF-8.
bool toFileName(const std::string& gbkPath, std::string& fileName) {
    if (isAscii(gbkPath)) {
        fileName = gbkPath;
        return true;
    }
    // A path that is not valid GBK names no file of ours.
    std::string converted;
    const Iconv cd("UTF-8", "GBK");
    if (!convertFromGbk(cd, gbkPath, std::string(1, '\0'), converted) || converted.find('\0') != std::string::npos)
        return false;
    fileName = converted;
    return true;
}

// The bounded copy with zero fill shared by both getters.
template <typename Char>
void copyText(const Char* text, size_t length, Char* buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0)
        return;
    const size_t cap = static_cast<size_t>(capacity);
    const size_t n = std::min(length, cap);
    std::copy(text, text + n, buffer);
    std::fill(buffer + n, buffer + cap, Char(0));
}

// The stored text of the number, or the unknown-number text.
const std::string& lookup(int id) {
    static const std::string unknown(kTextbankUnknownId);
    const TextTable& texts = table();
    const auto it = texts.find(static_cast<uint32_t>(id));
    return it == texts.end() ? unknown : it->second;
}

// The same as UTF-16.
const std::u16string& lookupWide(int id) {
    static const std::u16string unknown(std::begin(kTextbankUnknownId), std::end(kTextbankUnknownId) - 1);
    const WideTable& texts = wideTable();
    const auto it = texts.find(static_cast<uint32_t>(id));
    return it == texts.end() ? unknown : it->second;
}

} // namespace
} // namespace textbank

using namespace textbank;

TEXTBANK_EXPORT int LoadStringContainer(const char* path) {
    table().clear();
    wideTable().clear();
    if (path == nullptr)
        return 0;
    std::string fileName;
    if (!toFileName(path, fileName))
        return 0;
    std::ifstream file(fileName, std::ios::binary);
    if (!file)
        return 0;
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::vector<TextEntry> entries = parseContainer(content);
    if (entries.empty())
        return 0;
    table() = buildTable(entries);
    // One converter for every text of the container.
    const Iconv cd("UTF-16LE", "GBK");
    WideTable& wide = wideTable();
    for (const auto& [id, text] : table())
        wide.emplace_hint(wide.end(), id, toUtf16(cd, text));
    return 1;
}

TEXTBANK_EXPORT void GetStringA(int id, char* buffer, int capacity) {
    const std::string& text = lookup(id);
    copyText(text.data(), text.size(), buffer, capacity);
}

TEXTBANK_EXPORT void GetStringW(int id, char16_t* buffer, int capacity) {
    const std::u16string& text = lookupWide(id);
    copyText(text.data(), text.size(), buffer, capacity);
}
