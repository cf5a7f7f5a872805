// The scrolling text: cutting texts at the separator, the rotation, the
// six frames of a change in each direction, the frame and background, Stop
// and Clear.

#include "uitest.h"

#include "ui/controls/staticrolltext.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QImage>

#include <cstdlib>

namespace {

// Lets the tests give the frame a colour of its own.
class FramedRollText : public CStaticRollText {
public:
    FramedRollText(int width, nomi::ui::COLORREF color) {
        m_nBorderWidth = width;
        m_crBorder = color;
    }
};

// Where the text's ink is.
QRect inkBox(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).lightness() < 220)
                box |= QRect(x, y, 1, 1);
    return box;
}

// The same text at the same place: pixel for pixel when it moved
// vertically; a sideways slide may place the glyphs up to a pixel apart.
void expectSameText(const QImage& shown, const QImage& expected, bool sideways) {
    if (!sideways) {
        EXPECT_EQ(shown, expected);
        return;
    }
    const QRect a = inkBox(shown), b = inkBox(expected);
    EXPECT_LE(std::abs(a.left() - b.left()), 1);
    EXPECT_LE(std::abs(a.right() - b.right()), 1);
    EXPECT_EQ(a.top(), b.top());
    EXPECT_EQ(a.bottom(), b.bottom());
}

class RollTextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { uitest::ensureApp(); }

    static void prepare(CStaticRollText& control, const QFont& font = QFont(QStringLiteral("DejaVu Sans"), 11)) {
        control.resize(220, 28);
        control.setFont(font);
    }

    // The control showing only this text, without a change.
    static QImage still(const QString& text, const QFont& font = QFont(QStringLiteral("DejaVu Sans"), 11)) {
        CStaticRollText control;
        prepare(control, font);
        control.AddText(text + QLatin1Char('|'), QLatin1Char('|'));
        control.Start(1000, 0, 1);
        return control.grab().toImage();
    }
};

TEST_F(RollTextTest, TextsAreQueuedOnlyWhenASeparatorFollows) {
    struct Case {
        const char* text;
        QStringList queued;
    } cases[] = {
        {"a|b|c", {QStringLiteral("a"), QStringLiteral("b")}},
        {"a|b|c|", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {"a||b|", {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {"abc", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        CStaticRollText control;
        control.AddText(QString::fromUtf8(c.text), QLatin1Char('|'));
        EXPECT_EQ(control.GetQueue(), c.queued) << c.text;
    }
}

TEST_F(RollTextTest, StartShowsTheFirstTextAndRotatesForEver) {
    CStaticRollText control;
    prepare(control);
    control.AddText(QStringLiteral("only|"), QLatin1Char('|'));
    control.Start(0, 0, 1);
    EXPECT_EQ(control.GetInterval(), 5000);
    EXPECT_EQ(control.NextTimerInterval(), 5000);
    EXPECT_TRUE(control.IsRunning());
    EXPECT_EQ(control.JoinLines(), QStringLiteral("only"));
    EXPECT_FALSE(control.IsChanging()); // nothing was shown before

    // One text changes to itself at every interval, in six frames.
    for (int round = 0; round < 2; ++round) {
        control.OnTimer(CStaticRollText::TimerNext);
        EXPECT_EQ(control.JoinLines(), QStringLiteral("only"));
        EXPECT_EQ(control.GetPreviousText(), QStringLiteral("only"));
        ASSERT_TRUE(control.IsChanging());
        EXPECT_TRUE(control.IsStepTimerRunning());
        for (int frame = 0; frame <= 100; frame += 20) {
            EXPECT_EQ(control.GetProgress(), frame);
            EXPECT_TRUE(control.IsChanging());
            control.grab();
        }
        EXPECT_FALSE(control.IsChanging());
        EXPECT_EQ(control.GetProgress(), 0);
        EXPECT_FALSE(control.IsStepTimerRunning());
    }

    CStaticRollText other;
    other.Start(3000, 0, 2);
    EXPECT_EQ(other.NextTimerInterval(), 3000);
    EXPECT_EQ(other.JoinLines(), QString()); // empty queue: nothing to show
}

// In every font (a line height of a fraction of a pixel too, as the fast
// lane's Chinese font has), the change starts on the old text as it stood
// and its last frame, which stays on the screen until the next change, is
// the new text whole where it stays: never a line scrolled part of the way.
TEST_F(RollTextTest, EveryDirectionStartsOnTheOldTextAndEndsOnTheNewOne) {
    struct Face {
        QFont font;
        QString oldText, newText;
    };
    QFont pixels(QStringLiteral("WenQuanYi Micro Hei"));
    pixels.setPixelSize(13);
    const Face faces[] = {
        {QFont(QStringLiteral("DejaVu Sans"), 11), QStringLiteral("Old tip"), QStringLiteral("Another tip")},
        {QFont(QStringLiteral("WenQuanYi Micro Hei"), 9), QStringLiteral("快捷通道提示"), QStringLiteral("最新的消息")},
        {pixels, QStringLiteral("请输入账号"), QStringLiteral("Old tip 提示")},
        {QFontDatabase::systemFont(QFontDatabase::GeneralFont), QStringLiteral("Old tip"), QStringLiteral("新提示")},
    };
    for (const Face& face : faces) {
        SCOPED_TRACE(face.font.toString().toStdString());
        const QString& oldText = face.oldText;
        const QString& newText = face.newText;
        const QImage oldStill = still(oldText, face.font), newStill = still(newText, face.font);
        ASSERT_NE(oldStill, newStill);
        for (int mode : {0, 1, 2, 3}) {
            SCOPED_TRACE(mode);
            CStaticRollText control;
            prepare(control, face.font);
            control.AddText(oldText + QLatin1Char('|') + newText + QLatin1Char('|'), QLatin1Char('|'));
            control.Start(1000, 0, mode);
            control.ShowNext();
            ASSERT_TRUE(control.IsChanging());
            std::vector<QImage> frames;
            for (int frame = 0; frame < 6; ++frame)
                frames.push_back(control.grab().toImage());
            const bool sideways = mode >= 2;
            if (mode == CStaticRollText::ModeFromRight) {
                // The old text at its place with the new one following it.
                const QRect first = inkBox(frames.front()), oldInk = inkBox(oldStill);
                EXPECT_LE(std::abs(first.left() - oldInk.left()), 1);
                EXPECT_GT(first.right(), oldInk.right() + 20);
            } else {
                expectSameText(frames.front(), oldStill, sideways);
            }
            expectSameText(frames.back(), newStill, sideways);
            EXPECT_NE(frames[2], oldStill);
            EXPECT_NE(frames[2], newStill);
            EXPECT_FALSE(control.IsChanging());
            EXPECT_EQ(control.grab().toImage(), newStill);
        }
    }
}

TEST_F(RollTextTest, ModeUpMovesTheOldTextUpAndOut) {
    CStaticRollText control;
    prepare(control);
    control.AddText(QStringLiteral("First|Second|"), QLatin1Char('|'));
    control.Start(1000, 0, CStaticRollText::ModeUp);
    control.ShowNext();
    // The ink of the old text rises frame by frame.
    int previousTop = -1;
    for (int frame = 0; frame < 3; ++frame) {
        const QImage shot = control.grab().toImage();
        int top = -1;
        for (int y = 0; y < shot.height() && top < 0; ++y)
            for (int x = 5; x < shot.width() - 5; ++x)
                if (shot.pixelColor(x, y).lightness() < 200) {
                    top = y;
                    break;
                }
        if (frame > 0 && top >= 0 && previousTop >= 0) {
            EXPECT_LE(top, previousTop);
        }
        previousTop = top;
    }
}

TEST_F(RollTextTest, AnEmptyControlShowsTheFrameAndWhite) {
    FramedRollText control(2, 0x0000FF);
    control.resize(60, 20);
    control.Start(1000, 0, 1);
    const QImage shot = control.grab().toImage();
    const QColor red(255, 0, 0), white(Qt::white);
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const bool frame = x < 2 || y < 2 || x >= shot.width() - 2 || y >= shot.height() - 2;
            ASSERT_EQ(shot.pixelColor(x, y), frame ? red : white) << x << "," << y;
        }

    // The default frame is white too: all white.
    CStaticRollText plain;
    plain.resize(60, 20);
    const QImage blank = plain.grab().toImage();
    for (int y = 0; y < blank.height(); ++y)
        for (int x = 0; x < blank.width(); ++x)
            ASSERT_EQ(blank.pixelColor(x, y), white);
}

TEST_F(RollTextTest, StopKeepsTheTextAndClearBlanksIt) {
    CStaticRollText control;
    prepare(control);
    control.AddText(QStringLiteral("Old tip|Another tip|"), QLatin1Char('|'));
    control.Start(1000, 0, 1);
    control.ShowNext();
    control.grab();
    ASSERT_TRUE(control.IsChanging());
    control.Stop();
    EXPECT_FALSE(control.IsChanging());
    EXPECT_EQ(control.GetProgress(), 0);
    EXPECT_FALSE(control.IsRunning());
    EXPECT_FALSE(control.IsStepTimerRunning());
    EXPECT_EQ(control.grab().toImage(), still(QStringLiteral("Another tip")));
    EXPECT_EQ(control.GetQueue(), QStringList{QStringLiteral("Old tip")});

    control.Clear();
    EXPECT_TRUE(control.GetQueue().isEmpty());
    EXPECT_EQ(control.JoinLines(), QString());
    CStaticRollText blank;
    prepare(blank);
    EXPECT_EQ(control.grab().toImage(), blank.grab().toImage());
}

} // namespace
