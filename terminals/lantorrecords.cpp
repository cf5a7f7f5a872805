/*
 * Translates the payloads of the terminal server into records and, for most kinds, back into
 * bytes. The Read methods of the short records refuse a payload below their size before they
 * change a field, then pick the fields from fixed offsets that Build uses as well. Status records
 * take a second path: StatusRecordReader keeps the last raw texts and converted fields of each
 * terminal and converts only the texts whose bytes have changed. Its two stores have upper limits
 * and are emptied when full.
 */
#include "terminals/lantorrecords.h"

#include "terminals/lantorcommands.h"
#include "terminals/lantorpacket.h"

#include "platform/text/codepage.h"

#include <cstring>

namespace nomi::terminals {

// ---- status record ----

QByteArray StatusRecordFields::Build() const
{
    // The offsets must agree with kStatusTexts and readNumbers. Texts may fill their fields with
    // no closing zero, since the reader stops at the width: an 18-byte personalId takes bytes 88
    // to 105 and idType starts at 106.
    QByteArray r(kStatusRecordSize, '\0');
    writeText(r, 0, ip, 15);
    writeText(r, 30, userClassName, 15);
    writeInt32(r, 45, memberId);
    writeInt32(r, 49, refNo);
    writeUInt16(r, 57, netBarId);
    writeInt32(r, 59, balance);
    writeText(r, 67, userName, 20);
    r[87] = char(sex);
    writeText(r, 88, personalId, 18);
    writeUInt16(r, 106, idType);
    writeUInt16(r, 108, payType);
    writeInt32(r, 110, amount);
    writeSystemTime(r, 122, checkInTime);
    writeText(r, 154, termId, 8);
    writeText(r, 201, clientVersion, 20);
    writeText(r, 221, location, 20);
    writeInt32(r, 241, terminalState);
    writeInt32(r, 245, userState);
    writeText(r, 249, netId, 30);
    return r;
}

namespace {

// Where a status record names its terminal.
constexpr int kIpAt = 0, kIpWidth = 15;
constexpr int kTermIdAt = 154, kTermIdWidth = 8;

// The text fields of a status record: offset and width.
// Common marks the texts that many terminals share (a user class, the
// client's version, the location).
struct TextField {
    // A pointer to the member lets one loop fill whichever field a row names.
    QString StatusRecordFields::*member;
    int offset;
    int width;
    bool common;
};
// The order of the rows is also the order of the raw copies in Last::texts, where a field's place
// is the sum of the widths before it: ip at 0, userClassName at 15, userName at 30.
constexpr TextField kStatusTexts[] = {
    {&StatusRecordFields::ip, kIpAt, kIpWidth, false},
    {&StatusRecordFields::userClassName, 30, 15, true},
    {&StatusRecordFields::userName, 67, 20, false},
    {&StatusRecordFields::personalId, 88, 18, false},
    {&StatusRecordFields::termId, kTermIdAt, kTermIdWidth, false},
    {&StatusRecordFields::clientVersion, 201, 20, true},
    {&StatusRecordFields::location, 221, 20, true},
    {&StatusRecordFields::netId, 249, 30, false},
};
constexpr int kCheckInTime = 122;
constexpr int kSystemTimeSize = 16;

// Adds up to 162: 146 bytes of texts and 16 of time. StatusRecordReader::Read compares it with
// kTextBytes at compile time, so a changed table cannot go unnoticed.
constexpr int textBytes()
{
    int n = kSystemTimeSize;
    for (const TextField& t : kStatusTexts)
        n += t.width;
    return n;
}

// Everything of the record but its texts and its time.
void readNumbers(StatusRecordFields& f, const char* r)
{
    const int n = kStatusRecordSize;
    f.memberId = readInt32(r, n, 45);
    f.refNo = readInt32(r, n, 49);
    f.netBarId = readUInt16(r, n, 57);
    f.balance = readInt32(r, n, 59);
    f.sex = readUInt8(r, n, 87);
    f.idType = readUInt16(r, n, 106);
    f.payType = readUInt16(r, n, 108);
    f.amount = readInt32(r, n, 110);
    f.terminalState = readInt32(r, n, 241);
    f.userState = readInt32(r, n, 245);
}

// Copies a text field's bytes up to its first zero byte; the rest of out
// stays zero.
void copyText(char* out, const char* r, int offset, int width)
{
    // Bytes behind the zero are left out, so leftovers there do not turn one terminal into two
    // different keys.
    const void* zero = std::memchr(r + offset, 0, size_t(width));
    const size_t len = zero ? size_t(static_cast<const char*>(zero) - (r + offset)) : size_t(width);
    std::memcpy(out, r + offset, len);
}

} // namespace

// Converts everything without looking at earlier reports; r must point at a full record of
// kStatusRecordSize bytes.
StatusRecordFields StatusRecordFields::Read(const char* r)
{
    StatusRecordFields f;
    for (const TextField& t : kStatusTexts)
        f.*t.member = readText(r, kStatusRecordSize, t.offset, t.width);
    readNumbers(f, r);
    f.checkInTime = readSystemTime(r, kStatusRecordSize, kCheckInTime);
    return f;
}

// Returns the stored copy of an equal text. QString shares its data between copies, so terminals
// with the same user class hold one text between them.
QString StatusRecordReader::Common(const QString& text)
{
    if (text.isEmpty())
        return QString();
    const auto it = m_common.constFind(text);
    if (it != m_common.constEnd())
        return *it;
    // Emptying the set does no harm to texts already handed out, as each QString keeps its own
    // share of the data. Later texts are simply gathered afresh.
    if (m_common.size() >= kMaxCommonTexts)
        m_common.clear();
    m_common.insert(text);
    return text;
}

StatusRecordReader::Record StatusRecordReader::Read(const char* record)
{
    static_assert(textBytes() == kTextBytes);
    Address key;
    static_assert(kTermIdWidth + kIpWidth <= int(sizeof key.bytes));
    // Term id and IP get fixed places in the key, 8 bytes and 15, so the end of one cannot be
    // mistaken for the start of the other.
    copyText(key.bytes, record, kTermIdAt, kTermIdWidth);
    copyText(key.bytes + kTermIdWidth, record, kIpAt, kIpWidth);
    auto it = m_last.find(key);
    if (it == m_last.end()) {
        // Drops all terminals at once, their notes included; each one's next report is then
        // converted in full. This must come before emplace, as clearing afterwards would
        // invalidate the new iterator.
        if (m_last.size() >= kMaxTerminals)
            m_last.clear();
        it = m_last.emplace(key);
        Last& last = *it;
        StatusRecordFields& f = last.fields;
        f = StatusRecordFields::Read(record);
        int at = 0;
        for (const TextField& t : kStatusTexts) {
            // Keeps the full width, also what lies behind the zero byte, because later reports are
            // compared over the full width.
            std::memcpy(last.texts + at, record + t.offset, size_t(t.width));
            at += t.width;
            if (t.common)
                f.*t.member = Common(f.*t.member);
        }
        std::memcpy(last.texts + at, record + kCheckInTime, kSystemTimeSize);
        return {f, last.notes};
    }
    Last& last = *it;
    StatusRecordFields& f = last.fields;
    int at = 0;
    for (const TextField& t : kStatusTexts) {
        char* kept = last.texts + at;
        // Moved on before the continue below; otherwise an unchanged field would shift the place
        // of those after it.
        at += t.width;
        // Equal bytes mean an equal text, so the QString from the last report stays. A difference
        // behind the zero byte costs one conversion and gives the same text.
        if (std::memcmp(kept, record + t.offset, size_t(t.width)) == 0)
            continue;
        std::memcpy(kept, record + t.offset, size_t(t.width));
        f.*t.member = readText(record, kStatusRecordSize, t.offset, t.width);
        if (t.common)
            f.*t.member = Common(f.*t.member);
    }
    // Read anew with every report, since decoding the numbers costs no more than comparing them
    // would.
    readNumbers(f, record);
    // After the loop `at` is 146, the place behind the last text, where the first report stored
    // the time.
    char* keptTime = last.texts + at;
    if (std::memcmp(keptTime, record + kCheckInTime, kSystemTimeSize) != 0) {
        std::memcpy(keptTime, record + kCheckInTime, kSystemTimeSize);
        f.checkInTime = readSystemTime(record, kStatusRecordSize, kCheckInTime);
    }
    return {f, last.notes};
}

// ---- 144 / 146 ----

bool ShortTerminalRecord::Read(const QByteArray& p)
{
    // A longer payload is accepted and its tail ignored; on false the fields keep their former
    // values.
    if (p.size() < kSize)
        return false;
    termId = readText(p.constData(), int(p.size()), 0, kTermIdField);
    ip = readText(p.constData(), int(p.size()), kTermIdField, kIpField);
    kind = readInt32(p.constData(), int(p.size()), 29);
    return true;
}

QByteArray ShortTerminalRecord::Build() const
{
    // The 25-byte block and 8 more make 33 bytes; kind fills the last four, and bytes 25 to 28
    // stay zero.
    QByteArray p = addressBlock({termId, ip}) + QByteArray(8, '\0');
    writeInt32(p, 29, kind);
    return p;
}

// ---- 163 ----

bool SuspiciousFlagRecord::Read(const QByteArray& p)
{
    if (p.size() < kSize)
        return false;
    termId = readText(p.constData(), int(p.size()), 0, 12);
    ip = readText(p.constData(), int(p.size()), 12, 36);
    flag = quint8(p[48]);
    return true;
}

QByteArray SuspiciousFlagRecord::Build() const
{
    QByteArray p(kSize, '\0');
    // One byte less than the 12 and 36 that Read takes, so a zero closes each text; the flag
    // follows at 12 + 36 = 48.
    writeText(p, 0, termId, 11);
    writeText(p, 12, ip, 35);
    p[48] = char(flag);
    return p;
}

// ---- 151 ----

QStringList readSuspiciousList(const QByteArray& p)
{
    QStringList list;
    // An incomplete entry at the end is ignored: 100 bytes give 2 entries. An empty slot still
    // gives an empty string, so positions are kept.
    const int n = int(p.size()) / 40;
    for (int i = 0; i < n; ++i)
        list << readTextRaw(p.constData(), int(p.size()), i * 40, 40);
    return list;
}

QByteArray buildSuspiciousList(const QStringList& entries)
{
    QByteArray p(int(entries.size()) * 40, '\0');
    for (int i = 0; i < entries.size(); ++i)
        writeText(p, i * 40, entries[i], 39);
    return p;
}

// "A01/x~y" gives "A01" and "x"; without a tilde the rest after the slash is the IP, without a
// slash the whole entry is the term id. Neither output may be the same string as entry, which is
// still read after termId is set.
void splitSuspiciousEntry(const QString& entry, QString& termId, QString& ip)
{
    const qsizetype slash = entry.indexOf(QLatin1Char('/'));
    if (slash < 0) {
        termId = entry;
        ip.clear();
        return;
    }
    termId = entry.left(slash);
    // Searched from behind the slash, so a tilde within the term id does not count.
    const qsizetype tilde = entry.indexOf(QLatin1Char('~'), slash + 1);
    ip = tilde < 0 ? entry.mid(slash + 1) : entry.mid(slash + 1, tilde - slash - 1);
}

// ---- 81 ----

QList<QPair<QString, int>> readPCClasses(const QByteArray& p)
{
    QList<QPair<QString, int>> pairs;
    const QString all = readText(p.constData(), int(p.size()), 0, int(p.size()));
    if (all.isEmpty())
        return pairs;
    QStringList lines = all.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line without "=" is kept with the value 0: "A01=2" and "A02" give (A01, 2) and (A02,
        // 0).
        const QString termId = eq < 0 ? line : line.left(eq);
        int value = 0;
        if (eq >= 0) {
            // the leading digits of the text after "=" (as atoi reads it)
            const QString rest = line.mid(eq + 1).trimmed();
            qsizetype i = 0;
            bool negative = false;
            if (i < rest.size() && (rest[i] == QLatin1Char('-') || rest[i] == QLatin1Char('+')))
                negative = rest[i++] == QLatin1Char('-');
            qint64 v = 0;
            // Stopping once v reaches the 32-bit limit keeps it far within 64 bits, however many
            // digits follow.
            while (i < rest.size() && rest[i].isDigit() && v < 0x7fffffff)
                v = v * 10 + rest[i++].digitValue();
            // Limited before the sign is applied: "-12x" gives -12, and a number that is too large
            // gives 2147483647 or its negative.
            value = int(std::min<qint64>(v, 0x7fffffff)) * (negative ? -1 : 1);
        }
        pairs.append({termId.trimmed(), value});
    }
    return pairs;
}

// ---- 148 ----

bool ClientMessageRecord::Read(const QByteArray& p)
{
    if (p.size() < kSize)
        return false;
    // Keeps the record as received, including the bytes that no field below covers. The fields are
    // read from this copy, so d stays valid only while raw is unchanged.
    raw = p.left(kSize);
    const char* d = raw.constData();
    memberId = readInt32(d, kSize, 8);
    ip = readText(d, kSize, 12, 15);
    termId = readText(d, kSize, 27, 8);
    time = readText(d, kSize, 35, 20);
    text = readText(d, kSize, 55, 255);
    cashRegisterId = readInt32(d, kSize, 310);
    fromCashRegister = readInt32(d, kSize, 322);
    return true;
}

QByteArray ClientMessageRecord::Build() const
{
    // Starts from zeros and not from raw, so bytes outside the named fields, such as 0 to 7, are
    // not carried over from a record that was read.
    QByteArray p(kSize, '\0');
    writeInt32(p, 8, memberId);
    writeText(p, 12, ip, 15);
    writeText(p, 27, termId, 8);
    writeText(p, 35, time, 20);
    writeText(p, 55, text, 255);
    writeInt32(p, 310, cashRegisterId);
    writeInt32(p, 322, fromCashRegister);
    return p;
}

// ---- 178 ----

bool NoticeRecord::Read(const QByteArray& p)
{
    if (p.size() < kSize)
        return false;
    const char* d = p.constData();
    // The fields lie back to back: 129 + 513 = 642, and 642 + 513 = 1155. The texts are read raw,
    // so blanks at either end survive.
    title = readTextRaw(d, kSize, 0, 129);
    text = readTextRaw(d, kSize, 129, 513);
    link = readTextRaw(d, kSize, 642, 513);
    mustConfirm = readInt32(d, kSize, 1155);
    return true;
}

QByteArray NoticeRecord::Build() const
{
    QByteArray p(kSize, '\0');
    // The limits are one below the field widths, which leaves a zero to close even a text that was
    // cut.
    writeText(p, 0, title, 128);
    writeText(p, 129, text, 512);
    writeText(p, 642, link, 512);
    writeInt32(p, 1155, mustConfirm);
    return p;
}

// ---- 155 / 156 ----

bool FileAnswer::Read(const QByteArray& p)
{
    if (p.size() < kAddressSize)
        return false;
    // Reads across the whole address block but stops at the first zero byte, which in a block laid
    // out as by addressBlock comes before the IP.
    termId = readText(p.constData(), int(p.size()), 0, kAddressSize);
    // The rest is taken as raw bytes; a payload of exactly 25 bytes gives an empty file and still
    // counts as read.
    file = p.mid(kAddressSize);
    return true;
}

} // namespace nomi::terminals
