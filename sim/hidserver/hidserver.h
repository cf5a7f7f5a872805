#pragma once
// The serving side of a simulated HID device: one thread polls the device's
// own descriptors (its HID listening socket, its clients, a serial line),
// a wake pipe and the control socket, whose clients send one line per
// request and get the device's answer lines back.
//
// The device gives the descriptors to watch and handles them; the server
// reads the control lines and hands each to the device. The device wakes
// the thread (wake()) when something must happen on it (an unplug, events
// to send); the thread then calls woken(). stop() ends the thread.

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace nomi::sim {

// A listening Unix socket of that type (SOCK_SEQPACKET for HID report
// sockets, SOCK_STREAM for control sockets) at `path`, replacing a socket
// left there; -1 with the reason in `error` on failure.
int ListenOnUnixSocket(const std::string& path, int type, int backlog, std::string* error);

// What every simulated HID device is started with.
struct HidSimOptions {
    std::string fixture;      // the device's JSON fixture (empty = its defaults)
    std::string hidFolder;    // make the HID socket here
    int hidNumber = 0;        // the n of its name <vid>_<pid>_<n>
    std::string controlPath;  // control socket (empty = none)
};

// The device's HID report socket, <hidFolder>/<vid>_<pid>_<n> as the HID
// layer looks for it: the listening descriptor, its path in `path`; -1 with
// the reason in `error` on failure.
int ListenOnHidSocket(const HidSimOptions& options, unsigned vendor, unsigned product, int backlog,
                      std::string* path, std::string* error);

class HidDeviceServer {
public:
    struct Device {
        // The device's descriptors to watch, in the order to serve them.
        std::function<std::vector<int>()> descriptors;
        // One of them is readable (or hung up).
        std::function<void(int fd)> readable;
        // wake() was called and the server is not stopping.
        std::function<void()> woken;
        // One control line: the answer lines (the last is "end" or an error).
        std::function<std::vector<std::string>(const std::string& line)> control;
    };

    explicit HidDeviceServer(Device device);
    ~HidDeviceServer();
    HidDeviceServer(const HidDeviceServer&) = delete;
    HidDeviceServer& operator=(const HidDeviceServer&) = delete;

    // The wake pipe; before start().
    bool openWakePipe(std::string* error);
    // The control socket at `path`; before start().
    bool listenForControl(const std::string& path, int backlog, std::string* error);
    // Starts the serving thread.
    void start();

    bool running() const { return m_thread.joinable(); }
    bool onServingThread() const { return std::this_thread::get_id() == m_thread.get_id(); }
    // Wakes the serving thread (which calls woken()).
    void wake(char reason);

    // Ends the serving thread; `afterJoin` runs once it has ended, before
    // the control socket and its clients are closed. Nothing when not running.
    void stop(const std::function<void()>& afterJoin);

private:
    void serve();
    void controlInput(std::pair<int, std::string>& client);

    Device m_device;
    std::mutex m_mutex;
    bool m_stopping = false;
    int m_wake[2] = {-1, -1};
    int m_controlListen = -1;
    std::string m_controlPath;
    std::vector<std::pair<int, std::string>> m_controlClients;  // fd, pending input
    std::thread m_thread;
};

} // namespace nomi::sim
