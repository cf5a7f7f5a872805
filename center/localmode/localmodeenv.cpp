/*
 * Keeps one process-wide LocalModeEnvironment and supplies what local mode takes from it: the
 * database, the configurations, the clock, the texts and the main window's notice. The helpers
 * work on the environment passed to them, not on the global one, and use the program's own object
 * where a pointer in it is null. The time the center was last away is separate state under a
 * second mutex, and it only moves forward.
 */
#include "center/localmode/localmodeenv.h"

#include "core/config/cashierconfig.h"
#include "core/db/nomidal.h"
#include "core/netbar/netbarconfig.h"
#include "platform/toolkit/clock.h"

#include <algorithm>
#include <mutex>

namespace {

std::mutex g_envMutex;
LocalModeEnvironment g_env;

std::mutex g_awayMutex;
// Made when the program is loaded: nothing before it is known here.
QDateTime g_lastKnownAway = QDateTime::currentDateTime();

} // namespace

void SetLocalModeEnvironment(const LocalModeEnvironment& env)
{
    std::lock_guard lock(g_envMutex);
    g_env = env;
}

LocalModeEnvironment GetLocalModeEnvironment()
{
    // Returns a copy, so a caller goes on with one consistent set of pointers even if another
    // thread replaces the environment meanwhile.
    std::lock_guard lock(g_envMutex);
    return g_env;
}

namespace nomi::center::localmode {

CNomiDAL* dalOf(const LocalModeEnvironment& env)
{
    return env.dal ? env.dal : CNomiDAL::GetInstance();
}

CNetBarConfig* netBarConfigOf(const LocalModeEnvironment& env)
{
    return env.netBarConfig ? env.netBarConfig : CNetBarConfig::GetInstance();
}

CCashierConfig* cashierConfigOf(const LocalModeEnvironment& env)
{
    return env.cashierConfig ? env.cashierConfig : CCashierConfig::GetInstance();
}

nomi::platform::Clock& clockOf(const LocalModeEnvironment& env)
{
    return env.clock ? *env.clock : nomi::platform::Clock::system();
}

QString localModeText(const LocalModeEnvironment& env, int id)
{
    if (env.ui) {
        const QString text = env.ui->LoadText(id);
        // An empty text from the UI counts as missing, so the built-in copy below is used.
        if (!text.isEmpty())
            return text;
    }
    switch (id) {
    case 326:
        return QStringLiteral("只能在上班状态进行断网恢复");
    case 350:
        return QStringLiteral("收银台与计费中心的网络已中断，进入应急模式之后，您需要注意几下3点：\n\n"
                              "1.收银台只能使用开户，充值退款，修改密码，全场结账功能\n"
                              "2.客户端只能查看余额，扣率，请勿随意上下机，更换机器\n"
                              "3.网络刚恢复正常时，交班将有少许延迟，请等待几分钟之后重试");
    case 592:
        return QStringLiteral("断网后续传");
    case kTextSentAtOnce:
        return QStringLiteral("已上传中心");
    case 631:
        return QStringLiteral("断网恢复后补传消费信息给中心");
    // A number without a built-in copy gives a null string, not an error.
    default:
        return {};
    }
}

void noteCenterAway(const LocalModeEnvironment& env)
{
    const QDateTime now = clockOf(env).now();
    std::lock_guard lock(g_awayMutex);
    // The later time wins, so a clock set back cannot undo what is known: with 10:05 stored, a
    // call at 10:00 leaves 10:05.
    g_lastKnownAway = std::max(g_lastKnownAway, now);
}

QDateTime centerLastKnownAway()
{
    std::lock_guard lock(g_awayMutex);
    return g_lastKnownAway;
}

void notifyMainWindow(const LocalModeEnvironment& env, bool centerDown)
{
    if (env.ui)
        env.ui->NotifyLocalModeState(centerDown);
}

} // namespace nomi::center::localmode
