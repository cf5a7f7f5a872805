// The credit-and-refund dialog in Chinese and English, with a member and
// with an online temporary user queried, each through the shared layout
// check (build/tests/screenshots/members).

#include "creditrefundfixture.h"

#include "core/util/workfolder.h"
#include "shots.h"

#include <QCoreApplication>

using namespace creditrefundtest;

namespace {

class CreditDlgShots : public CreditRefundTest {};

} // namespace

TEST_F(CreditDlgShots, ChineseAndEnglish)
{
    const QString workFolder = nomi::core::workFolder();
    shots::UseProgramLook();
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        ASSERT_TRUE(shots::LoadLanguage(language));
        for (const auto& [account, name] : {std::pair{"A1000001", "creditrefund-member"}, std::pair{"R0000001", "creditrefund-online"}}) {
            TestCreditDlg dialog;
            open(dialog, QLatin1String(account));
            QCoreApplication::processEvents();
            shots::Options options;
            options.dataTexts = memberstest::CafeDataTexts();
            shots::Check(&dialog, QStringLiteral("members"), QLatin1String(name), language, options);
        }
    }
    nomi::core::setWorkFolder(workFolder);
}
