// Pictures of the dialogs in Chinese and English, with a member queried,
// for looking at their layout: written only when NOMI_SHOTS_DIR names a
// folder (the test is skipped otherwise).

#include "acct1fixture.h"

#include "core/text/stringcontainer.h"
#include "members/edit/checkmemberdlg.h"
#include "members/edit/dlgpwd.h"
#include "members/edit/modifymemberdlg.h"
#include "members/lookup/dlgmemberinfo.h"
#include "members/merge/mergememberdlg.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QPushButton>

using namespace acct1test;

namespace {

class DialogShots : public Acct1Test {
protected:
    void shoot(QWidget& dialog, const QString& name, const QString& lang)
    {
        dialog.show();
        QCoreApplication::processEvents();
        const QString path = QDir(m_folder).filePath(QStringLiteral("acct1-%1-%2.png").arg(name, lang));
        EXPECT_TRUE(dialog.grab().save(path)) << path.toStdString();
    }
    QString m_folder;
};

} // namespace

TEST_F(DialogShots, ChineseAndEnglish)
{
    m_folder = qEnvironmentVariable("NOMI_SHOTS_DIR");
    if (m_folder.isEmpty())
        GTEST_SKIP() << "NOMI_SHOTS_DIR not set";
    QDir().mkpath(m_folder);
    for (const char* lang : {"zh", "en"}) {
        const QString language = QLatin1String(lang);
        ASSERT_TRUE(CStringContainer::GetInstance().Load(
            QStringLiteral(TEXTBANK_LIBRARY),
            QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/Nomi%1.grc").arg(language == QLatin1String("zh") ? 0 : 1)));
        {
            CDlgPwd dialog;
            shoot(dialog, QStringLiteral("CDlgPwd"), language);
        }
        {
            CDlgMemberInfo dialog;
            dialog.m_strName = QStringLiteral("tongming");
            shoot(dialog, QStringLiteral("CDlgMemberInfo"), language);
        }
        {
            CModifyMemberDlg dialog;
            dialog.show();
            typeInto(&dialog, CNDDialogBase::IDC_NETID, QStringLiteral("M1100001"));
            static_cast<QPushButton*>(dialog.GetDlgItem(CNDDialogBase::IDC_QUERY))->click();
            shoot(dialog, QStringLiteral("CModifyMemberDlg"), language);
        }
        {
            CMergeMemberDlg dialog;
            dialog.show();
            typeInto(&dialog, CMergeMemberDlg::IDC_NETID, QStringLiteral("M1100001"));
            pressEnter(&dialog, CMergeMemberDlg::IDC_NETID);
            waitFor([&] { return !dialog.MainSide().memberId.isEmpty(); });
            typeInto(&dialog, CMergeMemberDlg::IDC_NETID_MERGED, QStringLiteral("M1100002"));
            pressEnter(&dialog, CMergeMemberDlg::IDC_NETID_MERGED);
            waitFor([&] { return !dialog.MergedSide().memberId.isEmpty(); });
            shoot(dialog, QStringLiteral("CMergeMemberDlg"), language);
        }
        {
            CBalanceNewMethod balance;
            balance.SetMemberId(quint32(kLi));
            m_cashier->BalanceNew(balance);
            CIdentityInfo identity;
            identity.SetName(QStringLiteral("李娜娜"));
            identity.m_nIdType = 12;
            identity.SetIdNumber(QStringLiteral("11010119900307803X"));
            CCheckMemberDlg dialog;
            dialog.SetNetId(QStringLiteral("M1100002"));
            dialog.SetIdentityInfo(identity);
            dialog.SetMemberInfo(balance);
            shoot(dialog, QStringLiteral("CCheckMemberDlg"), language);
        }
    }
}
