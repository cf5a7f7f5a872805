#pragma once
// The boss (café administrator) password: only its digest is kept, in
// systemconfig row BossPwd and in Nomi.ini. The digest of a password is
// MD5 over MD5 of "QZT" + password (each MD5 over the GBK bytes, as 32
// upper-case hex digits), so a typed password is checked by computing its
// digest and comparing it with the stored one.

#include <QString>

namespace nomi::core {

// 32 upper-case hex digits.
QString BossPasswordDigest(const QString& password);

// True when the typed password's digest equals the stored digest, without
// regard to case. An empty stored digest matches no password.
bool IsBossPassword(const QString& typed, const QString& storedDigest);

// True when the text is 32 hex digits (the form of a stored digest).
bool IsBossDigestText(const QString& text);

} // namespace nomi::core
