// The image button: pictures from files and resources, the three looks over
// the parent's background, hover, and double clicks.

#include "uitest.h"

#include "ui/controls/imagebutton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

namespace {

// A parent that paints its own background picture: solid red.
class RedParent : public QWidget {
public:
    // The tests put a 40x20 button at (10, 10), so this size leaves red on every side of it.
    RedParent() { resize(100, 60); }

protected:
    // The painter is a temporary that ends with the statement, so painting is finished before the
    // event returns.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(255, 0, 0)); }
};

// The directory macro and the file name are string literals joined at compile time. The picture
// has the size the tests give the button, so picture and button pixels match one to one.
const QString kTestPicture = QStringLiteral(NOMI_TEST_SOURCE_DIR "/half.png"); // 40x20, left half grey

class ImageButtonTest : public ::testing::Test {
protected:
    // Widgets cannot be created before the application object exists, so this runs once ahead of
    // the first test.
    static void SetUpTestSuite() { uitest::ensureApp(); }
};

TEST_F(ImageButtonTest, LoadsPicturesFromFilesAndResources) {
    CImageButton button;
    EXPECT_FALSE(button.LoadImageFromFile(QStringLiteral("/nonexistent.png")));
    EXPECT_TRUE(button.LoadImageFromFile(kTestPicture));
    EXPECT_TRUE(button.LoadImageFromResource(321, QStringLiteral("PNG")));
    // Number and type must both match: 321 is found as PNG, while 322 as PNG and 321 as BMP are
    // not.
    EXPECT_FALSE(button.LoadImageFromResource(322, QStringLiteral("PNG")));
    EXPECT_FALSE(button.LoadImageFromResource(321, QStringLiteral("BMP")));
    for (const char* name : {"LoginBtn0.png", "LoginBtn1.png", "CancelBtn0.png", "CancelBtn1.png", "SetBtn0.png",
                             "SetBtn1.png", "CheckOutAll.png"})
        EXPECT_TRUE(button.LoadImageFromFile(QStringLiteral(NOMI_DATA_SOURCE_DIR "/images/") + QLatin1String(name)))
            << name;
}

TEST_F(ImageButtonTest, LooksShowTheParentBackgroundThroughTransparentParts) {
    RedParent parent;
    auto* button = new CImageButton(&parent);
    // With this position, button pixel (x, y) is pixel (x + 10, y + 10) of the parent's grab.
    button->setGeometry(10, 10, 40, 20);
    ASSERT_TRUE(button->LoadImageFromFile(kTestPicture));
    parent.show();
    // The grab renders the parent together with its child, so the button has been painted once
    // before its looks are read.
    const QImage shown = parent.grab().toImage();

    const QImage normal = button->StateImage(CImageButton::Look::Normal);
    const QImage pressed = button->StateImage(CImageButton::Look::Pressed);
    const QImage hover = button->StateImage(CImageButton::Look::Hover);
    ASSERT_FALSE(normal.isNull());
    // The hover grey is 100 * 1.05 + 0.05 * 255 = 105 + 12.75 = 117.75, rounded to 118.
    const QColor grey(100, 100, 100), red(255, 0, 0), brighter(118, 118, 118);
    EXPECT_EQ(normal.pixelColor(5, 5), grey);
    EXPECT_EQ(normal.pixelColor(30, 5), red); // transparent half
    EXPECT_EQ(pressed.pixelColor(0, 0), red); // moved one pixel right and down
    EXPECT_EQ(pressed.pixelColor(1, 1), grey);
    // Under the shift this pixel shows picture pixel (19, 4), the last grey column. In the normal
    // look x = 20 already lies in the transparent half.
    EXPECT_EQ(pressed.pixelColor(20, 5), grey);
    EXPECT_EQ(hover.pixelColor(5, 5), brighter); // 100 * 1.05 + 0.05 * 255
    EXPECT_EQ(hover.pixelColor(30, 5), red);
    // Parent (15, 15) is button (5, 5) in the grey half, and (40, 15) is button (30, 5) in the
    // transparent one.
    EXPECT_EQ(shown.pixelColor(15, 15), grey);
    EXPECT_EQ(shown.pixelColor(40, 15), red);

    // Hover shows the brighter look; leaving restores the normal one.
    QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack
    // and no real pointer has to move.
    QApplication::sendEvent(button, &enter);
    EXPECT_TRUE(button->IsHovering());
    EXPECT_EQ(parent.grab().toImage().pixelColor(15, 15), brighter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_FALSE(button->IsHovering());
    EXPECT_EQ(parent.grab().toImage().pixelColor(15, 15), grey);
}

TEST_F(ImageButtonTest, BackgroundHandedOverByTheParentIsUsed) {
    // A plain parent paints no blue of its own, so blue in the button's look can come from the
    // handed-over image alone.
    QWidget parent;
    parent.resize(100, 60);
    auto* button = new CImageButton(&parent);
    button->setGeometry(10, 10, 40, 20);
    ASSERT_TRUE(button->LoadImageFromFile(kTestPicture));
    // The image has the parent's size, not the button's.
    QImage background(100, 60, QImage::Format_ARGB32);
    background.fill(QColor(0, 0, 255));
    button->CopyParentBackground(background);
    parent.show();
    parent.grab();
    EXPECT_EQ(button->StateImage(CImageButton::Look::Normal).pixelColor(30, 5), QColor(0, 0, 255));
}

// A picture file that is missing must not make the button vanish: it draws
// as a push button with its text, and takes its picture once one is read.
TEST_F(ImageButtonTest, WithoutAPictureItDrawsAsATextButton) {
    RedParent parent;
    auto* button = new CImageButton(&parent);
    button->setText(QStringLiteral("text"));
    button->setGeometry(10, 10, 40, 20);
    EXPECT_FALSE(button->LoadImageFromFile(QStringLiteral("/nonexistent.png")));
    parent.show();
    // Gives the share of pure red among the 800 pixels of the button's rectangle, counted in the
    // parent's coordinates. A button that drew nothing would give 1.0.
    const auto redShare = [&] {
        const QImage shown = parent.grab().toImage();
        int red = 0, all = 0;
        for (int x = 10; x < 50; ++x)
            for (int y = 10; y < 30; ++y, ++all)
                red += shown.pixelColor(x, y) == QColor(255, 0, 0) ? 1 : 0;
        // The cast keeps this from being an integer division, which would yield 0 for any share
        // below one.
        return double(red) / all;
    };
    EXPECT_FALSE(button->HasPicture());
    EXPECT_FALSE(button->isFlat());
    EXPECT_LT(redShare(), 0.2); // a face of its own over the parent

    ASSERT_TRUE(button->LoadImageFromFile(kTestPicture));
    EXPECT_TRUE(button->HasPicture());
    // Called for the repaint that its grab causes; the share itself is not needed here.
    redShare();
    EXPECT_EQ(button->StateImage(CImageButton::Look::Normal).pixelColor(5, 5), QColor(100, 100, 100));
}

TEST_F(ImageButtonTest, QuickDoubleClickCountsAsTwoClicks) {
    RedParent parent;
    auto* button = new CImageButton(&parent);
    button->setGeometry(10, 10, 40, 20);
    button->LoadImageFromFile(kTestPicture);
    parent.show();
    // The spy has to be connected before the first click, as it records just the signals sent
    // after its creation.
    QSignalSpy clicks(button, &QPushButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseDClick(button, Qt::LeftButton, {}, QPoint(5, 5));
    // The double click stands in place of a second press, and this release completes it: one click
    // from mouseClick and one from this pair.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks.count(), 2);
}

} // namespace
