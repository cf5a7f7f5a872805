#include "core/netbar/bosspassword.h"

#include "core/crypto/crypto.h"

namespace nomi::core {

QString BossPasswordDigest(const QString& password)
{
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
    if (text.size() != 32)
        return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return false;
    }
    return true;
}

} // namespace nomi::core
