// The password change: at the center, or for a local user in the online
// record and its activemember row (encoded only); refused for a center
// member in local mode; the dialog closes after every attempt; the typed
// password reaches no log.

#include "acct2fixture.h"

#include "core/crypto/crypto.h"
#include "members/password/modifypwddlg.h"

#include <QTest>

using namespace acct2test;

namespace {

constexpr auto kTyped = "Zq7Wx9";
constexpr auto kLocalKey = "0123456789ABCDEF";

// The fixture gives each test one local user, id -5, and one center member. The local user's old
// password stands both in the online record (m_list) and in the activemember table, so a test can
// tell whether a change reached both places, one or neither.
class ModifyPwd : public AccountDialogTest {
protected:
    void SetUp() override
    {
        // A fatal failure or a skip in the base set-up only returns from that function, so it has
        // to be asked for here before the database and the list are used.
        AccountDialogTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(db().exec(QStringLiteral("DELETE FROM activemember")), QString());
        addOnline(-5, QStringLiteral("L0000005"), true);
        addOnline(memberstest::kMember, QStringLiteral("A1000001"), false);
        CActiveMember local;
        ASSERT_TRUE(m_list->FindByMemberId(-5, local));
        // OLDENCODED is a marker, not an encoding: AddOrUpdate puts it into the online record and
        // InsertDbRow into the table.
        local.password = QStringLiteral("OLDENCODED");
        m_list->AddOrUpdate(local, false);
        ASSERT_TRUE(m_list->InsertDbRow(local));
        nomi::core::setMemberPasswordKey(QLatin1String(kLocalKey));
    }
    // GoogleTest runs this even after a set-up that failed. The key is cleared first because it is
    // set through a free function and would otherwise outlast the test; the base goes last because
    // m_localMode comes from it.
    void TearDown() override
    {
        nomi::core::setMemberPasswordKey(QString());
        // A set-up that failed early made no local-mode link.
        if (m_localMode)
            m_localMode->SetLocalModeState(0);
        AccountDialogTest::TearDown();
    }
    // Reads the table itself and not m_list, so a change that stopped at the online record is
    // noticed.
    QString localRowPassword() { return db().scalar(QStringLiteral("select password from activemember where memberId = -5")); }
};

// Types the new password, presses the button and waits for the dialog to
// close; true when it closed with IDCANCEL.
bool changeAndClose(CModifyPwdDlg& dialog, const QString& password)
{
    static_cast<QLineEdit*>(dialog.GetDlgItem(CModifyPwdDlg::IDC_NEWPWD))->setText(password);
    // Qt ignores click() on a disabled button; the wait below then runs its full 10 seconds and
    // the function returns false.
    static_cast<QAbstractButton*>(dialog.GetDlgItem(1))->click();
    // The dialog ends itself shortly after the attempt (a one-shot timer).
    (void)QTest::qWaitFor([&dialog] { return !dialog.isVisible(); }, 10000);
    // The wait's own result is dropped because visibility is asked again here. IDCANCEL is
    // expected after a success and a refusal alike, so the outcome has to be read from the message
    // box.
    return !dialog.isVisible() && dialog.result() == nomi::ui::IDCANCEL;
}

} // namespace

TEST_F(ModifyPwd, ChangeAttempts)
{
    // Encoded while the key from SetUp is in place, as the last case removes it. It must not be
    // empty: every log line contains the empty string, and the log check below would fail on each.
    const QString encoded = nomi::core::EncodeMemberPassword(QLatin1String(kTyped));
    ASSERT_FALSE(encoded.isEmpty());
    struct Case {
        const char* name;
        // 0 is normal running at the center, 1 local mode, 2 recovery.
        int state;
        const char* account;
        bool memberKey;
        int resetPwdStatus; // forced status; 0: the center's own answer
        const char* box;
        int resetPwdRequests;
        bool rowChanged;
    };
    // A forced status 15 still counts one request, since the center is asked and refuses. The
    // local user's cases count none, with the row as proof of the change; the last two cases
    // neither ask the center nor touch the row.
    const QList<Case> cases = {
        {"center member", 0, "A1000001", true, 0, "密码修改成功！", 1, false},
        {"center refuses", 0, "A1000001", true, 15, "修改密码失败", 1, false},
        {"local user in local mode", 1, "L0000005", true, 0, "密码修改成功！", 0, true},
        {"local user in recovery", 2, "L0000005", true, 0, "密码修改成功！", 0, true},
        {"center member in local mode", 1, "A1000001", true, 0, "断网情况下，不允许中心用户修改密码", 0, false},
        {"local user without a member key", 1, "L0000005", false, 0, "修改密码失败", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both copies go back to the marker before each case. Without this the recovery case would
        // find the password left by the local-mode case and pass even if it wrote nothing.
        ASSERT_EQ(db().exec(QStringLiteral("update activemember set password = 'OLDENCODED' where memberId = -5")),
                  QString());
        m_list->UpdateIfPresent(-5, [](CActiveMember& m) { m.password = QStringLiteral("OLDENCODED"); }, false);
        nomi::core::setMemberPasswordKey(c.memberKey ? QLatin1String(kLocalKey) : QString());
        if (c.resetPwdStatus)
            m_sim->setStatus(QStringLiteral("ResetPwd"), c.resetPwdStatus);
        m_localMode->SetLocalModeState(c.state);
        // The count runs on across the cases, so each compares the difference.
        const int before = requests("ResetPwd");

        // The answerer and the log stand before the dialog is made, so they cover its whole life.
        MessageBoxAnswerer boxes;
        LogLines log;
        CModifyPwdDlg dialog;
        dialog.show();
        EXPECT_FALSE(enabled(dialog, 1));
        query(dialog, QLatin1String(c.account));
        EXPECT_TRUE(enabled(dialog, 1));
        EXPECT_TRUE(changeAndClose(dialog, QLatin1String(kTyped)));
        // The forced status and the mode are undone before the checks, so they don't carry over
        // into the next case.
        m_sim->resetSwitches();
        m_localMode->SetLocalModeState(0);

        EXPECT_EQ(boxes.texts, QStringList{QString::fromUtf8(c.box)});
        EXPECT_EQ(requests("ResetPwd") - before, c.resetPwdRequests);
        EXPECT_EQ(localRowPassword(), c.rowChanged ? encoded : QStringLiteral("OLDENCODED"));
        CActiveMember local;
        ASSERT_TRUE(m_list->FindByMemberId(-5, local));
        EXPECT_EQ(local.password, c.rowChanged ? encoded : QStringLiteral("OLDENCODED"));
        for (const QString& line : log.lines()) {
            EXPECT_FALSE(line.contains(QLatin1String(kTyped))) << line.toStdString();
            EXPECT_FALSE(line.contains(encoded)) << line.toStdString();
        }
    }
    // The center took the one change it accepted.
    EXPECT_EQ(m_sim->acceptedCount(QStringLiteral("ResetPwd"), QStringLiteral("1001")), 1);
}

// One dialog serves three queries in turn, so each must replace what the one before it showed and
// enabled.
TEST_F(ModifyPwd, ShowsTheMemberAndMarksALocalUser)
{
    CModifyPwdDlg dialog;
    dialog.show();
    query(dialog, QStringLiteral("A1000001"));
    EXPECT_EQ(shown(dialog, 1031), QStringLiteral("wangxm"));
    EXPECT_EQ(shown(dialog, CModifyPwdDlg::IDC_MEMBERNO), QStringLiteral("1001"));
    EXPECT_EQ(shown(dialog, CModifyPwdDlg::IDC_PERSONALID), QStringLiteral("110101199001011234"));
    EXPECT_EQ(shown(dialog, CModifyPwdDlg::IDC_USERCLASS), QStringLiteral("会员"));
    EXPECT_EQ(shown(dialog, CModifyPwdDlg::IDC_BALANCE), QStringLiteral("121.50"));

    m_localMode->SetLocalModeState(1);
    query(dialog, QStringLiteral("L0000005"));
    EXPECT_EQ(shown(dialog, CModifyPwdDlg::IDC_MEMBERNO), QStringLiteral("-5,本地用户"));
    EXPECT_TRUE(enabled(dialog, 1));

    // An account nobody holds leaves nothing to change.
    m_localMode->SetLocalModeState(0);
    query(dialog, QStringLiteral("NOBODY01"));
    EXPECT_FALSE(enabled(dialog, 1));
    EXPECT_FALSE(enabled(dialog, CModifyPwdDlg::IDC_NEWPWD));
    EXPECT_TRUE(tipText(dialog).contains(QStringLiteral("此账号未注册！")));
}

// Guards against a local user remembered from the first query: the change must reach the center
// for 1001 and leave the row of -5 alone.
TEST_F(ModifyPwd, ALocalUserFoundEarlierIsNotTheOneChangedAfterAnotherQuery)
{
    MessageBoxAnswerer boxes;
    CModifyPwdDlg dialog;
    dialog.show();
    // Recovery is the state that fits here: the first query finds the local user in the list and
    // the second still goes to the center, where local mode would refuse a center member's change.
    m_localMode->SetLocalModeState(2);
    query(dialog, QStringLiteral("L0000005")); // recovery: the local user from the list
    query(dialog, QStringLiteral("A1000001")); // a center member: to the center
    EXPECT_EQ(shown(dialog, CModifyPwdDlg::IDC_MEMBERNO), QStringLiteral("1001"));
    EXPECT_TRUE(changeAndClose(dialog, QLatin1String(kTyped)));

    EXPECT_EQ(m_sim->acceptedCount(QStringLiteral("ResetPwd"), QStringLiteral("1001")), 1);
    EXPECT_EQ(localRowPassword(), QStringLiteral("OLDENCODED"));
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("密码修改成功！")});
}
