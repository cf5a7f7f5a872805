// The simulated center's point-card pages, as the pay-card dialog uses
// them:
//   /netbar/common/pointcard.jsp   checks net bar, open duty, cash register,
//       serial (5 minutes) and check against the cashier's password, then
//       302 to the landing page (200 with the landing page when switched);
//   /netbar/common/pointcardlist.jsp   checks LTCode and offers the
//       fixture's pointCards to a member, with "vek://" links naming card
//       and member;
//   /quessel/front/index.jsp (POST)   checks the fields' order, t and Hash,
//       records body and headers, books the card's price to the selling
//       duty's point-card sales (thirdPartCash) and answers a page that
//       prints the receipt, tells the member's terminal and closes the dialog.
// The fixture's pointCardSalt and pointCardPayKey are the platform's
// LTCodeSalt and PayKey.

#include "sim/center/simcenter_internal.h"

#include "platform/text/codepage.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>

namespace nomi::sim {

using namespace centerdata;

struct SimCenter::PointCard {
    struct Card {
        QString id, name;
        int price = 0;
    };
    std::vector<Card> cards;
    QString salt, payKey;
    std::atomic<bool> plain{false}, badSignature{false};
    mutable std::mutex lock;
    QList<VerifyRequest> requests;
};

namespace {

QByteArray md5(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

void sendPage(int fd, int status, const QString& html, const QByteArray& extra = {})
{
    const QByteArray body = nomi::platform::toAnsi(html);
    const QByteArray reason = status == 302 ? "Found" : status == 200 ? "OK" : "Error";
    sendAll(fd, "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                    "\r\nContent-Type: text/html; charset=GBK\r\nConnection: close\r\n" + extra +
                    "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
}

QString page(const QString& title, const QString& body)
{
    return QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=GBK\">"
                          "<title>%1</title><style>body{font:13px sans-serif;margin:16px}"
                          "table{border-collapse:collapse}td,th{border:1px solid #bbb;padding:4px 10px}"
                          "a.buy{font-weight:bold}</style></head><body>%2</body></html>")
        .arg(title.toHtmlEscaped(), body);
}

QString refusal(const QString& why)
{
    return page(QStringLiteral("点卡"), QStringLiteral("<p id=\"error\">%1</p>").arg(why.toHtmlEscaped()));
}

QByteArray headerValue(const QByteArray& request, const QByteArray& name)
{
    for (const QByteArray& line : request.left(request.indexOf("\r\n\r\n")).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

bool withinFiveMinutes(qint64 seconds)
{
    return std::abs(QDateTime::currentSecsSinceEpoch() - seconds) <= 300;
}

} // namespace

std::shared_ptr<SimCenter::PointCard> SimCenter::makePointCard(const QJsonObject& fixture)
{
    auto pc = std::make_shared<PointCard>();
    for (const QJsonValue& v : fixture.value(QLatin1String("pointCards")).toArray()) {
        const QJsonObject o = v.toObject();
        pc->cards.push_back({o.value(QLatin1String("id")).toVariant().toString(),
                             o.value(QLatin1String("name")).toString(), o.value(QLatin1String("price")).toInt()});
    }
    pc->salt = fixture.value(QLatin1String("pointCardSalt")).toString();
    pc->payKey = fixture.value(QLatin1String("pointCardPayKey")).toString();
    return pc;
}

void SimCenter::setPointCardPlain(bool plain)
{
    pointCard_->plain = plain;
}

void SimCenter::setPointCardBadSignature(bool bad)
{
    pointCard_->badSignature = bad;
}

QList<SimCenter::VerifyRequest> SimCenter::verifyRequests() const
{
    std::lock_guard lock(pointCard_->lock);
    return pointCard_->requests;
}

bool SimCenter::servePointCard(int fd, const QByteArray& method, const QByteArray& target, QByteArray request)
{
    const qsizetype q = target.indexOf('?');
    const QByteArray path = q < 0 ? target : target.left(q);
    const QByteArray query = q < 0 ? QByteArray() : target.mid(q + 1);
    PointCard& pc = *pointCard_;
    const QByteArray host = headerValue(request, "Host");

    if (path == "/netbar/common/pointcard.jsp" && method == "GET") {
        const QString cashier = queryValue(query, "userId");
        const QString serial = queryValue(query, "serial");
        QString why;
        QString password;
        {
            std::lock_guard lock(d_->mutex);
            for (const auto& c : d_->cashiers)
                if (c.name == cashier)
                    password = c.password;
            const bool openDuty = std::any_of(d_->duties.begin(), d_->duties.end(), [&](const Duty& d) {
                return d.open && d.op == cashier && QString::number(d.id) == queryValue(query, "dutyId");
            });
            if (queryValue(query, "netBarId") != QString::number(d_->netBarId))
                why = QStringLiteral("网吧不符");
            else if (!openDuty)
                why = QStringLiteral("收银员未上班");
            else if (!d_->registers.count(queryValue(query, "cashRegisterId").toInt()))
                why = QStringLiteral("收银台未注册");
        }
        if (why.isEmpty() && !withinFiveMinutes(serial.toLongLong()))
            why = QStringLiteral("请求已过期");
        const QByteArray input =
            nomi::platform::toAnsi(cashier + queryValue(query, "netBarId") + queryValue(query, "dutyId") +
                                   queryValue(query, "cashRegisterId") + serial) +
            md5(md5(nomi::platform::toAnsi(password)));
        if (why.isEmpty() && (pc.badSignature || md5(input) != queryValue(query, "check").toLatin1()))
            why = QStringLiteral("签名错误");
        if (!why.isEmpty()) {
            sendPage(fd, 200, refusal(why));
            return true;
        }
        const QByteArray landing = "http://" + host + "/netbar/common/pointcardlist.jsp?netBarId=" +
                                   query.mid(query.indexOf("netBarId=") + 9).split('&').value(0) +
                                   "&userId=" + QUrl::toPercentEncoding(cashier);
        if (pc.plain)
            sendPage(fd, 200, page(QStringLiteral("点卡"), QStringLiteral("<p>point card home</p>")));
        else
            sendPage(fd, 302, QString(), "Location: " + landing + "\r\n");
        return true;
    }

    if (path == "/netbar/common/pointcardlist.jsp" && method == "GET") {
        const QString ip = queryValue(query, "LocalIp");
        const QString lt = queryValue(query, "lt");
        const QByteArray expected = md5(nomi::platform::toAnsi(ip + lt + pc.salt)).toUpper();
        if (pc.badSignature || expected != queryValue(query, "LTCode").toLatin1()) {
            sendPage(fd, 200, refusal(QStringLiteral("LTCode 错误")));
            return true;
        }
        QString members, rows;
        {
            std::lock_guard lock(d_->mutex);
            // The member at a terminal first: the one who asked.
            std::vector<const Member*> list;
            for (const Member& m : d_->members)
                if (!m.termId.isEmpty())
                    list.push_back(&m);
            for (const Member& m : d_->members)
                if (m.termId.isEmpty())
                    list.push_back(&m);
            for (const Member* m : list)
                members += QStringLiteral("<option value=\"%1\">%1 %2 %3</option>")
                               .arg(m->memberId)
                               .arg(m->name.toHtmlEscaped(), m->termId.toHtmlEscaped());
        }
        for (const PointCard::Card& card : pc.cards)
            rows += QStringLiteral("<tr><td>%1</td><td>%2</td><td><a class=\"buy\" data-card=\"%3\" "
                                   "href=\"#\">购买 Buy</a></td></tr>")
                        .arg(card.name.toHtmlEscaped(), QString::number(card.price / 100.0, 'f', 2), card.id.toHtmlEscaped());
        const QString body =
            QStringLiteral("<h3>点卡销售 Point cards</h3><p>会员 Member: <select id=\"member\">%1</select></p>"
                           "<table><tr><th>点卡 Card</th><th>价格 Price</th><th></th></tr>%2</table>"
                           "<script>function links(){var m=document.getElementById('member').value;"
                           "document.querySelectorAll('a.buy').forEach(function(a){a.href='vek://%3"
                           "/netbar/common/buy.jsp?card='+a.dataset.card+'&member='+m;});}"
                           "document.getElementById('member').onchange=links;links();</script>")
                .arg(members, rows, QString::fromLatin1(host));
        sendPage(fd, 200, page(QStringLiteral("点卡销售"), body));
        return true;
    }

    if (path == "/quessel/front/index.jsp" && method == "POST") {
        const qsizetype end = request.indexOf("\r\n\r\n");
        const int length = headerValue(request, "Content-Length").toInt();
        while (request.size() < end + 4 + length)
            if (!receiveMore(fd, request))
                return true;
        const QByteArray body = request.mid(end + 4, length);
        VerifyRequest record;
        record.body = body;
        for (const QByteArray& line : request.left(end).split('\n').mid(1)) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                record.headers << qMakePair(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
        }
        static const QList<QByteArray> order = {"domainId", "netBarId", "cashier", "dutyId", "vek",
                                                "version",  "myruvo",   "t",       "Hash"};
        const QList<QByteArray> pairs = body.split('&');
        bool ordered = pairs.size() == order.size();
        for (int i = 0; ordered && i < pairs.size(); ++i)
            ordered = pairs[i].startsWith(order[i] + '=');
        const qsizetype hashAt = body.lastIndexOf("&Hash=");
        const bool signedOk = ordered && hashAt > 0 && !pc.badSignature &&
                              md5(body.left(hashAt) + "&payKey=" + pc.payKey.toLatin1()) == body.mid(hashAt + 6);
        const bool fresh = ordered && withinFiveMinutes(pairs[7].mid(2).toLongLong());
        record.accepted = signedOk && fresh;
        {
            std::lock_guard lock(pc.lock);
            pc.requests << record;
        }
        if (!record.accepted) {
            sendPage(fd, 200, refusal(ordered && signedOk ? QStringLiteral("请求已过期") : QStringLiteral("签名错误")));
            return true;
        }
        const QString link = queryValue(body, "vek");
        const QByteArray linkQuery = link.mid(link.indexOf(QLatin1Char('?')) + 1).toLatin1();
        const QString cardId = queryValue(linkQuery, "card");
        const QString member = queryValue(linkQuery, "member");
        QString cardName = cardId;
        int price = 0;
        for (const PointCard::Card& card : pc.cards)
            if (card.id == cardId) {
                cardName = card.name;
                price = card.price;
            }
        {
            // The cash the desk took for the card is the shift's point-card
            // sales (ShiftTotal's thirdPartCash), booked to the duty that sold it.
            std::lock_guard lock(d_->mutex);
            const QString dutyId = queryValue(body, "dutyId");
            for (Duty& duty : d_->duties)
                if (duty.open && QString::number(duty.id) == dutyId)
                    duty.thirdPartCash += price;
        }
        const QString number = QString::number(QDateTime::currentMSecsSinceEpoch() % 100000000);
        const QString receipt = QStringLiteral("点卡 %1\n金额 %2\n卡号 PC%3\n会员 %4")
                                    .arg(cardName, QString::number(price / 100.0, 'f', 2), number, member);
        const QString notice = QStringLiteral("%1|您购买的%2已售出，卡号 PC%3").arg(member, cardName, number);
        auto js = [](const QString& text) {
            QString out = text;
            out.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
            out.replace(QLatin1Char('\n'), QStringLiteral("\\n")).replace(QLatin1Char('<'), QStringLiteral("\\x3c"));
            return out;
        };
        const QString html =
            page(QStringLiteral("购买成功"),
                 QStringLiteral("<p id=\"done\">%1</p><script>(async function(){"
                                "await window.external.PrintText(10,\"%2\");"
                                "await window.external.PcpNotify(1,\"%3\");"
                                "window.external.AutoClose();})();</script>")
                     .arg(receipt.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")), js(receipt),
                          js(notice)));
        sendPage(fd, 200, html);
        return true;
    }
    return false;
}

} // namespace nomi::sim
