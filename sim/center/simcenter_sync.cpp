// The local server's synchronisation page: the cash register asks the
// café's server to take over the center settings. Served by the simulated
// center as well, since in the demo both sit on the same address.

#include "sim/center/simsync.h"

#include "platform/text/codepage.h"
#include "sim/center/simcenter_internal.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace nomi::sim {

namespace {

std::mutex lastMutex;
QString lastPskValue;
QString lastPathValue;
int lastNetBarIdValue = 0;

} // namespace

SyncPageState& syncPage()
{
    static SyncPageState state;
    return state;
}

QString SyncPageState::lastPsk() const
{
    std::lock_guard lock(lastMutex);
    return lastPskValue;
}

QString SyncPageState::lastPath() const
{
    std::lock_guard lock(lastMutex);
    return lastPathValue;
}

int SyncPageState::lastNetBarId() const
{
    std::lock_guard lock(lastMutex);
    return lastNetBarIdValue;
}

void SyncPageState::reset()
{
    httpStatus = 200;
    emptyBody = false;
    prefix = 0;
    slowMs = 0;
    refuse = false;
    requests = 0;
    std::lock_guard lock(lastMutex);
    lastPskValue.clear();
    lastPathValue.clear();
    lastNetBarIdValue = 0;
}

namespace centerdata {

bool applySyncControl(const QString& key, const QString& value)
{
    SyncPageState& s = syncPage();
    if (key == QLatin1String("synchttp"))
        s.httpStatus = value.toInt();
    else if (key == QLatin1String("syncempty"))
        s.emptyBody = value == QLatin1String("1");
    else if (key == QLatin1String("syncprefix"))
        s.prefix = value.toInt();
    else if (key == QLatin1String("syncslow"))
        s.slowMs = value.toInt();
    else if (key == QLatin1String("syncfail"))
        s.refuse = value == QLatin1String("1");
    else if (key == QLatin1String("syncreset"))
        s.reset();
    else
        return false;
    return true;
}

bool serveSyncPage(int fd, const QByteArray& target)
{
    const qsizetype q = target.indexOf('?');
    const QByteArray path = q < 0 ? target : target.left(q);
    if (!path.endsWith("/netbar/synchronize/cashregister.jsp"))
        return false;
    const QByteArray query = q < 0 ? QByteArray() : target.mid(q + 1);
    SyncPageState& s = syncPage();
    const QString psk = queryValue(query, "psk");
    const QString centerPath = queryValue(query, "path");
    bool idOk = false;
    const int netBarId = queryValue(query, "netBarId").toInt(&idOk);
    {
        std::lock_guard lock(lastMutex);
        lastPskValue = psk;
        lastPathValue = centerPath;
        lastNetBarIdValue = netBarId;
    }
    ++s.requests;
    if (const int slow = s.slowMs.load(); slow > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(slow));
    QString answer;
    if (s.refuse)
        answer = QStringLiteral("同步失败：中心拒绝了门店的设置");
    else if (psk.isEmpty())
        answer = QStringLiteral("同步失败：识别码为空");
    else if (!idOk || netBarId <= 0)
        answer = QStringLiteral("同步失败：门店ID无效");
    else if (!centerPath.startsWith(QLatin1String("http://")))
        answer = QStringLiteral("同步失败：中心地址无效");
    else
        answer = QStringLiteral("同步成功");
    answer.prepend(QString(qMax(0, s.prefix.load()), QLatin1Char('x')));
    const QByteArray body = s.emptyBody ? QByteArray() : nomi::platform::toAnsi(answer);
    sendAll(fd, httpAnswer(s.httpStatus.load(), body));
    return true;
}

} // namespace centerdata

} // namespace nomi::sim
