// This computer's address and the MAC behind an address, from given facts.

#include "drosk/macaddress.h"

#include <QMap>

#include <gtest/gtest.h>

using namespace nomi::drosk;

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

// Answers come from plain fields that each test fills in. A name absent from dns yields an empty
// list, which is how a failed lookup is played.
struct FakeFacts final : NetworkFacts {
    QString name = S("cafe-pc");
    QMap<QString, QList<QString>> dns;
    QList<InterfaceFacts> nics;
    QList<ArpEntry> arp;
    QString hostName() const override { return name; }
    QList<QString> lookupIpv4(const QString& n) const override { return dns.value(n); }
    QList<InterfaceFacts> interfaces() const override { return nics; }
    QList<ArpEntry> arpTable() const override { return arp; }
};

class MacAddress : public ::testing::Test {
protected:
    FakeFacts facts;
    void SetUp() override { setNetworkFacts(&facts); }
    // The facts object dies with the fixture, so the registered pointer has to go first; a later
    // call would otherwise reach a destroyed object.
    void TearDown() override { setNetworkFacts(nullptr); }
    // The two flags read as up and loopback: lo is true/true, the eth of the next test true/false
    // and its down entry false/false.
    InterfaceFacts lo() { return {true, true, QByteArray(6, '\0'), {S("127.0.0.1")}}; }
};

TEST_F(MacAddress, LoopbackOnlyGivesNoMac)
{
    facts.dns[S("cafe-pc")] = {S("127.0.1.1")}; // a Debian host name
    facts.nics = {lo()};
    EXPECT_EQ(GetLocalIP(), S("127.0.0.1"));
    EXPECT_EQ(GetMacAddress(GetLocalIP()), S("000000000000"));
}

TEST_F(MacAddress, LocalAddressFromLookupThenInterfaces)
{
    const InterfaceFacts eth{true, false, QByteArray::fromHex("0A0B0C000E0F"), {S("192.168.1.20")}};
    const InterfaceFacts down{false, false, QByteArray::fromHex("AABBCCDDEEFF"), {S("10.9.9.9")}};
    // The down entry stands before eth, so taking the first non-loopback address without looking
    // at the up flag would give 10.9.9.9.
    facts.nics = {lo(), down, eth};
    facts.dns[S("cafe-pc")] = {S("127.0.1.1")};
    EXPECT_EQ(GetLocalIP(), S("192.168.1.20"));
    facts.dns[S("cafe-pc")] = {S("127.0.1.1"), S("172.16.0.5")};
    EXPECT_EQ(GetLocalIP(), S("172.16.0.5"));
    // The zero byte stays in its place.
    EXPECT_EQ(GetMacAddress(S("192.168.1.20")), S("0A0B0C000E0F"));
}

TEST_F(MacAddress, MacFromTheArpTable)
{
    // The last field tells whether the entry is complete. The third entry is complete but has five
    // zero bytes of six and is refused; the second has three, spread out, and passes.
    facts.arp = {{S("192.168.1.1"), QByteArray::fromHex("001122334455"), false},
                 {S("192.168.1.2"), QByteArray::fromHex("00AA00BB00CC"), true},
                 {S("192.168.1.3"), QByteArray::fromHex("000000000011"), true}};
    EXPECT_EQ(GetMacAddress(S("192.168.1.1")), S("000000000000")); // incomplete
    EXPECT_EQ(GetMacAddress(S("192.168.1.2")), S("00AA00BB00CC"));
    EXPECT_EQ(GetMacAddress(S("192.168.1.3")), S("000000000000")); // four zero bytes
    EXPECT_EQ(GetMacAddress(S("192.168.1.9")), S("000000000000"));
}

TEST_F(MacAddress, UnparsableAddressesGiveNoMac)
{
    facts.nics = {{true, false, QByteArray::fromHex("0A0B0C0D0E0F"), {S("0.0.0.0")}}};
    for (const char* address : {"", "0.0.0.0", "abc", "1.2.3", "1.2.3.256", "1.2.3.4.5", "::1"}) {
        QString mac;
        // GetMacByIP reports the failure in its return value, while GetMacAddress turns the same
        // failure into twelve zeros.
        EXPECT_FALSE(GetMacByIP(S(address), &mac)) << address;
        EXPECT_EQ(GetMacAddress(S(address)), S("000000000000")) << address;
    }
}

TEST_F(MacAddress, ResolveHost)
{
    facts.dns[S("center.example")] = {S("10.1.2.3"), S("10.1.2.4")};
    // A dotted address comes back as it is, although dns has no entry for it; a name gives the
    // first of its addresses.
    EXPECT_EQ(ResolveHost(S("192.168.7.7")), S("192.168.7.7"));
    EXPECT_EQ(ResolveHost(S("center.example")), S("10.1.2.3"));
    EXPECT_EQ(ResolveHost(S("nowhere.example")), QString());
    EXPECT_EQ(ResolveHost(QString()), QString());
}

} // namespace
