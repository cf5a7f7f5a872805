/*
 * Splits the configured server address into host, port and path, checks member numbers and builds
 * the request paths. The path from the parser has a leading '/' and no trailing one, which is why
 * PhotoRequestPath can append "/interface/..." directly.
 */
#include "core/photo/photoaddress.h"

#include <QRegularExpression>

namespace nomi::core {

PhotoServerAddress ParsePhotoServerAddress(const QString& address)
{
    PhotoServerAddress out;
    QString text = address.trimmed();
    if (text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        text = text.mid(7);
    while (text.endsWith(u'/'))
        text.chop(1);
    // Exactly one '/' now ends the text, so the searches below find one even when the address has
    // no path.
    text += u'/';

    const qsizetype firstSlash = text.indexOf(u'/');
    const qsizetype colon = text.lastIndexOf(u':', firstSlash);
    QString rest;
    if (colon >= 0) {
        const qsizetype slash = text.indexOf(u'/', colon);
        bool ok = false;
        const int port = text.mid(colon + 1, slash - colon - 1).toInt(&ok);
        if (ok && port > 0 && port <= 65535) {
            out.host = text.left(colon);
            out.port = port;
            rest = text.mid(slash + 1);
        }
    }
    if (out.host.isEmpty()) {
        // No usable port: the host is the text before the first '/'.
        out.host = text.left(firstSlash);
        out.port = 80;
        rest = text.mid(firstSlash + 1);
    }
    while (rest.endsWith(u'/'))
        rest.chop(1);
    if (!rest.isEmpty())
        out.path = u'/' + rest;
    return out;
}

bool IsValidPhotoMemberNo(const QString& memberNo)
{
    static const QRegularExpression form(QStringLiteral("^[0-9A-Za-z_-]{1,64}$"));
    return form.match(memberNo).hasMatch();
}

QString PhotoRequestPath(PhotoPage page, const QString& path, int netBarId, int domainId, const QString& memberNo)
{
    const char* format = page == PhotoPage::Upload
                             ? "%s/interface/uploadPhoto.jsp?netBarId=%d&domainId=%d&memberNo=%s"
                             : "%s/interface/downloadPhoto.jsp?netBarId=%d&domainId=%d&memberNo=%s";
    return QString::asprintf(format, path.toUtf8().constData(), netBarId, domainId, memberNo.toUtf8().constData());
}

} // namespace nomi::core
