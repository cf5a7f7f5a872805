#include "vekpcp/pcpmd5.h"

#include "core/crypto/crypto.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <vector>

namespace nomi::vekpcp {

namespace {

QByteArray hexDigits(const unsigned char digest[16])
{
    return QByteArray(reinterpret_cast<const char*>(digest), 16).toHex();
}

} // namespace

QByteArray GetMD5Hex(const void* data, std::size_t length)
{
    unsigned char digest[16];
    nomi::core::Md5Digest(data, length, digest);
    return hexDigits(digest);
}

QByteArray GetFileMD5Hex(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    constexpr qint64 kBlock = 65536;
    std::vector<char> block(kBlock);
    nomi::core::Md5 md5;
    for (;;) {
        const qint64 n = file.read(block.data(), kBlock);
        if (n < 0)
            return {};
        md5.update(block.data(), std::size_t(n));
        if (n < kBlock)
            break;
    }
    unsigned char digest[16];
    md5.final(digest);
    return hexDigits(digest);
}

void CopyDigestText(const QByteArray& digest, char* output, int capacity)
{
    if (!output || capacity <= 0)
        return;
    const int n = std::min(int(digest.size()), capacity - 1);
    std::memcpy(output, digest.constData(), size_t(n));
    output[n] = '\0';
}

} // namespace nomi::vekpcp
