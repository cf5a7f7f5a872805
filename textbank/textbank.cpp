// Textbank's three entry points and its process-wide text table.

#include "textbank/textbank.h"
#include "textbank/container.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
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

// Converts 8-bit text from GBK (the code page of the texts) to `to`. A byte
// that does not start a valid GBK character becomes `replacement` and the
// conversion goes on after it. Returns false only when iconv is unusable.
bool convertFromGbk(const std::string& in, const char* to, const std::string& replacement, std::string& out) {
    Iconv cd(to, "GBK");
    if (!cd.valid())
        return false;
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

std::u16string toUtf16(const std::string& text) {
    std::u16string result;
    if (isAscii(text)) {
        result.assign(text.begin(), text.end());
        return result;
    }
    std::string bytes;
    const std::string replacement("\xFD\xFF", 2); // U+FFFD, little-endian
    if (!convertFromGbk(text, "UTF-16LE", replacement, bytes)) {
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
    if (!convertFromGbk(gbkPath, "UTF-8", std::string(1, '\0'), converted) || converted.find('\0') != std::string::npos)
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

} // namespace
} // namespace textbank

using namespace textbank;

TEXTBANK_EXPORT int LoadStringContainer(const char* path) {
    table().clear();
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
    return 1;
}

TEXTBANK_EXPORT void GetStringA(int id, char* buffer, int capacity) {
    const std::string& text = lookup(id);
    copyText(text.data(), text.size(), buffer, capacity);
}

TEXTBANK_EXPORT void GetStringW(int id, char16_t* buffer, int capacity) {
    const std::u16string text = toUtf16(lookup(id));
    copyText(text.data(), text.size(), buffer, capacity);
}
