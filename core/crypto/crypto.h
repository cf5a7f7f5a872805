#pragma once
// Crypto functions of the cashier program: single-block DES, the DES-MAC of
// center requests and answers, hex encoding of DES blocks, the MD5 digest as
// hex text and the encoding of member passwords for the local database.
//
// Every text-level function converts its UTF-16 text to code page 936
// (GBK) before working on the bytes, whatever the machine's locale: the
// billing center and the data shared with the other cash registers depend
// on these bytes.

#include "core/crypto/blockcipher.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nomi::core {

// The byte-level functions (DES, MD5, hex, XOR fold) live in the Qt-free
// nomi_crypto library; they are part of this interface under these names.
using crypto::kDesDecrypt;
using crypto::kDesEncrypt;
using crypto::HexToBytes;
using crypto::XorFold8;
using crypto::DesBlock;
using crypto::Md5;
using crypto::Md5Digest;

// ---- Text level -------------------------------------------------------------

// DES-MAC of a text: the GBK bytes of the text folded with XorFold8 into one
// block, put through DesBlock with the key of the first 16 hex digits of
// keyHex and the given mode; 16 upper-case hex digits. Mode 1 signs center
// requests and answers; mode 0 turns a "0"-padded member or card password
// into the 16-digit password field of a center request.
QString CalcMacHex(const QString& text, const QString& keyHex, int mode);

// The same on text that is already GBK bytes (the request record as sent).
// Returns 16 upper-case hex digits (ASCII).
QByteArray CalcMacHexAnsi(QByteArrayView gbkText, QByteArrayView keyHex, int mode);

// MD5 of the GBK bytes of the text as 32 lower-case hex digits.
QString MD5Hex(const QString& text);

// Decrypts one block given as 16 hex digits. With asHex the result is the
// 8 plain bytes as 16 upper-case hex digits; otherwise the plain bytes up to
// the first zero byte (at most 8) read as GBK text.
QString DesDecryptHex(const QString& cipherHex, const QString& keyHex, bool asHex);

// Encrypts the GBK bytes of the text, filled with 1 to 8 fill bytes to a
// multiple of 8 (a whole block of fill when the length already is one),
// block by block (ECB); the result is 16 upper-case hex digits per block.
QString DesEncryptHex(const QString& text, const QString& keyHex, char fill);

// The member-password key: a 16-hex-digit installation setting, the same on
// every cash register that shares the database. Set from the cashier
// settings when they are loaded; empty until then.
void setMemberPasswordKey(const QString& keyHex);
QString memberPasswordKey();

// True when the text is exactly `digits` hex digits (0-9, A-F, a-f).
bool isHexText(const QString& text, qsizetype digits);

// True when the text is exactly 16 hex digits.
bool isDesKeyText(const QString& keyHex);

// A member password as kept in the local database: the password cut or
// padded with '0' to 8 characters, DesEncryptHex'ed with the member key and
// fill byte 0 (32 upper-case hex digits for an ASCII password). Returns an
// empty text when no valid member key is set.
QString EncodeMemberPassword(const QString& password);
QString EncodeMemberPassword(const QString& password, const QString& memberKeyHex);

// Bytes as upper-case ("%02X") or lower-case ("%02x") hex text.
QByteArray bytesToHex(const unsigned char* data, std::size_t length, bool upperCase);

} // namespace nomi::core
