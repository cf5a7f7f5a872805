// The real-name vendors wired into the program: the main window's real-name
// pop-up and its commands, the RZX client stand-in handing a person over
// through the bridge library to the main window, the de-registration dialog
// reaching the RZX console, and GLW's DataX records answered before any
// dialog. The runtime folder is the test's own (privatefolders.cpp), so that
// no other Nomi of this user (a demo, another test run) takes the messages.

#include "realnamefixture.h"

#include "center/cashier/cashierneighbours.h"
#include "core/log/applog.h"
#include "core/netbar/netbarconfig.h"
#include "core/rights/cashierstate.h"
#include "mainwnd/commandids.h"
#include "mainwnd/commandrules.h"
#include "mainwnd/mainframe.h"
#include "realname/realnamefacade.h"
#include "platform/datax/datax.h"
#include "platform/registry/keystore.h"
#include "platform/winmsg/winmsg.h"
#include "realname/dereg/realnamederegdlg.h"
#include "realname/glw/glwrealname.h"
#include "realname/realnameseams.h"
#include "realname/rzx/rzxrealname.h"
#include "ui/base/controlid.h"
#include "ui/dialogs/balloontip.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace realnametest;
using namespace nomi::realname;
using namespace nomi::mainwnd;

namespace {

// A separate program from the staged folder, started with QProcess by the RZX hand-over test. The
// folder comes from a build-time string macro joined to the literal, so the stage must have been
// built before this test runs.
const QString kRzxClient = QStringLiteral(NOMI_STAGE_DIR "/NomiBin/nomi-sim-rzx");
const QString kCard = QLatin1String(kCardNumber);

// Dialogs that record what opens and may run a check while "open".
struct HookedDialogs : RecordingDialogs {
    // Runs at the start of each of the three open calls below, before the base class records the
    // call. While it runs, the opened and registered lists therefore do not yet hold the dialog in
    // question. Empty means no check. Tests put lambdas here that hold their local variables by
    // reference, so it must not be called once those variables are gone.
    std::function<void()> whileOpen;
    bool OpenRegister(const CIdentityInfo& identity) override
    {
        if (whileOpen)
            whileOpen();
        return RecordingDialogs::OpenRegister(identity);
    }
    void OpenCredit(const QString& account) override
    {
        if (whileOpen)
            whileOpen();
        RecordingDialogs::OpenCredit(account);
    }
    void OpenMemberCredit(const QString& account, const QString& notice) override
    {
        if (whileOpen)
            whileOpen();
        RecordingDialogs::OpenMemberCredit(account, notice);
    }
};

// A window of this process with a title (and a class), recording messages.
struct ConsoleWindow {
    // The window is registered for this object, and the handler below keeps a pointer to the
    // surrounding struct. A ConsoleWindow therefore has to stay where it was built; the QObject
    // member already rules out copying it.
    QObject owner;
    nomi::platform::HWND hwnd = 0;
    QStringList received;
    ConsoleWindow(const QString& title, const QString& className = QString())
    {
        hwnd = nomi::platform::RegisterWindow(&owner, [this](unsigned msg, quintptr wParam, qintptr lParam) {
            if (msg == nomi::platform::WM_COPYDATA) {
                const auto* copy = reinterpret_cast<const nomi::platform::COPYDATASTRUCT*>(lParam);
                // The payload is read with its explicit length, since nothing here relies on a
                // closing zero byte, and it is copied into a string before the handler returns. It
                // is the last argument put in, so a percent sign inside it cannot be taken for a
                // placeholder. Ten bytes with dwData 2034 give "copy 2034 10 " followed by the ten
                // characters.
                received << QStringLiteral("copy %1 %2 %3")
                                .arg(copy->dwData)
                                .arg(copy->cbData)
                                .arg(QString::fromLatin1(static_cast<const char*>(copy->lpData), int(copy->cbData)));
            } else {
                received << QStringLiteral("msg %1 %2").arg(msg).arg(wParam);
            }
            return nomi::platform::LRESULT(1);
        });
        nomi::platform::SetWindowTitle(hwnd, title);
        // Without a class name the window has its title only. CardCommandsReachTheVendorsConsole
        // uses such a window to check that a matching title alone does not draw the command.
        if (!className.isEmpty())
            nomi::platform::RegisterWindowClass(hwnd, className);
    }
};

// The cashier state the main window and its command rules read.
struct DutyState : nomi::core::ICashierState {
    // Tests switch this through m_state, the same object that SetUp installs as the program's
    // cashier state.
    bool onDuty = true;
    QString GetUserId() const override { return QStringLiteral("alice"); }
    bool IsLoggedInAndOnDuty() const override { return onDuty; }
    int GetLocalModeState() const override { return 0; }
};

constexpr int kOnlineMember = 3009;
// The serial number given to the extra member in AdjustCenterFixture. The GLW test sends it as the
// record's account and expects answer 2, where the member under kCardNumber gets 1.
const QString kOnlineAccount = QStringLiteral("G3009");

class Wiring : public RealNameTest {
protected:
    void AdjustCenterFixture(QJsonObject& fixture) override
    {
        RealNameTest::AdjustCenterFixture(fixture);
        // toArray gives a copy, so appending to it does not change the fixture. The insert after
        // the append puts the longer array back; without it the online member would be lost. The
        // base class runs first so that its own members are kept.
        QJsonArray members = fixture.value(QStringLiteral("members")).toArray();
        members.append(QJsonObject{{QStringLiteral("memberId"), kOnlineMember},
                                   {QStringLiteral("cardId"), 3109},
                                   {QStringLiteral("serialNum"), kOnlineAccount},
                                   {QStringLiteral("name"), QStringLiteral("在线")},
                                   {QStringLiteral("username"), QStringLiteral("online")},
                                   {QStringLiteral("personalId"), QStringLiteral("110101199001010099")},
                                   {QStringLiteral("idType"), 12},
                                   {QStringLiteral("classId"), 1},
                                   {QStringLiteral("cash"), 2000},
                                   {QStringLiteral("online"), 1}});
        fixture.insert(QStringLiteral("members"), members);
    }
    void SetUp() override
    {
        // The program log before the café's configuration, as in the
        // program: the configuration writes to the log when it goes at exit.
        CAppLog::GetInstance();
        RealNameTest::SetUp();
        // A failed ASSERT or a skip in the base SetUp only leaves that function, so the result has
        // to be asked for here before building on a fixture that is not ready.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_stateBefore = nomi::core::cashierState();
        m_state = std::make_shared<DutyState>();
        nomi::core::setCashierState(m_state);
        m_hooked = std::make_shared<HookedDialogs>();
        // Only the dialogs are exchanged. The edges are read, changed and set again, so everything
        // else the base fixture installed stays in place.
        auto e = realNameEdges();
        e.dialogs = m_hooked;
        setRealNameEdges(e);
    }
    void TearDown() override
    {
        // The facade and the cashier link both reach m_realName through a getter, so they are
        // taken away before the object is destroyed. The base fixture goes last, as its SetUp came
        // first.
        setRealNameFacade(nullptr);
        nomi::core::setCashierState(m_stateBefore);
        auto n = nomi::center::cashierNeighbours();
        n.realName.reset();
        nomi::center::setCashierNeighbours(n);
        m_realName.reset();
        RealNameTest::TearDown();
    }
    // The program's facades over an implementation of that type.
    void useType(int type)
    {
        // May be called several times in one test. The getter reads m_realName at the moment of
        // each call instead of keeping the pointer, so the facade and the cashier link follow the
        // object held now. The facade is removed while the old implementation is replaced, and a
        // new one is set once the new object exists.
        setRealNameFacade(nullptr);
        m_realName = std::make_unique<CRealName>(type);
        auto get = [this] { return m_realName.get(); };
        setRealNameFacade(std::make_shared<FrameRealNameFacade>(get));
        auto n = nomi::center::cashierNeighbours();
        n.realName = std::make_shared<CashierRealNameLink>(get);
        nomi::center::setCashierNeighbours(n);
    }
    QString value(const QString& section, const QString& entry)
    {
        return nomi::platform::Profile().getProfileString(section, entry);
    }

    std::shared_ptr<HookedDialogs> m_hooked;
    std::shared_ptr<DutyState> m_state;
    std::shared_ptr<const nomi::core::ICashierState> m_stateBefore;
    std::unique_ptr<CRealName> m_realName;
};

TEST_F(Wiring, RealNameMenuAndItsCommandsByType)
{
    const UINT card[] = {ID_RN_ISSUECARD, ID_RN_LOSECARD, ID_RN_CHANGEPWD, ID_RN_JOINMEMBER};
    struct Case {
        int type;
        bool popup, cardCommands, deregister;
    };
    // Types 0 and 3 have no pop-up and no enabled command. Type 1 has everything. Type 2 has the
    // pop-up and the four card commands, but de-registration stays disabled.
    const Case cases[] = {{0, false, false, false}, {1, true, true, true}, {2, true, true, false}, {3, false, false, false}};
    const QString title = QStringLiteral("实名系统(&R)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        useType(c.type);
        CMainFrame frame;
        EXPECT_FALSE(frame.MenuTitles().contains(title)) << "not before the login";
        frame.UpdateRealNameMenu();
        const QStringList titles = frame.MenuTitles();
        EXPECT_EQ(titles.contains(title), c.popup);
        if (c.popup) {
            // The pop-up goes in at index 4, the fifth place, and raises the number of titles from
            // six to seven. For types 0 and 3 UpdateRealNameMenu must leave the six titles as they
            // are.
            EXPECT_EQ(titles.indexOf(title), 4);
        }
        EXPECT_EQ(titles.size(), c.popup ? 7 : 6);
        const CommandContext context = CommandContext::program();
        for (UINT id : card)
            EXPECT_EQ(IsCommandEnabled(id, context), c.cardCommands) << id;
        EXPECT_EQ(IsCommandEnabled(ID_RN_DEREGISTER, context), c.deregister);
        // Compared with popup and not with deregister: for type 2 the command is present in the
        // menu although the line above expects it to be disabled.
        EXPECT_EQ(frame.HasMenuCommand(ID_RN_DEREGISTER), c.popup);
    }
    // Off duty every real-name command is disabled.
    useType(1);
    m_state->onDuty = false;
    // Built anew after the duty state has changed, so the result does not depend on whether a
    // context keeps what it read earlier.
    const CommandContext context = CommandContext::program();
    for (UINT id : card)
        EXPECT_FALSE(IsCommandEnabled(id, context)) << id;
    EXPECT_FALSE(IsCommandEnabled(ID_RN_DEREGISTER, context));
}

TEST_F(Wiring, CardCommandsReachTheVendorsConsole)
{
    useType(1);
    CMainFrame frame;
    ConsoleWindow rzx(kRzxConsoleTitle);
    frame.OnCommand(ID_RN_ISSUECARD);
    frame.OnCommand(ID_RN_JOINMEMBER);
    ASSERT_TRUE(waitFor([&] { return rzx.received.size() == 2; }));
    // The command travels as wParam of message 3024: issuing a card is 1 and joining as a member
    // is 4. Reporting a loss (2) and changing the password (3) are checked with the GLW windows
    // below.
    EXPECT_EQ(rzx.received, (QStringList{QStringLiteral("msg 3024 1"), QStringLiteral("msg 3024 4")}));

    // The frame made under type 1 is kept on purpose. Its next command has to reach the new
    // vendor's window, which shows that it does not hold on to the earlier implementation.
    useType(2);
    ConsoleWindow list(QStringLiteral("预开户列表"), QStringLiteral("TFrmPrepareOpenUser"));
    ConsoleWindow wrongClass(QStringLiteral("预开户列表"));
    frame.OnCommand(ID_RN_LOSECARD);
    ASSERT_TRUE(waitFor([&] { return !list.received.isEmpty(); }));
    EXPECT_EQ(list.received, QStringList{QStringLiteral("msg 3024 2")});
    EXPECT_TRUE(wrongClass.received.isEmpty());

    // With the message form the console shows itself maximised and in front.
    ConsoleWindow form(QStringLiteral("MessageForm"));
    // The pre-opening list is still open at this point, yet command 3 must arrive at the message
    // form. The console gets exactly two requests, first to show itself maximised and then to come
    // to the front, and no 3024.
    ConsoleWindow console(QStringLiteral("控制台6"));
    frame.OnCommand(ID_RN_CHANGEPWD);
    ASSERT_TRUE(waitFor([&] { return !form.received.isEmpty() && console.received.size() == 2; }));
    EXPECT_EQ(form.received, QStringList{QStringLiteral("msg 3024 3")});
    EXPECT_EQ(console.received,
              (QStringList{QStringLiteral("msg %1 %2").arg(nomi::platform::WM_SHOW_REQUEST).arg(nomi::platform::SW_SHOWMAXIMIZED),
                           QStringLiteral("msg %1 0").arg(nomi::platform::WM_ACTIVATE_REQUEST)}));
}

// The RZX client stand-in hands a member over through the bridge library:
// its IDUser returns 1 while the member's dialog is still open, and neither
// hand-off key is left.
TEST_F(Wiring, RzxClientHandsAMemberOverToTheMainWindow)
{
    useType(1);
    CMainFrame frame;
    // Filled beforehand so that the check at the end of the test means something: an entry that
    // was never there would also read as empty after the hand-over.
    nomi::platform::Profile().writeProfileString(kRzxAddToMemberSection, QStringLiteral("IDNo"), kCard);

    QProcess client;
    client.setProgram(kRzxClient);
    // The client writes into the key store this test reads.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The client is another process and finds its key store through its environment. Without this
    // entry it could write the hand-off to a different folder from the one the main window reads.
    env.insert(QStringLiteral("NOMI_REGISTRY_DIR"), nomi::platform::KeyStore::defaultFolder());
    client.setProcessEnvironment(env);
    client.setArguments({QStringLiteral("iduser"), kCard, QStringLiteral("u1"), QStringLiteral("pw"), QStringLiteral("1"),
                         QStringLiteral("0"), QStringLiteral("--name"), QStringLiteral("张三"),
                         QStringLiteral("--cert-type"), QStringLiteral("11"), QStringLiteral("--cert-no"), kCard});
    bool clientDoneWhileOpen = false;
    QString seenInDialog;
    // Set before the client starts, because the dialog opens while the test waits further down. If
    // the client waited for the dialog to close, this inner wait would run out and the flag would
    // stay false. The output is collected here as well, since it has to show the result while the
    // dialog is still open.
    m_hooked->whileOpen = [&] {
        clientDoneWhileOpen = waitFor([&] { return client.state() == QProcess::NotRunning; });
        seenInDialog = QString::fromUtf8(client.readAllStandardOutput());
        seenInDialog += QString::fromUtf8(client.readAllStandardError());
    };
    client.start();
    ASSERT_TRUE(waitFor([&] { return client.state() == QProcess::NotRunning; }));
    EXPECT_TRUE(clientDoneWhileOpen) << "the client waited for the dialog: "
                                     << client.readAllStandardOutput().toStdString()
                                     << client.readAllStandardError().toStdString() << m_log.join(u'\n').toStdString();
    EXPECT_TRUE(seenInDialog.contains(QStringLiteral("result 1"))) << seenInDialog.toStdString();
    EXPECT_TRUE(m_hooked->opened.join(u',').contains(kCard)) << m_hooked->opened.join(u',').toStdString();
    // The cast is unchecked and holds only because useType(1) built the implementation; the GLW
    // tests cast in the same way after useType(2).
    auto* rzx = static_cast<CRZXRealName*>(m_realName->Implementation());
    EXPECT_EQ(rzx->Identity().m_nIdType, 11);
    EXPECT_EQ(rzx->Identity().m_bCardTypeOne, 1);
    EXPECT_TRUE(value(kRzxHandOffSection, QStringLiteral("IDNo")).isEmpty());
    EXPECT_TRUE(value(kRzxHandOffSection, QStringLiteral("Password")).isEmpty());
    EXPECT_TRUE(value(kRzxAddToMemberSection, QStringLiteral("IDNo")).isEmpty());
}

TEST_F(Wiring, DeregistrationDialogReachesTheRzxConsole)
{
    useType(1);
    ConsoleWindow rzx(kRzxConsoleTitle);
    CRealNameDeRegDlg dialog;
    dialog.show();
    QApplication::processEvents();
    const QString temporary = QLatin1String(kUnknownCard);
    dialog.AccountEdit()->setText(temporary);
    qobject_cast<QPushButton*>(dialog.GetDlgItem(nomi::ui::IDOK))->click();
    ASSERT_TRUE(waitFor([&] { return !rzx.received.isEmpty(); }));
    // Only the last ten characters of the account are sent, so the byte count is 10 however long
    // the card number is. An account of 123456789012 would arrive as 3456789012.
    EXPECT_EQ(rzx.received, QStringList{QStringLiteral("copy 2034 10 ") + temporary.right(10)});
    EXPECT_TRUE(dialog.AccountEdit()->text().isEmpty());
    ASSERT_TRUE(dialog.GetToolTip());
    EXPECT_TRUE(dialog.GetToolTip()->IsVisible());
}

// A DataX record from another thread: the sender has the answer before the
// register dialog opens (no member) and before the check-in (member).
TEST_F(Wiring, GlwRecordsAreAnsweredBeforeTheDialogs)
{
    useType(2);
    auto* glw = static_cast<CGLWRealName*>(m_realName->Implementation());
    ASSERT_TRUE(glw->Open());
    // Builds a record by byte offsets: account at 9, an int code at 75, name at 114. The zero fill
    // ends the texts, which are copied without a terminator. The int is copied with memcpy because
    // offset 75 is not aligned for it.
    auto record = [](const QByteArray& account) {
        QByteArray r(kRealNameRecordSize, '\0');
        std::memcpy(r.data() + 9, account.constData(), size_t(account.size()));
        const int code = 111;
        std::memcpy(r.data() + 75, &code, 4);
        std::memcpy(r.data() + 114, "Name", 4);
        return r;
    };
    // The bytes are copied into the thread, as the caller passes a temporary. The answer and the
    // flag are references, so the thread has to be joined before they go. The flag is set after
    // the answer, so whoever sees done also sees the final answer. Callers wait for done before
    // joining; joining at once would block the test's thread while the record still needs its
    // reply.
    auto sendFromThread = [&](const QByteArray& data, std::atomic<int>& answer, std::atomic<bool>& done) {
        return std::thread([&, data] {
            CDataXMSender sender;
            sender.Create(7, m_inChannel, 4096, 20000);
            answer = sender.SendData(101, 0, 0, data.constData(), quint32(data.size()));
            done = true;
        });
    };

    // None of the expected answers is -9, so a value left from an earlier send cannot pass for a
    // new one. It is set again before each later send.
    std::atomic<int> answer{-9};
    std::atomic<bool> done{false};
    bool answeredWhileOpen = false;
    m_hooked->whileOpen = [&] { answeredWhileOpen = waitFor([&] { return done.load(); }); };
    std::thread t = sendFromThread(record(kUnknownCard), answer, done);
    // Both conditions are needed: done already becomes true inside the hook, while the
    // registration is recorded only after the hook returns.
    ASSERT_TRUE(waitFor([&] { return done.load() && !m_hooked->registered.isEmpty(); }));
    t.join();
    EXPECT_TRUE(answeredWhileOpen);
    EXPECT_EQ(answer, 0);

    // A member with nothing to activate: 1, the check-in after WM_APP+4.
    m_hooked->whileOpen = nullptr;
    m_hooked->opened.clear();
    answer = -9;
    done = false;
    std::thread u = sendFromThread(record(kCardNumber), answer, done);
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    u.join();
    EXPECT_EQ(answer, 1);
    // The sender is a thread of this process, so the log names the test's own process id. Two
    // records have been sent so far, hence at least two lines.
    EXPECT_TRUE(m_log.filter(QStringLiteral("Real-name message 101 from pid %1").arg(QCoreApplication::applicationPid())).size() >= 2)
        << m_log.join(u'\n').toStdString();
    // An online member: 2.
    answer = -9;
    done = false;
    std::thread v = sendFromThread(record(kOnlineAccount.toLatin1()), answer, done);
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    v.join();
    EXPECT_EQ(answer, 2) << m_log.join(u'\n').toStdString();
    // Short records are refused.
    EXPECT_EQ(glw->OnDataArrival(1, 101, 0, 0, QByteArray(313, 'x').constData(), 313), 0);
    EXPECT_TRUE(m_log.contains(QStringLiteral("Real-name message 101 with 313 bytes ignored")));
    glw->Close();
}

} // namespace

namespace {

TEST_F(Wiring, GlwPasswordCloseUserAndForcedCheckOut)
{
    QStringList forced;
    auto e = realNameEdges();
    e.forceCheckOut = [&](const QString& termId, const QString& ip, const QString& text) {
        forced << termId + u'/' + ip + u'/' + text;
    };
    setRealNameEdges(e);
    // Driven directly and not through useType, so no main window or facade takes part and the test
    // decides when each notification and the deferred step happen.
    CGLWRealName glw;
    QStringList asked;
    bool yes = false;
    glw.SetPasswordQuestion([&](const QString& account) {
        // Notes the account and answers with the current value of yes, which is held by reference;
        // the test changes the answer between two notifications without setting the question
        // again.
        asked << account;
        return yes;
    });
    auto handOff = [](const QString& name, const QString& password) {
        nomi::platform::Profile profile;
        profile.writeProfileString(kGlwHandOffSection, QStringLiteral("IDNo"), kCard);
        profile.writeProfileString(kGlwHandOffSection, QStringLiteral("Name"), name);
        profile.writeProfileString(kGlwHandOffSection, QStringLiteral("Password"), password);
    };

    // A password that differs from the center's: asked, naming the account;
    // No keeps it, Yes resets it; the password is never logged.
    auto c = nomi::center::currentCashier();
    ASSERT_TRUE(c->Context().NetBar().ParseRealNameOptions(QStringLiteral("gintglwpassword=2")));
    // The simulated center's counts are compared with a value taken beforehand, so earlier
    // requests do not matter. After No the count is unchanged; after Yes it is one higher.
    const int resets = m_sim->requestCount(QStringLiteral("ResetPwd"));
    handOff(QStringLiteral("卡会员"), QStringLiteral("glw-secret"));
    glw.OnRealNameMsg(0, nullptr, 0);
    EXPECT_EQ(asked, QStringList{kCard});
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("ResetPwd")), resets);
    yes = true;
    handOff(QStringLiteral("卡会员"), QStringLiteral("glw-secret"));
    glw.OnRealNameMsg(0, nullptr, 0);
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("ResetPwd")), resets + 1);
    EXPECT_TRUE(m_log.filter(QStringLiteral("glw-secret")).isEmpty());
    // The account, which may be the holder's ID number, cut to its last four.
    EXPECT_EQ(m_log.filter(QStringLiteral("GLW password differs for ****") + kCard.right(4)).size(), 2);
    c->Context().NetBar().ParseRealNameOptions(QString());

    // No name: the user leaves; nothing to activate, so the check-in opens
    // once the deferred message comes.
    m_hooked->opened.clear();
    handOff(QString(), QString());
    EXPECT_EQ(glw.OnRealNameMsg(0, nullptr, 0), 1) << m_log.join(u'\n').toStdString();
    EXPECT_TRUE(m_log.contains(QStringLiteral("不往过滤王激活！")));
    EXPECT_TRUE(m_hooked->opened.isEmpty());
    // The deferred step is called by hand. That lets the line above check that the notification
    // alone opened nothing, and this one that the check-in follows from the deferred step.
    glw.OnDeferredUser(0, 0, 0);
    EXPECT_TRUE(m_hooked->opened.join(u',').contains(kCard)) << m_hooked->opened.join(u',').toStdString();

    // Forced check-out: the terminal matched by id or else by IP gets the
    // message; Checkout2 goes to the center in every case.
    auto record = [](const QByteArray& term, const QByteArray& ip) {
        QByteArray r(kRealNameRecordSize, '\0');
        std::memcpy(r.data() + 9, kCardNumber, std::strlen(kCardNumber));
        // The terminal id starts at 146, the address at 162 and the int force flag at 178, which
        // leaves 16 bytes for each text including its closing zero. Longer test values would run
        // into the next field.
        std::memcpy(r.data() + 146, term.constData(), size_t(term.size()));
        std::memcpy(r.data() + 162, ip.constData(), size_t(ip.size()));
        const int flag = 1;
        std::memcpy(r.data() + 178, &flag, 4);
        return r;
    };
    m_terminals->seats[kCardMember] = {QStringLiteral("T9"), QStringLiteral("10.0.0.5")};
    const int checkouts = m_sim->requestCount(QStringLiteral("Checkout2"));
    const QString text = QStringLiteral("系统错误，请联系技术支持人员");
    // The seat is T9 at 10.0.0.5. The first record matches by address only, the second by id with
    // a different letter case, the third by neither. So two messages go out, each with the seat's
    // own id and address and not the record's, while all three records return 1 and add a
    // Checkout2 request.
    EXPECT_EQ(glw.OnDataMessage102(record("T1", "10.0.0.5").constData()), 1);
    EXPECT_EQ(glw.OnDataMessage102(record("t9", "10.0.0.6").constData()), 1);
    EXPECT_EQ(glw.OnDataMessage102(record("T1", "10.0.0.6").constData()), 1);
    EXPECT_EQ(forced, (QStringList{QStringLiteral("T9/10.0.0.5/") + text, QStringLiteral("T9/10.0.0.5/") + text}));
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("Checkout2")), checkouts + 3);
}

} // namespace

namespace {

// The GLW writer marks its notification with lParam 100: for the GLW type the
// main window passes on only that one.
TEST_F(Wiring, GlwTakesOnlyTheWritersNotification)
{
    useType(2);
    CNetBarConfig* netBar = CNetBarConfig::GetInstance();
    // The configuration is one object for the whole process, so the old type is kept and put back
    // at the end. The checks in between are EXPECTs, which carry on after a failure, so the
    // restoring line is still reached.
    const int auditType = netBar->GetAuditType();
    netBar->SetAuditType(2);
    CMainFrame frame;
    nomi::platform::Profile profile;
    profile.writeProfileString(kGlwHandOffSection, QStringLiteral("IDNo"), kCard);
    profile.writeProfileString(kGlwHandOffSection, QStringLiteral("Name"), QStringLiteral("卡会员"));

    // With lParam 0 the window answers 0 and the vendor is not called. The hand-off entries are
    // written only once, so the dialog opened by the second message also shows that this first one
    // left them alone.
    EXPECT_EQ(nomi::platform::SendMessage(frame.Hwnd(), WM_REALNAME, 0, 0), 0);
    EXPECT_FALSE(m_log.contains(QStringLiteral("CGLWRealName::OnRealNameMsg")));
    EXPECT_TRUE(m_hooked->opened.isEmpty());
    nomi::platform::SendMessage(frame.Hwnd(), WM_REALNAME, 0, 100);
    EXPECT_TRUE(m_log.contains(QStringLiteral("CGLWRealName::OnRealNameMsg")));
    EXPECT_TRUE(m_hooked->opened.join(u',').contains(kCard)) << m_hooked->opened.join(u',').toStdString();
    netBar->SetAuditType(auditType);
}

} // namespace
