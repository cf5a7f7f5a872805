#pragma once
// Shared by the terminal benchmarks: a thread's CPU clock, the status
// records of a café's terminals, and the member rows of the reporting
// members in the program's database (data source NETBAR, or NOMI_DB_DSN).

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <ctime>

#include "platform/db/adodatabase.h"
#include "terminals/lantorrecords.h"

namespace benchcafe {

using nomi::terminals::StatusRecordFields;

constexpr int kFirstMember = 10000;
constexpr int kMaxTerminals = 5000;
constexpr int kSeconds = 4; // distinct seconds of traffic, fed in turn

inline double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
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
