// The hand-over's booking: the shift stored and what follows it, a center
// slower than the database's bound, the center's refusal, a shift row the
// database refuses or whose COMMIT is lost, the local consumption or
// check-out rows that keep the cashier on duty, a database that cannot be
// read, the shift's stored name and the shift query.

#include "dutydlgfixture.h"

TEST_F(HandOverTest, HandsOverStoresTheShiftAndCleansUp)
{
    const QString datFile = nomi::core::workPath(QStringLiteral("NomiConfig/operateInfo/alice.dat"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(datFile).path()));
    QFile dat(datFile);
    ASSERT_TRUE(dat.open(QIODevice::WriteOnly));
    dat.close();
    m_settings->SetPrintShiftReport(1);

    TestDutyDlg dialog;
    open(dialog);
    dialog.Type(CDlgNomiDuty::IDC_PAYOUT, QStringLiteral("10"));
    dialog.Type(CDlgNomiDuty::IDC_NEXTREMAIN, QStringLiteral("100.5"));
    static_cast<QLineEdit*>(dialog.GetDlgItem(CDlgNomiDuty::IDC_REMARK))->setText(QStringLiteral("夜班 <ok>"));
    BoxAnswers boxes;
    dialog.Click(IDOK);
    ASSERT_EQ(endResult(dialog), IDOK);
    EXPECT_EQ(boxes.texts, (QStringList{QStringLiteral("alice，您确定要下班吗？"),
                                        QStringLiteral("alice，您已成功下班！谢谢！")}));
    EXPECT_FALSE(m_cashier->IsOnDuty());

    // The row: the refund negated, the hand-in as the total.
    const QString row = db().scalar(QStringLiteral(
        "select concat_ws('|', StartDate, CreditAmount, ReturnAmount, CashSoldAmount, CardCreditedAmount, Deposit, "
        "CostExpense, TotalAmount, remainAmount, Payout, Operator, NextOperator, Description, CashRegisterID, "
        "EndDate) from shiftcash"));
    EXPECT_EQ(row, QStringLiteral("2024-01-01 08:00:00|50000|-1234|4500|700|2000|300|55116|10050|1000|alice|早班|"
                                  "夜班 <ok>|3|")
                       + nomi::core::CompactTimeToText(m_sim->serverTime()));
    EXPECT_EQ(m_settings->GetDynamicReserveMoney(), 10050);
    EXPECT_FALSE(QFile::exists(datFile));
    EXPECT_EQ(m_payCard->destroys, 1);

    // The center got the entries.
    CShiftListMethod list;
    ASSERT_TRUE(m_cashier->ShiftList(list));
    ASSERT_EQ(list.GetRecordCount(), 1);
    EXPECT_EQ(list.RecordInt(0, QStringLiteral("payout")), 1000);
    EXPECT_EQ(list.RecordInt(0, QStringLiteral("fetchAmount")), 55116);
    EXPECT_EQ(list.RecordInt(0, QStringLiteral("remainAmount")), 10050);

    // The ticket was printed after the hand-over, the refund with the sign
    // the dialog gives it.
    const QStringList printed = newPdfs();
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed[0].contains(QStringLiteral("退款金额：12.34"))) << printed[0].toStdString();
    EXPECT_FALSE(printed[0].contains(QStringLiteral("-12.34"))) << printed[0].toStdString();
}

// The center answers the hand-over later than the database's whole bound
// (2 s here), on a database that answers at once. The center's time is not
// the database's: the shift's row is stored at once and the hand-over ends
// as a success, with no box of a fault. The click reaches the dialog as an
// event, as in the program, under the program's application object.
TEST_F(HandOverTest, ACenterSlowerThanTheDatabasesBoundStoresTheShiftAtOnce)
{
    m_dal->SetStatementTimeout(2);
    // A receive time-out of whole seconds again: the center's answer comes.
    nomi::center::CenterLink::instance().setTimeouts(2000, 2000, 2000, 1000);
    m_sim->setRequestHook([](const QString& wireName, int, bool handled) {
        if (handled && wireName == QLatin1String("OffDuty"))
            std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        return false;
    });
    TestDutyDlg dialog;
    open(dialog);
    BoxAnswers boxes;
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(dialog.GetDlgItem(IDOK), Qt::LeftButton);
    ASSERT_EQ(endResult(dialog), IDOK);
    m_sim->setRequestHook({});
    EXPECT_GE(clock.elapsed(), 3000);
    EXPECT_FALSE(m_cashier->IsOnDuty());
    EXPECT_EQ(boxes.texts, (QStringList{QStringLiteral("alice，您确定要下班吗？"),
                                        QStringLiteral("alice，您已成功下班！谢谢！")}));
    EXPECT_EQ(cell("select concat_ws('|', count(*), min(Operator)) from shiftcash"), QStringLiteral("1|alice"));
    EXPECT_EQ(nomi::center::CPendingRows::Count(), 0);
    EXPECT_TRUE(m_desktop->boxes.isEmpty()) << m_desktop->boxes.join(u'|').toStdString();
}

TEST_F(HandOverTest, WithoutShiftInfoTheHandOverStillWorksButPrintsNothing)
{
    m_settings->SetShowShiftTotalInfo(0);
    m_settings->SetPrintShiftReport(1);
    TestDutyDlg dialog;
    open(dialog);
    EXPECT_FALSE(dialog.Enabled(CDlgNomiDuty::IDC_PRINT_SHIFT));
    // None of the shift's amounts shows, the card fees' row of their own
    // included.
    for (int id : {CDlgNomiDuty::IDC_CREDIT, CDlgNomiDuty::IDC_RETURNED, CDlgNomiDuty::IDC_CASHPAY,
                   CDlgNomiDuty::IDC_PAYCARD, CDlgNomiDuty::IDC_STOREIN, CDlgNomiDuty::IDC_PAYOUT,
                   CDlgNomiDuty::IDC_COSTEXPENSE, CDlgNomiDuty::IDC_DEPOSIT, CDlgNomiDuty::IDC_CREDITCARD,
                   CDlgNomiDuty::IDC_ACCOUNTPAY, CDlgNomiDuty::IDC_THIRDPART, CDlgNomiDuty::IDC_VEKBALANCE,
                   CDlgNomiDuty::IDC_INCOME, CDlgNomiDuty::IDC_RESERVE, CDlgNomiDuty::IDC_CASHTOTAL,
                   CDlgNomiDuty::IDC_NEXTREMAIN, CDlgNomiDuty::IDC_HANDIN})
        EXPECT_FALSE(dialog.Visible(id)) << id;
    EXPECT_TRUE(dialog.Visible(CDlgNomiDuty::IDC_SHIFT));
    shoot(dialog, QStringLiteral("handover-noshiftinfo"));
    BoxAnswers boxes;
    dialog.Click(IDOK);
    ASSERT_EQ(endResult(dialog), IDOK);
    EXPECT_EQ(cell("select count(*) from shiftcash"), QStringLiteral("1"));
    EXPECT_TRUE(newPdfs().isEmpty());
}

TEST_F(HandOverTest, ARefusedHandOverStoresNothing)
{
    m_sim->setStatus(QStringLiteral("OffDuty"), 15);
    TestDutyDlg dialog;
    open(dialog);
    BoxAnswers boxes;
    dialog.Click(IDOK);
    EXPECT_TRUE(tipText(dialog).endsWith(QStringLiteral("余额不足")));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(m_cashier->IsOnDuty());
    EXPECT_EQ(cell("select count(*) from shiftcash"), QStringLiteral("0"));
    EXPECT_EQ(m_payCard->destroys, 0);
}

// How the database refuses the shift's row, and what the cashier is told.
struct RefusedShiftRow {
    const char* name;
    const char* sqlState; // the trigger's signal
    bool waits;           // kept in the pending rows to land by itself
    shots::Language language = shots::Chinese;
};

void PrintTo(const RefusedShiftRow& c, std::ostream* os) { *os << c.name << '_' << shots::tag(c.language).toStdString(); }

class RefusedShiftRowTest : public HandOverTest, public ::testing::WithParamInterface<RefusedShiftRow> {};

// The center has ended the duty whatever the database does with the row:
// the cashier never sees the success, and always a box of the hand-over's
// own that says the duty is ended and what became of the row, whatever
// the pending rows told of their fault (they tell a fault once, not for
// every row). The desk in either language, its box drawn whole.
TEST_P(RefusedShiftRowTest, TheHandOverSaysHowItEnded)
{
    const RefusedShiftRow c = GetParam();
    const bool english = c.language == shots::English;
    std::optional<EnglishTexts> englishTexts;
    if (english) {
        m_settings->SetLanguageType(1);
        englishTexts.emplace();
        ASSERT_TRUE(englishTexts->ok);
    }
    ASSERT_EQ(db().exec(QStringLiteral("create trigger shift_refused before insert on shiftcash for each row "
                                       "signal sqlstate '%1' set message_text = 'disk quota exceeded'")
                            .arg(QLatin1String(c.sqlState))),
              QString());
    TestDutyDlg dialog;
    open(dialog);
    BoxAnswers boxes;
    dialog.Click(IDOK);
    ASSERT_EQ(endResult(dialog), IDOK);
    ASSERT_EQ(db().exec(QStringLiteral("drop trigger shift_refused")), QString());

    EXPECT_FALSE(m_cashier->IsOnDuty());
    EXPECT_EQ(cell("select count(*) from shiftcash"), QStringLiteral("0"));
    ASSERT_EQ(boxes.texts.size(), 2) << boxes.texts.join(u'|').toStdString();
    const QString end = boxes.texts[1];
    if (english) {
        EXPECT_EQ(boxes.texts[0], nomi::util::formatText(LoadFormat(314, QString()), QStringLiteral("alice")));
        const QString ended =
            nomi::util::formatText(LoadFormat(c.waits ? 9753 : 9754, QString()), QStringLiteral("alice"));
        EXPECT_TRUE(end.startsWith(ended + QStringLiteral("\n\n"))) << end.toStdString();
        // The pending rows' word in English too, in the words of the
        // hand-over's own ("automatically").
        EXPECT_FALSE(std::any_of(end.begin(), end.end(), [](QChar ch) { return ch.unicode() >= 0x2E80; }))
            << end.toStdString();
        EXPECT_FALSE(end.contains(QStringLiteral("by itself"))) << end.toStdString();
    } else {
        EXPECT_EQ(boxes.texts[0], QStringLiteral("alice，您确定要下班吗？"));
        EXPECT_FALSE(end.contains(QStringLiteral("成功"))) << end.toStdString();
        EXPECT_TRUE(end.startsWith(QStringLiteral("alice，您已在中心下班。\n"))) << end.toStdString();
        EXPECT_EQ(end.contains(QStringLiteral("数据库恢复后将自动写入")), c.waits) << end.toStdString();
        EXPECT_EQ(end.contains(QStringLiteral("也不会自动补写")), !c.waits) << end.toStdString();
    }
    {
        // The box as the cashier saw it, whole: its lines as written.
        CMsgBoxDlg shown;
        shown.SetText(end, false);
        shown.m_nStyle = MB_OK | (c.waits ? MB_ICONINFORMATION : MB_ICONWARNING);
        shown.show();
        shoot(shown, QStringLiteral("handover-ended-") + QLatin1String(c.name), c.language);
    }
    // The pending rows' word of the fault is in the hand-over's box: one
    // box for one fault.
    EXPECT_TRUE(end.contains(QStringLiteral("disk quota exceeded"))) << end.toStdString();
    EXPECT_TRUE(m_desktop->boxes.isEmpty()) << m_desktop->boxes.join(u'|').toStdString();
    EXPECT_EQ(nomi::center::CPendingRows::Count(), c.waits ? 1 : 0);
    if (!c.waits)
        return;

    // The kept row lands once the database takes rows again; the file as it
    // was before that pass, written once more, adds nothing.
    const QString pendingFile = nomi::center::CPendingRows::FilePath();
    const QString saved = pendingFile + QStringLiteral(".copy");
    QFile::remove(saved);
    ASSERT_TRUE(QFile::copy(pendingFile, saved));
    EXPECT_EQ(nomi::center::CPendingRows::Complete(), 0);
    ASSERT_TRUE(QFile::rename(saved, pendingFile));
    EXPECT_EQ(nomi::center::CPendingRows::Complete(), 0);
    EXPECT_EQ(cell("select concat_ws('|', count(*), min(CreditAmount), min(Operator)) from shiftcash"),
              QStringLiteral("1|50000|alice"));
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedShiftRowTest,
                         ::testing::Values(RefusedShiftRow{"for_now", "45000", true},
                                           RefusedShiftRow{"for_good", "23000", false},
                                           RefusedShiftRow{"for_now", "45000", true, shots::English},
                                           RefusedShiftRow{"for_good", "23000", false, shots::English}),
                         [](const ::testing::TestParamInfo<RefusedShiftRow>& info) {
                             return std::string(info.param.name) + '_' + shots::tag(info.param.language).toStdString();
                         });

// The hand-over with the desk's database access through a forwarder of the
// test's own, which cuts the link as the shift row's COMMIT leaves: the
// server never sees it, and the desk cannot know.
class HandOverLostCommitTest : public cashiertest::ThroughCuttingForwarder<HandOverTest, 100>,
                               public ::testing::WithParamInterface<shots::Language> {};

// The center has ended the duty; whether the shift's row is stored is not
// known. The hand-over's box says the duty is ended and the row is being
// checked (never that it failed); the check writes the row once and says
// so once.
TEST_P(HandOverLostCommitTest, TheShiftRowIsBeingCheckedAndStoredOnce)
{
    const shots::Language language = GetParam();
    std::optional<EnglishTexts> englishTexts;
    if (language == shots::English) {
        m_settings->SetLanguageType(1);
        englishTexts.emplace();
        ASSERT_TRUE(englishTexts->ok);
    }
    TestDutyDlg dialog;
    open(dialog);
    m_forwarder->stallWhenClientSends(std::string("\x03" "COMMIT"), std::chrono::milliseconds(0),
                                      dbtest::CuttingForwarder::AfterStall::Drop);
    BoxAnswers boxes;
    dialog.Click(IDOK);
    ASSERT_EQ(endResult(dialog), IDOK);
    ASSERT_TRUE(m_forwarder->stalls() > 0);

    EXPECT_FALSE(m_cashier->IsOnDuty());
    ASSERT_EQ(boxes.texts.size(), 2) << boxes.texts.join(u'|').toStdString();
    const QString end = boxes.texts[1];
    EXPECT_TRUE(end.startsWith(nomi::util::formatText(LoadFormat(9742, QString()), QStringLiteral("alice"))
                               + QStringLiteral("\n\n")))
        << end.toStdString();
    if (language == shots::English) {
        EXPECT_TRUE(end.contains(QStringLiteral("not known yet"))) << end.toStdString();
        EXPECT_FALSE(end.contains(QStringLiteral("fail"), Qt::CaseInsensitive)) << end.toStdString();
    } else {
        EXPECT_TRUE(end.contains(QStringLiteral("正在核实"))) << end.toStdString();
        EXPECT_FALSE(end.contains(QStringLiteral("失败"))) << end.toStdString();
    }
    {
        CMsgBoxDlg shown;
        shown.SetText(end, false);
        shown.m_nStyle = MB_OK | MB_ICONINFORMATION;
        shown.show();
        shoot(shown, QStringLiteral("handover-ended-checking"), language);
    }
    EXPECT_TRUE(m_desktop->boxes.isEmpty()) << m_desktop->boxes.join(u'|').toStdString();
    EXPECT_EQ(cell("select count(*) from shiftcash"), QStringLiteral("0"));
    EXPECT_EQ(nomi::center::CPendingRows::Count(), 1);

    // The check, once the server answers: the row lands once, said once.
    ASSERT_TRUE(waitFor([&] { return m_dal->GetDBState() == CNomiDAL::DBReachable; }));
    EXPECT_EQ(nomi::center::CPendingRows::Complete(), 0);
    EXPECT_EQ(nomi::center::CPendingRows::Complete(), 0);
    EXPECT_EQ(cell("select concat_ws('|', count(*), min(CreditAmount), min(Operator)) from shiftcash"),
              QStringLiteral("1|50000|alice"));
    ASSERT_EQ(m_desktop->boxes.size(), 1) << m_desktop->boxes.join(u'|').toStdString();
    EXPECT_TRUE(m_desktop->boxes[0].contains(QStringLiteral("alice"))) << m_desktop->boxes[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, HandOverLostCommitTest, ::testing::Values(shots::Chinese, shots::English),
                         [](const ::testing::TestParamInfo<shots::Language>& info) {
                             return shots::tag(info.param).toStdString();
                         });

TEST_F(HandOverTest, LocalConsumptionLeftRefusesTheHandOver)
{
    CLocalConsumeInfo info;
    info.RefNo = 1;
    info.SerialNum = QStringLiteral("L0000001");
    info.MemberId = -1;
    info.CheckinTime = QStringLiteral("2024-01-01 10:00:00");
    info.CheckoutTime = QStringLiteral("2024-01-01 11:00:00");
    info.Operator = QStringLiteral("alice");
    info.MakeCheckData();
    // The duty command asks first and opens the local figures instead.
    EXPECT_TRUE(nomi::mainwnd::IsHandOverPossible());
    ASSERT_TRUE(m_dal->SaveLocalConsume(info));
    EXPECT_FALSE(nomi::mainwnd::IsHandOverPossible());
    TestDutyDlg dialog;
    open(dialog);
    BoxAnswers boxes;
    dialog.Click(IDOK);
    EXPECT_EQ(endResult(dialog), IDCANCEL);
    EXPECT_EQ(boxes.texts.value(1), QStringLiteral("本地消费信息没有完全上传到中心，不允许下班"));
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("OffDuty")), 0);
    EXPECT_TRUE(m_cashier->IsOnDuty());
}

// A local check-out's row that is not in its table yet still counts as
// local consumption not uploaded: one refused for good and set aside, and
// one kept in the journal, each keep the cashier on duty, the box naming
// the row, where it waits and what brings it back. Brought back through
// the Retry folder, the set-aside row is written once, and then waits in
// its table for the upload like any other.
TEST_F(HandOverTest, ACheckOutRowSetAsideOrKeptRefusesTheHandOverAndSaysWhereItWaits)
{
    CLocalConsumeInfo info;
    info.SubmitTime = QStringLiteral("2024-01-01 11:00:00");
    info.RefNo = 1;
    info.SerialNum = QStringLiteral("L0000009");
    info.MemberId = -9;
    info.CheckinTime = QStringLiteral("2024-01-01 10:00:00");
    info.CheckoutTime = QStringLiteral("2024-01-01 11:00:00");
    info.Operator = QStringLiteral("alice");
    info.ReturnAmount = 300;
    info.MakeCheckData();
    const QString aside = nomi::center::CPendingRows::SetAsideLocalConsume(info, QStringLiteral("Data too long"));
    ASSERT_FALSE(aside.isEmpty());
    CCheckOutInfo checkOut;
    checkOut.checkOutTime = QStringLiteral("2024-01-01 11:05:00");
    checkOut.SerialNum = QStringLiteral("A1000001");
    checkOut.MemberId = 1001;
    checkOut.TerminalId = QStringLiteral("A-02");
    ASSERT_TRUE(nomi::center::CPendingRows::KeepUnsettledCheckOut(checkOut));
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        std::optional<EnglishTexts> english;
        if (language == shots::English) {
            m_settings->SetLanguageType(1);
            english.emplace();
            ASSERT_TRUE(english->ok);
        }
        TestDutyDlg dialog;
        open(dialog);
        BoxAnswers boxes;
        dialog.Click(IDOK);
        EXPECT_EQ(endResult(dialog), IDCANCEL);
        const QString said = boxes.texts.value(1);
        // The box as the cashier reads it.
        CMsgBoxDlg box;
        box.SetText(said, false);
        box.show();
        shoot(box, QStringLiteral("handover-checkout-rows-wait"), language);
        box.hide();
        const QString whole = QString(said).remove(QStringLiteral("\r\n")).remove(u' ');
        const auto has = [&](const QString& part) { return whole.contains(QString(part).remove(u' ')); };
        EXPECT_TRUE(has(nomi::center::CPendingRows::DescribeLocalConsume(info))) << said.toStdString();
        EXPECT_TRUE(has(QStringLiteral("Retry"))) << said.toStdString();
        EXPECT_TRUE(has(nomi::center::CPendingRows::DescribeCheckOut(checkOut))) << said.toStdString();
        EXPECT_EQ(m_sim->requestCount(QStringLiteral("OffDuty")), 0);
        EXPECT_TRUE(m_cashier->IsOnDuty());
        m_settings->SetLanguageType(0);
    }

    // The set-aside row brought back: the journal's pass writes it, once.
    ASSERT_TRUE(nomi::center::CPendingRows::SettleByTry(
        nomi::center::CPendingRows::CheckOutIntent(checkOut.MemberId, checkOut.checkOutTime)));
    QDir().mkpath(QFileInfo(nomi::center::CPendingRows::FilePath()).absolutePath() + QStringLiteral("/Retry"));
    ASSERT_TRUE(QFile::rename(aside, QFileInfo(nomi::center::CPendingRows::FilePath()).absolutePath()
                                         + QStringLiteral("/Retry/") + QFileInfo(aside).fileName()));
    EXPECT_EQ(nomi::center::CPendingRows::Complete(), 0);
    EXPECT_EQ(nomi::center::CPendingRows::Complete(), 0);
    EXPECT_EQ(cell("select count(*) from localconsume where memberId = -9"), QStringLiteral("1"));
    EXPECT_TRUE(nomi::center::CPendingRows::CheckOutRowsNotStored().isEmpty());
}

// The database fails (away, or the desk set up wrongly for it) while the
// hand-over window is open: its goods grid and its check of the local
// consumption cannot read. The grid says so instead of showing a store
// without goods, and the hand-over is refused (the local consumption may
// not be uploaded), saying why in the words of the query views: the
// cashier stays on duty and the center is not asked.
class HandOverReadFailsTest : public HandOverTest,
                              public ::testing::WithParamInterface<cashiertest::DatabaseFault> {};

TEST_P(HandOverReadFailsTest, TheGoodsSayWhyAndTheHandOverIsRefused)
{
    const bool away = GetParam() == cashiertest::DatabaseFault::Away;
    const QString said = away ? QStringLiteral("本地数据库没有响应，查询未完成，请稍后再试。")
                              : QStringLiteral("本地数据库设置有误，查询未完成，请通知管理员：");
    TestDutyDlg dialog;
    cashiertest::CashierDatabaseFails fails(*m_cashier, GetParam(), db().connectionString());
    open(dialog);
    EXPECT_TRUE(tipText(dialog).contains(QStringLiteral("商品统计无法显示：") + said)) << tipText(dialog).toStdString();
    EXPECT_FALSE(dialog.Enabled(CDlgNomiDuty::IDC_PRINT_GOODS));
    if (!away) {
        EXPECT_TRUE(tipText(dialog).contains(QStringLiteral("nomi_no_such_database"))) << tipText(dialog).toStdString();
    }
    if (away) {
        // The grid's balloon as the cashier sees it, in both languages.
        shootWithTip(dialog, QStringLiteral("handover-goods-unread"), shots::Chinese);
        m_settings->SetLanguageType(1);
        EnglishTexts english;
        ASSERT_TRUE(english.ok);
        TestDutyDlg dialogEn;
        open(dialogEn);
        EXPECT_TRUE(tipText(dialogEn).contains(
            nomi::util::formatText(LoadFormat(9722, QString()),
                                   nomi::core::ReadFailureText({CNomiDAL::Unreachable, QString()}))))
            << tipText(dialogEn).toStdString();
        shootWithTip(dialogEn, QStringLiteral("handover-goods-unread"), shots::English);
        dialogEn.close();
        m_settings->SetLanguageType(0);
    }

    BoxAnswers boxes;
    dialog.Click(IDOK);
    ASSERT_TRUE(waitFor([&] { return boxes.texts.size() >= 2; })) << boxes.texts.join(u'|').toStdString();
    EXPECT_EQ(boxes.texts[0], QStringLiteral("alice，您确定要下班吗？"));
    EXPECT_TRUE(boxes.texts[1].startsWith(QStringLiteral("无法确认本地消费信息是否已全部上传到中心，不允许下班。\n") + said))
        << boxes.texts[1].toStdString();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.Enabled(IDOK));
    EXPECT_TRUE(m_cashier->IsOnDuty());
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("OffDuty")), 0);
    EXPECT_EQ(cell("select count(*) from shiftcash"), QStringLiteral("0"));
    if (away) {
        // The refusal as the cashier sees it, in both languages.
        CMsgBoxDlg shown;
        shown.SetText(boxes.texts[1], false);
        shown.m_nStyle = MB_OK | MB_ICONWARNING;
        shown.show();
        shoot(shown, QStringLiteral("handover-unread"));
        EnglishTexts english;
        ASSERT_TRUE(english.ok);
        CMsgBoxDlg shownEn;
        shownEn.SetText(nomi::util::formatText(LoadFormat(9721, QString()),
                                               nomi::core::ReadFailureText({CNomiDAL::Unreachable, QString()})),
                        false);
        shownEn.m_nStyle = shown.m_nStyle;
        shownEn.show();
        shoot(shownEn, QStringLiteral("handover-unread"), shots::English);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, HandOverReadFailsTest,
                         ::testing::Values(cashiertest::DatabaseFault::Away, cashiertest::DatabaseFault::MisSet),
                         [](const ::testing::TestParamInfo<cashiertest::DatabaseFault>& info) {
                             return std::string(cashiertest::faultName(info.param));
                         });

// The shift is stored under the name of the settings whatever language the
// desk shows: an English desk shows "Morning" and stores 早班.
TEST_F(HandOverTest, TheShiftIsStoredUnderTheNameOfTheSettings)
{
    m_settings->SetLanguageType(1);
    EnglishTexts english;
    ASSERT_TRUE(english.ok);
    TestDutyDlg dialog;
    open(dialog);
    EXPECT_EQ(dialog.Shown(CDlgNomiDuty::IDC_SHIFT), QStringLiteral("Morning"));
    BoxAnswers boxes;
    dialog.Click(IDOK);
    ASSERT_EQ(endResult(dialog), IDOK);
    EXPECT_EQ(cell("select NextOperator from shiftcash"), QStringLiteral("早班"));
}

// Alice's shift running, and three of her past shifts that the center
// answers out of the order they were worked in.
class PastShiftsTest : public HandOverTest {
protected:
    void AdjustCenterFixture(QJsonObject& fixture) override
    {
        HandOverTest::AdjustCenterFixture(fixture);
        const auto shift = [](const char* on, const char* off, int type) {
            return QJsonObject{{QStringLiteral("operator"), QStringLiteral("alice")},
                               {QStringLiteral("shiftType"), type},
                               {QStringLiteral("onDutyTime"), QLatin1String(on)},
                               {QStringLiteral("offDutyTime"), QLatin1String(off)},
                               {QStringLiteral("fetchAmount"), 100}};
        };
        fixture.insert(QStringLiteral("pastShifts"),
                       QJsonArray{shift("20231231160000", "20240101000000", 3),
                                  shift("20231231000000", "20231231080000", 1),
                                  shift("20231231080000", "20231231160000", 2)});
    }
};

// 收银员交款查询 lists the shifts in the order they were worked, the one
// just handed over (which the center answers first) last.
TEST_F(PastShiftsTest, TheShiftQueryListsTheShiftsInTimeOrder)
{
    {
        TestDutyDlg dialog;
        open(dialog);
        BoxAnswers boxes;
        dialog.Click(IDOK);
        ASSERT_EQ(endResult(dialog), IDOK);
    }
    CShiftCashView view;
    QStringList printed;
    view.SetShiftPrinter([&](const nomi::mainwnd::query::ShiftListRecord& r) { printed << r.onDutyTime; });
    view.resize(1000, 600);
    view.show();
    view.InitialUpdate();
    view.OnQuery();
    QStringList starts;
    for (int row = 0; row < view.List()->rowCount(); ++row)
        starts << view.List()->item(row, 0)->text();
    EXPECT_EQ(starts, (QStringList{QStringLiteral("2023-12-31 00:00:00"), QStringLiteral("2023-12-31 08:00:00"),
                                   QStringLiteral("2023-12-31 16:00:00"), QStringLiteral("2024-01-01 08:00:00")}));
    // A ticked row prints its own shift.
    view.List()->item(1, 0)->setCheckState(Qt::Checked);
    view.OnPrintShiftReport();
    EXPECT_EQ(printed, QStringList{QStringLiteral("20231231080000")});
}
