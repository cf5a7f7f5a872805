// Stand-in of the Netshield card reader library: records what it was given
// and writes the event window (given to Init or SetEventWnd) to
// "eventwnd.txt" in its own folder, where the stand-in program finds the
// window to send a swiped account to (WM_COPYDATA, dwData 0).

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {
std::mutex g_mutex;
int g_port = -1;
unsigned g_window = 0;
int g_initResult = 0;
int g_initCalls = 0;
int g_eventWndCalls = 0;

void writeEventWindow(unsigned window)
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&writeEventWindow), &info) || !info.dli_fname)
        return;
    std::string path = info.dli_fname;
    path = path.substr(0, path.rfind('/') + 1) + "eventwnd.txt";
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fprintf(f, "%u\n", window);
        std::fclose(f);
    }
}
} // namespace

extern "C" {

__attribute__((visibility("default"))) int Init(int port, unsigned window)
{
    std::lock_guard lock(g_mutex);
    g_port = port;
    g_window = window;
    ++g_initCalls;
    writeEventWindow(window);
    return g_initResult;
}

__attribute__((visibility("default"))) void Uninit() {}

__attribute__((visibility("default"))) int SetEventWnd(unsigned window, int)
{
    std::lock_guard lock(g_mutex);
    g_window = window;
    ++g_eventWndCalls;
    writeEventWindow(window);
    return 0;
}

// Control of the stand-in (tests and the stand-in program).
__attribute__((visibility("default"))) void NetshieldReader_SetInitResult(int result)
{
    std::lock_guard lock(g_mutex);
    g_initResult = result;
}

// "<init calls> <port> <window> <SetEventWnd calls>"
__attribute__((visibility("default"))) void NetshieldReader_State(int* initCalls, int* port, unsigned* window,
                                                                  int* eventWndCalls)
{
    std::lock_guard lock(g_mutex);
    *initCalls = g_initCalls;
    *port = g_port;
    *window = g_window;
    *eventWndCalls = g_eventWndCalls;
}

} // extern "C"
