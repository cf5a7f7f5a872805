// The camera libraries of NomiBin, loaded by path: the demo's stand-in camera
// (one named device, a moving preview, and a real JPEG of its drawn picture
// stored under the member's name) and the machine's cameras.

#include "phototest.h"

#include "realname/photo/qtcapturevideo.h"
#include "realname/photo/testpatterncamera.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>

using namespace phototest;
using nomi::realname::TestPatternCaptureVideo;

TEST_F(PhotoTest, TestPatternCameraWritesARealJpeg)
{
    TestPatternCaptureVideo camera(QStringLiteral(TEST_CAMERA_LIBRARY));
    QStringList names;
    EXPECT_EQ(camera.EnumDevices([&](const QString& name) { names << name; }), 1);
    EXPECT_EQ(names, QStringList{QStringLiteral("Nomi test pattern camera")});

    QWidget preview;
    preview.resize(160, 120);
    EXPECT_EQ(camera.Init(0, &preview), 0);
    ASSERT_TRUE(camera.IsOpened());
    const auto* view = preview.findChild<QLabel*>();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->pixmap().isNull());

    camera.SetBitmapSavePath(QFile::encodeName(captureFolder()));
    ASSERT_EQ(camera.CapOneImage(QByteArrayLiteral("0000012345")), 1);
    const QImage picture(captureFolder() + QStringLiteral("0000012345.jpg"));
    EXPECT_EQ(picture.size(), QSize(240, 320));
    EXPECT_EQ(QDir(captureFolder()).entryList(QDir::Files), QStringList{QStringLiteral("0000012345.jpg")});

    camera.Stop();
    EXPECT_FALSE(camera.IsOpened());
    EXPECT_EQ(preview.findChild<QLabel*>(), nullptr);
}

TEST_F(PhotoTest, TestPatternCameraWithoutItsLibraryHasNoDevice)
{
    TestPatternCaptureVideo camera(QStringLiteral("/nonexistent/libNomiTestCamera.so"));
    EXPECT_EQ(camera.EnumDevices([](const QString&) {}), 0);
    EXPECT_LT(camera.Init(0, nullptr), 0);
}

#include "core/text/stringcontainer.h"
#include "realname/photo/dlgcapture.h"
#include "realname/photo/dlgphotodetail.h"

#include <QAbstractButton>

#include "shots.h"
#include "ui/base/looks.h"

// The capture dialog (with the stand-in camera and a picture taken) and the
// unfolded panel without and with a photo, drawn in Chinese and English and
// checked for overlapping, cut and untranslated texts.
TEST_F(PhotoTest, DialogsInBothLanguages)
{
    nomi::realname::SetCaptureVideoFactory(
        [] { return std::make_unique<TestPatternCaptureVideo>(QStringLiteral(TEST_CAMERA_LIBRARY)); });
    nomi::ui::ApplyLook(nomi::ui::kDefaultLook);
    m_settings->SetReturnFolderState(1);
    for (shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        ASSERT_TRUE(shots::LoadLanguage(language));
        QFile::remove(captureFolder() + QStringLiteral("0000012345.jpg"));
        QWidget owner;
        owner.resize(220, 300);
        owner.show();
        CDlgPhotoDetail panel(&owner);
        panel.SetKind(MemberPhotoKind::Other);
        panel.PlaceAt(QPoint(0, 0));
        panel.ShowPhoto(QStringLiteral("12345"));
        shots::Check(&panel, QStringLiteral("photo"), QStringLiteral("photodetail-empty"), language);
        {
            CDlgCapture dialog(QStringLiteral("12345"));
            dialog.show();
            static_cast<QAbstractButton*>(dialog.GetDlgItem(nomi::ui::IDOK))->click();
            EXPECT_TRUE(dialog.IsCaptured());
            EXPECT_NE(dialog.windowTitle(), QString());
            // The stand-in camera's preview is a picture of its own.
            shots::Options options;
            options.skip << dialog.findChild<QLabel*>();
            shots::Check(&dialog, QStringLiteral("photo"), QStringLiteral("capture"), language, options);
            dialog.reject();
        }
        panel.ShowPhoto(QStringLiteral("12345"));
        shots::Check(&panel, QStringLiteral("photo"), QStringLiteral("photodetail"), language);
        const QString retake = panel.GetDlgItem(CDlgPhotoDetail::IDC_RETAKE)->property("text").toString();
        EXPECT_EQ(retake, language == shots::Chinese ? QStringLiteral("重新拍照") : QStringLiteral("Retake"));
    }
    ASSERT_TRUE(shots::LoadLanguage(shots::Chinese));
}

namespace {

bool multimediaMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6Multimedia");
}

} // namespace

// The machine's cameras come from libNomiCamera.so, loaded only when a camera
// is asked for: Qt Multimedia is not in the program before that. Without the
// library there is no device and nothing is stored.
TEST_F(PhotoTest, MachineCamerasAreLoadedWhenFirstAskedFor)
{
    ASSERT_FALSE(multimediaMapped());
    {
        nomi::realname::QtCaptureVideo missing(nomi::realname::CameraPrompts::program(),
                                               QStringLiteral("/nonexistent/libNomiCamera.so"));
        EXPECT_EQ(missing.EnumDevices([](const QString&) {}), 0);
        EXPECT_LT(missing.Init(0, nullptr), 0);
        EXPECT_FALSE(missing.IsOpened());
        missing.SetBitmapSavePath(QFile::encodeName(captureFolder()));
        EXPECT_EQ(missing.CapOneImage(QByteArrayLiteral("0000012345")), 0);
        EXPECT_TRUE(QDir(captureFolder()).entryList(QDir::Files).isEmpty());
    }

    nomi::realname::QtCaptureVideo camera(nomi::realname::CameraPrompts::program(),
                                          QStringLiteral(MACHINE_CAMERA_LIBRARY));
    EXPECT_FALSE(multimediaMapped());
    camera.EnumDevices([](const QString&) {});
    EXPECT_TRUE(multimediaMapped());
    // A device beyond those of the machine does not open.
    EXPECT_LT(camera.Init(1000, nullptr), 0);
    EXPECT_FALSE(camera.IsOpened());
}
