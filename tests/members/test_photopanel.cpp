// The member-photo panel in a member dialog: placed only when photos are on
// and the dialog has its place, kept folded or unfolded per kind, resizing
// its dialog as it folds, showing the photo file of the account, asking the
// photo server for a missing photo once per window; and the test dialog
// rendered in both languages.

#include "memberdialogfixture.h"

#include "center/cashier/currentcashier.h"
#include "core/photo/phototransfer.h"
#include "core/text/stringcontainer.h"
#include "core/util/workfolder.h"
#include "realname/photo/dlgphotodetail.h"
#include "members/dialogs/memberlookup.h"
#include "ui/controls/bcgpstatictips.h"
#include "shots.h"
#include "realname/photo/photofiles.h"
#include "tests/support/loopbackhttp.h"
#include "ui/controls/sshowpic.h"

#include <QAbstractButton>
#include <QDir>
#include <QImage>

#include <atomic>
#include <mutex>
#include <thread>

using namespace memberstest;

namespace {

// Opens member dialogs with photos switched on and checks the panel they create at control 1541
// when shown. Whether the panel is unfolded is kept in the cashier's settings, one value per kind
// tested, so dialogs of the same kind share it. A query makes the panel look for the account's
// file in the capture folder; if there is none, the download service is asked. That service is set
// for the whole program, so the test that sets it also removes it.
class PhotoPanel : public MemberDialogTest {
protected:
    void SetUp() override
    {
        MemberDialogTest::SetUp();
        // Skipping or failing in the base SetUp does not end this function, and the fixture's
        // objects may then not be ready for use.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_netBar->ParseRealNameOptions(QStringLiteral("gintenablephoto=1"));
    }

    static CDlgPhotoDetail* panelOf(TestMemberDlg& dialog)
    {
        // Null for a dialog without a panel and for a panel of another class; the callers ASSERT
        // before they use it.
        return dynamic_cast<CDlgPhotoDetail*>(dialog.PhotoPanel());
    }
};

} // namespace

TEST(MemberPhotoFiles, AccountIsPaddedToTenCharacters)
{
    using nomi::members::MemberPhotoPath;
    // Five characters get five zeros in front. Ten is a minimum and not a cut: the 11 and 18
    // characters below stay whole.
    EXPECT_EQ(MemberPhotoPath(QStringLiteral("/c/"), QStringLiteral("12345")), QStringLiteral("/c/0000012345.jpg"));
    EXPECT_EQ(MemberPhotoPath(QStringLiteral("/c/"), QStringLiteral("A1000001234")),
              QStringLiteral("/c/A1000001234.jpg"));
    EXPECT_EQ(MemberPhotoPath(QStringLiteral("/c/"), QStringLiteral("110101199202022345")),
              QStringLiteral("/c/110101199202022345.jpg"));
    // Not a name for a file: no photo.
    EXPECT_EQ(MemberPhotoPath(QStringLiteral("/c/"), QStringLiteral("../x")), QString());
    // An empty account is not padded to ten zeros; it has no path.
    EXPECT_EQ(MemberPhotoPath(QStringLiteral("/c/"), QString()), QString());
}

TEST_F(PhotoPanel, PlacedOnlyWithPhotosOnAndAPlace)
{
    {
        TestMemberDlg dialog;
        dialog.show();
        CDlgPhotoDetail* panel = panelOf(dialog);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->parentWidget(), &dialog);
        EXPECT_FALSE(panel->isWindow());
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->pos(), dialog.GetDlgItem(1541)->pos());
        EXPECT_EQ(panel->GetKind(), MemberPhotoKind::Other);
    }
    {
        // A place at the bottom edge: the dialog grows so that the folded
        // strip is whole.
        TestMemberDlg dialog;
        QWidget* place = dialog.GetDlgItem(1541);
        // Moved before show, which is when the panel is placed. With the place 2 pixels above the
        // bottom edge, the strip would show just 2 pixels if the dialog did not grow to the
        // place's top plus kFoldedHeight.
        place->move(place->x(), dialog.height() - 2);
        dialog.show();
        CDlgPhotoDetail* panel = panelOf(dialog);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->y(), place->y());
        EXPECT_EQ(dialog.height(), place->y() + CDlgPhotoDetail::kFoldedHeight);
    }
    {
        TestMemberDlg dialog;
        // Deleting the child also takes it out of the dialog, so show finds no control 1541
        // although photos are on.
        delete dialog.GetDlgItem(1541);
        dialog.show();
        EXPECT_EQ(dialog.PhotoPanel(), nullptr);
    }
    // The other condition alone: this dialog has its place, but photos are off.
    m_netBar->ParseRealNameOptions(QStringLiteral("gintenablephoto=0"));
    TestMemberDlg dialog;
    dialog.show();
    EXPECT_EQ(dialog.PhotoPanel(), nullptr);
}

TEST_F(PhotoPanel, FoldingKeepsTheKindsSettingAndResizesTheDialog)
{
    CCashierConfig& settings = m_cashier->Context().Settings();
    struct Case {
        MemberPhotoKind kind;
        int (CCashierConfig::*setting)() const;
    };
    for (const Case& c : {Case{MemberPhotoKind::CreditAndReturn, &CCashierConfig::GetCreditAndReturnFolderState},
                          Case{MemberPhotoKind::Credit, &CCashierConfig::GetCreditFolderState},
                          Case{MemberPhotoKind::Other, &CCashierConfig::GetReturnFolderState}}) {
        SCOPED_TRACE(int(c.kind));
        // The settings outlast the dialogs; without this an earlier value could open the dialog
        // unfolded and spoil the folded height read below.
        settings.SetCreditAndReturnFolderState(0);
        settings.SetCreditFolderState(0);
        settings.SetReturnFolderState(0);
        TestMemberDlg dialog({.photoKind = c.kind});
        dialog.show();
        CDlgPhotoDetail* panel = panelOf(dialog);
        ASSERT_NE(panel, nullptr);
        EXPECT_FALSE(panel->IsExpanded());
        const int folded = dialog.height();
        // The panel widget keeps its full height while folded, and the dialog's height decides how
        // much of it is seen. So unfolding must add the full height less the folded strip.
        const int grow = panel->height() - CDlgPhotoDetail::kFoldedHeight;
        EXPECT_TRUE(panel->GetDlgItem(CDlgPhotoDetail::IDC_DETAILS)->isVisible());
        EXPECT_FALSE(panel->GetDlgItem(CDlgPhotoDetail::IDC_COLLAPSE)->isVisible());

        static_cast<QAbstractButton*>(panel->GetDlgItem(CDlgPhotoDetail::IDC_DETAILS))->click();
        EXPECT_TRUE(panel->IsExpanded());
        EXPECT_EQ((settings.*c.setting)(), 1);
        EXPECT_EQ(dialog.height(), folded + grow);
        EXPECT_FALSE(panel->GetDlgItem(CDlgPhotoDetail::IDC_DETAILS)->isVisible());
        EXPECT_TRUE(panel->GetDlgItem(CDlgPhotoDetail::IDC_COLLAPSE)->isVisible());

        // A dialog opened while the kind is unfolded opens grown.
        TestMemberDlg second({.photoKind = c.kind});
        // Nothing is clicked in this second dialog, so its height shows that the stored setting is
        // read at opening.
        second.show();
        EXPECT_EQ(second.height(), folded + grow);

        static_cast<QAbstractButton*>(panel->GetDlgItem(CDlgPhotoDetail::IDC_COLLAPSE))->click();
        EXPECT_FALSE(panel->IsExpanded());
        EXPECT_EQ((settings.*c.setting)(), 0);
        EXPECT_EQ(dialog.height(), folded);
    }
}

TEST_F(PhotoPanel, ShowsThePhotoOfTheQueriedAccount)
{
    const QString folder = m_cashier->Context().Settings().GetCaptureImagePath();
    QImage photo(24, 32, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    // A1000001 has eight characters, so the file name carries two zeros to reach ten. The name is
    // joined on directly, so the folder setting has to end with its separator.
    ASSERT_TRUE(photo.save(folder + QStringLiteral("00A1000001.jpg")));

    TestMemberDlg dialog;
    dialog.show();
    CDlgPhotoDetail* panel = panelOf(dialog);
    ASSERT_NE(panel, nullptr);
    dialog.Query(QStringLiteral("A1000001"));
    EXPECT_TRUE(panel->Picture()->HasPicture());
    EXPECT_EQ(panel->GetAccount(), QStringLiteral("A1000001"));

    // A member without a photo: the picture is emptied.
    dialog.Query(QStringLiteral("T0000001"));
    EXPECT_FALSE(panel->Picture()->HasPicture());
}

namespace {

// A photo server that is down: every request is counted and answered 503.
class DownPhotoServer {
public:
    DownPhotoServer()
        : m_thread([this] {
              // accept gives a negative value once the destructor has closed the listener; that
              // ends the loop and lets the thread finish.
              for (int fd; (fd = m_listener.accept()) >= 0;) {
                  nomitest::ForEachRequestHead(fd, [&](const QByteArray&) {
                      // Counted before the answer goes out, so a client that has its 503 is
                      // already in the count the test reads.
                      ++m_requests;
                      const QByteArray answer = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n"
                                                "Connection: close\r\n\r\n";
                      ::send(fd, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
                      ::shutdown(fd, SHUT_RDWR);
                  });
                  ::close(fd);
              }
          })
    {
    }
    ~DownPhotoServer()
    {
        // Closing comes first because it ends the accept loop; join would otherwise wait for a
        // thread that does not return.
        m_listener.close();
        m_thread.join();
    }
    int port() const { return m_listener.port(); }
    int requests() const { return m_requests; }

private:
    nomitest::LoopbackListener m_listener;
    std::atomic<int> m_requests{0};
    // Declared last: members are initialized in this order, and the thread uses the listener and
    // the counter as soon as it starts.
    std::thread m_thread;
};

} // namespace

TEST_F(PhotoPanel, AMissingPhotoIsFetchedOncePerWindow)
{
    DownPhotoServer server;
    std::mutex logMutex;
    QStringList failures;
    nomi::core::PhotoTransferEnv env;
    env.captureFolder = [this] { return m_cashier->Context().Settings().GetCaptureImagePath(); };
    env.serverAddress = [&server] { return QStringLiteral("127.0.0.1:%1").arg(server.port()); };
    env.netBarId = [] { return 12345; };
    env.domainId = [] { return 1; };
    // The lock lets the transfer log from whichever thread it works in. Lines that do not begin
    // with error: are dropped, so the list can be compared with the number of failed downloads.
    env.log = [&](const QString& line) {
        std::lock_guard lock(logMutex);
        if (line.startsWith(QStringLiteral("error:")))
            failures << line;
    };
    env.ioTimeoutMs = 2000;
    nomi::core::CPhotoTransfer transfer(env);
    nomi::realname::PhotoServices services;
    services.download = [&transfer](const QString& memberNo) { return transfer.DownloadPhoto(memberNo); };
    nomi::realname::setPhotoServices(services);
    // Made after transfer and therefore destroyed before it, so the program's services let go of
    // the lambda while the transfer it refers to still exists. This also holds when an ASSERT
    // leaves the test early.
    struct Restore {
        ~Restore() { nomi::realname::setPhotoServices({}); }
    } restore;

    TestMemberDlg dialog;
    dialog.show();
    CDlgPhotoDetail* panel = panelOf(dialog);
    ASSERT_NE(panel, nullptr);
    // A query shows the photo more than once (the balance answer, the end of
    // the query); a second query of the same member and one of another
    // member without a photo either.
    dialog.Query(QStringLiteral("T0000001"));
    EXPECT_EQ(server.requests(), 1);
    dialog.Query(QStringLiteral("T0000001"));
    EXPECT_EQ(server.requests(), 1);
    EXPECT_FALSE(panel->Picture()->HasPicture());
    dialog.Query(QStringLiteral("A1000001"));
    // Asking is remembered per account: another member without a photo gets a request of its own,
    // and the return to T0000001 below finds that one still remembered.
    EXPECT_EQ(server.requests(), 2);
    dialog.Query(QStringLiteral("T0000001"));
    EXPECT_EQ(server.requests(), 2);
    {
        std::lock_guard lock(logMutex);
        EXPECT_EQ(failures.size(), 2) << failures.join(QLatin1Char('\n')).toStdString();
    }

    // A new window asks again; with downloads off it never asks.
    TestMemberDlg second;
    second.show();
    second.Query(QStringLiteral("T0000001"));
    EXPECT_EQ(server.requests(), 3);
    TestMemberDlg off;
    off.m_bDownloadPhoto = false;
    off.show();
    // A new window would ask for this account too, so the unchanged 3 is due to the switch.
    off.Query(QStringLiteral("A1000001"));
    EXPECT_EQ(server.requests(), 3);
}

TEST_F(PhotoPanel, DialogInBothLanguages)
{
    // Unfolded from the start, so the dialog is rendered at its grown height and the collapse
    // button is the one on show.
    m_cashier->Context().Settings().SetReturnFolderState(1);
    // Remembered so that the last line can put it back, whatever the steps between make of it.
    const QString workFolder = nomi::core::workFolder();
    shots::UseProgramLook();
    for (const char* language : {"Nomi0.grc", "Nomi1.grc"}) {
        ASSERT_TRUE(CStringContainer::GetInstance().Load(QStringLiteral(TEXTBANK_LIBRARY),
                                                         QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/") +
                                                             QLatin1String(language)));
        TestMemberDlg dialog;
        dialog.show();
        dialog.Query(QStringLiteral("NOBODY01")); // the balloon of an unregistered account
        dialog.Query(QStringLiteral("A1000001"));
        dialog.m_NameStatic->setText(dialog.m_strUserName);
        CDlgPhotoDetail* panel = panelOf(dialog);
        ASSERT_NE(panel, nullptr);
        // The photo panel's own layout is checked by the photo tests.
        shots::Options options;
        options.skip = {panel};
        // The test's own dialog has Chinese texts of its own.
        options.dataTexts = QStringList{QStringLiteral("会员操作"), QStringLiteral("上网账号："), QStringLiteral("查询(Q)"),
                                        QStringLiteral("扫描"), QStringLiteral("金额："), QStringLiteral("确定")} +
                            memberstest::CafeDataTexts();
        shots::Check(&dialog, QStringLiteral("members"), QStringLiteral("ndbase"),
                     QLatin1String(language) == QLatin1String("Nomi0.grc") ? shots::Chinese : shots::English, options);
        // Read by property name, which works on a QObject without knowing the button's class.
        const QString collapse = panel->GetDlgItem(CDlgPhotoDetail::IDC_COLLAPSE)->property("text").toString();
        EXPECT_EQ(collapse, QLatin1String(language) == QLatin1String("Nomi0.grc") ? QStringLiteral("缩起")
                                                                                  : QStringLiteral("Collapse"));
    }
    nomi::core::setWorkFolder(workFolder);
}
