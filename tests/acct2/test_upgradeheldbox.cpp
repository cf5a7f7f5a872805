// The upgrade window's box of the words it held while its row was stored
// is the box of that row: when the row's COMMIT had no answer, the box says
// "being checked", and when the check (on a thread of its own, as the
// online-member check runs it) settles the row while the box is open, the
// outcome takes the place of those words in it; no second box opens.

#include "acct2fixture.h"
#include "forwardedcashier.h"

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/pendingrows.h"
#include "center/dialogs/cashierui.h"
#include "members/upgrade/ndupgradedlg.h"
#include "ui/msgbox/msgboxdlg.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <thread>

using namespace acct2test;

namespace {

QList<CMsgBoxDlg*> openBoxes()
{
    QList<CMsgBoxDlg*> open;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<CMsgBoxDlg*>(w); box && box->isVisible())
            open << box;
    }
    return open;
}

class UpgradeHeldBox : public cashiertest::ThroughCuttingForwarder<AccountDialogTest, 100> {
protected:
    void SetUp() override
    {
        ThroughCuttingForwarder::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(db().exec(QStringLiteral("DELETE FROM memberupgrade")), QString());
        auto n = nomi::center::cashierNeighbours();
        n.desktop = std::make_shared<nomi::center::QtDesktop>();
        nomi::center::setCashierNeighbours(n);
    }
};

} // namespace

TEST_F(UpgradeHeldBox, TheSettledRowTakesThePlaceOfBeingCheckedInTheUpgradesBox)
{
    using dbtest::CuttingForwarder;
    CNDUpgradeDlg dialog;
    dialog.show();
    query(dialog, QStringLiteral("A1000001"));
    auto* combo = static_cast<QComboBox*>(dialog.GetDlgItem(CNDUpgradeDlg::IDC_NEWCLASS));
    combo->setCurrentIndex(combo->findData(kUpgradeClass));
    type(dialog, CNDUpgradeDlg::IDC_REASON, QStringLiteral("老顾客"));
    m_forwarder->stallWhenClientSends(std::string("\x03" "COMMIT"), std::chrono::milliseconds(0),
                                      CuttingForwarder::AfterStall::DeliverAndHoldAnswers);

    QStringList read;
    int mostOpen = 0;
    std::thread pass;
    std::atomic<bool> passEnded = false;
    QElapsedTimer waited;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QList<CMsgBoxDlg*> open = openBoxes();
        mostOpen = std::max(mostOpen, int(open.size()));
        if (open.isEmpty())
            return;
        if (waited.elapsed() > 20000) {
            // Never the outcome in the box: every box is closed, so that
            // the test ends and says what it read.
            for (CMsgBoxDlg* box : open)
                box->GetButton(nomi::ui::IDOK)->click();
            return;
        }
        const QString text = open.first()->GetTextLabel()->text();
        if (read.isEmpty()) {
            read << text; // as it opens: "being checked"
            return;
        }
        if (!pass.joinable()) {
            if (m_dal->GetDBState() != CNomiDAL::DBReachable)
                return;
            pass = std::thread([&] {
                nomi::center::CPendingRows::Complete();
                passEnded = true;
            });
            return;
        }
        if (!passEnded || !text.contains(QStringLiteral("已核实")))
            return;
        read << text;
        open.first()->GetButton(nomi::ui::IDOK)->click();
    });
    waited.start();
    watch.start();
    press(dialog, CNDUpgradeDlg::IDC_UPGRADE);
    ASSERT_TRUE(m_forwarder->stalls() > 0);
    while (read.size() < 2 && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (pass.joinable())
        pass.join();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    watch.stop();

    EXPECT_TRUE(openBoxes().isEmpty());
    EXPECT_EQ(mostOpen, 1);
    ASSERT_EQ(read.size(), 2) << read.join(u'|').toStdString();
    EXPECT_TRUE(read.first().contains(QStringLiteral("正在核实"))) << read.first().toStdString();
    EXPECT_FALSE(read.first().contains(QStringLiteral("已核实"))) << read.first().toStdString();
    EXPECT_TRUE(read.last().contains(QStringLiteral("已核实"))) << read.last().toStdString();
    EXPECT_FALSE(read.last().contains(QStringLiteral("正在核实"))) << read.last().toStdString();
    EXPECT_EQ(centerValue(QStringLiteral("member:1001:class")), kUpgradeClass);
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from memberupgrade")), QStringLiteral("1"));
    EXPECT_EQ(nomi::center::CPendingRows::Count(), 0);
}
