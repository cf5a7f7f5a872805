#pragma once
// The pay-card dialog's parameters and the addresses it builds, apart from
// its window: reading the VekPayCard element, signing the home page, the
// center probe with its fall-back, the local address, the verify request of
// a "vek" link, the platform's settings (VekPcp.ini) and the print of a
// page's text.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>

class QPagedPaintDevice;

namespace nomi::vekpcp {

// The element's attributes (8-bit texts as Nomi wrote them) and the two
// center addresses.
struct PayCardParams {
    QString domainId, cashId, casherPwd, netbarId, cashier, dutyId, vekServer;
    QString mainUrl, backupUrl;
};

// The platform's signing settings.
struct PcpSettings {
    QString ltCodeSalt; // 17 lower-case letters or digits
    QString payKey;     // 16 upper-case hexadecimal digits
};

enum class XmlResult { Ok, BadXml, NoNode };

// Reads the element. `logLine` receives the lines to log (may be empty).
XmlResult ParsePayCardXml(const QString& xml, PayCardParams* params,
                          const std::function<void(const QString&)>& logLine = {});

// Seconds since 1970 (tests inject their own clock; null: the system's).
void SetPcpClock(std::function<qint64()> clock);
qint64 PcpNow();

// The main address with the signing keys (unchanged when it carries
// "userId").
QString SignHomePage(const PayCardParams& params, qint64 serial);

// One probe of a center address: whether an HTTP answer came, its status
// and its Location header.
struct ProbeAnswer {
    bool reached = false;
    int status = 0;
    QString location;
};
using Prober = std::function<ProbeAnswer(const QString& address)>;
// The time-outs of the probe in milliseconds (resolve, connect, send,
// receive); tests shorten them.
struct ProbeTimeouts {
    int resolveMs = 0, connectMs = 60000, sendMs = 30000, receiveMs = 30000;
};
void SetProbeTimeouts(const ProbeTimeouts& timeouts);
// A GET without following redirects, GBK address; setting `cancel` (from
// another thread) ends it early as unreached.
ProbeAnswer HttpProbe(const QString& address, const std::atomic<bool>* cancel = nullptr);
// The address to open: the main center's redirect, else (main unreachable)
// the backup center's redirect for the same query, else the signed address.
QString ResolveHomePage(const QString& signedMain, const QString& backup, const Prober& probe,
                        const std::function<void(const QString&)>& logLine = {});

// The first IPv4 address of each adapter in system order, loopback left
// out (tests inject their own list).
using AddressProvider = std::function<QStringList()>;
void SetAddressProvider(AddressProvider provider);
QStringList SystemAddresses();
// The first address beginning with "192", "172" or "10.", else the first.
QString PickLocalIp(const QStringList& addresses);
QString GetLocalIp();

// The home page's own keys: CashWay, IsOpen, LocalIp, lt and LTCode.
QString AppendOpenKeys(const QString& address, int cashWay, int isOpen, const QString& localIp, qint64 lt,
                       const QString& salt);
QString LtCode(const QString& localIp, qint64 lt, const QString& salt);

// Letters and digits kept, white space "+", every other byte "%XX"; the
// whole text, however long.
QByteArray UrlEncode(const QByteArray& text);
// The verify request of a "vek" link, signed with the pay key.
QByteArray BuildVerifyBody(const PayCardParams& params, const QString& link, qint64 t, const QString& payKey);
// Whether an address is a verify link ("vek" in any letter case).
bool IsVerifyLink(const QString& address);
QString VerifyPageAddress(const PayCardParams& params);

QStringList SplitText(const QString& text, QChar separator);

// Reads [Install] of the file; false with the name of the first missing or
// malformed setting.
bool ReadPcpSettings(const QString& path, PcpSettings* settings, QString* badSetting);
// NomiBin/VekPcp.ini (the folder of the library; tests set their own).
void SetSettingsPath(const QString& path);
QString SettingsPath();

// Prints the lines of the text in "宋体" at the point size on the device;
// false for an empty text. Null device: the default printer (false without
// one).
bool PrintPageText(int pointSize, const QString& text, QPagedPaintDevice* device = nullptr);

// Whether a page's address lies on one of the origins (scheme, host and
// port) of the centers or the verify host.
QStringList TrustedOrigins(const PayCardParams& params);
bool IsTrustedAddress(const QStringList& origins, const QUrl& address);

} // namespace nomi::vekpcp
