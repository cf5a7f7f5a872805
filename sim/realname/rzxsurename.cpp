// rzxsurename: a stand-in of the RZX client's helper process that Nomi ends
// when it closes the RZX real-name type. It says that it runs, waits, and
// says how it ended: "rzxsurename <pid> ended by signal <n>" on SIGTERM or
// SIGINT (SIGKILL ends it without a word). With --ignore-term it ignores
// SIGTERM, so that only SIGKILL ends it.

#include "platform/process/newfiles.h"
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    nomi::platform::keepNewFilesPrivate();
    const bool ignoreTerm = argc > 1 && std::strcmp(argv[1], "--ignore-term") == 0;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    if (ignoreTerm)
        std::signal(SIGTERM, SIG_IGN);
    else
        sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    std::printf("rzxsurename %d runs\n", int(getpid()));
    std::fflush(stdout);
    int signal = 0;
    sigwait(&set, &signal);
    std::printf("rzxsurename %d ended by signal %d\n", int(getpid()), signal);
    std::fflush(stdout);
    return 0;
}
