// The main window drawn in three of its looks, in both languages. Its own
// program, whose application object goes before the program's statics.

#include "core/rights/cashierstate.h"
#include "core/text/stringcontainer.h"
#include "mainwnd/mainframe.h"
#include "platform/registry/keystore.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace nomi::mainwnd;

namespace {

struct FakeState : nomi::core::ICashierState {
    QString GetUserId() const override { return QStringLiteral("demo"); }
    bool IsLoggedInAndOnDuty() const override { return true; }
    int GetLocalModeState() const override { return 0; }
};

} // namespace

// The main window drawn in three of the looks, in both languages.
TEST(MainFrameLooks, PicturesOfThreeLooks)
{
    auto state = std::make_shared<FakeState>();
    nomi::core::setCashierState(state);
    QTemporaryDir dir;
    nomi::platform::Profile profile(QStringLiteral("Corvanne"), QStringLiteral("Nomi"),
                                    nomi::platform::KeyStore(dir.path()));
    const QString shots = QStringLiteral(NOMI_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(shots);
    for (int language : {0, 1}) {
        CStringContainer::GetInstance().Unload();
        ASSERT_TRUE(CStringContainer::GetInstance().Load(
            QStringLiteral(NOMI_TEXTBANK_LIBRARY),
            QStringLiteral(NOMI_SOURCE_DIR "/data/NomiConfig/Nomi%1.grc").arg(language)));
        for (UINT look : {32838u, 32839u, 32837u}) {
            profile.writeProfileInt(QStringLiteral("BCGUI\\Workspace"), QStringLiteral("ApplicationLook"), int(look));
            CMainFrame frame{MainFrameServices{}, {}, &profile};
            frame.CreateOutputBar();
            frame.SetIdentityText(QStringLiteral("A1000001"), false);
            frame.resize(1024, 700);
            QApplication::processEvents();
            QImage picture(frame.size(), QImage::Format_ARGB32);
            frame.render(&picture);
            EXPECT_TRUE(picture.save(QStringLiteral("%1/mainframe-look%2-%3.png")
                                              .arg(shots)
                                              .arg(look)
                                              .arg(language ? QStringLiteral("en") : QStringLiteral("zh"))));
        }
    }
    CStringContainer::GetInstance().Unload();
    nomi::core::setCashierState(nullptr);
}


int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
