// The simulated center's announcement page for the cashier's task pane:
// GET <path>/advertiseplay/advertise.jsp?netBarId=..&posId=4&colCount=2
// answers a small HTML page with the café's notices in two columns.

#include "sim/center/simcenter_internal.h"

namespace nomi::sim {

void SimCenter::serveAnnouncement(int fd, const QByteArray& target)
{
    const qsizetype q = target.indexOf('?');
    const QByteArray query = q < 0 ? QByteArray() : target.mid(q + 1);
    const QString netBarId = queryValue(query, "netBarId");
    int expected = 0;
    {
        std::lock_guard lock(d_->mutex);
        expected = d_->netBarId;
    }
    if (netBarId.toInt() != expected) {
        sendAll(fd, httpAnswer(404, "<html><body>unknown net bar</body></html>"));
        return;
    }
    const QString page = QStringLiteral(
        "<html><head><meta charset=\"utf-8\"><title>系统公告</title>"
        "<style>body{font:12px sans-serif;margin:4px;background:#fff}td{vertical-align:top;padding:2px 4px}"
        "b{color:#1F4E99}</style></head><body><table width=\"100%\"><tr>"
        "<td><b>会员日</b><br>每周三会员充值满50元送10元。</td>"
        "<td><b>Zantle</b><br>手机扫码即可为上网账户充值。</td></tr><tr>"
        "<td><b>温馨提示</b><br>请保管好您的账号和密码。</td>"
        "<td><b>新机到店</b><br>包间区已更换新显示器。</td></tr></table></body></html>");
    QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n";
    const QByteArray body = page.toUtf8();
    answer += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    sendAll(fd, answer);
}

} // namespace nomi::sim
