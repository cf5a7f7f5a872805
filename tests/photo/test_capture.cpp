// Photo file names, and the capture dialog over a fake camera: devices that
// are missing or do not open, pictures taken, failed, timed out, or taken
// over an old photo; what is shown, stored, queued and returned, and that
// the camera stops whenever the dialog ends.

#include "phototest.h"

#include "realname/photo/dlgcapture.h"
#include "ui/controls/sshowpic.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

using namespace phototest;
using nomi::realname::MemberPhotoFileName;
using nomi::realname::MemberPhotoPath;

TEST(PhotoNames, PaddedCheckedAndBounded)
{
    // Short accounts are filled with leading zeros to ten characters, so five digits get five
    // zeros; the twelve characters below are already longer and stay as they are.
    EXPECT_EQ(MemberPhotoFileName(QStringLiteral("12345")), QStringLiteral("0000012345.jpg"));
    EXPECT_EQ(MemberPhotoFileName(QStringLiteral("A10000012345")), QStringLiteral("A10000012345.jpg"));
    for (const char* bad : {"", "a/../b", "../x", "a b", "x.jpg", "王"})
        EXPECT_EQ(MemberPhotoFileName(QString::fromUtf8(bad)), QString()) << bad;
    EXPECT_EQ(MemberPhotoFileName(QString(65, QLatin1Char('1'))), QString());

    // 259 characters at most: refused beyond, never cut.
    const QString folder = QLatin1Char('/') + QString(243, QLatin1Char('f')) + QLatin1Char('/');
    // The folder is 1 + 243 + 1 = 245 characters and "0000000001.jpg" adds 14, which makes exactly
    // 259. One more letter in the folder gives 260, and the result is empty.
    EXPECT_EQ(MemberPhotoPath(folder, QStringLiteral("1")).size(), 259);
    EXPECT_EQ(MemberPhotoPath(folder + QLatin1Char('g'), QStringLiteral("1")), QString());
}

namespace {

// Different colours give different bytes, which lets a test tell an old photo from a new one by
// comparing files.
QByteArray jpegOf(Qt::GlobalColor colour)
{
    QImage image(24, 32, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

class CaptureDialog : public PhotoTest {
protected:
    void SetUp() override
    {
        PhotoTest::SetUp();
        // The script's default bytes are no decodable image; a real JPEG is needed for the dialog
        // to have a picture to show.
        m_camera->jpeg = jpegOf(Qt::darkGreen);
    }

    static void takePicture(CDlgCapture& dialog)
    {
        static_cast<QAbstractButton*>(dialog.GetDlgItem(nomi::ui::IDOK))->click();
    }
};

} // namespace

TEST_F(CaptureDialog, WithoutACameraItEndsAtOnce)
{
    for (bool noDevice : {true, false}) {
        SCOPED_TRACE(noDevice ? "no device" : "no device opens");
        m_messages.texts.clear();
        m_camera->devices = noDevice ? 0 : 2;
        // Set in both rounds, but it matters only in the second, where both existing devices
        // refuse to open.
        m_camera->failingDevices = {0, 1};
        CDlgCapture dialog(QStringLiteral("12345"));
        EXPECT_EQ(dialog.DoModal(), nomi::ui::IDCANCEL);
        EXPECT_EQ(m_messages.texts, QStringList{text(621)});
        EXPECT_EQ(m_camera->captures, 0);
    }
    // Pins the wording itself: the comparison in the loop would also pass if the number loaded an
    // empty text on both sides.
    EXPECT_EQ(text(621), QStringLiteral("没有一个可用的摄像头设备!"));
}

TEST_F(CaptureDialog, OpensTheFirstDeviceThatOpens)
{
    m_camera->devices = 3;
    m_camera->failingDevices = {0};
    CDlgCapture dialog(QStringLiteral("12345"));
    dialog.show();
    // Device 0 refuses, device 1 opens, and the search ends there: device 2 is never tried, though
    // it is still counted below.
    EXPECT_EQ(m_camera->inits, (QList<int>{0, 1}));
    EXPECT_TRUE(dialog.Camera().IsOpened());
    EXPECT_EQ(dialog.Camera().GetDeviceCount(), 3);
    // The library got its three texts and the capture folder.
    EXPECT_FALSE(m_camera->overwriteText.isEmpty());
    EXPECT_FALSE(m_camera->timeOutText.isEmpty());
    EXPECT_FALSE(m_camera->deleteFailedText.isEmpty());
    EXPECT_EQ(QString::fromLocal8Bit(m_camera->savePath), captureFolder());
    dialog.reject();
    EXPECT_EQ(m_camera->stops, 1);
    EXPECT_TRUE(m_messages.texts.isEmpty());
}

TEST_F(CaptureDialog, TakingPictures)
{
    const QString photo = captureFolder() + QStringLiteral("0000012345.jpg");
    const QByteArray old = jpegOf(Qt::red);
    using Capture = CameraScript::Capture;
    struct Case {
        const char* name;
        Capture capture;
        bool oldPhoto;      // a photo under the name before
        // Each case queues just the answers it needs. Refusing to overwrite ends like a failed
        // capture, so 617 is followed by 620; a time-out shows its own text 618 first and then 620
        // as well.
        QList<int> answers; // to the message boxes, in turn
        bool take;          // OK pressed once
        QList<int> messages; // texts shown, by number
        // Every case is closed through reject(), so IDOK here means that a picture was taken
        // before closing, not that the dialog was accepted.
        int result;
        bool newPhoto;      // the file holds the new picture (else the old one or none)
    } cases[] = {
        {"picture taken", Capture::Writes, false, {}, true, {}, nomi::ui::IDOK, true},
        {"closed without a picture", Capture::Writes, false, {}, false, {}, nomi::ui::IDCANCEL, false},
        {"capture fails", Capture::Fails, false, {}, true, {620}, nomi::ui::IDCANCEL, false},
        {"time-out", Capture::TimesOut, false, {}, true, {618, 620}, nomi::ui::IDCANCEL, false},
        {"overwrite: yes", Capture::Writes, true, {nomi::ui::IDYES}, true, {617}, nomi::ui::IDOK, true},
        {"overwrite: no", Capture::Writes, true, {nomi::ui::IDNO}, true, {617, 620}, nomi::ui::IDCANCEL, false},
        {"time-out over an old photo", Capture::TimesOut, true, {nomi::ui::IDYES}, true, {617, 618, 620},
         nomi::ui::IDCANCEL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One fixture serves all the cases, so the photo, messages, answers, uploads and stop
        // count are reset each time. Without this a picture from the case before would look like
        // an old photo and bring up the overwrite question.
        QFile::remove(photo);
        if (c.oldPhoto)
            writeFile(photo, old);
        m_messages.texts.clear();
        m_messages.answers = c.answers;
        m_uploads.clear();
        m_camera->capture = c.capture;
        m_camera->stops = 0;

        CDlgCapture dialog(QStringLiteral("12345"));
        dialog.show();
        if (c.take)
            takePicture(dialog);
        EXPECT_TRUE(dialog.isVisible()); // it stays open either way
        EXPECT_EQ(dialog.IsCaptured(), c.newPhoto);
        EXPECT_EQ(dialog.Picture()->HasPicture(), c.newPhoto);
        // The upload is queued under the padded account without the extension, and only when a
        // picture was stored.
        EXPECT_EQ(m_uploads, c.newPhoto ? QStringList{QStringLiteral("0000012345")} : QStringList{});
        dialog.reject();
        EXPECT_EQ(dialog.result(), c.result);
        EXPECT_EQ(m_camera->stops, 1);

        QStringList shown;
        for (int id : c.messages)
            shown << text(id);
        // Lists are compared whole, so the order of the messages counts as well as their number.
        EXPECT_EQ(m_messages.texts, shown);
        // The time-out over an old photo is the telling case: the user agreed to overwrite and the
        // camera left a half-written file, yet the old bytes must still be there. The grab
        // therefore must not write straight onto the existing photo.
        EXPECT_EQ(readFile(photo), c.newPhoto ? m_camera->jpeg : c.oldPhoto ? old : QByteArray());
        // Nothing else is left in the folder (no temporary file).
        EXPECT_EQ(QDir(captureFolder()).entryList(QDir::Files),
                  QFile::exists(photo) ? QStringList{QStringLiteral("0000012345.jpg")} : QStringList{});
    }
}

TEST_F(CaptureDialog, AnAccountThatIsNoFileNameIsRefused)
{
    CDlgCapture dialog(QStringLiteral("a/../b"));
    dialog.show();
    takePicture(dialog);
    EXPECT_EQ(m_messages.texts, QStringList{text(620)});
    // The name is refused before the camera is asked for a picture, so the user sees the general
    // failure text 620 and nothing is written or queued.
    EXPECT_EQ(m_camera->captures, 0);
    EXPECT_FALSE(dialog.IsCaptured());
    EXPECT_TRUE(QDir(captureFolder()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(m_uploads.isEmpty());
}

TEST_F(CaptureDialog, TwelveCharactersAreNotPadded)
{
    CDlgCapture dialog(QStringLiteral("A10000012345"));
    dialog.show();
    takePicture(dialog);
    EXPECT_TRUE(QFile::exists(captureFolder() + QStringLiteral("A10000012345.jpg")));
    // The queued account must match the file name without its extension, here all twelve
    // characters, with no zeros added and nothing cut.
    EXPECT_EQ(m_uploads, QStringList{QStringLiteral("A10000012345")});
}
