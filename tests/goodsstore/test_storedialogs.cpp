// The stock-in page and the stock-taking window on the offscreen platform
// against the simulated center and the test's own database.

#include "goodspagetest.h"
#include "memberdialogfixture.h"

#include "center/cashier/pendingrows.h"
#include "core/text/stringcontainer.h"
#include "goods/jxccommoditydlg.h"
#include "goods/jxcmaindlg.h"
#include "goods/store/jxcstoredlg.h"
#include "goods/store/storedlg.h"
#include "ui/base/controlid.h"
#include "ui/controls/groupedgrid.h"
#include "ui/dialogs/balloontip.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

using namespace nomi::ui;
using namespace goodstest;

// Alice logged in (on duty where a test says so); COLA counted in boxes of
// 24, JUICE with a multiple of 0 in the data, NEWC without a store row.
class StoreTest : public goodstest::GoodsPageTest {
protected:
    void SetUp() override
    {
        MemberDialogTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(loadGoods({
                 "insert into commoditygroup values ('G1', '饮料', ''), ('G2', '零食', '')",
                 "insert into commodityunit values ('U1', '瓶'), ('U2', '箱')",
                 "insert into commodity (commodityCode, commodityName, groupId, barCode, storeUnit, retailUnit, "
                 "unitMultiple, contractPrice) values "
                 "('COLA', '可乐', 'G1', 'COLA', 'U2', 'U1', 24, 4800), "
                 "('JUICE', '橙汁', 'G1', 'JUICE', 'U2', 'U1', 0, 300), "
                 "('NEWC', '新品', 'G2', 'NEWC', 'U2', 'U1', 1, 150)",
                 "insert into retailprice values ('COLA', 250, 0), ('JUICE', 300, 0), ('NEWC', 200, 0)",
                 "insert into storetotal (storeId, commodityCode, remainQuantity) values "
                 "(1, 'COLA', 48), (1, 'JUICE', 0)",
             }));
        m_rights->SetRights(QStringLiteral("NOMIP_STOREIN"), 0);
    }
    QString stock(const char* code)
    {
        return db().scalar(QStringLiteral("select group_concat(remainQuantity) from storetotal "
                                          "where storeId = 1 and commodityCode = '%1'")
                               .arg(QLatin1String(code)));
    }
    std::unique_ptr<CJXCStoreDlg> page()
    {
        auto p = std::make_unique<CJXCStoreDlg>();
        p->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(p.get()));
        p->SetSelectionRunner([](CJXCCommoditySelDlg&) { return false; });
        return p;
    }
    static void find(CJXCStoreDlg& p, const QString& code)
    {
        p.OnEnterTimer();
        type(&p, CJXCStoreDlg::IDC_CODE, code);
        p.OnFind();
    }
    static void add(CJXCStoreDlg& p, const QString& code, const QString& price, int quantity, int retail = 0)
    {
        find(p, code);
        type(&p, CJXCStoreDlg::IDC_PRICE, price);
        type(&p, CJXCStoreDlg::IDC_QUANTITY, QString::number(quantity));
        type(&p, CJXCStoreDlg::IDC_RETAIL_QUANTITY, QString::number(retail));
        p.OnAdd();
    }
    int storeIns() const { return m_sim->requestCount(QStringLiteral("StoreIn")); }
};

TEST_F(StoreTest, FindCountsBoxesAndBottlesAndTakesMultipleZeroAsOne)
{
    ASSERT_TRUE(onDuty());
    auto p = page();
    find(*p, QStringLiteral("OLA"));
    EXPECT_EQ(p->UnitMultiple(), 24);
    EXPECT_EQ(shown(p.get(), CJXCStoreDlg::IDC_PRICE), QStringLiteral("2.00"));
    EXPECT_EQ(shown(p.get(), CJXCStoreDlg::IDC_CONVERSION), QStringLiteral("(1箱 = 24瓶)"));
    EXPECT_EQ(shown(p.get(), CJXCStoreDlg::IDC_PRICE_UNIT), QStringLiteral("元/瓶"));
    EXPECT_FALSE(p->EnterOn());
    // While paused the scanner's Enter neither finds again nor books.
    QTest::keyClick(GetDlgItem(p.get(), CJXCStoreDlg::IDC_CODE), Qt::Key_Return);
    EXPECT_EQ(storeIns(), 0);
    EXPECT_EQ(p->UnitMultiple(), 24);
    p->SetEnterPause(1);
    find(*p, QStringLiteral("OLA"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return p->EnterOn(); }));
    type(p.get(), CJXCStoreDlg::IDC_QUANTITY, QStringLiteral("2"));
    type(p.get(), CJXCStoreDlg::IDC_RETAIL_QUANTITY, QStringLiteral("5"));
    EXPECT_EQ(shown(p.get(), CJXCStoreDlg::IDC_VALUE), QStringLiteral("106.00元"));
    p->OnAdd();
    ASSERT_EQ(p->Rows().size(), 1);
    EXPECT_EQ(p->Rows()[0].quantity, 53);
    EXPECT_EQ(p->Rows()[0].amount, 53 * 200);
    EXPECT_EQ(p->List()->item(0, 4)->text(), QStringLiteral("53"));

    find(*p, QStringLiteral("JUICE"));
    EXPECT_EQ(p->UnitMultiple(), 1);
    EXPECT_EQ(shown(p.get(), CJXCStoreDlg::IDC_PRICE), QStringLiteral("3.00"));
    type(p.get(), CJXCStoreDlg::IDC_PRICE, QStringLiteral("3.999"));
    type(p.get(), CJXCStoreDlg::IDC_QUANTITY, QStringLiteral("1"));
    p->OnAdd();
    EXPECT_EQ(p->Rows()[0].price, 399);          // newest on top
    EXPECT_EQ(p->List()->item(0, 1)->text(), QStringLiteral("JUICE"));

    // Past the request's six-digit fields: refused when added.
    add(*p, QStringLiteral("JUICE"), QStringLiteral("4.35"), 999999);
    EXPECT_EQ(p->Rows().size(), 2);
    EXPECT_TRUE(tipText(*p).endsWith(QStringLiteral("输入错误，请检查！")));
}

TEST_F(StoreTest, BookingMergesSendsAndRaisesTheLocalStockOnce)
{
    ASSERT_TRUE(onDuty());
    auto p = page();
    p->OnBook();  // an empty list: nothing at all
    EXPECT_EQ(storeIns(), 0);
    EXPECT_TRUE(tipText(*p).isEmpty());

    add(*p, QStringLiteral("JUICE"), QStringLiteral("3.00"), 2);
    add(*p, QStringLiteral("NEWC"), QStringLiteral("1.50"), 7);
    // A second price for a listed code is refused with the price it has.
    add(*p, QStringLiteral("JUICE"), QStringLiteral("4.35"), 3);
    EXPECT_EQ(p->Rows().size(), 2);
    EXPECT_TRUE(tipText(*p).contains(QStringLiteral("列表中已有该商品，单价 3.00 元"))) << tipText(*p).toStdString();
    add(*p, QStringLiteral("juice"), QStringLiteral("3.00"), 3);
    ASSERT_EQ(p->Rows().size(), 3);
    qint64 listed = 0;
    for (int r = 0; r < p->List()->rowCount(); ++r)
        listed += qRound64(p->List()->item(r, 5)->text().toDouble() * 100);
    EXPECT_EQ(listed, 5 * 300 + 7 * 150);
    p->OnBook();
    EXPECT_EQ(storeIns(), 1);
    EXPECT_TRUE(p->Rows().isEmpty());
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("stock:1:JUICE")), 5);
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("stock:1:NEWC")), 7);
    EXPECT_EQ(stock("JUICE"), QStringLiteral("5"));  // a row holding 0: raised, not doubled
    EXPECT_EQ(stock("NEWC"), QStringLiteral("7"));   // made
    // The list's sum is what the center booked to the shift and what the
    // status line says.
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("duty:alice:storeIn")), listed);
    EXPECT_EQ(shown(p.get(), CJXCStoreDlg::IDC_STATUS).remove(u'\n'), QStringLiteral("入库金额统计:25.50 元"));

    add(*p, QStringLiteral("NEWC"), QStringLiteral("1.50"), 1);
    p->OnBook();
    EXPECT_EQ(stock("NEWC"), QStringLiteral("8"));
}

TEST_F(StoreTest, RefusedBookingKeepsTheListAndTheStock)
{
    ASSERT_TRUE(onDuty());
    auto p = page();
    add(*p, QStringLiteral("COLA"), QStringLiteral("2.00"), 1);
    m_sim->setStatus(QStringLiteral("StoreIn"), 5);
    p->OnBook();
    EXPECT_EQ(p->Rows().size(), 1);
    EXPECT_EQ(stock("COLA"), QStringLiteral("48"));
    EXPECT_TRUE(tipText(*p).contains(QStringLiteral("入库失败！原因：")));
}

TEST_F(StoreTest, ABookedStockInTheDatabaseRefusesIsKeptWhole)
{
    ASSERT_TRUE(onDuty());
    auto p = page();
    add(*p, QStringLiteral("COLA"), QStringLiteral("2.00"), 2);
    add(*p, QStringLiteral("NEWC"), QStringLiteral("1.50"), 7);
    // Every store row is refused.
    ASSERT_EQ(db().exec(QStringLiteral("create trigger stock_refused before insert on storetotal for each row "
                                       "signal sqlstate '45000' set message_text = 'disk quota exceeded'")),
              QString());
    p->OnBook();
    ASSERT_EQ(db().exec(QStringLiteral("drop trigger stock_refused")), QString());
    EXPECT_EQ(storeIns(), 1);
    ASSERT_EQ(m_desktop->boxes.size(), 1);
    EXPECT_TRUE(m_desktop->boxes[0].contains(QStringLiteral("disk quota exceeded")));
    EXPECT_TRUE(m_desktop->boxes[0].contains(QStringLiteral("本次记录已暂存")));
    EXPECT_EQ(stock("COLA"), QStringLiteral("48"));
    EXPECT_EQ(stock("NEWC"), QStringLiteral("<null>"));
    EXPECT_EQ(nomi::center::CPendingRows::Count(), 1);

    // Back again: the stock-in lands, and the file as it was before that
    // pass, written once more, adds nothing.
    const QString pendingFile = nomi::center::CPendingRows::FilePath();
    const QString saved = pendingFile + QStringLiteral(".copy");
    QFile::remove(saved);
    ASSERT_TRUE(QFile::copy(pendingFile, saved));
    EXPECT_EQ(nomi::center::CPendingRows::Complete(), 0);
    ASSERT_TRUE(QFile::rename(saved, pendingFile));
    EXPECT_EQ(nomi::center::CPendingRows::Complete(), 0);
    EXPECT_EQ(stock("COLA"), QStringLiteral("96")); // two boxes of 24
    EXPECT_EQ(stock("NEWC"), QStringLiteral("7"));
}

TEST_F(StoreTest, WithoutTheRightTheBossPasswordDecides)
{
    m_rights->SetRights(QString(), 0);
    ASSERT_TRUE(onDuty());
    auto p = page();
    EXPECT_FALSE(GetDlgItem(p.get(), CJXCStoreDlg::IDC_HINT_RIGHT)->isHidden());
    bool confirm = false;
    int asked = 0;
    p->SetBossPrompt([&] { return ++asked, confirm; });
    add(*p, QStringLiteral("COLA"), QStringLiteral("2.00"), 1);
    p->OnBook();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(storeIns(), 0);
    EXPECT_EQ(p->Rows().size(), 1);
    confirm = true;
    p->OnBook();
    EXPECT_EQ(storeIns(), 1);
    EXPECT_EQ(stock("COLA"), QStringLiteral("72"));
}

TEST_F(StoreTest, StockTakingTakesTheCentersStockAndShowsTheDutysSales)
{
    ASSERT_TRUE(onDuty());
    // The center knows COLA (store 1) from the fixture only after a
    // stock-in; give it one.
    {
        auto p = page();
        add(*p, QStringLiteral("COLA"), QStringLiteral("2.00"), 2);
        p->OnBook();
    }
    ASSERT_EQ(db().exec(QStringLiteral("update storetotal set remainQuantity = 1 where commodityCode = 'COLA'")),
              QString());
    for (const char* sql : {
             "insert into retailvoucher (voucherNo, storeId, payType, retailType, userId, voucherTime) values "
             "('V1', 1, 1, 1, 'alice', '2099-01-01 00:00:00'), ('V2', 1, 1, 2, 'alice', '2099-01-01 00:00:00'), "
             "('V3', 1, 2, 1, 'alice', '2099-01-01 00:00:00')",
             "insert into retaildetail (voucherNo, commodityCode, quantity, price, amount) values "
             "('V1', 'COLA', 5, 250, 1250), ('V2', 'COLA', -2, 250, -500), ('V3', 'COLA', 3, 250, 750)",
         })
        ASSERT_EQ(db().exec(QString::fromUtf8(sql)), QString()) << sql;

    CStoreDlg dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(stock("COLA"), QString::number(m_sim->stateValue(QStringLiteral("stock:1:COLA"))));
    EXPECT_EQ(stock("JUICE"), QStringLiteral("0"));  // not reported: kept
    EXPECT_EQ(dlg.ViewList()->count(), 3);
    CGroupedGridCtrl* grid = dlg.Grid();
    ASSERT_EQ(grid->columnCount(), 10);
    ASSERT_GE(grid->GroupCount(), 1);
    EXPECT_EQ(grid->ItemCell(0, 0, 1), QStringLiteral("可乐"));
    EXPECT_EQ(grid->ItemCell(0, 0, 5), QStringLiteral("3"));      // 5 sold, 2 returned
    EXPECT_EQ(grid->ItemCell(0, 0, 6), QStringLiteral("7.50"));
    EXPECT_EQ(grid->ItemCell(0, 0, 7), QStringLiteral("3"));      // on account
    dlg.ViewList()->setCurrentIndex(2);
    EXPECT_EQ(grid->columnCount(), 9);

    const QString pdf = m_dir.filePath(QStringLiteral("store.pdf"));
    dlg.SetPdfOutput(pdf);
    ASSERT_TRUE(dlg.OnPrint());
    const QString text = memberstest::PdfLayoutText(pdf);
    for (const char* name : {"可乐", "橙汁"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(name))) << name;
}

TEST_F(StoreTest, StockTakingOffDutyAndWithTheCenterDown)
{
    m_sim->setDown(true);
    CStoreDlg dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_FALSE(tipText(dlg).isEmpty());
    EXPECT_EQ(stock("COLA"), QStringLiteral("48"));
    EXPECT_EQ(dlg.Grid()->columnCount(), 5);
    dlg.ViewList()->setCurrentIndex(1);
    EXPECT_EQ(dlg.Grid()->columnCount(), 5);
    dlg.ViewList()->setCurrentIndex(2);
    EXPECT_EQ(dlg.Grid()->columnCount(), 4);
    // 关闭 closes the window.
    static_cast<QPushButton*>(GetDlgItem(&dlg, IDOK))->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), IDOK);
}

TEST_F(StoreTest, PicturesInBothLanguages)
{
    m_rights->SetRights(QString(), 0);
    ASSERT_TRUE(onDuty());
    shots::Options data;
    data.dataTexts = goodsNames();
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        ASSERT_TRUE(shots::LoadLanguage(language));
        const bool english = language == shots::English;
        auto p = page();
        // No unit before a commodity is picked.
        EXPECT_EQ(shown(p.get(), CJXCStoreDlg::IDC_PRICE_UNIT), QString());
        EXPECT_EQ(shown(p.get(), CJXCStoreDlg::IDC_CONVERSION), english ? QStringLiteral("Conversion:") : QStringLiteral("换算率："));
        picture(p.get(), QStringLiteral("goods"), QStringLiteral("stockin-empty"), language, data);
        add(*p, QStringLiteral("JUICE"), QStringLiteral("2.80"), 4);
        // The refusal of a second price names the listed one in either language.
        add(*p, QStringLiteral("JUICE"), QStringLiteral("3.00"), 1);
        EXPECT_EQ(p->Rows().size(), 1);
        EXPECT_TRUE(tipText(*p).contains(QStringLiteral(" 2.80 "))) << tipText(*p).toStdString();
        find(*p, QStringLiteral("COLA"));
        type(p.get(), CJXCStoreDlg::IDC_QUANTITY, QStringLiteral("2"));
        type(p.get(), CJXCStoreDlg::IDC_RETAIL_QUANTITY, QStringLiteral("5"));
        // The unit and the amount in the page's language, the amount as the
        // one money text: 2 boxes and 5 bottles of 24 a box at 2.00.
        EXPECT_EQ(shown(p.get(), CJXCStoreDlg::IDC_PRICE_UNIT), english ? QStringLiteral("yuan/瓶") : QStringLiteral("元/瓶"));
        EXPECT_EQ(shown(p.get(), CJXCStoreDlg::IDC_VALUE), english ? QStringLiteral("106.00 yuan") : QStringLiteral("106.00元"));
        picture(p.get(), QStringLiteral("goods"), QStringLiteral("stockin"), language, data);
        // Booked: the total beside the button and the center's answer in a
        // balloon that covers none of it, drawn together as the cashier
        // sees them.
        p->OnAdd();
        p->SetBossPrompt([] { return true; });
        p->OnBook();
        ASSERT_TRUE(p->Rows().isEmpty());
        auto* status = static_cast<QLabel*>(GetDlgItem(p.get(), CJXCStoreDlg::IDC_STATUS));
        EXPECT_EQ(QString(status->text()).remove(u'\n').remove(QChar(0x2028)),
                  english ? QStringLiteral("Stock-in total: 117.20 yuan") : QStringLiteral("入库金额统计:117.20 元"));
        // Where the total wraps, the amount goes down with its unit.
        if (!english)
            EXPECT_EQ(status->text(), QStringLiteral("入库金额统计:\u2028117.20 元"));
        ASSERT_NE(p->GetToolTip(), nullptr);
        QWidget* balloon = p->GetToolTip()->Window();
        ASSERT_TRUE(balloon->isVisible());
        const QRect balloonRect(balloon->pos(), balloon->size());
        for (const int id : {int(CJXCStoreDlg::IDC_STATUS), int(IDOK)}) {
            QWidget* control = GetDlgItem(p.get(), id);
            EXPECT_FALSE(balloonRect.intersects(QRect(control->mapToGlobal(QPoint(0, 0)), control->size())))
                << "the balloon covers control " << id;
        }
        picture(p.get(), QStringLiteral("goods"), QStringLiteral("stockin-booked"), language, data);
        // The page with its balloon drawn in, the balloon whole where it
        // stands out of the page.
        EXPECT_TRUE(shots::WithBalloon(p.get(), p->GetToolTip())
                        .save(shots::folder(QStringLiteral("goods")) +
                              QStringLiteral("/stockin-booked-balloon-%1.png").arg(shots::tag(language))));
        CStoreDlg dlg;
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        dlg.Grid()->ExpandAll();
        picture(&dlg, QStringLiteral("goods"), QStringLiteral("stocktaking"), language, data);
        // The other two views have columns of their own to fit.
        for (const int view : {1, 2}) {
            dlg.ViewList()->setCurrentIndex(view);
            dlg.Grid()->ExpandAll();
            picture(&dlg, QStringLiteral("goods"), QStringLiteral("stocktaking-view%1").arg(view), language, data);
        }
    }
}

TEST_F(StoreTest, StockInIsTheGoodsWindowsSixthTab)
{
    ASSERT_TRUE(onDuty());
    ShowJXCMainDlg();
    CJXCMainDlg* window = JXCMainDlg();
    ASSERT_TRUE(window);
    EXPECT_TRUE(qobject_cast<CJXCStoreDlg*>(window->Page(CJXCMainDlg::TabStore)));
    EXPECT_EQ(window->Tabs()->widget(CJXCMainDlg::TabStore), window->Page(CJXCMainDlg::TabStore));
    CloseJXCMainDlg();
}
