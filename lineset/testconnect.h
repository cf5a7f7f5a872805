#pragma once
// Lineset's command line: "Lineset <address> <port>" tests whether a TCP
// connection to that IPv4 address and port opens, and shows nothing.

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace nomi::lineset {

struct ConnectTest {
    QString address;
    int port = 0;  // the leading number of the port text; 0 when none
};

// The test asked for by the program's arguments (without the program's
// name): two or more arguments, the first the address and the rest, joined
// by blanks and trimmed, the port. nullopt when the window is to open.
std::optional<ConnectTest> ParseCommandLine(const QStringList& arguments);

// True when a TCP connection to the dotted IPv4 address and the port (1 to
// 65535) opens within `limit`. Names are not looked up.
bool TestConnect(const QString& address, int port,
                 std::chrono::milliseconds limit = std::chrono::seconds(10));

} // namespace nomi::lineset
