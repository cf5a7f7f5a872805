#pragma once
// The session's message bus as the program's start finds it. The toolkit
// (its accessibility bridge) and the web engine call the bus named by
// DBUS_SESSION_BUS_ADDRESS, or the one at $XDG_RUNTIME_DIR/bus, on the GUI
// thread and wait the bus's 25 s for each answer: a bus whose socket takes
// connections and never answers (a session's bus that hung) holds the whole
// desk that long, several times over. Nothing here waits longer than the
// caller's bound.

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace nomi::platform {

// Where a bus listens, as far as the start can check it: a socket path or
// an abstract socket name (Linux: no file, the name alone).
struct SessionBusEndpoint {
    QByteArray name;
    bool abstract = false;
};

// Whether a bus listens at the socket `path` and answers the start of a
// connection (its authentication) within `ms` milliseconds; false for a
// socket that does not exist, refuses or stays silent.
bool SessionBusAnswers(const QString& path, int ms);

// The endpoint of one bus address: "unix:path=<socket>[,...]" or
// "unix:abstract=<name>[,...]", the value's %XX escapes read. None for any
// other form (a TCP address, a folder the library picks a socket in).
std::optional<SessionBusEndpoint> SessionBusEndpointOf(const QString& address);

// The first of the endpoints, in their order, that answers the start of a
// connection within `ms` (all are asked at once: a silent one costs no more
// than the bound, and a slow earlier one that answers within it is still
// taken before a quick later one); -1 when none does. An endpoint where a
// process of another account listens (the system's administrator aside)
// is never taken, whatever it answers: it would see the user's calls and
// could answer them as it likes (an abstract name, or a socket in a folder
// others can write, any account can take first). *foreignUids, when given,
// holds for each endpoint the user id of such a listener, else -1.
int FirstAnsweringSessionBus(const std::vector<SessionBusEndpoint>& endpoints, int ms,
                             std::vector<long>* foreignUids = nullptr);

// The socket of a bus address of the form unix:path=<socket>[,...]; empty
// for any other form (an abstract socket, a TCP address).
QString SessionBusSocket(const QString& address);

// At the desk's start, before the application object exists: names the bus
// the program's calls are to use.
//  - DBUS_SESSION_BUS_ADDRESS is a list of addresses ("a;b", tried in its
//    order by the bus library): the first one that answers within `ms` is
//    used (named alone where an earlier one is silent or gone). Socket
//    paths and abstract sockets are checked; an address of another form
//    cannot be, and is left to the library with the rest of the list.
//  - Nothing named: the bus at its usual place in the session's runtime
//    folder, where that folder is the user's alone (sessionRuntimeFolder).
// A bus another account serves is passed over as one that does not
// answer, and the line says so.
// Where no bus answers within `ms`, a bus that refuses at once is named
// (unix:path=/dev/null) for the whole run, so that each call on the bus
// fails at once instead of waiting 25 s. Returns the line for the
// program's log whenever the bus named is changed (empty when it is kept).
QString NameAnsweringSessionBus(int ms);

} // namespace nomi::platform
