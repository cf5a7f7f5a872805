// The return page and its sale-voucher chooser: the quantity rule and the
// chooser's period without a window, then the chooser over the test's own
// database and whole returns of sales made on the sale page, against the
// simulated center.

#include "goodspagetest.h"
#include "memberdialogfixture.h"
#include "modalanswer.h"

#include "core/rights/cashierstate.h"
#include "core/text/stringcontainer.h"
#include "goods/jxcmaindlg.h"
#include "goods/jxcselldlg.h"
#include "goods/member/jxcreturndlg.h"
#include "platform/toolkit/clock.h"
#include "ui/base/controlid.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

using namespace nomi::ui;
using namespace goodstest;

// ---- the rules -------------------------------------------------------------------------------------------

TEST(GoodsReturnLogic, QuantityIsClampedAndMustBeANumber)
{
    struct Case {
        const char* cell;
        int sold;
        std::optional<int> quantity;
    } cases[] = {
        {"2", 3, 2}, {" 3 ", 3, 3}, {"9", 3, 3}, {"0", 3, 1}, {"-4", 3, 1}, {"1", 1, 1},
        {"", 3, std::nullopt}, {"abc", 3, std::nullopt}, {"2.5", 3, std::nullopt}, {"1", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        EXPECT_EQ(nomi::goods::ReturnQuantity(QString::fromLatin1(c.cell), c.sold), c.quantity);
    }
}

TEST(GoodsReturnLogic, TheChooserOffersSalesOfOneDay)
{
    const CRetailQueryFilter f = nomi::goods::RecentSalesFilter(QDateTime(QDate(2024, 3, 1), QTime(8, 5, 9)));
    EXPECT_EQ(f.startTime, QStringLiteral("2024-02-29 08:05:09"));
    EXPECT_EQ(f.endTime, QStringLiteral("2024-03-01 08:05:09"));
    EXPECT_EQ(f.retailType, 1);
    EXPECT_EQ(f.payType, 0);
    EXPECT_EQ(f.storeId, 0);
    EXPECT_TRUE(f.userId.isEmpty() && f.commodityCode.isEmpty());
}

namespace {

CRetailInfo retailRow(const char* voucherNo, const char* oldVoucherNo, int retailType, const char* code, int quantity)
{
    CRetailInfo r;
    r.voucher.voucherNo = QString::fromLatin1(voucherNo);
    r.voucher.oldVoucherNo = QString::fromLatin1(oldVoucherNo);
    r.voucher.retailType = retailType;
    r.detail.commodityCode = QString::fromLatin1(code);
    r.detail.quantity = quantity;
    r.commodity.commodityName = QString::fromLatin1(code).toLower();
    return r;
}

} // namespace

// What can still come back: the returns of a sale (by its voucher number)
// are taken from its lines of that commodity in their order; returns of
// other sales or goods take nothing; never below nothing.
TEST(GoodsReturnLogic, WhatCanStillComeBack)
{
    const QList<CRetailInfo> sales = {
        retailRow("S1", "", 1, "COLA", 3), retailRow("S1", "", 1, "CHIPS", 1), retailRow("S1", "", 1, "COLA", 2),
        retailRow("S2", "", 1, "COLA", 2),
    };
    const QList<CRetailInfo> returns = {
        retailRow("R1", "S1", 2, "COLA", -2), retailRow("R2", "S1", 2, "COLA", -2), // four of S1's five cola
        retailRow("R3", "S2", 2, "TEA", -1),                                         // not a good of S2
        retailRow("R4", "S2", 2, "COLA", -5),                                        // more than S2 sold
        retailRow("X1", "S1", 1, "CHIPS", 1),                                        // a sale, not a return
    };
    EXPECT_EQ(nomi::goods::ReturnableQuantities(sales, returns), (QList<int>{0, 1, 1, 0}));

    // A return asking for more than is left is told line by line: what
    // came back and what is left; what fits is not named.
    std::vector<CSellRecord> asked(2);
    asked[0].commodityCode = QStringLiteral("COLA");
    asked[0].quantity = 2;
    asked[1].commodityCode = QStringLiteral("CHIPS");
    asked[1].quantity = 1;
    EXPECT_EQ(nomi::goods::OverReturnedLines(QStringLiteral("S1"), asked, sales, returns),
              QStringList{QStringLiteral("退货失败：cola 已退货 4 件，最多还能退 1 件。")});
    asked[0].quantity = 1;
    EXPECT_TRUE(nomi::goods::OverReturnedLines(QStringLiteral("S1"), asked, sales, returns).isEmpty());
    // A sale the desk does not know: the center's word alone.
    asked[0].quantity = 9;
    EXPECT_TRUE(nomi::goods::OverReturnedLines(QStringLiteral("S9"), asked, sales, returns).isEmpty());
}

// ---- the pages ---------------------------------------------------------------------------------------------

namespace {

// The line rows of a voucher row by commodity code.
QTreeWidgetItem* lineOf(QTreeWidgetItem* voucher, const QString& code)
{
    for (int i = 0; voucher && i < voucher->childCount(); ++i) {
        if (voucher->child(i)->text(CJXCVoucherNoDlg::ColCode) == code)
            return voucher->child(i);
    }
    return nullptr;
}

} // namespace

// Alice logged in and on duty with the return right; cola (2.50, 48 in
// store) and chips (5.00, 5 in store) in the database and at the center;
// the member A1000001 (password 1234) holds 120.00.
class GoodsReturnTest : public goodstest::GoodsPageTest {
protected:
    void SetUp() override
    {
        startWithGoods({
            "insert into commoditygroup values ('G1', '饮料', ''), ('G2', '零食', '')",
            "insert into commodityunit values ('U1', '瓶')",
            "insert into commodity (commodityCode, commodityName, groupId, barCode, storeUnit, retailUnit, "
            "unitMultiple, contractPrice) values "
            "('COLA', '可乐', 'G1', '6901COLA', 'U1', 'U1', 1, 200), "
            "('CHIPS', '薯片', 'G2', '6903CHIPS', 'U1', 'U1', 1, 300)",
            "insert into retailprice values ('COLA', 250, 0), ('CHIPS', 500, 0)",
            "insert into storetotal (storeId, commodityCode, remainQuantity) values "
            "(1, 'COLA', 48), (1, 'CHIPS', 5)",
        });
        if (IsSkipped() || HasFatalFailure())
            return;
        m_rights->SetRights(QStringLiteral("NOMIP_RETAIL,NOMIP_RETAILRETURN"), 0);
        nomi::core::setCashierState(std::make_shared<OnDuty>());
    }
    void TearDown() override
    {
        CloseJXCMainDlg();
        nomi::core::setCashierState(nullptr);
        MemberDialogTest::TearDown();
    }

    CJXCReturnDlg* returnPage() { return openTab<CJXCReturnDlg>(CJXCMainDlg::TabReturn); }
    // A sale on the sale page (in cash without an account); its voucher number.
    QString sell(const QList<std::pair<QString, int>>& lines, const QString& account = QString())
    {
        CJXCMainDlg* w = openWindow();
        if (!w)
            return {};
        w->Tabs()->setCurrentIndex(CJXCMainDlg::TabSell);
        CJXCSellDlg* page = w->SellPage();
        for (const auto& [code, quantity] : lines)
            addByCode(page, code, quantity);
        if (!account.isEmpty()) {
            static_cast<QComboBox*>(GetDlgItem(page, CJXCSellDlg::IDC_PAYTYPE))->setCurrentIndex(1);
            type(page, CJXCSellDlg::IDC_ACCOUNT, account);
            type(page, CJXCSellDlg::IDC_PASSWORD, QStringLiteral("1234"));
        }
        page->OnCheckout();
        if (!page->Lines().empty())
            return {};
        return cell(QStringLiteral("select max(voucherNo) from retailvoucher where retailType = 1"));
    }
    // Opens the chooser from the page; `choose` works it while it is open.
    void choose(CJXCReturnDlg* page, std::function<void(CJXCVoucherNoDlg&)> choose)
    {
        ModalAnswer modal;
        modal.then([&](QDialog& dialog) {
            auto* chooser = qobject_cast<CJXCVoucherNoDlg*>(&dialog);
            ASSERT_TRUE(chooser);
            choose(*chooser);
            if (chooser->isVisible())
                chooser->reject();
        });
        page->OnChooseVoucher();
        EXPECT_TRUE(modal.done());
        EXPECT_EQ(modal.unexpected, 0);
    }
    static void pressOk(CJXCVoucherNoDlg& chooser)
    {
        static_cast<QAbstractButton*>(GetDlgItem(&chooser, IDOK))->click();
    }
    QString stock(const char* code)
    {
        return cell(QStringLiteral("select remainQuantity from storetotal where commodityCode = '%1'")
                        .arg(QLatin1String(code)));
    }
    int balances() const { return m_sim->requestCount(QStringLiteral("IDBalanceNew")); }
};

TEST_F(GoodsReturnTest, TheChooserListsTheSalesOfTheLastDay)
{
    const QString now = m_clock->now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const auto ago = [&](int minutes) {
        return m_clock->now().addSecs(-60 * minutes).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    const QString sql = QStringLiteral(
        "insert into retailvoucher (voucherNo, payType, retailType, memberId, userId, voucherTime) values "
        "('S00000000001', 2, 1, 1001, 'alice', '%1'), ('S00000000002', 1, 1, 0, 'alice', '%2'), "
        "('S00000000004', 1, 1, 0, 'alice', '%3'), ('S00000000005', 1, 1, 0, 'alice', '%4')")
                            .arg(ago(23 * 60 + 59), ago(24 * 60 + 1), now, ago(60));
    ASSERT_EQ(db().exec(sql), QString());
    // Returns: one cola of S00000000001, all of S00000000005.
    ASSERT_EQ(db().exec(QStringLiteral("insert into retailvoucher (voucherNo, oldVoucherNo, payType, retailType, "
                                       "memberId, userId, voucherTime) values "
                                       "('S00000000003', 'S00000000001', 1, 2, 0, 'alice', '%1'), "
                                       "('S00000000006', 'S00000000005', 1, 2, 0, 'alice', '%1')")
                            .arg(now)),
              QString());
    ASSERT_EQ(db().exec(QStringLiteral(
                  "insert into retaildetail (voucherNo, commodityCode, quantity, price, amount) values "
                  "('S00000000001', 'COLA', 3, 250, 750), ('S00000000001', 'CHIPS', 1, 500, 500), "
                  "('S00000000002', 'COLA', 1, 250, 250), ('S00000000003', 'COLA', -1, 250, -250), "
                  "('S00000000004', 'CHIPS', 2, 500, 1000), ('S00000000005', 'COLA', 2, 250, 500), "
                  "('S00000000006', 'COLA', -2, 250, -500)")),
              QString());

    CJXCVoucherNoDlg chooser(nullptr, m_clock.get());
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
    QTreeWidget* grid = chooser.Grid();
    // 23:59 ago is listed, 24:01 ago is not, nor is a return, nor a sale
    // returned in full; the newest voucher number first.
    ASSERT_EQ(grid->topLevelItemCount(), 2);
    EXPECT_EQ(grid->topLevelItem(0)->text(0), QStringLiteral("S00000000004"));
    QTreeWidgetItem* sale = chooser.VoucherRow(QStringLiteral("S00000000001"));
    ASSERT_TRUE(sale);
    EXPECT_EQ(sale->text(1), ago(23 * 60 + 59));
    ASSERT_EQ(sale->childCount(), 2);
    // Every line ticked, with what can still come back (one of the three
    // cola came back already): more than one, a spin box of 1 .. that at
    // that; one, the plain value.
    QTreeWidgetItem* cola = lineOf(sale, QStringLiteral("COLA"));
    QTreeWidgetItem* chips = lineOf(sale, QStringLiteral("CHIPS"));
    ASSERT_TRUE(cola && chips);
    EXPECT_EQ(cola->checkState(0), Qt::Checked);
    EXPECT_EQ(chips->checkState(0), Qt::Checked);
    EXPECT_EQ(cola->text(CJXCVoucherNoDlg::ColName), QStringLiteral("可乐"));
    EXPECT_EQ(cola->text(CJXCVoucherNoDlg::ColPrice), QStringLiteral("2.50"));
    EXPECT_EQ(cola->text(CJXCVoucherNoDlg::ColAmount), QStringLiteral("5.00"));
    auto* spin = qobject_cast<QSpinBox*>(chooser.QuantityEditor(cola));
    ASSERT_TRUE(spin);
    EXPECT_EQ(spin->minimum(), 1);
    EXPECT_EQ(spin->maximum(), 2);
    EXPECT_EQ(spin->value(), 2);
    EXPECT_TRUE(spin->isEnabled());
    // The amount follows the quantity to take back.
    spin->setValue(1);
    EXPECT_EQ(cola->text(CJXCVoucherNoDlg::ColAmount), QStringLiteral("2.50"));
    spin->setValue(2);
    EXPECT_EQ(cola->text(CJXCVoucherNoDlg::ColAmount), QStringLiteral("5.00"));
    EXPECT_EQ(chooser.QuantityEditor(chips), nullptr);
    EXPECT_EQ(chips->text(CJXCVoucherNoDlg::ColQuantity), QStringLiteral("1"));
    // OK only once a voucher is chosen.
    EXPECT_FALSE(enabled(&chooser, IDOK));
    chooser.OnSelect(chips);
    EXPECT_EQ(chooser.ChosenVoucherNo(), QStringLiteral("S00000000001"));
    EXPECT_EQ(shown(&chooser, CJXCVoucherNoDlg::IDC_CHOSEN), QStringLiteral("S00000000001"));
    EXPECT_TRUE(enabled(&chooser, IDOK));
    chooser.OnSelect(nullptr);
    EXPECT_FALSE(enabled(&chooser, IDOK));
}

// An account sale taken back in two steps: part of it, then more than is
// left (refused by the center, nothing written).
TEST_F(GoodsReturnTest, PartialReturnOfAnAccountSaleThenAnOverReturn)
{
    const QString sale = sell({{QStringLiteral("COLA"), 3}, {QStringLiteral("CHIPS"), 1}}, QStringLiteral("A1000001"));
    ASSERT_FALSE(sale.isEmpty());
    ASSERT_EQ(m_sim->stateValue(QStringLiteral("member:1001:cash")), 12000 - 1250);
    ASSERT_EQ(stock("COLA"), QStringLiteral("45"));
    CJXCReturnDlg* page = returnPage();
    ASSERT_TRUE(page);
    EXPECT_FALSE(enabled(page, IDOK));

    // Two cola of three, no chips.
    choose(page, [&](CJXCVoucherNoDlg& chooser) {
        QTreeWidgetItem* voucher = chooser.VoucherRow(sale);
        ASSERT_TRUE(voucher);
        chooser.OnSelect(voucher);
        qobject_cast<QSpinBox*>(chooser.QuantityEditor(lineOf(voucher, QStringLiteral("COLA"))))->setValue(2);
        lineOf(voucher, QStringLiteral("CHIPS"))->setCheckState(0, Qt::Unchecked);
        pressOk(chooser);
    });
    ASSERT_EQ(page->Lines().size(), 1u);
    const CRetailVoucherInfo saleVoucher = page->Voucher();
    EXPECT_EQ(page->Lines()[0].quantity, 2);
    EXPECT_EQ(page->Lines()[0].amount, 500);
    EXPECT_EQ(shown(page, CJXCReturnDlg::IDC_VOUCHER), sale);
    EXPECT_EQ(shown(page, CJXCReturnDlg::IDC_AMOUNT), QStringLiteral("5.00"));
    auto* list = static_cast<QTableWidget*>(GetDlgItem(page, CJXCReturnDlg::IDC_LIST));
    EXPECT_EQ(list->item(0, 3)->text(), QStringLiteral("2"));
    EXPECT_EQ(list->item(0, 5)->text(), page->Voucher().voucherTime);
    EXPECT_TRUE(enabled(page, IDOK));

    const int balancesBefore = balances();
    page->OnReturn();
    EXPECT_TRUE(tipShows(*page, LoadText(633))) << tipText(*page).toStdString();
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("retail:retailType")), 2);
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("retail:payType")), 2);
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("retail:member")), memberstest::kMember);
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:1001:cash")), 12000 - 1250 + 500);
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("stock:1:COLA")), 48 - 3 + 2);
    EXPECT_EQ(balances(), balancesBefore + 1);
    // The return is a voucher of its own next to the sale, its line negative;
    // the stock rises by what came back.
    EXPECT_EQ(cell(QStringLiteral("select count(*) from retailvoucher")), QStringLiteral("2"));
    EXPECT_EQ(cell(QStringLiteral("select count(*) from retaildetail where voucherNo = '%1'").arg(sale)),
              QStringLiteral("2"));
    EXPECT_EQ(cell(QStringLiteral("select concat(payType, ':', memberId, ':', oldVoucherNo, ':', userId, ':', "
                                  "voucherNo <> oldVoucherNo) from retailvoucher where retailType = 2")),
              QStringLiteral("2:1001:%1:alice:1").arg(sale));
    EXPECT_EQ(cell(QStringLiteral("select concat(d.commodityCode, ':', d.quantity, ':', d.returnQuantity, ':', "
                                  "d.price, ':', d.amount) from retaildetail d join retailvoucher v "
                                  "on v.voucherNo = d.voucherNo where v.retailType = 2")),
              QStringLiteral("COLA:-2:-2:250:-500"));
    EXPECT_EQ(stock("COLA"), QStringLiteral("47"));
    // The page starts afresh.
    EXPECT_TRUE(page->Lines().empty());
    EXPECT_EQ(shown(page, CJXCReturnDlg::IDC_VOUCHER), QString());
    EXPECT_EQ(shown(page, CJXCReturnDlg::IDC_AMOUNT), QString());
    EXPECT_FALSE(enabled(page, IDOK));

    // The sale is offered again with what is left: one cola (no spin box),
    // the chips.
    choose(page, [&](CJXCVoucherNoDlg& chooser) {
        QTreeWidgetItem* voucher = chooser.VoucherRow(sale);
        ASSERT_TRUE(voucher);
        QTreeWidgetItem* cola = lineOf(voucher, QStringLiteral("COLA"));
        ASSERT_TRUE(cola);
        EXPECT_EQ(chooser.QuantityEditor(cola), nullptr);
        EXPECT_EQ(cola->text(CJXCVoucherNoDlg::ColQuantity), QStringLiteral("1"));
        EXPECT_EQ(cola->text(CJXCVoucherNoDlg::ColAmount), QStringLiteral("2.50"));
        ASSERT_TRUE(lineOf(voucher, QStringLiteral("CHIPS")));
    });
    // All of it again (the lines as they were chosen before that return,
    // say): more than is left. The center refuses; the cashier is told
    // what came back already and what is left, line by line.
    std::vector<CSellRecord> all(2);
    all[0].commodityCode = QStringLiteral("COLA");
    all[0].commodityName = QStringLiteral("可乐");
    all[0].price = 250;
    all[0].quantity = 3;
    all[0].amount = 750;
    all[1].commodityCode = QStringLiteral("CHIPS");
    all[1].commodityName = QStringLiteral("薯片");
    all[1].price = 500;
    all[1].quantity = 1;
    all[1].amount = 500;
    page->TakeVoucher(saleVoucher, all);
    ASSERT_EQ(page->Lines().size(), 2u);
    page->OnReturn();
    EXPECT_EQ(retails(), 3);
    EXPECT_TRUE(tipShows(*page, QStringLiteral("退货失败：可乐 已退货 2 件，最多还能退 1 件。")))
        << tipText(*page).toStdString();
    EXPECT_EQ(cell(QStringLiteral("select count(*) from retailvoucher")), QStringLiteral("2"));
    EXPECT_EQ(cell(QStringLiteral("select count(*) from retaildetail")), QStringLiteral("3"));
    EXPECT_EQ(stock("COLA"), QStringLiteral("47"));
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:1001:cash")), 12000 - 1250 + 500);
    EXPECT_EQ(page->Lines().size(), 2u);
    EXPECT_EQ(shown(page, CJXCReturnDlg::IDC_VOUCHER), sale);

    // What is left can still come back.
    page->OnDelete(); // nothing selected: nothing happens
    EXPECT_EQ(page->Lines().size(), 2u);
    // The lines of a voucher come in no fixed order: the cola line goes.
    list->selectRow(page->Lines()[0].commodityCode == QStringLiteral("COLA") ? 0 : 1);
    page->OnDelete();
    ASSERT_EQ(page->Lines().size(), 1u);
    EXPECT_EQ(page->Lines()[0].commodityCode, QStringLiteral("CHIPS"));
    page->OnReturn();
    EXPECT_TRUE(tipShows(*page, LoadText(633))) << tipText(*page).toStdString();
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:1001:cash")), 12000 - 1250 + 500 + 500);
    EXPECT_EQ(stock("CHIPS"), QStringLiteral("5"));
}

// Two cash sales: clicking a line of the other voucher switches to it, and
// confirming without a change returns all its lines in full.
TEST_F(GoodsReturnTest, CashSaleReturnedInFullAfterSwitchingVoucher)
{
    const QString first = sell({{QStringLiteral("COLA"), 2}});
    const QString second = sell({{QStringLiteral("COLA"), 4}, {QStringLiteral("CHIPS"), 2}});
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    ASSERT_EQ(m_sim->stateValue(QStringLiteral("duty:alice:cashPay")), 500 + 2000);
    CJXCReturnDlg* page = returnPage();
    ASSERT_TRUE(page);

    choose(page, [&](CJXCVoucherNoDlg& chooser) {
        chooser.OnSelect(chooser.VoucherRow(first));
        EXPECT_EQ(chooser.ChosenVoucherNo(), first);
        // A click on a line of the other voucher.
        QTreeWidgetItem* chips = lineOf(chooser.VoucherRow(second), QStringLiteral("CHIPS"));
        const QRect row = chooser.Grid()->visualItemRect(chips);
        const QPoint at(chooser.Grid()->header()->sectionViewportPosition(CJXCVoucherNoDlg::ColName) + 5,
                        row.center().y());
        QTest::mouseClick(chooser.Grid()->viewport(), Qt::LeftButton, {}, at);
        EXPECT_EQ(chooser.ChosenVoucherNo(), second);
        pressOk(chooser);
    });
    ASSERT_EQ(page->Lines().size(), 2u);
    EXPECT_EQ(page->Voucher().voucherNo, second);
    EXPECT_EQ(page->Voucher().payType, 1);
    EXPECT_EQ(page->Voucher().memberId, 0);
    EXPECT_EQ(shown(page, CJXCReturnDlg::IDC_AMOUNT), QStringLiteral("20.00"));

    // A refusal of the center's own: its reason, without a dash for a
    // further word it did not give.
    m_sim->setStatus(QStringLiteral("IDRetail"), 15);
    page->OnReturn();
    EXPECT_TRUE(tipText(*page).endsWith(QStringLiteral("退货失败！原因：余额不足"))) << tipText(*page).toStdString();
    m_sim->resetSwitches();

    const int balancesBefore = balances();
    page->OnReturn();
    EXPECT_TRUE(tipShows(*page, LoadText(633))) << tipText(*page).toStdString();
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("retail:member")), 0);
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("retail:payType")), 1);
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("duty:alice:cashPay")), 500);
    EXPECT_EQ(balances(), balancesBefore + 1);
    EXPECT_EQ(cell(QStringLiteral("select concat(payType, ':', memberId) from retailvoucher where retailType = 2")),
              QStringLiteral("1:0"));
    EXPECT_EQ(stock("COLA"), QStringLiteral("46"));
    EXPECT_EQ(stock("CHIPS"), QStringLiteral("5"));
}

// What the page and the chooser refuse before anything is sent.
TEST_F(GoodsReturnTest, RefusalsBeforeSending)
{
    const QString sale = sell({{QStringLiteral("COLA"), 3}});
    ASSERT_FALSE(sale.isEmpty());
    CJXCReturnDlg* page = returnPage();
    ASSERT_TRUE(page);
    const int sent = retails();

    page->OnReturn();
    EXPECT_TRUE(tipShows(*page, QStringLiteral("请先选择销售订单！"))) << tipText(*page).toStdString();

    {
        // Nothing ticked: the message, the chooser stays open. A cleared
        // quantity cell is not a quantity: refused as well.
        ModalAnswer modal;
        bool stillOpen = false, stillOpenAfterEmpty = false;
        QStringList boxes;
        modal.then([&](QDialog& dialog) {
            ASSERT_TRUE(qobject_cast<CJXCVoucherNoDlg*>(&dialog));
            auto& chooser = static_cast<CJXCVoucherNoDlg&>(dialog);
            QTreeWidgetItem* voucher = chooser.VoucherRow(sale);
            chooser.OnSelect(voucher);
            QTreeWidgetItem* cola = lineOf(voucher, QStringLiteral("COLA"));
            ASSERT_TRUE(cola);
            cola->setCheckState(0, Qt::Unchecked);
            {
                // The message boxes open inside the chooser.
                ModalAnswer inner;
                inner.answer(IDOK);
                pressOk(chooser);
                stillOpen = chooser.isVisible();
                cola->setCheckState(0, Qt::Checked);
                chooser.QuantityEditor(cola)->findChild<QLineEdit*>()->clear();
                inner.answer(IDOK);
                pressOk(chooser);
                stillOpenAfterEmpty = chooser.isVisible();
                boxes = inner.boxes;
            }
            chooser.reject();
        });
        page->OnChooseVoucher();
        EXPECT_TRUE(modal.done());
        EXPECT_TRUE(stillOpen);
        EXPECT_TRUE(stillOpenAfterEmpty);
        EXPECT_EQ(boxes, (QStringList{QStringLiteral("对不起！您没有选择商品！"), LoadText(166)}));
        EXPECT_TRUE(page->Lines().empty());
    }

    // A line beyond the request's six-digit fields.
    CRetailVoucherInfo voucher;
    voucher.voucherNo = sale;
    voucher.payType = 1;
    CSellRecord huge;
    huge.commodityCode = QStringLiteral("COLA");
    huge.quantity = 1;
    huge.price = 1000000;
    huge.amount = 1000000;
    page->TakeVoucher(voucher, {huge});
    page->OnReturn();
    EXPECT_TRUE(tipShows(*page, LoadText(166))) << tipText(*page).toStdString();

    // Without the right (and no boss password to ask): nothing is sent.
    m_rights->SetRights(QStringLiteral("NOMIP_RETAIL"), 0);
    huge.price = 250;
    huge.amount = 250;
    page->TakeVoucher(voucher, {huge});
    page->OnReturn();
    EXPECT_EQ(retails(), sent);
    EXPECT_EQ(page->Lines().size(), 1u);

    // Cancel asks first; deleting the last line empties the voucher.
    {
        ModalAnswer modal;
        modal.answer(IDCANCEL);
        page->OnCancelReturn();
        EXPECT_EQ(modal.boxes, QStringList{QStringLiteral("取消本次退货？")});
        EXPECT_EQ(page->Lines().size(), 1u);
    }
    static_cast<QTableWidget*>(GetDlgItem(page, CJXCReturnDlg::IDC_LIST))->selectRow(0);
    page->OnDelete();
    EXPECT_TRUE(page->Lines().empty());
    EXPECT_EQ(shown(page, CJXCReturnDlg::IDC_VOUCHER), QString());
    for (int id : {int(IDOK), int(CJXCReturnDlg::IDC_CANCEL), int(CJXCReturnDlg::IDC_DELETE)})
        EXPECT_FALSE(enabled(page, id)) << id;
    EXPECT_EQ(cell(QStringLiteral("select count(*) from retailvoucher")), QStringLiteral("1"));
}

// The pages' messages come from the text containers: in English they are
// English.
TEST_F(GoodsReturnTest, MessagesInEnglish)
{
    const QString sale = sell({{QStringLiteral("COLA"), 1}});
    ASSERT_FALSE(sale.isEmpty());
    ASSERT_TRUE(shots::LoadLanguage(shots::English));
    CJXCReturnDlg* page = returnPage();
    ASSERT_TRUE(page);
    page->OnReturn();
    EXPECT_TRUE(tipShows(*page, QStringLiteral("Choose the sale voucher first!"))) << tipText(*page).toStdString();
    {
        std::vector<CSellRecord> asked(1);
        asked[0].commodityCode = QStringLiteral("COLA");
        asked[0].quantity = 2;
        CRetailInfo sold;
        sold.voucher.voucherNo = sale;
        sold.voucher.retailType = 1;
        sold.detail.commodityCode = QStringLiteral("COLA");
        sold.detail.quantity = 1;
        sold.commodity.commodityName = QStringLiteral("Cola");
        EXPECT_EQ(nomi::goods::OverReturnedLines(sale, asked, {sold}, {}),
                  QStringList{QStringLiteral("Return failed: Cola: 0 returned already, at most 1 more can be returned.")});
    }
    choose(page, [&](CJXCVoucherNoDlg& chooser) {
        chooser.OnSelect(chooser.VoucherRow(sale));
        pressOk(chooser);
    });
    ASSERT_EQ(page->Lines().size(), 1u);
    {
        ModalAnswer modal;
        modal.answer(IDCANCEL);
        page->OnCancelReturn();
        EXPECT_EQ(modal.boxes, QStringList{QStringLiteral("Cancel this return?")});
    }
    CJXCSellDlg* sellPage = JXCMainDlg()->SellPage();
    sellPage->OnCheckout();
    EXPECT_TRUE(tipShows(*sellPage, QStringLiteral("Choose the goods to buy first!"))) << tipText(*sellPage).toStdString();
    CloseJXCMainDlg();
}

// The page and the chooser in Chinese and in English, drawn and checked;
// the empty page too.
TEST_F(GoodsReturnTest, PagesInBothLanguages)
{
    shots::Options data;
    data.dataTexts = goodsNames();
    const QString sale = sell({{QStringLiteral("COLA"), 3}, {QStringLiteral("CHIPS"), 1}});
    ASSERT_FALSE(sale.isEmpty());
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        ASSERT_TRUE(shots::LoadLanguage(language));
        CJXCReturnDlg* page = returnPage();
        ASSERT_TRUE(page);
        picture(JXCMainDlg(), QStringLiteral("goods"), QStringLiteral("return-empty"), language, data);
        choose(page, [&](CJXCVoucherNoDlg& chooser) {
            chooser.OnSelect(chooser.VoucherRow(sale));
            picture(&chooser, QStringLiteral("goods"), QStringLiteral("return-voucher"), language, data);
            // The quantity's spin box has the height it asks for.
            QTreeWidgetItem* voucher = chooser.VoucherRow(sale);
            ASSERT_TRUE(voucher);
            int spins = 0;
            for (int i = 0; i < voucher->childCount(); ++i)
                if (QWidget* spin = chooser.QuantityEditor(voucher->child(i))) {
                    ++spins;
                    EXPECT_GE(spin->height(), spin->sizeHint().height());
                }
            EXPECT_EQ(spins, 1);
            pressOk(chooser);
        });
        EXPECT_EQ(page->Lines().size(), 2u);
        picture(JXCMainDlg(), QStringLiteral("goods"), QStringLiteral("return"), language, data);
        CloseJXCMainDlg();
    }
}
