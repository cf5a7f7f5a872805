// The goods window's retail query page: the default filter of the cashier's
// duty, the moving end and texts that do not depend on the locale; and every
// goods window drawn in both languages.

#include "goodsdialogstest.h"

#include "core/text/stringcontainer.h"

#include <QComboBox>
#include <QScrollBar>

// ---- the query page ----------------------------------------------------------------------------------

class GoodsQueryTest : public GoodsTest {
protected:
    void SetUp() override
    {
        GoodsTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // alice's duty began at 12:00; V0 is older, V6 of another store, V7 later.
        const char* rows[] = {
            "insert into retailvoucher (voucherNo, storeId, payType, retailType, userId, voucherTime) values "
            "('V1', 1, 1, 1, 'alice', '2024-01-01 12:30:00'), ('V2', 1, 2, 1, 'bob', '2024-01-01 12:30:30'), "
            "('V3', 1, 1, 2, 'alice', '2024-01-01 12:31:00'), ('V4', 1, 0, 3, 'alice', '2024-01-01 12:31:00'), "
            "('V5', 1, 0, 3, 'alice', '2024-01-01 12:31:00'), ('V6', 2, 1, 1, 'alice', '2024-01-01 12:31:00'), "
            "('V7', 1, 1, 1, 'alice', '2024-01-01 13:00:00'), ('V0', 1, 1, 1, 'alice', '2023-12-31 23:00:00')",
            "insert into retaildetail (voucherNo, commodityCode, quantity, price, amount, Point) values "
            "('V1', 'COLA', 2, 250, 500, 0), ('V1', 'CHIPS', 1, 500, 500, 50), ('V2', 'GUM', 1, 145, 145, 0), "
            "('V3', 'COLA', 1, 250, -250, 0), ('V4', 'CHIPS', 1, 0, 0, 50), ('V5', 'CHIPS', 1, 0, 0, 0), "
            "('V6', 'COLA', 9, 250, 2250, 0), ('V7', 'COLA', 1, 250, 250, 0), ('V0', 'COLA', 1, 250, 250, 0)",
        };
        for (const char* sql : rows)
            ASSERT_EQ(db().exec(QString::fromUtf8(sql)), QString()) << sql;
    }
    CJXCQueryDlg* openQueryPage()
    {
        ShowJXCMainDlg();
        CJXCMainDlg* window = JXCMainDlg();
        if (!window || !QTest::qWaitForWindowExposed(window))
            return nullptr;
        window->Tabs()->setCurrentIndex(CJXCMainDlg::TabQuery);
        CJXCQueryDlg* page = window->QueryPage();
        page->SetClock(m_clock.get());
        return page;
    }
    // Runs the query and waits for its read (off the GUI thread).
    static void query(CJXCQueryDlg* page)
    {
        page->OnQuery();
        EXPECT_TRUE(QTest::qWaitFor([page] { return !page->IsReading(); }, 10000));
    }
    static QStringList vouchers(const CJXCQueryDlg* page)
    {
        QStringList out;
        for (int g = 0; g < page->Grid()->GroupCount(); ++g)
            out << page->Grid()->GroupCell(g, 0);
        return out;
    }
};

TEST_F(GoodsQueryTest, DefaultFilterListsTheCashiersDuty)
{
    CJXCQueryDlg* page = openQueryPage();
    ASSERT_TRUE(page);
    const CRetailQueryFilter filter = page->Filter();
    EXPECT_EQ(filter.startTime, QStringLiteral("2024-01-01 12:00:00")); // the duty began at the center's time
    EXPECT_EQ(filter.endTime, QStringLiteral("2024-01-01 12:32:00"));
    EXPECT_EQ(filter.userId, QStringLiteral("alice"));
    EXPECT_EQ(filter.retailType, 0);
    EXPECT_EQ(filter.payType, 0);
    EXPECT_EQ(static_cast<QComboBox*>(GetDlgItem(page, CJXCQueryDlg::IDC_CASHIER))->count(), 2);
    query(page);
    EXPECT_EQ(vouchers(page), (QStringList{QStringLiteral("V5(赠送)"), QStringLiteral("V4(积分兑换)"),
                                           QStringLiteral("V3(退货)"), QStringLiteral("V1(销售)")}));
    EXPECT_EQ(page->Summary(), QStringLiteral("共查询到5条记录，销售总额：10.00，退货总额：-2.50，净销售额：7.50，兑换积分：50"));

    // All cashiers; a name with blanks around it; a code's last letters.
    auto* cashier = static_cast<QComboBox*>(GetDlgItem(page, CJXCQueryDlg::IDC_CASHIER));
    cashier->setEditText(QString());
    query(page);
    EXPECT_TRUE(vouchers(page).contains(QStringLiteral("V2(销售)")));
    cashier->setEditText(QStringLiteral("  bob "));
    query(page);
    EXPECT_EQ(vouchers(page), QStringList{QStringLiteral("V2(销售)")});
    cashier->setEditText(QStringLiteral("alice"));
    type(page, CJXCQueryDlg::IDC_CODE, QStringLiteral("LA"));
    query(page);
    EXPECT_EQ(vouchers(page), (QStringList{QStringLiteral("V3(退货)"), QStringLiteral("V1(销售)")}));
    type(page, CJXCQueryDlg::IDC_CODE, QStringLiteral("%A"));
    query(page);
    EXPECT_TRUE(vouchers(page).isEmpty());
    EXPECT_EQ(page->Summary(), QStringLiteral("共查询到0条记录，销售总额：0.00，退货总额：0.00，净销售额：0.00，兑换积分：0"));
}

// English counts one record in the singular and more in the plural.
TEST_F(GoodsQueryTest, TheEnglishSummaryCountsOneRecordInTheSingular)
{
    ASSERT_TRUE(shots::LoadLanguage(shots::English));
    CJXCQueryDlg* page = openQueryPage();
    ASSERT_TRUE(page);
    auto* cashier = static_cast<QComboBox*>(GetDlgItem(page, CJXCQueryDlg::IDC_CASHIER));
    cashier->setEditText(QStringLiteral("bob"));
    query(page);
    EXPECT_EQ(page->Summary(),
              QStringLiteral("1 record found. Sales: 1.45, returns: 0.00, net sales: 1.45, points exchanged: 0"));
    cashier->setEditText(QStringLiteral("alice"));
    query(page);
    EXPECT_EQ(page->Summary(),
              QStringLiteral("5 records found. Sales: 10.00, returns: -2.50, net sales: 7.50, points exchanged: 50"));
    CStringContainer::GetInstance().Unload();
}

TEST_F(GoodsQueryTest, TheEndMovesAlongAndTheTextsDoNotDependOnTheLocale)
{
    for (const char* locale : {"zh_CN", "en_US"}) {
        SCOPED_TRACE(locale);
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        m_clock->setNow(QDateTime(QDate(2024, 1, 1), QTime(12, 30)));
        CJXCQueryDlg* page = openQueryPage();
        ASSERT_TRUE(page);
        query(page);
        EXPECT_FALSE(vouchers(page).contains(QStringLiteral("V7(销售)")));
        auto* end = static_cast<QDateTimeEdit*>(GetDlgItem(page, CJXCQueryDlg::IDC_END));
        EXPECT_EQ(end->text(), QStringLiteral("2024-01-01 12:32:00"));
        // An hour later, the end has moved with the clock.
        m_clock->setNow(QDateTime(QDate(2024, 1, 1), QTime(13, 30)));
        page->OnEndTimer();
        query(page);
        EXPECT_TRUE(vouchers(page).contains(QStringLiteral("V7(销售)")));
        EXPECT_EQ(page->Filter().endTime, QStringLiteral("2024-01-01 13:32:00"));
        CloseJXCMainDlg();
    }
    QLocale::setDefault(QLocale::c());
}

// A read that fails says so (here the server lacks a table: a set-up fault,
// with its words), never "0 records" over an empty grid; while it reads the
// button stops it. Both states drawn in both languages.
TEST_F(GoodsQueryTest, AFailedReadIsToldNotShownAsNoRecords)
{
    shots::Options data;
    data.dataTexts = goodsNames();
    // Undoes a lock of the test's connection that a failed check left behind.
    struct Unlock {
        dbtest::ScratchDatabase& db;
        ~Unlock() { db.exec(QStringLiteral("unlock tables")); }
    } unlock{db()};
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        ASSERT_TRUE(shots::LoadLanguage(language));
        ASSERT_EQ(db().exec(QStringLiteral("rename table retaildetail to retaildetail_away")), QString());
        CJXCQueryDlg* page = openQueryPage();
        ASSERT_TRUE(page);
        query(page);
        EXPECT_TRUE(vouchers(page).isEmpty());
        const QString misSet = language == shots::Chinese
                                   ? QStringLiteral("本地数据库设置有误，查询未完成，请通知管理员：")
                                   : QStringLiteral("Query not run: local database set up wrongly. Tell the administrator: ");
        EXPECT_TRUE(page->Summary().startsWith(misSet)) << page->Summary().toStdString();
        EXPECT_TRUE(page->Summary().contains(QStringLiteral("retaildetail"))) << page->Summary().toStdString();
        picture(JXCMainDlg(), QStringLiteral("goods"), QStringLiteral("query-failed"), language, data);
        // The server's words whole on the summary's lines, not cut at "…".
        {
            auto* summary = qobject_cast<QLabel*>(GetDlgItem(page, CJXCQueryDlg::IDC_SUMMARY));
            ASSERT_TRUE(summary);
            EXPECT_FALSE(summary->text().contains(QChar(0x2026))) << summary->text().toStdString();
        }

        // The state while it reads: the test's lock on a table of the query
        // holds the read until the button (now the Stop) ends it. A read
        // that comes back on its own turns the button into the query again,
        // and a press then starts a new read.
        ASSERT_EQ(db().exec(QStringLiteral("rename table retaildetail_away to retaildetail")), QString());
        ASSERT_EQ(db().exec(QStringLiteral("lock tables retaildetail write")), QString());
        page->OnQuery();
        ASSERT_TRUE(page->IsReading());
        picture(JXCMainDlg(), QStringLiteral("goods"), QStringLiteral("query-reading"), language, data);
        ASSERT_TRUE(page->IsReading());
        page->OnQuery();
        EXPECT_FALSE(page->IsReading());
        EXPECT_EQ(page->Summary(), language == shots::Chinese ? QStringLiteral("查询已停止。")
                                                               : QStringLiteral("The query was stopped."));
        EXPECT_TRUE(vouchers(page).isEmpty());
        ASSERT_EQ(db().exec(QStringLiteral("unlock tables")), QString());
        CloseJXCMainDlg();
    }
    CStringContainer::GetInstance().Unload();
}

// ---- the pictures --------------------------------------------------------------------------------

// Each window in Chinese and in English, drawn and checked: no label or
// button is cut, nothing overlaps, no Chinese of the program in English.
TEST_F(GoodsQueryTest, WindowsInBothLanguages)
{
    const auto uncut = [](QWidget* window) {
        QStringList cut;
        for (QWidget* w : window->findChildren<QWidget*>())
            if (auto* label = qobject_cast<QLabel*>(w); label && label->wordWrap())
                continue; // wraps to its lines
            else if (w->isVisible() && textWidthNeeded(w) > w->width())
                cut << GetWindowText(w);
        return cut;
    };
    shots::Options data;
    data.dataTexts = goodsNames();
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        ASSERT_TRUE(shots::LoadLanguage(language));
        CJXCSellDlg* page = openSellPage();
        ASSERT_TRUE(page);
        CJXCMainDlg* window = JXCMainDlg();
        addByCode(page, QStringLiteral("COLA"), 2);
        addByCode(page, QStringLiteral("CHIPS"), 1);
        type(page, CJXCSellDlg::IDC_CODE, QStringLiteral("GUM"));
        page->OnEnterTimer();
        page->OnLookup();
        EXPECT_EQ(uncut(window), QStringList());
        picture(window, QStringLiteral("goods"), QStringLiteral("sell"), language, data);
        // Paid from the member's account: the longer pay way shows whole.
        {
            auto* payType = qobject_cast<QComboBox*>(GetDlgItem(page, CJXCSellDlg::IDC_PAYTYPE));
            ASSERT_TRUE(payType);
            payType->setCurrentIndex(1);
            picture(window, QStringLiteral("goods"), QStringLiteral("sell-account"), language, data);
            payType->setCurrentIndex(0);
        }

        window->Tabs()->setCurrentIndex(CJXCMainDlg::TabQuery);
        window->QueryPage()->SetClock(m_clock.get());
        query(window->QueryPage());
        EXPECT_EQ(uncut(window), QStringList());
        picture(window, QStringLiteral("goods"), QStringLiteral("query"), language, data);
        {
            // Every column within the grid, and the summary on lines that
            // break after a comma: no figure stands apart from its caption.
            CGroupedGridCtrl* grid = window->QueryPage()->Grid();
            EXPECT_EQ(grid->horizontalScrollBar()->maximum(), 0);
            auto* summary = qobject_cast<QLabel*>(GetDlgItem(window->QueryPage(), CJXCQueryDlg::IDC_SUMMARY));
            ASSERT_TRUE(summary);
            const QStringList lines = summary->text().split(QLatin1Char('\n'));
            EXPECT_EQ(lines.size(), 2) << summary->text().toStdString();
            for (const QString& line : lines)
                EXPECT_LE(summary->fontMetrics().horizontalAdvance(line), summary->contentsRect().width())
                    << line.toStdString();
            EXPECT_TRUE(lines.first().endsWith(QChar(0xFF0C)) || lines.first().endsWith(QLatin1Char(',')))
                << lines.first().toStdString();
            EXPECT_EQ(QString(lines.join(QString())).remove(QLatin1Char(' ')),
                      QString(window->QueryPage()->Summary()).remove(QLatin1Char(' ')));
        }

        LineSink sink;
        CJXCCommodityDlg chooser(&sink, nomi::goods::CommodityOwner::Sell);
        chooser.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
        chooser.Grid()->SelectItem(0, 0);
        chooser.OnRowClick();
        EXPECT_EQ(uncut(&chooser), QStringList());
        picture(&chooser, QStringLiteral("goods"), QStringLiteral("chooser"), language, data);
        chooser.close();

        CJXCCommoditySelDlg selection;
        selection.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&selection));
        EXPECT_EQ(uncut(&selection), QStringList());
        picture(&selection, QStringLiteral("goods"), QStringLiteral("select"), language, data);
        selection.close();
        CloseJXCMainDlg();
    }
}
