// The simulated center's page for a terminal's request to buy a point card
// with cash, as the pay-card platform shows it in a toast: the terminal
// and member, a "look" button that opens the pay-card dialog (WndLooK) and
// a close button (WndClose).

#include "sim/center/simcenter_internal.h"

#include "platform/text/codepage.h"

namespace nomi::sim::centerdata {

bool servePayCardPage(int fd, const QByteArray& target)
{
    const qsizetype q = target.indexOf('?');
    const QByteArray path = q < 0 ? target : target.left(q);
    if (!path.endsWith("/netbar/common/cashpointcard.jsp"))
        return false;
    const QByteArray query = q < 0 ? QByteArray() : target.mid(q + 1);
    const QString termId = queryValue(query, "TermId").toHtmlEscaped();
    const QString userName = queryValue(query, "UserName").toHtmlEscaped();
    const QString page = QStringLiteral(
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=GBK\">"
        "<title>现金购买点卡</title>"
        "<style>body{margin:0;font:12px sans-serif;background:#fff8e8}"
        "#bar{background:#d9822b;color:#fff;padding:4px 8px;font-weight:bold}"
        "#text{padding:10px 8px;line-height:20px}"
        "#buttons{position:absolute;bottom:8px;right:8px}"
        "button{margin-left:6px}</style></head><body>"
        "<div id=\"bar\">现金购买点卡</div>"
        "<div id=\"text\">终端 <b>%1</b> 的 %2 请求用现金购买点卡。</div>"
        "<div id=\"buttons\">"
        "<button id=\"look\" onclick=\"window.external.WndLooK()\">查看</button>"
        "<button id=\"close\" onclick=\"window.external.WndClose()\">关闭</button>"
        "</div></body></html>")
                             .arg(termId, userName);
    const QByteArray body = nomi::platform::toAnsi(page);
    sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=GBK\r\nConnection: close\r\nContent-Length: " +
                    QByteArray::number(body.size()) + "\r\n\r\n" + body);
    return true;
}

} // namespace nomi::sim::centerdata
