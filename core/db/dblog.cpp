#include "core/db/dblog.h"

#include "core/log/applog.h"
#include "platform/db/adodatabase.h"

#include <mutex>

namespace nomi::core {

namespace {
std::mutex g_sinkMutex;
DbLogSink g_sink;
// The database kit's notes on what a server cannot do go to this log.
const bool g_kitNotes = (CADODatabase::SetNoticeHandler([](const QString& text) { dbLog(text); }), true);
}  // namespace

void setDbLogSink(DbLogSink sink)
{
    std::lock_guard lock(g_sinkMutex);
    g_sink = std::move(sink);
}

void dbLog(const QString& text, quint32 option)
{
    DbLogSink sink;
    {
        std::lock_guard lock(g_sinkMutex);
        sink = g_sink;
    }
    if (sink) {
        sink(text, option);
        return;
    }
    if (option == 0)
        CAppLog::GetInstance()->Write(text);
    else
        CAppLog::GetInstance()->Write(text, option);
}

}  // namespace nomi::core
