// A window's box that says the words it held while it worked is the box of
// the row being checked among them: the row's outcome takes the place of
// "being checked" in it, whether the pass settles the row while the box is
// open or had settled it before the box opened, and no second box opens
// over it. The sale window's box over the desk's own desktop, with the pass
// on a thread of its own as the online-member check runs it.

#include "forwardedcashier.h"
#include "goodsdialogstest.h"
#include "shots.h"

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/pendingrows.h"
#include "center/dialogs/cashierui.h"
#include "ui/msgbox/msgboxdlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <thread>

namespace {

// The message boxes on the screen.
QList<CMsgBoxDlg*> openBoxes()
{
    QList<CMsgBoxDlg*> open;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<CMsgBoxDlg*>(w); box && box->isVisible())
            open << box;
    }
    return open;
}

// A box's text as the label shows it, on one line (the box wraps its lines).
QString flat(const QString& text)
{
    return QString(text).remove(u'\r').remove(u'\n').remove(u' ');
}

void settle(int rounds = 10)
{
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The sale page over a forwarder that can keep a COMMIT's answer from the
// desk, and the desk's own desktop (its boxes on the screen).
class HeldBoxTest : public cashiertest::ThroughCuttingForwarder<GoodsTest, 100> {
protected:
    void SetUp() override
    {
        ThroughCuttingForwarder::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        auto n = nomi::center::cashierNeighbours();
        n.desktop = std::make_shared<nomi::center::QtDesktop>();
        nomi::center::setCashierNeighbours(n);
    }
};

} // namespace

// A sale whose rows' COMMIT had no answer: the sale window's one box says
// the sale and "being checked"; while it is open the pass (on its own
// thread) settles the row, and the box says the outcome in place of "being
// checked", beside the sale's own words. The cashier reads it and presses
// OK: no second box opens, then or later. In both languages.
TEST_F(HeldBoxTest, TheSettledOutcomeTakesThePlaceOfBeingCheckedInTheSaleWindowsBox)
{
    using dbtest::CuttingForwarder;
    CJXCSellDlg* page = openSellPage();
    ASSERT_TRUE(page);
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        ASSERT_TRUE(shots::LoadLanguage(language));
        const QString checkedWord = language == shots::Chinese ? QStringLiteral("已核实") : QStringLiteral("Checked:");
        addByCode(page, QStringLiteral("COLA"), 2);
        m_forwarder->stallWhenClientSends(std::string("\x03" "COMMIT"), std::chrono::milliseconds(0),
                                          CuttingForwarder::AfterStall::DeliverAndHoldAnswers);

        QStringList read;
        int mostOpen = 0;
        std::thread pass;
        std::atomic<bool> passEnded = false;
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const QList<CMsgBoxDlg*> open = openBoxes();
            mostOpen = std::max(mostOpen, int(open.size()));
            if (open.isEmpty())
                return;
            const QString text = open.first()->GetTextLabel()->text();
            if (read.isEmpty()) {
                // The box as it opens: the sale and "being checked".
                read << text;
                return;
            }
            if (!pass.joinable()) {
                // The server answers again: the pass runs beside the box.
                if (m_dal->GetDBState() != CNomiDAL::DBReachable)
                    return;
                pass = std::thread([&] {
                    nomi::center::CPendingRows::Complete();
                    passEnded = true;
                });
                return;
            }
            if (!passEnded || !text.contains(checkedWord))
                return;
            read << text;
            picture(open.first(), QStringLiteral("goods"), QStringLiteral("sale-settled-in-its-box"), language);
            open.first()->GetButton(nomi::ui::IDOK)->click();
        });
        watch.start();
        page->OnCheckout();
        ASSERT_TRUE(m_forwarder->stalls() > 0);
        QElapsedTimer waited;
        waited.start();
        while (read.size() < 2 && waited.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (pass.joinable())
            pass.join();
        // Whatever the pass or the window still had to say has been said.
        settle();
        watch.stop();
        EXPECT_TRUE(openBoxes().isEmpty());
        ASSERT_EQ(read.size(), 2);
        EXPECT_EQ(mostOpen, 1);
        EXPECT_TRUE(flat(read.first()).startsWith(flat(LoadText(607)))) << read.first().toStdString();
        const QString checkingWord = language == shots::Chinese ? QStringLiteral("正在核实") : QStringLiteral("not known yet");
        EXPECT_TRUE(read.first().contains(checkingWord)) << read.first().toStdString();
        EXPECT_FALSE(read.first().contains(checkedWord)) << read.first().toStdString();
        // The last word: the sale and its row stored, nothing "being checked".
        const QString last = read.last();
        EXPECT_TRUE(flat(last).startsWith(flat(LoadText(607)))) << last.toStdString();
        EXPECT_TRUE(last.contains(checkedWord)) << last.toStdString();
        EXPECT_FALSE(last.contains(checkingWord)) << last.toStdString();
        EXPECT_EQ(nomi::center::CPendingRows::Count(), 0);
    }
    EXPECT_EQ(cell(QStringLiteral("select count(*) from retailvoucher")), QStringLiteral("2"));
    ASSERT_TRUE(shots::LoadLanguage(shots::Chinese));
}

// The outcome told before the window's box opens (the pass was quicker
// than the window): the box says the outcome in place of the row's
// "being checked" words, and the window's own words stay.
TEST_F(HeldBoxTest, AnOutcomeToldBeforeTheBoxOpensStandsInItsPlace)
{
    nomi::center::QtDesktop desktop;
    const QString row = QStringLiteral("retail|V0001|7");
    const QString checking = QStringLiteral("正在核实：销售 V0001 是否已写入网吧数据库，请不要重复这次操作。");
    const QString outcome = QStringLiteral("已核实：销售 V0001 已写入网吧数据库。");
    QStringList read;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QList<CMsgBoxDlg*> open = openBoxes();
        if (open.isEmpty())
            return;
        read << open.first()->GetTextLabel()->text();
        open.first()->GetButton(nomi::ui::IDOK)->click();
    });
    watch.start();
    const auto waitForABox = [&] {
        QElapsedTimer waited;
        waited.start();
        while (read.isEmpty() && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        settle();
    };
    // The outcome's own box, read and closed.
    desktop.RowBox(row, outcome, true);
    waitForABox();
    ASSERT_EQ(read.size(), 1);
    read.clear();
    desktop.HeldBox(QStringLiteral("购物成功!\n\n") + checking, {{row, checking, false}});
    waitForABox();
    watch.stop();
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(flat(read.first()), flat(QStringLiteral("购物成功!") + outcome));
}
