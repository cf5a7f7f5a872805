// The member-photo panel in a member dialog: placed only when photos are on
// and the dialog has its place, kept folded or unfolded per kind, resizing
// its dialog as it folds, showing the photo file of the account; and the
// test dialog rendered in both languages.

#include "memberdialogfixture.h"

#include "center/cashier/currentcashier.h"
#include "core/text/stringcontainer.h"
#include "core/util/workfolder.h"
#include "realname/photo/dlgphotodetail.h"
#include "members/dialogs/memberlookup.h"
#include "ui/controls/bcgpstatictips.h"
#include "shots.h"
#include "ui/controls/sshowpic.h"

#include <QAbstractButton>
#include <QDir>
#include <QImage>

using namespace memberstest;

namespace {

class PhotoPanel : public MemberDialogTest {
protected:
    void SetUp() override
    {
        MemberDialogTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_netBar->ParseRealNameOptions(QStringLiteral("gintenablephoto=1"));
    }

    static CDlgPhotoDetail* panelOf(TestMemberDlg& dialog)
    {
        return dynamic_cast<CDlgPhotoDetail*>(dialog.PhotoPanel());
    }
};

} // namespace

TEST(MemberPhotoFiles, AccountIsPaddedToTenCharacters)
{
    using nomi::members::MemberPhotoPath;
    EXPECT_EQ(MemberPhotoPath(QStringLiteral("/c/"), QStringLiteral("12345")), QStringLiteral("/c/0000012345.jpg"));
    EXPECT_EQ(MemberPhotoPath(QStringLiteral("/c/"), QStringLiteral("A1000001234")),
              QStringLiteral("/c/A1000001234.jpg"));
    EXPECT_EQ(MemberPhotoPath(QStringLiteral("/c/"), QStringLiteral("110101199202022345")),
              QStringLiteral("/c/110101199202022345.jpg"));
    // Not a name for a file: no photo.
    EXPECT_EQ(MemberPhotoPath(QStringLiteral("/c/"), QStringLiteral("../x")), QString());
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
        place->move(place->x(), dialog.height() - 2);
        dialog.show();
        CDlgPhotoDetail* panel = panelOf(dialog);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->y(), place->y());
        EXPECT_EQ(dialog.height(), place->y() + CDlgPhotoDetail::kFoldedHeight);
    }
    {
        TestMemberDlg dialog;
        delete dialog.GetDlgItem(1541);
        dialog.show();
        EXPECT_EQ(dialog.PhotoPanel(), nullptr);
    }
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
        settings.SetCreditAndReturnFolderState(0);
        settings.SetCreditFolderState(0);
        settings.SetReturnFolderState(0);
        TestMemberDlg dialog({.photoKind = c.kind});
        dialog.show();
        CDlgPhotoDetail* panel = panelOf(dialog);
        ASSERT_NE(panel, nullptr);
        EXPECT_FALSE(panel->IsExpanded());
        const int folded = dialog.height();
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

TEST_F(PhotoPanel, DialogInBothLanguages)
{
    m_cashier->Context().Settings().SetReturnFolderState(1);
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
        const QString collapse = panel->GetDlgItem(CDlgPhotoDetail::IDC_COLLAPSE)->property("text").toString();
        EXPECT_EQ(collapse, QLatin1String(language) == QLatin1String("Nomi0.grc") ? QStringLiteral("缩起")
                                                                                  : QStringLiteral("Collapse"));
    }
    nomi::core::setWorkFolder(workFolder);
}
