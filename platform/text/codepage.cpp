#include "platform/text/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <string>

namespace nomi::platform {
namespace {

// iconv descriptors are not thread-safe, and opening one loads the GBK
// module each time: each thread keeps one descriptor per direction, opened
// on first use, reset to its initial state for every conversion and closed
// when the thread ends. The descriptors are plain thread-local values, so a
// conversion that runs after the thread's cache was closed (a static
// object's destructor at exit) still works: it opens a descriptor of its
// own for that one conversion.
enum Direction { ToGbk, FromGbk };

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);
thread_local iconv_t t_cached[2] = {kNoDescriptor, kNoDescriptor};
thread_local bool t_cacheClosed = false;

struct CacheCloser {
    ~CacheCloser() {
        for (iconv_t& cd : t_cached) {
            if (cd != kNoDescriptor)
                iconv_close(cd);
            cd = kNoDescriptor;
        }
        t_cacheClosed = true;
    }
};
thread_local CacheCloser t_closer;

iconv_t openDirection(Direction direction) {
    return direction == ToGbk ? iconv_open("GBK", "UTF-16LE") : iconv_open("UTF-16LE", "GBK");
}

// A descriptor for one conversion: the thread's cached one, reset, or one
// of its own once the cache is gone.
class Iconv {
public:
    explicit Iconv(Direction direction) {
        if (t_cacheClosed) {
            cd_ = openDirection(direction);
            owned_ = true;
            return;
        }
        (void)&t_closer; // registers the closing of the cache at thread end
        iconv_t& cached = t_cached[direction];
        if (cached == kNoDescriptor)
            cached = openDirection(direction);
        cd_ = cached;
        if (valid())
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    ~Iconv() {
        if (owned_ && valid())
            iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool valid() const { return cd_ != kNoDescriptor; }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_ = kNoDescriptor;
    bool owned_ = false;
};

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Converts UTF-16 code units to GBK in one pass of iconv. Where iconv stops
// at a character GBK cannot represent (or an unpaired surrogate), that
// character becomes '?' and the conversion goes on after it; a surrogate
// pair counts as one character.
std::string encodeGbk(const char16_t* data, size_t length) {
    std::string out;
    size_t ascii = 0;
    while (ascii < length && data[ascii] < 0x80)
        ++ascii;
    out.reserve(length * 2);
    for (size_t i = 0; i < ascii; ++i)
        out.push_back(static_cast<char>(data[i]));
    if (ascii == length)
        return out;

    const Iconv cd(ToGbk);
    if (!cd.valid()) {
        for (size_t i = ascii; i < length; ++i)
            out.push_back(data[i] < 0x80 ? static_cast<char>(data[i]) : '?');
        return out;
    }
    // iconv reads bytes: lay the rest out as UTF-16LE.
    std::string in;
    in.resize((length - ascii) * 2);
    for (size_t i = ascii, k = 0; i < length; ++i, k += 2) {
        in[k] = static_cast<char>(data[i] & 0xFF);
        in[k + 1] = static_cast<char>(data[i] >> 8);
    }
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd.get(), &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (rc != static_cast<size_t>(-1) || errno == E2BIG)
            continue;
        // Stopped at an unconvertible character: replace it and go on.
        const size_t at = length - inLeft / 2;
        size_t units = 1;
        if (isHighSurrogate(data[at]) && at + 1 < length && isLowSurrogate(data[at + 1]))
            units = 2;
        out.push_back('?');
        inPtr += units * 2;
        inLeft -= units * 2;
        iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

// GBK to UTF-16 in one pass of iconv; a byte where no GBK character starts
// (or a lead byte without its partner) becomes U+FFFD and the conversion
// goes on with the next byte.
std::u16string decodeGbk(const char* data, size_t length) {
    std::u16string out;
    out.reserve(length);
    size_t ascii = 0;
    while (ascii < length && static_cast<unsigned char>(data[ascii]) < 0x80)
        ++ascii;
    for (size_t i = 0; i < ascii; ++i)
        out.push_back(static_cast<char16_t>(data[i]));
    if (ascii == length)
        return out;

    const Iconv cd(FromGbk);
    if (!cd.valid()) {
        for (size_t i = ascii; i < length; ++i) {
            const unsigned char c = static_cast<unsigned char>(data[i]);
            out.push_back(c < 0x80 ? static_cast<char16_t>(c) : u'\uFFFD');
        }
        return out;
    }
    char* inPtr = const_cast<char*>(data + ascii);
    size_t inLeft = length - ascii;
    char buffer[4096];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd.get(), &inPtr, &inLeft, &outPtr, &outLeft);
        for (char* p = buffer; p + 1 < outPtr; p += 2)
            out.push_back(static_cast<char16_t>(static_cast<unsigned char>(p[0]) |
                                                (static_cast<unsigned char>(p[1]) << 8)));
        if (rc != static_cast<size_t>(-1) || errno == E2BIG)
            continue;
        out.push_back(u'\uFFFD');
        ++inPtr;
        --inLeft;
        iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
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
