#include "core/db/dblog.h"

#include <QDebug>

#include <mutex>

namespace nomi::core {

namespace {
std::mutex g_sinkMutex;
DbLogSink g_sink;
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
    // Until the program log is wired in, lines that are always written go to
    // the diagnostic output.
    if (option == 0)
        qInfo().noquote() << text;
}

}  // namespace nomi::core
