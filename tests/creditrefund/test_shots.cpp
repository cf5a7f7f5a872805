// Pictures of the credit-and-refund dialog in Chinese and English, with an
// account queried, for looking at its layout: written only when
// NOMI_SHOTS_DIR names a folder (the test is skipped otherwise).

#include "creditrefundfixture.h"

#include "core/text/stringcontainer.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>

using namespace creditrefundtest;

namespace {

class CreditDlgShots : public CreditRefundTest {};

} // namespace

TEST_F(CreditDlgShots, ChineseAndEnglish)
{
    const QString folder = qEnvironmentVariable("NOMI_SHOTS_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "NOMI_SHOTS_DIR not set";
    QDir().mkpath(folder);
    for (const auto& [lang, file] : {std::pair{"zh", 0}, std::pair{"en", 1}}) {
        ASSERT_TRUE(CStringContainer::GetInstance().Load(
            QStringLiteral(TEXTBANK_LIBRARY), QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/Nomi%1.grc").arg(file)));
        for (const auto& [account, name] : {std::pair{"A1000001", "member"}, std::pair{"R0000001", "online"}}) {
            TestCreditDlg dialog;
            open(dialog, QLatin1String(account));
            QCoreApplication::processEvents();
            const QString path =
                QDir(folder).filePath(QStringLiteral("creditdlg-CCreditDlg-%1-%2.png").arg(QLatin1String(name), QLatin1String(lang)));
            EXPECT_TRUE(dialog.grab().save(path)) << path.toStdString();
        }
    }
}
