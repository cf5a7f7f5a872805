// The account-name change: the length rule, a name already taken, a
// change the center refuses (the online record keeps its account) and one
// it takes (the online record and its row move to the new account).

#include "acct2fixture.h"

#include "members/netid/dlgchangenetid.h"

using namespace acct2test;
using memberstest::kMember;

namespace {

class ChangeNetId : public AccountDialogTest {
protected:
    void SetUp() override
    {
        AccountDialogTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(db().exec(QStringLiteral("DELETE FROM activemember")), QString());
        addOnline(kMember, QStringLiteral("A1000001"), false);
    }
    QString onlineNetId() const
    {
        CActiveMember m;
        return m_list->FindByMemberId(kMember, m) ? m.netId : QString();
    }
};

} // namespace

TEST_F(ChangeNetId, QueryShowsTheAccount)
{
    CDlgChangeNetId dialog;
    dialog.show();
    EXPECT_FALSE(enabled(dialog, CDlgChangeNetId::IDC_CHANGE));
    query(dialog, QStringLiteral("A1000001"));
    EXPECT_EQ(requests("IDMemberInfoNew"), 1);
    EXPECT_EQ(requests("IDCheckCard"), 0);
    EXPECT_EQ(shown(dialog, 1031), QStringLiteral("wangxm"));
    EXPECT_EQ(shown(dialog, CDlgChangeNetId::IDC_MEMBERNO), QStringLiteral("1001"));
    EXPECT_EQ(shown(dialog, CDlgChangeNetId::IDC_BALANCE), QStringLiteral("121.50"));
    EXPECT_TRUE(enabled(dialog, CDlgChangeNetId::IDC_CHANGE));

    query(dialog, QStringLiteral("NOBODY01"));
    EXPECT_TRUE(tipText(dialog).contains(QStringLiteral("此账号未注册！")));
    EXPECT_TRUE(shown(dialog, 1031).isEmpty());
    EXPECT_FALSE(enabled(dialog, CDlgChangeNetId::IDC_CHANGE));
}

TEST_F(ChangeNetId, Changes)
{
    struct Case {
        const char* name;
        const char* newNetId;
        const char* password;
        const char* tip;        // part of the balloon
        int tipControl;
        bool checked;           // the new name went to IDCheckCard
        bool replaced;          // CardReplace was sent
        bool moved;             // the center and the online record have the new account
    };
    const QList<Case> cases = {
        {"5 characters", "ABCDE", kMemberPassword, "账号必须为6到20个数字或字母。", CDlgChangeNetId::IDC_NEWNETID, false, false,
         false},
        {"21 characters", "ABCDEFGHIJKLMNOPQRSTU", kMemberPassword, "账号必须为6到20个数字或字母。",
         CDlgChangeNetId::IDC_NEWNETID, false, false, false},
        {"taken", "T0000001", kMemberPassword, "此账号已注册！", CDlgChangeNetId::IDC_NEWNETID, true, false, false},
        {"a character outside GBK", "ABC䶮EF", kMemberPassword, "存不下的字符：䶮", CDlgChangeNetId::IDC_NEWNETID, false,
         false, false},
        {"6 characters, wrong password", "ABCDEF", "Wr0ngPw", nullptr, CDlgChangeNetId::IDC_CHANGE, true, true, false},
        {"20 characters", "ABCDEFGHIJKLMNOPQRST", kMemberPassword, nullptr, CDlgChangeNetId::IDC_CHANGE, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString oldNetId = onlineNetId();
        const int checks = requests("IDCheckCard"), replaces = requests("IDCardReplace");
        LogLines log;
        CDlgChangeNetId dialog;
        dialog.show();
        query(dialog, oldNetId);
        type(dialog, CDlgChangeNetId::IDC_OLDPWD, QLatin1String(c.password));
        type(dialog, CDlgChangeNetId::IDC_NEWNETID, QString::fromUtf8(c.newNetId));
        press(dialog, CDlgChangeNetId::IDC_CHANGE);

        EXPECT_EQ(requests("IDCheckCard") - checks, c.checked ? 1 : 0);
        EXPECT_EQ(requests("IDCardReplace") - replaces, c.replaced ? 1 : 0);
        EXPECT_TRUE(tipAt(dialog, c.tipControl));
        if (c.tip)
            EXPECT_TRUE(tipText(dialog).contains(QString::fromUtf8(c.tip))) << tipText(dialog).toStdString();
        EXPECT_EQ(onlineNetId(), c.moved ? QString::fromUtf8(c.newNetId) : oldNetId);
        // A change the center took leaves the button off until the next query.
        EXPECT_EQ(enabled(dialog, CDlgChangeNetId::IDC_CHANGE), !c.moved);
        for (const QString& line : log.lines())
            EXPECT_FALSE(line.contains(QLatin1String(c.password))) << line.toStdString();
    }
    // The center answers the new name with the member, and the row moved.
    CCheckCardMethod check;
    check.SetSerialNum(QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
    m_cashier->IDCheckCard(check);
    EXPECT_EQ(check.GetMemberId(), kMember);
    ASSERT_TRUE(m_list->WaitForDbWork(std::chrono::seconds(10))); // the list's rows are written by its worker
    EXPECT_EQ(db().scalar(QStringLiteral("select netId from activemember where memberId = ?"), {kMember}),
              QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
}
