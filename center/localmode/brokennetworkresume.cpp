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
#include <QSet>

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
    Accepted, // Status 0
    Retry,    // not sent, no answer, or the cashier was forced off duty
    Rejected  // any other Status: final
};

Outcome outcomeOf(bool ran, const CServletMethod& method)
{
    const int status = method.GetStatus();
    if (!ran || status < 0 || status == kStatusForcedOffDuty)
        return Outcome::Retry;
    return status == 0 ? Outcome::Accepted : Outcome::Rejected;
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

void sendRecord(const LocalModeEnvironment& env, const LocalModeOperationRecord& record)
{
    if (env.ui)
        env.ui->SendOperationRecord(record);
}

} // namespace

struct CBrokenNetworkResume::Impl {
    std::mutex consumeLock;  // held for a whole local-consumption pass
    std::mutex checkOutLock; // held for a whole check-out pass
    std::atomic<int> checkOutPending{0};
    // Rows whose upload the center accepted but whose delete failed: only
    // the delete is tried again, the row is never sent twice.
    std::mutex acceptedMutex;
    QSet<int> acceptedMembers;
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
    dalOf(GetLocalModeEnvironment())->GetCheckOutInfo(rows);
    return !rows.isEmpty();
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

// Deregistration of a checked-out member whose card was to be returned.
Outcome deregisterCheckedOut(const LocalModeEnvironment& env, const CCheckOutInfo& row)
{
    ILocalModeCashier& cashier = *env.cashier;
    CCheckCardMethod check;
    check.SetSerialNum(row.SerialNum);
    const Outcome checked = outcomeOf(cashier.IDCheckCard(check), check);
    if (checked != Outcome::Accepted) {
        centerLog(QStringLiteral("补传断网退卡失败(IDCheckCard),netID=%1, status=%2").arg(row.SerialNum).arg(check.GetStatus()));
        return checked;
    }

    CDeregisterMethod deregister;
    deregister.SetMemberId(quint32(check.GetMemberId()));
    deregister.SetCardId(quint32(check.GetCardId()));
    deregister.SetText(QStringLiteral("personalId"), row.PersonalId);
    deregister.SetMemberName(row.UserName);
    const auto config = nomi::center::CenterLink::instance().config();
    deregister.SetPassword(config ? config->AccountPlaceholder() : QString());
    deregister.SetUInt(QStringLiteral("returnMode"), 0);
    const Outcome done = outcomeOf(cashier.Deregister(deregister), deregister);
    if (done != Outcome::Accepted) {
        centerLog(QStringLiteral("补传断网退卡失败(Deregister),netID=%1, status=%2").arg(row.SerialNum).arg(deregister.GetStatus()));
        return done;
    }

    const int balance = deregister.GetInt(QStringLiteral("balance"));
    const int guaranty = deregister.GetInt(QStringLiteral("guarantyMoney"));
    LocalModeOperationRecord record;
    record.time = clockOf(env).now();
    record.kind = 2;
    record.userName = row.UserName;
    record.netAccount = row.SerialNum;
    record.memberId = row.MemberId;
    record.refund = balance;
    record.deposit = guaranty;
    record.amount = balance + guaranty;
    record.remark = localModeText(env, 592);
    sendRecord(env, record);

    CReturnedInfo returned;
    const QDateTime tranTime = parseLocalTime(deregister.GetText(QStringLiteral("tranTime")));
    returned.returnDate = nomi::core::GetDateTimeText(tranTime, true);
    returned.netBarId = netBarConfigOf(env)->GetNetBarId();
    returned.refNo = deregister.GetInt(QStringLiteral("refNo"));
    returned.serialNo = deregister.GetRequestSerialNo();
    returned.memberId = row.MemberId;
    returned.CardId = check.GetCardId();
    returned.returnAmount = balance + guaranty;
    returned.deposit = guaranty;
    returned.operatorName = cashier.GetName();
    returned.CashRegisterID = cashierConfigOf(env)->GetCashRegisterID();
    returned.classId = row.ClassId;
    if (!dalOf(env)->AddReturned(returned))
        centerLog(QStringLiteral("补传断网退卡: 退卡记录保存失败,netID=%1").arg(row.SerialNum));

    if (row.ClassId != netBarConfigOf(env)->GetReturnOnlyClassId() && env.ui)
        env.ui->InvokeRealName(100, row.SerialNum, 0);
    return Outcome::Accepted;
}

bool deleteCheckOutRow(CNomiDAL* dal, const CCheckOutInfo& row)
{
    return dal->ExecuteSQL(QStringLiteral("delete from CheckOutInfo where serialNum = ? and terminalId = ?"),
                           {row.SerialNum, row.TerminalId});
}

} // namespace

void CBrokenNetworkResume::ResumeCheckOuts()
{
    std::lock_guard lock(d->checkOutLock);
    const LocalModeEnvironment env = GetLocalModeEnvironment();
    CNomiDAL* dal = dalOf(env);
    QList<CCheckOutInfo> rows;
    dal->GetCheckOutInfo(rows);
    bool allRemoved = true;
    for (const CCheckOutInfo& row : rows) {
        if (t_pacer.stopRequested())
            return;
        if (!env.cashier || !env.cashier->IsOnDuty()) {
            if (env.ui)
                env.ui->PostMessageBox(localModeText(env, 326), kMbIconInformation);
            return;
        }
        centerLog(QStringLiteral("补传断网结账的用户 %1 ").arg(row.SerialNum));

        CCheckout2Method checkout;
        checkout.SetUInt(QStringLiteral("safeLogout"), 0);
        checkout.SetMemberId(quint32(row.MemberId));
        checkout.SetText(QStringLiteral("endUsingTime"), nomi::core::GetDateTimeText(parseLocalTime(row.checkOutTime), false));
        Outcome outcome = outcomeOf(env.cashier->Checkout2(checkout), checkout);
        if (outcome == Outcome::Retry) {
            allRemoved = false;
            // Not taken by the center: the row stays for the next pass.
            centerLog(QStringLiteral("补传断网结账失败,保留记录,netID=%1, status=%2").arg(row.SerialNum).arg(checkout.GetStatus()));
        } else {
            if (outcome == Outcome::Rejected)
                centerLog(QStringLiteral("补传断网结账被中心拒绝,netID=%1, status=%2,记录被删除")
                              .arg(row.SerialNum)
                              .arg(checkout.GetStatus()));
            if (row.classState == 0 && row.returnState == 1) {
                // The card is returned whatever the center said of the
                // check-out itself.
                outcome = deregisterCheckedOut(env, row);
                if (outcome == Outcome::Rejected)
                    centerLog(QStringLiteral("补传断网退卡被中心拒绝,netID=%1,记录被删除").arg(row.SerialNum));
            } else if (outcome == Outcome::Accepted) {
                LocalModeOperationRecord record;
                record.time = clockOf(env).now();
                record.kind = 6;
                record.netAccount = row.SerialNum;
                record.userName = row.UserName;
                record.memberId = row.MemberId;
                record.classId = row.ClassId;
                record.remark = localModeText(env, 592);
                record.keepOutOfConsumeList = true;
                sendRecord(env, record);
            }
            if (outcome == Outcome::Retry) {
                allRemoved = false; // the whole row is tried again
            } else if (!deleteCheckOutRow(dal, row)) {
                allRemoved = false;
                centerLog(QStringLiteral("从数据库中清除断网结账记录失败,netID=%1").arg(row.SerialNum));
            }
        }
        if (t_pacer.pause(env.periods.checkOutRow))
            return;
    }
    // Every row of the pass is through: the upload file goes too. The table
    // is not emptied as a whole, so that a check-out recorded meanwhile
    // stays.
    if (!rows.isEmpty() && allRemoved)
        QFile::remove(nomi::core::workPath(QStringLiteral("NomiConfig/UploadInfo.dat")));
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
    dal->GetLocalConsume(rows);
    if (!hasLocalUser(env) && GetLocalModeState() == 2 && rows.isEmpty()) {
        SetLocalModeState(0);
        notifyMainWindow(env, false);
    }

    int handled = 0;
    for (const CLocalConsumeInfo& row : rows) {
        if (t_pacer.stopRequested())
            return true;
        if (!env.cashier || !env.cashier->IsOnDuty())
            continue;
        const QString serial = row.SerialNum;
        const auto removeRow = [&] {
            if (dal->DeleteLocalConsume(row.MemberId))
                return true;
            centerLog(QStringLiteral("从数据库中清除本地消费记录失败,memberID=%1, netID=%2").arg(row.MemberId).arg(serial));
            return false;
        };
        {
            // Accepted before, only its delete failed: never sent again.
            std::lock_guard accepted(d->acceptedMutex);
            if (d->acceptedMembers.contains(row.MemberId)) {
                if (removeRow()) {
                    d->acceptedMembers.remove(row.MemberId);
                    ++handled;
                }
                continue;
            }
        }

        CLocalConsumeMethod upload;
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
        if (!ran) {
            centerLog(QStringLiteral("补传本地消费记录失败,memberID=%1, netID=%2").arg(row.MemberId).arg(serial));
        } else if (status < 0) {
            centerLog(QStringLiteral("补传本地消费信息时，网络又中断了"));
        } else if (status == 0) {
            if (removeRow()) {
                ++handled;
            } else {
                std::lock_guard accepted(d->acceptedMutex);
                d->acceptedMembers.insert(row.MemberId);
            }
            const int centerId = upload.GetInt(QStringLiteral("memberId"));
            if (centerId != 0 && centerId != row.MemberId && !dal->UpdateMemberId(row, centerId))
                centerLog(QStringLiteral("本地用户换号失败,memberID=%1 -> %2").arg(row.MemberId).arg(centerId));
            LocalModeOperationRecord record;
            record.time = clockOf(env).now();
            record.kind = 12;
            record.netAccount = row.SerialNum;
            record.userName = row.Name;
            record.memberId = row.MemberId;
            record.refund = row.ReturnAmount;
            record.amount = row.ConsumeAmount + row.ReturnAmount;
            record.remark = localModeText(env, 631);
            record.keepOutOfConsumeList = true;
            sendRecord(env, record);
        } else if (status == kStatusForcedOffDuty) {
            centerLog(QStringLiteral("补传本地消费记录失败，原因:收银员被强制下班"));
            continue;
        } else {
            centerLog(QStringLiteral("补传本地消费记录失败,memberID=%1, netID=%2,记录被删除").arg(row.MemberId).arg(serial));
            if (removeRow())
                ++handled;
        }
        if (t_pacer.pause(env.periods.consumeRow))
            return true;
    }

    const int state = GetLocalModeState();
    if (state == 0)
        return true;
    // Recovery ends only from state 2, and only when nothing is left: a
    // pass during which the center went down again keeps state 1.
    if (state == 2 && handled == rows.size() && !hasLocalUser(env)) {
        SetLocalModeState(0);
        notifyMainWindow(env, false);
        return true;
    }
    return false;
}
