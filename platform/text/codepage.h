#pragma once
// The "ANSI code page" of the cashier system is code page 936 (GBK) on
// every machine, whatever its locale: stored 8-bit files, the wire and the
// device libraries are byte-exact GBK.

#include <QByteArray>
#include <QString>

#include <string>
#include <string_view>

namespace nomi::platform {

// UTF-16 -> GBK. A character that GBK cannot represent becomes the default
// character '?', as the Windows conversion does.
QByteArray toAnsi(const QString& text);
std::string toAnsiString(const QString& text);

// GBK -> UTF-16. A byte sequence that is not valid GBK becomes U+FFFD for
// each offending byte; the rest is converted.
QString fromAnsi(const QByteArray& bytes);
QString fromAnsi(std::string_view bytes);

// UTF-16 code units (char16_t) <-> GBK, for the 8-bit/UTF-16 entry points
// of the shared libraries.
std::string utf16ToAnsi(std::u16string_view text);
std::u16string ansiToUtf16(std::string_view bytes);

} // namespace nomi::platform
