#pragma once
// This computer's IPv4 address, a host's address by name and the hardware
// address behind an IPv4 address, sent with every login. What the system
// knows comes through NetworkFacts, so tests give their own.

#include <QByteArray>
#include <QList>
#include <QString>


namespace nomi::drosk {

struct InterfaceFacts {
    bool up = false;
    bool loopback = false;
    QByteArray hardwareAddress;   // raw bytes, empty when none
    QList<QString> ipv4Addresses; // dotted
};

struct ArpEntry {
    QString address;              // dotted
    QByteArray hardwareAddress;   // raw bytes
    bool complete = false;
};

class NetworkFacts {
public:
    virtual ~NetworkFacts() = default;
    virtual QString hostName() const = 0;
    // The IPv4 addresses a name resolves to, in the resolver's order.
    virtual QList<QString> lookupIpv4(const QString& name) const = 0;
    virtual QList<InterfaceFacts> interfaces() const = 0;
    virtual QList<ArpEntry> arpTable() const = 0;
};

// The facts the module uses: the system's (the resolver, the network
// interfaces and /proc/net/arp) unless a test set its own; the module does
// not own what is set.
const NetworkFacts& networkFacts();
void setNetworkFacts(const NetworkFacts* facts);

// The first non-loopback IPv4 address of the host name's lookup, else of a
// network interface that is up, else "127.0.0.1" (a host name that maps to
// 127.0.1.1 is passed over).
QString GetLocalIP();
// A dotted address as it is; else the name's first IPv4 address, empty when
// it does not resolve.
QString ResolveHost(const QString& name);
// 12 upper-case hex digits of the hardware address, "000000000000" when the
// address is empty or none is found.
QString GetMacAddress(const QString& address);
// The hardware address of our own interface holding the address, else its
// complete entry in the ARP table. Fails for an address that does not
// parse or is 0, and for an answer whose first four bytes are zero.
bool GetMacByIP(const QString& address, QString* mac);

} // namespace nomi::drosk
