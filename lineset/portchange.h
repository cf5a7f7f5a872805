#pragma once
// Moving the café's database server to another port: the configuration
// file of the server, the two data sources and the two web applications'
// root.xml get the new port, and the database and web services are
// restarted (a database service still named "MySQL" is installed again as
// "RuvoDB"). Logic only; the window frmMain runs it.
//
// Places on this system:
// - the server's option file: $windir/my.ini when windir is set, else
//   /etc/mysql/my.cnf; section [mysqld], key port;
// - the data sources: sections of the system odbc.ini ($ODBCSYSINI/odbc.ini,
//   else /etc/odbc.ini); a source exists when its Driver key is not empty;
// - the services through IServiceControl; a service's folder is the folder
//   of the program of its command line;
// - root.xml under the Tomcat5 folder's ../webapps/<application>/WEB-INF.

#include "platform/service/servicecontrol.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace nomi::lineset {

struct LinesetPlaces {
    QString myIni;    // the database server's option file
    QString odbcIni;  // the system data sources

    static LinesetPlaces fromEnvironment();
};

// The window's message boxes (title "提示", an OK button).
class ILinesetPrompt {
public:
    virtual ~ILinesetPrompt() = default;
    virtual void ShowMessage(const QString& text) = 0;
};

// The new port typed in: a whole decimal number from 1024 to 65535, blanks
// around it allowed; nullopt otherwise.
std::optional<int> ParseNewPort(const QString& text);

// The URL with its port replaced: the text up to the host's end, ":",
// the port, then the path from the first "/" after the host
// ("jdbc:mysql://host:3306/netbar" and "jdbc:mysql://host/netbar" both give
// "jdbc:mysql://host:<port>/netbar"). nullopt for a URL without "//" or
// without a "/" after the host.
std::optional<QString> ReplacePort(const QString& url, int port);

// The bytes of an XML file with the text of its first element named
// connectionURL replaced by ReplacePort of it; every other byte is kept.
// The file's encoding is kept: an 8-bit encoding that is ASCII-compatible
// (GBK, UTF-8, Latin-1) is edited byte for byte, UTF-16 with its byte order.
enum class RootXmlEdit { Done, Unreadable, NoUrl };
RootXmlEdit ReplaceConnectionUrl(const QByteArray& xml, int port, QByteArray* result);

class CPortChange {
public:
    CPortChange(const LinesetPlaces& places, nomi::platform::IServiceControl& services);

    // Steps before anything is written: the port must be valid and differ
    // from the server's current one. Returns the message that stops the
    // run, or an empty text with the port.
    QString Check(const QString& portText, int* port) const;
    // The writes and service steps for a checked port; the result text,
    // one line per step, each ended by CR LF.
    QString Apply(int port);
    // Check, Apply and the result box, in one go.
    void Run(const QString& portText, ILinesetPrompt& prompt);

    // The server's current port (3306 when the file or key is missing).
    int CurrentPort() const;

    // The folder of the service's program, or empty when it is not found.
    QString GetServicePath(const QString& serviceName) const;
    bool IsExistDSN(const QString& dsnName) const;
    bool SetDSNPort(const QString& dsnName, int port);
    // Rewrites the port in one root.xml and adds its line.
    void SetRootXMLPort(const QString& xmlPath, int port);

    const QString& ResultText() const { return m_result; }

    // How long a stop may take before the run goes on.
    std::chrono::milliseconds stopPoll{500};
    std::chrono::milliseconds stopLimit{std::chrono::seconds(60)};
    std::function<void(std::chrono::milliseconds)> stopWait;

private:
    void AddLine(const QString& line);
    // Stops the database service, moves "MySQL" to "RuvoDB" when needed and
    // starts it; false when the service could not be moved.
    bool RestartDatabase(const QString& found);
    void Stop(const QString& service);

    LinesetPlaces m_places;
    nomi::platform::IServiceControl& m_services;
    QString m_result;
};

} // namespace nomi::lineset
