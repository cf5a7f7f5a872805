// The points exchange: the entries wait for a member, an exchange the
// center takes shows the points left, one it refuses says why (613), and
// a quantity or point count below 1 is refused before anything is sent.

#include "acct2fixture.h"

#include "members/upgrade/ndpointexchangedlg.h"

using namespace acct2test;

namespace {

using PointExchange = AccountDialogTest;

} // namespace

// Control 1 is the exchange button. It and the three entries are checked together before and after
// the query, so none may open early or stay shut.
TEST_F(PointExchange, EntriesWaitForAMember)
{
    CNDPointExchangeDlg dialog;
    dialog.show();
    // The casts give the braced list a single element type, which the loop needs.
    for (int id : {1, int(CNDPointExchangeDlg::IDC_ARTICLE), int(CNDPointExchangeDlg::IDC_QUANTITY),
                   int(CNDPointExchangeDlg::IDC_POINTNEEDED)})
        EXPECT_FALSE(enabled(dialog, id)) << id;
    query(dialog, QStringLiteral("A1000001"));
    for (int id : {1, int(CNDPointExchangeDlg::IDC_ARTICLE), int(CNDPointExchangeDlg::IDC_QUANTITY),
                   int(CNDPointExchangeDlg::IDC_POINTNEEDED)})
        EXPECT_TRUE(enabled(dialog, id)) << id;
    // 300 is the member's starting balance, on which the cases of the next test build.
    EXPECT_EQ(shown(dialog, CNDPointExchangeDlg::IDC_POINTS), QStringLiteral("300"));
    EXPECT_EQ(shown(dialog, CNDPointExchangeDlg::IDC_QUANTITY), QStringLiteral("1"));
    EXPECT_EQ(shown(dialog, CNDPointExchangeDlg::IDC_POINTNEEDED), QStringLiteral("0"));
}

// The center keeps its points from case to case, so the one exchange that spends any stands last
// and the others all start from 300.
TEST_F(PointExchange, Exchanges)
{
    struct Case {
        const char* name;
        const char* quantity;
        const char* point;
        bool sent;
        const char* tip;  // part of the balloon
        int tipControl;
        qint64 pointsLeft;
    };
    // The points entered are the total, not a price per piece: quantity 2 with 100 points leaves
    // 300 - 100 = 200. With 1000 points the window sends the request and the center refuses it, so
    // the balance stays at 300.
    const QList<Case> cases = {
        {"quantity 0", "0", "100", false, "输入错误，请检查！", CNDPointExchangeDlg::IDC_QUANTITY, 300},
        {"quantity empty", "", "100", false, "输入错误，请检查！", CNDPointExchangeDlg::IDC_QUANTITY, 300},
        {"points 0", "1", "0", false, "输入错误，请检查！", CNDPointExchangeDlg::IDC_POINTNEEDED, 300},
        {"too few points", "1", "1000", true, "积分兑换失败! 原因: ", 1, 300},
        {"exchanged", "2", "100", true, "积分兑换成功", 1, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = requests("UsePoint");
        // A new dialog for each case, so a balloon left by the last one can't satisfy the checks.
        CNDPointExchangeDlg dialog;
        dialog.show();
        query(dialog, QStringLiteral("A1000001"));
        type(dialog, CNDPointExchangeDlg::IDC_ARTICLE, QStringLiteral("可乐"));
        type(dialog, CNDPointExchangeDlg::IDC_QUANTITY, QLatin1String(c.quantity));
        type(dialog, CNDPointExchangeDlg::IDC_POINTNEEDED, QLatin1String(c.point));
        press(dialog, 1);

        EXPECT_EQ(requests("UsePoint") - before, c.sent ? 1 : 0);
        EXPECT_TRUE(tipText(dialog).contains(QString::fromUtf8(c.tip))) << tipText(dialog).toStdString();
        EXPECT_TRUE(tipAt(dialog, c.tipControl));
        // The balance is compared at the center and in the window, so a display that was not
        // refreshed after the exchange fails too.
        EXPECT_EQ(centerValue(QStringLiteral("member:1001:points")), c.pointsLeft);
        EXPECT_EQ(shown(dialog, CNDPointExchangeDlg::IDC_POINTS), QString::number(c.pointsLeft));
    }
}
