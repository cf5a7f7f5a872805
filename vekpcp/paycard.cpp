#include "vekpcp/paycard.h"

#include "vekpcp/pcpmd5.h"
#include "vekpcp/winhttprequest.h"

#include "platform/text/codepage.h"

#include <QDomDocument>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSettings>
#include <QUrl>

#include <ctime>
#include <mutex>

namespace nomi::vekpcp {

namespace {

struct Injected {
    std::mutex lock;
    std::function<qint64()> clock;
    ProbeTimeouts timeouts;
    AddressProvider addresses;
    QString settingsPath;
};

Injected& injected()
{
    static Injected s;
    return s;
}

QByteArray md5(const QByteArray& bytes)
{
    return GetMD5Hex(bytes.constData(), std::size_t(bytes.size()));
}

QByteArray ansi(const QString& text)
{
    return nomi::platform::toAnsi(text);
}

} // namespace

XmlResult ParsePayCardXml(const QString& xml, PayCardParams* params,
                          const std::function<void(const QString&)>& logLine)
{
    auto log = [&](const QString& line) {
        if (logLine)
            logLine(line);
    };
    QDomDocument document;
    if (!document.setContent(xml))
        return XmlResult::BadXml;
    const QDomNodeList nodes = document.elementsByTagName(QStringLiteral("VekPayCard"));
    if (nodes.isEmpty())
        return XmlResult::NoNode;
    const QDomElement node = nodes.at(0).toElement();
    PayCardParams p;
    const QString text = node.text();
    const qsizetype bar = text.lastIndexOf(QLatin1Char('|'));
    if (bar >= 0) {
        p.mainUrl = text.left(bar);
        p.backupUrl = text.mid(bar + 1);
    } else if (text.indexOf(QStringLiteral("userId")) >= 1) {
        log(QStringLiteral("兼容旧版本收银台"));
        p.mainUrl = text;
    } else {
        const qsizetype jsp = text.indexOf(QStringLiteral(".jsp"));
        if (jsp < 0) {
            // No page named: the address is taken as it stands.
            p.mainUrl = text;
        } else {
            p.mainUrl = text.left(jsp + 4);
            const qsizetype type = text.indexOf(QStringLiteral("type="));
            if (type >= 1)
                p.mainUrl += QLatin1Char('?') + text.mid(type, 6);
        }
        log(QStringLiteral("收银台参数: ") + text);
    }
    log(QStringLiteral("MainCenterURL: ") + p.mainUrl);
    log(QStringLiteral("BakupCenterURL: ") + p.backupUrl);
    auto attr = [&](const char* name, QString* field) {
        const QString key = QLatin1String(name);
        if (node.hasAttribute(key))
            *field = node.attribute(key);
    };
    attr("DomainId", &p.domainId);
    attr("CashId", &p.cashId);
    if (p.cashId.isEmpty())
        p.cashId = QStringLiteral("1");
    attr("CasherPwd", &p.casherPwd);
    attr("NetbarId", &p.netbarId);
    attr("Cashier", &p.cashier);
    attr("DutyId", &p.dutyId);
    attr("VekServer", &p.vekServer);
    *params = p;
    return XmlResult::Ok;
}

void SetPcpClock(std::function<qint64()> clock)
{
    std::lock_guard lock(injected().lock);
    injected().clock = std::move(clock);
}

qint64 PcpNow()
{
    std::function<qint64()> clock;
    {
        std::lock_guard lock(injected().lock);
        clock = injected().clock;
    }
    return clock ? clock() : qint64(std::time(nullptr));
}

QString SignHomePage(const PayCardParams& p, qint64 serial)
{
    QString address = p.mainUrl;
    if (address.contains(QStringLiteral("userId")))
        return address;
    const QByteArray input = ansi(p.cashier + p.netbarId + p.dutyId + p.cashId + QString::number(serial)) +
                             md5(ansi(p.casherPwd));
    const QString check = QString::fromLatin1(md5(input));
    address += address.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
    address += QStringLiteral("userId=%1&netBarId=%2&dutyId=%3&cashRegisterId=%4&serial=%5&check=%6")
                   .arg(p.cashier, p.netbarId, p.dutyId, p.cashId, QString::number(serial), check);
    return address;
}

void SetProbeTimeouts(const ProbeTimeouts& timeouts)
{
    std::lock_guard lock(injected().lock);
    injected().timeouts = timeouts;
}

ProbeAnswer HttpProbe(const QString& address, const std::atomic<bool>* cancel)
{
    ProbeTimeouts t;
    {
        std::lock_guard lock(injected().lock);
        t = injected().timeouts;
    }
    ProbeAnswer answer;
    CWinHttpRequest request;
    if (!request.Create())
        return answer;
    request.SetOption(CWinHttpRequest::kOptionEnableRedirects, 0);
    request.SetOption(CWinHttpRequest::kOptionUrlCodePage, 936);
    request.SetTimeouts(t.resolveMs, t.connectMs, t.sendMs, t.receiveMs);
    request.SetCancelFlag(cancel);
    if (!request.Open(QStringLiteral("GET"), address))
        return answer;
    request.Send();
    answer.reached = request.GetState() == 4;
    answer.status = request.Status();
    answer.location = request.GetResponseHeader(QStringLiteral("Location"));
    return answer;
}

QString ResolveHomePage(const QString& signedMain, const QString& backup, const Prober& probe,
                        const std::function<void(const QString&)>& logLine)
{
    auto log = [&](const QString& line) {
        if (logLine)
            logLine(line);
    };
    auto timed = [&](const QString& address) {
        QElapsedTimer timer;
        timer.start();
        const ProbeAnswer answer = probe(address);
        log(QStringLiteral("GetHttpData elapsed time %1!").arg(timer.elapsed()));
        return answer;
    };
    const ProbeAnswer main = timed(signedMain);
    if (main.reached) {
        // A redirect without an address counts as any other answer.
        if (main.status == 302 && !main.location.isEmpty()) {
            log(QStringLiteral("主地址连接成功!"));
            return main.location;
        }
        return signedMain;
    }
    log(QStringLiteral("主中心连接不通..尝试备中心"));
    if (backup.isEmpty())
        return signedMain;
    const qsizetype q = signedMain.lastIndexOf(QLatin1Char('?'));
    const ProbeAnswer second = timed(backup + (q < 0 ? QString() : signedMain.mid(q)));
    if (second.reached && second.status == 302 && !second.location.isEmpty()) {
        log(QStringLiteral("连接成功!"));
        return second.location;
    }
    return signedMain;
}

void SetAddressProvider(AddressProvider provider)
{
    std::lock_guard lock(injected().lock);
    injected().addresses = std::move(provider);
}

QStringList SystemAddresses()
{
    QStringList list;
    for (const QNetworkInterface& adapter : QNetworkInterface::allInterfaces()) {
        if (adapter.flags() & QNetworkInterface::IsLoopBack)
            continue;
        for (const QNetworkAddressEntry& entry : adapter.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
                list << entry.ip().toString();
                break;
            }
        }
    }
    return list;
}

QString PickLocalIp(const QStringList& addresses)
{
    for (const QString& address : addresses) {
        if (address.startsWith(QStringLiteral("192")) || address.startsWith(QStringLiteral("172")) ||
            address.startsWith(QStringLiteral("10.")))
            return address;
    }
    return addresses.isEmpty() ? QString() : addresses.first();
}

QString GetLocalIp()
{
    AddressProvider provider;
    {
        std::lock_guard lock(injected().lock);
        provider = injected().addresses;
    }
    return PickLocalIp(provider ? provider() : SystemAddresses());
}

QString LtCode(const QString& localIp, qint64 lt, const QString& salt)
{
    return QString::fromLatin1(md5(ansi(localIp + QString::number(lt) + salt)).toUpper());
}

QString AppendOpenKeys(const QString& address, int cashWay, int isOpen, const QString& localIp, qint64 lt,
                       const QString& salt)
{
    QString result = address;
    if (cashWay != 0)
        result += QStringLiteral("&CashWay=1");
    result += QStringLiteral("&IsOpen=%1").arg(isOpen);
    result += QStringLiteral("&LocalIp=%1&lt=%2").arg(localIp).arg(lt);
    result += QStringLiteral("&LTCode=") + LtCode(localIp, lt, salt);
    return result;
}

QByteArray UrlEncode(const QByteArray& text)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(text.size() * 3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')) {
            out += char(byte);
        } else if (byte == ' ' || (byte >= '\t' && byte <= '\r')) {
            out += '+';
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

bool IsVerifyLink(const QString& address)
{
    return address.left(3).toLower() == QLatin1String("vek");
}

QByteArray BuildVerifyBody(const PayCardParams& p, const QString& link, qint64 t, const QString& payKey)
{
    const QByteArray encoded = UrlEncode(ansi(QStringLiteral("http") + link.mid(3)));
    QByteArray body = "domainId=" + ansi(p.domainId) + "&netBarId=" + ansi(p.netbarId) + "&cashier=" +
                      ansi(p.cashier) + "&dutyId=" + ansi(p.dutyId) + "&vek=" + encoded +
                      "&version=51&myruvo=0&t=" + QByteArray::number(t);
    const QByteArray digest = md5(body + "&payKey=" + payKey.toLatin1());
    return body + "&Hash=" + digest;
}

QString VerifyPageAddress(const PayCardParams& p)
{
    return QStringLiteral("http://%1/quessel/front/index.jsp").arg(p.vekServer);
}

QStringList SplitText(const QString& text, QChar separator)
{
    QStringList pieces;
    if (text.isEmpty())
        return pieces;
    if (!text.contains(separator))
        return {text};
    pieces = text.split(separator);
    if (pieces.last().isEmpty())
        pieces.removeLast();
    return pieces;
}

bool ReadPcpSettings(const QString& path, PcpSettings* settings, QString* badSetting)
{
    QSettings ini(path, QSettings::IniFormat);
    const QString salt = ini.value(QStringLiteral("Install/LTCodeSalt")).toString();
    const QString key = ini.value(QStringLiteral("Install/PayKey")).toString();
    auto all = [](const QString& text, int length, auto ok) {
        if (text.size() != length)
            return false;
        for (const QChar c : text)
            if (!ok(c.unicode()))
                return false;
        return true;
    };
    if (!all(salt, 17, [](char16_t c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); })) {
        *badSetting = QStringLiteral("LTCodeSalt");
        return false;
    }
    if (!all(key, 16, [](char16_t c) { return (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9'); })) {
        *badSetting = QStringLiteral("PayKey");
        return false;
    }
    settings->ltCodeSalt = salt;
    settings->payKey = key;
    return true;
}

void SetSettingsPath(const QString& path)
{
    std::lock_guard lock(injected().lock);
    injected().settingsPath = path;
}

QString SettingsPath()
{
    std::lock_guard lock(injected().lock);
    return injected().settingsPath;
}

bool PrintPageText(int pointSize, const QString& text, QPagedPaintDevice* device)
{
    if (text.isEmpty())
        return false;
    std::unique_ptr<QPrinter> printer;
    const QString pdfDir = qEnvironmentVariable("NOMI_RECEIPT_PDF_DIR");
    if (!device && !pdfDir.isEmpty()) {
        // The demo's printer: a PDF file per job.
        printer = std::make_unique<QPrinter>();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdfDir + QStringLiteral("/VekPcp-%1.pdf").arg(QDateTime::currentMSecsSinceEpoch()));
        device = printer.get();
    }
    if (!device) {
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        if (info.isNull())
            return false;
        printer = std::make_unique<QPrinter>(info);
        printer->setDocName(QStringLiteral("VekPcp"));
        device = printer.get();
    }
    QPainter painter;
    if (!painter.begin(device))
        return false;
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(std::max(1, pointSize * device->logicalDpiY() / 72));
    font.setWeight(QFont::Normal);
    painter.setFont(font);
    const QFontMetrics metrics(font, device);
    int y = 0;
    for (const QString& line : SplitText(text, QLatin1Char('\n'))) {
        painter.drawText(0, y + metrics.ascent(), line);
        y += metrics.height();
    }
    painter.end();
    return true;
}

QStringList TrustedOrigins(const PayCardParams& p)
{
    QStringList origins;
    auto add = [&](const QUrl& url) {
        if (!url.isValid() || url.host().isEmpty())
            return;
        const int port = url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
        origins << url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') +
                       QString::number(port);
    };
    add(QUrl(p.mainUrl.trimmed()));
    add(QUrl(p.backupUrl.trimmed()));
    if (!p.vekServer.trimmed().isEmpty())
        add(QUrl(QStringLiteral("http://") + p.vekServer.trimmed()));
    return origins;
}

bool IsTrustedAddress(const QStringList& origins, const QUrl& address)
{
    if (!address.isValid() || address.host().isEmpty() || !address.userInfo().isEmpty())
        return false;
    const QString scheme = address.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    const int port = address.port(scheme == QLatin1String("https") ? 443 : 80);
    return origins.contains(scheme + QStringLiteral("://") + address.host().toLower() + QLatin1Char(':') +
                            QString::number(port));
}

} // namespace nomi::vekpcp
