/*
 * Lets view tests run without the whole program: a host object answers the views' questions from
 * plain fields that a test may change, and appends their requests to lists that the test reads
 * back. SetUp installs that host before it makes the server, and TearDown removes the view, the
 * server and the host in that order. The view pointer stays null until ConnectToSimulator makes
 * the view. SelectTerminals and Address look terminals up in the simulator, so they need its
 * terminal list filled first.
 */
#pragma once
// The terminal view tests' fixture: a view host that records what the views
// ask of the program, and a terminal server with its view, connected to the
// simulated terminal server when a test needs it.

#include "terminals_fixture.h"

#include "../support/programapplication.h"
#include <QApplication>
#include <QDomDocument>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>

#include "core/util/workfolder.h"
#include "platform/text/codepage.h"
#include "platform/text/ini.h"
#include "sim/lantor/lantorsimulator.h"
#include "terminals/lantorcommands.h"
#include "terminals/localserver.h"
#include "terminals/views/activememberview.h"
#include "terminals/views/computergrid.h"
#include "terminals/views/computerlistview.h"
#include "terminals/views/seatlayout.h"
#include "terminals/views/shortmsg.h"
#include "terminals/views/viewhost.h"
#include "platform/datax/datax.h"

using namespace nomi::terminals;
using namespace nomi::terminals::testing;
using nomi::sim::LantorSimulator;
using nomi::sim::SimTerminal;

namespace viewstest {

// Qt permits one application object per process, so an existing one is kept. A new one is not
// deleted and lives until the process ends. The arguments are static because a Qt application
// keeps referring to argc and argv after its constructor returns.
inline void EnsureGuiApp()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_views";
        static char* argv[] = {name, nullptr};
        new testsupport::ProgramApplication(argc, argv);
    }
}

class RecordingHost : public MinimalViewHost {
public:
    bool onDuty = true;
    bool localMode = false;
    // HasRight looks for an exact match here, so a test refuses a right by removing its entry.
    QStringList rights = {QStringLiteral("NOMIP_CREDIT"), QStringLiteral("NOMIP_BUNDLETIME"),
                          QStringLiteral("NOMIP_UNUSUAL"), QStringLiteral("NOMIP_CONSUMELIST"),
                          QStringLiteral("NOMIP_TERMCONSUME"), QStringLiteral("NOMIP_CONFIG")};
    // An id without an entry gives colour 0.
    QHash<int, int> classColors;
    // True hides the area. An id without an entry reads as false, so areas are visible unless a
    // test hides them.
    QHash<int, bool> hiddenAreas;
    bool showAll = true;
    QString centerBase = QStringLiteral("http://center.example:8080");
    // The requests to open a window and the message boxes share `opened`, told apart by a prefix
    // such as "credit:" or "box:", so a test can also check their order. `killCaptions` works the
    // other way: the test fills it and KillCaptions joins it with '|'.
    QStringList forwarded, statusTexts, opened, spoken, killCaptions;
    QList<CClientShortMsgInfo> messages;
    QList<CClientShortMsgInfo> stored;
    // How the message read fails (NoFailure: it gives `stored`).
    nomi::core::ReadFailure messageFailure;
    // MessageBox returns this at once instead of waiting for a user, so set it before the action
    // that asks.
    int boxAnswer = 1;
    MemberQueryResult query{true, 0, 0, false};
    MemberQueryResult QueryCurrentMember(const QString&) override { return query; }

    bool IsOnDuty() const override { return onDuty; }
    bool HasRight(const QString& r) const override { return rights.contains(r); }
    bool IsLocalMode() const override { return localMode; }
    QString CashierName() const override { return QStringLiteral("张三"); }
    int UserTypeColor(int id) const override { return classColors.value(id); }
    bool PCClassVisible(int pc) const override { return !hiddenAreas.value(pc); }
    bool ShowAllComputer() const override { return showAll; }
    QList<QPair<int, QString>> UserClasses() const override
    {
        return {{1, QStringLiteral("临时用户")}, {2, QStringLiteral("Member")}};
    }
    QList<QPair<int, QString>> PCClasses() const override { return {{1, QStringLiteral("大厅")}, {2, QStringLiteral("包房")}}; }
    bool ReminderBalance() const override { return true; }
    QString CenterBaseUrl() const override { return centerBase; }
    QString KillCaptions() const override { return killCaptions.join(QLatin1Char('|')); }
    bool ForwardPointCardRequest(const QString& url) override { forwarded << url; return true; }
    void SetStatusText(const QString& t) override { statusTexts << t; }
    void SaveClientMessage(const CClientShortMsgInfo& m) override { messages << m; }
    void SpeakLowBalance(const QString& t) override { spoken << t; }
    void OpenCredit(const QString& n) override { opened << QStringLiteral("credit:") + n; }
    void OpenReturn(const QString& n) override { opened << QStringLiteral("return:") + n; }
    void OpenRoom(const QString& n) override { opened << QStringLiteral("room:") + n; }
    void OpenBundleTime(const QString& n, bool) override { opened << QStringLiteral("bundle:") + n; }
    void OpenCheckIn(const QString& n, bool change) override
    {
        opened << (change ? QStringLiteral("change:") : QStringLiteral("checkin:")) + n;
    }
    int SyncCenterTime() override { return 0; }
    int MessageBox(const QString& t, unsigned) override { opened << QStringLiteral("box:") + t; return boxAnswer; }
    // The reader holds copies of `stored` and `messageFailure` taken at this call, so changing the
    // fields later does not affect a reader already handed out. It ignores the time range. On
    // failure it fills `failure` and leaves the message list as it was.
    ClientShortMsgReader GetClientShortMsg() override
    {
        return [stored = stored, failed = messageFailure](const QDateTime&, const QDateTime&,
                                                          QList<CClientShortMsgInfo>& messages,
                                                          nomi::core::ReadFailure& failure) {
            if (failed.Failed()) {
                failure = failed;
                return false;
            }
            messages = stored;
            return true;
        };
    }
};

class ViewsTest : public TerminalsTest {
protected:
    void SetUp() override
    {
        EnsureGuiApp();
        TerminalsTest::SetUp();
        // A failure here ends SetUp early. GoogleTest still runs TearDown, which copes because
        // resetting an empty pointer does nothing.
        ASSERT_TRUE(work.isValid());
        QDir(work.path()).mkpath(QStringLiteral("NomiConfig"));
        nomi::core::setWorkFolder(work.path());
        SetViewHost(&host);
        server = std::make_unique<CLocalServer>();
        server->SetActiveMemberList(&members);
    }
    // The view was given a raw pointer to the server, so it must go first. The host is
    // unregistered once neither of them exists to call it.
    void TearDown() override
    {
        view.reset();
        server.reset();
        SetViewHost(nullptr);
        TerminalsTest::TearDown();
    }

    // Puts a terminal straight into the server's list, with no connection, and returns what
    // FindByKey gives for it. The index is rebuilt between adding and finding so that the lookup
    // covers the new entry.
    int Add(StatusRecordFields f, int pcClass = 1)
    {
        CComputerInfo info(f.Build().constData());
        info.SetPCClass(pcClass);
        server->GetComputerList().AddOrUpdate(info);
        server->GetComputerList().RebuildIndex();
        return server->GetComputerList().FindByKey(f.termId, f.ip);
    }

    // A view connected to the simulated server with its terminals loaded.
    void ConnectToSimulator(int terminals)
    {
        sim.SetCredential(cashier.credential);
        sim.SetTerminals(LantorSimulator::Generate(terminals));
        ASSERT_TRUE(sim.Listen());
        // The port is read from the simulator after Listen, and must be in place before Connect
        // uses it.
        netBar.port = sim.Port();
        view = std::make_unique<CComputerListView>(server.get());
        view->resize(800, 400);
        server->Connect();
        // Being logged in is not enough, since tests go on to use grid rows; the wait ends when
        // the row count matches too. A timeout returns from this helper, not from the calling
        // test.
        ASSERT_TRUE(WaitFor([&] {
            return server->GetLoginState() == CLocalServer::LoggedIn
                   && view->Grid()->Model()->Count() == terminals;
        }));
        // Drops the login and loading traffic, so a test sees just the requests it causes itself.
        sim.ClearReceived();
    }

    // Selects exactly the given terminals, the last one becoming the current row, and then has the
    // view prepare its context menu for that selection.
    void SelectTerminals(const QStringList& termIds)
    {
        CComputerGridCtrl* grid = view->Grid();
        grid->clearSelection();
        for (const QString& id : termIds) {
            // The last four characters of the id are the terminal's number counted from 1, so an
            // id ending in 0003 gives index 3 - 1 = 2 in the simulator's list.
            const int row = grid->Model()->FindRowByData(server->GetComputerList().FindByKey(
                id, sim.Terminals()[id.right(4).toInt() - 1].record.ip));
            grid->selectionModel()->select(grid->Model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
            // NoUpdate moves the current row without touching the selection, which would otherwise
            // lose the rows gathered so far.
            grid->selectionModel()->setCurrentIndex(grid->Model()->index(row, 0), QItemSelectionModel::NoUpdate);
        }
        // The menu belongs to this helper and is deleted on return, so a test can use what the
        // view keeps but not the menu's actions.
        std::unique_ptr<QMenu> menu(view->PrepareContextMenu(QPoint(50, 100)));
        ASSERT_TRUE(menu);
    }

    // The index counts from 0, while the numbers in the terminal ids count from 1.
    TerminalAddress Address(int simIndex)
    {
        return {sim.Terminals()[simIndex].record.termId, sim.Terminals()[simIndex].record.ip};
    }

    QTemporaryDir work;
    RecordingHost host;
    SimpleActiveMemberList members;
    LantorSimulator sim;
    std::unique_ptr<CLocalServer> server;
    std::unique_ptr<CComputerListView> view;
};

} // namespace viewstest

using namespace viewstest;
