#include "center/link/centerenv.h"

#include "core/config/cashierconfig.h"
#include "core/db/actiondeadline.h"
#include "core/log/applog.h"
#include "platform/http/httpclient.h"

#include <cstdio>
#include <cstdlib>

namespace nomi::center {

// ---- Hooks ------------------------------------------------------------------

void RecordingCenterHooks::NotifyLocalModeState(bool centerDown)
{
    std::lock_guard lock(mutex_);
    notifications_.push_back(centerDown);
}

void RecordingCenterHooks::EnterLocalMode()
{
    ++enterLocalMode_;
}

void RecordingCenterHooks::SaveLastTran(int type, int refNo, const QString& tranTime)
{
    std::lock_guard lock(mutex_);
    lastTrans_.push_back({type, refNo, tranTime});
}

bool RecordingCenterHooks::SetLocalTime(const QDateTime& time)
{
    std::lock_guard lock(mutex_);
    localTime_ = time;
    return true;
}

QString RecordingCenterHooks::LoadText(int id)
{
    return builtInCenterText(id);
}

std::vector<bool> RecordingCenterHooks::notifications() const
{
    std::lock_guard lock(mutex_);
    return notifications_;
}

std::vector<RecordingCenterHooks::LastTran> RecordingCenterHooks::lastTrans() const
{
    std::lock_guard lock(mutex_);
    return lastTrans_;
}

QDateTime RecordingCenterHooks::lastLocalTime() const
{
    std::lock_guard lock(mutex_);
    return localTime_;
}

void RecordingCenterHooks::reset()
{
    std::lock_guard lock(mutex_);
    enterLocalMode_ = 0;
    notifications_.clear();
    lastTrans_.clear();
    localTime_ = {};
}

QString builtInCenterText(int id)
{
    switch (id) {
    case 138: return QStringLiteral("累计封顶");
    case 139: return QStringLiteral("足额预扣");
    case 140: return QStringLiteral("普通计费");
    case 165: return QStringLiteral("网络连接失败！");
    case 209: return QStringLiteral("操作成功");
    case 639: return QStringLiteral("赠送");
    case 640: return QStringLiteral("充");
    case 641: return QStringLiteral("收银台");
    default: return {};
    }
}

// ---- HTTP -------------------------------------------------------------------

HttpResult CurlHttpTransport::Get(const QByteArray& url, const HttpTimeouts& timeouts)
{
    // One HTTP client per thread for the thread's life: its connection to
    // each center host stays open between requests (a request costs no new
    // handle and, while the host keeps the connection, no new TCP
    // connection). Each request still has its own time-outs, and a host
    // that does not answer fails as before, so the next host is tried.
    thread_local nomi::platform::http::Client client;
    // A peer's time is not the database's: the action open on this thread
    // ends before the request (core/db/actiondeadline.h).
    nomi::core::db::ActionDeadline::End();
    nomi::platform::http::Request request;
    request.url = url;
    request.timeouts = {timeouts.resolveMs, timeouts.connectMs, timeouts.sendMs, timeouts.receiveMs};
    // An answer record is a few kilobytes; a runaway body is refused.
    request.maxBodyBytes = 16 * 1024 * 1024;
    nomi::platform::http::Response response = client.Perform(request);
    HttpResult result;
    result.answered = response.answered();
    if (result.answered) {
        result.httpStatus = response.status;
        result.body = std::move(response.body);
    } else {
        result.error = response.error;
        result.noLibrary = response.outcome == nomi::platform::http::Response::Outcome::NoLibrary;
    }
    return result;
}

// ---- Log ----------------------------------------------------------------------

namespace {

std::mutex& logMutex()
{
    static std::mutex m;
    return m;
}
CenterLogSink& logSink()
{
    static CenterLogSink sink;
    return sink;
}
CenterLogFilter& logFilter()
{
    static CenterLogFilter filter;
    return filter;
}
std::atomic<bool> g_haveSink{false};

std::mutex& faultMutex()
{
    static std::mutex m;
    return m;
}
TableFaultHandler& faultHandler()
{
    static TableFaultHandler handler;
    return handler;
}

} // namespace

void setCenterLogSink(CenterLogSink sink, CenterLogFilter filter)
{
    std::lock_guard lock(logMutex());
    g_haveSink = bool(sink);
    logSink() = std::move(sink);
    logFilter() = std::move(filter);
}

bool centerLogEnabled(quint32 option)
{
    if (!g_haveSink.load(std::memory_order_relaxed))
        return option == 0 || (CAppLog::GetInstance()->GetLogOption() & option) != 0;
    std::lock_guard lock(logMutex());
    return !logFilter() || option == 0 || logFilter()(option);
}

void centerLog(quint32 option, const QString& line)
{
    if (!g_haveSink.load(std::memory_order_relaxed)) {
        // The program log (it masks secrets once more as a last guard).
        if (option == 0)
            CAppLog::GetInstance()->Write(line);
        else
            CAppLog::GetInstance()->Write(line, option);
        return;
    }
    std::lock_guard lock(logMutex());
    if (logSink() && (option == 0 || !logFilter() || logFilter()(option)))
        logSink()(option, line);
}

// ---- Table faults --------------------------------------------------------------

void setTableFaultHandler(TableFaultHandler handler)
{
    std::lock_guard lock(faultMutex());
    faultHandler() = std::move(handler);
}

TableFaultHandler tableFaultHandler()
{
    std::lock_guard lock(faultMutex());
    return faultHandler();
}

void tableFault(const QString& message)
{
    TableFaultHandler handler;
    {
        std::lock_guard lock(faultMutex());
        handler = faultHandler();
    }
    centerLog(message);
    if (handler)
        handler(message); // shows, throws or ends the process
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    std::fflush(stderr);
    // A broken command table is a programming error: end at once, and let
    // whatever started the program see that it failed.
    std::_Exit(3);
}

// ---- Link state -------------------------------------------------------------------

CenterLink& CenterLink::instance()
{
    static CenterLink link;
    return link;
}

CenterLink::CenterLink()
    : config_(std::make_shared<CenterConfigValues>())
    , hooks_(std::make_shared<RecordingCenterHooks>())
    , transport_(std::make_shared<CurlHttpTransport>())
{
}

void CenterLink::setConfig(std::shared_ptr<const ICenterConfig> config)
{
    std::lock_guard lock(mutex_);
    config_ = config ? std::move(config) : std::make_shared<CenterConfigValues>();
}

std::shared_ptr<const ICenterConfig> CenterLink::config() const
{
    std::lock_guard lock(mutex_);
    return config_;
}

void CenterLink::setHooks(std::shared_ptr<ICenterHooks> hooks)
{
    std::lock_guard lock(mutex_);
    hooks_ = hooks ? std::move(hooks) : std::make_shared<RecordingCenterHooks>();
}

std::shared_ptr<ICenterHooks> CenterLink::hooks() const
{
    std::lock_guard lock(mutex_);
    return hooks_;
}

void CenterLink::setTransport(std::shared_ptr<IHttpTransport> transport)
{
    std::lock_guard lock(mutex_);
    transport_ = transport ? std::move(transport) : std::make_shared<CurlHttpTransport>();
}

std::shared_ptr<IHttpTransport> CenterLink::transport() const
{
    std::lock_guard lock(mutex_);
    return transport_;
}

void CenterLink::setSerialSource(std::function<int()> next)
{
    std::lock_guard lock(mutex_);
    serial_ = std::move(next);
}

int CenterLink::nextSerial()
{
    std::function<int()> next;
    {
        std::lock_guard lock(mutex_);
        next = serial_;
    }
    if (next)
        return next();
    // The cashier settings' counter, shared by every thread and process.
    return CCashierConfig::GetInstance()->GetNextLocalSerialNo();
}

void CenterLink::setTimeouts(int resolveMs, int connectMs, int sendMs, int msPerReceiveSecond)
{
    resolveMs_ = resolveMs;
    connectMs_ = connectMs;
    sendMs_ = sendMs;
    msPerSecond_ = msPerReceiveSecond;
}

HttpTimeouts CenterLink::timeoutsFor(int receiveSeconds) const
{
    return {resolveMs_.load(), connectMs_.load(), sendMs_.load(), receiveSeconds * msPerSecond_.load()};
}

void CenterLink::resetState()
{
    lastGoodCenterKind = 1;
    lastGoodQueryIndex = 1;
    centerDown = 0;
}

} // namespace nomi::center
