/*
 * Builds LIKE patterns by putting a backslash before each wildcard in the typed text and only then
 * adding the % signs meant to match anything: "contains" turns 50% into %50\%%.
 */
#include "platform/db/sqlvalues.h"

namespace nomi::platform {

QString escapeLike(const QString& text)
{
    QString out;
    out.reserve(text.size() + 4);
    for (QChar c : text) {
        if (c == u'\\' || c == u'%' || c == u'_')
            out.append(u'\\');
        out.append(c);
    }
    return out;
}

QString likeEndsWith(const QString& text)
{
    return QStringLiteral("%") + escapeLike(text);
}

QString likeBeginsWith(const QString& text)
{
    return escapeLike(text) + QStringLiteral("%");
}

QString likeContains(const QString& text)
{
    return QStringLiteral("%") + escapeLike(text) + QStringLiteral("%");
}

}  // namespace nomi::platform
