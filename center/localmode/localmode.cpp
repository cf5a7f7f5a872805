// LocalModeState, entering local mode, the start-up restore and the local
// member counter.

#include "center/localmode/localmode.h"

#include "center/localmode/localmodeenv.h"
#include "core/db/nomidal.h"
#include "core/db/readcheck.h"
#include "core/db/systemconfigitem.h"
#include "core/netbar/netbarconfig.h"
#include "platform/winmsg/winmsg.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<int> g_localModeState{0};

// Set while one caller goes through EnterLocalMode, so that two failing
// requests on two threads do not ask the cashier twice.
std::atomic<bool> g_entering{false};

std::mutex g_counterMutex;

const QString kStateKey = QStringLiteral("localModeStatus");
// The start-up reads the row under this spelling; the database compares
// keys without regard to case, so both name one row.
const QString kStateKeyAtStartup = QStringLiteral("LocalModeStatus");
const QString kCounterKey = QStringLiteral("LocalModeConfig_1");

} // namespace

int GetLocalModeState()
{
    return g_localModeState.load();
}

void SetLocalModeState(int state)
{
    const int before = g_localModeState.exchange(state);
    const LocalModeEnvironment env = GetLocalModeEnvironment();
    if (state == 1 || before == 1)
        nomi::center::localmode::noteCenterAway(env);
    CSystemConfigItem item;
    item.SetKeyString(kStateKey);
    item.SetKeyValue1(state);
    if (!nomi::center::localmode::dalOf(env)->SetSystemConfig(item, 1))
        nomi::center::centerLog(QStringLiteral("SetLocalModeState(%1): the state could not be stored").arg(state));
}

void EnterLocalMode()
{
    using namespace nomi::center::localmode;
    if (g_entering.exchange(true))
        return; // another thread is entering local mode right now
    struct Release {
        ~Release() { g_entering.store(false); }
    } release;

    const LocalModeEnvironment env = GetLocalModeEnvironment();
    if (g_localModeState.load() != 1) {
        switch (netBarConfigOf(env)->GetLocalModeStartKind()) {
        case 0:
            return;
        case 1:
            // Without a window to ask in, the boss password cannot be given.
            if (!env.ui || !env.ui->AskBossPassword())
                return;
            break;
        case 2:
            if (env.ui)
                env.ui->ShowLocalModeNotice(localModeText(env, 350));
            break;
        default:
            break;
        }
        // The state is stored before the watchdog starts, so that a watchdog
        // that is just ending sees state 1 and runs again.
        SetLocalModeState(1);
        CBrokenNetworkResume::GetInstance().StartWatchdog();
    } else {
        SetLocalModeState(1);
    }
    notifyMainWindow(env, false);
    CBrokenNetworkResume::GetInstance().ResetCheckOutLatch();
}

int RestoreLocalModeAtStartup()
{
    using namespace nomi::center::localmode;
    const LocalModeEnvironment env = GetLocalModeEnvironment();
    CSystemConfigItem item;
    item.SetKeyString(kStateKeyAtStartup);
    CNomiDAL* dal = dalOf(env);
    bool found = false;
    const nomi::core::ReadFailure failure =
        nomi::core::CheckedRead(*dal, [&] { return found = dal->GetSystemConfig(item); });
    if (found) {
        const int stored = item.GetKeyValue1();
        g_localModeState.store(stored == 1 || stored == 2 ? stored : 0);
    } else if (failure.Failed()) {
        // Not a stored "off": the state the desk left is not known.
        nomi::center::centerLog(QStringLiteral("RestoreLocalModeAtStartup: the stored local-mode state could not be "
                                               "read, so the desk starts outside local mode: %1")
                                    .arg(nomi::core::ReadFailureText(failure)));
    }
    const int state = g_localModeState.load();
    if (state == 1) {
        EnterLocalMode();
        CBrokenNetworkResume::GetInstance().StartWatchdog();
    } else if (state == 2) {
        CBrokenNetworkResume::GetInstance().StartWatchdog();
    }
    return g_localModeState.load();
}

int DecrementLocalModeCounter()
{
    using namespace nomi::center::localmode;
    std::lock_guard lock(g_counterMutex);
    CNomiDAL* dal = dalOf(GetLocalModeEnvironment());
    int value = 0;
    // Never hand out an id that was not stored: a second opening would get
    // it again.
    if (!dal || !dal->DrawLocalMemberId(value))
        nomi::center::centerLog(QStringLiteral("DecrementLocalModeCounter: no local member id could be drawn"));
    return value;
}

// ---- LocalModeCenterHooks --------------------------------------------------------

LocalModeCenterHooks::LocalModeCenterHooks(std::shared_ptr<nomi::center::ICenterHooks> rest)
    : rest_(std::move(rest))
{
}

void LocalModeCenterHooks::NotifyLocalModeState(bool centerDown)
{
    nomi::center::localmode::notifyMainWindow(GetLocalModeEnvironment(), centerDown);
}

void LocalModeCenterHooks::EnterLocalMode()
{
    ::EnterLocalMode();
}

void LocalModeCenterHooks::SaveLastTran(int type, int refNo, const QString& tranTime)
{
    if (rest_)
        rest_->SaveLastTran(type, refNo, tranTime);
}

bool LocalModeCenterHooks::SetLocalTime(const QDateTime& time)
{
    return rest_ && rest_->SetLocalTime(time);
}

QString LocalModeCenterHooks::LoadText(int id)
{
    return rest_ ? rest_->LoadText(id) : QString();
}
