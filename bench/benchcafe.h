#pragma once
// Shared by the terminal benchmarks: a thread's CPU clock, the status
// records of a café's terminals, and the member rows of the reporting
// members in the program's database (data source NETBAR, or NOMI_DB_DSN).

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QHash>
#include <QDateTime>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "platform/db/adodatabase.h"
#include "terminals/activemember.h"
#include "terminals/activememberlist.h"
#include "terminals/bufferprocess.h"
#include "terminals/computerinfo.h"
#include "terminals/lantorpacket.h"
#include "terminals/lantorrecords.h"
#include "terminals/localserver.h"

namespace benchcafe {

using nomi::terminals::StatusRecordFields;

// The time zone as Nomi sets it at start-up (app/main.cpp): the zone file
// read once, not for every local time a row shows.
inline const bool kProgramTimeZone = (setenv("TZ", ":/etc/localtime", 0), true);

constexpr int kFirstMember = 10000;
constexpr int kMaxTerminals = 5000;
constexpr int kSeconds = 4; // distinct seconds of traffic, fed in turn

// The members online at every other terminal of the café (T0001, T0003 ...),
// with the member ids the database rows of the benchmarks carry.
inline void addMembersAtEveryOtherTerminal(CActiveMemberList& members, int terminals)
{
    for (int i = 0; i < terminals; i += 2) {
        CActiveMember m;
        m.memberId = kFirstMember + i;
        m.netId = QString::asprintf("NET%06d", i);
        m.SetTermId(QString::asprintf("T%04d", i + 1));
        m.isOnline = m.isActive = 1;
        m.lastRemainAmount = 100000;
        m.checkinTime = QDateTime(QDate(2024, 5, 17), QTime(8, 0));
        members.AddOrUpdate(m, false);
    }
}

// The bare work of a status stream: each report decoded and kept.
class BareHandler final : public ::IPacketHandler {
public:
    bool Process(const char* packet, int length) override
    {
        using namespace nomi::terminals;
        if (length < kHeaderSize + kStatusRecordSize)
            return false;
        CComputerInfo info(packet + kHeaderSize);
        terminals.insert(info.GetTermId() + QLatin1Char('+') + info.GetIP(), info);
        return true;
    }
    void OnConnected() override {}
    void OnClosed() override {}
    QHash<QString, CComputerInfo> terminals;
};

// Feeds a second of traffic to a reader in the socket's 4 KiB pieces.
inline void feed(nomi::terminals::FrameReader& reader, const QByteArray& bytes)
{
    for (qsizetype at = 0; at < bytes.size(); at += 4096)
        reader.Append(bytes.constData() + at, std::min<qsizetype>(4096, bytes.size() - at));
}

inline double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The counters of a status-stream run: the cost per report of the code
// measured and of the bare baseline, their ratio with the ratio the goal
// allows (goal_ratio; a ratio to work done on the same machine in the same
// run, it holds from one machine to another), and, as information only, the
// share of a core one second of the café's traffic takes (one iteration is
// one second).
inline void reportStream(benchmark::State& state, int terminals, double seconds, double bareSeconds, double goalRatio)
{
    const double reports = double(terminals) * double(state.iterations());
    state.counters["terminals"] = terminals;
    state.counters["us_per_report"] = seconds / reports * 1e6;
    state.counters["bare_us_per_report"] = bareSeconds / reports * 1e6;
    state.counters["ratio"] = bareSeconds > 0 ? seconds / bareSeconds : 0;
    state.counters["goal_ratio"] = goalRatio;
    state.counters["core_pct"] = seconds / double(state.iterations()) * 100.0;
}

inline StatusRecordFields terminal(int i, int second)
{
    StatusRecordFields r;
    r.termId = QString::asprintf("T%04d", i + 1);
    r.ip = QString::asprintf("10.%d.%d.%d", i / 62500, (i / 250) % 250, 1 + i % 250);
    r.terminalState = (second > 0 && (i + second) % 5 == 0) ? 4 : 2;
    r.clientVersion = QStringLiteral("2.1.0.8");
    if (i % 2 == 0) {
        r.memberId = kFirstMember + i;
        r.userName = QStringLiteral("用户%1").arg(i);
        r.netId = QString::asprintf("NET%06d", i);
        r.userClassName = QStringLiteral("会员");
        r.balance = 100000 - second * 10 - i % 7;
        r.amount = second * 10 + i % 7;
        r.checkInTime = QDateTime(QDate(2024, 5, 17), QTime(8, 0));
    }
    return r;
}

// The terminal list packet the server sends first: every terminal's record.
inline QByteArray terminalListPacket(int terminals)
{
    QByteArray list;
    for (int i = 0; i < terminals; ++i)
        list += terminal(i, 0).Build();
    return nomi::terminals::buildPacket(nomi::terminals::cmd::TerminalList, list);
}

// The server takes the terminal list, and the changes it made are taken
// off, so that what follows measures the status stream only.
inline void takeTerminalList(::CLocalServer& server, nomi::terminals::FrameReader& reader, int terminals)
{
    reader.Append(terminalListPacket(terminals));
    while (server.GetComputerList().GetNextChanged() >= 0) {
    }
    while (server.GetOnlineMembers().PopChangedId() != 0) {
    }
}

// kSeconds distinct seconds of traffic, each a status report of every
// terminal.
inline std::vector<QByteArray> statusSeconds(int terminals)
{
    std::vector<QByteArray> seconds;
    for (int s = 0; s < kSeconds; ++s) {
        QByteArray bytes;
        for (int i = 0; i < terminals; ++i)
            bytes += nomi::terminals::buildPacket(nomi::terminals::cmd::TerminalStatus, terminal(i, s + 1).Build());
        seconds.push_back(bytes);
    }
    return seconds;
}

// The member rows of the reporting members, as the desk keeps them.
struct Database {
    CADODatabase db;
    bool ok = false;
    Database()
    {
        const QString dsn = qEnvironmentVariable("NOMI_DB_DSN", QStringLiteral("NETBAR"));
        if (!db.Open(QStringLiteral("DSN=%1;").arg(dsn)))
            return;
        db.Execute(QStringLiteral("delete from member where memberId >= ? and memberId < ?"),
                   {kFirstMember, kFirstMember + kMaxTerminals});
        for (int i = 0; i < kMaxTerminals; i += 2) {
            if (!db.Execute(QStringLiteral("insert into member (memberId, serialNum, name, classId) values (?, ?, ?, 1)"),
                            {kFirstMember + i, QString::asprintf("NET%06d", i), QStringLiteral("会员%1").arg(i)}))
                return;
        }
        ok = true;
    }
    ~Database()
    {
        if (db.IsOpen())
            db.Execute(QStringLiteral("delete from member where memberId >= ? and memberId < ?"),
                       {kFirstMember, kFirstMember + kMaxTerminals});
    }
};

inline Database& database()
{
    static Database d;
    return d;
}

} // namespace benchcafe
