// The login window's balloon as an X server shows it: the window runs
// modally on the xcb platform on a virtual screen of the test's own (Xvfb on
// a free display number, no compositor, no window manager), a wrong password
// is typed and sent, and the screen's own pixels where the balloon stands
// are read back from the root window. The window's own picture (grab) holds
// the text whatever the screen shows, so only the screen tells whether the
// balloon is there or a black box.

#include "cashierfixture.h"
#include "shots.h"

#include "center/dialogs/nomilogindlg.h"
#include "core/text/stringcontainer.h"
#include "core/util/workfolder.h"
#include "ui/dialogs/balloontip.h"

#include <QAbstractButton>
#include "../support/programapplication.h"
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>
#include <QtTest/QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

using namespace cashiertest;

namespace {

// One Xvfb for the whole program, started before the application object
// (which takes its display from the environment) and stopped at the end.
class VirtualScreen : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!QFileInfo(QStringLiteral(NOMI_XVFB_PATH)).isExecutable()) {
            error = "Xvfb is needed (package xvfb of scripts/packages.txt)";
            return;
        }
        m_xvfb = std::make_unique<QProcess>();
        m_xvfb->start(QStringLiteral(NOMI_XVFB_PATH),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                       QStringLiteral("1366x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_xvfb->waitForStarted(5000)) {
            error = "Xvfb did not start";
            return;
        }
        QDeadlineTimer deadline(10000);
        while (!m_xvfb->canReadLine() && !deadline.hasExpired())
            if (!m_xvfb->waitForReadyRead(int(deadline.remainingTime())) && m_xvfb->state() != QProcess::Running)
                break;
        const QByteArray number = m_xvfb->readLine().trimmed();
        if (number.isEmpty()) {
            error = "Xvfb gave no display number: " + m_xvfb->readAllStandardError().toStdString();
            return;
        }
        display = ":" + number;
        qputenv("DISPLAY", display);
        qputenv("QT_QPA_PLATFORM", "xcb");
        // The program's graphics set-up (app/main.cpp).
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        qputenv("QT_XCB_GL_INTEGRATION", "xcb_egl");
        static int argc = 1;
        static char name[] = "cashier_login_x11";
        static char* argv[] = {name, nullptr};
        new testsupport::ProgramApplication(argc, argv);
    }
    void TearDown() override
    {
        if (m_xvfb) {
            m_xvfb->terminate();
            if (!m_xvfb->waitForFinished(5000))
                m_xvfb->kill();
        }
    }

    static inline std::string error;
    static inline QByteArray display;

private:
    std::unique_ptr<QProcess> m_xvfb;
};

[[maybe_unused]] ::testing::Environment* const g_screen = ::testing::AddGlobalTestEnvironment(new VirtualScreen);

// The screen's pixels in `area` (root-window coordinates), read from the X
// server on a connection of the test's own.
QImage screenPixels(const QRect& area)
{
    xcb_connection_t* c = xcb_connect(VirtualScreen::display.constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return QImage();
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    // The server's layout of a pixel of the screen's depth (24 or 32 bits).
    int bitsPerPixel = 0;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it))
        if (it.data->depth == screen->root_depth)
            bitsPerPixel = it.data->bits_per_pixel;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, int16_t(area.x()), int16_t(area.y()),
                      uint16_t(area.width()), uint16_t(area.height()), ~0u),
        nullptr);
    QImage image;
    if (reply != nullptr && reply->depth == 24 && (bitsPerPixel == 24 || bitsPerPixel == 32) &&
        setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) {
        const uchar* data = xcb_get_image_data(reply);
        const int stride = xcb_get_image_data_length(reply) / area.height();
        const int bytes = bitsPerPixel / 8;
        image = QImage(area.size(), QImage::Format_RGB32);
        for (int y = 0; y < area.height(); ++y) {
            for (int x = 0; x < area.width(); ++x) {
                const uchar* p = data + y * stride + x * bytes;
                image.setPixel(x, y, qRgb(p[2], p[1], p[0]));
            }
        }
    }
    std::free(reply);
    xcb_disconnect(c);
    return image;
}

bool isDark(QRgb p)
{
    return qRed(p) < 64 && qGreen(p) < 64 && qBlue(p) < 64;
}

class LoginOnScreen : public CashierTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(VirtualScreen::error.empty()) << VirtualScreen::error;
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(CStringContainer::GetInstance().Load(QStringLiteral(TEXTBANK_LIBRARY),
                                                         QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/Nomi0.grc")));
        CashierTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The program's skin and the staged pictures.
        shots::UseProgramLook();
    }
};

} // namespace

TEST_F(LoginOnScreen, TheFirstBalloonShowsItsTextOnTheScreen)
{
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        ASSERT_TRUE(shots::LoadLanguage(language));
        // Modal, as the program runs it: the wrong password is typed and OK
        // pressed from its event loop, and the screen read a while later.
        CNomiLoginDlg dialog;
        QImage own, screen;
        // The balloon's outline in its window (the rest of the window is
        // cut away and shows what lies under it).
        QRegion shape;
        bool tipShown = false;
        QTimer::singleShot(300, &dialog, [&] {
            dialog.AccountBox()->setEditText(QStringLiteral("alice"));
            QTest::mouseClick(dialog.PasswordEdit(), Qt::LeftButton);
            QTest::keyClicks(dialog.PasswordEdit(), QStringLiteral("wrong"));
            QTest::keyClick(dialog.PasswordEdit(), Qt::Key_Return);
        });
        QTimer::singleShot(1300, &dialog, [&] {
            CPPToolTip* tip = dialog.GetToolTip();
            tipShown = tip != nullptr && tip->IsVisible();
            if (tipShown) {
                QWidget* window = tip->Window();
                own = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
                shape = tip->Shape();
                screen = screenPixels(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()));
            }
            dialog.EndDialog(2);
        });
        dialog.DoModal();
        ASSERT_TRUE(tipShown);
        ASSERT_FALSE(screen.isNull());
        ASSERT_EQ(screen.size(), own.size());
        screen.save(shots::folder(QStringLiteral("center")) +
                    QStringLiteral("/login-balloon-screen-%1.png").arg(shots::tag(language)));

        // Not one dark box: most of the balloon is its light gradient, and
        // the dark text is there too, where the window drew it.
        int dark = 0, light = 0, same = 0, all = 0;
        for (int y = 0; y < screen.height(); ++y) {
            for (int x = 0; x < screen.width(); ++x) {
                if (!shape.contains(QPoint(x, y)))
                    continue;
                ++all;
                const QRgb s = screen.pixel(x, y), o = own.pixel(x, y);
                dark += isDark(s) ? 1 : 0;
                light += qGray(s) > 160 ? 1 : 0;
                same += qAbs(qRed(s) - qRed(o)) + qAbs(qGreen(s) - qGreen(o)) + qAbs(qBlue(s) - qBlue(o)) < 24 ? 1 : 0;
            }
        }
        EXPECT_GT(all, screen.width() * screen.height() * 3 / 4);
        EXPECT_GT(light, all / 2) << "light " << light << " of " << all;
        EXPECT_GT(dark, 0);
        EXPECT_LT(dark, all / 4) << "dark " << dark << " of " << all;
        EXPECT_GT(same, all * 95 / 100) << "screen matches the window's picture in " << same << " of " << all;
    }
    shots::LoadLanguage(shots::Chinese);
}
