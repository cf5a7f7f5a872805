/*
 * Runs real center requests with the desk around them replaced. Local mode calls in through the
 * interfaces; FakeCashier completes a request, executes it over the center link and stores its
 * parameters and status, while FakeUi stores what it is told and answers from a preset flag.
 * Switches such as the duty id are atomic, so a test can change them while local mode's threads
 * run, and the recorded lists are guarded by a mutex and handed out as copies. The cashier's name,
 * password and register number have no such guard and must be set before those threads start.
 */
#pragma once
// Stand-ins for the modules above the center link that local mode talks to:
// a cashier who runs the requests as the real one does (filling operator,
// cash register and duty) and remembers what was sent, a UI that records
// every notice, and the café the database operations work for.

#include "center/commands/commands.h"
#include "center/localmode/localmode.h"
#include "core/db/dalcontext.h"

#include <QStringList>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace localmodetest {

// The café of the tests and of the kill tests' desk (the same key, so that
// both compute the same check values), cash register 3; local serial
// numbers count from 1.
class FakeDalContext final : public nomi::core::DefaultDalContext {
public:
    int GetNetBarId() const override { return 12345; }
    QString GetNetBarPSK() const override { return QStringLiteral("3A7F1C9E5B2D8046"); }
    int GetCashRegisterId() const override { return 3; }
    // The atomic step gives two threads different numbers. Each new context begins at 1 again.
    int GetNextLocalSerialNo() override { return ++serial_; }

private:
    std::atomic<int> serial_{0};
};

class FakeCashier final : public ILocalModeCashier {
public:
    std::atomic<bool> onDuty{true};
    std::atomic<bool> localLogin{false};
    std::atomic<int> dutyId{0};
    int cashRegister = 3;
    QString name = QStringLiteral("alice");
    QString password = QStringLiteral("secret");

    bool IsOnDuty() const override { return onDuty; }
    QString GetName() const override { return name; }
    int GetDutyId() const override { return dutyId; }
    bool IsLocalLogin() const override { return localLogin; }

    bool LocalConsume(CLocalConsumeMethod& m) override { return run(m, {}); }
    bool IDCheckCard(CCheckCardMethod& m) override { return run(m, {QStringLiteral("Operator")}); }
    // The parameter name is written here with a small letter and in the other requests with a
    // capital one; it is passed on exactly as written.
    bool Checkout2(CCheckout2Method& m) override { return run(m, {QStringLiteral("operator")}); }
    bool Deregister(CDeregisterMethod& m) override
    {
        // Filled in when the request runs, so the duty and register of this moment replace
        // whatever the caller had set.
        m.SetDutyId(quint32(dutyId.load()));
        m.SetCashRegisterId(quint32(cashRegister));
        return run(m, {QStringLiteral("Operator")});
    }
    bool Login(CCashRegisterLoginMethod& m, const QString&) override
    {
        m.SetCashRegisterId(quint32(cashRegister));
        m.SetUserId(name);
        m.SetPassword(password);
        m.SetCashRegisterType(1);
        m.SetCashRegisterVersion(QStringLiteral("3.0.0.1"));
        const bool ok = run(m, {});
        // A true result from the run is not enough: the center can still refuse with a status
        // other than 0. Only an accepted login ends the local login and takes over the duty id. A
        // refused one still returns true, so callers must look at the status too.
        if (ok && m.GetStatus() == 0) {
            localLogin = false;
            dutyId = m.GetDutyId();
        }
        return ok;
    }

    // Opens a duty at the center (the uploads need one).
    bool OpenDuty()
    {
        // Executed directly, not through run(), so this request does not appear in sent(). If it
        // fails, the old duty id stays.
        COnDutyMethod m;
        m.SetShiftName(1);
        m.SetReserveAmount(0);
        m.SetOperator(name);
        m.SetCashRegisterId(quint32(cashRegister));
        if (!m.Execute() || m.GetStatus() != 0)
            return false;
        dutyId = m.GetDutyId();
        return true;
    }

    // Every request run: command name and the named parameter values.
    struct Sent {
        QString command;
        std::map<QString, QString> params;
        int status;
    };
    std::vector<Sent> sent() const
    {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    // Counts only requests that ended with status 0; failed ones are still found in sent(). It
    // works on the copy from sent() and must not take the lock itself, since the mutex cannot be
    // locked twice by one thread.
    int count(const QString& command) const
    {
        int n = 0;
        for (const Sent& s : sent())
            n += s.command == command && s.status == 0;
        return n;
    }

private:
    bool run(CServletMethod& m, const QStringList& operatorParams)
    {
        for (const QString& p : operatorParams)
            m.SetText(p, name);
        // Executed before the lock is taken, so a slow request does not hold up other requests or
        // a test that reads the list. The list is therefore in the order in which requests
        // finished, not started.
        const bool ok = m.Execute();
        Sent s{QString::fromLatin1(m.CommandTable().name), {}, m.GetStatus()};
        // Read after the request has run and with the outer blanks cut off, so tests can compare
        // plain values. Failed requests are stored as well.
        for (const CenterParamDef& p : m.CommandTable().params)
            s.params[QLatin1String(p.name)] = m.GetParam(QLatin1String(p.name)).trimmed();
        std::lock_guard lock(mutex_);
        sent_.push_back(s);
        return ok;
    }
    mutable std::mutex mutex_;
    std::vector<Sent> sent_;
};

class FakeUi final : public ILocalModeUi {
public:
    std::atomic<bool> bossAnswer{true};

    void NotifyLocalModeState(bool centerDown) override
    {
        std::lock_guard lock(mutex_);
        // With the center down the entry is 3, otherwise the local mode state of this moment; it
        // is read now because it may have changed by the time a test looks at the list.
        notices_.push_back(centerDown ? 3 : GetLocalModeState());
    }
    bool AskBossPassword() override
    {
        // Counts the questions, whatever the answer, so a test can also tell that none was asked.
        ++bossAsked;
        return bossAnswer;
    }
    void ShowLocalModeNotice(const QString& text) override
    {
        std::lock_guard lock(mutex_);
        shown_ << text;
    }
    void PostMessageBox(const QString& text, unsigned style) override
    {
        std::lock_guard lock(mutex_);
        boxes_ << QStringLiteral("%1|%2").arg(style).arg(text);
    }
    void SendOperationRecord(const COperationRecord& record) override
    {
        std::lock_guard lock(mutex_);
        records_.push_back(record);
        // Called after the record is stored but with the lock still held: a callback that used one
        // of the reading methods below would wait for itself forever.
        if (onRecord)
            onRecord(record);
    }
    void InvokeRealName(int kind, const QString& serialNum, int argument) override
    {
        std::lock_guard lock(mutex_);
        realName_ << QStringLiteral("%1|%2|%3").arg(kind).arg(serialNum).arg(argument);
    }
    QString LoadText(int) override { return {}; }

    std::vector<int> notices() const { std::lock_guard lock(mutex_); return notices_; }
    QStringList shown() const { std::lock_guard lock(mutex_); return shown_; }
    QStringList boxes() const { std::lock_guard lock(mutex_); return boxes_; }
    QStringList realName() const { std::lock_guard lock(mutex_); return realName_; }
    std::vector<COperationRecord> records() const { std::lock_guard lock(mutex_); return records_; }

    std::atomic<int> bossAsked{0};
    // Not guarded by the mutex, so it must be set before local mode's threads can send records.
    std::function<void(const COperationRecord&)> onRecord;

private:
    mutable std::mutex mutex_;
    std::vector<int> notices_;
    QStringList shown_, boxes_, realName_;
    std::vector<COperationRecord> records_;
};

class FakeLocalUsers final : public ILocalUserCheck {
public:
    std::atomic<bool> online{false};
    bool HasLocalUser() const override { return online; }
};

} // namespace localmodetest
