#pragma once
// What the three parts of CBrokenNetworkResume share (the worker and its
// start and stop in brokennetworkresume.cpp, the check-out upload in
// brokennetworkresume_checkouts.cpp, the local-consumption upload in
// brokennetworkresume_consume.cpp): how the center took an upload, the
// workers and the pacing of the running one, the output-bar and log helpers, and the
// state the workers keep between passes. Used by those files only.

#include "center/localmode/localmode.h"

#include "center/commands/commands.h"
#include "center/localmode/localmodeenv.h"
#include "center/localmode/refuseduploads.h"
#include "center/cashier/pendingrows.h"
#include "core/config/cashierconfig.h"
#include "core/db/nomidal.h"
#include "core/db/systemconfigitem.h"
#include "core/netbar/netbarconfig.h"
#include "core/util/helpers.h"
#include "core/util/workfolder.h"
#include "platform/toolkit/clock.h"
#include "platform/toolkit/thread.h"

#include <QDateTime>
#include <QFile>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <exception>
#include <functional>
#include <mutex>

namespace nomi::center::localmode::resume {

// The center forced the cashier off duty.
constexpr int kStatusForcedOffDuty = 73;

// How the center took one upload.
enum class Outcome {
    Accepted, // Status 0, its MAC verified
    Retry,    // not sent, no answer, an answer whose MAC does not verify,
              // or the cashier was forced off duty
    Rejected  // any other Status, its MAC verified: final
};

// A request that keeps its answer, so that the MAC of a refusal is checked
// as well as that of an acceptance (Execute checks it on Status 0 only).
template <class Method>
class Answered final : public Method {
public:
    bool DecodeResp(const QString& answer) override
    {
        answer_ = answer;
        return Method::DecodeResp(answer);
    }
    // True when the answer's MAC verifies (always for commands whose
    // answers are not signed).
    bool Authentic() { return !answer_.isEmpty() && Method::VerifyResp(answer_); }

private:
    QString answer_;
};

template <class Method>
inline Outcome outcomeOf(bool ran, Answered<Method>& method)
{
    const int status = method.GetStatus();
    if (!ran || status < 0 || status == kStatusForcedOffDuty)
        return Outcome::Retry;
    if (status == 0)
        return Outcome::Accepted;
    if (!method.Authentic()) {
        // Neither acceptance nor refusal: the row stays as it is.
        centerLog(QStringLiteral("断网补传: %1 的回答校验失败(status=%2),记录保留重传")
                      .arg(method.GetMethodName())
                      .arg(status));
        return Outcome::Retry;
    }
    return Outcome::Rejected;
}

// A worker thread that runs its body once per start; a start asked for
// while the body runs makes it run once more (when the repeat condition
// holds), so that no request to start is lost. A start asked for from the
// worker's own thread changes nothing.
class Worker final : public CThread {
public:
    Worker(std::function<void(Worker&)> body, std::function<bool()> repeat)
        : body_(std::move(body))
        , repeat_(std::move(repeat))
    {
    }
    ~Worker() override { Terminate(kInfinite); }

    bool Request()
    {
        if (current_ == this)
            return true;
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return false;
            if (active_) {
                again_ = true;
                return true;
            }
            active_ = true;
            again_ = false;
        }
        Wait(); // a body that has just ended is joined first
        if (!Start(0)) {
            std::lock_guard lock(mutex_);
            active_ = false;
            return false;
        }
        return true;
    }

    bool IsActive() const
    {
        std::lock_guard lock(mutex_);
        return active_;
    }

    // Refuses new starts and asks the body to stop, without waiting.
    void RefuseAndRequestStop()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            again_ = false;
        }
        RequestStop();
    }

    // Refuses new starts, stops the body and waits for it.
    void StopAndWait(std::chrono::milliseconds patience)
    {
        RefuseAndRequestStop();
        if (!Terminate(std::uint32_t(patience.count()))) {
            centerLog(QStringLiteral("CBrokenNetworkResume: waiting for a worker to finish its request"));
            Terminate(kInfinite);
        }
        std::lock_guard lock(mutex_);
        active_ = false;
    }

    void AllowStarts()
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }

protected:
    void Run() override
    {
        current_ = this;
        for (;;) {
            try {
                body_(*this);
            } catch (const std::exception& e) {
                centerLog(QStringLiteral("CBrokenNetworkResume: worker ended by an error: %1")
                              .arg(QString::fromLocal8Bit(e.what())));
            }
            std::lock_guard lock(mutex_);
            const bool again = again_ && !IsStopRequested() && repeat_();
            again_ = false;
            if (!again) {
                active_ = false;
                return;
            }
        }
    }

private:
    static thread_local Worker* current_;
    std::function<void(Worker&)> body_;
    std::function<bool()> repeat_;
    mutable std::mutex mutex_;
    bool active_ = false;
    bool again_ = false;
    bool stopping_ = false;
};

// The worker whose body runs on this thread, to pause and check for a stop.
struct Pacer {
    Worker* worker = nullptr;
    // Waits; true when the worker was asked to stop.
    bool pause(std::chrono::milliseconds period) const
    {
        if (!worker)
            return false;
        return worker->WaitForStop(period);
    }
    bool stopRequested() const { return worker && worker->IsStopRequested(); }
};

extern thread_local Pacer t_pacer;

inline bool hasLocalUser(const LocalModeEnvironment& env)
{
    return env.localUsers && env.localUsers->HasLocalUser();
}

inline void sendRecord(const LocalModeEnvironment& env, const COperationRecord& record)
{
    if (env.ui)
        env.ui->SendOperationRecord(record);
}

// Logs an upload sent again after an unanswered attempt and counts it.
inline void countRepeat(std::atomic<int>& repeats, const QString& what)
{
    const int n = ++repeats;
    centerLog(QStringLiteral("断网补传: 上次上传未见回答,中心可能重复收到 %1 (本次运行第%2次)").arg(what).arg(n));
}

// Lists a refused row for the cashier once per run of the program.
inline void listRejected(QSet<QString>& listed, const QString& key, const QString& line)
{
    if (listed.contains(key))
        return;
    listed.insert(key);
    centerLog(line);
}

} // namespace nomi::center::localmode::resume

struct CBrokenNetworkResume::Impl {
    std::mutex consumeLock;  // held for a whole local-consumption pass
    std::mutex checkOutLock; // held for a whole check-out pass
    std::atomic<int> checkOutPending{0};
    // What this process learnt of a row while its mark could not be
    // written (the database was down): the row is not sent again, only its
    // mark, re-key or delete is tried again. LocalConsume by member id
    // (accepted: the center's id; refused: the status), CheckOutInfo by
    // serial number and terminal (the state reached, and the answer of a
    // card return whose row is still to be completed).
    std::mutex memoryMutex;
    QMap<int, int> consumeAccepted;
    QMap<int, int> consumeRejected;
    QMap<QString, std::pair<int, int>> checkOutReached; // state, status
    QMap<QString, CReturnedInfo> returnsToComplete;
    // Refused rows already listed in the log by this process.
    QSet<QString> listed;
    // Check-out rows (by serial number and terminal) whose upload or card
    // return did not go through at its first try in this process (the
    // center away, or its answer lost): told as uploaded after the outage.
    QSet<QString> checkOutsDelayed;
    // Uploads sent again after an attempt whose answer was never seen: the
    // center may have taken both.
    std::atomic<int> repeats{0};
    std::unique_ptr<nomi::center::localmode::resume::Worker> watchdog;
    std::unique_ptr<nomi::center::localmode::resume::Worker> localConsume;
    std::unique_ptr<nomi::center::localmode::resume::Worker> checkOut;
};
