// The credit-and-refund dialog in Chinese and English, with a member and
// with an online temporary user queried, each through the shared layout
// check (build/tests/screenshots/members).

#include "creditrefundfixture.h"

#include "core/util/workfolder.h"
#include "terminals/activememberlist.h"
#include "shots.h"

#include <QCoreApplication>

using namespace creditrefundtest;

namespace {

// Each test loads a language, builds a new dialog, runs a query in it and hands the filled dialog
// to the shared layout check under a picture name. The local-user test first adds its own user
// through the member list and also compares the refundable amount. Both tests change process-wide
// state, so they put the work folder, and local mode where used, back at their end.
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
            // Events still queued after the query are handled here, so that the dialog is drawn in
            // its settled state.
            QCoreApplication::processEvents();
            shots::Options options;
            options.dataTexts = memberstest::CafeDataTexts();
            shots::Check(&dialog, QStringLiteral("members"), QLatin1String(name), language, options);
        }
    }
    nomi::core::setWorkFolder(workFolder);
}

// A local user queried in local mode: his deposit, and what his refund pays
// (what is left of his money and the deposit).
TEST_F(CreditDlgShots, ALocalUserInChineseAndEnglish)
{
    const QString workFolder = nomi::core::workFolder();
    ASSERT_EQ(db().exec(QStringLiteral("delete from cardopen")), QString());
    m_localMode->SetLocalModeState(1);
    CLocalRegisterInfo info;
    info.netBarId = 1;
    info.memberId = -31;
    info.userClassId = 9999;
    info.netId = info.serialNum = QStringLiteral("L000000031");
    info.name = QStringLiteral("本地甲");
    info.balance = 2000;
    info.password = QStringLiteral("pw");
    info.deposit = 1000;
    info.costExpense = 200;
    ASSERT_TRUE(m_list->AddLocalMember(info));
    shots::UseProgramLook();
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        ASSERT_TRUE(shots::LoadLanguage(language));
        TestCreditDlg dialog;
        dialog.SetNetId(QStringLiteral("L000000031"), false);
        dialog.show();
        click(dialog, CNDDialogBase::IDC_QUERY);
        QCoreApplication::processEvents();
        // The balance of 2000 and the deposit of 1000 cents make 30.00; the 200 of costExpense are
        // not taken off the balance again.
        EXPECT_EQ(dialog.Shown(CCreditDlg::IDC_REFUNDABLE), QStringLiteral("30.00"));
        shots::Options options;
        // The name is set above in Chinese for both rounds, so it is declared as data and not as a
        // text of the loaded language.
        options.dataTexts = memberstest::CafeDataTexts() + QStringList{QStringLiteral("本地甲"), QStringLiteral("本地用户")};
        shots::Check(&dialog, QStringLiteral("members"), QStringLiteral("creditrefund-local-user"), language, options);
    }
    m_localMode->SetLocalModeState(0);
    nomi::core::setWorkFolder(workFolder);
}
