/*
 * Builds the HTML of portal pages from a page name and keeps no state between calls. ShellPage
 * compares the name with a fixed list; a match either fills the common page frame with metas and a
 * body, or writes the whole document itself, as the advert and the framesets do. No login is
 * checked here and nothing is encoded: the common frame declares GBK, so the caller has to send
 * the returned QString as GBK bytes.
 */
#include "sim/portal/shellpages.h"

namespace nomi::sim {

namespace {

QString page(const QString& title, const QString& metas, const QString& body)
{
    // The three-string arg() fills its markers in one pass, so a "%2" inside a title or body stays
    // plain text. Nothing is escaped here; callers pass finished HTML.
    return QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=GBK\">"
                          "<title>%1</title>%2</head><body>%3</body></html>")
        .arg(title, metas, body);
}

QString meta(const QString& name, const QString& content)
{
    // Escaping covers the double quote too, so a value cannot end its attribute early.
    return QStringLiteral("<meta name=\"%1\" content=\"%2\">").arg(name.toHtmlEscaped(), content.toHtmlEscaped());
}

// Amounts and times as the center lists them.
QString table(const QString& id)
{
    // The rows differ in form: amounts 12.50, 12.5 and 1,250.00; dates with a four-digit year, a
    // two-digit year or none; and one end that is no time at all. The first row ends before it
    // starts.
    return QStringLiteral("<table id=\"%1\" border=\"1\">"
                          "<tr><th>账号</th><th>金额</th><th>开始</th><th>结束</th></tr>"
                          "<tr><td>a01</td><td>12.50</td><td>2026-08-15 09:30:00</td><td>2026-08-15 02:10:00</td></tr>"
                          "<tr><td>a02</td><td>12.5</td><td>26-08-15 10:00:00</td><td>26-08-15 11:00:00</td></tr>"
                          "<tr><td>a03</td><td>1,250.00</td><td>08-15 03:15:00</td><td>abc</td></tr>"
                          "</table>")
        .arg(id);
}

} // namespace

std::optional<QString> ShellPage(const QByteArray& name, const QString& user, int port)
{
    const QString self = QStringLiteral("http://127.0.0.1:%1/opc/").arg(port);
    // The user name is escaped here because page() inserts the body as it stands.
    if (name == "index.jsp")
        return page(QStringLiteral("管理中心"),
                    meta(QStringLiteral("quimbrel首页"), QStringLiteral("index.jsp")) +
                        meta(QStringLiteral("message"), QStringLiteral("msg.jsp;3")) +
                        meta(QStringLiteral("useexchangerate"), QStringLiteral("false")) +
                        meta(QStringLiteral("advertiseurl"), self + QStringLiteral("advert.jsp,400,300")),
                    QStringLiteral("<h1>管理中心</h1><p id=\"user\">%1</p>"
                                   "<p><a href=\"list.jsp\">会员列表</a> <a href=\"table.jsp\">消费记录</a> "
                                   "<a href=\"frames.jsp\">分栏</a> <a href=\"plain.jsp\">说明</a></p>")
                        .arg(user.toHtmlEscaped()));
    // The breadcrumb metas use three forms of address: rooted, relative and absolute with the
    // portal's port.
    if (name == "list.jsp")
        return page(QStringLiteral("会员列表"),
                    meta(QStringLiteral("quimbrel首页"), QStringLiteral("/index.jsp")) +
                        meta(QStringLiteral("quimbrel会员"), QStringLiteral("list.jsp")) +
                        meta(QStringLiteral("quimbrel消费"), self + QStringLiteral("table.jsp")) +
                        meta(QStringLiteral("message"), QStringLiteral("blank;0")),
                    QStringLiteral("<h1>会员列表</h1>"));
    if (name == "plain.jsp")
        return page(QStringLiteral("说明"), QString(), QStringLiteral("<h1>说明</h1>"));
    if (name == "msg.jsp")
        return page(QStringLiteral("消息"), meta(QStringLiteral("message"), QStringLiteral("msg.jsp;0")),
                    QStringLiteral("<h1>消息</h1><p>您有3条新消息</p>"));
    // Written without page(), so it has no charset meta; its text is plain ASCII, which reads the
    // same in GBK.
    if (name == "advert.jsp")
        return QStringLiteral("<html><body style=\"margin:0;border:2px solid red\">"
                              "<div id=\"ad\">Advert</div></body></html>");
    // Unlike index.jsp, the advert meta has one number after the address instead of two, and the
    // address does not use the portal's port.
    if (name == "badadvert.jsp")
        return page(QStringLiteral("广告"),
                    meta(QStringLiteral("advertiseurl"), QStringLiteral("http://127.0.0.1:1/ad.html,10")),
                    QStringLiteral("<h1>广告</h1>"));
    if (name == "table.jsp")
        return page(QStringLiteral("消费记录"),
                    meta(QStringLiteral("quimbrel首页"), QStringLiteral("index.jsp")) +
                        meta(QStringLiteral("useexchangerate"), QStringLiteral("true")),
                    QStringLiteral("<h1>消费记录</h1>") + table(QStringLiteral("t1")));
    // A frameset stands in place of a body, so page() does not fit. In "50%,50%" no digit follows
    // the percent signs, so arg() fills only %1.
    if (name == "frames.jsp")
        return QStringLiteral("<html><head><title>分栏</title>%1</head>"
                              "<frameset rows=\"50%,50%\"><frame name=\"a\" src=\"frame.jsp?part=a\">"
                              "<frame name=\"b\" src=\"frame.jsp?part=b\"></frameset></html>")
            .arg(meta(QStringLiteral("useexchangerate"), QStringLiteral("true")));
    // One frame of the center and one of another origin.
    if (name == "mixed.jsp")
        return QStringLiteral("<html><head><title>分栏</title>%1</head>"
                              "<frameset rows=\"50%,50%\"><frame name=\"a\" src=\"frame.jsp?part=a\">"
                              "<frame name=\"x\" src=\"data:text/html,<table><tr><td>12.50</td></tr></table>\">"
                              "</frameset></html>")
            .arg(meta(QStringLiteral("useexchangerate"), QStringLiteral("true")));
    // The compare is exact, so the name must arrive without its query; both parts then get the
    // same table.
    if (name == "frame.jsp")
        return page(QStringLiteral("分栏"), QString(), table(QStringLiteral("t1")));
    // An unknown name gives no value, which the caller can tell from an empty page.
    return std::nullopt;
}

} // namespace nomi::sim
