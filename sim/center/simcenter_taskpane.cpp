// The simulated center's pages for the cashier's web views:
// GET <path>/advertiseplay/advertise.jsp?netBarId=..&posId=4&colCount=2
//   the task pane's announcement page: the café's notices in two columns
//   (the fixture's "notices", [{title, text}], or four built-in ones);
// GET /netbar/common/thirdpartquessel.jsp?netBarId=..&userId=..&password=..&linkPage=..&flag=vantoro
//   the portal page for a cashier of the café (password: the lower-case
//   MD5 hex of the cashier's password, or the password itself), from the
//   fixture's "portal" ({title, heading, lines}) or a built-in one; 404 for
//   another café, 403 for a wrong cashier or password.

#include "sim/center/simcenter_internal.h"

#include "core/crypto/crypto.h"

namespace nomi::sim {

namespace {

QByteArray htmlPage(const QString& page)
{
    QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n";
    const QByteArray body = page.toUtf8();
    answer += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return answer;
}

QByteArray queryOf(const QByteArray& target)
{
    const qsizetype q = target.indexOf('?');
    return q < 0 ? QByteArray() : target.mid(q + 1);
}

} // namespace

void SimCenter::serveAnnouncement(int fd, const QByteArray& target)
{
    const QString netBarId = queryValue(queryOf(target), "netBarId");
    int expected = 0;
    QJsonArray notices;
    {
        std::lock_guard lock(d_->mutex);
        expected = d_->netBarId;
        notices = d_->notices;
    }
    if (netBarId.toInt() != expected) {
        sendAll(fd, httpAnswer(404, "<html><body>unknown net bar</body></html>"));
        return;
    }
    if (notices.isEmpty()) {
        const char16_t* builtIn[][2] = {{u"会员日", u"每周三会员充值满50元送10元。"},
                                        {u"Zantle", u"手机扫码即可为上网账户充值。"},
                                        {u"温馨提示", u"请保管好您的账号和密码。"},
                                        {u"新机到店", u"包间区已更换新显示器。"}};
        for (const auto& notice : builtIn)
            notices.append(QJsonObject{{QStringLiteral("title"), QString::fromUtf16(notice[0])},
                                       {QStringLiteral("text"), QString::fromUtf16(notice[1])}});
    }
    QString cells;
    for (qsizetype i = 0; i < notices.size(); ++i) {
        const QJsonObject notice = notices.at(i).toObject();
        if (i % 2 == 0)
            cells += i ? QStringLiteral("</tr><tr>") : QString();
        cells += QStringLiteral("<td><b>%1</b><br>%2</td>")
                     .arg(notice.value(QLatin1String("title")).toString().toHtmlEscaped(),
                          notice.value(QLatin1String("text")).toString().toHtmlEscaped());
    }
    sendAll(fd, htmlPage(QStringLiteral(
                             "<html><head><meta charset=\"utf-8\"><title>系统公告</title>"
                             "<style>body{font:12px sans-serif;margin:4px;background:#fff}"
                             "td{vertical-align:top;padding:2px 4px}b{color:#1F4E99}</style></head>"
                             "<body><table width=\"100%\"><tr>") +
                         cells + QStringLiteral("</tr></table></body></html>")));
}

void SimCenter::servePortal(int fd, const QByteArray& target)
{
    const QByteArray query = queryOf(target);
    const QString netBarId = queryValue(query, "netBarId");
    const QString userId = queryValue(query, "userId");
    const QString password = queryValue(query, "password");
    int expected = 0;
    bool known = false;
    QJsonObject portal;
    {
        std::lock_guard lock(d_->mutex);
        expected = d_->netBarId;
        portal = d_->portal;
        for (const Impl::Cashier& cashier : d_->cashiers)
            if (cashier.name == userId)
                known = password == core::MD5Hex(cashier.password).toLower() || password == cashier.password;
    }
    if (netBarId.toInt() != expected) {
        sendAll(fd, httpAnswer(404, "<html><body>unknown net bar</body></html>"));
        return;
    }
    if (!known || queryValue(query, "flag") != QLatin1String("vantoro")) {
        sendAll(fd, httpAnswer(403, "<html><head><title>login refused</title></head><body>login refused</body></html>"));
        return;
    }
    const QString title = portal.value(QLatin1String("title")).toString(QStringLiteral("Zantle"));
    const QString heading = portal.value(QLatin1String("heading")).toString(QStringLiteral("Zantle 网吧增值服务"));
    QJsonArray lines = portal.value(QLatin1String("lines")).toArray();
    if (lines.isEmpty())
        lines = {QStringLiteral("今日手机充值：0 笔"), QStringLiteral("账户余额：0.00 元")};
    QString items;
    for (const QJsonValue& line : lines)
        items += QStringLiteral("<li>%1</li>").arg(line.toString().toHtmlEscaped());
    sendAll(fd, htmlPage(QStringLiteral("<html><head><meta charset=\"utf-8\"><title>%1</title>"
                                        "<style>body{font:14px sans-serif;margin:16px;background:#fff}"
                                        "h1{font-size:20px;color:#1F4E99}p.who{color:#555}</style></head>"
                                        "<body><h1>%2</h1><p class=\"who\">%3: %4 / %5: %6</p><ul>%7</ul></body></html>")
                             .arg(title.toHtmlEscaped(), heading.toHtmlEscaped(), QStringLiteral("网吧"),
                                  QString::number(expected), QStringLiteral("收银员"), userId.toHtmlEscaped(), items)));
}

} // namespace nomi::sim
