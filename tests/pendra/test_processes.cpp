// libPendra.so in real processes: nomi-sim-rzx stands for the RZX client
// that loads it, pendra_nomi_window for Nomi's main window (answering as
// told), nomi-sim-rzx --platform-window for the operations platform. All in
// a private runtime folder and key store.

#include "devices/pendra/bridge.h"
#include "devices/pendra/pendra.h"
#include "platform/registry/keystore.h"
#include "platform/text/codepage.h"
#include "platform/winmsg/winmsg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <dlfcn.h>

namespace {

using namespace nomi;

// Tests the library across process borders. Each test starts its helper windows, waits for their
// "ready" line, runs the client to its end, and then compares the client's output and error lines
// with what the helpers printed. All processes meet through the runtime folder and key store named
// in two environment variables, which the children inherit. The last test instead loads the
// library into this process to see real Qt boxes.
const QString kRzx = QStringLiteral(NOMI_STAGE_DIR "/NomiBin/nomi-sim-rzx");
const QString kNomiWindow = QStringLiteral(NOMI_NOMI_WINDOW_PATH);
const QString kIdUserKey = QString::fromUtf8(pendra::kIdUserKey);
const QString kAddToMemberKey = QString::fromUtf8(pendra::kAddToMemberKey);

// The private runtime folder and key store of this test and its children.
const QTemporaryDir& privateFolders() {
    // The first call makes the folder and sets the variables, so it has to come before a child
    // starts or a KeyStore is used. The folder lives on the heap because the exit handler, not the
    // end of a scope, removes it.
    static QTemporaryDir* dir = [] {
        auto* d = new QTemporaryDir(QStringLiteral("/tmp/nomi-pendra-proc-XXXXXX"));
        ::setenv("XDG_RUNTIME_DIR", d->path().toLocal8Bit().constData(), 1);
        ::setenv("NOMI_REGISTRY_DIR", (d->path() + QStringLiteral("/registry")).toLocal8Bit().constData(), 1);
        // Removed at exit, after this process's sockets are gone.
        std::atexit([] { delete dir; });
        return d;
    }();
    return *dir;
}

// QApplication keeps a reference to argc and uses argv for its whole life, so both are static. The
// instance is never deleted.
QApplication& app() {
    static int argc = 1;
    static char name[] = "pendra_processes";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

// A helper or client program with blocking reads. The destructor kills a program that still runs,
// so a test that stops early at an ASSERT leaves no window behind for the next test to find.
class Process {
public:
    // Without env the child inherits this process's environment, including the private folders.
    Process(const QString& program, const QStringList& args, const QProcessEnvironment* env = nullptr) {
        m_process.setProgram(program);
        m_process.setArguments(args);
        if (env)
            m_process.setProcessEnvironment(*env);
        m_process.start();
        m_process.waitForStarted(10000);
    }
    ~Process() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    // The next line of standard output, "" when none comes.
    std::string readLine() {
        // Output can arrive in pieces, so it waits until a whole line is there. It gives up when
        // 10 seconds pass without new output or the program has ended.
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(10000))
                return {};
        }
        return QString::fromUtf8(m_process.readLine()).trimmed().toStdString();
    }
    // Returns count entries even when output runs dry; the missing ones are "", so a comparison
    // fails instead of reading past the end.
    std::vector<std::string> readLines(int count) {
        std::vector<std::string> lines;
        for (int i = 0; i < count; ++i)
            lines.push_back(readLine());
        return lines;
    }
    // Waits for the end; the rest of standard output, and standard error.
    std::string finish() {
        // Lines already taken by readLine are not part of the result.
        m_process.waitForFinished(30000);
        return QString::fromUtf8(m_process.readAllStandardOutput()).toStdString();
    }
    // Returns what the program printed but nobody read. Tests expect "" here to prove that a
    // window got no further message.
    std::string kill() {
        m_process.kill();
        return finish();
    }
    std::string errors() { return QString::fromUtf8(m_process.readAllStandardError()).toStdString(); }

private:
    QProcess m_process;
};

// One run of the RZX client: its output and its error lines (the boxes).
struct ClientRun {
    std::string output;
    std::string errors;
};

// Waits for the client to end before reading its errors, so both texts are complete.
ClientRun client(const QStringList& args, const QProcessEnvironment* env = nullptr) {
    Process p(kRzx, args, env);
    ClientRun run;
    run.output = p.finish();
    run.errors = p.errors();
    return run;
}

// Turns "ready 17" into "17", and a different or missing line into "", which callers check.
// Waiting for this line also makes sure the window exists before a client looks for it.
std::string handle(Process& p) {
    const std::string line = p.readLine();
    return line.rfind("ready ", 0) == 0 ? line.substr(6) : std::string();
}

const std::string kNotRunningBox = std::string("Pendra: ") + pendra::kNotRunningText + "\n";

// The 13 lines printed for a record, matching readLines(13). The password is given as its length
// in bytes, so "pw" is passed as "2".
std::vector<std::string> record(const std::string& id, const std::string& user, const std::string& password,
                                const std::string& type, const std::string& validate, const std::string& name,
                                const std::string& detail) {
    const auto line = [](const std::string& field, const std::string& text) {
        // An empty field ends right after the colon. A trailing space would break the comparison
        // with the untrimmed output of the read command.
        return field + ":" + (text.empty() ? "" : " " + text);
    };
    return {"result 1",
            line("IDNo", id),
            line("UserNo", user),
            line("Password", "(" + password + " bytes)"),
            line("IDCardType", type),
            line("Validate", validate),
            line("Name", name),
            "CertificateType:",
            "CertificateID:",
            "Company:",
            "Country:",
            line("Detail", detail),
            "end"};
}

// Sets up the folders first, since the KeyStore works in them, and then clears both hand-off keys.
// One test leaves its keys in place, so without this a later test could find old values.
class PendraProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        privateFolders();
        app();
        platform::KeyStore store;
        store.deleteKey(platform::RegistryRoot::CurrentUser, kIdUserKey);
        store.deleteKey(platform::RegistryRoot::CurrentUser, kAddToMemberKey);
    }
};

} // namespace

TEST_F(PendraProcesses, NomiGetsTheValuesThenTheMessageAndItsAnswerCounts) {
    const std::string fullDetail(31, 'D');
    struct Case {
        bool idUser;
        const char* answer;
        const char* result;
    };
    // Only the answer 0 gives result 0. The negative answer -7 still counts as success, so the
    // result is not a test for values above zero.
    for (const Case& c : {Case{true, "1", "result 1"}, Case{false, "-7", "result 1"}, Case{true, "0", "result 0"}}) {
        SCOPED_TRACE(std::string(c.idUser ? "iduser " : "addmember ") + c.answer);
        Process nomi(kNomiWindow, {QString::fromLatin1(c.answer)});
        ASSERT_FALSE(handle(nomi).empty());
        QStringList args{c.idUser ? QStringLiteral("iduser") : QStringLiteral("addmember"), QStringLiteral("ID9"),
                         QStringLiteral("U9"), QStringLiteral("pw"), QStringLiteral("200")};
        if (c.idUser)
            args << QStringLiteral("-1");
        args << QStringLiteral("--name") << QStringLiteral("张三") << QStringLiteral("--detail")
             << QString::fromStdString(fullDetail);
        const ClientRun run = client(args);
        EXPECT_EQ(run.output, std::string(c.result) + "\n");
        EXPECT_EQ(run.errors, "");
        // The values were all there when the message came, in this order.
        const std::string validate = c.idUser ? "Validate=#4294967295;" : "";
        EXPECT_EQ(nomi.readLine(), std::string("realname ") + (c.idUser ? "1" : "2")
                                       + " IDNo=ID9;UserNo=U9;Password=pw;IDCardType=#200;" + validate
                                       + "Name=张三;CertificateType=;CertificateID=;Company=;Country=;Detail="
                                       + fullDetail);
        // Nomi deletes the hand-off once it has read it; the bridge leaves it.
        EXPECT_TRUE(platform::KeyStore().keyExists(platform::RegistryRoot::CurrentUser,
                                                   c.idUser ? kIdUserKey : kAddToMemberKey));
        // It carries a password: the store is the user's own.
        EXPECT_EQ(QFile::permissions(privateFolders().path() + QStringLiteral("/registry/HKEY_CURRENT_USER.reg")),
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

        // While Nomi runs a notification does nothing.
        const ClientRun notify = client({QStringLiteral("notify"), QStringLiteral("1"), QStringLiteral("x")});
        EXPECT_EQ(notify.output, "result 0\n");
        EXPECT_EQ(notify.errors, "");
        // Nothing is left unread, so the notification did not send a second hand-off message.
        EXPECT_EQ(nomi.kill(), "");
    }
}

TEST_F(PendraProcesses, NomiGoneAtTheSendTakesTheKeyBackAndShowsTheBox) {
    // This window prints the values it finds and then ends inside its message handler, so the
    // client's send gets no answer.
    Process nomi(kNomiWindow, {QStringLiteral("vanish")});
    ASSERT_FALSE(handle(nomi).empty());
    const ClientRun run =
        client({QStringLiteral("iduser"), QStringLiteral("ID9"), QStringLiteral("U9"), QStringLiteral("secret"),
                QStringLiteral("1"), QStringLiteral("1")});
    EXPECT_EQ(run.output, "result 0\n");
    EXPECT_EQ(run.errors, kNotRunningBox);
    // The line can still be read after the window's process has ended, because it was flushed
    // before the exit. It proves that the key was written first and taken back later.
    EXPECT_EQ(nomi.readLine().rfind("realname 1 IDNo=ID9;", 0), 0u);
    EXPECT_FALSE(platform::KeyStore().keyExists(platform::RegistryRoot::CurrentUser, kIdUserKey));
}

TEST_F(PendraProcesses, WithoutNomiTheFirstPlatformTitleInOrderReadsTheRecord) {
    // The window with the later title starts first, so neither start order nor mere presence can
    // explain why the other one is chosen.
    Process later(kRzx, {QStringLiteral("--platform-window"), QString::fromUtf8(pendra::kPlatformTitles[3])});
    ASSERT_FALSE(handle(later).empty());
    Process first(kRzx, {QStringLiteral("--platform-window"), QString::fromUtf8(pendra::kPlatformTitles[1])});
    ASSERT_FALSE(handle(first).empty());

    ClientRun run = client({QStringLiteral("addmember"), QStringLiteral("ID7"), QStringLiteral("U7"),
                            QStringLiteral("pw"), QStringLiteral("255"), QStringLiteral("--name"),
                            QStringLiteral("李四")});
    EXPECT_EQ(run.output, "result 1\n");
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(first.readLine(), "idcard-info 2");
    // The addmember command carries no validation argument, yet the record shows 1.
    EXPECT_EQ(first.readLines(13), record("ID7", "U7", "2", "255", "1", "李四", ""));

    // -1 and a detail filling its field: read back cut to the field's width - 1.
    run = client({QStringLiteral("iduser"), QStringLiteral("ID8"), QString(), QStringLiteral("pw"),
                  QStringLiteral("0"), QStringLiteral("-1"), QStringLiteral("--detail"),
                  QString(31, QLatin1Char('D'))});
    EXPECT_EQ(run.output, "result 1\n");
    EXPECT_EQ(first.readLine(), "idcard-info 2");
    // The empty user and name also show that nothing of the previous client's record, such as its
    // name, is left over.
    EXPECT_EQ(first.readLines(13), record("ID8", "", "2", "0", "-1", "", std::string(30, 'D')));

    // A notification: the box with the client's text, then wParam 11; code 2
    // does nothing.
    run = client({QStringLiteral("notify"), QStringLiteral("1"), QStringLiteral("请刷卡")});
    EXPECT_EQ(run.output, "result 0\n");
    // The caption comes before the text on the error line. The box for a missing Nomi has no
    // caption, so there the text follows the prefix directly.
    EXPECT_EQ(run.errors, std::string("Pendra: ") + pendra::kNotifyCaption + " 请刷卡\n");
    EXPECT_EQ(first.readLine(), "idcard-info 11");
    run = client({QStringLiteral("notify"), QStringLiteral("2"), QStringLiteral("请刷卡")});
    EXPECT_EQ(run.output, "result 0\n");
    EXPECT_EQ(run.errors, "");

    EXPECT_EQ(later.kill(), "");  // never told
    // The window printed nothing after "idcard-info 11", so code 2 sent it no message.
    EXPECT_EQ(first.kill(), "");
}

TEST_F(PendraProcesses, WithoutNomiOrPlatformTheRecordWaitsAndTheBoxShows) {
    ClientRun run = client({QStringLiteral("iduser"), QStringLiteral("ID5"), QStringLiteral("U5"),
                            QStringLiteral("pw"), QStringLiteral("3"), QStringLiteral("1")});
    EXPECT_EQ(run.output, "result 1\n");
    EXPECT_EQ(run.errors, kNotRunningBox);
    run = client({QStringLiteral("notify"), QStringLiteral("1"), QStringLiteral("x")});
    // The result is the same 0 as for a delivered notification; only the box on the error output
    // shows the difference.
    EXPECT_EQ(run.output, "result 0\n");
    EXPECT_EQ(run.errors, kNotRunningBox);

    // A fresh runtime folder has no record yet: empty texts and zeros.
    QTemporaryDir fresh;
    // The changed folder goes to this one child only. The shared folder already holds the record
    // of the run above, so reading there would not show the empty state.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), fresh.path());
    run = client({QStringLiteral("read")}, &env);
    EXPECT_EQ(run.output, [] {
        std::string all;
        for (const std::string& line : record("", "", "0", "0", "0", "", ""))
            all += line + "\n";
        return all;
    }());
}

// Loaded by a Qt GUI program and called on its GUI thread, the library shows
// real message boxes.
TEST_F(PendraProcesses, InAQtGuiTheBoxesAreQtBoxes) {
    // The fixture has already set the private folders and created the QApplication, and the
    // library needs both in this process.
    void* lib = ::dlopen(NOMI_STAGE_DIR "/NomiBin/libPendra.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    auto* notify = reinterpret_cast<decltype(&::RzxNotiFy)>(::dlsym(lib, "RzxNotiFy"));
    ASSERT_NE(notify, nullptr);

    // Holds copies taken while a box is open, so the checks do not depend on the box after it
    // closes.
    struct Box {
        QMessageBox::Icon icon;
        QString title, text;
    };
    std::vector<Box> boxes;
    QTimer answerer;
    // A modal box keeps notify from returning, but its event loop still runs timers. This handler
    // notes the open box and clicks OK, which lets the call go on. Ticks without an active message
    // box do nothing.
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes.push_back({box->icon(), box->windowTitle(), box->text()});
            box->button(QMessageBox::Ok)->click();
        }
    });
    answerer.start(10);

    EXPECT_EQ(notify(1, "x"), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QString::fromUtf8(pendra::kNotRunningText));
    EXPECT_EQ(boxes[0].icon, QMessageBox::NoIcon);

    QObject platformWindow;
    std::vector<platform::WPARAM> told;
    // The window lives in this same process, so the library's message arrives in this handler.
    // Other messages are answered with 0 and not noted.
    const platform::HWND hwnd = platform::RegisterWindow(
        &platformWindow, [&](platform::UINT msg, platform::WPARAM w, platform::LPARAM) -> platform::LRESULT {
            if (msg == pendra::kIdCardInfoMessage)
                told.push_back(w);
            return 0;
        });
    ASSERT_TRUE(platform::SetWindowTitle(hwnd, QString::fromUtf8(pendra::kPlatformTitles[0])));
    // The export takes text in the ANSI code page, so the string is converted first; the box must
    // show the original characters again.
    const std::string text = platform::toAnsiString(QStringLiteral("请刷卡"));
    EXPECT_EQ(notify(1, text.c_str()), 0);
    // The list still holds the first box, so the notification is the second entry.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, QStringLiteral("请刷卡"));
    EXPECT_EQ(boxes[1].title, QString::fromUtf8(pendra::kNotifyCaption));
    EXPECT_EQ(boxes[1].icon, QMessageBox::Question);
    // Exactly one message came, with the wParam of a notification. The first call sent none, as no
    // window had a platform title yet.
    EXPECT_EQ(told, std::vector<platform::WPARAM>{11});
}
