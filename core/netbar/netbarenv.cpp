/*
 * Keeps three replaceable hooks, for log lines, texts and the database failure notice, and falls
 * back to built-in behaviour when one is empty. One mutex guards all three. Each caller copies the
 * hook under the lock and runs the copy after releasing it, so a hook may itself log, ask for a
 * text or install another hook. A failure notice first gets its text through the text hook and
 * goes to the log when no notice is installed.
 */
#include "core/netbar/netbarenv.h"

#include "core/log/applog.h"

#include <limits>
#include <mutex>

namespace nomi::core {

namespace {

std::mutex g_mutex;
NetBarLogSink g_logSink;
NetBarTextSource g_textSource;
DatabaseFailureNotice g_notice;

QString builtInText(int id)
{
    switch (id) {
    case kTextDatabaseFailed:
        return QStringLiteral("数据库连接失败，部分功能无法正常使用！");
    case kTextLocalUser:
        return QStringLiteral("本地用户");
    default:
        return QString();
    }
}

} // namespace

void netbarLog(const QString& text)
{
    NetBarLogSink sink;
    {
        std::lock_guard lock(g_mutex);
        sink = g_logSink;
    }
    if (sink)
        sink(text);
    else
        CAppLog::GetInstance()->Write(text);
}

void setNetBarLogSink(NetBarLogSink sink)
{
    std::lock_guard lock(g_mutex);
    g_logSink = std::move(sink);
}

QString netbarText(int id)
{
    NetBarTextSource source;
    {
        std::lock_guard lock(g_mutex);
        source = g_textSource;
    }
    if (source) {
        const QString text = source(id);
        // An empty answer from the source counts as no text, so a partly filled source still gets
        // the built-in ones.
        if (!text.isEmpty())
            return text;
    }
    return builtInText(id);
}

void setNetBarTextSource(NetBarTextSource source)
{
    std::lock_guard lock(g_mutex);
    g_textSource = std::move(source);
}

void setDatabaseFailureNotice(DatabaseFailureNotice notice)
{
    std::lock_guard lock(g_mutex);
    g_notice = std::move(notice);
}

void notifyDatabaseFailure()
{
    DatabaseFailureNotice notice;
    {
        std::lock_guard lock(g_mutex);
        notice = g_notice;
    }
    const QString text = netbarText(kTextDatabaseFailed);
    if (notice)
        notice(text);
    else
        netbarLog(text);
}

int leadingDecimal(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\r' || text[i] == u'\n'))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    long long value = 0;
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        // Checking after each digit keeps the long long from overflowing on long input.
        // "-2147483648" also leaves here, and the clamped result is exactly that number.
        if (value > std::numeric_limits<int>::max())
            return negative ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    }
    return int(negative ? -value : value);
}

} // namespace nomi::core
