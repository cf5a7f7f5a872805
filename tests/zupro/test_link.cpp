// The update-service link: splitting received bytes into packets, the
// command processor, and the socket against the simulated service.

#include "zupro_fixture.h"

#include "sim/update/updatesimulator.h"
#include "zupro/clientsocket.h"
#include "zupro/packet.h"
#include "zupro/packetparser.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <stdexcept>

#include <memory>
#include <vector>

using namespace nomi::zupro;
using namespace nomi::zupro::testing;

namespace {

// A parser whose processor records each packet's command and size.
struct RecordingParser {
    // The order of these members matters: the processor is built from the log and the parser from
    // the processor, and destruction runs in reverse, so the folder holding the log file goes
    // last.
    QTemporaryDir dir;
    CZuproLog log;
    CCommandProcessor processor{log};
    CPacketParser parser{processor};
    std::vector<std::pair<int, std::size_t>> packets;
    // Holds one packet of the largest size. Receive does not check the space left, so a test must
    // keep fill plus the new bytes within kMaxPacketSize.
    std::unique_ptr<char[]> buffer{new char[kMaxPacketSize]};
    std::size_t fill = 0;

    RecordingParser()
    {
        // Commands 1 to 3 are recorded; 4 is left without a handler so that tests can reach the
        // processor's default one. The handlers capture this, so the object must stay where it was
        // built.
        log.Open(dir.filePath(QStringLiteral("Zupro.log")));
        for (std::uint16_t c : {1, 2, 3})
            processor.SetHandler(c, [this, c](const char*, std::size_t n) { packets.emplace_back(c, n); });
    }
    // Appends bytes as one receive and runs the parser test.
    bool Receive(const QByteArray& bytes)
    {
        std::memcpy(buffer.get() + fill, bytes.constData(), std::size_t(bytes.size()));
        fill += std::size_t(bytes.size());
        // Fewer bytes than a header count as accepted and wait for the next receive. Test also
        // changes fill: it takes off what it has used, so the next receive is appended right after
        // any unfinished packet.
        return fill < kHeaderSize || parser.Test(buffer.get(), fill);
    }
    QByteArray Log()
    {
        QFile f(dir.filePath(QStringLiteral("Zupro.log")));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
};

// Writes the length field by hand, low byte first from offset 3, so a header can announce a
// payload that does not follow. 5242870 (0x4FFFF6) becomes F6 FF 4F 00.
QByteArray Header(std::uint16_t command, std::uint32_t length)
{
    QByteArray h = MakePacket(command);
    for (int i = 0; i < 4; ++i)
        h[3 + i] = char((length >> (8 * i)) & 0xff);
    return h;
}

} // namespace

TEST(ZuproParser, ReceivesSplitIntoPackets)
{
    // The expected sizes include the 11-byte header: 11 + 8 = 19 for the list, and 11 + 260 for
    // the path field + 4 = 275 for the file.
    const QByteArray list = MakePacket(2, "||list||");
    const QByteArray ping = MakePacket(1);
    const QByteArray file = MakePacket(3, MakePathField("a.txt") + "data");
    const struct {
        const char* name;
        QList<QByteArray> receives;
        std::vector<std::pair<int, std::size_t>> expected;
    } cases[] = {
        {"two packets in one receive", {list + file}, {{2, 19}, {3, 275}}},
        {"header-only packet after another", {list + ping}, {{2, 19}, {1, 11}}},
        {"split inside the header", {file.left(5), file.mid(5)}, {{3, 275}}},
        {"split inside the payload", {file.left(100), file.mid(100, 100), file.mid(200)}, {{3, 275}}},
        {"packet and a half, then the rest", {list + file.left(20), file.mid(20) + ping}, {{2, 19}, {3, 275}, {1, 11}}},
    };
    for (const auto& c : cases) {
        RecordingParser p;
        for (const QByteArray& r : c.receives)
            ASSERT_TRUE(p.Receive(r)) << c.name;
        EXPECT_EQ(p.packets, c.expected) << c.name;
        // Nothing may be left over. In the last case the first receive is 39 bytes: the 19-byte
        // list is taken and 20 bytes stay, then 255 + 11 more complete the file and the ping.
        EXPECT_EQ(p.fill, 0u) << c.name;
    }
}

TEST(ZuproParser, PacketSizeLimit)
{
    {
        // The largest packet: 5,242,869 payload bytes.
        RecordingParser p;
        QByteArray packet = Header(3, 5242869);
        packet.append(QByteArray(5242869, 'x'));
        ASSERT_TRUE(p.Receive(packet));
        ASSERT_EQ(p.packets.size(), 1u);
        EXPECT_EQ(p.packets[0].second, kMaxPacketSize);
    }
    // One more byte, or a length that would wrap round when the header is
    // added, is refused at the header and the buffer dropped.
    for (std::uint32_t length : {5242870u, 0xFFFFFFFFu, 0xFFFFFFF5u}) {
        RecordingParser p;
        // Added to the 11-byte header in 32 bits, 0xFFFFFFFF would give 10 and 0xFFFFFFF5 would
        // give 0, both seemingly within the limit; 5242870 gives 5242881, one byte over it.
        EXPECT_FALSE(p.Receive(MakePacket(1) + Header(2, length))) << length;
        EXPECT_EQ(p.fill, 0u) << length;
        EXPECT_EQ(p.packets.size(), 1u) << length;  // the ping before it was taken
    }
}

TEST(ZuproParser, ProcessorLogsUnknownCommandsAndExceptions)
{
    RecordingParser p;
    // Replaces the recording handler of command 3, which is why packets must still be empty at the
    // end. The exception must not leave Process: it becomes a false result and a log line.
    p.processor.SetHandler(3, [](const char*, std::size_t) { throw std::runtime_error("boom"); });
    EXPECT_FALSE(p.processor.Process(nullptr, 11));
    const QByteArray four = MakePacket(4, "x");
    EXPECT_FALSE(p.processor.Process(four.constData(), std::size_t(four.size())));
    const QByteArray three = MakePacket(3, "x");
    EXPECT_FALSE(p.processor.Process(three.constData(), std::size_t(three.size())));
    EXPECT_TRUE(p.packets.empty());
    const QByteArray log = p.Log();
    // The match is exact to the line ends: this message carries a newline of its own before the
    // one that ends the log line.
    EXPECT_TRUE(log.contains(" CCommandProcessor::DefaultHandle.\n\r\n"));
    EXPECT_TRUE(log.contains(" CommandProcessor::Process - Unknown Exception.\r\n"));
}

// The socket against the service on loopback, with the service's ways of
// cutting and merging what it sends.
TEST(ZuproSocket, RepliesArriveWholeHoweverTheyAreSent)
{
    EnsureApp();
    const struct {
        const char* name;
        std::function<void(nomi::sim::UpdateSimulator&)> setup;
        std::vector<int> expected;  // commands handled, in order
    } cases[] = {
        {"plain", [](nomi::sim::UpdateSimulator&) {}, {2, 3}},
        {"one-byte writes", [](nomi::sim::UpdateSimulator& s) { s.SetOneByteWrites(true); }, {2, 3}},
        {"merged with a header-only packet", [](nomi::sim::UpdateSimulator& s) { s.SetMergedPackets(true); }, {2, 1, 3, 1}},
        {"command 4 first", [](nomi::sim::UpdateSimulator& s) { s.SetCommand4(true); }, {2, 3}},
    };
    for (const auto& c : cases) {
        nomi::sim::UpdateSimulator sim;
        sim.SetFiles(0, {{"pub/a.txt", QByteArray(3000, 'a'), {}, 0, 0, {}}});
        c.setup(sim);
        ASSERT_TRUE(sim.Listen());
        RecordingParser p;
        std::vector<int> handled;
        // These handlers take the place of the recording ones, since only the order of the
        // commands matters here.
        for (std::uint16_t cmd : {1, 2, 3})
            p.processor.SetHandler(cmd, [&handled, cmd](const char*, std::size_t) { handled.push_back(cmd); });
        // Declared after the parser and the log it refers to, so it is destroyed before them.
        CClientSocket socket(p.parser, p.log);
        p.parser.SetConnectionNotice([&] {
            // Two requests queued at once go out in order.
            socket.Send(MakePacket(2));
            socket.Send(MakePacket(3, MakePathField("pub/a.txt")));
        });
        socket.Connect(QStringLiteral("127.0.0.1"), sim.Port());
        // Waits for the count only; the comparison after it checks the order. In the merged case a
        // command 1 packet follows each reply, hence 2, 1, 3, 1.
        EXPECT_TRUE(WaitFor([&] { return handled.size() >= c.expected.size(); })) << c.name;
        EXPECT_EQ(handled, c.expected) << c.name;
        ASSERT_EQ(sim.Requests().size(), 2) << c.name;
        EXPECT_EQ(sim.Requests()[0].command, 2);
        EXPECT_EQ(sim.Requests()[1].path, QByteArray("pub/a.txt"));
        // Command 4 has no handler, so it never shows in handled; only the log proves it arrived.
        // Both replies still came, so an unknown command does not end the link.
        if (QByteArray(c.name) == "command 4 first") {
            EXPECT_TRUE(p.Log().contains("DefaultHandle"));
        }
    }
}

// The link can end from either side: a header announcing one byte too many makes the client close
// it, while in the other case the service hangs up. Each leaves its own line in the log.
TEST(ZuproSocket, FaultsCloseTheLink)
{
    EnsureApp();
    const struct {
        const char* name;
        std::function<void(nomi::sim::UpdateSimulator&)> setup;
        const char* logged;
    } cases[] = {
        {"oversize header", [](nomi::sim::UpdateSimulator& s) { s.SetOversizeHeader(5242870); }, "CClientSocket::OnClose"},
        {"close after one packet", [](nomi::sim::UpdateSimulator& s) { s.SetCloseAfter(1); },
         "OnReceive - Server Disconnected."},
    };
    for (const auto& c : cases) {
        nomi::sim::UpdateSimulator sim;
        c.setup(sim);
        ASSERT_TRUE(sim.Listen());
        RecordingParser p;
        CClientSocket socket(p.parser, p.log);
        bool closed = false;
        // Connected before the link is opened, so that the signal cannot be missed.
        QObject::connect(&socket, &CClientSocket::closed, [&] { closed = true; });
        p.parser.SetConnectionNotice([&] { socket.Send(MakePacket(2)); });
        socket.Connect(QStringLiteral("127.0.0.1"), sim.Port());
        EXPECT_TRUE(WaitFor([&] { return closed; })) << c.name;
        EXPECT_FALSE(socket.IsConnected());
        EXPECT_TRUE(p.Log().contains(c.logged)) << c.name << "\n" << p.Log().constData();
    }
}
