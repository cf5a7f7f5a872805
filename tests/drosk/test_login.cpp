// The login window against the simulated portal, with a key of the test's
// own and with libQuillet.so on the simulated USB key.

#include "portal_fixture.h"

#include "drosk/busyguard.h"
#include "drosk/frmlogin.h"
#include "drosk/frmpwd.h"
#include "drosk/frmserverconfig.h"
#include "drosk/macaddress.h"
#include "drosk/tea.h"
#include "drosk/texts.h"
#include "drosk/usbkey.h"
#include "platform/text/codepage.h"
#include "platform/text/ini.h"
#include "shots.h"
#include "sim/quillet/quilletsimulator.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QFile>
#include <QInputDevice>
#include <QKeyEvent>
#include <QPointingDevice>
#include <QMouseEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>

using namespace nomi::drosk;
using nomi::platform::getPrivateProfileString;

namespace {

// Drives the login and password windows from code, with fakes for the USB key, the message boxes,
// the shell and the network facts, while the HTTP requests really go to the simulated portal. A
// LoginWindow test writes an ini file, which also reloads the application settings, then opens a
// window, picks a server with Login, fills the boxes and calls DoLogin. That call returns when the
// login has ended, so the checks can read the fakes, the recorded requests and the ini file
// straight afterwards. Settings, current connection, network facts and text language belong to the
// process and outlive a single window.
QString S(const char* text) { return QString::fromUtf8(text); }

// QApplication keeps a reference to argc and uses argv for as long as it lives, so these are
// globals and not locals of app().
int argc = 1;
char name[] = "drosk_login";
char* argv[] = {name, nullptr};
// The first call builds the application and later calls return the same one, since Qt allows one
// per process.
QApplication& app()
{
    // Kept until the process ends: what Qt makes as its children (the
    // pointing device of a window's enter event) must not be destroyed by
    // the exit handlers, after the platform has gone.
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

constexpr std::uint32_t kKeyId = 0x1A2B3C4D;
// kKeyId in decimal: 0x1A2B3C4D is 439041101. In this form it is sent to the portal as "uid" and
// names the saved password's entry in the ini file.
const char* const kKeyIdText = "439041101";
// 32 hex digits, the 128 bits a TEA key has. FakeKey and the simulated USB key both use it, so
// both must lead to the same saved entry.
const char* const kTeaKey = "00112233445566778899AABBCCDDEEFF";

// A key of the test: the simulated key's id and cipher, with failures.
// Every message the program writes to Qt's log while it lives.
class LogCapture {
public:
    // Qt has one message handler for the whole process, so the one before is kept and put back by
    // the destructor. Until then messages are collected here and do not reach the old handler.
    LogCapture() { m_previous = qInstallMessageHandler(&LogCapture::handle); }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    // Static because Qt calls a plain function that knows no object. Nothing empties the list, so
    // a second capture in the same process goes on after the lines of the first.
    static QStringList& lines()
    {
        static QStringList seen;
        return seen;
    }
    // The lines that mention any of `secrets`.
    static QStringList mentioning(const QStringList& secrets)
    {
        // A line with two of the secrets is listed twice, which does no harm to callers that
        // expect an empty list.
        QStringList hits;
        for (const QString& line : lines())
            for (const QString& secret : secrets)
                if (line.contains(secret))
                    hits.append(line);
        return hits;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text) { lines().append(text); }
    QtMessageHandler m_previous;
};

struct FakeKey final : IUsbKey {
    bool idFails = false;
    bool teaFails = false;
    // Counts failed calls too, so zero proves that the cipher was not asked at all.
    int teaCalls = 0;
    // On failure the caller's id is left as it was.
    bool KeyGetID(std::uint32_t* id) override
    {
        if (idFails)
            return false;
        *id = kKeyId;
        return true;
    }
    // Enciphers just the first 16 characters, which as hex digits are one 8-byte TEA block; longer
    // input is cut without an error. On failure the output is left untouched.
    bool TeaFunction(const QString& input, QString* output) override
    {
        ++teaCalls;
        if (teaFails)
            return false;
        *output = Tea::EncodeString(input.left(16), S(kTeaKey));
        return true;
    }
};

struct Message {
    QString text;
    ILoginPrompt::Icon icon;
    QString title;
};

// Records the messages and returns at once, so no modal box can stop a test.
struct FakePrompt final : ILoginPrompt {
    QList<Message> messages;
    // nullopt stands for a cancelled box, which differs from an empty text. The same answer is
    // given until a test changes it.
    std::optional<QString> answer; // of the input box
    QStringList asked;
    void ShowMessage(const QString& text, Icon icon, const QString& title) override { messages.append({text, icon, title}); }
    std::optional<QString> AskText(const QString& prompt, const QString& title) override
    {
        asked.append(title + S("|") + prompt);
        return answer;
    }
};

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    // Only the pointer to the count is kept, so the count must live longer than this object.
    PaintCounter(QWidget* widget, int* count) : m_count(count) { widget->installEventFilter(this); }

protected:
    // Returning false lets the event go on to the widget, which therefore still paints.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++*m_count;
        return false;
    }

private:
    int* m_count;
};

// Counts successful logins and keeps the addresses that would have been opened, without starting
// anything.
struct FakeShell final : ILoginShell {
    int logins = 0;
    QList<QUrl> opened;
    void LoginSucceeded() override { ++logins; }
    void OpenUrl(const QUrl& url) override { opened.append(url); }
};

struct Facts final : NetworkFacts {
    QMap<QString, QList<QString>> dns;
    QString hostName() const override { return S("cafe-pc"); }
    // A name that is not in the map gives an empty list, as a failed lookup would.
    QList<QString> lookupIpv4(const QString& n) const override { return dns.value(n); }
    QList<InterfaceFacts> interfaces() const override
    {
        // The hardware address is expected in the login request as the 12 digits 02AB00CD00EF. The
        // IP address is the one SetUp gives to the host name.
        return {{true, false, QByteArray::fromHex("02AB00CD00EF"), {S("192.168.9.9")}}};
    }
    QList<ArpEntry> arpTable() const override { return {}; }
};

class LoginWindow : public PortalTest {
protected:
    QTemporaryDir dir;
    FakeKey key;
    FakePrompt prompt;
    FakeShell shell;
    Facts facts;
    // Declared last, so it is destroyed before the key, prompt and shell that it works with.
    std::unique_ptr<frmLogin> window;

    void SetUp() override
    {
        // A QApplication must exist before the first widget is made.
        app();
        PortalTest::SetUp();
        facts.dns[S("cafe-pc")] = {S("192.168.9.9")};
        // Installs a pointer into this fixture, which is why TearDown has to take it out again
        // before the fixture goes.
        setNetworkFacts(&facts);
        // Belongs to the process and would otherwise still hold the login of the test before.
        currentConnection() = {};
    }
    void TearDown() override
    {
        // The window goes first, while the network facts are still installed.
        window.reset();
        setNetworkFacts(nullptr);
    }

    QString ini() const { return dir.filePath(S("Drosk.ini")); }
    void writeIni(const QString& text)
    {
        QFile f(ini());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file is written in the ANSI code page, so the Chinese server names are not UTF-8
        // there; readIni converts them back.
        f.write(nomi::platform::toAnsi(text));
        // Closing writes out what QFile still buffers; the settings are loaded from the same path
        // on the next line.
        f.close();
        appSettings() = LoadAppSettings(ini());
    }
    // Two servers on the portal: 1 plain, 2 with the key and a saved password.
    void twoServers(const QString& extra2 = QString())
    {
        // The extra lines come last and so fall into the [server2] section. Neither section has a
        // serverpath, which leaves the path at its default.
        writeIni(S("[common]\r\nserverport=%1\r\n[server1]\r\nServerName=一号中心\r\nServerAddress=127.0.0.1\r\n"
                   "[server2]\r\nServerName=二号中心\r\nServerAddress=127.0.0.1\r\nSafeLogin=1\r\nSavePassword=1\r\n%2")
                     .arg(portal.httpPort())
                     .arg(extra2));
    }
    QString readIni() const
    {
        QFile f(ini());
        return f.open(QIODevice::ReadOnly) ? nomi::platform::fromAnsi(f.readAll()) : QString();
    }
    frmLogin& open(IUsbKey& usbKey)
    {
        // The new window is built before the assignment destroys the old one, so for a moment both
        // exist. References and child pointers taken from the old window are invalid afterwards.
        window = std::make_unique<frmLogin>(usbKey, prompt, shell, dir.path());
        return *window;
    }
    frmLogin& open() { return open(key); }
    // The boxes are looked up by object name in the current window, so open() must come first, and
    // a renamed box would give a null pointer.
    QComboBox* server() const { return window->findChild<QComboBox*>(S("cboServer")); }
    QLineEdit* user() const { return window->findChild<QLineEdit*>(S("txtUserName")); }
    QLineEdit* password() const { return window->findChild<QLineEdit*>(S("txtPassword")); }
    QCheckBox* safe() const { return window->findChild<QCheckBox*>(S("chkSafeLogin")); }
    QCheckBox* save() const { return window->findChild<QCheckBox*>(S("chkSavePassword")); }
    // setText does not raise textEdited, so code that listens for real typing is not triggered
    // from here.
    void type(const QString& who, const QString& pw)
    {
        user()->setText(who);
        password()->setText(pw);
    }
    // Gives an empty string when nothing was shown, so an expected empty text stands for "no
    // message".
    QString lastMessage() const { return prompt.messages.isEmpty() ? QString() : prompt.messages.last().text; }
    QString savedEntry(int server) const
    {
        return getPrivateProfileString(S("server%1").arg(server), S(kKeyIdText), S("<none>"), ini());
    }
};

TEST_F(LoginWindow, ReplyForms)
{
    // Case and line breaks around TRUE do not matter, but any other text after it does. After
    // FALSE comes one separator, "," or ":", and then the message: "FALSE,\r\n请联系中心" shows
    // "请联系中心". With nothing after it the standard text about the password appears, and a reply of
    // neither form counts as a failed connection.
    struct Case {
        const char* reply;
        bool accepted;
        const char* message;
    } cases[] = {
        {"TRUE", true, ""},           {"true", true, ""},           {"True", true, ""},
        {"TRUE\r\n", true, ""},       {"\r\nTRUE", true, ""},       {"FALSE", false, "用户名/密码错误!"},
        {"FALSE,", false, "用户名/密码错误!"},                      {"false:账号已停用", false, "账号已停用"},
        {"FALSE,\r\n请联系中心", false, "请联系中心"},              {"TRUE!", false, "网络连接失败!"},
        {"", false, "网络连接失败!"},
    };
    twoServers();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        portal.setReplyText(S(c.reply));
        prompt.messages.clear();
        shell.logins = 0;
        // An accepted login hides the window, so each reply gets a new one.
        open().Login(1);
        type(S("boss"), S("x"));
        window->DoLogin();
        EXPECT_EQ(shell.logins, c.accepted ? 1 : 0);
        EXPECT_EQ(lastMessage(), S(c.message));
        EXPECT_EQ(window->isVisible(), !c.accepted);
    }
    // The fixed reply is taken away so that the status decides. HttpPost gives an empty text for a
    // 500, hence the same message as for the empty reply above.
    portal.setReplyText(std::nullopt);
    portal.setStatus(500);
    prompt.messages.clear();
    open().Login(1);
    type(S("boss"), S("x"));
    window->DoLogin();
    EXPECT_EQ(lastMessage(), S("网络连接失败!"));
}

// While a window's request runs, its widgets take no input, a widget made
// in it meanwhile neither, while another window of the program takes its
// input as ever; the cancel button gives the request up, and the window
// takes input again afterwards.
TEST(BusyGuard, HoldsTheInputOfItsWindowOnly)
{
    // This test has no fixture, so it has to ask for the application itself.
    app();
    QWidget window;
    window.resize(200, 120);
    auto* cancel = new QPushButton(S("cancel"), &window);
    cancel->setGeometry(0, 0, 80, 24);
    auto* before = new QPushButton(S("before"), &window);
    before->setGeometry(0, 30, 80, 24);
    auto* guard = new CBusyGuard(&window, cancel, QRect(0, 110, 200, 5));
    window.show();
    QPushButton elsewhere(S("elsewhere"));
    elsewhere.show();
    // A click of the test's own mouse (the program's exit must not meet a
    // pointing device made for the test).
    const QPointingDevice mouse(S("test mouse"), 1, QInputDevice::DeviceType::Mouse,
                                QPointingDevice::PointerType::Generic, QInputDevice::Capability::Position, 1, 3);
    // Sends press and release straight to the widget, which needs no real pointer but still passes
    // Qt's event filters. On release no button is held any more, hence NoButton; a QPushButton
    // reports its click only at that point.
    const auto click = [&mouse](QWidget* widget) {
        const QPointF at = QRectF(widget->rect()).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier, &mouse);
        QApplication::sendEvent(widget, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier, &mouse);
        QApplication::sendEvent(widget, &release);
    };
    QHash<QString, int> clicks;
    const auto count = [&](QPushButton* button) {
        QObject::connect(button, &QPushButton::clicked, [&clicks, button] { ++clicks[button->text()]; });
    };
    count(before);
    count(&elsewhere);
    // Runs once the event loop turns inside RunInBackground, that is, while the guard is holding
    // the window.
    QTimer::singleShot(0, [&] {
        auto* after = new QPushButton(S("after"), &window);
        after->setGeometry(0, 60, 80, 24);
        after->show();
        count(after);
        click(before);
        click(after);
        click(&elsewhere);
        // Must be the last click, since it ends the request and the others have to happen before
        // that.
        click(cancel);
    });
    // The work polls the flag every 5 ms. The limit of 10000 ms ends it even if the cancel click
    // never gets through, and the checks below then fail instead of the test hanging.
    const bool answered = PostWatch::RunInBackground(guard->Watch(), [](const std::atomic<bool>& cancelled) {
        for (int waited = 0; !cancelled && waited < 10000; waited += 5)
            QThread::msleep(5);
    });
    EXPECT_FALSE(answered);
    EXPECT_TRUE(guard->WasCancelled());
    EXPECT_EQ(clicks.value(S("before")), 0);
    EXPECT_EQ(clicks.value(S("after")), 0);
    EXPECT_EQ(clicks.value(S("elsewhere")), 1);
    click(before);
    EXPECT_EQ(clicks.value(S("before")), 1);
}

TEST_F(LoginWindow, ASlowCenterLeavesTheWindowLiveAndTheLoginCancellable)
{
    twoServers();
    portal.setDelayMs(600000); // the center holds its answer
    open().Login(1);
    type(S("boss"), S("p&=+% 1"));
    CBusyGuard* busy = window->Busy();
    auto* cancel = window->findChild<QPushButton*>(S("imgCancel"));
    // What the window does while the login waits, seen from a timer of
    // the event loop (the test's own code waits inside the login).
    struct {
        // Declared before the paint counter that points into it, so it outlives that counter.
        int ticks = 0, paints = 0;
        bool barShown = false;
    } seen;
    PaintCounter paints(window.get(), &seen.paints);
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // Ticks outside the request are ignored, so the numbers below describe the waiting time
        // alone.
        if (!busy->IsBusy())
            return;
        seen.barShown = busy->Bar()->isVisible();
        // Only asks for a repaint; the paint event arrives only if the event loop keeps running
        // during the login.
        window->update();
        ++seen.ticks;
        if (seen.ticks == 3)
            window->grab().save(shots::folder(S("drosk")) + S("/login-busy-zh.png"));
        // This call comes from inside the first DoLogin, which is still waiting further up the
        // stack. The single request counted below proves that it sent nothing.
        if (seen.ticks == 5)
            window->DoLogin(); // a second login starts nothing
        if (seen.ticks == 10)
            cancel->click(); // the cancel button (as closing the window would) gives the login up
    });
    // Must start before DoLogin, because that call does not return until the login is over.
    ticker.start(5);
    window->DoLogin();
    ticker.stop();
    EXPECT_GE(seen.ticks, 10);
    EXPECT_GT(seen.paints, 0);
    EXPECT_TRUE(seen.barShown);
    EXPECT_TRUE(busy->WasCancelled());
    EXPECT_FALSE(busy->Bar()->isVisible());
    // Given up quietly: no message, no login, the window stays open.
    EXPECT_TRUE(prompt.messages.isEmpty()) << lastMessage().toStdString();
    EXPECT_EQ(shell.logins, 0);
    EXPECT_TRUE(window->isVisible());
    // The login may be given up before the portal has recorded the request, so the test waits for
    // it to show up before counting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !portal.requests().isEmpty(); }));
    EXPECT_EQ(portal.requests().size(), 1);
    // Once the center answers again, the login goes through.
    portal.setDelayMs(0);
    // The same window is used again, which shows that cancelling left no busy state behind.
    window->DoLogin();
    EXPECT_EQ(shell.logins, 1) << lastMessage().toStdString();
}

TEST_F(LoginWindow, PlainLoginRecordsTheConnection)
{
    twoServers();
    open().Login(1);
    // The spaces around both are cut off before sending, for the password as well as for the name.
    type(S("  经理 "), S(" 密码123 "));
    window->DoLogin();
    ASSERT_EQ(shell.logins, 1) << lastMessage().toStdString();
    const auto request = portal.requests().last();
    // twoServers writes no serverpath, and /opc is used. An entry that is there but empty means
    // the root instead, as PathForms shows.
    EXPECT_EQ(request.path, QByteArray("/opc/clogin.jsp"));
    EXPECT_EQ(request.field(S("userid")), S("经理"));
    EXPECT_EQ(request.field(S("password")), S("密码123"));
    EXPECT_EQ(request.field(S("version")), S("1.0.91"));
    EXPECT_EQ(request.field(S("mac")), S("02AB00CD00EF"));
    const CurrentConnection& c = currentConnection();
    EXPECT_EQ(c.HomeUrl, S("http://127.0.0.1:%1/opc/index.jsp").arg(portal.httpPort()));
    EXPECT_EQ(c.ServerText, S("一号中心"));
    EXPECT_EQ(c.UserName, S("经理"));
    // The [server1] section had no SafeLogin before, so this value was written by the login.
    EXPECT_EQ(getPrivateProfileString(S("server1"), S("SafeLogin"), QString(), ini()), S("0"));
    // The login cookie opens the home page.
    EXPECT_EQ(HttpPost(S("http"), S("127.0.0.1"), portal.httpPort(), S("/opc/index.jsp"), QString()).contains(S("经理")),
              true);

    // Opened again, the window shows the last server and account.
    open().Login(0);
    // Login(0) names no server, so both boxes are filled from what the last login left.
    EXPECT_EQ(server()->currentText(), S("一号中心"));
    EXPECT_EQ(user()->text(), S("经理"));
}

TEST_F(LoginWindow, TypedServerUsesTheCommonSettingsAndWritesNothing)
{
    twoServers();
    const QString before = readIni();
    open().Login(0);
    server()->setEditText(S(" 127.0.0.1 "));
    // setEditText does not raise textEdited as real typing does, so the signal is sent by hand.
    server()->lineEdit()->textEdited(server()->lineEdit()->text());
    type(S("boss"), S("p&=+% 1"));
    // Makes this a plain login, which sends the password without asking the key.
    safe()->setChecked(false);
    window->DoLogin();
    ASSERT_EQ(shell.logins, 1) << lastMessage().toStdString();
    EXPECT_EQ(readIni(), before);
    // A typed server has no ServerName, so its trimmed address is recorded instead.
    EXPECT_EQ(currentConnection().ServerText, S("127.0.0.1"));
}

TEST_F(LoginWindow, PathForms)
{
    for (const char* path : {"opc", "/opc", "opc/", "\\opc\\", ""}) {
        SCOPED_TRACE(path);
        writeIni(S("[common]\r\nserverport=%1\r\n[server1]\r\nServerAddress=127.0.0.1\r\nserverpath=%2\r\n")
                     .arg(portal.httpPort())
                     .arg(S(path)));
        portal.clearRequests();
        open().Login(1);
        type(S("boss"), S("p&=+% 1"));
        window->DoLogin();
        ASSERT_FALSE(portal.requests().isEmpty());
        // The four spellings of opc, with slashes or backslashes, all end up as /opc/. Only the
        // empty path, where *path is the closing zero, leads to the root.
        EXPECT_EQ(portal.requests().first().path, *path ? QByteArray("/opc/clogin.jsp") : QByteArray("/clogin.jsp"));
    }
    EXPECT_EQ(frmLogin::NormalizePath(QString()), S("/"));
}

TEST_F(LoginWindow, BadChallengeLengthsLeaveTheKeyAlone)
{
    twoServers();
    // 15 and 17 digits, one on each side of the 16 that the cipher takes.
    for (const char* challenge : {"0123456789ABCDE", "0123456789ABCDEF0"}) {
        portal.setReplyText(S(challenge));
        open().Login(1);
        type(S("keyman"), S("k3y pass"));
        key.teaCalls = 0;
        // Server 1 is not set up for key login, so the box is ticked by hand to get a challenge at
        // all.
        safe()->setChecked(true);
        prompt.messages.clear();
        window->DoLogin();
        EXPECT_EQ(lastMessage(), S("网络连接失败!"));
        EXPECT_EQ(key.teaCalls, 0);
    }
}

TEST_F(LoginWindow, DomainFallBackWritesTheNewAddress)
{
    // 127.0.0.2 has no portal; the domain resolves to where it is.
    writeIni(S("[common]\r\nserverport=%1\r\n[server1]\r\nServerAddress=127.0.0.2\r\nServerDomain=portal.test\r\n")
                 .arg(portal.httpPort()));
    facts.dns[S("portal.test")] = {S("127.0.0.1")};
    open().Login(1);
    type(S("boss"), S("p&=+% 1"));
    window->DoLogin();
    ASSERT_EQ(shell.logins, 1) << lastMessage().toStdString();
    EXPECT_EQ(lastMessage(), S("网络连接失败!")); // the first try's
    // The address that worked replaces the old one in the file, so a later login can go there
    // directly.
    EXPECT_EQ(getPrivateProfileString(S("server1"), S("ServerAddress"), QString(), ini()), S("127.0.0.1"));
    EXPECT_EQ(currentConnection().Address, S("127.0.0.1"));
}

TEST_F(LoginWindow, KeyLoginSavesThePasswordAndLogsInFromTheServerNumber)
{
    twoServers();
    open().Login(0);
    EXPECT_EQ(server()->currentText(), S("一号中心"));
    // Raises the signal that a choice from the list gives. Its index counts from 0, while Login
    // and the ini sections count from 1, so 1 here means [server2].
    server()->activated(1); // the second server: key login, save ticked
    EXPECT_TRUE(safe()->isChecked());
    EXPECT_TRUE(save()->isChecked());
    EXPECT_TRUE(save()->isEnabled());
    type(S("keyman"), S("k3y pass"));
    window->DoLogin();
    ASSERT_EQ(shell.logins, 1) << lastMessage().toStdString();
    const auto requests = portal.requests();
    // A key login takes two requests: the first sends the key's id, the second the enciphered
    // password.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].field(S("uid")), S(kKeyIdText));
    EXPECT_EQ(requests[1].path, QByteArray("/opc/safelogin.jsp"));
    EXPECT_EQ(requests[1].fields.size(), 4);
    // "k3y pass" has 8 characters, which make 16 hex digits or one TEA block, and the cipher keeps
    // that length. The next check makes sure it is not just the plain text in hex.
    EXPECT_EQ(requests[1].field(S("userPwd")).size(), 16);
    EXPECT_NE(requests[1].field(S("userPwd")), Tea::String2Hex(S("k3y pass")));

    const QString entry = savedEntry(2);
    ASSERT_TRUE(entry.startsWith(S("keyman,"))) << entry.toStdString();
    EXPECT_FALSE(entry.contains(S("k3y"))); // enciphered
    EXPECT_EQ(getPrivateProfileString(S("server2"), S("SafeLogin"), QString(), ini()), S("1"));

    // From the server number the saved password logs in without a click.
    currentConnection() = {};
    shell.logins = 0;
    portal.clearRequests();
    // Nothing is typed and DoLogin is not called here: with a saved password, Login(2) does it
    // all.
    open().Login(2);
    EXPECT_EQ(user()->text(), S("keyman"));
    EXPECT_EQ(shell.logins, 1) << lastMessage().toStdString();
    EXPECT_EQ(portal.requests().size(), 2);

    // Chosen from the list (not by number) it only fills the boxes.
    shell.logins = 0;
    open().Login(0);
    server()->activated(1);
    EXPECT_EQ(user()->text(), S("keyman"));
    // The password comes back deciphered from the ini file, but the choice from the list does not
    // start a login.
    EXPECT_EQ(password()->text(), S("k3y pass"));
    EXPECT_EQ(shell.logins, 0);
}

TEST_F(LoginWindow, SavedEntriesThatCannotBeUsed)
{
    // Without a comma the entry is ignored as a whole. With one, the name in front of it is used
    // even if the rest is not, and the password box is emptied. The last entry has 18 hex digits,
    // or 9 bytes, which is no multiple of the 8-byte block.
    struct Case {
        const char* entry;
        const char* user;
        const char* password;
    } cases[] = {
        {"no comma here", "typed", "typed pw"},       // the boxes stay as they were
        {"keyman,0123XYZ", "keyman", ""},            // not hex
        {"keyman,0123456789ABCDEF01", "keyman", ""}, // not whole blocks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        twoServers(S("%1=%2\r\n").arg(S(kKeyIdText), S(c.entry)));
        open().Login(0);
        // Typed before the server is chosen, so that the checks can tell whether the choice
        // overwrote the boxes.
        type(S("typed"), S("typed pw"));
        server()->activated(1);
        EXPECT_EQ(user()->text(), S(c.user));
        EXPECT_EQ(password()->text(), c.password == std::string("typed pw") ? S("typed pw") : S(c.password));
    }
}

TEST_F(LoginWindow, KeyLoginWithSaveUntickedEmptiesTheEntry)
{
    // An entry has to be there beforehand, or the test could not show that the login empties it.
    twoServers(S("%1=keyman,0011223344556677\r\n").arg(S(kKeyIdText)));
    open().Login(0);
    server()->activated(1);
    save()->setChecked(false);
    // Typed after the choice of the server, because that choice fills the boxes itself.
    type(S("keyman"), S("k3y pass"));
    window->DoLogin();
    ASSERT_EQ(shell.logins, 1) << lastMessage().toStdString();
    EXPECT_EQ(savedEntry(2), QString());
    EXPECT_EQ(getPrivateProfileString(S("server2"), S("SavePassword"), QString(), ini()), S("0"));
}

TEST_F(LoginWindow, MessageTable)
{
    twoServers();
    const QString before = readIni();
    using Icon = ILoginPrompt::Icon;
    // Each case starts from a key login with a wrong password, and arrange changes one thing so
    // that an earlier step fails. The last case changes nothing and runs on to the portal's own
    // refusal.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* message;
        Icon icon;
        const char* title;
    } cases[] = {
        {"no user", [&] { type(QString(), S("x")); }, "服务器或用户名称不能为空!", Icon::Information, "提示"},
        {"no server", [&] { server()->setEditText(S("  ")); }, "服务器或用户名称不能为空!", Icon::Information, "提示"},
        {"wrong password", [&] { safe()->setChecked(false); }, "密码不正确", Icon::Information, "提示"},
        {"no key", [&] { key.idFails = true; }, "无法读取UKEY", Icon::Error, "Drosk"},
        {"unknown key", [&] { portal.setReplyText(S("FALSE")); }, "无效UKEY!", Icon::Information, "提示"},
        {"key refused", [&] { portal.setReplyText(S("FALSE,UKEY已挂失")); }, "UKEY已挂失", Icon::Information, "提示"},
        {"cipher fails", [&] { key.teaFails = true; }, "UKEY加密失败", Icon::Error, "Drosk"},
        {"wrong key password", [] {}, "密码不正确", Icon::Information, "提示"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new key clears the failure flags set by the case before.
        key = FakeKey();
        portal.setReplyText(std::nullopt);
        prompt.messages.clear();
        open().Login(0);
        server()->activated(1);
        type(S("keyman"), S("wrong"));
        // Comes after the boxes are filled and the server is chosen, or those steps would undo the
        // change.
        c.arrange();
        window->DoLogin();
        // One failure gives exactly one message; the assertion also guards the index 0 below.
        ASSERT_EQ(prompt.messages.size(), 1);
        EXPECT_EQ(prompt.messages[0].text, S(c.message));
        EXPECT_EQ(prompt.messages[0].icon, c.icon);
        EXPECT_EQ(prompt.messages[0].title, S(c.title));
        EXPECT_EQ(shell.logins, 0);
        EXPECT_TRUE(window->isVisible());
    }
    EXPECT_EQ(readIni(), before); // no failure writes the file
}

TEST_F(LoginWindow, MissingLibraryCannotReadTheKey)
{
    twoServers();
    // The temporary folder has no such library. The missing file shows up as a key that cannot be
    // read, with the same message as a failing KeyGetID.
    QuilletKey missing(dir.filePath(S("libQuillet.so")));
    open(missing).Login(2);
    type(S("keyman"), S("k3y pass"));
    window->DoLogin();
    EXPECT_EQ(lastMessage(), S("无法读取UKEY"));
}

TEST_F(LoginWindow, OnlyWebAddressesAreOpened)
{
    twoServers();
    for (const char* forum : {"http://forum.example/", "https://forum.example/x", "file:///etc/passwd",
                              "javascript:alert(1)", "", "forum.example"}) {
        // Set directly in the loaded settings, before the window is opened, so the ini file is not
        // involved.
        appSettings().ForumUrl = S(forum);
        open().Login(0);
        window->findChild<QPushButton*>(S("imgVEK"))->click();
    }
    // Of the six addresses just the http and the https one get through. Other schemes, an empty
    // text and a bare host name open nothing.
    ASSERT_EQ(shell.opened.size(), 2);
    EXPECT_EQ(shell.opened[1], QUrl(S("https://forum.example/x")));
}

// libQuillet.so from the stage on the simulated USB key.
TEST_F(LoginWindow, LogsInWithTheSimulatedUsbKey)
{
    // A writable array, because mkdtemp replaces the XXXXXX in place; afterwards it holds the real
    // folder name.
    char pattern[] = "/tmp/nomi-drosk-hid-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // Names the same folder that the simulator is given below, so that both sides meet there.
    setenv("NOMI_HID_SOCKET_DIR", pattern, 1);
    const QString fixture = dir.filePath(S("key.json"));
    {
        // The inner block closes the file, and so writes it out, before the simulator reads it.
        QFile f(fixture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(R"({"id": "0x1A2B3C4D", "teaKey": ")") + kTeaKey + "\"}");
    }
    nomi::sim::QuilletSimulator simulated;
    std::string error;
    ASSERT_TRUE(simulated.start({fixture.toStdString(), pattern, 0, std::string()}, &error)) << error;
    QuilletKey usbKey(S(NOMI_STAGE_DIR "/NomiBin/libQuillet.so"));

    twoServers();
    open(usbKey).Login(2);
    type(S("keyman"), S("k3y pass"));
    window->DoLogin();
    EXPECT_EQ(shell.logins, 1) << lastMessage().toStdString();
    // The saved entry is the one the test's key computes.
    const QString idKey = Tea::EncodeString(Tea::String2Hex(S(kKeyIdText)).left(16), S(kTeaKey));
    // The password is not enciphered with the key's own TEA key but with one derived from it: the
    // id text as hex, cut to 16 digits, so "43904110" out of "439041101", is enciphered first, and
    // the result serves as the key.
    EXPECT_EQ(savedEntry(2), S("keyman,") + Tea::EncodeString(Tea::String2Hex(S("k3y pass")), idKey));

    // The simulator is stopped before the folder it works in is removed.
    simulated.stop();
    QDir(QString::fromLatin1(pattern)).removeRecursively();
}

// The login, password and server windows in Chinese and in English, drawn
// with the program's pictures and checked.
TEST_F(LoginWindow, PicturesInBothLanguages)
{
    twoServers();
    // The folder with the program's pictures. open() passes the temporary folder, so the window is
    // built by hand here.
    const QString programFolder = S(NOMI_STAGE_DIR "/NomiBin");
    // The server names come from the ini file and stay Chinese in the English windows, so the
    // check is told about them.
    const shots::Options servers{{S("一号中心"), S("二号中心")}, {}, false};
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        // Must be set before the windows are built for them to be drawn in that language.
        setTextLanguage(language == shots::English ? Language::English : Language::Chinese);
        window = std::make_unique<frmLogin>(key, prompt, shell, programFolder);
        window->Login(0);
        type(S("manager"), S("secret"));
        EXPECT_EQ(window->size(), QSize(399, 249));
        shots::Check(window.get(), S("drosk"), S("login"), language, servers);
        window.reset();

        frmPwd pwd(prompt, programFolder);
        shots::Check(&pwd, S("drosk"), S("password"), language);
        frmServerConfig editor(nullptr, ini());
        shots::Check(&editor, S("drosk"), S("servers"), language, servers);
    }
    // The language holds for the whole process, and the other tests expect Chinese messages.
    setTextLanguage(Language::Chinese);
}

} // namespace

// Tries the password reset with a clock under the test's control. The cases share one window and
// one portal, so time and the number of requests run on from case to case and their order matters.
// The log is captured throughout to show that no phone number is written to it.
TEST_F(LoginWindow, PasswordResetLink)
{
    LogCapture log;
    twoServers();
    qint64 ms = 5'000'000;
    open().Login(1);
    // The window reads the time from ms, so the 30 seconds pass without waiting.
    window->setResetClock([&ms] { return ms; });
    auto resets = [&] {
        int n = 0;
        for (const auto& r : portal.requests())
            n += r.path == QByteArray("/opc/resetpwd.jsp");
        return n;
    };
    using Icon = ILoginPrompt::Icon;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::optional<const char*> answer;
        const char* message;
        Icon icon;
        // Requests sent since the start of the test, not by this case alone.
        int sent;
    };
    // A number must have exactly 11 digits. The first request goes out at 5,000,000 ms; 29,999 ms
    // later a second is held back, and 1 ms after that it is sent, because a held-back attempt
    // does not start the wait again. "not supported" and "refused" are answers of the portal, so
    // those cases count as sent.
    const Case cases[] = {
        {"no server", [&] { server()->setEditText(S(" ")); }, "13800138000", "请选择或输入服务器地址!", Icon::Information, 0},
        {"no account", [&] { user()->setText(S(" ")); }, "13800138000", "请输入您的登录账户名称!", Icon::Information, 0},
        {"cancel", [] {}, std::nullopt, "", Icon::None, 0},
        {"spaces", [] {}, "   ", "", Icon::None, 0},
        {"10 digits", [] {}, "1380013800", "您输入的手机号码无效!", Icon::None, 0},
        {"12 digits", [] {}, "138001380000", "您输入的手机号码无效!", Icon::None, 0},
        {"a letter", [] {}, "1380013800a", "您输入的手机号码无效!", Icon::None, 0},
        {"sent", [] {}, "13800138000", "重置密码功能，请稍后查询手机短信!", Icon::None, 1},
        {"within 30 s", [&] { ms += 29'999; }, "13800138000", "刚才您已尝试过重置密码，请等待30秒后再试", Icon::None, 1},
        {"after 30 s", [&] { ms += 1; }, "13800138000", "重置密码功能，请稍后查询手机短信!", Icon::None, 2},
        {"not supported", [&] { ms += 30'000; portal.setResetSupported(false); }, "13800138000", "系统暂不支持此项功能!",
         Icon::Information, 3},
        {"refused", [&] { ms += 30'000; portal.setResetSupported(true); user()->setText(S("nobody")); }, "13800138000",
         "用户不存在", Icon::Information, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores valid input each time, so that arrange spoils just one thing.
        server()->setEditText(S("一号中心"));
        user()->setText(S("boss"));
        c.arrange();
        prompt.messages.clear();
        prompt.answer = c.answer ? std::optional<QString>(S(*c.answer)) : std::nullopt;
        window->ResetPasswordClicked();
        EXPECT_EQ(lastMessage(), S(c.message));
        // A cancelled or blank input shows no message, and last() on an empty list is not allowed.
        if (!prompt.messages.isEmpty())
            EXPECT_EQ(prompt.messages.last().icon, c.icon);
        EXPECT_EQ(resets(), c.sent);
    }
    const auto request = portal.requests().last();
    EXPECT_EQ(request.field(S("userid")), S("nobody"));
    EXPECT_EQ(request.field(S("phoneno")), S("13800138000"));
    // The shorter number is also the start of the longer ones, so a log line with a cut-off number
    // would be found as well.
    EXPECT_EQ(LogCapture::mentioning({S("13800138000"), S("1380013800")}), QStringList());
}

// Logs in, changes the password in the password window and logs in again with the new one. The
// portal keeps the changed password, so the later steps build on the earlier ones. The captured
// log must show none of the passwords.
TEST_F(LoginWindow, PasswordWindowChecksAndRequest)
{
    LogCapture log;
    twoServers();
    open().Login(1);
    type(S("boss"), S("p&=+% 1"));
    window->DoLogin();
    ASSERT_EQ(shell.logins, 1) << lastMessage().toStdString();
    frmPwd pwd(prompt, S(NOMI_TEST_SOURCE_DIR) + S("/../../drosk"));
    // The window takes the account over from the login, which is why it is built after DoLogin.
    EXPECT_EQ(pwd.userName()->text(), S("boss"));
    auto count = [&] {
        int n = 0;
        for (const auto& r : portal.requests())
            n += r.path == QByteArray("/opc/chgpwd.jsp");
        return n;
    };
    struct Case {
        const char *user, *old, *n1, *n2, *real, *message;
        int sent;
    };
    // The first four cases are stopped in the window and send nothing. The new passwords are
    // compared exactly, so "b" and "b " differ, and blanks alone count as empty. An unchanged
    // password is turned down, but it goes through when a real name is given, as in the case with
    // 张三. The count of requests runs on from case to case.
    const Case cases[] = {
        {"", "a", "b", "b", "", "请输入用户名称", 0},
        {"boss", "a", "b", "b ", "", "新密码输入不一致!", 0},
        {"boss", "a", "  ", "  ", "", "新密码不能为空!", 0},
        {"boss", "a", "a", "a", "", "新旧密码完全一样，操作被取消!", 0},
        {"boss", "wr0ng!", "n1", "n1", "", "原密码不正确", 1},
        {"boss", "p&=+% 1", "p&=+% 1", "p&=+% 1", "张三", "密码修改成功!", 2},
        {"boss", "p&=+% 1", "新 密码", "新 密码", "", "密码修改成功!", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        pwd.userName()->setText(S(c.user));
        pwd.oldPassword()->setText(S(c.old));
        pwd.newPassword1()->setText(S(c.n1));
        pwd.newPassword2()->setText(S(c.n2));
        pwd.realName()->setText(S(c.real));
        prompt.messages.clear();
        pwd.Ok();
        EXPECT_EQ(lastMessage(), S(c.message));
        EXPECT_EQ(count(), c.sent);
    }
    const auto request = portal.requests().last();
    EXPECT_EQ(request.field(S("oldpwd")), S("p&=+% 1"));
    // The space inside the password survives the form encoding.
    EXPECT_EQ(request.field(S("newpwd")), S("新 密码"));
    // The new password works at the next login.
    open().Login(1);
    type(S("boss"), S("新 密码"));
    window->DoLogin();
    // The second login of this test; the first one was needed to open the password window with an
    // account.
    EXPECT_EQ(shell.logins, 2) << lastMessage().toStdString();
    // A short refusal.
    portal.setReplyText(S("FALSE"));
    prompt.messages.clear();
    pwd.oldPassword()->setText(S("x"));
    pwd.Ok();
    // A bare FALSE carries no text of its own, so the window shows its standard message.
    EXPECT_EQ(lastMessage(), S("密码修改失败!"));
    EXPECT_EQ(LogCapture::mentioning({S("p&=+% 1"), S("新 密码"), S("wr0ng!")}), QStringList());
}
