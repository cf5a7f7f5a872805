// CBrokenNetworkResume: the watchdog, the upload of local consumption and
// the upload of check-outs made while the center could not be reached.

#include "center/localmode/localmode.h"

#include "center/commands/commands.h"
#include "center/localmode/localmodeenv.h"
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

using namespace nomi::center::localmode;
using nomi::center::centerLog;

namespace {

constexpr unsigned kMbIconInformation = 0x40;
// The center forced the cashier off duty.
constexpr int kStatusForcedOffDuty = 73;

// The check-out resume latch: 1 once the check-outs were looked for after
// the center came back; entering local mode clears it.
std::atomic<int> g_checkOutLatch{0};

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
Outcome outcomeOf(bool ran, Answered<Method>& method)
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

QDateTime parseLocalTime(const QString& text)
{
    for (const QString& form : {QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("yyyy-MM-ddTHH:mm:ss"),
                                QStringLiteral("yyyyMMddHHmmss")}) {
        const QDateTime t = QDateTime::fromString(text.trimmed(), form);
        if (t.isValid())
            return t;
    }
    return {};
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

thread_local Worker* Worker::current_ = nullptr;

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

thread_local Pacer t_pacer;

bool hasLocalUser(const LocalModeEnvironment& env)
{
    return env.localUsers && env.localUsers->HasLocalUser();
}

void sendRecord(const LocalModeEnvironment& env, const COperationRecord& record)
{
    if (env.ui)
        env.ui->SendOperationRecord(record);
}

// The output-bar line of a check-out row the center took after the outage
// (checked out or card returned): the row's user, remark text 592.
COperationRecord checkOutRecord(const LocalModeEnvironment& env, const CCheckOutInfo& row, int kind)
{
    COperationRecord record;
    record.operationType = kind;
    record.netId = row.SerialNum;
    record.userName = row.UserName;
    record.memberId = row.MemberId;
    record.remark = localModeText(env, 592);
    return record;
}

} // namespace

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
    // Uploads sent again after an attempt whose answer was never seen: the
    // center may have taken both.
    std::atomic<int> repeats{0};
    std::unique_ptr<Worker> watchdog;
    std::unique_ptr<Worker> localConsume;
    std::unique_ptr<Worker> checkOut;
};

CBrokenNetworkResume& CBrokenNetworkResume::GetInstance()
{
    static CBrokenNetworkResume instance;
    return instance;
}

CBrokenNetworkResume::CBrokenNetworkResume()
    : d(std::make_unique<Impl>())
{
    d->checkOut = std::make_unique<Worker>(
        [this](Worker& w) {
            t_pacer.worker = &w;
            ResumeCheckOuts();
        },
        [this] { return d->checkOutPending.exchange(0) != 0; });
    d->watchdog = std::make_unique<Worker>(
        [this](Worker& w) {
            t_pacer.worker = &w;
            for (;;) {
                const LocalModeEnvironment env = GetLocalModeEnvironment();
                if (w.WaitForStop(env.periods.watchdog))
                    return;
                try {
                    if (!ProbeCenter())
                        continue;
                    OnCenterBack();
                } catch (const std::exception& e) {
                    centerLog(QStringLiteral("CBrokenNetworkResume::WatchdogProc: %1").arg(QString::fromLocal8Bit(e.what())));
                    continue;
                }
                StartLocalConsume();
                return;
            }
        },
        // Run again only when local mode was entered again meanwhile.
        [] { return GetLocalModeState() == 1; });
    d->localConsume = std::make_unique<Worker>(
        [this](Worker& w) {
            t_pacer.worker = &w;
            for (;;) {
                const LocalModeEnvironment env = GetLocalModeEnvironment();
                if (w.WaitForStop(env.periods.localConsume))
                    return;
                if (RunLocalConsumePass())
                    return;
            }
        },
        [] { return true; });
}

CBrokenNetworkResume::~CBrokenNetworkResume()
{
    Stop();
}

void CBrokenNetworkResume::RequestStop()
{
    d->watchdog->RefuseAndRequestStop();
    d->checkOut->RefuseAndRequestStop();
    d->localConsume->RefuseAndRequestStop();
}

void CBrokenNetworkResume::Stop()
{
    // All three are asked before any is waited for: one may be waiting on
    // the thread that calls this.
    RequestStop();
    const auto patience = GetLocalModeEnvironment().periods.stopWait;
    // The watchdog starts the local-consumption worker: stop it first.
    d->watchdog->StopAndWait(patience);
    d->checkOut->StopAndWait(patience);
    d->localConsume->StopAndWait(patience);
    d->checkOutPending = 0;
    d->watchdog->AllowStarts();
    d->checkOut->AllowStarts();
    d->localConsume->AllowStarts();
}

bool CBrokenNetworkResume::StartWatchdog()
{
    return d->watchdog->Request();
}

bool CBrokenNetworkResume::StartLocalConsume()
{
    return d->localConsume->Request();
}

bool CBrokenNetworkResume::IsWatchdogRunning() const
{
    return d->watchdog->IsActive();
}

bool CBrokenNetworkResume::IsLocalConsumeRunning() const
{
    return d->localConsume->IsActive();
}

bool CBrokenNetworkResume::IsCheckOutRunning() const
{
    return d->checkOut->IsActive();
}

void CBrokenNetworkResume::ResetCheckOutLatch()
{
    g_checkOutLatch = 0;
}

// ---- Local login data ----------------------------------------------------------------

int CBrokenNetworkResume::SaveLocalModeAccess(const QString& rights, const QString& controlOption)
{
    CNomiDAL* dal = dalOf(GetLocalModeEnvironment());
    for (const auto& [key, value] : {std::pair{QStringLiteral("LocalMode_Access"), rights},
                                     std::pair{QStringLiteral("LocalMode_ControlOption"), controlOption}}) {
        CSystemConfigItem item;
        item.SetKeyString(key);
        item.SetKeyValue3(value);
        if (!dal->SetSystemConfig(item, 3))
            centerLog(QStringLiteral("SaveLocalModeAccess: %1 could not be stored").arg(key));
    }
    return 1;
}

int CBrokenNetworkResume::LoadLocalModeAccess(QString& rights)
{
    const LocalModeEnvironment env = GetLocalModeEnvironment();
    CNomiDAL* dal = dalOf(env);
    CSystemConfigItem item;
    item.SetKeyString(QStringLiteral("LocalMode_Access"));
    if (dal->GetSystemConfig(item))
        rights = item.GetKeyValue3();
    item.SetKeyString(QStringLiteral("LocalMode_ControlOption"));
    if (dal->GetSystemConfig(item))
        netBarConfigOf(env)->ParseRealNameOptions(item.GetKeyValue3());
    return 1;
}

// ---- The watchdog ---------------------------------------------------------------------

bool CBrokenNetworkResume::ProbeCenter()
{
    CGetTimeMethod probe;
    probe.Execute();
    return probe.GetStatus() >= 0;
}

void CBrokenNetworkResume::OnCenterBack()
{
    const LocalModeEnvironment env = GetLocalModeEnvironment();
    if (GetLocalModeState() == 1) {
        SetLocalModeState(hasLocalUser(env) ? 2 : 0);
        notifyMainWindow(env, false);
    }
    nomi::center::CenterLink::instance().centerDown = 0;
    if (g_checkOutLatch.load() == 0) {
        ResumeCheckOutsIfAny();
        g_checkOutLatch = 1;
    }
    if (env.cashier && env.cashier->IsLocalLogin()) {
        CCashRegisterLoginMethod login;
        env.cashier->Login(login, env.cashier->GetName());
        if (login.GetStatus() != 0)
            centerLog(QStringLiteral("网络恢复后，重新登录失败!"));
    }
}

// ---- Check-outs -------------------------------------------------------------------------

bool CBrokenNetworkResume::HasCheckOutInfo()
{
    QList<CCheckOutInfo> rows;
    // A table that cannot be read may hold rows: the upload starts and
    // reads again on its period.
    return !dalOf(GetLocalModeEnvironment())->ReadCheckOutInfo(rows) || !rows.isEmpty();
}

void CBrokenNetworkResume::SetCheckOutPending(int pending)
{
    d->checkOutPending = pending;
}

void CBrokenNetworkResume::StartResume(int arg)
{
    if (arg == -1 || d->checkOutPending.load() == 0)
        return;
    centerLog(QStringLiteral("CBrokenNetworkResume::StartResume"));
    // A pass that is running takes the pending flag at its end and runs
    // once more; otherwise a new pass starts now.
    if (!d->checkOut->IsActive())
        d->checkOutPending = 0;
    d->checkOut->Request();
}

void CBrokenNetworkResume::ResumeCheckOutsIfAny()
{
    if (HasCheckOutInfo()) {
        SetCheckOutPending(1);
        StartResume(0);
    }
}

namespace {

QString checkOutKey(const CCheckOutInfo& row)
{
    return row.SerialNum + QLatin1Char('\x1f') + row.TerminalId;
}

// Logs an upload sent again after an unanswered attempt and counts it.
void countRepeat(std::atomic<int>& repeats, const QString& what)
{
    const int n = ++repeats;
    centerLog(QStringLiteral("断网补传: 上次上传未见回答,中心可能重复收到 %1 (本次运行第%2次)").arg(what).arg(n));
}

// Lists a refused row for the cashier once per run of the program.
void listRejected(QSet<QString>& listed, const QString& key, const QString& line)
{
    if (listed.contains(key))
        return;
    listed.insert(key);
    centerLog(line);
}

} // namespace

void CBrokenNetworkResume::ResumeCheckOuts()
{
    std::lock_guard lock(d->checkOutLock);
    // On its worker, a pass that leaves rows for a reason that may pass
    // (the database or the center) is run again after the upload period;
    // called directly it runs once.
    for (;;) {
        const LocalModeEnvironment env = GetLocalModeEnvironment();
        if (!ResumeCheckOutsPass(env) || !t_pacer.worker || GetLocalModeState() == 1)
            return;
        if (t_pacer.pause(env.periods.localConsume))
            return;
    }
}

bool CBrokenNetworkResume::ResumeCheckOutsPass(const LocalModeEnvironment& env)
{
    CNomiDAL* dal = dalOf(env);
    QList<CCheckOutInfo> rows;
    if (!dal->ReadCheckOutInfo(rows)) {
        centerLog(QStringLiteral("补传断网结账: 读取CheckOutInfo失败,稍后重试"));
        return true;
    }
    int left = 0;
    bool allRemoved = true;
    for (const CCheckOutInfo& row : rows) {
        if (t_pacer.stopRequested())
            return false;
        const QString key = checkOutKey(row);
        int state = row.uploadState;
        int status = row.uploadStatus;
        {
            std::lock_guard memory(d->memoryMutex);
            if (d->checkOutReached.contains(key)) {
                const auto reached = d->checkOutReached.value(key);
                if (dal->MarkCheckOutInfo(row, reached.first, reached.second))
                    d->checkOutReached.remove(key);
                state = reached.first;
                status = reached.second;
            }
        }
        if (state == kCheckOutRejected) {
            allRemoved = false;
            std::lock_guard memory(d->memoryMutex);
            listRejected(d->listed, QStringLiteral("C:") + key,
                         QStringLiteral("断网结账记录被中心拒绝,保留待处理,netID=%1, terminal=%2, status=%3, time=%4")
                             .arg(row.SerialNum, row.TerminalId)
                             .arg(status)
                             .arg(row.uploadTime));
            continue;
        }
        if (state == kCheckOutAccepted) {
            if (!dal->DeleteCheckOutInfo(row)) {
                ++left;
                allRemoved = false;
                centerLog(QStringLiteral("从数据库中清除断网结账记录失败,netID=%1").arg(row.SerialNum));
            }
            continue;
        }
        if (!env.cashier || !env.cashier->IsOnDuty()) {
            if (env.ui)
                env.ui->PostMessageBox(localModeText(env, 326), kMbIconInformation);
            return false;
        }
        centerLog(QStringLiteral("补传断网结账的用户 %1 ").arg(row.SerialNum));
        const bool cardReturn = row.classState == 0 && row.returnState == 1;

        // Reaches a state: marked in the row, else kept in memory.
        const auto reach = [&](int next, int nextStatus) {
            state = next;
            if (dal->MarkCheckOutInfo(row, next, nextStatus))
                return;
            centerLog(QStringLiteral("断网结账记录标记失败,netID=%1, state=%2").arg(row.SerialNum).arg(next));
            std::lock_guard memory(d->memoryMutex);
            d->checkOutReached.insert(key, {next, nextStatus});
        };

        if (state == kCheckOutNew || state == kCheckOutSent) {
            const bool unanswered = state == kCheckOutSent;
            if (!dal->MarkCheckOutInfo(row, kCheckOutSent, 0)) {
                // Unmarked it is not sent: a repeat could not be told.
                ++left;
                allRemoved = false;
                centerLog(QStringLiteral("补传断网结账失败,无法标记记录,netID=%1").arg(row.SerialNum));
                continue;
            }
            Answered<CCheckout2Method> checkout;
            checkout.SetUInt(QStringLiteral("safeLogout"), 0);
            checkout.SetMemberId(quint32(row.MemberId));
            checkout.SetText(QStringLiteral("endUsingTime"),
                             nomi::core::GetDateTimeText(parseLocalTime(row.checkOutTime), false));
            const Outcome outcome = outcomeOf(env.cashier->Checkout2(checkout), checkout);
            if (outcome == Outcome::Retry) {
                ++left;
                allRemoved = false;
                centerLog(QStringLiteral("补传断网结账失败,保留记录,netID=%1, status=%2").arg(row.SerialNum).arg(checkout.GetStatus()));
                if (checkout.GetStatus() == kStatusForcedOffDuty)
                    dal->MarkCheckOutInfo(row, kCheckOutNew, 0); // answered: not taken
                if (t_pacer.pause(env.periods.checkOutRow))
                    return false;
                continue;
            }
            if (unanswered && outcome == Outcome::Accepted)
                countRepeat(d->repeats, QStringLiteral("Checkout2 netID=%1").arg(row.SerialNum));
            if (outcome == Outcome::Rejected)
                centerLog(QStringLiteral("补传断网结账被中心拒绝,netID=%1, status=%2").arg(row.SerialNum).arg(checkout.GetStatus()));
            if (cardReturn) {
                // The card is returned whatever the center said of the
                // check-out itself.
                reach(kCheckOutReturnDue, 0);
            } else if (outcome == Outcome::Rejected) {
                reach(kCheckOutRejected, checkout.GetStatus());
                allRemoved = false;
                std::lock_guard memory(d->memoryMutex);
                listRejected(d->listed, QStringLiteral("C:") + key,
                             QStringLiteral("断网结账记录被中心拒绝,保留待处理,netID=%1, terminal=%2, status=%3")
                                 .arg(row.SerialNum, row.TerminalId)
                                 .arg(checkout.GetStatus()));
            } else {
                reach(kCheckOutAccepted, 0);
                COperationRecord record = checkOutRecord(env, row, 6);
                record.userClassId = row.ClassId;
                record.noConsumeRefresh = 1;
                sendRecord(env, record);
            }
        }
        if (state == kCheckOutReturnDue || state == kCheckOutReturnSent)
            state = returnCheckedOutCard(env, row, state);
        if (state == kCheckOutAccepted) {
            if (!dal->DeleteCheckOutInfo(row)) {
                ++left;
                allRemoved = false;
                centerLog(QStringLiteral("从数据库中清除断网结账记录失败,netID=%1").arg(row.SerialNum));
            }
        } else if (state != kCheckOutRejected) {
            ++left;
            allRemoved = false;
        } else {
            allRemoved = false;
        }
        if (t_pacer.pause(env.periods.checkOutRow))
            return false;
    }
    // Every row of the pass is through: the upload file goes too. The table
    // is not emptied as a whole, so that a check-out recorded meanwhile
    // stays.
    if (!rows.isEmpty() && allRemoved)
        QFile::remove(nomi::core::workPath(QStringLiteral("NomiConfig/UploadInfo.dat")));
    return left > 0;
}

int CBrokenNetworkResume::returnCheckedOutCard(const LocalModeEnvironment& env, const CCheckOutInfo& row, int state)
{
    CNomiDAL* dal = dalOf(env);
    ILocalModeCashier& cashier = *env.cashier;
    const QString key = checkOutKey(row);
    {
        // The center took the return; only its row is still to be written.
        std::lock_guard memory(d->memoryMutex);
        if (d->returnsToComplete.contains(key)) {
            if (!dal->CompleteReturned(d->returnsToComplete.value(key), row, kCheckOutAccepted))
                return state;
            d->returnsToComplete.remove(key);
            d->checkOutReached.remove(key);
            return kCheckOutAccepted;
        }
    }

    // The return's row is written before the request, as pending, with what
    // is known here; the answer completes it.
    CReturnedInfo returned;
    returned.returnDate = nomi::core::GetDateTimeText(clockOf(env).now(), true);
    returned.netBarId = netBarConfigOf(env)->GetNetBarId();
    returned.memberId = row.MemberId;
    returned.returnAmount = row.BalanceMoney + row.GuarantyMoney;
    returned.deposit = row.GuarantyMoney;
    returned.operatorName = cashier.GetName();
    returned.CashRegisterID = cashierConfigOf(env)->GetCashRegisterID();
    returned.classId = row.ClassId;
    const bool unanswered = state == kCheckOutReturnSent;
    if (!dal->AddPendingReturned(returned)) {
        centerLog(QStringLiteral("补传断网退卡: 退卡记录无法预先保存,稍后重试,netID=%1").arg(row.SerialNum));
        return state;
    }

    const auto reject = [&](int status, const char* step) {
        centerLog(QStringLiteral("补传断网退卡被中心拒绝(%1),netID=%2, status=%3,记录保留")
                      .arg(QLatin1String(step), row.SerialNum)
                      .arg(status));
        // A return that may have gone through before keeps its row.
        if (!dal->RejectReturned(row, status, !unanswered)) {
            std::lock_guard memory(d->memoryMutex);
            d->checkOutReached.insert(key, {kCheckOutRejected, status});
        }
        std::lock_guard memory(d->memoryMutex);
        listRejected(d->listed, QStringLiteral("C:") + key,
                     QStringLiteral("断网退卡记录被中心拒绝,保留待处理,netID=%1, terminal=%2, status=%3")
                         .arg(row.SerialNum, row.TerminalId)
                         .arg(status));
        return int(kCheckOutRejected);
    };

    Answered<CCheckCardMethod> check;
    check.SetSerialNum(row.SerialNum);
    Outcome checked = outcomeOf(cashier.IDCheckCard(check), check);
    // The center answers a card that no member holds (any more) with
    // Status 0 and no member id: there is no account left to return.
    if (checked == Outcome::Accepted && check.GetMemberId() == 0)
        checked = Outcome::Rejected;
    if (checked == Outcome::Retry) {
        centerLog(QStringLiteral("补传断网退卡失败(IDCheckCard),netID=%1, status=%2").arg(row.SerialNum).arg(check.GetStatus()));
        return state;
    }
    if (checked == Outcome::Rejected) {
        if (!unanswered)
            return reject(check.GetStatus(), "IDCheckCard");
        // The return sent before was never answered and the center no
        // longer knows the card: it took that return. The row is written
        // with the amounts known here.
        centerLog(QStringLiteral("补传断网退卡: 上次退卡请求未见回答,中心已无此卡(status=%1),按本地金额记录退卡,请与中心核对,netID=%2")
                      .arg(check.GetStatus())
                      .arg(row.SerialNum));
        if (!dal->CompleteReturned(returned, row, kCheckOutAccepted)) {
            std::lock_guard memory(d->memoryMutex);
            d->returnsToComplete.insert(key, returned);
            return state;
        }
        return kCheckOutAccepted;
    }

    if (!dal->MarkCheckOutInfo(row, kCheckOutReturnSent, 0)) {
        // Unmarked it is not sent: a repeat could not be told.
        centerLog(QStringLiteral("补传断网退卡失败,无法标记记录,netID=%1").arg(row.SerialNum));
        return state;
    }
    Answered<CDeregisterMethod> deregister;
    deregister.SetMemberId(quint32(check.GetMemberId()));
    deregister.SetCardId(quint32(check.GetCardId()));
    deregister.SetText(QStringLiteral("personalId"), row.PersonalId);
    deregister.SetMemberName(row.UserName);
    const auto config = nomi::center::CenterLink::instance().config();
    deregister.SetPassword(config ? config->AccountPlaceholder() : QString());
    deregister.SetUInt(QStringLiteral("returnMode"), 0);
    const Outcome done = outcomeOf(cashier.Deregister(deregister), deregister);
    if (done == Outcome::Retry) {
        centerLog(QStringLiteral("补传断网退卡失败(Deregister),netID=%1, status=%2").arg(row.SerialNum).arg(deregister.GetStatus()));
        if (deregister.GetStatus() == kStatusForcedOffDuty && dal->MarkCheckOutInfo(row, kCheckOutReturnDue, 0))
            return kCheckOutReturnDue; // answered: not taken
        return kCheckOutReturnSent;
    }
    if (done == Outcome::Rejected)
        return reject(deregister.GetStatus(), "Deregister");
    if (unanswered)
        countRepeat(d->repeats, QStringLiteral("Deregister netID=%1").arg(row.SerialNum));

    const int balance = deregister.GetInt(QStringLiteral("balance"));
    const int guaranty = deregister.GetInt(QStringLiteral("guarantyMoney"));
    const QDateTime tranTime = parseLocalTime(deregister.GetText(QStringLiteral("tranTime")));
    if (tranTime.isValid())
        returned.returnDate = nomi::core::GetDateTimeText(tranTime, true);
    returned.refNo = deregister.GetInt(QStringLiteral("refNo"));
    returned.serialNo = deregister.GetRequestSerialNo();
    returned.CardId = check.GetCardId();
    returned.returnAmount = balance + guaranty;
    returned.deposit = guaranty;
    int reached = kCheckOutAccepted;
    if (!dal->CompleteReturned(returned, row, kCheckOutAccepted)) {
        centerLog(QStringLiteral("补传断网退卡: 退卡记录保存失败,稍后重试,netID=%1").arg(row.SerialNum));
        std::lock_guard memory(d->memoryMutex);
        d->returnsToComplete.insert(key, returned);
        reached = kCheckOutReturnSent;
    }

    COperationRecord record = checkOutRecord(env, row, 2);
    record.amount = balance;
    record.deposit = guaranty;
    record.refundTotal = balance + guaranty;
    sendRecord(env, record);
    if (row.ClassId != netBarConfigOf(env)->GetReturnOnlyClassId() && env.ui)
        env.ui->InvokeRealName(100, row.SerialNum, 0);
    return reached;
}

// ---- Local consumption ---------------------------------------------------------------

bool CBrokenNetworkResume::RunLocalConsumePass()
{
    std::lock_guard lock(d->consumeLock);
    const LocalModeEnvironment env = GetLocalModeEnvironment();
    if (GetLocalModeState() == 1)
        return false;
    CNomiDAL* dal = dalOf(env);
    QList<CLocalConsumeInfo> rows;
    if (!dal->GetLocalConsume(rows)) {
        // Not "no rows": the state stays and the next pass reads again.
        centerLog(QStringLiteral("补传本地消费: 读取LocalConsume失败,稍后重试"));
        return false;
    }
    const auto refused = [&](const CLocalConsumeInfo& row) {
        std::lock_guard memory(d->memoryMutex);
        return row.UploadState == kLocalUploadRejected || d->consumeRejected.contains(row.MemberId);
    };
    const bool nothingOpen = std::all_of(rows.begin(), rows.end(), refused);
    if (!hasLocalUser(env) && GetLocalModeState() == 2 && nothingOpen) {
        SetLocalModeState(0);
        notifyMainWindow(env, false);
    }

    int left = 0;
    for (const CLocalConsumeInfo& row : rows) {
        if (t_pacer.stopRequested())
            return true;
        const QString serial = row.SerialNum;
        const QString key = QStringLiteral("L:%1").arg(row.MemberId);
        if (row.UploadState == kLocalUploadRejected) {
            std::lock_guard memory(d->memoryMutex);
            listRejected(d->listed, key,
                         QStringLiteral("本地消费记录被中心拒绝,保留待处理,memberID=%1, netID=%2, status=%3, time=%4")
                             .arg(row.MemberId)
                             .arg(serial)
                             .arg(row.UploadStatus)
                             .arg(row.UploadTime));
            continue;
        }
        {
            // Decided earlier while its mark could not be written.
            std::lock_guard memory(d->memoryMutex);
            if (d->consumeRejected.contains(row.MemberId)) {
                if (dal->MarkLocalConsume(row.MemberId, kLocalUploadRejected, d->consumeRejected.value(row.MemberId)))
                    d->consumeRejected.remove(row.MemberId);
                continue;
            }
        }
        int centerId = 0;
        bool accepted = row.UploadState == kLocalUploadAccepted;
        if (accepted) {
            centerId = row.CenterMemberId;
        } else {
            std::lock_guard memory(d->memoryMutex);
            accepted = d->consumeAccepted.contains(row.MemberId);
            centerId = d->consumeAccepted.value(row.MemberId);
        }
        if (accepted) {
            // Taken by the center before: never sent again, only finished.
            if (!finishAcceptedConsume(dal, row, centerId))
                ++left;
            continue;
        }
        if (!env.cashier || !env.cashier->IsOnDuty()) {
            ++left;
            continue;
        }
        const bool unanswered = row.UploadState == kLocalUploadSent;
        if (!dal->MarkLocalConsume(row.MemberId, kLocalUploadSent, 0)) {
            // Unmarked it is not sent: a repeat could not be told.
            ++left;
            centerLog(QStringLiteral("补传本地消费记录失败,无法标记记录,memberID=%1, netID=%2").arg(row.MemberId).arg(serial));
            continue;
        }

        Answered<CLocalConsumeMethod> upload;
        upload.SetMemberId(row.MemberId);
        upload.SetNetBarId(quint32(row.NetbarId));
        upload.SetInt(QStringLiteral("classId"), row.ClassId);
        upload.SetText(QStringLiteral("serialNum"), row.SerialNum);
        upload.SetText(QStringLiteral("userName"), row.Name);
        upload.SetText(QStringLiteral("idNumber"), row.IdNumber);
        upload.SetInt(QStringLiteral("creditAmount"), row.CreditAmount);
        upload.SetInt(QStringLiteral("consumeAmount"), row.ConsumeAmount);
        upload.SetInt(QStringLiteral("returnAmount"), row.ReturnAmount);
        upload.SetText(QStringLiteral("checkinTime"), nomi::core::MakeCompactTime(row.GetCheckinTime()));
        upload.SetText(QStringLiteral("checkoutTime"), nomi::core::MakeCompactTime(row.GetCheckoutTime()));
        upload.SetText(QStringLiteral("termId"), row.TermId);
        upload.SetInt(QStringLiteral("pcClass"), row.PCClass);
        upload.SetInt(QStringLiteral("payType"), row.PayType);
        upload.SetInt(QStringLiteral("dataStatus"), row.DataStatus);
        upload.SetOperator(env.cashier->GetName());
        upload.SetCashRegisterId(quint32(cashierConfigOf(env)->GetCashRegisterID()));
        upload.SetDutyId(quint32(env.cashier->GetDutyId()));

        const bool ran = env.cashier->LocalConsume(upload);
        const int status = upload.GetStatus();
        const Outcome outcome = outcomeOf(ran, upload);
        if (outcome == Outcome::Accepted) {
            if (unanswered)
                countRepeat(d->repeats, QStringLiteral("LocalConsume memberID=%1, netID=%2").arg(row.MemberId).arg(serial));
            centerId = upload.GetInt(QStringLiteral("memberId"));
            // Marked at once: from here on the row is never sent again.
            if (!dal->MarkLocalConsume(row.MemberId, kLocalUploadAccepted, 0, centerId)) {
                std::lock_guard memory(d->memoryMutex);
                d->consumeAccepted.insert(row.MemberId, centerId);
            }
            COperationRecord record;
            record.operationType = 12;
            record.netId = row.SerialNum;
            record.userName = row.Name;
            record.memberId = row.MemberId;
            record.amount = row.ReturnAmount;
            record.refundTotal = row.ReturnAmount;
            record.remark = localModeText(env, 631);
            record.noConsumeRefresh = 1;
            sendRecord(env, record);
            if (!finishAcceptedConsume(dal, row, centerId))
                ++left;
        } else if (outcome == Outcome::Rejected) {
            centerLog(QStringLiteral("补传本地消费记录被中心拒绝,memberID=%1, netID=%2, status=%3,记录保留")
                          .arg(row.MemberId)
                          .arg(serial)
                          .arg(status));
            if (!dal->MarkLocalConsume(row.MemberId, kLocalUploadRejected, status)) {
                std::lock_guard memory(d->memoryMutex);
                d->consumeRejected.insert(row.MemberId, status);
            }
            std::lock_guard memory(d->memoryMutex);
            listRejected(d->listed, key,
                         QStringLiteral("本地消费记录被中心拒绝,保留待处理,memberID=%1, netID=%2, status=%3")
                             .arg(row.MemberId)
                             .arg(serial)
                             .arg(status));
        } else if (status == kStatusForcedOffDuty) {
            ++left;
            centerLog(QStringLiteral("补传本地消费记录失败，原因:收银员被强制下班"));
            dal->MarkLocalConsume(row.MemberId, kLocalUploadNew, 0); // answered: not taken
            continue;
        } else {
            ++left;
            if (!ran)
                centerLog(QStringLiteral("补传本地消费记录失败,memberID=%1, netID=%2").arg(row.MemberId).arg(serial));
            else if (status < 0)
                centerLog(QStringLiteral("补传本地消费信息时，网络又中断了"));
        }
        if (t_pacer.pause(env.periods.consumeRow))
            return true;
    }

    const int state = GetLocalModeState();
    // The center went down again during the pass: local mode goes on.
    if (state == 1)
        return false;
    // Rows that wait are tried again on the worker's period.
    if (left > 0)
        return false;
    // Recovery ends only from state 2, and only when nothing is left.
    if (state == 2) {
        if (hasLocalUser(env))
            return false;
        SetLocalModeState(0);
        notifyMainWindow(env, false);
    }
    return true;
}

bool CBrokenNetworkResume::finishAcceptedConsume(CNomiDAL* dal, const CLocalConsumeInfo& row, int centerId)
{
    // The re-key and the delete land together or not at all.
    if (dal->CompleteLocalConsume(row.MemberId, centerId)) {
        std::lock_guard memory(d->memoryMutex);
        d->consumeAccepted.remove(row.MemberId);
        return true;
    }
    centerLog(QStringLiteral("从数据库中清除本地消费记录失败,memberID=%1, netID=%2, 中心ID=%3,稍后重试")
                  .arg(row.MemberId)
                  .arg(row.SerialNum)
                  .arg(centerId));
    std::lock_guard memory(d->memoryMutex);
    d->consumeAccepted.insert(row.MemberId, centerId);
    return false;
}
