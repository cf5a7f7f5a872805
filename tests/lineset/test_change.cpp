// The port change against a temporary system root: the checks before any
// write, the steps and their lines, the service moves, and the edits of
// my.ini, odbc.ini and root.xml that keep every other byte.

#include "lineset_fixture.h"

#include <QStringEncoder>

using namespace lineset_test;
using nomi::lineset::CPortChange;
using nomi::lineset::ReplaceConnectionUrl;
using nomi::lineset::ReplacePort;
using nomi::lineset::RootXmlEdit;

namespace {
// Joins the texts into the form of a run's report. The CR LF also follows the last text, so a
// comparison with the result checks the closing line break as well.
QString lines(std::initializer_list<QString> texts)
{
    QString result;
    for (const QString& t : texts)
        result += t + QStringLiteral("\r\n");
    return result;
}
} // namespace

TEST(LinesetChange, PortIsCheckedBeforeAnythingIsTouched)
{
    const QString range = QStringLiteral("端口号必须在1024-65535之间");
    const QString same = QStringLiteral("指定的新端口与原端口相同，不需要修改");
    const struct {
        // Blanks around the number are accepted (" 1024 "), but a sign, a fraction, other text or
        // a number too large for 32 bits such as 99999999999 gets the range message. 1024 and
        // 65535 are the two ends that pass, 1023 and 65536 their refused neighbours.
        const char* text;
        QString message;  // empty: the run goes on
    } cases[] = {
        {"1023", range}, {"65536", range}, {"abc", range}, {"", range}, {"+2000", range}, {"20.5", range},
        {"99999999999", range}, {" 1024 ", {}}, {"65535", {}}, {"3306", same},
    };
    for (const auto& c : cases) {
        // Each case needs a fresh root: an accepted port moves the service and edits files, and
        // the next case would start from that state.
        SystemRoot root;
        // No port key in [mysqld]: the server is on 3306.
        writeBytes(root.places.myIni, "[mysqld]\r\nbasedir=/opt/db\r\n");
        root.addMySQL();
        // Taken after the whole setup, so that an equal listing later means the run itself wrote
        // nothing.
        const auto before = root.files();
        RecordingPrompt prompt;
        CPortChange(root.places, root.services).Run(QString::fromUtf8(c.text), prompt);
        // Must stop the test on failure, because the first message is indexed below. Refused or
        // carried out, a run speaks to the user once.
        ASSERT_EQ(prompt.messages.size(), 1) << c.text;
        if (c.message.isEmpty()) {
            // An accepted port gives a report of several lines; only the database line is looked
            // for here, since the other steps have their own tests.
            EXPECT_TRUE(prompt.messages[0].contains(QStringLiteral("修改ruvodb数据库端口完成"))) << c.text;
            continue;
        }
        EXPECT_EQ(prompt.messages[0], c.message) << c.text;
        EXPECT_EQ(root.files(), before) << c.text;
        // A null QString equals an empty one, so this holds only if no service call was recorded.
        EXPECT_EQ(root.calls(), QString()) << c.text;
    }
}

TEST(LinesetChange, MySQLIsMovedToRuvoDBAndEveryPlaceGetsThePort)
{
    SystemRoot root;
    root.addMySQL();
    root.addTomcat();
    // Read before the run, which removes the service; afterwards there would be no command line
    // left to compare with.
    const QStringList oldCommand = *root.services.commandLine(QStringLiteral("MySQL"));
    // The service's folder need not exist for the path through "..".
    QDir(root.tomcatFolder()).removeRecursively();
    RecordingPrompt prompt;
    CPortChange(root.places, root.services).Run(QStringLiteral("3308"), prompt);

    ASSERT_EQ(prompt.messages.size(), 1);
    // One message carries the whole run, one line for each step in the order of the steps: the two
    // data sources, the database, then the two root.xml files.
    EXPECT_EQ(prompt.messages[0],
              lines({QStringLiteral("修改odbc netbar端口完成"), QStringLiteral("修改odbc localnetbar端口完成"),
                     QStringLiteral("修改ruvodb数据库端口完成"),
                     QStringLiteral("修改") + root.rootXml("netbar") + QStringLiteral("完成"),
                     QStringLiteral("修改") + root.rootXml("localnetbar") + QStringLiteral("完成")}));
    // The order matters: the old name is stopped and removed before the new one is installed and
    // started, and Tomcat5 is restarted only when the database is up again.
    EXPECT_EQ(root.calls(), QStringLiteral("MySQL:stop;MySQL:remove;RuvoDB:install;RuvoDB:start;"
                                           "Tomcat5:stop;Tomcat5:start;"));
    // The new service runs the old one's program with its arguments.
    EXPECT_EQ(root.services.commandLine(QStringLiteral("RuvoDB")), oldCommand);
    EXPECT_EQ(root.services.state(QStringLiteral("RuvoDB")), nomi::platform::ServiceState::Running);
    EXPECT_FALSE(root.services.programPath(QStringLiteral("MySQL")).has_value());

    // Only the values change: the GBK comment, the client's port and the
    // line ends stay.
    EXPECT_EQ(readBytes(root.places.myIni), gbk("; 数据库服务器\r\n[client]\r\nport=3306\r\n\r\n[mysqld]\r\nport=3308\r\n"
                                                "basedir=\"C:/Program Files/db\"\r\n"));
    // This file ends its lines with a bare LF while my.ini uses CR LF, so an edit that wrote one
    // fixed line end would spoil one of the two.
    EXPECT_EQ(readBytes(root.places.odbcIni),
              QByteArray("[netbar]\nDriver=MariaDB\nSERVER=127.0.0.1\nPORT=3308\nDATABASE=netbar\n\n"
                         "[localnetbar]\nDriver=MariaDB\nSERVER=127.0.0.1\nPORT=3308\n"));
    // The fixture builds the whole expected file from the new URL, so a difference in any other
    // byte fails the comparison too.
    QByteArray expected = SystemRoot::netbarXml("jdbc:mysql://127.0.0.1:3308/netbar?useUnicode=true&amp;characterEncoding=GBK");
    EXPECT_EQ(readBytes(root.rootXml("netbar")), expected);
    EXPECT_EQ(readBytes(root.rootXml("localnetbar")), expected);
}

// With RuvoDB already installed there is nothing to move: the service keeps its entry and is only
// stopped and started around the change. A missing data source or Tomcat5 costs a line in the
// report but does not end the run.
TEST(LinesetChange, RuvoDBIsOnlyRestartedAndMissingPiecesAreReported)
{
    SystemRoot root;
    root.addService(QStringLiteral("RuvoDB"), root.path("db/bin/mysqld-nt") + QStringLiteral(" RuvoDB"));
    root.addMySQL();  // an old name left behind is not touched
    // No data source netbar, no Tomcat5.
    writeBytes(root.places.odbcIni, "[netbar]\nDriver=\n[localnetbar]\nDriver=MariaDB\n");
    // Kept for the comparison at the end: without a Tomcat5 service, root.xml must stay as it was.
    const QByteArray xml = readBytes(root.rootXml("netbar"));
    RecordingPrompt prompt;
    CPortChange(root.places, root.services).Run(QStringLiteral("4000"), prompt);
    // value(0) gives an empty string when there is no message, so a silent run fails the
    // comparison instead of reading past the end of the list.
    EXPECT_EQ(prompt.messages.value(0),
              lines({QStringLiteral("odbc netbar不存在"), QStringLiteral("修改odbc localnetbar端口完成"),
                     QStringLiteral("修改ruvodb数据库端口完成"), QStringLiteral("tomcat5服务不存在")}));
    EXPECT_EQ(root.calls(), QStringLiteral("RuvoDB:stop;RuvoDB:start;"));
    // A section with an empty Driver counts as no data source, so [netbar] gets no port.
    // [localnetbar] has a driver but no PORT key, and the key is added to it.
    EXPECT_EQ(readBytes(root.places.odbcIni), QByteArray("[netbar]\nDriver=\n[localnetbar]\nDriver=MariaDB\nPORT=4000\n"));
    EXPECT_EQ(readBytes(root.rootXml("netbar")), xml);
}

TEST(LinesetChange, WithoutADatabaseServiceNothingIsWritten)
{
    SystemRoot root;
    root.addTomcat();
    // A service whose command line names no folder counts as missing.
    root.addService(QStringLiteral("MySQL"), QStringLiteral("mysqld-nt"));
    const auto before = root.files();
    RecordingPrompt prompt;
    CPortChange(root.places, root.services).Run(QStringLiteral("3308"), prompt);
    // The single line shows that the run ends at the missing database: no data source or Tomcat5
    // line follows, although Tomcat5 is installed here.
    EXPECT_EQ(prompt.messages.value(0), lines({QStringLiteral("ruvodb数据库不存在")}));
    EXPECT_EQ(root.files(), before);
    EXPECT_EQ(root.calls(), QString());
}

// Two failures of different kinds: one file is gone and cannot be read, the other is well-formed
// but has nothing to change. Each gets its own line, and neither keeps the other file from being
// tried.
TEST(LinesetChange, RootXmlThatCannotBeChangedIsReportedAndKept)
{
    SystemRoot root;
    root.addService(QStringLiteral("RuvoDB"), root.path("db/bin/mysqld-nt"));
    root.addTomcat();
    QFile::remove(root.rootXml("netbar"));
    // The URL itself would be fit for a new port, but it sits in an element called url, not
    // connectionURL, so it must not be touched.
    const QByteArray noUrl = "<?xml version=\"1.0\"?>\n<root><url>jdbc:mysql://h:3306/netbar</url></root>\n";
    writeBytes(root.rootXml("localnetbar"), noUrl);
    RecordingPrompt prompt;
    CPortChange(root.places, root.services).Run(QStringLiteral("3308"), prompt);
    EXPECT_TRUE(prompt.messages.value(0).endsWith(
        lines({QStringLiteral("读取") + root.rootXml("netbar") + QStringLiteral("失败"),
               QStringLiteral("修改") + root.rootXml("localnetbar") + QStringLiteral("失败")})))
        << prompt.messages.value(0).toStdString();
    // The failed step must not leave a new, empty file behind.
    EXPECT_FALSE(QFile::exists(root.rootXml("netbar")));
    EXPECT_EQ(readBytes(root.rootXml("localnetbar")), noUrl);
    // Tomcat5 is stopped and started although neither file could be changed.
    EXPECT_EQ(root.calls(), QStringLiteral("RuvoDB:stop;RuvoDB:start;Tomcat5:stop;Tomcat5:start;"));
}

// When the old service cannot be removed the new one is not installed: two
// services would run one program. The old one is started again.
TEST(LinesetChange, FailedRemovalInstallsNothing)
{
    // Passes everything but the removal on to the wrapped control, so the calls are still recorded
    // in the root and its state can be checked afterwards.
    class NoRemoval final : public nomi::platform::IServiceControl {
    public:
        explicit NoRemoval(nomi::platform::IServiceControl& inner) : m(inner) {}
        std::optional<QString> programPath(const QString& s) override { return m.programPath(s); }
        nomi::platform::ServiceState state(const QString& s) override { return m.state(s); }
        bool requestStop(const QString& s) override { return m.requestStop(s); }
        bool start(const QString& s) override { return m.start(s); }
        std::optional<QStringList> commandLine(const QString& s) override { return m.commandLine(s); }
        bool install(const QString& s, const QString& p, const QStringList& a) override { return m.install(s, p, a); }
        // Fails without reaching the wrapped control, which is why no MySQL:remove shows up in the
        // recorded calls.
        bool remove(const QString&) override { return false; }
        // Only a reference: the wrapped control must outlive this object, which holds here because
        // the root is declared first.
        nomi::platform::IServiceControl& m;
    };
    SystemRoot root;
    root.addMySQL();
    NoRemoval services(root.services);
    RecordingPrompt prompt;
    CPortChange(root.places, services).Run(QStringLiteral("3308"), prompt);
    EXPECT_TRUE(prompt.messages.value(0).contains(lines({QStringLiteral("修改ruvodb数据库端口失败")})));
    EXPECT_FALSE(root.services.programPath(QStringLiteral("RuvoDB")).has_value());
    EXPECT_EQ(root.calls(), QStringLiteral("MySQL:stop;MySQL:start;"));
}

TEST(LinesetChange, ReplacePortCases)
{
    // The port belongs to the part between "//" and the next "/". Colons and slashes in the query
    // (a=b:c/d, 12:00) and the colons inside [::1] must not be taken for it, and blanks and line
    // breaks around the URL are kept. A URL without "//" or without a "/" after the host is
    // refused.
    const struct {
        const char* url;
        const char* result;  // nullptr: refused
    } cases[] = {
        {"jdbc:mysql://host:3306/netbar", "jdbc:mysql://host:3308/netbar"},
        {"jdbc:mysql://host/netbar", "jdbc:mysql://host:3308/netbar"},
        {"jdbc:mysql://host:3306/netbar?a=b:c/d", "jdbc:mysql://host:3308/netbar?a=b:c/d"},
        {"jdbc:mysql://host/netbar?time=12:00", "jdbc:mysql://host:3308/netbar?time=12:00"},
        {"jdbc:mysql://[::1]:3306/netbar", "jdbc:mysql://[::1]:3308/netbar"},
        {"\n    jdbc:mysql://host:3306/netbar\n  ", "\n    jdbc:mysql://host:3308/netbar\n  "},
        {"jdbc:mysql:host:3306/netbar", nullptr},
        {"jdbc:mysql://host:3306", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto result = ReplacePort(QString::fromUtf8(c.url), 3308);
        // An empty optional does not equal any string, so the first branch also catches a URL that
        // was refused by mistake.
        if (c.result)
            EXPECT_EQ(result, QString::fromUtf8(c.result)) << c.url;
        else
            EXPECT_FALSE(result.has_value()) << c.url;
    }
}

// The edit works on the bytes of the file, while the URL is found in decoded text. These cases
// make byte and character positions differ, so that a mix-up of the two would damage the output.
TEST(LinesetChange, ConnectionUrlIsReplacedInPlaceInAnyEncoding)
{
    QByteArray out;
    // UTF-16 with its byte order mark stays UTF-16.
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<r><!-- 注释 -->"
                                        "<connectionURL a=\"x>y\">jdbc:mysql://h:1/n</connectionURL></r>\n");
    QStringEncoder le(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    ASSERT_EQ(ReplaceConnectionUrl(le.encode(text), 4000, &out), RootXmlEdit::Done);
    // The ">" inside the quoted attribute value must not be taken for the end of the tag, or the
    // URL would seem to begin at y.
    QString expected = text;
    expected.replace(QStringLiteral("h:1/"), QStringLiteral("h:4000/"));
    // A second encoder is needed because the byte order mark goes out only with the first text of
    // an encoder; le has already written its own.
    QStringEncoder le2(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    EXPECT_EQ(out, le2.encode(expected));

    // UTF-8 with a byte order mark and a document type.
    const QByteArray utf8 = "\xEF\xBB\xBF<!DOCTYPE r [<!ELEMENT r ANY>]>\n<r>\xE4\xB8\xAD<connectionURL>"
                            "jdbc:mysql://h/n</connectionURL></r>";
    ASSERT_EQ(ReplaceConnectionUrl(utf8, 4000, &out), RootXmlEdit::Done);
    EXPECT_EQ(out, QByteArray(utf8).replace("h/n", "h:4000/n"));

    // An empty element, a URL without "//" and a longer element name are readable documents with
    // no URL to change. The unclosed element does hold a good URL, so finding one is not enough:
    // the whole document has to parse before the edit counts as done.
    const struct {
        const char* xml;
        RootXmlEdit edit;
    } refused[] = {
        {"<r><connectionURL/></r>", RootXmlEdit::NoUrl},
        {"<r><connectionURL>jdbc:mysql:h:1/n</connectionURL></r>", RootXmlEdit::NoUrl},
        {"<r><connectionURLs>jdbc:mysql://h:1/n</connectionURLs></r>", RootXmlEdit::NoUrl},
        {"<r><connectionURL>jdbc:mysql://h:1/n</r>", RootXmlEdit::Unreadable},
        {"", RootXmlEdit::Unreadable},
    };
    for (const auto& c : refused)
        EXPECT_EQ(ReplaceConnectionUrl(QByteArray(c.xml), 4000, &out), c.edit) << c.xml;
}
