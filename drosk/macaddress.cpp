/*
 * Finds this computer's IPv4 address, resolves host names and turns an IPv4 address into its
 * hardware address as hex text. The lookups go through networkFacts(), which gives either the
 * object last set or the system's own facts, so the functions after it touch no system source
 * directly. GetMacAddress wraps GetMacByIP, which tries the local interfaces before the ARP table
 * and matches addresses as dotted text. No result is kept here between calls.
 */
#include "drosk/macaddress.h"

#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QRegularExpression>

namespace nomi::drosk {

namespace {

class SystemNetworkFacts final : public NetworkFacts {
public:
    QString hostName() const override { return QHostInfo::localHostName(); }

    QList<QString> lookupIpv4(const QString& name) const override
    {
        QList<QString> out;
        for (const QHostAddress& a : QHostInfo::fromName(name).addresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol)
                out << a.toString();
        return out;
    }

    QList<InterfaceFacts> interfaces() const override
    {
        QList<InterfaceFacts> out;
        for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
            InterfaceFacts f;
            f.up = i.flags().testFlag(QNetworkInterface::IsUp);
            f.loopback = i.flags().testFlag(QNetworkInterface::IsLoopBack);
            // Without its colons "02:00:5E:10:00:01" decodes to six raw bytes; an interface
            // without a hardware address gives an empty array.
            f.hardwareAddress = QByteArray::fromHex(i.hardwareAddress().toLatin1().replace(':', ""));
            for (const QNetworkAddressEntry& e : i.addressEntries())
                if (e.ip().protocol() == QAbstractSocket::IPv4Protocol)
                    f.ipv4Addresses << e.ip().toString();
            out << f;
        }
        return out;
    }

    QList<ArpEntry> arpTable() const override
    {
        // "IP address  HW type  Flags  HW address  Mask  Device", one line
        // per entry after the heading; flag 0x2 marks a complete entry.
        QList<ArpEntry> out;
        QFile file(QStringLiteral("/proc/net/arp"));
        if (!file.open(QIODevice::ReadOnly))
            return out;
        file.readLine();
        while (!file.atEnd()) {
            // The columns are padded with runs of spaces; simplified() cuts them to one, so that
            // the fields keep fixed places: 0 address, 2 flags, 3 hardware address.
            const QList<QByteArray> parts = file.readLine().simplified().split(' ');
            if (parts.size() < 4)
                continue;
            ArpEntry e;
            e.address = QString::fromLatin1(parts[0]);
            // Base 16 accepts the "0x" in front. Other flags may be set beside this one, so the
            // bit is masked out: "0x6" counts as complete too.
            e.complete = (parts[2].toUInt(nullptr, 16) & 0x2) != 0;
            e.hardwareAddress = QByteArray::fromHex(QByteArray(parts[3]).replace(':', ""));
            out << e;
        }
        return out;
    }
};

// Null means the system's facts. An object set here must outlive its use, as only the pointer is
// kept.
const NetworkFacts* g_facts = nullptr;

// A dotted IPv4 address of four decimal numbers, as a 32-bit value.
bool parseDotted(const QString& text, quint32* value)
{
    static const QRegularExpression dotted(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const auto m = dotted.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    quint32 v = 0;
    for (int i = 1; i <= 4; ++i) {
        const int part = m.captured(i).toInt();
        // The pattern lets three digits through, so 256 to 999 are refused here.
        if (part > 255)
            return false;
        v = (v << 8) | static_cast<quint32>(part);
    }
    *value = v;
    return true;
}

bool isLoopback(const QString& dotted)
{
    return dotted.startsWith(QLatin1String("127."));
}

} // namespace

const NetworkFacts& networkFacts()
{
    static const SystemNetworkFacts system;
    return g_facts ? *g_facts : system;
}

void setNetworkFacts(const NetworkFacts* facts)
{
    g_facts = facts;
}

QString GetLocalIP()
{
    const NetworkFacts& facts = networkFacts();
    const QString name = facts.hostName();
    if (!name.isEmpty()) {
        for (const QString& a : facts.lookupIpv4(name))
            if (!isLoopback(a))
                return a;
    }
    // Reached when the host name is empty, does not resolve or has loopback addresses only.
    for (const InterfaceFacts& i : facts.interfaces()) {
        if (!i.up || i.loopback)
            continue;
        for (const QString& a : i.ipv4Addresses)
            if (!isLoopback(a))
                return a;
    }
    return QStringLiteral("127.0.0.1");
}

QString ResolveHost(const QString& name)
{
    quint32 value = 0;
    if (parseDotted(name, &value))
        return name.trimmed();
    if (name.trimmed().isEmpty())
        return {};
    const QList<QString> found = networkFacts().lookupIpv4(name.trimmed());
    return found.isEmpty() ? QString() : found.first();
}

bool GetMacByIP(const QString& address, QString* mac)
{
    quint32 value = 0;
    if (!parseDotted(address, &value) || value == 0)
        return false;
    const QString dotted = QHostAddress(value).toString();
    QByteArray hardware;
    for (const InterfaceFacts& i : networkFacts().interfaces()) {
        if (i.ipv4Addresses.contains(dotted)) {
            hardware = i.hardwareAddress;
            // The first interface holding the address decides. If it has no hardware address, the
            // ARP table is still asked.
            break;
        }
    }
    if (hardware.isEmpty()) {
        for (const ArpEntry& e : networkFacts().arpTable()) {
            if (e.complete && e.address == dotted) {
                hardware = e.hardwareAddress;
                break;
            }
        }
    }
    // 00 00 00 00 12 34 is refused, and so is a shorter address made up of zeros alone, while 00
    // 00 01 passes. On failure `mac` keeps its old content.
    if (hardware.isEmpty() || (hardware.size() >= 4 && hardware.left(4) == QByteArray(4, '\0')) ||
        (hardware.size() < 4 && hardware.count('\0') == hardware.size()))
        return false;
    *mac = QString::fromLatin1(hardware.toHex().toUpper());
    return true;
}

QString GetMacAddress(const QString& address)
{
    QString mac;
    if (address.isEmpty() || !GetMacByIP(address, &mac))
        return QStringLiteral("000000000000");
    return mac;
}

} // namespace nomi::drosk
