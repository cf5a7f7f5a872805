// The goods window's sale page: cash and account sales, refusals, a sale the
// database refuses, the merge of lines, the Enter pause, the chooser on
// several matches and the oversized line.

#include "goodsdialogstest.h"

#include "forwardedcashier.h"
#include "platform/db/connectionsettings.h"

#include "center/dialogs/cashierui.h"
#include "core/db/nomidal.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

// ---- the sale page ---------------------------------------------------------------------------------

TEST_F(GoodsTest, CashSaleOfTwoLines)
{
    CJXCSellDlg* page = openSellPage();
    ASSERT_TRUE(page);
    EXPECT_FALSE(enabled(page, IDOK));
    addByCode(page, QStringLiteral("COLA"), 2);
    addByCode(page, QStringLiteral("chips"), 1); // the end of the bar code, in any case
    ASSERT_EQ(page->Lines().size(), 2u);
    EXPECT_EQ(shown(page, CJXCSellDlg::IDC_AMOUNT_DUE), QStringLiteral("10.00"));
    EXPECT_TRUE(enabled(page, IDOK));
    static_cast<QCheckBox*>(GetDlgItem(page, CJXCSellDlg::IDC_PRINT))->setChecked(true);

    page->OnCheckout();
    EXPECT_TRUE(tipShows(*page, LoadText(607))) << tipText(*page).toStdString();
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("retail:lines")), 80);
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("retail:payType")), 1);
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("retail:member")), 0);
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("stock:1:COLA")), 46);
    EXPECT_EQ(page->LastTaxRate(), QStringLiteral("000600"));
    // The voucher, its lines and the stock.
    EXPECT_EQ(cell(QStringLiteral("select count(*) from retailvoucher where payType = 1 and retailType = 1 and "
                                  "memberId = 0 and userId = 'alice' and storeId = 1 and netBarId = 12345")),
              QStringLiteral("1"));
    const QString voucher = cell(QStringLiteral("select voucherNo from retailvoucher"));
    EXPECT_FALSE(voucher.isEmpty());
    // The center's time of the booking.
    EXPECT_EQ(cell(QStringLiteral("select voucherTime from retailvoucher")), QStringLiteral("2024-01-01 12:00:00"));
    EXPECT_EQ(cell(QStringLiteral("select group_concat(concat(commodityCode, ':', quantity, ':', amount, ':', Point) "
                                  "order by commodityCode) from retaildetail where voucherNo = '%1'").arg(voucher)),
              QStringLiteral("CHIPS:1:500:50,COLA:2:500:0"));
    EXPECT_EQ(cell(QStringLiteral("select remainQuantity from storetotal where commodityCode = 'COLA'")),
              QStringLiteral("46"));
    nomi::center::CLastTranInfo last;
    last.Load();
    EXPECT_EQ(last.LastTranType, 7);
    EXPECT_TRUE(m_recording->changes.isEmpty());
    // The page is reset; the ticket printed.
    EXPECT_TRUE(page->Lines().empty());
    EXPECT_EQ(shown(page, CJXCSellDlg::IDC_AMOUNT_DUE), QString());
    EXPECT_FALSE(enabled(page, IDOK));
    const QStringList pdfs = newPdfs();
    ASSERT_EQ(pdfs.size(), 1);
    EXPECT_EQ(pdfs[0].count(QStringLiteral("6.00%")), 2) << pdfs[0].toStdString();
    EXPECT_TRUE(pdfs[0].contains(QStringLiteral("薯片"))) << pdfs[0].toStdString();
    EXPECT_TRUE(pdfs[0].contains(QStringLiteral("10.00"))) << pdfs[0].toStdString();
    EXPECT_TRUE(pdfs[0].contains(QStringLiteral("12345"))) << pdfs[0].toStdString();

    // A second sale books a voucher of its own; without the tick no ticket.
    static_cast<QCheckBox*>(GetDlgItem(page, CJXCSellDlg::IDC_PRINT))->setChecked(false);
    addByCode(page, QStringLiteral("GUM"), 1);
    page->OnCheckout();
    EXPECT_EQ(cell(QStringLiteral("select count(distinct voucherNo) from retailvoucher")), QStringLiteral("2"));
    EXPECT_TRUE(newPdfs().isEmpty());
}

TEST_F(GoodsTest, AccountSaleBooksTheSumOfTheLinesInCents)
{
    CJXCSellDlg* page = openSellPage();
    ASSERT_TRUE(page);
    addByCode(page, QStringLiteral("GUM"), 3);
    EXPECT_EQ(shown(page, CJXCSellDlg::IDC_AMOUNT_DUE), QStringLiteral("4.35"));
    accountSale(page, QStringLiteral("A1000001"), QStringLiteral("1234"));
    page->OnCheckout();
    EXPECT_TRUE(tipShows(*page, LoadText(607))) << tipText(*page).toStdString();
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("retail:payType")), 2);
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("retail:member")), memberstest::kMember);
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:1001:cash")), 12000 - 435);
    EXPECT_EQ(m_recording->changes, QStringList{QStringLiteral("1001:0:0:435")});
    EXPECT_EQ(cell(QStringLiteral("select concat(payType, ':', memberId) from retailvoucher")),
              QStringLiteral("2:1001"));
}

TEST_F(GoodsTest, AccountRefusals)
{
    CJXCSellDlg* page = openSellPage();
    ASSERT_TRUE(page);
    addByCode(page, QStringLiteral("COLA"), 1);
    // Unknown account: no Retail request at all.
    accountSale(page, QStringLiteral("NOSUCH01"), QStringLiteral("1234"));
    page->OnCheckout();
    EXPECT_TRUE(tipShows(*page, LoadText(170))) << tipText(*page).toStdString();
    EXPECT_TRUE(tipAt(*page, CJXCSellDlg::IDC_ACCOUNT));
    EXPECT_EQ(retails(), 0);
    // Empty password.
    accountSale(page, QStringLiteral("A1000001"), QString());
    page->OnCheckout();
    EXPECT_TRUE(tipShows(*page, LoadText(166))) << tipText(*page).toStdString();
    EXPECT_TRUE(tipAt(*page, CJXCSellDlg::IDC_PASSWORD));
    EXPECT_EQ(retails(), 0);
    // A wrong password: the center refuses; text 609 with its text.
    accountSale(page, QStringLiteral("A1000001"), QStringLiteral("9999"));
    page->OnCheckout();
    EXPECT_EQ(retails(), 1);
    const QString tip = tipText(*page);
    EXPECT_TRUE(tip.contains(QStringLiteral("购物失败！原因：密码"))) << tip.toStdString();
    EXPECT_EQ(page->Lines().size(), 1u);
    EXPECT_EQ(cell(QStringLiteral("select count(*) from retailvoucher")), QStringLiteral("0"));
    EXPECT_TRUE(m_recording->changes.isEmpty());
}

TEST_F(GoodsTest, RefusedRetailWritesNothingAndKeepsTheLines)
{
    CJXCSellDlg* page = openSellPage();
    ASSERT_TRUE(page);
    addByCode(page, QStringLiteral("COLA"), 2);
    static_cast<QCheckBox*>(GetDlgItem(page, CJXCSellDlg::IDC_PRINT))->setChecked(true);
    m_sim->setStatus(QStringLiteral("IDRetail"), 15);
    page->OnCheckout();
    EXPECT_TRUE(tipShows(*page, QStringLiteral("购物失败！原因：余额不足 - "))) << tipText(*page).toStdString();
    EXPECT_TRUE(tipAt(*page, IDOK));
    EXPECT_EQ(page->Lines().size(), 1u);
    EXPECT_EQ(page->LastTaxRate(), QString());
    EXPECT_EQ(cell(QStringLiteral("select count(*) from retailvoucher")), QStringLiteral("0"));
    EXPECT_EQ(cell(QStringLiteral("select remainQuantity from storetotal where commodityCode = 'COLA'")),
              QStringLiteral("48"));
    EXPECT_TRUE(newPdfs().isEmpty());
    m_sim->resetSwitches();
    page->OnCheckout();
    EXPECT_EQ(cell(QStringLiteral("select count(*) from retailvoucher")), QStringLiteral("1"));
}

TEST_F(GoodsTest, ABookedSaleTheDatabaseRefusesIsKeptWhole)
{
    CJXCSellDlg* page = openSellPage();
    ASSERT_TRUE(page);
    addByCode(page, QStringLiteral("COLA"), 2);
    addByCode(page, QStringLiteral("CHIPS"), 1);
    ASSERT_EQ(db().exec(QStringLiteral("create trigger detail_refused before insert on retaildetail for each row "
                                       "signal sqlstate '45000' set message_text = 'disk quota exceeded'")),
              QString());
    page->OnCheckout();
    ASSERT_EQ(db().exec(QStringLiteral("drop trigger detail_refused")), QString());
    // The center booked the sale; the cashier is told the rows wait.
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("retail:lines")), 80);
    ASSERT_EQ(m_desktop->boxes.size(), 1);
    EXPECT_TRUE(m_desktop->boxes[0].contains(QStringLiteral("disk quota exceeded")));
    EXPECT_TRUE(m_desktop->boxes[0].contains(QStringLiteral("本次记录已暂存")));
    // No voucher without its lines, no stock taken.
    EXPECT_EQ(cell(QStringLiteral("select count(*) from retailvoucher")), QStringLiteral("0"));
    EXPECT_EQ(cell(QStringLiteral("select count(*) from retaildetail")), QStringLiteral("0"));
    EXPECT_EQ(cell(QStringLiteral("select remainQuantity from storetotal where commodityCode = 'COLA'")),
              QStringLiteral("48"));
    EXPECT_EQ(nomi::center::CPendingRows::Count(), 1);

    EXPECT_EQ(nomi::center::CPendingRows::Complete(), 0);
    EXPECT_EQ(cell(QStringLiteral("select count(*) from retailvoucher")), QStringLiteral("1"));
    EXPECT_EQ(cell(QStringLiteral("select group_concat(concat(commodityCode, ':', quantity, ':', amount) "
                                  "order by commodityCode) from retaildetail")),
              QStringLiteral("CHIPS:1:500,COLA:2:500"));
    EXPECT_EQ(cell(QStringLiteral("select remainQuantity from storetotal where commodityCode = 'COLA'")),
              QStringLiteral("46"));
}

// While a fault of the database lasts, it is told once; every sale the
// center books meanwhile says it is done and that its records wait.
TEST_F(GoodsTest, ASaleWhoseRowsWaitSaysSoWithItsSuccess)
{
    CJXCSellDlg* page = openSellPage();
    ASSERT_TRUE(page);
    ASSERT_EQ(db().exec(QStringLiteral("create trigger detail_refused before insert on retaildetail for each row "
                                       "signal sqlstate '45000' set message_text = 'disk quota exceeded'")),
              QString());
    addByCode(page, QStringLiteral("COLA"), 1);
    page->OnCheckout();
    addByCode(page, QStringLiteral("CHIPS"), 1);
    page->OnCheckout();
    ASSERT_EQ(db().exec(QStringLiteral("drop trigger detail_refused")), QString());
    // The first sale: one box says it is done, that its records wait and
    // the fault; the second, a balloon.
    ASSERT_EQ(m_desktop->boxes.size(), 1);
    EXPECT_TRUE(m_desktop->boxes[0].startsWith(LoadText(607))) << m_desktop->boxes[0].toStdString();
    EXPECT_TRUE(m_desktop->boxes[0].contains(QStringLiteral("disk quota exceeded")));
    EXPECT_TRUE(tipShows(*page, LoadText(9783))) << tipText(*page).toStdString();
    EXPECT_TRUE(tipText(*page).contains(LoadText(607))) << tipText(*page).toStdString();
    EXPECT_EQ(nomi::center::CPendingRows::Count(), 2);
    EXPECT_EQ(nomi::center::CPendingRows::Complete(), 0);
    EXPECT_EQ(cell(QStringLiteral("select count(*) from retailvoucher")), QStringLiteral("2"));
}

namespace {

// How many statements the DAL's connections have run so far (each taken,
// and opened where it was closed, and given back).
unsigned statementsOf(CNomiDAL& dal)
{
    std::vector<CADODBConnInfo*> taken;
    unsigned count = 0;
    for (unsigned i = 0; i < dal.GetCount(); ++i) {
        CADODBConnInfo* connection = dal.Allocate();
        if (connection == nullptr)
            break;
        taken.push_back(connection);
        count += connection->GetConn()->GetStatementCount();
    }
    for (CADODBConnInfo* connection : taken)
        connection->Release();
    return count;
}

// The box of the desktop as the cashier sees it: shown the way the desk
// shows the pending rows' boxes, drawn, its text and the width of its text
// kept.
struct ShownBox {
    QString text;
    QStringList lines; // as the box draws them
    QStringList drawnLines; // as the label lays its text out
    QFont font;             // the label's
    bool drawn = false;
    int width = 0;       // the box's
    int screenWidth = 0; // the screen's it shows on
};

ShownBox showAsTheDeskDoes(const QString& text, const std::function<void(QWidget*)>& draw)
{
    ShownBox shown;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<CMsgBoxDlg*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || shown.drawn)
            return;
        shown.drawn = true;
        auto* label = static_cast<QLabel*>(nomi::ui::GetDlgItem(box, CMsgBoxDlg::IDC_STATIC_TEXT));
        shown.text = nomi::ui::GetWindowText(label);
        shown.drawnLines = shots::DrawnLines(label);
        shown.font = label->font();
        shown.width = box->width();
        shown.screenWidth = box->screen()->availableGeometry().width();
        // A line the label has to wrap is broken where Qt finds room.
        const QFontMetrics metrics(label->font());
        for (const QString& line : label->text().split(u'\n')) {
            if (!label->wordWrap() || metrics.horizontalAdvance(line) <= label->width())
                shown.lines << line;
            else
                shown.lines << QStringLiteral("<wrapped>") + line;
        }
        draw(box);
        box->done(nomi::ui::IDOK);
    });
    watch.start();
    nomi::center::QtDesktop().MsgBox(text);
    goodstest::waitFor([&] { return shown.drawn && QApplication::activeModalWidget() == nullptr; });
    return shown;
}

} // namespace

// A sale whose voucher number the database holds for another voucher (an
// earlier run's, say) is refused for good by the booking and set aside;
// the cashier's box says what happened and what to do, in sentences apart,
// without the database's terms, and shows as written: no sentence runs
// into the next, no line breaks inside a word, a long sentence wraps in a
// box no wider than about two thirds of the screen. The next sale lands as
// usual.
TEST_F(GoodsTest, AVoucherNumberAnotherVoucherHoldsIsToldInTheDesksWords)
{
    ASSERT_EQ(db().exec(QStringLiteral("insert into retailvoucher (voucherNo, payType, retailType, refNo, voucherTime) "
                                       "values ('R00000000001', 1, 2, 99, '2023-12-31 10:00:00')")),
              QString());
    CJXCSellDlg* page = openSellPage();
    ASSERT_TRUE(page);
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        ASSERT_TRUE(shots::LoadLanguage(language));
        m_desktop->boxes.clear();
        addByCode(page, QStringLiteral("COLA"), 1);
        page->OnCheckout();
        ASSERT_EQ(m_desktop->boxes.size(), 1);
        const QString box = m_desktop->boxes[0];
        if (language == shots::Chinese) {
            // The clash: the first sale gets the number the database holds.
            EXPECT_TRUE(box.contains(QStringLiteral("单号 R00000000001 已被本机数据库中的另一张单据使用"))) << box.toStdString();
            EXPECT_TRUE(box.contains(QStringLiteral("请不要重复收款"))) << box.toStdString();
        } else {
            EXPECT_TRUE(box.contains(QStringLiteral("R00000000002 is already used"))) << box.toStdString();
            EXPECT_TRUE(box.contains(QStringLiteral("Do not take the money again"))) << box.toStdString();
        }
        for (const char* internal : {"refNo", "retail type", "voucher R", "stored already"})
            EXPECT_FALSE(box.contains(QLatin1String(internal), Qt::CaseInsensitive)) << internal;
        // Three sentences, each a paragraph of its own; the file named.
        EXPECT_EQ(box.split(QStringLiteral("\n\n")).size(), 3) << box.toStdString();
        EXPECT_TRUE(box.contains(QStringLiteral("PendingRows.refused-"))) << box.toStdString();
        // The box as the cashier sees it: its lines as written, a long one
        // wrapped at its words (the picture's check finds a word cut).
        shots::Options options;
        const QRegularExpressionMatch file =
            QRegularExpression(QStringLiteral("/\\S*PendingRows\\.refused-[^\\s;，]*")).match(box);
        options.dataTexts = {file.captured()}; // one long word
        const ShownBox shown = showAsTheDeskDoes(box, [&](QWidget* window) {
            picture(window, QStringLiteral("goods"), QStringLiteral("voucher-taken"), language, options);
        });
        ASSERT_TRUE(shown.drawn);
        EXPECT_EQ(shown.text, box);
        // The file's path on one line; the box no wider than about two
        // thirds of the screen, or than that line needs where the path alone
        // is wider, and on the screen.
        EXPECT_TRUE(std::any_of(shown.drawnLines.begin(), shown.drawnLines.end(),
                                [&](const QString& line) { return line.contains(file.captured()); }))
            << shown.drawnLines.join(u'|').toStdString();
        const int pathWidth = QFontMetrics(shown.font).horizontalAdvance(file.captured());
        const int boxMargins = 140; // the icon's column and the frame's room
        EXPECT_LE(shown.width, qMax(shown.screenWidth * 2 / 3, pathWidth + boxMargins))
            << shown.lines.join(u'\n').toStdString();
        EXPECT_LE(shown.width, shown.screenWidth);
        // Set aside, not waiting: the sale holds nothing up.
        EXPECT_EQ(nomi::center::CPendingRows::Count(), 0);
        ASSERT_EQ(db().exec(QStringLiteral("update retailvoucher set voucherNo = 'R00000000002' where refNo = 99")),
                  QString());
    }
    // The third sale's number is free: it lands, without a box.
    m_desktop->boxes.clear();
    addByCode(page, QStringLiteral("COLA"), 1);
    page->OnCheckout();
    EXPECT_TRUE(m_desktop->boxes.isEmpty()) << m_desktop->boxes.join(u'|').toStdString();
    EXPECT_EQ(cell(QStringLiteral("select count(*) from retailvoucher where voucherNo = 'R00000000003'")),
              QStringLiteral("1"));
    ASSERT_TRUE(shots::LoadLanguage(shots::Chinese));
}

// A sale reads nothing from the database before it books: its statements
// are the booking's own, as many as booking a sale of as many lines takes.
// A refusal for good that does not name the voucher number is told in the
// pending rows' own words, not as a clash.
TEST_F(GoodsTest, ASaleReadsNothingBeforeItBooks)
{
    CJXCSellDlg* page = openSellPage();
    ASSERT_TRUE(page);
    CNomiDAL& dal = m_cashier->Context().Dal();
    CRetailVoucherInfo voucher;
    voucher.voucherNo = QStringLiteral("T00000000001");
    voucher.refNo = 1;
    voucher.storeId = 1;
    voucher.payType = 1;
    voucher.retailType = 1;
    CRetailDetailInfo line;
    line.voucherNo = voucher.voucherNo;
    line.commodityCode = QStringLiteral("CHIPS");
    line.quantity = 1;
    unsigned before = statementsOf(dal);
    ASSERT_TRUE(dal.AddRetailOnce(voucher, {line}));
    const unsigned booking = statementsOf(dal) - before;
    ASSERT_GT(booking, 0u);

    addByCode(page, QStringLiteral("COLA"), 1);
    before = statementsOf(dal);
    page->OnCheckout();
    EXPECT_EQ(statementsOf(dal) - before, booking);
    EXPECT_TRUE(m_desktop->boxes.isEmpty()) << m_desktop->boxes.join(u'|').toStdString();

    EXPECT_TRUE(nomi::goods::page::RefusedForItsNumber(
        QStringLiteral("R00000000001"), QStringLiteral("Duplicate entry 'R00000000001' for key 'PRIMARY'")));
    EXPECT_FALSE(nomi::goods::page::RefusedForItsNumber(QStringLiteral("R00000000001"),
                                                        QStringLiteral("Data too long for column 'description'")));
    EXPECT_FALSE(nomi::goods::page::RefusedForItsNumber(QStringLiteral("R0000000000"),
                                                        QStringLiteral("voucher R00000000001 is taken")));
    EXPECT_FALSE(nomi::goods::page::RefusedForItsNumber(QString(), QStringLiteral("the sale has no voucher number")));
}

TEST_F(GoodsTest, LinesMergeByBarCodeFromCodeAndChooser)
{
    CJXCSellDlg* page = openSellPage();
    ASSERT_TRUE(page);
    addByCode(page, QStringLiteral("CHIPS"), 2);
    CSellRecord chosen;
    chosen.commodityCode = QStringLiteral("CHIPS");
    chosen.barCode = QStringLiteral("6903chips");
    chosen.commodityName = QStringLiteral("薯片");
    chosen.quantity = 3;
    chosen.price = 500;
    chosen.amount = 1500;
    chosen.point = 150;
    page->AddSellRecord(chosen);
    ASSERT_EQ(page->Lines().size(), 1u);
    EXPECT_EQ(page->Lines()[0].quantity, 5);
    EXPECT_EQ(page->Lines()[0].amount, 2500);
    EXPECT_EQ(page->Lines()[0].point, 100);
    auto* list = static_cast<QTableWidget*>(GetDlgItem(page, CJXCSellDlg::IDC_LIST));
    EXPECT_EQ(list->item(0, 3)->text(), QStringLiteral("5"));
    // Delete the selected line; cancel asks first.
    list->selectRow(0);
    page->OnDelete();
    EXPECT_TRUE(page->Lines().empty());
    EXPECT_FALSE(enabled(page, CJXCSellDlg::IDC_CANCEL));
}

TEST_F(GoodsTest, EnterPausesAfterALookup)
{
    CJXCSellDlg* page = openSellPage();
    ASSERT_TRUE(page);
    page->SetEnterPause(60000);
    type(page, CJXCSellDlg::IDC_CODE, QStringLiteral("COLA"));
    pressEnter(page, CJXCSellDlg::IDC_CODE);
    EXPECT_EQ(shown(page, CJXCSellDlg::IDC_NAME), QStringLiteral("可乐"));
    EXPECT_EQ(shown(page, CJXCSellDlg::IDC_CODE), QStringLiteral("6901COLA"));
    EXPECT_EQ(QApplication::focusWidget(), GetDlgItem(page, CJXCSellDlg::IDC_QUANTITY));
    EXPECT_FALSE(page->IsEnterHandlingOn());
    // A second Enter within the pause is no lookup.
    type(page, CJXCSellDlg::IDC_CODE, QStringLiteral("CHIPS"));
    pressEnter(page, CJXCSellDlg::IDC_CODE);
    EXPECT_EQ(shown(page, CJXCSellDlg::IDC_NAME), QStringLiteral("可乐"));
    page->OnEnterTimer();
    pressEnter(page, CJXCSellDlg::IDC_CODE);
    EXPECT_EQ(shown(page, CJXCSellDlg::IDC_NAME), QStringLiteral("薯片"));
    // Nothing found: the balloon, and the focus still goes to the quantity.
    page->OnEnterTimer();
    type(page, CJXCSellDlg::IDC_CODE, QStringLiteral("XYZ"));
    pressEnter(page, CJXCSellDlg::IDC_CODE);
    EXPECT_TRUE(tipShows(*page, LoadText(255))) << tipText(*page).toStdString();
    EXPECT_EQ(shown(page, CJXCSellDlg::IDC_NAME), QString());
    EXPECT_EQ(QApplication::focusWidget(), GetDlgItem(page, CJXCSellDlg::IDC_QUANTITY));
    // A quantity of 0 adds nothing.
    addByCode(page, QStringLiteral("COLA"), 0);
    EXPECT_TRUE(tipShows(*page, LoadText(166))) << tipText(*page).toStdString();
    EXPECT_TRUE(page->Lines().empty());
}

// After a look-up the quantity's text is selected: what the cashier types
// replaces it (the quantity typed for the line before stays in the field).
TEST_F(GoodsTest, TypingAQuantityAfterALookupReplacesTheOneShown)
{
    CJXCSellDlg* page = openSellPage();
    ASSERT_TRUE(page);
    addByCode(page, QStringLiteral("COLA"), 1);
    ASSERT_EQ(page->Lines().size(), 1u);
    auto* quantity = static_cast<QLineEdit*>(GetDlgItem(page, CJXCSellDlg::IDC_QUANTITY));
    ASSERT_EQ(quantity->text(), QStringLiteral("1"));

    page->OnEnterTimer();
    type(page, CJXCSellDlg::IDC_CODE, QStringLiteral("chips"));
    pressEnter(page, CJXCSellDlg::IDC_CODE);
    EXPECT_EQ(QApplication::focusWidget(), quantity);
    EXPECT_EQ(quantity->selectedText(), QStringLiteral("1"));
    QTest::keyClicks(quantity, QStringLiteral("2"));
    EXPECT_EQ(quantity->text(), QStringLiteral("2"));
    page->OnAdd();
    ASSERT_EQ(page->Lines().size(), 2u);
    for (const CSellRecord& line : page->Lines())
        EXPECT_EQ(line.quantity, line.commodityName == QStringLiteral("薯片") ? 2 : 1) << line.commodityName.toStdString();
}

// A look-up the database does not answer says so at the code field, not
// "no such goods", and keeps the code for another try; drawn in both
// languages (the goods window with its balloon).
TEST_F(GoodsTest, ALookupTheDatabaseDoesNotAnswerSaysSoAtTheCodeField)
{
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        ASSERT_TRUE(shots::LoadLanguage(language));
        CJXCSellDlg* page = openSellPage();
        ASSERT_TRUE(page);
        page->SetEnterPause(60000);
        {
            // The desk's database on a port where nothing listens.
            CNomiDAL away(QStringLiteral("DSN=%1;PORT=1;").arg(dbtest::dataSource()));
            away.SetLoginTimeout(5);
            nomi::center::CashierContext ctx = m_cashier->Context();
            ctx.dal = &away;
            nomi::center::setCurrentCashier(std::make_shared<CCurrentCashier>(ctx));
            type(page, CJXCSellDlg::IDC_CODE, QStringLiteral("COLA"));
            pressEnter(page, CJXCSellDlg::IDC_CODE);
            nomi::center::setCurrentCashier(m_cashier);
        }
        EXPECT_TRUE(tipShows(*page, LoadText(9832))) << tipText(*page).toStdString();
        EXPECT_TRUE(tipAt(*page, CJXCSellDlg::IDC_CODE));
        {
            // Beside the field, pointing at it: neither the code typed nor
            // a button of the window under the balloon.
            CPPToolTip* tip = page->GetToolTip();
            ASSERT_TRUE(tip && tip->IsVisible());
            const QRegion balloon = tip->Shape().translated(tip->Position());
            const QWidget* code = GetDlgItem(page, CJXCSellDlg::IDC_CODE);
            EXPECT_FALSE(balloon.intersects(QRect(code->mapToGlobal(QPoint(0, 0)), code->size())));
            for (const QAbstractButton* button : JXCMainDlg()->findChildren<QAbstractButton*>()) {
                if (button->isVisible()) {
                    EXPECT_FALSE(balloon.intersects(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())))
                        << button->text().toStdString();
                }
            }
        }
        EXPECT_EQ(shown(page, CJXCSellDlg::IDC_CODE), QStringLiteral("COLA"));
        EXPECT_EQ(shown(page, CJXCSellDlg::IDC_NAME), QString());
        EXPECT_EQ(QApplication::focusWidget(), GetDlgItem(page, CJXCSellDlg::IDC_CODE));
        EXPECT_FALSE(enabled(page, CJXCSellDlg::IDC_ADD));

        // The window as the cashier sees it, its balloon drawn in (where it
        // stands out of the window, on white).
        EXPECT_TRUE(shots::WithBalloon(JXCMainDlg(), page->GetToolTip()).save(shots::folder(QStringLiteral("goods")) + QStringLiteral("/lookup-failed-")
                                 + shots::tag(language) + QStringLiteral(".png")));

        // The database back: the same code is found.
        page->OnEnterTimer();
        pressEnter(page, CJXCSellDlg::IDC_CODE);
        EXPECT_EQ(shown(page, CJXCSellDlg::IDC_NAME), QStringLiteral("可乐"));
        CloseJXCMainDlg();
    }
    CStringContainer::GetInstance().Unload();
}

// A scanner's second Enter within the pause, in the code or the quantity
// edit, neither looks up nor checks out the lines already there.
TEST_F(GoodsTest, EnterWithinThePauseNeverChecksOut)
{
    CJXCSellDlg* page = openSellPage();
    ASSERT_TRUE(page);
    page->SetEnterPause(60000);
    addByCode(page, QStringLiteral("COLA"), 2);
    ASSERT_EQ(page->Lines().size(), 1u);
    ASSERT_TRUE(enabled(page, IDOK));
    page->OnEnterTimer();
    type(page, CJXCSellDlg::IDC_CODE, QStringLiteral("CHIPS"));
    pressEnter(page, CJXCSellDlg::IDC_CODE);
    ASSERT_FALSE(page->IsEnterHandlingOn());
    for (int id : {CJXCSellDlg::IDC_QUANTITY, CJXCSellDlg::IDC_CODE}) {
        pressEnter(page, id);
        QTest::qWait(0);
        EXPECT_EQ(retails(), 0) << id;
        EXPECT_EQ(page->Lines().size(), 1u) << id;
    }
    EXPECT_EQ(shown(page, CJXCSellDlg::IDC_NAME), QStringLiteral("薯片"));
}

TEST_F(GoodsTest, LookupWithSeveralMatchesOpensTheChooser)
{
    for (const char* sql : {"insert into commodity (commodityCode, commodityName, groupId, barCode) values "
                            "('COLA2', '大可乐', 'G1', '6911COLA')",
                            "insert into retailprice values ('COLA2', 400, 0)",
                            "insert into storetotal (storeId, commodityCode, remainQuantity) values (1, 'COLA2', 3)"})
        ASSERT_EQ(db().exec(QString::fromUtf8(sql)), QString()) << sql;
    CJXCSellDlg* page = openSellPage();
    ASSERT_TRUE(page);
    bool shownChooser = false;
    int rows = 0;
    QTimer::singleShot(0, [&] {
        CJXCCommodityDlg& chooser = page->Chooser();
        waitFor([&] { return chooser.isVisible(); });
        shownChooser = chooser.isVisible();
        rows = chooser.Grid()->ItemCount(0);
        for (int i = 0; i < rows; ++i)
            if (chooser.Grid()->ItemCell(0, i, 1) == QStringLiteral("大可乐"))
                chooser.Grid()->SelectItem(0, i);
        chooser.OnRowClick();
        chooser.OnAddAndClose();
    });
    type(page, CJXCSellDlg::IDC_CODE, QStringLiteral("COLA"));
    page->OnLookup();
    EXPECT_TRUE(shownChooser);
    EXPECT_EQ(rows, 2);
    ASSERT_EQ(page->Lines().size(), 1u);
    EXPECT_EQ(page->Lines()[0].commodityCode, QStringLiteral("COLA2"));
}

TEST_F(GoodsTest, OversizedLineIsRefusedBeforeSending)
{
    CJXCSellDlg* page = openSellPage();
    ASSERT_TRUE(page);
    addByCode(page, QStringLiteral("COLA"), 1);
    CSellRecord big;
    big.commodityCode = QStringLiteral("TV");
    big.barCode = QStringLiteral("TV");
    big.commodityName = QStringLiteral("电视");
    big.quantity = 2;
    big.price = 600000;
    big.amount = 1200000;
    page->AddSellRecord(big);
    page->OnCheckout();
    EXPECT_TRUE(tipShows(*page, LoadText(166))) << tipText(*page).toStdString();
    EXPECT_EQ(retails(), 0);
    auto* list = static_cast<QTableWidget*>(GetDlgItem(page, CJXCSellDlg::IDC_LIST));
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(page->Lines().size(), 2u);
}

// ---- a sale whose local rows' COMMIT has no answer ----------------------------------------------------

namespace {

// The sale page with the desk's database access through a forwarder of the
// test's own, which can keep a COMMIT's answer from the desk.
class GoodsLostCommitTest : public cashiertest::ThroughCuttingForwarder<GoodsTest, 100> {};

} // namespace

// The center booked the sale; the server carried its rows' COMMIT out and
// its answer never came (or the COMMIT never reached it). The cashier is
// told the sale is done and its record is being checked, never that it
// failed; a second click books nothing; the check finds (or writes) the
// voucher once, its lines and stock with it, and says so once. The box in
// both languages.
TEST_F(GoodsLostCommitTest, ASaleWhoseCommitHadNoAnswerIsBeingCheckedAndBookedOnce)
{
    using dbtest::CuttingForwarder;
    CJXCSellDlg* page = openSellPage();
    ASSERT_TRUE(page);
    struct Round {
        shots::Language language;
        CuttingForwarder::AfterStall commit;
        const char* stock; // after this round's sale of two
    };
    for (const Round& round : {Round{shots::Chinese, CuttingForwarder::AfterStall::DeliverAndHoldAnswers, "46"},
                               Round{shots::English, CuttingForwarder::AfterStall::Drop, "44"}}) {
        SCOPED_TRACE(shots::tag(round.language).toStdString());
        ASSERT_TRUE(shots::LoadLanguage(round.language));
        m_desktop->boxes.clear();
        const int booked = retails();
        addByCode(page, QStringLiteral("COLA"), 2);
        m_forwarder->stallWhenClientSends(std::string("\x03" "COMMIT"), std::chrono::milliseconds(0), round.commit);
        page->OnCheckout();
        ASSERT_TRUE(m_forwarder->stalls() > 0);
        EXPECT_EQ(retails(), booked + 1);
        ASSERT_EQ(m_desktop->boxes.size(), 1) << m_desktop->boxes.join(u'|').toStdString();
        const QString box = m_desktop->boxes[0];
        EXPECT_TRUE(box.startsWith(LoadText(607) + QStringLiteral("\n\n"))) << box.toStdString();
        if (round.language == shots::Chinese) {
            EXPECT_TRUE(box.contains(QStringLiteral("正在核实"))) << box.toStdString();
            EXPECT_FALSE(box.contains(QStringLiteral("失败"))) << box.toStdString();
        } else {
            EXPECT_TRUE(box.contains(QStringLiteral("not known yet"))) << box.toStdString();
            EXPECT_FALSE(box.contains(QStringLiteral("fail"), Qt::CaseInsensitive)) << box.toStdString();
        }
        const ShownBox shown = showAsTheDeskDoes(box, [&](QWidget* window) {
            picture(window, QStringLiteral("goods"), QStringLiteral("sale-being-checked"), round.language);
        });
        ASSERT_TRUE(shown.drawn);
        EXPECT_EQ(nomi::center::CPendingRows::Count(), 1);

        // A second click of the same sale: the page was reset, nothing is
        // sent, nothing is written.
        page->OnCheckout();
        EXPECT_EQ(retails(), booked + 1);
        EXPECT_TRUE(page->Lines().empty());

        // The check: once the server answers, the voucher is there once.
        m_desktop->boxes.clear();
        ASSERT_TRUE(goodstest::waitFor([&] { return m_dal->GetDBState() == CNomiDAL::DBReachable; }));
        EXPECT_EQ(nomi::center::CPendingRows::Complete(), 0);
        EXPECT_EQ(nomi::center::CPendingRows::Complete(), 0);
        ASSERT_EQ(m_desktop->boxes.size(), 1) << m_desktop->boxes.join(u'|').toStdString();
        EXPECT_TRUE(m_desktop->boxes[0].startsWith(round.language == shots::Chinese ? QStringLiteral("已核实")
                                                                                   : QStringLiteral("Checked:")))
            << m_desktop->boxes[0].toStdString();
        const QString voucher = cell(QStringLiteral("select max(voucherNo) from retailvoucher"));
        EXPECT_EQ(cell(QStringLiteral("select concat_ws('|', count(*), sum(quantity)) from retaildetail "
                                      "where voucherNo = '%1'")
                           .arg(voucher)),
                  QStringLiteral("1|2"));
        EXPECT_EQ(cell(QStringLiteral("select remainQuantity from storetotal where commodityCode = 'COLA'")),
                  QLatin1String(round.stock));
    }
    EXPECT_EQ(cell(QStringLiteral("select count(*) from retailvoucher")), QStringLiteral("2"));
    ASSERT_TRUE(shots::LoadLanguage(shots::Chinese));
}
