/*
 * Hashes a boss password twice and checks typed passwords against the stored digest.
 */
#include "core/netbar/bosspassword.h"

#include "core/crypto/crypto.h"

namespace nomi::core {

QString BossPasswordDigest(const QString& password)
{
    // The second MD5 reads the first one's hex text, so its upper case affects the result.
    const QString first = MD5Hex(QStringLiteral("QZT") + password).toUpper();
    return MD5Hex(first).toUpper();
}

bool IsBossPassword(const QString& typed, const QString& storedDigest)
{
    if (storedDigest.isEmpty())
        return false;
    return BossPasswordDigest(typed).compare(storedDigest, Qt::CaseInsensitive) == 0;
}

bool IsBossDigestText(const QString& text)
{
    return isHexText(text, 32);
}

} // namespace nomi::core
