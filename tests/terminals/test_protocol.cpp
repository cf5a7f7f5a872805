// The packet layer without a socket: the bytes of every command sent, the
// framer's handling of split, joined and malformed streams, the readers of
// received records and the version comparison.

#include <gtest/gtest.h>

#include <QBuffer>

#include <functional>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "terminals/bufferprocess.h"
#include "terminals/lantorcommands.h"
#include "terminals/lantorpacket.h"
#include "terminals/lantorrecords.h"
#include "terminals/neighbours.h"
#include "terminals/versioncompare.h"

#include "platform/text/codepage.h"

using namespace nomi::terminals;

namespace {

// The array gets its four bytes before the value is written at offset 0, so a Field built from it
// compares exactly four payload bytes.
QByteArray le32(qint32 v)
{
    QByteArray b(4, '\0');
    writeInt32(b, 0, v);
    return b;
}

// leftJustified with truncation gives exactly width bytes: bytes("PC012", 9) is five letters and
// four zeros, and a longer text would be cut. The text is read up to its first zero byte, so the
// tables build values with zeros inside from an explicit size instead.
QByteArray bytes(const char* s, int width)
{
    QByteArray b(s);
    return b.leftJustified(width, '\0', true);
}

// The size of value decides how many bytes are compared, so a text padded to its full width also
// checks the zeros after it. Payload bytes that no Field covers are not compared.
struct Field {
    int offset; // within the payload
    QByteArray value;
};

// payloadLength stands for two things that must agree: the length declared in the header and the
// packet's size less kHeaderSize. An empty fields list leaves just the size and the header to be
// checked, as in the forced check-out case.
struct SentCase {
    const char* name;
    QByteArray packet;
    quint8 command;
    int payloadLength;
    quint16 parameter;
    std::vector<Field> fields;
};

// Both texts are shorter than their fields, so the zero padding shows in the expected bytes. The
// hour, minute and second of kTime have one digit, so "09:05:07" also checks their leading zeros.
const TerminalAddress kAddr{QStringLiteral("PC012"), QStringLiteral("192.168.10.112")};
const QDateTime kTime(QDate(2024, 5, 17), QTime(9, 5, 7));

// 9 + 16 = 25 bytes, which is why what follows an address block in the table starts at offset 25,
// such as the 4321 of the logoff case.
QByteArray addr()
{
    return bytes("PC012", 9) + bytes("192.168.10.112", 16);
}

// Pairs packets from the real builders with expected values written out by hand. A change to a
// payload's layout has to be repeated here in the length and in the offset of what follows the
// changed field.
std::vector<SentCase> sentCases()
{
    // 32 characters fill the login's first field completely: no zero ends it, and the version text
    // follows directly at offset 32.
    const QByteArray cred("0123456789ABCDEF0123456789ABCDEF");
    // Some values differ from the arguments. The terminal message is trimmed and its quote
    // doubled, while "%s" stays as it is. 70000 does not fit the 16-bit parameter and becomes
    // 70000 - 65536 = 4464. A restart differs from a shutdown by parameter 99. Terminal messages
    // put the IP before the term id, in narrower fields than the address block: 12 + 15 = 27, then
    // 27 + 8 = 35 for the time. Volume starts with 0 for one terminal or 1 for all, and its level,
    // 40 or 0x28, is the last byte, at 1 + 9 + 16 + 1 = 27.
    return {
        {"heartbeat", lantor::Heartbeat(), 7, 0, 0, {}},
        {"capture", lantor::CaptureScreen(kAddr), 13, 25, 0, {{0, addr()}}},
        {"upload log", lantor::UploadLog(kAddr), 14, 25, 0, {{0, addr()}}},
        {"logoff", lantor::Logoff(kAddr, 4321, 2), 36, 33, 0, {{0, addr()}, {25, le32(4321)}, {29, le32(2)}}},
        {"register", lantor::Register(), 64, 95, 0, {{0, bytes("Nomi", 52)}, {52, bytes("QVK", 43)}}},
        {"request terminals", lantor::RequestTerminals(), 65, 0, 0, {}},
        {"terminal message",
         lantor::TerminalMessage(kAddr, 77, QStringLiteral("  it's %s time "), kTime, 3),
         67, 334, 0,
         {{0, le32(1)},
          {4, le32(-1)},
          {8, le32(77)},
          {12, bytes("192.168.10.112", 15)},
          {27, bytes("PC012", 8)},
          {35, bytes("2024-05-17 09:05:07", 20)},
          {55, bytes("it''s %s time", 255)},
          {310, le32(3)},
          {314, QByteArray(8, '\0')},
          {322, le32(1)},
          {326, QByteArray(8, '\0')}}},
        {"forced check-out", lantor::TerminalMessage(kAddr, 77, QStringLiteral("bye"), kTime, 3, 999), 67, 334, 999, {}},
        {"login", lantor::Login(cred, QStringLiteral("3, 0, 0, 1")), 71, 52, 0, {{0, cred}, {32, bytes("3, 0, 0, 1", 20)}}},
        {"config changed", lantor::ConfigChanged(), 74, 0, 0, {}},
        {"bundle notice cut to 16 bits", lantor::BundleTimeNotice(kAddr, 70000), 75, 25, 4464, {{0, addr()}}},
        {"request PC classes", lantor::RequestPCClasses(), 81, 0, 0, {}},
        {"shutdown", lantor::Shutdown(kAddr, false), 85, 25, 0, {{0, addr()}}},
        {"restart", lantor::Shutdown(kAddr, true), 85, 25, 99, {{0, addr()}}},
        {"broadcast",
         lantor::BroadcastMessage(2, QStringLiteral("hello"), kTime, 3),
         86, 338, 0,
         {{0, le32(-1)},
          {4, QByteArray(31, '\0')},
          {35, bytes("2024-05-17 09:05:07", 20)},
          {55, bytes("hello", 255)},
          {310, le32(3)},
          {314, le32(1)},
          {318, le32(0)},
          {322, le32(1)},
          {326, QByteArray(8, '\0')},
          {334, le32(2)}}},
        {"refresh terminal", lantor::RefreshTerminal(QStringLiteral("PC012")), 93, 5, 0, {{0, QByteArray("PC012")}}},
        {"power on", lantor::PowerOn(kAddr), 94, 25, 0, {{0, addr()}}},
        {"refresh user terminal", lantor::RefreshUserTerminal(kAddr), 97, 25, 0, {{0, addr()}}},
        {"check-in notice", lantor::CheckInNotice(kAddr), 98, 25, 0, {{0, addr()}}},
        {"unlock", lantor::Unlock(kAddr, QStringLiteral("pw")), 99, 61, 0, {{0, addr()}, {25, le32(0)}, {29, bytes("pw", 32)}}},
        {"notice request", lantor::NoticeRequest(0), 101, 4, 0, {{0, le32(0)}}},
        {"notice confirmed", lantor::NoticeRequest(1), 101, 4, 0, {{0, le32(1)}}},
        {"real-name logout", lantor::RealNameLogout(QStringLiteral("PC012"), QStringLiteral("192.168.10.112"), 55), 102, 29, 0,
         {{0, addr()}, {25, le32(55)}}},
        {"volume one", lantor::Volume(&kAddr, 40), 112, 28, 0,
         {{0, QByteArray(1, '\0')}, {1, bytes("PC012", 9)}, {10, bytes("192.168.10.112", 16)}, {26, QByteArray("\0\x28", 2)}}},
        {"volume all", lantor::Volume(nullptr, 70), 112, 28, 0, {{0, QByteArray(1, '\1')}, {1, QByteArray(26, '\0')}, {27, QByteArray("\x46")}}},
    };
}

} // namespace

TEST(TerminalCommandsSent, EveryCommandByteExact)
{
    for (const SentCase& c : sentCases()) {
        SCOPED_TRACE(c.name);
        // This has to be an ASSERT: the header is read below through a bare pointer that carries
        // no size. A failure ends the whole test, so the cases after it are not run.
        ASSERT_EQ(c.packet.size(), kHeaderSize + c.payloadLength);
        const PacketHeader h = PacketHeader::read(c.packet.constData());
        EXPECT_EQ(h.marker, 1);
        EXPECT_EQ(h.length, quint32(c.payloadLength));
        EXPECT_EQ(h.command, c.command);
        EXPECT_EQ(h.parameter, c.parameter);
        // Bytes 8 to 23 are the rest of the 24-byte header and must go out as zeros.
        EXPECT_EQ(c.packet.mid(8, 16), QByteArray(16, '\0')) << "reserved header bytes";
        // mid() returns fewer bytes when a field reaches past the packet's end, so a wrong offset
        // shows as a mismatch. Hex keeps zero bytes visible in the failure text.
        for (const Field& f : c.fields)
            EXPECT_EQ(c.packet.mid(kHeaderSize + f.offset, f.value.size()).toHex(), f.value.toHex())
                << "at payload offset " << f.offset;
    }
}

// Looks at the raw bytes without PacketHeader::read, which could hide a wrong byte order if
// writing and reading shared it. 99 is 0x63, and the low byte comes first, at packet offset 6.
TEST(TerminalCommandsSent, RestartParameterBytes)
{
    const QByteArray p = lantor::Shutdown(kAddr, true);
    EXPECT_EQ(quint8(p[6]), 0x63);
    EXPECT_EQ(quint8(p[7]), 0x00);
}

TEST(TerminalCommandsSent, TextsAreCutToTheirFields)
{
    // a 300-character message is cut to 255 bytes; a GBK text keeps its bytes
    const QByteArray msg = lantor::TerminalMessage(kAddr, 0, QString(300, QLatin1Char('x')), kTime, 1);
    // The text takes all 255 bytes of its field, so no zero ends it.
    EXPECT_EQ(msg.mid(kHeaderSize + 55, 255), QByteArray(255, 'x'));
    // The number directly behind the text, at 55 + 255 = 310, is intact, so the cut text did not
    // run over into it.
    EXPECT_EQ(msg.mid(kHeaderSize + 310, 4), le32(1));

    // term id at most 8 bytes, IP at most 15: the field's last byte stays zero
    const QByteArray block = addressBlock({QStringLiteral("ABCDEFGHIJ"), QStringLiteral("1234567890123456789")});
    // The explicit size 9 keeps the closing zero in the expected value; without it the array would
    // end at the "H".
    EXPECT_EQ(block.left(9), QByteArray("ABCDEFGH\0", 9));
    EXPECT_EQ(block.mid(9, 16), QByteArray("123456789012345\0", 16));

    const QByteArray chinese = addressBlock({QStringLiteral("网吧一"), QString()});
    // Three characters of two bytes each give 6 bytes, which fit the 8 that a term id may use, so
    // nothing is cut here.
    EXPECT_EQ(chinese.left(6), nomi::platform::toAnsi(QStringLiteral("网吧一")));

    // the unlock password field holds at most 32 bytes
    const QByteArray unlock = lantor::Unlock(kAddr, QString(40, QLatin1Char('p')));
    EXPECT_EQ(unlock.mid(kHeaderSize + 29, 32), QByteArray(32, 'p'));
    // 25 bytes of address, 4 of number and 32 of password make 61: a password that is too long
    // does not lengthen the packet.
    EXPECT_EQ(unlock.size(), kHeaderSize + 61);
}

// ---- framer ----

namespace {

// Records what the framer hands over, in order, and can be told to fail on one command so that the
// framer's handling of exceptions can be tested.
struct Collector : IPacketHandler {
    QList<QByteArray> packets;
    bool throwOn = false;
    bool Process(const char* packet, int length) override
    {
        // A deep copy, so the recorded packets do not depend on the caller's buffer after Process
        // returns. It is made before the throw below, so a packet whose handling fails is still
        // counted.
        packets << QByteArray(packet, length);
        // The command is the byte at packet offset 5. The cast is needed for commands above 127,
        // which would be negative where char is signed.
        if (throwOn && quint8(packet[5]) == 13)
            throw std::runtime_error("handler failed");
        return true;
    }
    void OnConnected() override {}
    void OnClosed() override {}
};

// The order of the members matters: framer is given the addresses of handler and memoryLog, and
// reader is bound to framer, so each is built after what it uses and destroyed before it. Every
// test gets a new fixture and so starts with no held bytes and no recorded packets.
struct FramerTest : ::testing::Test {
    MemoryLog memoryLog;
    Collector handler;
    CBufferProcess framer{&handler, kMaxPacketSize, &memoryLog};
    FrameReader reader{framer};
};

} // namespace

TEST_F(FramerTest, TwoPacketsInOneReceiveAndHeaderOnlyAfterThem)
{
    const QByteArray a = buildPacket(142, QByteArray(279, 'a'));
    const QByteArray b = buildPacket(177);
    const QByteArray c = buildPacket(80, QByteArray(3, 'c'));
    // The three packets are 303, 24 and 27 bytes long, and nothing but the declared lengths
    // separates them. The middle one has no payload, so its end is also the end of its header.
    ASSERT_TRUE(reader.Append(a + b + c));
    ASSERT_EQ(handler.packets.size(), 3);
    EXPECT_EQ(handler.packets[0], a);
    EXPECT_EQ(handler.packets[1], b);
    EXPECT_EQ(handler.packets[2], c);
    EXPECT_EQ(reader.Held(), 0);
}

// A stream fed in the socket's 4 KiB pieces, its packets cut anywhere:
// each is handed over whole, once and in order; a packet whose declared
// size is refused ends the stream after the whole packets before it.
TEST_F(FramerTest, StreamInPiecesHandsEveryPacketOverWholeInOrder)
{
    QByteArray stream;
    QList<QByteArray> sent;
    for (int i = 0; i < 60; ++i) {
        // Payloads run from 0 bytes (i = 0) to 672 (i = 56), and the fill letter changes from
        // packet to packet, so a shifted, lost or swapped packet shows in the comparison.
        const QByteArray p = buildPacket(quint8(i % 2 ? 142 : 177), QByteArray(i * 37 % 700, char('a' + i % 26)));
        sent << p;
        stream += p;
    }
    // The 60 packets make 20730 bytes: five pieces of 4096 and a last one of 250. The bytes of a
    // packet cut at a piece's end have to be held until the next Append.
    for (qsizetype at = 0; at < stream.size(); at += 4096)
        ASSERT_TRUE(reader.Append(stream.constData() + at, std::min<qsizetype>(4096, stream.size() - at)));
    EXPECT_EQ(handler.packets, sent);
    EXPECT_EQ(reader.Held(), 0);

    handler.packets.clear();
    QByteArray refused(kHeaderSize, '\0');
    PacketHeader h;
    h.command = 142;
    // The limit covers the header too, so a payload of kMaxPacketSize makes the packet 24 bytes
    // too long.
    h.length = kMaxPacketSize;
    h.write(refused.data());
    // The result is false although two packets were delivered: it speaks for the stream, not for
    // the single packets. sent[5] stands behind the refused header and must not arrive.
    EXPECT_FALSE(reader.Append(sent[3] + sent[4] + refused + sent[5]));
    EXPECT_EQ(handler.packets, (QList<QByteArray>{sent[3], sent[4]}));
    // The refused header and the bytes after it are dropped, not kept for a later Append.
    EXPECT_EQ(reader.Held(), 0);
}

TEST_F(FramerTest, PacketSplitOverThreeReceivesIsHandledOnceAtTheEnd)
{
    const QByteArray p = buildPacket(138, QByteArray(2 * 279, 'x'));
    // The packet has 24 + 558 = 582 bytes, cut into 10, 300 and 272. The first cut falls inside
    // the header, before it can be read whole, and the second inside the payload.
    ASSERT_TRUE(reader.Append(p.left(10)));
    ASSERT_TRUE(reader.Append(p.mid(10, 300)));
    EXPECT_TRUE(handler.packets.isEmpty());
    ASSERT_TRUE(reader.Append(p.mid(310)));
    ASSERT_EQ(handler.packets.size(), 1);
    EXPECT_EQ(handler.packets[0], p);
}

TEST_F(FramerTest, ReadsFromAnyDevice)
{
    // QBuffer works on this array without copying it, so the array is declared first and outlives
    // the device.
    QByteArray stream = buildPacket(154, QByteArray(1, '\1')) + buildPacket(136, QByteArray("3.1.1.4"));
    QBuffer device(&stream);
    device.open(QIODevice::ReadOnly);
    // One call must drain the device: both packets, 25 and 31 bytes, come out of it.
    ASSERT_TRUE(reader.ReadFrom(device));
    EXPECT_EQ(handler.packets.size(), 2);
}

TEST_F(FramerTest, LargestPacketPassesOneMoreByteIsRefused)
{
    // The header counts towards kMaxPacketSize, so the largest payload is 24 bytes smaller than
    // the limit.
    const QByteArray largest = buildPacket(155, QByteArray(kMaxPacketSize - kHeaderSize, 'z'));
    ASSERT_TRUE(reader.Append(largest));
    EXPECT_EQ(handler.packets.size(), 1);

    QByteArray header(kHeaderSize, '\0');
    PacketHeader h;
    h.command = 142;
    h.length = kMaxPacketSize - kHeaderSize + 1;
    h.write(header.data());
    // Just the header is fed: the refusal comes from the declared length, without waiting for a
    // payload that would first have to be stored.
    EXPECT_FALSE(reader.Append(header));
    EXPECT_EQ(reader.Held(), 0);
    EXPECT_TRUE(memoryLog.Contains(QStringLiteral("refused")));
}

TEST_F(FramerTest, DeclaredLengthThatWouldWrapIsRefused)
{
    // 0xFFFFFFF0 + 24 wraps to 8 in 32 bits: it must not pass as a small packet
    for (quint32 declared : {0xFFFFFFF0u, 0xFFFFFFE8u, 0xFFFFFFFFu, 0x80000000u}) {
        SCOPED_TRACE(declared);
        // 40 bytes are at hand, more than the wrapped total of 8, so a wrapped sum would deliver a
        // packet at once and the check below would see it.
        QByteArray stream(kHeaderSize + 16, 'q');
        PacketHeader h;
        h.command = 142;
        // With 24 added in 32 bits, 0xFFFFFFE8 wraps to 0 and 0xFFFFFFFF to 23, less than a
        // header. 0x80000000 does not wrap but is negative when taken as a signed number.
        h.length = declared;
        h.write(stream.data());
        // The same reader takes all four streams, so a refusal must not leave bytes behind that
        // would spoil the next round.
        EXPECT_FALSE(reader.Append(stream));
        EXPECT_TRUE(handler.packets.isEmpty());
    }
}

TEST_F(FramerTest, HandlerExceptionIsLoggedAndTheStreamGoesOn)
{
    handler.throwOn = true;
    // The exception must stay inside the framer: Append still returns true, and command 7, right
    // behind the failing 13, is delivered.
    ASSERT_TRUE(reader.Append(buildPacket(13) + buildPacket(7)));
    EXPECT_EQ(handler.packets.size(), 2);
    EXPECT_TRUE(memoryLog.Contains(QStringLiteral("CBufferProcess::ProcessBuffer Error:command - 13")));
}

// ---- received records ----

TEST(TerminalRecordsReceived, StatusRecordRoundTrip)
{
    StatusRecordFields f;
    f.ip = QStringLiteral("10.0.0.5");
    f.termId = QStringLiteral("网吧01");
    f.userName = QStringLiteral("张三");
    f.memberId = 1234;
    f.balance = -50;
    f.payType = 2;
    f.checkInTime = QDateTime(QDate(2024, 5, 17), QTime(8, 9, 10));
    f.terminalState = 2;
    f.userState = 3;
    f.netId = QStringLiteral("ABC123");
    const QByteArray r = f.Build();
    // Checked before the read, because StatusRecordFields::Read takes a bare pointer and cannot
    // tell how many bytes stand behind it.
    ASSERT_EQ(r.size(), kStatusRecordSize);
    const StatusRecordFields g = StatusRecordFields::Read(r.constData());
    EXPECT_EQ(g.ip, f.ip);
    EXPECT_EQ(g.termId, f.termId);
    EXPECT_EQ(g.userName, f.userName);
    EXPECT_EQ(g.memberId, 1234);
    // A negative balance must come back negative, so the four-byte value is read as signed.
    EXPECT_EQ(g.balance, -50);
    EXPECT_EQ(g.payType, 2);
    EXPECT_EQ(g.checkInTime, f.checkInTime);
    EXPECT_EQ(g.netId, f.netId);
    EXPECT_EQ(g.userState, 3);

    // an all-zero SYSTEMTIME is not a time
    EXPECT_FALSE(StatusRecordFields::Read(QByteArray(kStatusRecordSize, '\0').constData()).checkInTime.isValid());
}

namespace {

// Every field of a status record, to compare two reads.
auto allFields(const StatusRecordFields& f)
{
    // The tuple holds references into f and must not outlive it; the comparisons below use it
    // within one expression. A field added to StatusRecordFields has to be added here as well, or
    // a stale value in it goes unnoticed.
    return std::tie(f.ip, f.userClassName, f.memberId, f.refNo, f.netBarId, f.balance, f.userName, f.sex, f.personalId,
                    f.idType, f.payType, f.amount, f.checkInTime, f.termId, f.clientVersion, f.location,
                    f.terminalState, f.userState, f.netId);
}

// Gives a non-empty or non-zero value to each field that allFields compares, so a field the reader
// failed to convert differs from its default.
StatusRecordFields fullRecord()
{
    StatusRecordFields f;
    f.ip = QStringLiteral("10.0.0.5");
    f.userClassName = QStringLiteral("会员");
    f.memberId = 1234;
    f.refNo = 8;
    f.netBarId = 3;
    f.balance = 5000;
    f.userName = QStringLiteral("张三");
    f.sex = 1;
    f.personalId = QStringLiteral("110105194912310035");
    f.idType = 12;
    f.payType = 1;
    f.amount = 250;
    f.checkInTime = QDateTime(QDate(2024, 5, 17), QTime(8, 9, 10));
    f.termId = QStringLiteral("网吧01");
    f.clientVersion = QStringLiteral("2.1.0.8");
    f.location = QStringLiteral("本地");
    f.terminalState = 2;
    f.userState = 1;
    f.netId = QStringLiteral("ABC123");
    return f;
}

} // namespace

// The reader keeps each terminal's last record and converts again only
// what changed: whatever the next report of the terminal changes, the
// reader gives what a fresh read of its bytes gives, with reports of other
// terminals in between.
TEST(TerminalRecordsReceived, ReaderGivesWhatAFreshReadOfTheBytesGives)
{
    // A change of the fields, or of the record's bytes (of both records'
    // bytes first with `both`).
    struct Change {
        std::function<void(StatusRecordFields&)> fields;
        std::function<void(QByteArray&)> bytes;
        std::function<void(QByteArray&)> both;
    };
    // The functions left empty test as false, and the loop below checks them before the call,
    // since calling an empty std::function throws.
    const auto field = [](std::function<void(StatusRecordFields&)> change) { return Change{std::move(change), {}, {}}; };
    const auto bytes = [](std::function<void(QByteArray&)> change) { return Change{{}, std::move(change), {}}; };
    // The offsets are those of the record's bytes. The name has 20 bytes from 67 to 86; the one in
    // fullRecord takes four and its zero stands at 71, so byte 77 lies behind the text. The term
    // id starts at 154 and uses six bytes, so 161 is behind its end. The net id has 30 bytes from
    // 249 to 278. In the last two cases the field is full in both records and they differ in its
    // final byte alone, which a comparison stopping one byte early would miss.
    const std::vector<std::pair<const char*, Change>> changes = {
        {"nothing", field([](StatusRecordFields&) {})},
        {"ip", field([](StatusRecordFields& f) { f.ip = QStringLiteral("10.0.0.6"); })},
        {"user class", field([](StatusRecordFields& f) { f.userClassName = QStringLiteral("临时用户"); })},
        {"user name", field([](StatusRecordFields& f) { f.userName = QStringLiteral("李四"); })},
        {"no user name", field([](StatusRecordFields& f) { f.userName.clear(); })},
        {"personal id", field([](StatusRecordFields& f) { f.personalId = QStringLiteral("110101199001011234"); })},
        {"client version", field([](StatusRecordFields& f) { f.clientVersion = QStringLiteral("2.1.0.9"); })},
        {"location", field([](StatusRecordFields& f) { f.location = QStringLiteral("二楼"); })},
        {"net id", field([](StatusRecordFields& f) { f.netId = QStringLiteral("ABC124"); })},
        {"numbers", field([](StatusRecordFields& f) {
             // Each number differs from the one in fullRecord, with zeros and a negative among
             // them, so a number kept from the previous record would show.
             f.memberId = 99;
             f.refNo = 9;
             f.netBarId = 4;
             f.balance = -1;
             f.sex = 0;
             f.idType = 11;
             f.payType = 2;
             f.amount = 0;
             f.terminalState = 4;
             f.userState = 3;
         })},
        {"check-in time", field([](StatusRecordFields& f) { f.checkInTime = f.checkInTime.addSecs(61); })},
        {"no check-in time", field([](StatusRecordFields& f) { f.checkInTime = QDateTime(); })},
        // the bytes after a text's end, and the unused bytes, change nothing
        {"bytes after the name", bytes([](QByteArray& r) { r[67 + 10] = 'x'; })},
        {"bytes after the term id", bytes([](QByteArray& r) { r[154 + 7] = 'y'; })},
        {"unused bytes", bytes([](QByteArray& r) { r.replace(15, 15, QByteArray(15, 'u')); })},
        {"name filling its field", bytes([](QByteArray& r) { r.replace(67, 20, QByteArray(20, 'N')); })},
        {"name in spaces", bytes([](QByteArray& r) { r.replace(67, 8, QByteArray("  Wang  ")); })},
        {"bytes that are no GBK", bytes([](QByteArray& r) { r.replace(249, 3, QByteArray("\x81\xff\x80")); })},
        {"the last byte of a full name", Change{{}, [](QByteArray& r) { r[86] = 'M'; },
                                                [](QByteArray& r) { r.replace(67, 20, QByteArray(20, 'N')); }}},
        {"the last byte of a full net id", Change{{}, [](QByteArray& r) { r[278] = 'M'; },
                                                  [](QByteArray& r) { r.replace(249, 30, QByteArray(30, 'N')); }}},
    };
    // Shares its IP with the first record and differs in term id, so the reader has to tell
    // terminals apart by more than the address.
    const QByteArray other = [] {
        StatusRecordFields f = fullRecord();
        f.termId = QStringLiteral("T2");
        f.userName = QStringLiteral("王五");
        return f.Build();
    }();
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        QByteArray first = fullRecord().Build();
        StatusRecordFields next = fullRecord();
        if (change.fields)
            change.fields(next);
        QByteArray second = next.Build();
        if (change.both) {
            // Applied to both records before the single-byte change, so that change is the sole
            // difference between them.
            change.both(first);
            change.both(second);
        }
        if (change.bytes)
            change.bytes(second);

        // A new reader for each case, so Size() below counts the terminals of this case alone.
        StatusRecordReader reader;
        reader.Read(first.constData());
        reader.Read(other.constData());
        // The second record is read after another terminal's, so the reader must compare it with
        // this terminal's own last record and not with the one read just before.
        EXPECT_TRUE(allFields(reader.Read(second.constData()).fields) == allFields(StatusRecordFields::Read(second.constData())));
        EXPECT_TRUE(allFields(reader.Read(other.constData()).fields) == allFields(StatusRecordFields::Read(other.constData())));
        // and back
        EXPECT_TRUE(allFields(reader.Read(first.constData()).fields) == allFields(StatusRecordFields::Read(first.constData())));
        // bytes after a text's end name the same terminal; another IP another one
        EXPECT_EQ(reader.Size(), next.ip == fullRecord().ip ? 2 : 3);
    }
}

// The notes kept with a terminal's last record are the terminal's own: its
// next record finds them, another terminal's record (or the same term id at
// another address) has its own, and a cleared reader starts them afresh.
TEST(TerminalRecordsReceived, ReaderKeepsNotesForEachTerminal)
{
    StatusRecordFields a = fullRecord();
    StatusRecordFields b = fullRecord();
    b.ip = QStringLiteral("10.0.0.6");
    StatusRecordReader reader;
    // The value is assigned through the result of Read and found again by later reads, so notes
    // refers to what the reader stores and is not a copy.
    reader.Read(a.Build().constData()).notes.place = 11;
    reader.Read(b.Build().constData()).notes.place = 22;
    // The changed balance makes the record's bytes differ, so the read below has to update the
    // entry without resetting its notes.
    a.balance = 1;
    EXPECT_EQ(reader.Read(a.Build().constData()).notes.place, 11u);
    EXPECT_EQ(reader.Read(b.Build().constData()).notes.place, 22u);
    reader.Clear();
    EXPECT_EQ(reader.Read(a.Build().constData()).notes.place, 0u);
}

TEST(TerminalRecordsReceived, ShortPayloadsAreRefused)
{
    // The limit is exact: 32 bytes are refused and 33 accepted, even though they are all zero.
    // Size is what is judged here, not content.
    EXPECT_FALSE(ShortTerminalRecord().Read(QByteArray(32, '\0')));
    EXPECT_TRUE(ShortTerminalRecord().Read(QByteArray(33, '\0')));
    EXPECT_FALSE(SuspiciousFlagRecord().Read(QByteArray(48, '\0')));
    EXPECT_FALSE(ClientMessageRecord().Read(QByteArray(334, '\0')));
    EXPECT_FALSE(NoticeRecord().Read(QByteArray(1158, '\0')));
    EXPECT_FALSE(FileAnswer().Read(QByteArray(24, '\0')));
    FileAnswer empty;
    // A bare address block of 9 + 16 = 25 bytes is the shortest answer accepted, one byte more
    // than the one refused above. It names the terminal and leaves the file empty.
    EXPECT_TRUE(empty.Read(addressBlock({QStringLiteral("T1"), QString()})));
    EXPECT_EQ(empty.termId, QStringLiteral("T1"));
    EXPECT_TRUE(empty.file.isEmpty());
}

TEST(TerminalRecordsReceived, PCClassesAndSuspiciousEntries)
{
    // The explicit size 30 keeps the zero byte and "junk" in the input; reading must stop at that
    // zero. "15x" gives its leading digits, 15, an empty value gives 0, and the second T01 stays
    // as a pair of its own, in order.
    const auto pairs = readPCClasses(QByteArray("T01=2\nT02=15x\nT03=\nT01=3\n\0junk", 30));
    ASSERT_EQ(pairs.size(), 4);
    EXPECT_EQ(pairs[0], qMakePair(QStringLiteral("T01"), 2));
    EXPECT_EQ(pairs[1], qMakePair(QStringLiteral("T02"), 15));
    EXPECT_EQ(pairs[2], qMakePair(QStringLiteral("T03"), 0));
    EXPECT_EQ(pairs[3], qMakePair(QStringLiteral("T01"), 3));
    EXPECT_TRUE(readPCClasses(QByteArray(5, '\0')).isEmpty());

    // The "tail" behind the built list must not become a third entry or become part of the second.
    const QStringList list = readSuspiciousList(buildSuspiciousList({QStringLiteral("T01/192.168.0.5~x"), QStringLiteral("T02/10.0.0.1")}) + "tail");
    ASSERT_EQ(list.size(), 2);
    QString termId, ip;
    splitSuspiciousEntry(list[0], termId, ip);
    EXPECT_EQ(termId, QStringLiteral("T01"));
    EXPECT_EQ(ip, QStringLiteral("192.168.0.5"));
    splitSuspiciousEntry(list[1], termId, ip);
    EXPECT_EQ(ip, QStringLiteral("10.0.0.1"));
}

TEST(TerminalRecordsReceived, ClientMessageAndNotice)
{
    ClientMessageRecord m;
    m.memberId = 9;
    m.termId = QStringLiteral("T09");
    m.ip = QStringLiteral("10.1.1.9");
    m.text = QStringLiteral("网管，请过来一下");
    m.cashRegisterId = 3;
    m.fromCashRegister = 1;
    ClientMessageRecord r;
    ASSERT_TRUE(r.Read(m.Build()));
    EXPECT_EQ(r.text, m.text);
    EXPECT_EQ(r.termId, m.termId);
    EXPECT_EQ(r.cashRegisterId, 3);
    EXPECT_EQ(r.fromCashRegister, 1);
    // The record keeps the payload it was read from: 335 bytes, one more than the length refused
    // in ShortPayloadsAreRefused.
    EXPECT_EQ(r.raw.size(), 335);

    NoticeRecord n{QStringLiteral("标题"), QStringLiteral("内容"), QStringLiteral("https://example.com/n"), 1};
    NoticeRecord back;
    ASSERT_TRUE(back.Read(n.Build()));
    EXPECT_EQ(back.title, n.title);
    EXPECT_EQ(back.text, n.text);
    EXPECT_EQ(back.link, n.link);
    EXPECT_EQ(back.mustConfirm, 1);
}

TEST(TerminalVersion, NumericComparison)
{
    struct Case {
        const char* version;
        bool accepted;
    } cases[] = {
        {"3.1.1.4", true}, {"3.1.1.10", true}, {"3.1.1.39", true}, {"10.0.0.0", true},
        {"3.2", true},     {"3.1.1.3", false}, {"3.1.0.99", false}, {"2.9.9.9", false},
        {"3.1.1", false},  {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareVersions(QLatin1String(c.version), MinimumServerVersion()) >= 0, c.accepted) << c.version;
}

TEST(TerminalLinks, OnlyHttpAndHttpsOpen)
{
    EXPECT_TRUE(IsOpenableLink(QStringLiteral("http://example.com/x")));
    // The scheme is matched without regard to case.
    EXPECT_TRUE(IsOpenableLink(QStringLiteral("HTTPS://example.com")));
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm", "smb://host/share",
                            "http:///nohost", "notepad.exe"})
        EXPECT_FALSE(IsOpenableLink(QLatin1String(bad))) << bad;
}
