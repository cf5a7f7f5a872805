// The account dialogs drawn in Chinese and English with a member queried,
// each through the shared layout check (build/tests/screenshots/members).

#include "acct1fixture.h"

#include "core/util/workfolder.h"
#include "members/edit/checkmemberdlg.h"
#include "members/edit/dlgpwd.h"
#include "members/edit/modifymemberdlg.h"
#include "members/lookup/dlgmemberinfo.h"
#include "members/merge/mergememberdlg.h"
#include "shots.h"

#include <QCoreApplication>
#include <QPushButton>

using namespace acct1test;

namespace {

class DialogShots : public Acct1Test {
protected:
    void TearDown() override
    {
        // Done here and not at the end of the test body, so the folder is also put back when an
        // ASSERT ends the test early.
        nomi::core::setWorkFolder(m_workFolder);
        Acct1Test::TearDown();
    }
    void check(QWidget& dialog, const char* name, shots::Language language)
    {
        // Some callers have already shown the dialog to query in it; showing it again does no
        // harm. The events are then processed so that pending layout and paint work is done before
        // the check.
        dialog.show();
        QCoreApplication::processEvents();
        shots::Options options;
        options.dataTexts = memberstest::CafeDataTexts();
        shots::Check(&dialog, QStringLiteral("members"), QLatin1String(name), language, options);
    }
    // Initialized when the fixture object is built, before SetUp() and the test body, so it holds
    // the folder as it was before the test touched anything.
    const QString m_workFolder = nomi::core::workFolder();
};

} // namespace

TEST_F(DialogShots, ChineseAndEnglish)
{
    shots::UseProgramLook();
    // Each dialog is built inside the loop, after the language is loaded, and its block destroys
    // it before the next one is made. No dialog is carried over from one language to the other.
    for (shots::Language language : {shots::Chinese, shots::English}) {
        ASSERT_TRUE(shots::LoadLanguage(language));
        {
            CDlgPwd dialog;
            check(dialog, "password", language);
        }
        {
            CDlgMemberInfo dialog;
            dialog.m_strName = QStringLiteral("tongming");
            check(dialog, "memberinfo", language);
        }
        {
            CModifyMemberDlg dialog;
            dialog.show();
            typeInto(&dialog, CNDDialogBase::IDC_NETID, QStringLiteral("M1100001"));
            static_cast<QPushButton*>(dialog.GetDlgItem(CNDDialogBase::IDC_QUERY))->click();
            check(dialog, "modifymember", language);
        }
        {
            CMergeMemberDlg dialog;
            dialog.show();
            typeInto(&dialog, CMergeMemberDlg::IDC_NETID, QStringLiteral("M1100001"));
            pressEnter(&dialog, CMergeMemberDlg::IDC_NETID);
            // The second account is typed only after the first side has its member, and the check
            // comes after the second wait, so that the picture shows both sides filled.
            waitFor([&] { return !dialog.MainSide().memberId.isEmpty(); });
            typeInto(&dialog, CMergeMemberDlg::IDC_NETID_MERGED, QStringLiteral("M1100002"));
            pressEnter(&dialog, CMergeMemberDlg::IDC_NETID_MERGED);
            waitFor([&] { return !dialog.MergedSide().memberId.isEmpty(); });
            check(dialog, "mergemember", language);
        }
        {
            CBalanceNewMethod balance;
            balance.SetMemberId(quint32(kLi));
            // This dialog gets its data through setters instead of a query, so the member's
            // balance is fetched from the center here and handed over before check() shows the
            // dialog.
            m_cashier->BalanceNew(balance);
            CIdentityInfo identity;
            identity.SetName(QStringLiteral("李娜娜"));
            identity.m_nIdType = 12;
            identity.SetIdNumber(QStringLiteral("11010119900307803X"));
            CCheckMemberDlg dialog;
            dialog.SetNetId(QStringLiteral("M1100002"));
            dialog.SetIdentityInfo(identity);
            dialog.SetMemberInfo(balance);
            check(dialog, "checkmember", language);
        }
    }
}
