/*
 * Cuts by position without checking digits: "0131120530" gives "01-31 12:05", or "01-31 12:05:30"
 * with seconds.
 */
#include "core/util/centertime.h"

namespace nomi::core {

QString CenterShortTimeText(const QString& t, bool withSeconds)
{
    if (t.size() < 10)
        return t;
    QString text = t.left(2) + u'-' + t.mid(2, 2) + u' ' + t.mid(4, 2) + u':' + t.mid(6, 2);
    if (withSeconds)
        text += u':' + t.mid(8, 2);
    return text;
}

} // namespace nomi::core
