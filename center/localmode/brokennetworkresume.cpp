// CBrokenNetworkResume: its three workers (start, stop, the watchdog that
// waits for the center to come back) and the local login data. The
// check-out upload is in brokennetworkresume_checkouts.cpp, the upload of
// local consumption in brokennetworkresume_consume.cpp.

#include "center/localmode/brokennetworkresume_p.h"

using namespace nomi::center::localmode;
using namespace nomi::center::localmode::resume;
using nomi::center::centerLog;

namespace {

// The check-out resume latch: 1 once the check-outs were looked for after
// the center came back; entering local mode clears it.
std::atomic<int> g_checkOutLatch{0};

} // namespace

namespace nomi::center::localmode::resume {

thread_local Worker* Worker::current_ = nullptr;

// One pacer per thread: each worker body stores its own worker here first, and ResumeCheckOuts
// called on a thread without one does a single pass and returns.
thread_local Pacer t_pacer;

} // namespace nomi::center::localmode::resume

CBrokenNetworkResume& CBrokenNetworkResume::GetInstance()
{
    static CBrokenNetworkResume instance;
    return instance;
}

// Builds the three workers, each from a body and a second callable that decides on another run.
// The bodies reach the object through this, so they must have ended before d is destroyed.
CBrokenNetworkResume::CBrokenNetworkResume()
    : d(std::make_unique<Impl>())
{
    // exchange(0) reads and clears the pending flag in one step, so several requests made during a
    // pass lead to one more run, not one each.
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
                // The wait comes before the probe, so the first probe is one period after the
                // start. The period is read anew each round.
                if (w.WaitForStop(env.periods.watchdog))
                    return;
                // An exception from the probe or from OnCenterBack is logged and the round is
                // repeated after the next wait; the consumption upload is not started until
                // OnCenterBack has returned normally.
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
                // True ends the worker (nothing left to retry, or a stop was requested); false
                // means another pass after the period.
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

// Asks without waiting. Starts stay refused until Stop reaches its AllowStarts calls.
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
    // Cleared while starts are still refused, so a request from before the stop does not carry
    // over into a later start.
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

// Without this, the watchdog would not look for check-outs after a second outage.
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
    // Returned even if a key was not stored; the log line is the only sign of it.
    return 1;
}

// If the first key cannot be read, rights keeps the caller's value. The control option is not
// returned but parsed straight into the configuration.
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
    // Only a negative status counts as unreachable: -1 keeps the watchdog waiting, while 0 or an
    // error such as 5 is still an answer.
    return probe.GetStatus() >= 0;
}

void CBrokenNetworkResume::OnCenterBack()
{
    const LocalModeEnvironment env = GetLocalModeEnvironment();
    if (GetLocalModeState() == 1) {
        // State 2 lasts while a local user remains; RunLocalConsumePass later moves it to 0. State
        // 1 must be left before the uploads start, since both of them give up or hold back while
        // it is set.
        SetLocalModeState(hasLocalUser(env) ? 2 : 0);
        notifyMainWindow(env, false);
    }
    nomi::center::CenterLink::instance().centerDown = 0;
    if (g_checkOutLatch.load() == 0) {
        ResumeCheckOutsIfAny();
        // Set only after the look has returned, so an exception there leaves the latch at 0 and
        // the next round looks again.
        g_checkOutLatch = 1;
    }
    // A cashier logged in only locally is logged in again at the center. A refusal is logged and
    // does not stop the recovery.
    if (env.cashier && env.cashier->IsLocalLogin()) {
        CCashRegisterLoginMethod login;
        env.cashier->Login(login, env.cashier->GetName());
        if (login.GetStatus() != 0)
            centerLog(QStringLiteral("网络恢复后，重新登录失败!"));
    }
}
