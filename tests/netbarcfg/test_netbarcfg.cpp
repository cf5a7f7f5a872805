// The net-bar configuration dialog against the simulated sync page, the
// client configuration sheet and the other settings on the private server.

#include "center/cashier/cashierhelpers.h"
#include "center/link/centerenv.h"
#include "core/config/cashierconfig.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "core/util/workfolder.h"
#include "mainwnd/netbarcfg/clientconfigsheet.h"
#include "mainwnd/netbarcfg/configofother.h"
#include "mainwnd/netbarcfg/dlgnetbarconfig.h"
#include "netbardbfixture.h"
#include "platform/text/codepage.h"
#include "sim/center/simcenter.h"
#include "sim/center/simsync.h"
#include "sim/lantor/lantorsimulator.h"
#include "terminals/lantorpacket.h"
#include "terminals/localserver.h"
#include "terminals/neighbours.h"
#include "ui/base/appservices.h"
#include "ui/base/controlid.h"
#include "ui/msgbox/msgboxdlg.h"
#include "shots.h"
#include "ui/base/looks.h"
#include "uitest.h"

#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QJsonObject>
#include <QCheckBox>
#include <QLineEdit>
#include <QStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QTreeWidget>

using nomi::sim::SimCenter;
using nomi::center::setCenterLogSink;
using nomi::center::CenterLink;

namespace {

// Message boxes asked for through the application services are noted and answered with 1 at once,
// so a test does not stop at a modal window there.
class RecordingServices : public nomi::ui::DefaultAppServices {
public:
    int MsgBox(const QString& text, nomi::ui::UINT, bool) override
    {
        messages << text;
        return 1;
    }
    QStringList messages;
};

// Shared by the seeded row, the setter and the comparisons, so that the tests look for exactly the
// key that was stored.
const QString kPsk = QStringLiteral("3A7F1C9E5B2D8046");

// The terminal server is given a view to report to; these tests look at the packets instead, so
// its calls are ignored.
struct NullView : nomi::terminals::ITerminalView {
    void RefreshView(bool) override {}
    void OnClientMessage(const nomi::terminals::ClientMessageRecord&) override {}
};

} // namespace

// Joins three sides around the dialogs: the private database, the simulated sync page that answers
// the check, and a simulated terminal server that records the packets sent. The dialogs work on
// m_netBar and m_config, and the tests compare rows, requests and packets.
class NetbarCfgTest : public NetBarDbTest {
protected:
    // This static method hides the one of the base class, so the base has to be called by name.
    // The application object must exist before the first widget is made.
    static void SetUpTestSuite()
    {
        NetBarDbTest::SetUpTestSuite();
        uitest::ensureApp();
    }

    void SetUp() override
    {
        NetBarDbTest::SetUp();
        // A fatal failure or a skip in the base only returns from the base's own SetUp. Without
        // this test the code below would go on with a database that may not be ready.
        if (HasFatalFailure() || IsSkipped())
            return;
        QDir(m_dir.path()).mkpath(QStringLiteral("NomiConfig"));
        // Set before the register's configuration is loaded or saved, so its file lies in the
        // test's folder, where a test can read it back.
        nomi::core::setWorkFolder(m_dir.path());
        m_config = std::make_unique<CCashierConfig>();
        m_config->Load();
        m_config->SetCashRegisterID(1);
        ASSERT_TRUE(m_config->Save());
        // The arguments are the key and its three values: the café's id 7 is the first and the
        // pre-shared key is the third.
        seed("currNetBar", 7, 1, kPsk);
        seedNumber("SoftwareType", 2);
        // The café's local server, where the sync page is asked.
        seedText("serverIP", QStringLiteral("127.0.0.1"));
        seedText("AuditProxyAddr", QStringLiteral("127.0.0.1"));
        // The object is filled from the rows seeded above; the setters that follow then give it
        // the id, the key and the center's address.
        m_netBar = std::make_unique<CNetBarConfig>(m_dal.get(), ini());
        m_netBar->LoadFromDB();
        m_netBar->SetNetBarId(7, kPsk);
        // Host and port go in as one text and the path separately; the dialog later shows 9000 in
        // a port field of its own.
        m_netBar->SetMainCenter(QStringLiteral("127.0.0.1:9000"), QStringLiteral("center"));
        // The setters added rows of their own: later seeds go above them.
        m_nextKeyId = db().scalar(QStringLiteral("select ifnull(max(keyId), 0) + 1 from systemconfig")).toInt();
        nomi::ui::setAppServices(&m_services);
        ASSERT_TRUE(uitest::loadStagedContainer(QStringLiteral("Nomi0.grc")));
        // The page's state is shared by the whole program, so answers set by an earlier test and
        // its request count have to be cleared.
        nomi::sim::syncPage().reset();
        m_sim = std::make_unique<SimCenter>(QJsonObject{});
        ASSERT_TRUE(m_sim->start());
        // The port is known only once the simulated center has started, so this cannot move above
        // the start.
        qputenv("NOMI_SYNC_PORT", QByteArray::number(m_sim->port()));
        CenterLink::instance().setTransport(nullptr);
        // The sink captures the fixture and is taken off in TearDown.
        setCenterLogSink([this](quint32, const QString& line) { m_centerLog << line; });
        // An assertion that fails inside this helper ends the helper, not SetUp, so nothing that
        // depends on the login should be added after it without a check.
        connectTerminalServer();
    }

    // The café's terminal server, simulated, with this register logged in:
    // the packets the dialogs send arrive there.
    void connectTerminalServer()
    {
        // Listening comes first, because the port copied into the settings two lines below is the
        // one the simulator obtained by it.
        ASSERT_TRUE(m_lantor.Listen());
        m_termNetBar.serverIp = QStringLiteral("127.0.0.1");
        m_termNetBar.port = m_lantor.Port();
        m_termCashier.credential = QByteArray("0123456789ABCDEF0123456789ABCDEF");
        // The settings are global: TearDown puts this copy back. The working copy changes only the
        // net-bar and cashier entries and keeps the rest as they were.
        m_savedNeighbours = nomi::terminals::neighbours();
        nomi::terminals::Neighbours t = m_savedNeighbours;
        t.netBar = &m_termNetBar;
        t.cashier = &m_termCashier;
        nomi::terminals::SetNeighbours(t);
        m_server = std::make_unique<CLocalServer>();
        m_server->SetView(&m_view);
        m_server->Connect();
        // The login takes several exchanges over the link, so it is awaited here; otherwise a test
        // could send its packets before the register is logged in.
        ASSERT_TRUE(uitest::waitFor([&] { return m_server->GetLoginState() == CLocalServer::LoggedIn; }));
    }

    // The packets of that command the terminal server got, once the link
    // has delivered them (the count the caller expects, or none).
    int packetsAtServer(quint8 command, int expected)
    {
        // The wait ends as soon as enough packets have come or the time is up. Its result is not
        // used, because the count returned below makes the caller's comparison fail by itself.
        if (expected > 0)
            uitest::waitFor([&] { return m_lantor.ReceivedCommand(command).size() >= expected; });
        else
            // A heartbeat round trip: anything sent before it has arrived.
            flushLink();
        // Returns the real count and not the expected one, so a second packet that has already
        // arrived shows up as 2 where 1 was wanted.
        return int(m_lantor.ReceivedCommand(command).size());
    }

    void flushLink()
    {
        // Has to be read before the heartbeat goes out. Read afterwards, it might already include
        // the heartbeat, and the wait would then run until its time is up.
        const int before = int(m_lantor.Received().size());
        m_server->SendHeartbeat();
        uitest::waitFor([&] { return m_lantor.Received().size() > before; });
    }

    void TearDown() override
    {
        // The server goes first, while its view, the simulator and the two settings records it was
        // given still exist. Only then are the global settings put back.
        m_server.reset();
        nomi::terminals::SetNeighbours(m_savedNeighbours);
        setCenterLogSink({});
        qunsetenv("NOMI_SYNC_PORT");
        // Null when SetUp stopped before the simulated center was made.
        if (m_sim)
            m_sim->stop();
        // The services object is a member of this fixture, so the global pointer to it must not
        // outlive the test.
        nomi::ui::setAppServices(nullptr);
        CStringContainer::GetInstance().Unload();
        NetBarDbTest::TearDown();
    }

    // Creates the dialog and shows it without a modal loop, so the test can call its handlers
    // directly. Hooks refer to the fixture, so a dialog must not live longer than the fixture
    // does.
    std::unique_ptr<CDlgNetbarConfig> dialog()
    {
        CDlgNetbarConfig::Hooks hooks;
        hooks.sendConfigChanged = [this] { m_server->SendConfigChanged(); };
        // A fixed address with dashes, so that the test of the loaded values can see them being
        // removed.
        hooks.localMac = [] { return QStringLiteral("00-1A-2B-3C-4D-5E"); };
        // The center knows the register (its word on others: netbarcfg_newdesk).
        hooks.askRegister = [](int) { return nomi::mainwnd::RegisterAnswer{nomi::mainwnd::RegisterAnswer::Known, {}}; };
        auto d = std::make_unique<CDlgNetbarConfig>(nullptr, m_netBar.get(), m_config.get(), m_dal.get(), hooks);
        d->show();
        return d;
    }

    // Returns each row as key|value1|value2|value3, sorted by key, so two snapshots can be
    // compared as lists. concat_ws skips nulls, so without ifnull a row with no third value would
    // lose its last bar; with it such a row reads BTLimitTime|50|0| as the sheet test expects.
    QStringList allRows()
    {
        return db().scalar(QStringLiteral("select group_concat(concat_ws('|', keyString, keyValue1, keyValue2, "
                                          "ifnull(keyValue3, '')) order by keyString separator '\\n') from systemconfig"))
            .split(QLatin1Char('\n'));
    }

    std::unique_ptr<CCashierConfig> m_config;
    std::unique_ptr<CNetBarConfig> m_netBar;
    std::unique_ptr<SimCenter> m_sim;
    RecordingServices m_services;
    QStringList m_centerLog;
    nomi::sim::LantorSimulator m_lantor;
    nomi::terminals::SimpleNetBarConfig m_termNetBar;
    nomi::terminals::SimpleCashierSettings m_termCashier;
    nomi::terminals::Neighbours m_savedNeighbours;
    NullView m_view;
    // Declared after the view, the simulator and the settings records, so it would be destroyed
    // before them even without the reset in TearDown.
    std::unique_ptr<CLocalServer> m_server;
};

TEST_F(NetbarCfgTest, LoadsTheValuesAndTheMacWithoutDashes)
{
    auto d = dialog();
    EXPECT_EQ(d->Edit(CDlgNetbarConfig::IDC_EDIT_NETBARID)->text(), QStringLiteral("7"));
    EXPECT_EQ(d->Edit(CDlgNetbarConfig::IDC_EDIT_PSK)->text(), kPsk);
    // The key is loaded into the field in full but displayed masked.
    EXPECT_EQ(d->Edit(CDlgNetbarConfig::IDC_EDIT_PSK)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d->Edit(CDlgNetbarConfig::IDC_EDIT_MAINPORT)->text(), QStringLiteral("9000"));
    EXPECT_EQ(d->Edit(CDlgNetbarConfig::IDC_EDIT_MAC)->text(), QStringLiteral("001A2B3C4D5E"));
    EXPECT_EQ(d->Edit(CDlgNetbarConfig::IDC_EDIT_CASHREGISTER)->text(), QStringLiteral("1"));
}

// The answer of the local server decides: only a 200 with a text that has
// no failure word in its first 20 characters counts, and only then do the
// terminals hear of the change.
TEST_F(NetbarCfgTest, TheCheckReportsTheAnswerTruthfully)
{
    struct Case {
        const char* name;
        int http;
        bool empty;
        // Shifts the failure word to the right: 17 is used for a word at 19 and 23 for a word at
        // 25, one on each side of the limit of 20.
        int prefix;
        bool refuse;
        // Nobody listens on the port at all, so the http and body fields of such a case play no
        // part.
        bool down;
        bool success;
    };
    // Each failing row departs from the first one in a single respect. The row with the word at 25
    // is still a success, although the page refuses, because the word lies beyond the part that is
    // looked at.
    const Case cases[] = {
        {"success", 200, false, 0, false, false, true},
        {"refused", 200, false, 0, true, false, false},
        {"failure word at 19", 200, false, 17, true, false, false},
        {"failure word at 25", 200, false, 23, true, false, true},
        {"404 with a body", 404, false, 0, false, false, false},
        {"500 with a body", 500, false, 0, false, false, false},
        {"200 empty", 200, true, 0, false, false, false},
        {"connection refused", 200, false, 0, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nomi::sim::SyncPageState& page = nomi::sim::syncPage();
        // Also sets the request count back to 0, which the last check of each turn relies on.
        page.reset();
        page.httpStatus = c.http;
        page.emptyBody = c.empty;
        page.prefix = c.prefix;
        page.refuse = c.refuse;
        if (c.down) {
            // Listening without a port number lets the system pick a free one. Once closed again,
            // that number is a port where a connection is refused.
            QTcpServer unused;
            ASSERT_TRUE(unused.listen(QHostAddress::LocalHost));
            const quint16 port = unused.serverPort();
            unused.close();
            qputenv("NOMI_SYNC_PORT", QByteArray::number(port));
        } else {
            // Set in each turn, so a case does not depend on whether the one before it pointed to
            // the closed port.
            qputenv("NOMI_SYNC_PORT", QByteArray::number(m_sim->port()));
        }
        // Drops the packets of the previous turn, so the count below belongs to this check alone.
        m_lantor.ClearReceived();
        auto d = dialog();
        d->OnBnClickedCheck();
        EXPECT_EQ(d->LastBalloon(), QString::fromUtf8(c.success ? "中心设置校验成功！收银台ID 1 已在中心登记。"
                                                                : "中心设置校验失败！更多信息请查看日志文件！"));
        EXPECT_EQ(packetsAtServer(nomi::terminals::cmd::ConfigChanged, c.success ? 1 : 0), c.success ? 1 : 0);
        // Whatever the answer was, the user can run the check again.
        EXPECT_TRUE(d->CheckButton()->isEnabled());
        // Exactly one request per check, also after an error answer, so there is no silent second
        // try. With the connection refused the page sees none.
        EXPECT_EQ(page.requests.load(), c.down ? 0 : 1);
    }
}

TEST_F(NetbarCfgTest, TheKeyArrivesIntactAndNeverReachesTheLog)
{
    // The ampersand, plus, percent and equals signs and the blank all have a meaning in an encoded
    // request. Sent without encoding, the key would be split or altered on the way.
    const QString psk = QStringLiteral("AB&C+D%E=F 1234567");
    auto d = dialog();
    d->Edit(CDlgNetbarConfig::IDC_EDIT_PSK)->setText(psk);
    d->Edit(CDlgNetbarConfig::IDC_EDIT_MAINHOST)->setText(QStringLiteral("中心.example"));
    d->OnBnClickedCheck();
    EXPECT_EQ(nomi::sim::syncPage().lastPsk(), psk);
    EXPECT_EQ(nomi::sim::syncPage().lastNetBarId(), 7);
    // The address is put together from the edited host, the port 9000 and the path given in SetUp.
    EXPECT_EQ(nomi::sim::syncPage().lastPath(), QStringLiteral("http://中心.example:9000/center"));
    EXPECT_EQ(packetsAtServer(nomi::terminals::cmd::ConfigChanged, 1), 1);
    // Without any line the loop below would pass without having checked anything.
    ASSERT_FALSE(m_centerLog.isEmpty());
    for (const QString& line : m_centerLog) {
        // Looks for the start of the key as typed and in its encoded form, where %26 stands for
        // the ampersand. The first characters are enough, so a shortened key would be found too.
        EXPECT_FALSE(line.contains(QStringLiteral("AB&C"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("AB%26C"))) << line.toStdString();
    }
    // Stored by the check as well.
    EXPECT_EQ(m_netBar->GetNetBarPSK(), psk);
}

// Values the center or the request cannot carry are refused before
// anything is stored or sent.
TEST_F(NetbarCfgTest, InvalidValuesAreRefusedAndNothingIsStored)
{
    struct Case {
        int control;
        const char* text;
    };
    // The numbers lie just outside the accepted ranges: 1 to 65535 for the port, 1 to 99999 for
    // the café and 1 to 99 for the register. The remaining rows are a register that is no number,
    // an empty key and an empty host.
    const Case cases[] = {
        {CDlgNetbarConfig::IDC_EDIT_MAINPORT, "0"},       {CDlgNetbarConfig::IDC_EDIT_MAINPORT, "65536"},
        {CDlgNetbarConfig::IDC_EDIT_NETBARID, "0"},       {CDlgNetbarConfig::IDC_EDIT_NETBARID, "100000"},
        {CDlgNetbarConfig::IDC_EDIT_CASHREGISTER, "0"},   {CDlgNetbarConfig::IDC_EDIT_CASHREGISTER, "100"},
        {CDlgNetbarConfig::IDC_EDIT_CASHREGISTER, "x"},   {CDlgNetbarConfig::IDC_EDIT_PSK, ""},
        {CDlgNetbarConfig::IDC_EDIT_MAINHOST, ""},
    };
    // Taken before the first dialog opens, so a row written merely by opening one would be noticed
    // as well.
    const QStringList before = allRows();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.control) + " = " + c.text);
        auto d = dialog();
        // Each turn has a new dialog filled with valid values, so the one field changed here is
        // the only reason for the refusal.
        d->Edit(c.control)->setText(QString::fromUtf8(c.text));
        d->OnBnClickedCheck();
        EXPECT_EQ(d->LastBalloon(), QStringLiteral("输入错误，请检查！"));
        EXPECT_EQ(allRows(), before);
        // Counted over all turns since SetUp cleared the page, so one request sent by any of them
        // would be seen.
        EXPECT_EQ(nomi::sim::syncPage().requests.load(), 0);
        EXPECT_EQ(packetsAtServer(nomi::terminals::cmd::ConfigChanged, 0), 0);
    }
    // The register number is kept in the cashier's configuration and not in the table, so the row
    // comparison above does not cover it.
    EXPECT_EQ(m_config->GetCashRegisterID(), 1);
}

TEST_F(NetbarCfgTest, OkKeepsAnUnknownKindAndTheUnchangedBossPasswordAndSavesTheRegister)
{
    // There is no button for kind 5, and the dialog shows it as choice 1. Saving must not turn
    // that stand-by display into the stored value.
    m_netBar->SetLocalModeStartKind(5);
    m_netBar->SetBossPwd(QStringLiteral("secret"));
    const QString digest = m_netBar->GetBossPwd();
    auto d = dialog();
    EXPECT_TRUE(d->Radio(1)->isChecked());
    // The field holds the stored digest, not the password. If OK treated an untouched field as a
    // new password, it would hash the digest again and the old password would stop working.
    EXPECT_EQ(d->Edit(CDlgNetbarConfig::IDC_EDIT_BOSSPWD)->text(), digest);
    d->Edit(CDlgNetbarConfig::IDC_EDIT_CASHREGISTER)->setText(QStringLiteral("3"));
    const int okId = nomi::ui::IDOK;
    auto* ok = qobject_cast<QPushButton*>(d->GetDlgItem(okId));
    ASSERT_NE(ok, nullptr);
    // Clicks the real button, so its connection to the handler is tested as well.
    ok->click();
    EXPECT_EQ(d->result(), nomi::ui::IDOK);
    // Read back through new objects from the table and the file, because the ones the dialog used
    // would show the new values even if nothing had been saved.
    CNetBarConfig reloaded(m_dal.get(), ini());
    reloaded.LoadFromDB();
    EXPECT_EQ(reloaded.GetLocalModeStartKind(), 5);
    EXPECT_EQ(reloaded.GetBossPwd(), digest);
    CCashierConfig fromFile;
    fromFile.Load();
    EXPECT_EQ(fromFile.GetCashRegisterID(), 3);
}

TEST_F(NetbarCfgTest, ClientSheetWritesOnlyChangesAndTheLimitAlways)
{
    seedNumber("ClientLoginStyle", 1);
    seedNumber("ShutDownFlag", 0);
    seedNumber("clientDelayMinutes", 5);
    seedNumber("SelfChangeComputer", 1, 1);
    seedNumber("ShowUseTime", 1);
    seedNumber("AllowSuspend", 1);
    seedNumber("AutoCheckIn", 1);
    seedNumber("NoEnoughTime", 10);
    seedNumber("AllowBundleTime", 1);
    seedNumber("BundleTimeEndOperation", 0, 1);
    seedNumber("MaxKeepTime", 30, 60);
    seed("clientPassword", 0, 0, QStringLiteral("0C9A8074F8640985DA6ABE73BA57ACCD"));
    // Not an entry of the volume list: the sheet shows 50% for it, but the row has to stay at 200
    // until the user picks a volume.
    seedNumber("ClientVolume", 200);
    // The one seeded value that OK is expected to change: 0 becomes 50.
    seedNumber("BTLimitTime", 0);
    // The seeds went straight to the table, so the object in memory has to be loaded again to know
    // them.
    m_netBar->LoadFromDB();
    ClientConfigContext context{m_netBar.get(), m_dal.get(), [&](int volume) { m_server->SendVolumeAll(volume); }};
    // Taken after the load, so the comparison shows only what the sheet itself writes.
    const QStringList before = allRows();
    {
        CClientConfigPropertySheet sheet(nullptr, context);
        sheet.show();
        // All three pages are opened, so OK is tested with each page having had its chance to
        // touch its values.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(sheet.SetActivePage(i));
        EXPECT_EQ(sheet.CommonPage()->VolumeList()->currentText(), QStringLiteral("50%"));
        // SoftwareType 2: no use-time box, the login style shown, no
        // minute rows.
        EXPECT_TRUE(sheet.CommonPage()->GetDlgItem(CClientConfigCommonPage::IDC_CHECK_SHOWUSETIME)->isHidden());
        EXPECT_FALSE(sheet.CommonPage()->GetDlgItem(CClientConfigCommonPage::IDC_COMBO_LOGINSTYLE)->isHidden());
        EXPECT_TRUE(sheet.UnlockPage()->GetDlgItem(CClientCOnfigUnlockPage::IDC_EDIT_UNLOCKMINUTES)->isHidden());
        EXPECT_TRUE(sheet.UnlockPage()->GetDlgItem(CClientCOnfigUnlockPage::IDC_EDIT_HARDWAREMINUTES)->isHidden());
        sheet.accept();
    }
    QStringList after = allRows();
    QStringList changed;
    // A row counts as changed when its whole text is new, so a change in any of its three values
    // is found.
    for (const QString& r : after)
        if (!before.contains(r))
            changed << r;
    EXPECT_EQ(changed, QStringList{QStringLiteral("BTLimitTime|50|0|")});
    EXPECT_EQ(packetsAtServer(nomi::terminals::cmd::Volume, 0), 0);

    // A new maintenance password is stored as its upper-case MD5.
    {
        CClientConfigPropertySheet sheet(nullptr, context);
        sheet.show();
        // The password field is on the last of the three pages, which is made active before its
        // control is used.
        ASSERT_TRUE(sheet.SetActivePage(2));
        auto* edit = qobject_cast<QLineEdit*>(sheet.UnlockPage()->GetDlgItem(CClientCOnfigUnlockPage::IDC_EDIT_PASSWORD));
        edit->setText(QStringLiteral("abc"));
        sheet.accept();
    }
    EXPECT_EQ(value3("clientPassword"), QStringLiteral("90DAD17FCFF9DC007EECF3757E79146E"));

    // A chosen volume is stored and sent at once, Cancel or not.
    {
        CClientConfigPropertySheet sheet(nullptr, context);
        sheet.show();
        QComboBox* list = sheet.CommonPage()->VolumeList();
        // Setting the index from code does not emit activated in Qt; only a user's choice does.
        // The signal is therefore emitted by hand on the next line.
        list->setCurrentIndex(3);
        emit list->activated(3);
        sheet.reject();
    }
    // Stops the test if no packet came, because the next line takes the first element of the list.
    ASSERT_EQ(packetsAtServer(nomi::terminals::cmd::Volume, 1), 1);
    // The volume is the last byte of the packet; entry 3 of the list stands for 30.
    EXPECT_EQ(quint8(m_lantor.ReceivedCommand(nomi::terminals::cmd::Volume)[0].back()), 30);
    // The text begins with the kind and the key, so section 2, counted from 0, is the first value.
    EXPECT_EQ(row("ClientVolume").section(QLatin1Char('|'), 2, 2), QStringLiteral("30"));
}

TEST_F(NetbarCfgTest, ClientSheetVisibilityBySoftwareType)
{
    struct Case {
        int softwareType;
        int disallowUnlock;
        bool useTime;
        bool loginStyle, unlockRow, hardwareRow;
    };
    // The login style appears for type 2 only, the use-time box for 3 and 4. The unlock row needs
    // type 3 or 4 and no ban on unlocking, whereas the hardware row follows type 4 alone: 4 with
    // the ban still shows it.
    const Case cases[] = {{2, 0, false, true, false, false}, {3, 0, true, false, true, false},
                          {4, 0, true, false, true, true},   {3, 1, true, false, false, false},
                          {4, 1, true, false, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.softwareType) + " / " + std::to_string(c.disallowUnlock));
        m_netBar->SetSoftwareType(c.softwareType);
        ASSERT_TRUE(m_netBar->ParseRealNameOptions(QStringLiteral("gintdisallowunlock=%1").arg(c.disallowUnlock)));
        CClientConfigPropertySheet sheet(nullptr, {m_netBar.get(), m_dal.get(), [](int) {}});
        sheet.show();
        // The last page is opened once so that its controls are set up, then the first page is
        // brought back, because isVisible is true only for controls that are really on screen.
        ASSERT_TRUE(sheet.SetActivePage(2));
        ASSERT_TRUE(sheet.SetActivePage(0));
        auto* common = sheet.CommonPage();
        EXPECT_EQ(common->GetDlgItem(CClientConfigCommonPage::IDC_CHECK_SHOWUSETIME)->isVisible(), c.useTime);
        EXPECT_EQ(common->GetDlgItem(CClientConfigCommonPage::IDC_COMBO_LOGINSTYLE)->isVisible(), c.loginStyle);
        EXPECT_EQ(common->GetDlgItem(CClientConfigCommonPage::IDC_STATIC_LOGINSTYLE)->isVisible(), c.loginStyle);
        auto* unlock = sheet.UnlockPage();
        // This page is now behind the first one, so isVisible would be false for all its controls.
        // isHidden tells whether the control itself was hidden.
        EXPECT_EQ(!unlock->GetDlgItem(CClientCOnfigUnlockPage::IDC_EDIT_UNLOCKMINUTES)->isHidden(), c.unlockRow);
        EXPECT_EQ(!unlock->GetDlgItem(CClientCOnfigUnlockPage::IDC_EDIT_HARDWAREMINUTES)->isHidden(), c.hardwareRow);
    }
}

TEST_F(NetbarCfgTest, OtherSettingsEditAndSave)
{
    // Without rows of their own kind there is nothing to save.
    ASSERT_EQ(db().exec(QStringLiteral("delete from systemconfig where keyType = 'others'")), QString());
    {
        // With an empty list there is no row that Save could write to, so the button stays off.
        CConfigOfOther dialog(nullptr, m_dal.get());
        dialog.show();
        EXPECT_EQ(dialog.List()->topLevelItemCount(), 0);
        EXPECT_FALSE(dialog.SaveButton()->isEnabled());
    }
    seed("PrintWidth", 58, 2, QStringLiteral("text"));
    // A new dialog, opened after the row was seeded, so that its list contains it.
    CConfigOfOther dialog(nullptr, m_dal.get());
    dialog.show();
    ASSERT_EQ(dialog.List()->topLevelItemCount(), 1);
    EXPECT_EQ(dialog.List()->topLevelItem(0)->text(1), QStringLiteral("58"));
    dialog.ChooseRow(0);
    EXPECT_TRUE(dialog.SaveButton()->isEnabled());
    // Above 2147483647, the largest signed 32-bit number. The save leaves the row as it was
    // instead of storing a wrapped or cut value.
    dialog.Edit(CConfigOfOther::IDC_EDIT_VALUE1)->setText(QStringLiteral("3000000000"));
    dialog.OnBnClickedSave();
    EXPECT_EQ(row("PrintWidth"), QStringLiteral("others|PrintWidth|58|2|text"));
    dialog.Edit(CConfigOfOther::IDC_EDIT_VALUE1)->setText(QStringLiteral("80"));
    dialog.Edit(CConfigOfOther::IDC_EDIT_STRING)->clear();
    QString told;
    // Has to be set up before Save is called: the message box is modal, so the call does not
    // return until this handler has read the text and closed it.
    uitest::whenModalShows([&](QWidget* modal) {
        if (auto* box = qobject_cast<CMsgBoxDlg*>(modal))
            told = box->GetText();
        modal->close();
    });
    dialog.OnBnClickedSave();
    // Both edited fields are stored, the cleared text as an empty value, while the second number
    // keeps its 2.
    EXPECT_EQ(row("PrintWidth"), QStringLiteral("others|PrintWidth|80|2|"));
    EXPECT_EQ(told, QStringLiteral("操作成功"));
}

// The three windows as the cashier sees them, in Chinese and in English,
// with the café's values shown: nothing leaves its window, no two controls
// overlap (a group box holds its own) and no single-line text is cut; each
// is drawn and checked as every window is (netbarcfg/<window>-<language>).
TEST_F(NetbarCfgTest, NothingOverlapsOrIsCut)
{
    // The café's name comes from this table, so the row must exist before the configuration is
    // loaded again below.
    ASSERT_EQ(db().exec(QStringLiteral("insert into netbarinfo (netbarId, netBarCaption, netBarName) "
                                       "values (7, '星河网咖', '星河网咖')")),
              QString());
    seed("PrintWidth", 58, 2, QStringLiteral("text"));
    // Type 4 shows both minute rows of the maintenance page, so the layout is checked with both of
    // them present.
    m_netBar->SetSoftwareType(4);
    m_netBar->LoadFromDB();
    nomi::ui::ApplyLook(nomi::ui::kDefaultLook);
    shots::Options options;
    options.dataTexts = QStringList{QStringLiteral("星河网咖")};
    // Runs the same geometry checks on a window or a sheet page and then compares its picture. The
    // trace names window and language, since a control number alone would not tell where a failure
    // belongs.
    auto check = [&](QWidget* window, const QString& name, int language) {
        SCOPED_TRACE(name.toStdString() + (language ? " en" : " zh"));
        QList<QWidget*> controls;
        for (QWidget* w : nomi::ui::controlsOf(window)) {
            // Only direct children are compared: a position is relative to the parent, so
            // rectangles from different parents cannot be set against each other.
            if (w->isVisible() && w->parentWidget() == window)
                controls << w;
        }
        for (int i = 0; i < controls.size(); ++i) {
            QWidget* a = controls[i];
            EXPECT_TRUE(window->rect().contains(a->geometry())) << nomi::ui::controlId(a);
            auto* label = qobject_cast<QLabel*>(a);
            // Wrapped labels may use several lines, and edits and lists can scroll, so a text
            // wider than these controls is not a fault in itself.
            if (!(label && label->wordWrap()) && !qobject_cast<QLineEdit*>(a) && !qobject_cast<QTreeWidget*>(a)) {
                EXPECT_LE(nomi::ui::textWidthNeeded(a), a->width()) << nomi::ui::controlId(a);
            }
            // A group box encloses other controls, so its rectangle overlaps theirs by design. It
            // is left out here and again as the second of a pair.
            if (qobject_cast<QGroupBox*>(a))
                continue;
            // Starting at i + 1 compares each pair once and no control with itself.
            for (int j = i + 1; j < controls.size(); ++j) {
                if (!qobject_cast<QGroupBox*>(controls[j]))
                    EXPECT_FALSE(a->geometry().intersects(controls[j]->geometry()))
                        << nomi::ui::controlId(a) << " and " << nomi::ui::controlId(controls[j]);
            }
        }
        // For a page of the sheet this is the whole sheet around it, tabs and buttons included.
        shots::Check(window->window(), QStringLiteral("netbarcfg"), name, language ? shots::English : shots::Chinese,
                     options);
    };
    for (int language : {0, 1}) {
        // Loaded before the windows of this round are created, so that they are built with the
        // texts of that language.
        ASSERT_TRUE(uitest::loadStagedContainer(QStringLiteral("Nomi%1.grc").arg(language)));
        {
            auto d = dialog();
            check(d.get(), QStringLiteral("netbarconfig"), language);
            // Each field shows its largest valid value whole: a five-digit
            // café id and center port, the longest address in digits, a
            // two-digit register and the twelve digits of the MAC.
            const std::pair<int, const char*> largest[] = {
                {CDlgNetbarConfig::IDC_EDIT_NETBARID, "99999"},
                {CDlgNetbarConfig::IDC_EDIT_MAINHOST, "255.255.255.255"},
                {CDlgNetbarConfig::IDC_EDIT_MAINPORT, "65535"},
                {CDlgNetbarConfig::IDC_EDIT_CASHREGISTER, "99"},
                {CDlgNetbarConfig::IDC_EDIT_MAC, "FFFFFFFFFFFF"},
            };
            for (const auto& [id, value] : largest) {
                QLineEdit* edit = d->Edit(id);
                edit->setText(QString::fromLatin1(value));
                // Puts the view back to the start of the text, so the picture shows the value from
                // its first digit.
                edit->setCursorPosition(0);
                // Room for text is the width less the frame and the 2 pixels on both sides and the
                // margins. For example, a field 60 wide with a frame of 2 and no margins leaves 60
                // - 4 - 4 = 52.
                const QMargins margins = edit->textMargins();
                const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
                // Qt's line edit keeps 2 px beside the text within its frame.
                const int room = edit->width() - 2 * frame - 2 * 2 - margins.left() - margins.right();
                EXPECT_LE(edit->fontMetrics().horizontalAdvance(edit->text()), room) << value;
            }
            check(d.get(), QStringLiteral("netbarconfig-largest"), language);
        }
        {
            CConfigOfOther other(nullptr, m_dal.get());
            other.show();
            // The café's key is not among the free-form rows.
            for (int i = 0; i < other.List()->topLevelItemCount(); ++i)
                EXPECT_NE(other.List()->topLevelItem(i)->text(3), kPsk);
            // Fills the edits from the first row, so the picture shows the window in use and not
            // with empty fields.
            other.ChooseRow(0);
            // Each label's text ends at least 4 pixels before its edit, and
            // no cell of the list is cut (the addresses are long).
            for (int id : {CConfigOfOther::IDC_EDIT_VALUE1, CConfigOfOther::IDC_EDIT_VALUE2,
                           CConfigOfOther::IDC_EDIT_STRING, CConfigOfOther::IDC_EDIT_DESCRIPTION}) {
                QWidget* edit = other.GetDlgItem(id);
                // Finds the labels that belong to an edit by position: those crossing the strip
                // left of it at its height. With the edit at 100, a label at 10 and a text 80
                // wide, the gap is 100 - 10 - 80 = 10 and passes.
                for (QLabel* label : other.findChildren<QLabel*>())
                    if (label->geometry().intersects(QRect(0, edit->y(), edit->x(), edit->height())))
                        EXPECT_GE(edit->x() - label->x() - label->fontMetrics().horizontalAdvance(label->text()), 4)
                            << label->text().toStdString();
            }
            QTreeWidget* list = other.List();
            // Each column must be at least 8 pixels wider than the text of every cell in it.
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                for (int c = 0; c < list->columnCount(); ++c)
                    EXPECT_GE(list->columnWidth(c),
                              list->fontMetrics().horizontalAdvance(list->topLevelItem(i)->text(c)) + 8)
                        << list->topLevelItem(i)->text(c).toStdString();
            check(&other, QStringLiteral("configofother"), language);
        }
        CClientConfigPropertySheet sheet(nullptr, {m_netBar.get(), m_dal.get(), [](int) {}});
        sheet.show();
        const QString pages[] = {QStringLiteral("client-common"), QStringLiteral("client-bundletime"),
                                 QStringLiteral("client-maintenance")};
        for (int i = 0; i < 3; ++i) {
            // The page has to be in front first: the check looks at visible controls only and
            // would find none on a page that is covered.
            ASSERT_TRUE(sheet.SetActivePage(i));
            check(sheet.GetPage(i), pages[i], language);
        }
        // The bundle-time page's captions and its check box start at one
        // left edge: none is moved aside to make room for its words.
        {
            QWidget* page = sheet.GetPage(1);
            // The check box gives the reference edge. Positions stay valid although another page
            // is in front by now.
            const int left = page->findChild<QCheckBox*>()->x();
            for (int id : {1486, 1487, 1506})
                EXPECT_EQ(nomi::ui::GetDlgItem(page, id)->x(), left) << id;
        }
    }
}
