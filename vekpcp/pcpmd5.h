#pragma once
// The platform's MD5 helpers (RFC 1321): the digest of bytes or of a file as
// 32 lower-case hexadecimal digits, and the copy of a digest text into a
// caller's buffer for the exported functions.

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace nomi::vekpcp {

QByteArray GetMD5Hex(const void* data, std::size_t length);
// Empty when the file cannot be opened.
QByteArray GetFileMD5Hex(const QString& path);

// Copies the text into the buffer of `capacity` bytes: at most capacity - 1
// characters and a terminator; a capacity of 0 or less (or no buffer)
// writes nothing.
void CopyDigestText(const QByteArray& digest, char* output, int capacity);

} // namespace nomi::vekpcp
