// CMergeMemberDlg: each side queried by its own edit without touching the
// other, Enter in the password edit merging, the center's refusal, a merge
// that zeros the merged side, re-queries the main side and takes the
// merged member off the online list, and the merges refused before the
// center is asked (a side not queried, one member on both sides).

#include "acct1fixture.h"

#include "center/commands/commands.h"
#include "center/link/centerenv.h"
#include "members/merge/mergememberdlg.h"

#include <QLabel>
#include <QLineEdit>

using namespace acct1test;

namespace {

// query() goes through the edit and the Enter key and waits for the center's request, while
// merge() calls the handler directly. Enter in the password edit is therefore exercised by the
// last test alone.
class MergeDialog : public Acct1Test {
protected:
    // Types the account into the side's edit and presses Enter there.
    void query(CMergeMemberDlg& dialog, int side, const QString& account)
    {
        const int edit = side == CMergeMemberDlg::Main ? int(CMergeMemberDlg::IDC_NETID)
                                                       : int(CMergeMemberDlg::IDC_NETID_MERGED);
        // Read before Enter because the count runs on through the test: after two queries it is 2,
        // and the wait below ends at 3. Read after Enter, it could already include the new
        // request, and the wait would run out.
        const int before = requests("IDCheckCard");
        typeInto(&dialog, edit, account);
        pressEnter(&dialog, edit);
        // A failed ASSERT returns from this helper and not from the test, which goes on with the
        // failure recorded.
        ASSERT_TRUE(waitFor([&] { return requests("IDCheckCard") > before; }));
    }
    void merge(CMergeMemberDlg& dialog, const QString& password)
    {
        typeInto(&dialog, CMergeMemberDlg::IDC_PASSWORD, password);
        // Nothing is waited for afterwards. The tests read the request count and the balloon
        // straight away, so they rely on the exchange with the center being over when this
        // returns.
        dialog.OnMerge();
    }
};

} // namespace

TEST_F(MergeDialog, EachSideIsQueriedByItsOwnEdit)
{
    CMergeMemberDlg dialog;
    dialog.show();
    query(dialog, CMergeMemberDlg::Main, QStringLiteral("A1000001"));
    // A copy, not a reference, so the checks in the loop compare the dialog with what it held
    // before the other side was queried.
    const CMergeMemberDlg::SideInfo main = dialog.MainSide();
    EXPECT_EQ(main.memberId, QStringLiteral("1001"));
    EXPECT_EQ(main.name, QStringLiteral("wangxm(女)"));
    EXPECT_EQ(main.cash, QStringLiteral("120.00"));
    EXPECT_EQ(main.withPresent, QStringLiteral("0.50"));
    EXPECT_EQ(main.present, QStringLiteral("1.00"));
    // The total is the sum of the three amounts above: 120.00 + 0.50 + 1.00 = 121.50.
    EXPECT_EQ(main.total, QStringLiteral("121.50"));
    EXPECT_EQ(main.className, QStringLiteral("会员"));
    EXPECT_EQ(main.cardId, QStringLiteral("2001"));
    EXPECT_TRUE(dialog.MergedSide().memberId.isEmpty());

    // The unregistered account has to come last: the checks after the loop show that the data of
    // M1100002 was cleared, which means something only if that member was there before.
    for (const char* account : {"M1100001", "M1100002", "NOBODY99"}) {
        SCOPED_TRACE(account);
        query(dialog, CMergeMemberDlg::Merged, QLatin1String(account));
        EXPECT_EQ(dialog.MainSide().memberId, main.memberId);
        EXPECT_EQ(dialog.MainSide().name, main.name);
        EXPECT_EQ(dialog.MainSide().total, main.total);
        EXPECT_EQ(dialog.MainSide().netId, main.netId);
    }
    // The account not registered leaves nothing of the member before.
    EXPECT_TRUE(dialog.MergedSide().memberId.isEmpty());
    EXPECT_TRUE(dialog.MergedSide().name.isEmpty());
    // The account stays as typed even though the query found no member, so an empty memberId, not
    // an empty netId, marks a side without a member.
    EXPECT_EQ(dialog.MergedSide().netId, QStringLiteral("NOBODY99"));
    EXPECT_TRUE(tipText(dialog).contains(QStringLiteral("此账号未注册！")));
    EXPECT_TRUE(tipAt(dialog, CMergeMemberDlg::IDC_NETID_MERGED));

    // Now the other direction: the merged side is filled first, then the main side changes from
    // 1001 to 1101 while the merged side must stay at 1102.
    query(dialog, CMergeMemberDlg::Merged, QStringLiteral("M1100002"));
    const CMergeMemberDlg::SideInfo merged = dialog.MergedSide();
    EXPECT_EQ(merged.memberId, QStringLiteral("1102"));
    query(dialog, CMergeMemberDlg::Main, QStringLiteral("M1100001"));
    EXPECT_EQ(dialog.MainSide().memberId, QStringLiteral("1101"));
    EXPECT_EQ(dialog.MergedSide().memberId, merged.memberId);
    EXPECT_EQ(dialog.MergedSide().name, merged.name);
    EXPECT_EQ(dialog.MergedSide().total, merged.total);
    // The shown edits hold the accounts of their sides.
    EXPECT_EQ(static_cast<QLineEdit*>(dialog.GetDlgItem(CMergeMemberDlg::IDC_NETID))->text(), QStringLiteral("M1100001"));
    EXPECT_EQ(static_cast<QLineEdit*>(dialog.GetDlgItem(CMergeMemberDlg::IDC_NETID_MERGED))->text(),
              QStringLiteral("M1100002"));
}

TEST_F(MergeDialog, RefusedBeforeTheCenterIsAsked)
{
    struct Case {
        const char* name;
        const char* main;   // null: not queried
        const char* merged; // null: not queried
    };
    const Case cases[] = {
        {"nothing queried", nullptr, nullptr},
        {"main side not queried", nullptr, "M1100002"},
        {"merged side not queried", "A1000001", nullptr},
        {"merged side not registered", "A1000001", "NOBODY99"},
        {"the same member", "M1100002", "M1100002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case, so a side queried in one case cannot count as queried in the
        // next.
        CMergeMemberDlg dialog;
        dialog.show();
        // Empties the main edit without pressing Enter, so this makes no query. Where main is
        // null, the edit is still empty when the merge is tried.
        typeInto(&dialog, CMergeMemberDlg::IDC_NETID, QString());
        if (c.main)
            query(dialog, CMergeMemberDlg::Main, QLatin1String(c.main));
        if (c.merged)
            query(dialog, CMergeMemberDlg::Merged, QLatin1String(c.merged));
        // The last test merges successfully with this password, so the refusal here comes from the
        // sides and not from the password.
        merge(dialog, QStringLiteral("abcd"));
        // Compared with 0 and not with an earlier count, since none of the cases may send the
        // request.
        EXPECT_EQ(requests("IDMergeMember"), 0);
        EXPECT_TRUE(tipText(dialog).endsWith(QStringLiteral("输入错误，请检查！"))) << tipText(dialog).toStdString();
        EXPECT_TRUE(tipAt(dialog, nomi::ui::IDOK));
    }
    EXPECT_EQ(centerField(kLi, QStringLiteral("serailNum")), QStringLiteral("M1100002"));
}

TEST_F(MergeDialog, WrongPasswordChangesNothing)
{
    CMergeMemberDlg dialog;
    dialog.show();
    query(dialog, CMergeMemberDlg::Main, QStringLiteral("M1100001"));
    query(dialog, CMergeMemberDlg::Merged, QStringLiteral("M1100002"));
    const auto main = dialog.MainSide();
    const auto merged = dialog.MergedSide();
    merge(dialog, QStringLiteral("wrong"));
    // Unlike the cases refused earlier, this merge does reach the center, and it is the center's
    // answer that puts the balloon on the button.
    EXPECT_EQ(requests("IDMergeMember"), 1);
    EXPECT_FALSE(tipText(dialog).isEmpty());
    EXPECT_TRUE(tipAt(dialog, nomi::ui::IDOK));
    EXPECT_EQ(dialog.MainSide().total, main.total);
    EXPECT_EQ(dialog.MergedSide().total, merged.total);
    // The center counts in hundredths: 2000 here is 20.00 in the dialog. Both sides are read at
    // the center too, because unchanged texts in the dialog alone would not show that no money
    // moved.
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:1102:cash")), 2000);
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:1101:cash")), 3000);
}

TEST_F(MergeDialog, EnterInThePasswordMergesAndTheMergedMemberLeaves)
{
    // The member to be merged is put on the online list first; otherwise the check that it has
    // left the list would pass without any removal.
    addOnline(kLi, QStringLiteral("M1100002"), false);
    QStringList centerLines;
    // The second function answers true for every option, so no option's lines are kept out of the
    // password search at the end.
    nomi::center::setCenterLogSink([&centerLines](quint32, const QString& line) { centerLines << line; }, [](quint32) { return true; });

    CMergeMemberDlg dialog;
    dialog.show();
    query(dialog, CMergeMemberDlg::Main, QStringLiteral("M1100001"));
    query(dialog, CMergeMemberDlg::Merged, QStringLiteral("M1100002"));
    ASSERT_EQ(dialog.MainSide().total, QStringLiteral("33.00"));
    const auto merged = dialog.MergedSide();
    const int refreshes = m_terminals->refreshes;

    typeInto(&dialog, CMergeMemberDlg::IDC_PASSWORD, QStringLiteral("abcd"));
    pressEnter(&dialog, CMergeMemberDlg::IDC_PASSWORD);
    ASSERT_TRUE(waitFor([&] { return requests("IDMergeMember") == 1; }));

    // The center moved the money; the main side shows it, queried again.
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:1101:cash")), 5000);
    // The center holds -1 for the merged member while the dialog shows 0.00, so the two are
    // checked separately.
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:1102:cash")), -1);
    // 33.00 + 20.00 = 53.00: the cash went from 3000 to 5000, and the 3.00 of the total that is
    // not cash stayed.
    EXPECT_EQ(dialog.MainSide().total, QStringLiteral("53.00"));
    // The test's own last query was for the merged side, so Main here shows that the dialog made
    // another query itself.
    EXPECT_EQ(dialog.CurrentSide(), CMergeMemberDlg::Main);
    EXPECT_FALSE(tipText(dialog).isEmpty());
    // The merged side: its amounts 0.00, the rest as it was.
    for (const QString& amount : {dialog.MergedSide().cash, dialog.MergedSide().withPresent,
                                  dialog.MergedSide().present, dialog.MergedSide().total})
        EXPECT_EQ(amount, QStringLiteral("0.00"));
    EXPECT_EQ(dialog.MergedSide().name, merged.name);
    EXPECT_EQ(dialog.MergedSide().memberId, merged.memberId);
    EXPECT_EQ(dialog.MergedSide().netId, merged.netId);
    EXPECT_EQ(static_cast<QLabel*>(dialog.GetDlgItem(CMergeMemberDlg::IDC_TOTAL_MERGED))->text(),
              QStringLiteral("0.00"));
    // Off the online list, and the views reload.
    CActiveMember online;
    EXPECT_FALSE(m_list->FindByMemberId(kLi, online));
    EXPECT_GT(m_terminals->refreshes, refreshes);

    // The typed password reached no log line, clear or encoded.
    CMergeMemberMethod sample;
    // The encoded form is taken from the message class itself, so the search follows the encoding
    // if that changes. The size check guards against searching for something that is not the
    // encoded password.
    sample.SetPassword(QStringLiteral("abcd"));
    const QString encoded = sample.GetParam(QStringLiteral("Password"));
    ASSERT_EQ(encoded.size(), 16);
    // With no lines captured, the loop would check nothing and still pass.
    ASSERT_FALSE(centerLines.isEmpty());
    for (const QString& line : std::as_const(centerLines)) {
        EXPECT_FALSE(line.contains(encoded)) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("abcd"))) << line.toStdString();
    }
}
