// nomi-sim-quillet: the simulated USB key for the demo and for trying
// the card-issuer library by hand.
//
//   nomi-sim-quillet [--fixture FILE] --hid-dir DIR [--hid-number N]
//                   [--control PATH]
//
// Prints "hid <path>" and "control <path>" for what it opened
// and serves until it is stopped.
//
//   nomi-sim-quillet --send <control path> <line...>
//
// sends one control line (for example "fault refuse" or "unplug") to a running
// simulator and prints its answer.

#include "sim/quillet/quilletsimulator.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

int sendControl(const std::string& path, const std::string& line) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return 2;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "nomi-sim-quillet: no simulator listens on %s\n", path.c_str());
        return 1;
    }
    const std::string request = line + "\n";
    if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
        return 1;
    std::string answer;
    char buffer[512];
    ssize_t n;
    while (answer.find("end\n") == std::string::npos && answer.find("error") == std::string::npos &&
           (n = ::read(fd, buffer, sizeof buffer)) > 0)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    std::fputs(answer.c_str(), stdout);
    return answer.find("error") == std::string::npos ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--send") == 0) {
        std::string line;
        for (int i = 3; i < argc; ++i)
            line += (i > 3 ? " " : "") + std::string(argv[i]);
        return sendControl(argv[2], line);
    }
    nomi::sim::QuilletSimOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--fixture" && hasValue)
            options.fixture = argv[++i];
        else if (a == "--hid-dir" && hasValue)
            options.hidFolder = argv[++i];
        else if (a == "--hid-number" && hasValue)
            options.hidNumber = std::atoi(argv[++i]);
        else if (a == "--control" && hasValue)
            options.controlPath = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: %s [--fixture FILE] --hid-dir DIR [--hid-number N] [--control PATH]\n",
                         argv[0]);
            return 2;
        }
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    nomi::sim::QuilletSimulator simulator;
    std::string error;
    if (!simulator.start(options, &error)) {
        std::fprintf(stderr, "nomi-sim-quillet: %s\n", error.c_str());
        return 1;
    }
    if (!options.hidFolder.empty())
        std::printf("hid %s\n", simulator.hidSocketPath().c_str());
    if (!options.controlPath.empty())
        std::printf("control %s\n", options.controlPath.c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    simulator.stop();
    return 0;
}
