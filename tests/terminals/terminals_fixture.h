/*
 * Gives terminal tests an in-memory world in place of the program's own neighbours. TerminalsTest
 * fills its config, cashier and clock fields and publishes pointers to them through SetNeighbours;
 * the code under test then reads those fields, and tests inspect what was recorded. Derived
 * fixtures run the base SetUp first and may then swap single neighbours. The list and view doubles
 * are not installed here; a test hands them over itself. WaitFor drives the event loop on the
 * calling thread for work that finishes later.
 */
#pragma once
// Shared set-up of the terminal tests: recording neighbours, a fixed clock
// and helpers to build the records the terminal server sends.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>

#include <mutex>

#include "terminals/activemember.h"
#include "terminals/lantorpacket.h"
#include "terminals/lantorrecords.h"
#include "terminals/neighbours.h"

namespace nomi::terminals::testing {

// An online-member list in memory only, that counts its saves: lets the
// handler tests look at what the link stores without a database.
class SimpleActiveMemberList final : public IActiveMemberList {
public:
    bool FindByMemberId(int memberId, CActiveMember& out) const override
    {
        std::lock_guard lock(m_mutex);
        auto it = m_members.constFind(memberId);
        if (it == m_members.constEnd())
            return false;
        out = *it;
        return true;
    }
    // Ignores case and returns the earliest-added match. With exact false a part is enough: "pc0"
    // finds "PC01", and an empty termId matches the first member in the list.
    bool FindByTermId(const QString& termId, CActiveMember& out, bool exact) const override
    {
        std::lock_guard lock(m_mutex);
        const QString wanted = termId.toUpper();
        for (int id : m_order) {
            const CActiveMember& m = m_members[id];
            const QString have = m.termId.toUpper();
            if (exact ? have == wanted : have.contains(wanted)) {
                out = m;
                return true;
            }
        }
        return false;
    }
    void AddOrUpdate(const CActiveMember& member, bool save) override
    {
        std::lock_guard lock(m_mutex);
        // Must be tested before the insert below, or a new id would never enter m_order and the
        // ordered searches would miss it. A known id keeps its old place.
        if (!m_members.contains(member.memberId))
            m_order.append(member.memberId);
        m_members.insert(member.memberId, member);
        if (save)
            ++saves;
    }
    bool RemoveMember(int memberId) override
    {
        std::lock_guard lock(m_mutex);
        m_order.removeAll(memberId);
        return m_members.remove(memberId) > 0;
    }
    // Yields the roomMemberId of the first member in that area that has one, not that member's own
    // id. On false, ownerId is left untouched.
    bool GetRoomOwnerOfArea(int pcClass, int& ownerId) const override
    {
        std::lock_guard lock(m_mutex);
        for (int id : m_order) {
            const CActiveMember& m = m_members[id];
            if (m.pcClass == pcClass && m.roomMemberId != 0) {
                ownerId = m.roomMemberId;
                return true;
            }
        }
        return false;
    }
    int Count() const
    {
        std::lock_guard lock(m_mutex);
        return int(m_members.size());
    }
    // Raised under m_mutex but read directly by tests, so read it once no other thread is adding.
    int saves = 0;

private:
    mutable std::mutex m_mutex;
    QHash<int, CActiveMember> m_members;
    // Holds each key of m_members once, in order of first adding, because QHash iteration has no
    // dependable order.
    QList<int> m_order;
};

struct RecordingView : ITerminalView {
    int full = 0;
    int changed = 0;
    QList<ClientMessageRecord> messages;
    void RefreshView(bool f) override { ++(f ? full : changed); }
    void OnClientMessage(const ClientMessageRecord& r) override { messages << r; }
};

struct RecordingMemberView : IMemberView {
    int refreshes = 0;
    void RefreshChangedRows() override { ++refreshes; }
};

// The one application object of a test program (timers and sockets).
inline void EnsureApp()
{
    if (!QCoreApplication::instance()) {
        // Static because QCoreApplication keeps a reference to argc and uses argv for as long as
        // it lives.
        static int argc = 1;
        static char name[] = "terminals-test";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
}

class TerminalsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        now = QDateTime(QDate(2024, 5, 17), QTime(14, 30, 0));
        netBar.serverIp = QStringLiteral("127.0.0.1");
        netBar.pcClasses = {{1, QStringLiteral("大厅")}, {2, QStringLiteral("包房")}};
        netBar.userClasses = {{1, QStringLiteral("临时用户"), false}, {2, QStringLiteral("Member"), true}};
        cashier.cashRegisterId = 3;
        cashier.littleMoney = 200;
        cashier.credential = QByteArray("0123456789ABCDEF0123456789ABCDEF");
        Neighbours n;
        n.log = &log;
        n.netBar = &netBar;
        n.cashier = &cashier;
        n.session = &session;
        n.desktop = &desktop;
        n.data = &data;
        // Reads the field at each call, so a test moves the clock by assigning now.
        n.now = [this] { return now; };
        SetNeighbours(n);
    }
    // The neighbours point into this fixture, so they are reset while its members still exist.
    // Derived fixtures first destroy whatever uses them.
    void TearDown() override { ResetNeighbours(); }

    static StatusRecordFields Terminal(const QString& termId, const QString& ip, int terminalState = 2,
                                       const QString& clientVersion = QStringLiteral("2.0"))
    {
        StatusRecordFields f;
        f.termId = termId;
        f.ip = ip;
        f.terminalState = terminalState;
        f.clientVersion = clientVersion;
        return f;
    }

    // Works on a copy of the record. Member 7 gets netId "N7" and a check-in at 12:00, two and a
    // half hours before the fixture's clock.
    static StatusRecordFields WithMember(StatusRecordFields f, int memberId, const QString& name, int balance)
    {
        f.memberId = memberId;
        f.userName = name;
        f.netId = QStringLiteral("N%1").arg(memberId);
        f.userClassName = QStringLiteral("Member");
        f.balance = balance;
        f.checkInTime = QDateTime(QDate(2024, 5, 17), QTime(12, 0));
        return f;
    }

    QDateTime now;
    MemoryLog log;
    SimpleNetBarConfig netBar;
    SimpleCashierSettings cashier;
    SimpleCashierSession session;
    RecordingDesktop desktop;
    MemoryLocalData data;
};

// Runs the event loop until pred holds or the time-out passes.
template <typename Pred>
bool WaitFor(Pred pred, int timeoutMs = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        // Checked only after pred has failed, so a condition met late still counts as success. A
        // slow pred or event handler can overrun the limit.
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace nomi::terminals::testing
