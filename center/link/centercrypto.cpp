/*
 * Passes the center link's MAC, DES and MD5 calls straight to the core crypto functions with the
 * same arguments; no state or text conversion is added at this layer.
 */
#include "center/link/centercrypto.h"

#include "core/crypto/crypto.h"

namespace nomi::center {

QByteArray macHexAnsi(QByteArrayView gbkText, QByteArrayView keyHex, int mode)
{
    return core::CalcMacHexAnsi(gbkText, keyHex, mode);
}

QString macHex(const QString& text, const QString& keyHex, int mode)
{
    return core::CalcMacHex(text, keyHex, mode);
}

QString desDecryptHex(const QString& cipherHex, const QString& keyHex, bool asHex)
{
    return core::DesDecryptHex(cipherHex, keyHex, asHex);
}

QString md5Hex(const QString& text)
{
    return core::MD5Hex(text);
}

} // namespace nomi::center
