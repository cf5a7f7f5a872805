/*
 * Gives the simulators' programs their client mode, their common options and their stop signals.
 * In client mode the words after the socket path become one request line on a Unix stream socket,
 * and the answer is collected, printed and turned into the exit status. A serving program blocks
 * the stop signals first and later waits for one in ordinary code, so no signal handler is
 * involved.
 */
#include "sim/hidserver/simmain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace nomi::sim {
namespace {

int sendControl(const char* program, const std::string& path, const std::string& line) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for its terminating zero, which the copy below includes.
    if (path.size() >= sizeof address.sun_path)
        return 2;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "%s: no simulator listens on %s\n", program, path.c_str());
        return 1;
    }
    const std::string request = line + "\n";
    if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
        return 1;
    std::string answer;
    char buffer[512];
    ssize_t n;
    // An answer may arrive in pieces, so the search covers all text so far; end of stream or a
    // read error also ends the loop.
    while (answer.find("end\n") == std::string::npos && answer.find("error") == std::string::npos &&
           (n = ::read(fd, buffer, sizeof buffer)) > 0)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    std::fputs(answer.c_str(), stdout);
    return answer.find("error") == std::string::npos ? 0 : 1;
}

} // namespace

int SendControlFromArguments(const char* program, int argc, char** argv) {
    if (argc < 4 || std::strcmp(argv[1], "--send") != 0)
        return -1;
    std::string line;
    for (int i = 3; i < argc; ++i)
        line += (i > 3 ? " " : "") + std::string(argv[i]);
    return sendControl(program, argv[2], line);
}

bool TakeHidSimOption(int argc, char** argv, int& i, HidSimOptions& options) {
    if (i + 1 >= argc)
        return false;
    const std::string a = argv[i];
    if (a == "--fixture")
        options.fixture = argv[++i];
    else if (a == "--hid-dir")
        options.hidFolder = argv[++i];
    else if (a == "--hid-number")
        options.hidNumber = std::atoi(argv[++i]);
    else if (a == "--control")
        options.controlPath = argv[++i];
    else
        return false;
    return true;
}

StopSignals::StopSignals() {
    sigemptyset(&m_signals);
    sigaddset(&m_signals, SIGINT);
    sigaddset(&m_signals, SIGTERM);
    // New threads inherit this mask, so the object must exist before the first one starts.
    pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
}

void StopSignals::wait() {
    int received = 0;
    sigwait(&m_signals, &received);
}

} // namespace nomi::sim
