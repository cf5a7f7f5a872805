#include "terminals/lantorrecords.h"

#include "terminals/lantorcommands.h"
#include "terminals/lantorpacket.h"

#include "platform/text/codepage.h"

namespace nomi::terminals {

// ---- status record ----

QByteArray StatusRecordFields::Build() const
{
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

StatusRecordFields StatusRecordFields::Read(const char* r)
{
    const int n = kStatusRecordSize;
    StatusRecordFields f;
    f.ip = readText(r, n, 0, 15);
    f.userClassName = readText(r, n, 30, 15);
    f.memberId = readInt32(r, n, 45);
    f.refNo = readInt32(r, n, 49);
    f.netBarId = readUInt16(r, n, 57);
    f.balance = readInt32(r, n, 59);
    f.userName = readText(r, n, 67, 20);
    f.sex = readUInt8(r, n, 87);
    f.personalId = readText(r, n, 88, 18);
    f.idType = readUInt16(r, n, 106);
    f.payType = readUInt16(r, n, 108);
    f.amount = readInt32(r, n, 110);
    f.checkInTime = readSystemTime(r, n, 122);
    f.termId = readText(r, n, 154, 8);
    f.clientVersion = readText(r, n, 201, 20);
    f.location = readText(r, n, 221, 20);
    f.terminalState = readInt32(r, n, 241);
    f.userState = readInt32(r, n, 245);
    f.netId = readText(r, n, 249, 30);
    return f;
}

// ---- 144 / 146 ----

bool ShortTerminalRecord::Read(const QByteArray& p)
{
    if (p.size() < kSize)
        return false;
    termId = readText(p.constData(), int(p.size()), 0, kTermIdField);
    ip = readText(p.constData(), int(p.size()), kTermIdField, kIpField);
    kind = readInt32(p.constData(), int(p.size()), 29);
    return true;
}

QByteArray ShortTerminalRecord::Build() const
{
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
    writeText(p, 0, termId, 11);
    writeText(p, 12, ip, 35);
    p[48] = char(flag);
    return p;
}

// ---- 151 ----

QStringList readSuspiciousList(const QByteArray& p)
{
    QStringList list;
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

void splitSuspiciousEntry(const QString& entry, QString& termId, QString& ip)
{
    const qsizetype slash = entry.indexOf(QLatin1Char('/'));
    if (slash < 0) {
        termId = entry;
        ip.clear();
        return;
    }
    termId = entry.left(slash);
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
            while (i < rest.size() && rest[i].isDigit() && v < 0x7fffffff)
                v = v * 10 + rest[i++].digitValue();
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
    title = readTextRaw(d, kSize, 0, 129);
    text = readTextRaw(d, kSize, 129, 513);
    link = readTextRaw(d, kSize, 642, 513);
    mustConfirm = readInt32(d, kSize, 1155);
    return true;
}

QByteArray NoticeRecord::Build() const
{
    QByteArray p(kSize, '\0');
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
    termId = readText(p.constData(), int(p.size()), 0, kAddressSize);
    file = p.mid(kAddressSize);
    return true;
}

} // namespace nomi::terminals
