/*
 * Compares dotted versions part by part as numbers, and the first part that differs decides.
 */
#include "terminals/versioncompare.h"

#include <QStringList>

namespace nomi::terminals {

namespace {

quint64 partValue(const QString& part)
{
    quint64 v = 0;
    for (QChar c : part.trimmed()) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        // Once v reaches 2^40 further digits are read but not added, so a very long part cannot
        // overflow and wrap to a small value.
        if (v < (quint64(1) << 40))
            v = v * 10 + quint64(c.unicode() - '0');
    }
    return v;
}

} // namespace

int CompareVersions(const QString& a, const QString& b)
{
    const QStringList pa = a.split(QLatin1Char('.'));
    const QStringList pb = b.split(QLatin1Char('.'));
    const qsizetype n = std::max(pa.size(), pb.size());
    for (qsizetype i = 0; i < n; ++i) {
        const quint64 va = i < pa.size() ? partValue(pa[i]) : 0;
        const quint64 vb = i < pb.size() ? partValue(pb[i]) : 0;
        if (va != vb)
            return va < vb ? -1 : 1;
    }
    return 0;
}

} // namespace nomi::terminals
