#include "platform/text/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>

namespace nomi::platform {
namespace {

// iconv descriptors are not thread-safe; each conversion opens its own.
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

// Converts UTF-16LE code units to GBK. Unrepresentable characters (and
// unpaired surrogates) become '?'; a surrogate pair counts as one character.
std::string encodeGbk(const char16_t* data, size_t length) {
    std::string out;
    out.reserve(length * 2);
    Iconv cd("GBK", "UTF-16LE");
    if (!cd.valid()) {
        for (size_t i = 0; i < length; ++i)
            out.push_back(data[i] < 0x80 ? static_cast<char>(data[i]) : '?');
        return out;
    }
    size_t i = 0;
    char buffer[16];
    while (i < length) {
        // Fast path for ASCII.
        if (data[i] < 0x80) {
            out.push_back(static_cast<char>(data[i]));
            ++i;
            continue;
        }
        size_t units = 1;
        const bool high = data[i] >= 0xD800 && data[i] <= 0xDBFF;
        const bool low = data[i] >= 0xDC00 && data[i] <= 0xDFFF;
        if (high && i + 1 < length && data[i + 1] >= 0xDC00 && data[i + 1] <= 0xDFFF)
            units = 2;
        else if (high || low) {
            out.push_back('?');
            ++i;
            continue;
        }
        char16_t unit[2] = {data[i], units == 2 ? data[i + 1] : u'\0'};
        char in[4];
        for (size_t k = 0; k < units; ++k) {
            in[2 * k] = static_cast<char>(unit[k] & 0xFF);
            in[2 * k + 1] = static_cast<char>(unit[k] >> 8);
        }
        char* inPtr = in;
        size_t inLeft = units * 2;
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
        const size_t rc = iconv(cd.get(), &inPtr, &inLeft, &outPtr, &outLeft);
        if (rc == static_cast<size_t>(-1) || inLeft != 0)
            out.push_back('?');
        else
            out.append(buffer, static_cast<size_t>(outPtr - buffer));
        i += units;
    }
    return out;
}

std::u16string decodeGbk(const char* data, size_t length) {
    std::u16string out;
    out.reserve(length);
    Iconv cd("UTF-16LE", "GBK");
    size_t i = 0;
    while (i < length) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char16_t>(c));
            ++i;
            continue;
        }
        if (!cd.valid()) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        // A GBK character is one or two bytes; try two first.
        bool done = false;
        for (size_t take : {size_t{2}, size_t{1}}) {
            if (i + take > length)
                continue;
            char in[2] = {data[i], take == 2 ? data[i + 1] : '\0'};
            char* inPtr = in;
            size_t inLeft = take;
            char buffer[8];
            char* outPtr = buffer;
            size_t outLeft = sizeof buffer;
            iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
            const size_t rc = iconv(cd.get(), &inPtr, &inLeft, &outPtr, &outLeft);
            if (rc != static_cast<size_t>(-1) && inLeft == 0) {
                for (char* p = buffer; p + 1 < outPtr; p += 2)
                    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(p[0]) |
                                                        (static_cast<unsigned char>(p[1]) << 8)));
                i += take;
                done = true;
                break;
            }
        }
        if (!done) {
            out.push_back(u'\uFFFD');
            ++i;
        }
    }
    return out;
}

} // namespace

std::string utf16ToAnsi(std::u16string_view text) { return encodeGbk(text.data(), text.size()); }

std::u16string ansiToUtf16(std::string_view bytes) { return decodeGbk(bytes.data(), bytes.size()); }

QByteArray toAnsi(const QString& text) {
    const std::string s = encodeGbk(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

std::string toAnsiString(const QString& text) {
    return encodeGbk(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

QString fromAnsi(std::string_view bytes) {
    const std::u16string s = decodeGbk(bytes.data(), bytes.size());
    return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

QString fromAnsi(const QByteArray& bytes) {
    return fromAnsi(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

} // namespace nomi::platform
