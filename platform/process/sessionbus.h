#pragma once
// The session's message bus as the program's start finds it. The toolkit
// (its accessibility bridge) and the web engine call the bus named by
// DBUS_SESSION_BUS_ADDRESS, or the one at $XDG_RUNTIME_DIR/bus, on the GUI
// thread and wait the bus's 25 s for each answer: a bus whose socket takes
// connections and never answers (a session's bus that hung) holds the whole
// desk that long, several times over. Nothing here waits longer than the
// caller's bound.

#include <QString>

namespace nomi::platform {

// Whether a bus listens at the socket `path` and answers the start of a
// connection (its authentication) within `ms` milliseconds; false for a
// socket that does not exist, refuses or stays silent.
bool SessionBusAnswers(const QString& path, int ms);

// The socket of a bus address of the form unix:path=<socket>[,...]; empty
// for any other form (an abstract socket, a TCP address).
QString SessionBusSocket(const QString& address);

// Names a bus that refuses at once (unix:path=/dev/null) where the session
// names none, or names or has one at its usual place that does not answer
// within `ms`: each call on the bus then fails at once. Before the
// application object exists.
void NameAnsweringSessionBus(int ms);

} // namespace nomi::platform
