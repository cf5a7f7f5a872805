// The photo panel: folding per kind (the setting written and the WM_APP+9
// asked of its dialog), Enter and Esc left to the dialog, and a photo that
// is missing locally fetched from the simulated center's photo page only
// while the dialog's download flag is on.

#include "phototest.h"

#include "core/photo/phototransfer.h"
#include "platform/winmsg/winmsg.h"
#include "realname/photo/dlgphotodetail.h"
#include "sim/center/simcenter.h"
#include "ui/controls/sshowpic.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QKeyEvent>
#include <QWidget>

using namespace phototest;
using namespace nomi::platform;

namespace {

// A dialog stand-in that keeps what the panel asked of it.
class ResizeRecorder : public QWidget, public MessageTarget {
public:
    ResizeRecorder() { attachWindow(this); }
    ~ResizeRecorder() override { detachWindow(); }
    QList<int> changes;

protected:
    LRESULT windowProc(UINT msg, WPARAM wParam, LPARAM) override
    {
        if (msg == WM_APP + 9)
            changes.append(int(qintptr(wParam)));
        return 0;
    }
};

class PhotoPanelTest : public PhotoTest {
protected:
    static void click(CDlgPhotoDetail& panel, int id)
    {
        static_cast<QAbstractButton*>(panel.GetDlgItem(id))->click();
    }
};

QByteArray jpeg()
{
    QImage image(24, 32, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

} // namespace

TEST_F(PhotoPanelTest, FoldingWritesTheKindsSettingAndResizesTheDialog)
{
    struct Case {
        MemberPhotoKind kind;
        int (CCashierConfig::*setting)() const;
    } cases[] = {
        {MemberPhotoKind::CreditAndReturn, &CCashierConfig::GetCreditAndReturnFolderState},
        {MemberPhotoKind::Credit, &CCashierConfig::GetCreditFolderState},
        {MemberPhotoKind::Other, &CCashierConfig::GetReturnFolderState},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        ResizeRecorder dialog;
        dialog.show();
        CDlgPhotoDetail panel(&dialog);
        panel.SetKind(c.kind);
        panel.PlaceAt(QPoint(0, 0));
        const int h = panel.height();
        EXPECT_TRUE(dialog.changes.isEmpty()); // opened folded

        click(panel, CDlgPhotoDetail::IDC_DETAILS);
        EXPECT_EQ((m_settings.get()->*c.setting)(), 1);
        click(panel, CDlgPhotoDetail::IDC_COLLAPSE);
        EXPECT_EQ((m_settings.get()->*c.setting)(), 0);
        EXPECT_EQ(dialog.changes, (QList<int>{h - 30, 30 - h}));
        // The other kinds' settings are untouched.
        click(panel, CDlgPhotoDetail::IDC_DETAILS);
        EXPECT_EQ(m_settings->GetCreditAndReturnFolderState() + m_settings->GetCreditFolderState()
                      + m_settings->GetReturnFolderState(),
                  1);

        // A panel opened while its kind is unfolded asks to grow at once.
        ResizeRecorder second;
        second.show();
        CDlgPhotoDetail unfolded(&second);
        unfolded.SetKind(c.kind);
        unfolded.PlaceAt(QPoint(0, 0));
        EXPECT_EQ(second.changes, QList<int>{h - 30});
        EXPECT_TRUE(unfolded.GetDlgItem(CDlgPhotoDetail::IDC_COLLAPSE)->isVisible());
        EXPECT_FALSE(unfolded.GetDlgItem(CDlgPhotoDetail::IDC_DETAILS)->isVisible());
        click(panel, CDlgPhotoDetail::IDC_COLLAPSE);
    }
}

TEST_F(PhotoPanelTest, EnterAndEscapeAreLeftToTheDialog)
{
    ResizeRecorder dialog;
    dialog.show();
    CDlgPhotoDetail panel(&dialog);
    panel.PlaceAt(QPoint(0, 0));
    for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        for (QWidget* target : {static_cast<QWidget*>(&panel), panel.GetDlgItem(CDlgPhotoDetail::IDC_DETAILS)}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(target, &press);
            EXPECT_FALSE(press.isAccepted()) << key;
        }
    }
    EXPECT_TRUE(panel.isVisible());
    EXPECT_FALSE(panel.IsExpanded());
    EXPECT_TRUE(dialog.changes.isEmpty());
}

TEST_F(PhotoPanelTest, AMissingPhotoIsDownloadedWhileTheFlagIsOn)
{
    nomi::sim::SimCenter center(QJsonObject{{QStringLiteral("netBarId"), 12345}});
    ASSERT_TRUE(center.start());
    const QByteArray remote = jpeg();
    center.setPhoto(QStringLiteral("0000001001"), remote);

    nomi::core::PhotoTransferEnv env;
    env.captureFolder = [this] { return captureFolder(); };
    env.serverAddress = [&center] { return QStringLiteral("http://127.0.0.1:%1/").arg(center.port()); };
    env.netBarId = [] { return 12345; };
    env.domainId = [] { return 1; };
    env.log = [](const QString&) {};
    nomi::core::CPhotoTransfer transfer(env);
    int downloads = 0;
    m_download = [&](const QString& member) {
        ++downloads;
        return transfer.DownloadPhoto(member);
    };

    bool flag = true;
    ResizeRecorder dialog;
    dialog.show();
    CDlgPhotoDetail panel(&dialog, [&flag] { return flag; });
    panel.PlaceAt(QPoint(0, 0));
    const QString photo = captureFolder() + QStringLiteral("0000001001.jpg");
    const QRect place = panel.Picture()->geometry();

    struct Case {
        const char* name;
        bool flag;
        int http;
        int cut;
        bool shown;
        const char* logLine;
    } cases[] = {
        {"flag off", false, 200, 0, false, nullptr},
        {"cut answer", true, 200, 100, false, "error: download picture failure! ****1001.jpg"},
        {"server error", true, 404, 0, false, "error: download picture failure! ****1001.jpg"},
        {"downloaded", true, 200, 0, true, "download picture ****1001.jpg success!"},
    };
    // A missing photo is asked for at every opening but logged once: the
    // member's every dialog shows the panel again. The account in the
    // lines (it may be the holder's ID number) is cut to its last four.
    const QString failure = QStringLiteral("error: download picture failure! ****1001.jpg");
    const int failuresBefore = timesLogged(failure);
    int expectedDownloads = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        flag = c.flag;
        center.setPhotoHttpStatus(c.http);
        center.setPhotoCut(c.cut);
        panel.ShowPhoto(QStringLiteral("1001"));
        expectedDownloads += c.flag ? 1 : 0;
        EXPECT_EQ(downloads, expectedDownloads);
        EXPECT_EQ(panel.Picture()->HasPicture(), c.shown);
        EXPECT_EQ(QFile::exists(photo), c.shown);
        if (c.logLine)
            EXPECT_TRUE(logged(QString::fromLatin1(c.logLine)));
    }
    EXPECT_EQ(timesLogged(failure), failuresBefore + 1);
    EXPECT_EQ(readFile(photo), remote);
    // Now it is here: shown without asking the server.
    panel.ShowPhoto(QStringLiteral("1001"));
    EXPECT_EQ(downloads, expectedDownloads);
    EXPECT_TRUE(panel.Picture()->HasPicture());
    EXPECT_TRUE(panel.GetDlgItem(CDlgPhotoDetail::IDC_RETAKE)->isVisibleTo(&panel));
    EXPECT_FALSE(panel.GetDlgItem(CDlgPhotoDetail::IDC_TAKE)->isVisibleTo(&panel));
    // The 24 x 32 photo keeps its proportions: as high as the place, as wide
    // as that height allows, centred in it.
    const QRect shown = panel.Picture()->geometry();
    EXPECT_TRUE(place.contains(shown)) << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
    EXPECT_EQ(shown.height(), place.height());
    EXPECT_NEAR(shown.width(), place.height() * 24 / 32, 1);
    EXPECT_NEAR(shown.center().x(), place.center().x(), 1);

    // An account that may not be a file name: an empty picture, no request.
    panel.ShowPhoto(QStringLiteral("a/../b"));
    EXPECT_FALSE(panel.Picture()->HasPicture());
    EXPECT_EQ(panel.Picture()->geometry(), place);
    EXPECT_EQ(downloads, expectedDownloads);
    EXPECT_TRUE(logged(QStringLiteral("error: no photo for the account \"****../B\"")));
}

TEST_F(PhotoPanelTest, TakingAPhotoWithoutACameraChangesNothing)
{
    m_camera->devices = 0;
    ResizeRecorder dialog;
    dialog.show();
    CDlgPhotoDetail panel(&dialog);
    panel.PlaceAt(QPoint(0, 0));
    panel.ShowPhoto(QStringLiteral("1001"));
    click(panel, CDlgPhotoDetail::IDC_TAKE);
    EXPECT_EQ(m_messages.texts, QStringList{text(621)});
    EXPECT_FALSE(panel.Picture()->HasPicture());
}
