// The duty dialog off duty and the goods of its store: going on duty (the
// shift the clock is in, the standby cash, the center's refusals, the
// dynamic reserve), the goods of the store in the grouped grid before and
// during the shift, printed to PDF, the stock-taking button, and the
// window's texts in English.

#include "dutydlgfixture.h"

// ---- going on duty ---------------------------------------------------------------------

TEST_F(DutyDialogTest, PreselectsTheShiftTheClockIsIn)
{
    struct Case {
        int count;
        const char* shift1;
        const char* shift2;
        int hour;
        int index;
    } cases[] = {
        {1, "0-8", "8-16", 12, 0},   // one shift
        {3, "0-8", "8-16", 12, 1},   // in Shift2
        {2, "0-8", "8-16", 12, 2},   // two shifts, outside Shift1: the third name
        {3, "22-6", "6-14", 23, 0},  // over midnight
        {3, "22-6", "6-14", 5, 0},
        {3, "22-6", "6-14", 6, 1},
        {3, "x-6", "6-14", 3, 2},    // malformed: never matches
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.count << " " << c.shift1 << " at " << c.hour);
        m_settings->SetShiftCount(c.count);
        m_settings->SetShift1(QString::fromLatin1(c.shift1));
        m_settings->SetShift2(QString::fromLatin1(c.shift2));
        m_clock->setNow(QDateTime(QDate(2024, 1, 1), QTime(c.hour, 30)));
        TestDutyDlg dialog;
        open(dialog);
        EXPECT_EQ(dialog.ShiftIndex(), c.index);
    }
}

TEST_F(DutyDialogTest, GoesOnDutyWithTheStandbyCashTyped)
{
    TestDutyDlg dialog;
    open(dialog);
    shoot(dialog, QStringLiteral("ondutyform"));
    EXPECT_EQ(dialog.Shown(IDOK), QStringLiteral("我要上班(&O)"));
    EXPECT_TRUE(dialog.Enabled(CDlgNomiDuty::IDC_STANDBY));
    EXPECT_FALSE(dialog.Enabled(CDlgNomiDuty::IDC_PAYOUT));
    EXPECT_FALSE(dialog.Visible(CDlgNomiDuty::IDC_PRINT_SHIFT));
    EXPECT_FALSE(dialog.Visible(CDlgNomiDuty::IDC_WARNING));
    dialog.Type(CDlgNomiDuty::IDC_STANDBY, QStringLiteral("0.29"));
    BoxAnswers boxes;
    dialog.Click(IDOK);
    EXPECT_EQ(endResult(dialog), IDOK);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("alice，您已成功上班！谢谢！")});
    ASSERT_TRUE(m_cashier->IsOnDuty());
    CShiftTotalMethod total;
    ASSERT_TRUE(m_cashier->ShiftTotal(total));
    EXPECT_EQ(total.GetInt(QStringLiteral("reserveAmount")), 29);
}

TEST_F(DutyDialogTest, RefusalsLeaveTheCashierOffDuty)
{
    // The holder of the cash register, as its last-duty record names it.
    ASSERT_EQ(db().exec(QStringLiteral("insert into systemconfig (keyId, keyString, keyValue1, keyValue2, keyValue3) "
                                       "values (9100, 'LastDutyInfo-3', 0, 0, 'bob')")),
              QString());
    struct Case {
        int status;
        const char* standby;
        QString tip;
        int requests; // OnDuty requests sent
    } cases[] = {
        {74, "10", QStringLiteral("班次超时，请到Pellu管家强制下班！"), 1},
        {72, "10", QStringLiteral("bob 已经在这上班了！"), 1},
        {15, "10", QStringLiteral("余额不足"), 1},
        {0, "1.2.3", QStringLiteral("输入错误，请检查！"), 0}, // not an amount: nothing sent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        m_sim->clearStatuses();
        if (c.status != 0)
            m_sim->setStatus(QStringLiteral("OnDuty"), c.status);
        const int before = m_sim->requestCount(QStringLiteral("OnDuty"));
        TestDutyDlg dialog;
        open(dialog);
        dialog.Type(CDlgNomiDuty::IDC_STANDBY, QString::fromLatin1(c.standby));
        dialog.Click(IDOK);
        EXPECT_TRUE(tipText(dialog).contains(c.tip)) << tipText(dialog).toStdString();
        EXPECT_EQ(m_sim->requestCount(QStringLiteral("OnDuty")) - before, c.requests);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_FALSE(m_cashier->IsOnDuty());
        EXPECT_TRUE(dialog.Enabled(IDOK));
    }
}

TEST_F(DutyDialogTest, DynamicReserveWarnsWhenTheLastShiftLeftAnotherAmount)
{
    m_settings->SetDynamicReserve(1);
    m_settings->SetDynamicReserveMoney(5000);
    for (int stored : {5000, 3000}) {
        SCOPED_TRACE(stored);
        ASSERT_EQ(db().exec(QStringLiteral("insert into shiftcash (EndDate, remainAmount, CashRegisterID) values "
                                           "('2024-01-01 08:00:00', %1, 3)")
                                .arg(stored)),
                  QString());
        TestDutyDlg dialog;
        open(dialog);
        EXPECT_EQ(dialog.Visible(CDlgNomiDuty::IDC_WARNING), stored != 5000);
        if (stored != 5000) {
            EXPECT_EQ(dialog.Shown(CDlgNomiDuty::IDC_WARNING), QStringLiteral("备用金可能异常，请核查。"));
            shoot(dialog, QStringLiteral("ondutyform-reserve"));
        }
        EXPECT_EQ(dialog.Shown(CDlgNomiDuty::IDC_STANDBY), QStringLiteral("50.00"));
        EXPECT_FALSE(dialog.Enabled(CDlgNomiDuty::IDC_STANDBY));
        EXPECT_TRUE(dialog.Visible(CDlgNomiDuty::IDC_HANDIN));
        ASSERT_EQ(db().exec(QStringLiteral("delete from shiftcash")), QString());
    }
}

// The last reserve of the cash register cannot be read: the check is said
// to be undone, never passed as a reserve that matches.
TEST_F(DutyDialogTest, DynamicReserveThatCannotBeCheckedSaysSo)
{
    m_settings->SetDynamicReserve(1);
    m_settings->SetDynamicReserveMoney(5000);
    ASSERT_EQ(db().exec(QStringLiteral("rename table shiftcash to shiftcash_away")), QString());
    {
        TestDutyDlg dialog;
        open(dialog);
        EXPECT_TRUE(dialog.Visible(CDlgNomiDuty::IDC_WARNING));
        EXPECT_EQ(dialog.Shown(CDlgNomiDuty::IDC_WARNING), QStringLiteral("备用金无法核查，请稍后再试。"));
        shoot(dialog, QStringLiteral("ondutyform-reserve-unchecked"));
    }
    {
        m_settings->SetLanguageType(1);
        EnglishTexts english;
        ASSERT_TRUE(english.ok);
        TestDutyDlg dialog;
        open(dialog);
        EXPECT_EQ(dialog.Shown(CDlgNomiDuty::IDC_WARNING),
                  QStringLiteral("The standby cash could not be checked. Try again later."));
        shoot(dialog, QStringLiteral("ondutyform-reserve-unchecked"), shots::English);
    }
    ASSERT_EQ(db().exec(QStringLiteral("rename table shiftcash_away to shiftcash")), QString());
}

// ---- the goods ----------------------------------------------------------------------------

TEST_F(DutyDialogTest, GoodsBeforeTheShiftShowTheCentersStock)
{
    TestDutyDlg dialog;
    open(dialog);
    CGroupedGridCtrl* grid = dialog.GoodsGrid();
    ASSERT_EQ(grid->columnCount(), 5);
    // The dialog's font, as during the shift: going on duty keeps its size.
    EXPECT_EQ(grid->font(), dialog.font());
    // The center's quantities were written to the store first.
    EXPECT_EQ(cell("select remainQuantity from storetotal where storeId = 1 and commodityCode = 'COLA'"),
              QStringLiteral("48"));
    ASSERT_EQ(grid->GroupCount(), 3);
    const QStringList expected[] = {
        {QStringLiteral("饮料"), QString(), QString(), QString(), QStringLiteral("50")},
        {QStringLiteral("零食"), QString(), QString(), QString(), QStringLiteral("5")},
        {QStringLiteral("日用"), QString(), QString(), QString(), QString()}, // stock 0: no sum
    };
    for (int g = 0; g < 3; ++g)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(grid->GroupCell(g, c), expected[g][c]) << g << "," << c;
    EXPECT_EQ(grid->ItemCount(0), 2);
    const int cola = grid->ItemCell(0, 0, 2) == QLatin1String("COLA") ? 0 : 1;
    EXPECT_EQ((QStringList{grid->ItemCell(0, cola, 1), grid->ItemCell(0, cola, 2), grid->ItemCell(0, cola, 3),
                           grid->ItemCell(0, cola, 4)}),
              (QStringList{QStringLiteral("可乐"), QStringLiteral("COLA"), QStringLiteral("2.50"), QStringLiteral("48")}));
    EXPECT_TRUE(dialog.Enabled(CDlgNomiDuty::IDC_PRINT_GOODS));

    dialog.Click(CDlgNomiDuty::IDC_PRINT_GOODS);
    const QStringList printed = newPdfs();
    ASSERT_EQ(printed.size(), 1);
    for (const char* text : {"饮料", "可乐", "48", "零食", "薯片", "日用", "纸巾"})
        EXPECT_TRUE(printed[0].contains(QString::fromUtf8(text))) << text << "\n" << printed[0].toStdString();
}

TEST_F(DutyDialogTest, AnEmptyStoreGivesAnEmptyGridAndNoPrinting)
{
    ASSERT_EQ(db().exec(QStringLiteral("delete from storetotal")), QString());
    m_sim->setStatus(QStringLiteral("StoreQuantity"), 15);
    TestDutyDlg dialog;
    open(dialog);
    EXPECT_EQ(dialog.GoodsGrid()->GroupCount(), 0);
    EXPECT_FALSE(dialog.Enabled(CDlgNomiDuty::IDC_PRINT_GOODS));
    // The refusal shows at the statistics button; going on duty stays possible.
    EXPECT_TRUE(tipText(dialog).contains(QStringLiteral("余额不足")));
    EXPECT_TRUE(dialog.Enabled(IDOK));
}

// Sales and returns in cash and on an account: the figures per commodity
// and pay type, net of returns, on screen and on paper.
TEST_F(HandOverTest, GoodsOfTheShiftAreNetOfReturnsPerPayType)
{
    sale("V1", 1, 1, "COLA", 3, 750);
    sale("V2", 2, 1, "COLA", -1, -250); // a cash return
    sale("V3", 1, 2, "cola", 3, 750);   // the bar code matches whatever its case
    sale("V4", 2, 2, "COLA", -2, -500); // an account return
    sale("V5", 2, 1, "JUICE", -1, -300); // the return of an earlier shift's sale
    sale("V6", 3, 0, "CHIPS", 1, 0, 50); // a points exchange
    TestDutyDlg dialog;
    open(dialog);
    CGroupedGridCtrl* grid = dialog.GoodsGrid();
    ASSERT_EQ(grid->columnCount(), 10);
    EXPECT_EQ(grid->font(), dialog.font());
    ASSERT_EQ(grid->GroupCount(), 3);
    // The items of a group in any order, by their bar code.
    auto row = [&](int g, const QString& barCode) {
        for (int i = 0; i < grid->ItemCount(g); ++i) {
            if (grid->ItemCell(g, i, 2) != barCode)
                continue;
            QStringList cells;
            for (int c = 1; c < 10; ++c)
                cells << grid->ItemCell(g, i, c);
            return cells.join(QLatin1Char('|'));
        }
        return QString();
    };
    EXPECT_EQ(row(0, QStringLiteral("COLA")), QStringLiteral("可乐|COLA|2.50|1|2|5.00|1||"));
    EXPECT_EQ(row(0, QStringLiteral("JUICE")), QStringLiteral("橙汁|JUICE|3.00|2|-1|-3.00|||"));
    EXPECT_EQ(row(1, QStringLiteral("CHIPS")), QStringLiteral("薯片|CHIPS|5.00|1||||1|50"));

    dialog.Click(CDlgNomiDuty::IDC_PRINT_GOODS);
    const QStringList printed = newPdfs();
    ASSERT_EQ(printed.size(), 1);
    auto printedLine = [&](const char* barCode) {
        for (const QString& line : printed[0].split(QLatin1Char('\n')))
            if (line.contains(QLatin1String(barCode)))
                return line.simplified();
        return QString();
    };
    EXPECT_EQ(printedLine("COLA"), QStringLiteral("可乐 COLA 2.50 1 2 5.00 1")) << printed[0].toStdString();
    EXPECT_EQ(printedLine("JUICE"), QStringLiteral("橙汁 JUICE 3.00 2 -1 -3.00")) << printed[0].toStdString();
}

// A good whose code is not its bar code (the sales name it by its code),
// sold for cash and from an account, one of each returned: every sale shows
// in the duty's goods, their printout and the stock-taking window, net of
// the returns.
TEST_F(HandOverTest, GoodsSoldUnderTheirOwnCodeShowEverywhere)
{
    for (const char* sql : {
             "insert into commodity (commodityCode, commodityName, groupId, barCode) values "
             "('GUM', '口香糖', 'G2', '6905678GUM')",
             "insert into retailprice values ('GUM', 145, 0)",
             "insert into storetotal (storeId, commodityCode, remainQuantity) values (1, 'GUM', 10)",
         })
        ASSERT_EQ(db().exec(QString::fromUtf8(sql)), QString()) << sql;
    sale("V1", 1, 1, "GUM", 3, 435);   // cash
    sale("V2", 2, 1, "GUM", -1, -145); // a cash return
    sale("V3", 1, 2, "GUM", 2, 290);   // account
    sale("V4", 2, 2, "GUM", -1, -145); // an account return
    TestDutyDlg dialog;
    open(dialog);
    CGroupedGridCtrl* grid = dialog.GoodsGrid();
    auto rowOf = [](CGroupedGridCtrl* g, const QString& barCode, int from, int to) {
        for (int group = 0; group < g->GroupCount(); ++group)
            for (int i = 0; i < g->ItemCount(group); ++i)
                if (g->ItemCell(group, i, 2) == barCode) {
                    QStringList cells;
                    for (int c = from; c <= to; ++c)
                        cells << g->ItemCell(group, i, c);
                    return cells.join(QLatin1Char('|'));
                }
        return QString();
    };
    // Cash sales, their amount, account sales.
    EXPECT_EQ(rowOf(grid, QStringLiteral("6905678GUM"), 1, 7), QStringLiteral("口香糖|6905678GUM|1.45|10|2|2.90|1"));

    dialog.Click(CDlgNomiDuty::IDC_PRINT_GOODS);
    const QStringList printed = newPdfs();
    ASSERT_EQ(printed.size(), 1);
    bool found = false;
    for (const QString& line : printed[0].split(QLatin1Char('\n')))
        if (line.contains(QStringLiteral("6905678GUM"))) {
            EXPECT_EQ(line.simplified(), QStringLiteral("口香糖 6905678GUM 1.45 10 2 2.90 1"));
            found = true;
        }
    EXPECT_TRUE(found) << printed[0].toStdString();

    CStoreDlg store;
    store.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&store));
    EXPECT_EQ(rowOf(store.Grid(), QStringLiteral("6905678GUM"), 5, 7), QStringLiteral("2|2.90|1"));
}

TEST_F(HandOverTest, StoreButtonOpensTheStockTakingWindow)
{
    struct RecordingGoodsWindows : nomi::mainwnd::NullGoodsWindows {
        QList<QWidget*> parents;
        void RunStoreDlg(QWidget* parent) override { parents << parent; }
    };
    auto windows = std::make_shared<RecordingGoodsWindows>();
    nomi::mainwnd::setGoodsWindows(windows);
    TestDutyDlg dialog;
    open(dialog);
    BoxAnswers boxes;
    dialog.Click(CDlgNomiDuty::IDC_STORE);
    EXPECT_EQ(windows->parents, QList<QWidget*>{&dialog});
    EXPECT_TRUE(boxes.texts.isEmpty());
    nomi::mainwnd::setGoodsWindows(nullptr);
}

// ---- languages ------------------------------------------------------------------------------

TEST_F(DutyDialogTest, TakesTheEnglishTexts)
{
    m_settings->SetLanguageType(1);
    {
        EnglishTexts english;
        ASSERT_TRUE(english.ok);
        TestDutyDlg dialog;
        open(dialog);
        shoot(dialog, QStringLiteral("ondutyform"), shots::English);
        EXPECT_EQ(dialog.Shown(IDOK), QStringLiteral("Go &on duty"));
        // The buttons stay in the column of the remark and the main button.
        const QWidget* ok = dialog.GetDlgItem(IDOK);
        for (int id : {int(CDlgNomiDuty::IDC_STORE), int(CDlgNomiDuty::IDC_PRINT_GOODS)})
            EXPECT_LE(dialog.GetDlgItem(id)->geometry().right(), ok->geometry().right()) << id;
    }
    m_settings->SetDynamicReserve(1);
    m_settings->SetDynamicReserveMoney(5000);
    ASSERT_EQ(db().exec(QStringLiteral("insert into shiftcash (EndDate, remainAmount, CashRegisterID) values "
                                       "('2024-01-01 08:00:00', 3000, 3)")),
              QString());
    EnglishTexts english;
    ASSERT_TRUE(english.ok);
    TestDutyDlg dialog;
    open(dialog);
    shoot(dialog, QStringLiteral("ondutyform-reserve"), shots::English);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral(" On and off duty"));
    EXPECT_EQ(dialog.Shown(IDOK), QStringLiteral("Go &on duty"));
    EXPECT_EQ(dialog.Shown(CDlgNomiDuty::IDC_WARNING), QStringLiteral("The standby cash may be wrong. Please check it."));
    // The warning has the height of its lines, clear of the remark's label
    // below it, and the remark's edit stays above the button.
    QWidget* warning = dialog.GetDlgItem(CDlgNomiDuty::IDC_WARNING);
    QWidget* remark = dialog.GetDlgItem(CDlgNomiDuty::IDC_REMARK);
    EXPECT_GE(warning->height(), warning->heightForWidth(warning->width()));
    QLabel* remarkLabel = nullptr;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (label->text() == QLatin1String("Remark:"))
            remarkLabel = label;
    ASSERT_TRUE(remarkLabel);
    EXPECT_LE(warning->geometry().bottom() + 6, remarkLabel->y());
    EXPECT_LE(remarkLabel->geometry().bottom(), remark->y());
    EXPECT_LE(remark->geometry().bottom() + 4, dialog.GetDlgItem(IDOK)->y());
    EXPECT_EQ(dialog.GoodsGrid()->headerItem()->text(1), QStringLiteral("Goods"));
}

TEST_F(HandOverTest, TakesTheEnglishTexts)
{
    m_settings->SetLanguageType(1);
    // A commodity with a long bar code, a long name and a price of tens.
    for (const char* sql : {
             "insert into commodity (commodityCode, commodityName, groupId, barCode) values "
             "('6901234567892', 'Mineral water 550 ml', 'G1', '6901234567892')",
             "insert into retailprice values ('6901234567892', 5000, 0)",
             "insert into storetotal (storeId, commodityCode, remainQuantity) values (1, '6901234567892', 120)",
         })
        ASSERT_EQ(db().exec(QString::fromUtf8(sql)), QString()) << sql;
    EnglishTexts english;
    ASSERT_TRUE(english.ok);
    TestDutyDlg dialog;
    open(dialog);
    // Every header and cell of the goods shows whole, side by side in the
    // grid (no sideways scrolling).
    CGroupedGridCtrl* grid = dialog.GoodsGrid();
    grid->expandAll();
    QApplication::processEvents();
    bool sawCode = false;
    for (int g = 0; g < grid->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = grid->topLevelItem(g);
        for (int i = -1; i < group->childCount(); ++i) {
            QTreeWidgetItem* item = i < 0 ? group : group->child(i);
            for (int c = 0; c < grid->columnCount(); ++c) {
                const int indent = c == 0 ? grid->indentation() * (i < 0 ? 1 : 2) : 0;
                EXPECT_GE(grid->columnWidth(c) - indent, grid->fontMetrics().horizontalAdvance(item->text(c)) + 8)
                    << item->text(c).toStdString();
                sawCode = sawCode || item->text(c) == QLatin1String("6901234567892");
            }
        }
    }
    EXPECT_TRUE(sawCode);
    for (int c = 0; c < grid->columnCount(); ++c)
        EXPECT_GE(grid->columnWidth(c), grid->header()->fontMetrics().horizontalAdvance(grid->headerItem()->text(c)) + 8)
            << grid->headerItem()->text(c).toStdString();
    EXPECT_FALSE(grid->horizontalScrollBar()->isVisible());
    shoot(dialog, QStringLiteral("handover"), shots::English);
    EXPECT_EQ(dialog.Shown(IDOK), QStringLiteral("Go &off duty"));
    EXPECT_EQ(dialog.Shown(CDlgNomiDuty::IDC_SHIFTINFO), QStringLiteral("This shift  Morning 2024-01-01 08:00:00"));
    EXPECT_EQ(dialog.Shown(CDlgNomiDuty::IDC_SHIFT), QStringLiteral("Morning"));
    EXPECT_TRUE(dialog.Shown(CDlgNomiDuty::IDC_FORMULA).startsWith(QStringLiteral("Shift income = ")));
}

// The login answer names the duty but not its start (a time of zeros): the
// shift's sales cannot be told from everything the cashier sold before, so
// they are not read and the window says they are not known.
class HandOverWithoutStartTest : public HandOverTest {
protected:
    void AdjustCenterFixture(QJsonObject& fixture) override
    {
        HandOverTest::AdjustCenterFixture(fixture);
        QJsonArray duties = fixture.value(QStringLiteral("duties")).toArray();
        QJsonObject duty = duties.at(0).toObject();
        duty.insert(QStringLiteral("onDutyTime"), QStringLiteral("00000000000000"));
        duties.replace(0, duty);
        fixture.insert(QStringLiteral("duties"), duties);
    }
};

TEST_F(HandOverWithoutStartTest, TheShiftsSalesAreSaidToBeUnknown)
{
    ASSERT_TRUE(m_cashier->IsOnDuty());
    ASSERT_TRUE(m_cashier->GetOnDutyTimeText().isEmpty());
    // Sales of the cashier's earlier years, which "since the start" would
    // all count when the start is taken for the smallest time.
    sale("V1", 1, 1, "COLA", 300, 75000);
    sale("V2", 1, 2, "JUICE", 200, 60000);
    const QString said = QStringLiteral("本班的上班时间不明，本班售出的商品无法统计。");
    {
        TestDutyDlg dialog;
        open(dialog);
        EXPECT_EQ(dialog.GoodsGrid()->GroupCount(), 0);
        EXPECT_FALSE(dialog.Enabled(CDlgNomiDuty::IDC_PRINT_GOODS));
        EXPECT_TRUE(tipText(dialog).contains(said)) << tipText(dialog).toStdString();
        // The balloon stands at the grid, inside the window that took its
        // place on the screen after the grid was filled.
        EXPECT_TRUE(tipAt(dialog, CDlgNomiDuty::IDC_GRID_HEADER));
        const QRect inside(dialog.mapToGlobal(QPoint(0, 0)), dialog.size());
        EXPECT_TRUE(inside.contains(dialog.GetToolTip()->Window()->geometry()))
            << dialog.GetToolTip()->Window()->geometry().x() << "," << dialog.GetToolTip()->Window()->geometry().y();
        shootWithTip(dialog, QStringLiteral("handover-sales-unknown"), shots::Chinese);
    }
    m_settings->SetLanguageType(1);
    EnglishTexts english;
    ASSERT_TRUE(english.ok);
    TestDutyDlg dialog;
    open(dialog);
    EXPECT_TRUE(tipText(dialog).contains(QStringLiteral("The start of this shift is not known")))
        << tipText(dialog).toStdString();
    shootWithTip(dialog, QStringLiteral("handover-sales-unknown"), shots::English);
}

// A shift name left at its built-in value is shown in the language of the
// texts; a name the café chose is shown as typed, in either language.
TEST_F(HandOverTest, ShiftNamesTheCafeChoseStayAsTyped)
{
    m_settings->SetShiftName2(QStringLiteral("白天"));
    m_settings->SetShiftName3(QStringLiteral("Late"));
    const struct {
        bool english;
        QStringList names;
    } cases[] = {
        {false, {QStringLiteral("早班"), QStringLiteral("白天"), QStringLiteral("Late")}},
        {true, {QStringLiteral("Morning"), QStringLiteral("白天"), QStringLiteral("Late")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.english);
        std::optional<EnglishTexts> english;
        if (c.english)
            english.emplace();
        TestDutyDlg dialog;
        open(dialog);
        auto* box = static_cast<QComboBox*>(GetDlgItem(&dialog, CDlgNomiDuty::IDC_SHIFT));
        QStringList shown;
        for (int i = 0; i < box->count(); ++i)
            shown << box->itemText(i);
        EXPECT_EQ(shown, c.names);
    }
}
