// The text-level crypto functions: GBK conversion around DES, the DES-MAC,
// MD5 hex and the member-password encoding.

#include "core/crypto/crypto.h"

#include "platform/text/codepage.h"

#include <mutex>

namespace nomi::core {
namespace {

std::string_view view(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void keyFromText(const QString& keyHex, unsigned char key[8]) {
    HexToBytes(view(platform::toAnsi(keyHex)), key, 8);
}

std::mutex g_memberKeyMutex;
QString g_memberKey;

} // namespace

QByteArray bytesToHex(const unsigned char* data, std::size_t length, bool upperCase) {
    static const char upper[] = "0123456789ABCDEF";
    static const char lower[] = "0123456789abcdef";
    const char* digits = upperCase ? upper : lower;
    QByteArray out(static_cast<qsizetype>(length * 2), Qt::Uninitialized);
    for (std::size_t i = 0; i < length; ++i) {
        out[static_cast<qsizetype>(2 * i)] = digits[data[i] >> 4];
        out[static_cast<qsizetype>(2 * i + 1)] = digits[data[i] & 0xF];
    }
    return out;
}

QByteArray CalcMacHexAnsi(QByteArrayView gbkText, QByteArrayView keyHex, int mode) {
    unsigned char key[8];
    HexToBytes(std::string_view(keyHex.data(), static_cast<std::size_t>(keyHex.size())), key, 8);
    unsigned char block[8];
    XorFold8(reinterpret_cast<const unsigned char*>(gbkText.data()), static_cast<std::size_t>(gbkText.size()),
             block);
    unsigned char result[8];
    DesBlock(block, result, key, mode);
    return bytesToHex(result, 8, true);
}

QString CalcMacHex(const QString& text, const QString& keyHex, int mode) {
    return QString::fromLatin1(CalcMacHexAnsi(platform::toAnsi(text), platform::toAnsi(keyHex), mode));
}

QString MD5Hex(const QString& text) {
    const QByteArray bytes = platform::toAnsi(text);
    unsigned char digest[16];
    Md5Digest(bytes.constData(), static_cast<std::size_t>(bytes.size()), digest);
    return QString::fromLatin1(bytesToHex(digest, 16, false));
}

QString DesDecryptHex(const QString& cipherHex, const QString& keyHex, bool asHex) {
    unsigned char key[8];
    keyFromText(keyHex, key);
    unsigned char block[8];
    HexToBytes(view(platform::toAnsi(cipherHex)), block, 8);
    unsigned char plain[8];
    DesBlock(block, plain, key, kDesDecrypt);
    if (asHex)
        return QString::fromLatin1(bytesToHex(plain, 8, true));
    std::size_t length = 0;
    while (length < 8 && plain[length] != 0)
        ++length;
    return platform::fromAnsi(std::string_view(reinterpret_cast<const char*>(plain), length));
}

QString DesEncryptHex(const QString& text, const QString& keyHex, char fill) {
    QByteArray bytes = platform::toAnsi(text);
    const qsizetype fillCount = 8 - (bytes.size() % 8);
    bytes.append(fillCount, fill);
    unsigned char key[8];
    keyFromText(keyHex, key);
    QByteArray out;
    out.reserve(bytes.size() * 2);
    for (qsizetype offset = 0; offset < bytes.size(); offset += 8) {
        unsigned char cipher[8];
        DesBlock(reinterpret_cast<const unsigned char*>(bytes.constData() + offset), cipher, key, kDesEncrypt);
        out.append(bytesToHex(cipher, 8, true));
    }
    return QString::fromLatin1(out);
}

void setMemberPasswordKey(const QString& keyHex) {
    std::lock_guard lock(g_memberKeyMutex);
    g_memberKey = keyHex.trimmed();
}

QString memberPasswordKey() {
    std::lock_guard lock(g_memberKeyMutex);
    return g_memberKey;
}

bool isHexText(const QString& text, qsizetype digits) {
    if (text.size() != digits)
        return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F') || (u >= u'a' && u <= u'f')))
            return false;
    }
    return true;
}

bool isDesKeyText(const QString& keyHex) { return isHexText(keyHex, 16); }

QString EncodeMemberPassword(const QString& password, const QString& memberKeyHex) {
    if (!isDesKeyText(memberKeyHex))
        return QString();
    QString fitted = password.left(8);
    while (fitted.size() < 8)
        fitted.append(QLatin1Char('0'));
    return DesEncryptHex(fitted, memberKeyHex, '\0');
}

QString EncodeMemberPassword(const QString& password) {
    return EncodeMemberPassword(password, memberPasswordKey());
}

} // namespace nomi::core
