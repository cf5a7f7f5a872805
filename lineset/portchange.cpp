/*
 * Moves the database server to a new port and makes its clients follow: the ODBC sources, the
 * server's ini file and service, and the connection URLs of two Tomcat web applications. Check
 * turns the typed text into a port or a message saying why not; Apply then does the work and
 * gathers one report line per step in m_result. Without a database service Apply stops before
 * changing anything; otherwise a failed step is reported and the later ones still run. The XML is
 * edited as text, so its layout, comments and encoding stay as they were.
 */
#include "lineset/portchange.h"

#include "platform/text/codepage.h"
#include "platform/text/ini.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QXmlStreamReader>

namespace nomi::lineset {

namespace {
// The database service may be found under either of the first two names; RestartDatabase replaces
// a kMySQL service with one named kRuvoDB.
const QString kRuvoDB = QStringLiteral("RuvoDB");
const QString kMySQL = QStringLiteral("MySQL");
const QString kTomcat5 = QStringLiteral("Tomcat5");
const QString kDone = QStringLiteral("完成");
const QString kFailed = QStringLiteral("失败");

// QChar::isDigit() would also accept digits of other scripts, such as full-width ones, for which
// subtracting '0' gives a wrong value.
bool isAsciiDigit(QChar ch)
{
    return ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
}

// The XML text as 16-bit units and the way back to the file's bytes.
enum class Units { Bytes, Utf16LE, Utf16BE };

// UTF-16 is recognised by its byte order mark or, without one, by a '<' paired with a zero byte:
// 3C 00 is little endian, 00 3C big endian. Everything else, UTF-8 with a mark included, is
// handled as bytes.
Units unitsOf(const QByteArray& xml)
{
    if (xml.startsWith("\xFF\xFE") || (xml.size() >= 2 && xml[0] == '<' && xml[1] == '\0'))
        return Units::Utf16LE;
    if (xml.startsWith("\xFE\xFF") || (xml.size() >= 2 && xml[0] == '\0' && xml[1] == '<'))
        return Units::Utf16BE;
    return Units::Bytes;
}

QString toUnits(const QByteArray& xml, Units units)
{
    if (units == Units::Bytes)
        return QString::fromLatin1(xml);  // one unit per byte, exactly reversible
    // ConvertInitialBom keeps a byte order mark as the first character of the text, so that
    // fromUnits writes it back; by default the decoder would drop it.
    QStringDecoder decoder(units == Units::Utf16LE ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                           QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(xml);
}

QByteArray fromUnits(const QString& text, Units units)
{
    // No character is lost here: the text came from Latin-1 and the edit adds only a colon and
    // digits.
    if (units == Units::Bytes)
        return text.toLatin1();
    QStringEncoder encoder(units == Units::Utf16LE ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    return encoder.encode(text);
}

bool wellFormed(const QByteArray& xml, Units units)
{
    // An 8-bit file is checked as decoded from its declared encoding; the
    // parser does that itself for the encodings it knows, and GBK (the
    // system's code page) is given to it decoded.
    QXmlStreamReader reader(xml);
    if (units == Units::Bytes) {
        static const QRegularExpression declared(QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']([^\"']+)"));
        // The declaration is ASCII up to the encoding name, so positions found in the Latin-1 view
        // of the bytes also hold in the decoded text below.
        const QRegularExpressionMatch m = declared.match(QString::fromLatin1(xml.left(200)));
        if (m.hasMatch()) {
            const QString name = m.captured(1).toLower();
            if (name == QStringLiteral("gbk") || name == QStringLiteral("gb2312") || name == QStringLiteral("gb18030")) {
                QString text = nomi::platform::fromAnsi(xml);
                // The declaration would make the parser decode again.
                text.replace(m.capturedStart(1), m.capturedLength(1), QStringLiteral("UTF-16"));
                // The reader already holds the raw bytes from its constructor; without clear() the
                // decoded text would be appended to them.
                reader.clear();
                reader.addData(text);
            }
        }
    }
    // atEnd() also becomes true on an error, so the loop ends on broken input; a document that is
    // cut short counts as an error too.
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

// The index after the end of a construct starting at `from` that ends with
// `end`, or -1.
qsizetype skipPast(const QString& text, qsizetype from, const QString& end)
{
    const qsizetype at = text.indexOf(end, from);
    return at < 0 ? -1 : at + end.size();
}
} // namespace

LinesetPlaces LinesetPlaces::fromEnvironment()
{
    LinesetPlaces places;
    const QString windir = qEnvironmentVariable("windir");
    // An unset and an empty variable are treated alike: both select the fixed path under /etc.
    places.myIni = windir.isEmpty() ? QStringLiteral("/etc/mysql/my.cnf") : windir + QStringLiteral("/my.ini");
    const QString odbc = qEnvironmentVariable("ODBCSYSINI");
    places.odbcIni = odbc.isEmpty() ? QStringLiteral("/etc/odbc.ini") : odbc + QStringLiteral("/odbc.ini");
    return places;
}

std::optional<int> ParseNewPort(const QString& text)
{
    const QString digits = text.trimmed();
    // Nine digits at most keep the sum below within an int. Leading zeros count towards the nine,
    // and "003308" is read as 3308.
    if (digits.isEmpty() || digits.size() > 9)
        return std::nullopt;
    int value = 0;
    for (const QChar ch : digits) {
        if (!isAsciiDigit(ch))
            return std::nullopt;
        value = value * 10 + (ch.unicode() - '0');
    }
    if (value < 1024 || value > 65535)
        return std::nullopt;
    return value;
}

std::optional<QString> ReplacePort(const QString& url, int port)
{
    const qsizetype slashes = url.indexOf(QStringLiteral("//"));
    if (slashes < 0)
        return std::nullopt;
    const qsizetype host = slashes + 2;
    const qsizetype path = url.indexOf(QLatin1Char('/'), host);
    if (path < 0)
        return std::nullopt;
    // The port's colon lies between the host and the path; a bracketed
    // address keeps its own colons.
    qsizetype colonFrom = host;
    if (url.mid(host).startsWith(QLatin1Char('['))) {
        // For "//[::1]:3306/db" the search starts at the ']', so the colons inside the address are
        // passed over.
        const qsizetype close = url.indexOf(QLatin1Char(']'), host);
        if (close >= 0 && close < path)
            colonFrom = close;
    }
    const qsizetype colon = url.indexOf(QLatin1Char(':'), colonFrom);
    // A colon after the path's slash, in a query for instance, is not the port's; the new port
    // then goes in right before the slash.
    const qsizetype cut = (colon >= 0 && colon < path) ? colon : path;
    return url.left(cut) + QLatin1Char(':') + QString::number(port) + url.mid(path);
}

// Looks for the first connectionURL start tag and changes the port in its text, skipping over
// comments, CDATA, processing instructions and the document type so that a tag written inside them
// is not taken for the real one. *result is set only when Done is returned.
RootXmlEdit ReplaceConnectionUrl(const QByteArray& xml, int port, QByteArray* result)
{
    const Units units = unitsOf(xml);
    // The parser checks the document first, because the scan below only finds where constructs end
    // and does not check their nesting.
    if (xml.isEmpty() || !wellFormed(xml, units))
        return RootXmlEdit::Unreadable;
    const QString text = toUnits(xml, units);
    const QString name = QStringLiteral("connectionURL");
    qsizetype i = 0;
    while ((i = text.indexOf(QLatin1Char('<'), i)) >= 0) {
        const QStringView rest = QStringView(text).mid(i);
        if (rest.startsWith(u"<!--"))
            i = skipPast(text, i + 4, QStringLiteral("-->"));
        else if (rest.startsWith(u"<![CDATA["))
            i = skipPast(text, i + 9, QStringLiteral("]]>"));
        else if (rest.startsWith(u"<?"))
            i = skipPast(text, i + 2, QStringLiteral("?>"));
        else if (rest.startsWith(u"<!")) {
            // A document type declaration, with its internal subset.
            int depth = 0;
            // A '>' inside the brackets does not end the declaration: in "<!DOCTYPE a [<!ELEMENT a
            // ANY>]>" the first one is met at depth 1 and passed over, the last one at depth 0.
            qsizetype j = i + 2;
            for (; j < text.size(); ++j) {
                if (text[j] == QLatin1Char('['))
                    ++depth;
                else if (text[j] == QLatin1Char(']'))
                    --depth;
                else if (text[j] == QLatin1Char('>') && depth <= 0)
                    break;
            }
            i = j < text.size() ? j + 1 : -1;
        } else {
            // A tag: its end is the first '>' outside attribute quotes.
            qsizetype j = i + 1;
            // A null quote means outside an attribute value; otherwise it holds the character that
            // closes the value. In <a b="x>y"> the first '>' is therefore skipped.
            QChar quote;
            for (; j < text.size(); ++j) {
                const QChar ch = text[j];
                if (!quote.isNull()) {
                    if (ch == quote)
                        quote = QChar();
                } else if (ch == QLatin1Char('"') || ch == QLatin1Char('\'')) {
                    quote = ch;
                } else if (ch == QLatin1Char('>')) {
                    break;
                }
            }
            if (j >= text.size())
                return RootXmlEdit::Unreadable;
            // The tag without its angle brackets. An end tag starts with '/', which leaves its
            // name empty, so it never matches below.
            const QStringView tag = QStringView(text).mid(i + 1, j - i - 1);
            qsizetype nameEnd = 0;
            while (nameEnd < tag.size() && !tag[nameEnd].isSpace() && tag[nameEnd] != QLatin1Char('/'))
                ++nameEnd;
            if (tag.left(nameEnd) == name) {
                if (tag.endsWith(QLatin1Char('/')))
                    return RootXmlEdit::NoUrl;  // empty element: no URL to change
                const qsizetype start = j + 1;
                // The URL must run straight to its end tag; a comment, CDATA section or child
                // element in between gives NoUrl. The text is taken raw, so an escaped "&amp;" in
                // the query goes back unchanged.
                const qsizetype end = text.indexOf(QLatin1Char('<'), start);
                if (end < 0 || !QStringView(text).mid(end).startsWith(QStringLiteral("</") + name))
                    return RootXmlEdit::NoUrl;  // not a plain text
                const auto url = ReplacePort(text.mid(start, end - start), port);
                if (!url)
                    return RootXmlEdit::NoUrl;
                *result = fromUnits(text.left(start) + *url + text.mid(end), units);
                return RootXmlEdit::Done;
            }
            i = j + 1;
        }
        // A construct without an end leaves -1 here. The loop must stop, as indexOf() would take a
        // negative start as counted from the end of the text.
        if (i < 0)
            break;
    }
    return RootXmlEdit::NoUrl;
}

CPortChange::CPortChange(const LinesetPlaces& places, nomi::platform::IServiceControl& services)
    : m_places(places), m_services(services)
{
}

int CPortChange::CurrentPort() const
{
    // Read from the file on each call; 3306, the MySQL default, applies when the entry is missing.
    return nomi::platform::getPrivateProfileInt(QStringLiteral("mysqld"), QStringLiteral("port"), 3306,
                                                m_places.myIni);
}

// An empty return value means the port is accepted, and only then is *port written. The current
// port is refused so that the services are not restarted for nothing.
QString CPortChange::Check(const QString& portText, int* port) const
{
    const auto parsed = ParseNewPort(portText);
    if (!parsed)
        return QStringLiteral("端口号必须在1024-65535之间");
    if (*parsed == CurrentPort())
        return QStringLiteral("指定的新端口与原端口相同，不需要修改");
    *port = *parsed;
    return {};
}

void CPortChange::AddLine(const QString& line)
{
    m_result += line + QStringLiteral("\r\n");
}

// The folder of the service's program, without a trailing slash: "/opt/tomcat/bin/tomcat5" gives
// "/opt/tomcat/bin". Apply takes an empty result as "no such service", which also covers a program
// path without a slash.
QString CPortChange::GetServicePath(const QString& serviceName) const
{
    const auto program = m_services.programPath(serviceName);
    if (!program)
        return {};
    const qsizetype slash = program->lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : program->left(slash);
}

// A data source counts as present when its section has a non-empty Driver entry.
bool CPortChange::IsExistDSN(const QString& dsnName) const
{
    return !nomi::platform::getPrivateProfileString(dsnName, QStringLiteral("Driver"), QString(), m_places.odbcIni)
                .isEmpty();
}

bool CPortChange::SetDSNPort(const QString& dsnName, int port)
{
    // Checked here as well, so that no PORT entry is written for a data source that does not
    // exist.
    if (!IsExistDSN(dsnName))
        return false;
    return nomi::platform::writePrivateProfileString(dsnName, QStringLiteral("PORT"), QString::number(port),
                                                     m_places.odbcIni);
}

// Adds exactly one report line on every way out, naming the path as it was passed in rather than
// the cleaned one.
void CPortChange::SetRootXMLPort(const QString& xmlPath, int port)
{
    // ".." is taken by the text, as the service's folder may hold nothing
    // but its program ("tomcat/bin/../webapps" without a bin folder).
    const QString path = QDir::cleanPath(xmlPath);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        AddLine(QStringLiteral("读取") + xmlPath + kFailed);
        return;
    }
    const QByteArray xml = file.readAll();
    file.close();
    QByteArray changed;
    switch (ReplaceConnectionUrl(xml, port, &changed)) {
    case RootXmlEdit::Unreadable:
        AddLine(QStringLiteral("读取") + xmlPath + kFailed);
        return;
    case RootXmlEdit::NoUrl:
        AddLine(QStringLiteral("修改") + xmlPath + kFailed);
        return;
    case RootXmlEdit::Done:
        break;
    }
    // QSaveFile writes to a temporary file and replaces the original only in commit(). If opening,
    // writing or committing fails, the old root.xml stays as it was.
    QSaveFile out(path);
    const bool written = out.open(QIODevice::WriteOnly) && out.write(changed) == changed.size() && out.commit();
    AddLine(QStringLiteral("修改") + xmlPath + (written ? kDone : kFailed));
}

void CPortChange::Stop(const QString& service)
{
    m_services.stop(service, stopPoll, stopLimit, stopWait);
}

// Restarts the server so that it reads the port now in its ini file. A service found as kRuvoDB is
// just stopped and started; one found as kMySQL is re-registered as kRuvoDB with the same command
// line.
bool CPortChange::RestartDatabase(const QString& found)
{
    if (found == kRuvoDB) {
        Stop(kRuvoDB);
        m_services.start(kRuvoDB);
        return true;
    }
    // The old service's program and arguments serve the new one; they are
    // read before the old one is removed.
    const auto command = m_services.commandLine(kMySQL);
    Stop(kMySQL);
    // Without a command line the removal is not even tried, since nothing could be installed from
    // it afterwards.
    if (!command || !m_services.remove(kMySQL)) {
        // Never two services on one program: the old one runs on.
        m_services.start(kMySQL);
        return false;
    }
    // The first entry of the command line is the program, the rest are its arguments.
    if (!m_services.install(kRuvoDB, command->first(), command->mid(1))) {
        // Put the old service back rather than leave none.
        if (m_services.install(kMySQL, command->first(), command->mid(1)))
            m_services.start(kMySQL);
        return false;
    }
    m_services.start(kRuvoDB);
    return true;
}

// Does the whole change and returns the report. It blocks while services stop, which is why the
// window calls it on a worker thread; m_result is shared state, so two calls must not overlap.
QString CPortChange::Apply(int port)
{
    m_result.clear();
    // Without a database service nothing may point at the new port.
    QString database;
    // kRuvoDB has precedence: when both services exist, the kMySQL one is left alone.
    if (!GetServicePath(kRuvoDB).isEmpty())
        database = kRuvoDB;
    else if (!GetServicePath(kMySQL).isEmpty())
        database = kMySQL;
    if (database.isEmpty()) {
        AddLine(QStringLiteral("ruvodb数据库不存在"));
        return m_result;
    }

    // A missing data source is only reported and does not hold up the rest.
    for (const QString& dsn : {QStringLiteral("netbar"), QStringLiteral("localnetbar")}) {
        if (IsExistDSN(dsn))
            AddLine(QStringLiteral("修改odbc ") + dsn + QStringLiteral("端口") + (SetDSNPort(dsn, port) ? kDone : kFailed));
        else
            AddLine(QStringLiteral("odbc ") + dsn + QStringLiteral("不存在"));
    }

    const bool configured = nomi::platform::writePrivateProfileString(QStringLiteral("mysqld"), QStringLiteral("port"),
                                                                      QString::number(port), m_places.myIni);
    // The ini file must be written before the restart. If that fails, the && leaves the database
    // service untouched, still running on its old port.
    const bool moved = configured && RestartDatabase(database);
    AddLine(QStringLiteral("修改ruvodb数据库端口") + (moved ? kDone : kFailed));

    const QString tomcat = GetServicePath(kTomcat5);
    if (tomcat.isEmpty()) {
        AddLine(QStringLiteral("tomcat5服务不存在"));
    } else {
        SetRootXMLPort(tomcat + QStringLiteral("/../webapps/netbar/WEB-INF/root.xml"), port);
        SetRootXMLPort(tomcat + QStringLiteral("/../webapps/localnetbar/WEB-INF/root.xml"), port);
        // Tomcat is restarted after both files are written, so that the applications come up with
        // the new URLs.
        Stop(kTomcat5);
        m_services.start(kTomcat5);
    }
    return m_result;
}

// The same check, change and message as the window's button, but on the calling thread, which is
// blocked until the change is done.
void CPortChange::Run(const QString& portText, ILinesetPrompt& prompt)
{
    int port = 0;
    const QString stop = Check(portText, &port);
    if (!stop.isEmpty()) {
        prompt.ShowMessage(stop);
        return;
    }
    prompt.ShowMessage(Apply(port));
}

} // namespace nomi::lineset
