// The process's real-name edges: the program's, installed at start-up, or a
// test's recorders.

#include "realname/realnameedges.h"

#include <mutex>

namespace nomi::realname {

namespace {
std::mutex g_edgesMutex;
RealNameEdges g_edges;
} // namespace

RealNameEdges realNameEdges()
{
    std::lock_guard lock(g_edgesMutex);
    return g_edges;
}

void setRealNameEdges(const RealNameEdges& edges)
{
    std::lock_guard lock(g_edgesMutex);
    g_edges = edges;
}

} // namespace nomi::realname
