#pragma once
// The crypto functions the center link uses: the DES-MAC of requests,
// answers and password fields, the DES decryption of the member key and
// password fields, and the MD5 hex digest of the cashier's password. All
// work on the GBK (code page 936) bytes of their texts.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace nomi::center {

// XOR-fold of the GBK bytes into one block, DES with the key of the first
// 16 hex digits (mode 1 encrypt, 0 decrypt), 16 upper-case hex digits.
QString macHex(const QString& text, const QString& keyHex, int mode);
QByteArray macHexAnsi(QByteArrayView gbkText, QByteArrayView keyHex, int mode);
// One block given as 16 hex digits, decrypted; as hex, or as GBK text up to
// the first zero byte.
QString desDecryptHex(const QString& cipherHex, const QString& keyHex, bool asHex);
// MD5 of the GBK bytes, 32 lower-case hex digits.
QString md5Hex(const QString& text);

} // namespace nomi::center
