#pragma once
// The records the terminal server sends, read from packet payloads, and
// the builders of the same records (the simulated server and the tests
// use them). A reader returns false when the payload is shorter than its
// record: such a packet is ignored.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstring>

#include "terminals/lantorpacket.h"

class CActiveMember;

namespace nomi::terminals {

// Where the link found a terminal's online member, to look there first the
// next time (IActiveMemberList::ReadByTermId).
struct MemberNote {
    quint64 generation = 0;
    const CActiveMember* member = nullptr;
};

// What the link keeps with each terminal's last record: where it found the
// terminal in its list (CComputerList::FindByKey) and the terminal's member.
struct TerminalNotes {
    quint64 place = 0;
    MemberNote member;
};

// The fields of a 279-byte terminal status record.
struct StatusRecordFields {
    QString ip;                // 0-14
    QString userClassName;     // 30-44
    qint32 memberId = 0;       // 45-48
    qint32 refNo = 0;          // 49-52
    quint16 netBarId = 0;      // 57-58
    qint32 balance = 0;        // 59-62, cents
    QString userName;          // 67-86
    quint8 sex = 0;            // 87
    QString personalId;        // 88-105
    quint16 idType = 0;        // 106-107
    quint16 payType = 0;       // 108-109
    qint32 amount = 0;         // 110-113, cents
    QDateTime checkInTime;     // 122-137, SYSTEMTIME
    QString termId;            // 154-161
    QString clientVersion;     // 201-220
    QString location;          // 221-240
    qint32 terminalState = 0;  // 241-244
    qint32 userState = 0;      // 245-248
    QString netId;             // 249-278

    QByteArray Build() const;
    static StatusRecordFields Read(const char* record);
};

// Reads the status records of a stream, in which each terminal reports
// again and again with mostly the same bytes: the reader keeps each
// terminal's last record (by the raw bytes of its term id and IP) with its
// fields, and a text or time whose bytes are unchanged is taken from there
// instead of being converted again. A text that many terminals share (user
// class, client version, location) is kept once for all of them. The
// fields are those Read gives for the same bytes. Not thread-safe: one
// reader per stream.
class StatusRecordReader {
public:
    // A record read: its fields, and the notes that the caller keeps with
    // the terminal's last record (empty at first, and again after Clear).
    // Both valid until the next Read or Clear.
    struct Record {
        const StatusRecordFields& fields;
        TerminalNotes& notes;
    };
    // The fields of the 279-byte record.
    Record Read(const char* record);
    void Clear()
    {
        m_last.clear();
        m_common.clear();
    }
    int Size() const { return int(m_last.size()); }

    // The terminals kept at most, and the shared texts; a stream naming
    // more starts afresh.
    static constexpr int kMaxTerminals = 65536;
    static constexpr int kMaxCommonTexts = 4096;

    // The raw term id (8 bytes) and IP (15 bytes) of a record, each cut at
    // its first zero byte and zero-filled.
    struct Address {
        char bytes[24] = {};
        friend bool operator==(const Address& a, const Address& b) { return std::memcmp(a.bytes, b.bytes, 24) == 0; }
        friend size_t qHash(const Address& a, size_t seed = 0) { return qHashBits(a.bytes, sizeof a.bytes, seed); }
    };

private:
    // The bytes of the record's texts and check-in time, one after the
    // other (the rest of the record is read anew every time).
    static constexpr int kTextBytes = 162;
    struct Last {
        char texts[kTextBytes];
        StatusRecordFields fields;
        TerminalNotes notes;
    };
    // The one copy of a text many terminals share.
    QString Common(const QString& text);

    QHash<Address, Last> m_last;
    QSet<QString> m_common;
};

// 144 (terminal off) and 146 (check-out): address block + kind at 29-32.
struct ShortTerminalRecord {
    QString termId;
    QString ip;
    qint32 kind = 0;

    static constexpr int kSize = 33;
    bool Read(const QByteArray& payload);
    QByteArray Build() const;
};

// 163: term id 0-11, IP 12-47, flag 48.
struct SuspiciousFlagRecord {
    QString termId;
    QString ip;
    quint8 flag = 0;

    static constexpr int kSize = 49;
    bool Read(const QByteArray& payload);
    QByteArray Build() const;
};

// 151: n entries of 40 bytes, each "termid/ip~...".
QStringList readSuspiciousList(const QByteArray& payload);
QByteArray buildSuspiciousList(const QStringList& entries);
// Splits a suspicious-list entry into term id and IP.
void splitSuspiciousEntry(const QString& entry, QString& termId, QString& ip);

// 81: "termid=class" lines.
QList<QPair<QString, int>> readPCClasses(const QByteArray& payload);

// 148: the 335-byte client message record.
struct ClientMessageRecord {
    QByteArray raw;
    qint32 memberId = 0;
    QString ip;
    QString termId;
    QString time;
    QString text;
    qint32 cashRegisterId = 0;
    qint32 fromCashRegister = 0;

    static constexpr int kSize = 335;
    bool Read(const QByteArray& payload);
    QByteArray Build() const;
};

// 178: the 1159-byte notice record.
struct NoticeRecord {
    QString title;
    QString text;
    QString link;
    qint32 mustConfirm = 0;

    static constexpr int kSize = 1159;
    bool Read(const QByteArray& payload);
    QByteArray Build() const;
};

// 155 and 156: address block, then the file's bytes.
struct FileAnswer {
    QString termId;
    QByteArray file;

    bool Read(const QByteArray& payload);
};

} // namespace nomi::terminals
