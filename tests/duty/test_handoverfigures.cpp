// The hand-over's figures and entries: the shift's figures as shown and
// as the cashier types, the deposit and card-fee rows on screen and on
// paper, the entries refused before the question and where their balloons
// stand, the reserve left for the next shift and the drawer's edges named
// and confirmed.

#include "dutydlgfixture.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>

#include <optional>

// ---- the hand-over -------------------------------------------------------------------------

TEST_F(HandOverTest, ShowsTheShiftAndRecomputesAsTheCashierTypes)
{
    TestDutyDlg dialog;
    open(dialog);
    shoot(dialog, QStringLiteral("handover"));
    const std::pair<int, const char*> shown[] = {
        {CDlgNomiDuty::IDC_CREDIT, "500.00"},    {CDlgNomiDuty::IDC_RETURNED, "12.34"},
        {CDlgNomiDuty::IDC_CASHPAY, "45.00"},    {CDlgNomiDuty::IDC_PAYCARD, "12.00"},
        {CDlgNomiDuty::IDC_STOREIN, "6.00"},     {CDlgNomiDuty::IDC_DEPOSIT, "20.00"},
        {CDlgNomiDuty::IDC_COSTEXPENSE, "3.00"},
        {CDlgNomiDuty::IDC_CREDITCARD, "7.00"},  {CDlgNomiDuty::IDC_ACCOUNTPAY, "8.00"},
        {CDlgNomiDuty::IDC_THIRDPART, "9.00"},   {CDlgNomiDuty::IDC_VEKBALANCE, "11.00"},
        {CDlgNomiDuty::IDC_RESERVE, "100.00"},   {CDlgNomiDuty::IDC_STANDBY, "100.00"},
        {CDlgNomiDuty::IDC_INCOME, "561.66"},    {CDlgNomiDuty::IDC_CASHTOTAL, "661.66"},
        {CDlgNomiDuty::IDC_HANDIN, "661.66"},    {CDlgNomiDuty::IDC_PAYOUT, "0.00"},
    };
    for (const auto& [id, text] : shown)
        EXPECT_EQ(dialog.Shown(id), QString::fromLatin1(text)) << id;
    EXPECT_EQ(dialog.Shown(CDlgNomiDuty::IDC_SHIFTINFO), QStringLiteral("本班信息  早班 2024-01-01 08:00:00"));
    // The shift box names the shift of the duty, as the group box does,
    // though the clock is in another shift by now.
    EXPECT_EQ(dialog.Shown(CDlgNomiDuty::IDC_SHIFT), QStringLiteral("早班"));
    EXPECT_TRUE(dialog.Shown(CDlgNomiDuty::IDC_FORMULA).endsWith(QStringLiteral("上缴金额 = 现金总额 - 留给下一班")));
    EXPECT_TRUE(dialog.Visible(CDlgNomiDuty::IDC_DEPOSIT)); // class 1 takes a deposit
    EXPECT_TRUE(dialog.Enabled(IDOK));
    EXPECT_TRUE(dialog.Enabled(CDlgNomiDuty::IDC_PRINT_SHIFT));
    EXPECT_FALSE(dialog.Enabled(CDlgNomiDuty::IDC_SHIFT));

    dialog.Type(CDlgNomiDuty::IDC_PAYOUT, QStringLiteral("10"));
    dialog.Type(CDlgNomiDuty::IDC_NEXTREMAIN, QStringLiteral("100.5"));
    EXPECT_EQ(dialog.Shown(CDlgNomiDuty::IDC_INCOME), QStringLiteral("551.66"));
    EXPECT_EQ(dialog.Shown(CDlgNomiDuty::IDC_CASHTOTAL), QStringLiteral("651.66"));
    EXPECT_EQ(dialog.Shown(CDlgNomiDuty::IDC_HANDIN), QStringLiteral("551.16"));
}

namespace {

// The figure a static of the dialog shows, in cents.
qint64 shownCents(const TestDutyDlg& dialog, int id)
{
    const std::optional<int> cents = nomi::core::ParseRoundedMoneyText(dialog.Shown(id));
    EXPECT_TRUE(cents.has_value()) << id << " shows " << dialog.Shown(id).toStdString();
    return cents.value_or(0);
}

// The shift report as the report component receives it: the recording
// stand-in registered under the report's names in a key store of the test.
struct RecordedReport {
    RecordedReport()
    {
        qputenv("DUTY_REPORT_LOG", QFile::encodeName(log()));
        for (const auto& [progId, className] :
             {std::pair{"VekReport.Unity", "Zh"}, std::pair{"VekReportEn.Unity", "En"}}) {
            QString error;
            EXPECT_TRUE(registry().registerClass({QString::fromLatin1(progId), QStringLiteral(DUTY_RECORDING_REPORT),
                                                  QString::fromLatin1(className)},
                                                 &error))
                << error.toStdString();
        }
    }
    ~RecordedReport() { qunsetenv("DUTY_REPORT_LOG"); }
    nomi::platform::automation::ComponentRegistry registry() const
    {
        return nomi::platform::automation::ComponentRegistry(nomi::platform::KeyStore(keys.path()));
    }
    QString log() const { return dir.filePath(QStringLiteral("reports.jsonl")); }
    // The ShiftInfo attributes of the reports shown, one map each.
    QList<QMap<QString, QString>> shown() const
    {
        QList<QMap<QString, QString>> reports;
        QFile file(log());
        if (!file.open(QIODevice::ReadOnly))
            return reports;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            QDomDocument doc;
            EXPECT_TRUE(bool(doc.setContent(QJsonDocument::fromJson(line).object().value(QStringLiteral("text")).toString())));
            const QDomNamedNodeMap attributes = doc.documentElement().attributes();
            QMap<QString, QString> report;
            for (int i = 0; i < attributes.count(); ++i)
                report.insert(attributes.item(i).nodeName(), attributes.item(i).nodeValue());
            reports << report;
        }
        return reports;
    }
    QTemporaryDir keys;
    QTemporaryDir dir;
};

} // namespace

// The deposits and the card fees of a shift, and whether a class of the
// café takes a deposit.
struct FeeCase {
    const char* name;
    int deposit;
    int cardFees;
    bool depositClass;
};

void PrintTo(const FeeCase& c, std::ostream* os) { *os << c.name; }

// The running shift with the case's deposits and card fees.
class FeeRowsTest : public HandOverTest, public ::testing::WithParamInterface<FeeCase> {
protected:
    void AdjustCenterFixture(QJsonObject& fixture) override
    {
        HandOverTest::AdjustCenterFixture(fixture);
        if (!GetParam().depositClass) {
            QJsonArray classes = fixture.value(QStringLiteral("classes")).toArray();
            for (QJsonValueRef c : classes) {
                QJsonObject o = c.toObject();
                o.insert(QStringLiteral("deposit"), 0);
                c = o;
            }
            fixture.insert(QStringLiteral("classes"), classes);
        }
        QJsonArray duties = fixture.value(QStringLiteral("duties")).toArray();
        QJsonObject duty = duties.at(0).toObject();
        duty.insert(QStringLiteral("deposit"), GetParam().deposit);
        duty.insert(QStringLiteral("costExpense"), GetParam().cardFees);
        duties[0] = duty;
        fixture.insert(QStringLiteral("duties"), duties);
    }
};

// Every row holds only what its caption says: the deposits in 押金, the card
// fees in 工本费 (shown where there are any), 押金 only where a class takes a
// deposit. The rows add up to the totals on screen, on the A4 report, on the
// ticket and in the shift query, whose columns come to what was handed in.
TEST_P(FeeRowsTest, EveryRowHoldsWhatItsCaptionSaysAndTheRowsAddUp)
{
    using D = CDlgNomiDuty;
    const FeeCase c = GetParam();
    ASSERT_EQ(m_cashier->Context().NetBar().HasDepositClass(), c.depositClass);
    TestDutyDlg dialog;
    open(dialog);
    shoot(dialog, QStringLiteral("handover-fees-") + QLatin1String(c.name));
    // The amount left is the reserve taken over: the query's columns, which
    // show neither, then come to what is handed in.
    dialog.Type(D::IDC_PAYOUT, QStringLiteral("10"));
    dialog.Type(D::IDC_NEXTREMAIN, QStringLiteral("100"));
    // A hidden row counts nothing.
    const auto cents = [&](int id) {
        const bool row = id == D::IDC_DEPOSIT || id == D::IDC_COSTEXPENSE;
        return row && !dialog.Visible(id) ? 0 : shownCents(dialog, id);
    };
    const bool depositRow = c.depositClass || c.deposit != 0;
    EXPECT_EQ(dialog.Visible(D::IDC_DEPOSIT), depositRow);
    EXPECT_EQ(dialog.Visible(D::IDC_DEPOSIT_LABEL), depositRow);
    EXPECT_EQ(dialog.Visible(D::IDC_COSTEXPENSE), c.cardFees != 0);
    EXPECT_EQ(dialog.Shown(D::IDC_COSTEXPENSE_LABEL), QStringLiteral("工本费："));
    EXPECT_EQ(cents(D::IDC_DEPOSIT), c.deposit);
    EXPECT_EQ(cents(D::IDC_COSTEXPENSE), c.cardFees);
    EXPECT_EQ(cents(D::IDC_CREDIT) - cents(D::IDC_RETURNED) + cents(D::IDC_CASHPAY) + cents(D::IDC_PAYCARD) -
                  cents(D::IDC_STOREIN) - cents(D::IDC_PAYOUT) + cents(D::IDC_COSTEXPENSE) + cents(D::IDC_DEPOSIT),
              cents(D::IDC_INCOME));
    EXPECT_EQ(cents(D::IDC_INCOME) + cents(D::IDC_RESERVE), cents(D::IDC_CASHTOTAL));
    EXPECT_EQ(cents(D::IDC_CASHTOTAL) - cents(D::IDC_NEXTREMAIN), cents(D::IDC_HANDIN));
    // The formula names every term it sums, the deposits where they count.
    const QString formula = dialog.Shown(D::IDC_FORMULA);
    EXPECT_TRUE(formula.startsWith(depositRow ? QStringLiteral("班次收入 = 充值 - 退款 + 点卡销售 + 购物 - 采购支出 - 其他支出 + "
                                                               "工本费 + 押金\n")
                                              : QStringLiteral("班次收入 = 充值 - 退款 + 点卡销售 + 购物 - 采购支出 - 其他支出 + "
                                                               "工本费\n")))
        << formula.toStdString();

    // The A4 report: the same rows, the card fees in an attribute of their own.
    {
        RecordedReport report;
        dialog.SetComponentRegistry(report.registry());
        m_settings->SetShiftReportType(0);
        dialog.Click(D::IDC_PRINT_SHIFT);
        const QList<QMap<QString, QString>> shown = report.shown();
        ASSERT_EQ(shown.size(), 1);
        const std::pair<const char*, int> printed[] = {
            {"CreditMoney", D::IDC_CREDIT},     {"ReturnMoney", D::IDC_RETURNED},  {"CashSold", D::IDC_CASHPAY},
            {"PayCard", D::IDC_PAYCARD},        {"StoreIn", D::IDC_STOREIN},       {"Payout", D::IDC_PAYOUT},
            {"Deposit", D::IDC_DEPOSIT},        {"CostExpense", D::IDC_COSTEXPENSE}, {"ShiftIn", D::IDC_INCOME},
            {"LastRemain", D::IDC_RESERVE},     {"AllCash", D::IDC_CASHTOTAL},     {"NextRemain", D::IDC_NEXTREMAIN},
            {"FetchMoney", D::IDC_HANDIN},
        };
        for (const auto& [attribute, id] : printed)
            EXPECT_EQ(shown[0].value(QLatin1String(attribute)).toLongLong(), cents(id)) << attribute;
        EXPECT_EQ(shown[0].value(QStringLiteral("UseDeposit")), c.deposit != 0 ? QStringLiteral("1") : QStringLiteral("0"));
    }

    // The ticket: a row for the deposits, one for the card fees where there
    // are any.
    m_settings->SetShiftReportType(1);
    dialog.Click(D::IDC_PRINT_SHIFT);
    QStringList printed = newPdfs();
    ASSERT_EQ(printed.size(), 1);
    const auto line = [](const QString& text, const QString& caption) {
        for (const QString& l : text.split(u'\n'))
            if (l.trimmed().startsWith(caption))
                return l.trimmed();
        return QString();
    };
    EXPECT_EQ(line(printed[0], QStringLiteral("押金：")),
              QStringLiteral("押金：") + nomi::core::MoneyText(c.deposit));
    EXPECT_EQ(line(printed[0], QStringLiteral("工本费：")),
              c.cardFees != 0 ? QStringLiteral("工本费：") + nomi::core::MoneyText(c.cardFees) : QString())
        << printed[0].toStdString();

    // Handed over, the shift in the shift query: a column for each, and the
    // columns add up to what was handed in.
    BoxAnswers boxes;
    dialog.Click(IDOK);
    ASSERT_EQ(endResult(dialog), IDOK);
    newPdfs();
    CShiftListMethod list;
    ASSERT_TRUE(m_cashier->ShiftList(list));
    ASSERT_EQ(list.GetRecordCount(), 1);
    EXPECT_EQ(list.RecordInt(0, QStringLiteral("deposit")), c.deposit);
    EXPECT_EQ(list.RecordInt(0, QStringLiteral("costExpense")), c.cardFees);
    nomi::mainwnd::query::ShiftListRecord record;
    for (const auto& [field, member] : std::initializer_list<std::pair<const char*, qint64 nomi::mainwnd::query::ShiftListRecord::*>>{
             {"deposit", &nomi::mainwnd::query::ShiftListRecord::deposit},
             {"costExpense", &nomi::mainwnd::query::ShiftListRecord::costExpense},
             {"creditAmount", &nomi::mainwnd::query::ShiftListRecord::creditAmount},
             {"returnAmount", &nomi::mainwnd::query::ShiftListRecord::returnAmount},
             {"cashPay", &nomi::mainwnd::query::ShiftListRecord::cashPay},
             {"storeInAmount", &nomi::mainwnd::query::ShiftListRecord::storeInAmount},
             {"payout", &nomi::mainwnd::query::ShiftListRecord::payout},
             {"remainAmount", &nomi::mainwnd::query::ShiftListRecord::remainAmount},
             {"fetchAmount", &nomi::mainwnd::query::ShiftListRecord::fetchAmount},
             {"netBarPay", &nomi::mainwnd::query::ShiftListRecord::netBarPay},
             {"cardCredit", &nomi::mainwnd::query::ShiftListRecord::cardCredit},
             {"thirdPartCash", &nomi::mainwnd::query::ShiftListRecord::thirdPartCash},
             {"reserveAmount", &nomi::mainwnd::query::ShiftListRecord::reserveAmount}})
        record.*member = list.RecordInt(0, QLatin1String(field));
    nomi::mainwnd::query::ShiftCashTotals totals;
    const QStringList cells = nomi::mainwnd::query::ShiftCashCells(record, {}, totals);
    ASSERT_EQ(cells.size(), 18);
    const auto column = [&](int i) { return nomi::core::ParseRoundedMoneyText(cells[i]).value_or(0); };
    EXPECT_EQ(column(15), c.deposit);
    EXPECT_EQ(column(16), c.cardFees);
    EXPECT_EQ(cells[16].isEmpty(), c.cardFees == 0);
    EXPECT_EQ(column(6) - column(7) + column(9) + column(11) - column(12) - column(13) + column(15) + column(16)
                  + column(17),
              column(4));
    // Its printout: the report and the ticket of the past shift hold the
    // same deposits and card fees.
    const nomi::center::ShiftReportFigures report = nomi::mainwnd::query::PastShiftReport(record, QString());
    EXPECT_EQ(report.deposit, c.deposit);
    EXPECT_EQ(report.costExpense, c.cardFees);
    EXPECT_EQ(report.shiftIn, column(4));
    const CShiftCashInfo ticket = nomi::mainwnd::query::PastShiftTicket(record, 3);
    EXPECT_EQ(ticket.deposit, c.deposit);
    EXPECT_EQ(ticket.costExpense, c.cardFees);
}

INSTANTIATE_TEST_SUITE_P(Shifts, FeeRowsTest,
                         ::testing::Values(FeeCase{"deposits-and-fees", 2000, 300, true},
                                           FeeCase{"fees-only", 0, 200, false},
                                           FeeCase{"deposits-only", 2000, 0, true}),
                         [](const ::testing::TestParamInfo<FeeCase>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Entries that cannot be handed over are refused before the question, and
// the other payout, as the credit dialog's amount, as it is typed.
TEST_F(HandOverTest, WrongEntriesSendNothing)
{
    const QString payoutRule = QStringLiteral("：请输入不小于0、最多两位小数的金额，例如19.99。");
    struct Case {
        const char* payout;
        const char* nextRemain;
        QString tip;
        int control;
    } cases[] = {
        {"0", "-5", QStringLiteral("对不起，不能输入负数，请重新输入！"), CDlgNomiDuty::IDC_NEXTREMAIN},
        {"abc", "0", QStringLiteral("“abc”不是有效的金额（不是数字）") + payoutRule, CDlgNomiDuty::IDC_PAYOUT},
        {"1.234", "0", QStringLiteral("“1.234”不是有效的金额（小数超过2位）") + payoutRule, CDlgNomiDuty::IDC_PAYOUT},
        {"-5", "0", QStringLiteral("“-5”不是有效的金额（不允许负数金额）") + payoutRule, CDlgNomiDuty::IDC_PAYOUT},
        {"", "0", QStringLiteral("“”不是有效的金额（未输入金额）") + payoutRule, CDlgNomiDuty::IDC_PAYOUT},
        {"0", "1..", nomi::core::moneyTextErrorMessage(QStringLiteral("1..")), CDlgNomiDuty::IDC_NEXTREMAIN},
        {"0", "abc", QStringLiteral("“abc”不是有效的金额（不是数字）") + payoutRule, CDlgNomiDuty::IDC_NEXTREMAIN},
        {"0", "1.234", QStringLiteral("“1.234”不是有效的金额（小数超过2位）") + payoutRule, CDlgNomiDuty::IDC_NEXTREMAIN},
    };
    TestDutyDlg dialog;
    open(dialog);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.payout) + " / " + c.nextRemain);
        dialog.Type(CDlgNomiDuty::IDC_NEXTREMAIN, QString::fromLatin1(c.nextRemain));
        dialog.Type(CDlgNomiDuty::IDC_PAYOUT, QString::fromLatin1(c.payout));
        // A payout that is typed and is not an amount is refused at once.
        if (c.control == CDlgNomiDuty::IDC_PAYOUT && *c.payout != '\0') {
            EXPECT_TRUE(tipText(dialog).endsWith(c.tip)) << tipText(dialog).toStdString();
            EXPECT_TRUE(tipAt(dialog, c.control));
        }
        BoxAnswers boxes;
        dialog.Click(IDOK);
        EXPECT_TRUE(tipText(dialog).endsWith(c.tip)) << tipText(dialog).toStdString();
        EXPECT_TRUE(tipAt(dialog, c.control));
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('/')).toStdString();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.Enabled(IDOK));
    }
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("OffDuty")), 0);
    EXPECT_TRUE(m_cashier->IsOnDuty());

    // Nor is the shift printed with a payout that is not an amount.
    dialog.Type(CDlgNomiDuty::IDC_NEXTREMAIN, QStringLiteral("0"));
    dialog.Type(CDlgNomiDuty::IDC_PAYOUT, QStringLiteral("2.345"));
    dialog.Click(CDlgNomiDuty::IDC_PRINT_SHIFT);
    EXPECT_TRUE(tipAt(dialog, CDlgNomiDuty::IDC_PAYOUT));
    EXPECT_TRUE(newPdfs().isEmpty());
}

// The remark reaches the center and the shift's row in GBK: a character
// outside GBK is refused at the remark before the question (and before the
// shift is printed), naming the character, the remark kept as typed and
// nothing sent. The remark holds the 250 characters of its column, Chinese
// ones as many as any.
TEST_F(HandOverTest, ARemarkOutsideGbkIsRefusedAndKept)
{
    const struct {
        const char* name;
        QString remark;
        QString outside;
    } cases[] = {
        {"emoji", QStringLiteral("夜班交接😀"), QStringLiteral("😀")},
        {"outside GBK", QStringLiteral("刘䶮代班"), QStringLiteral("䶮")},
        {"euro sign", QStringLiteral("找零€5"), QStringLiteral("€")},
        {"several", QStringLiteral("😀䶮😀𠀀"), QStringLiteral("😀䶮𠀀")},
    };
    TestDutyDlg dialog;
    open(dialog);
    auto* remark = static_cast<QLineEdit*>(dialog.GetDlgItem(CDlgNomiDuty::IDC_REMARK));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        remark->setText(c.remark);
        BoxAnswers boxes;
        dialog.Click(IDOK);
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'/').toStdString();
        EXPECT_TRUE(tipAt(dialog, CDlgNomiDuty::IDC_REMARK));
        EXPECT_TRUE(tipText(dialog).contains(QStringLiteral("“备注”含有网吧数据库存不下的字符：") + c.outside))
            << tipText(dialog).toStdString();
        // Over none of the window's captions, figures, fields, buttons and
        // its goods list: only the remark it points at.
        const QWidget* field = dialog.GetDlgItem(CDlgNomiDuty::IDC_REMARK);
        const QRect remarkAt(field->mapToGlobal(QPoint(0, 0)), field->size());
        const QRegion balloon = dialog.GetToolTip()->Shape().translated(dialog.GetToolTip()->Position());
        const BalloonKeepClear keep = BalloonKeepClear::Of(&dialog);
        for (const QList<QRect>* rects : {&keep.buttons, &keep.controls, &keep.lists})
            for (const QRect& r : *rects)
                EXPECT_TRUE(r == remarkAt || !balloon.intersects(r)) << "over " << r.x() << "," << r.y();
        EXPECT_EQ(remark->text(), c.remark);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.Enabled(IDOK));
        if (&c == &cases[0])
            shootWithTip(dialog, QStringLiteral("handover-tip-remark"), shots::Chinese);
    }
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("OffDuty")), 0);
    EXPECT_TRUE(m_cashier->IsOnDuty());
    // Nor is the shift printed with it: the paper shows what is handed over.
    dialog.Click(CDlgNomiDuty::IDC_PRINT_SHIFT);
    EXPECT_TRUE(tipAt(dialog, CDlgNomiDuty::IDC_REMARK));
    EXPECT_TRUE(newPdfs().isEmpty());

    // 251 characters typed: the remark keeps 250, and they are stored whole.
    const QString full = QStringLiteral("夜班") + QStringLiteral("备").repeated(247) + QStringLiteral("a");
    remark->setText(full + QStringLiteral("b"));
    EXPECT_EQ(remark->text(), full);
    BoxAnswers boxes;
    dialog.Click(IDOK);
    ASSERT_EQ(endResult(dialog), IDOK);
    EXPECT_EQ(cell("select Description from shiftcash"), full);
}

// The refusal at the remark in English.
TEST_F(HandOverTest, TheRemarksRefusalInEnglish)
{
    m_settings->SetLanguageType(1);
    EnglishTexts english;
    ASSERT_TRUE(english.ok);
    TestDutyDlg dialog;
    open(dialog);
    static_cast<QLineEdit*>(dialog.GetDlgItem(CDlgNomiDuty::IDC_REMARK))->setText(QStringLiteral("Night 😀"));
    BoxAnswers boxes;
    dialog.Click(IDOK);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'/').toStdString();
    EXPECT_TRUE(tipText(dialog).contains(QStringLiteral("The field “Remark” holds characters the café's database "
                                                        "cannot store: 😀")))
        << tipText(dialog).toStdString();
    shootWithTip(dialog, QStringLiteral("handover-tip-remark"), shots::English);
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("OffDuty")), 0);
}

// A desk whose key store lacks the report components (a desk set up
// without registering them): 打印交班表 tells the cashier in a box, in the
// desk's language, which component could not be created; nothing else
// shows, and the dialog stays as it was.
TEST_F(HandOverTest, AReportComponentThatCannotBeCreatedIsToldInABox)
{
    const QTemporaryDir emptyKeys;
    const nomi::platform::automation::ComponentRegistry none{nomi::platform::KeyStore(emptyKeys.path())};
    m_settings->SetShiftReportType(0);
    const struct {
        int languageType;
        const char* words;
    } cases[] = {{0, "交班表没有打印：报表组件（VekReport.Unity）无法创建或显示。"},
                 {1, "The shift report was not printed: the report component (VekReportEn.Unity) could not be "
                     "created or shown."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.languageType);
        m_settings->SetLanguageType(c.languageType);
        std::optional<EnglishTexts> english;
        if (c.languageType == 1) {
            english.emplace();
            ASSERT_TRUE(english->ok);
        }
        TestDutyDlg dialog;
        open(dialog);
        dialog.SetComponentRegistry(none);
        BoxAnswers boxes;
        boxes.picture = QStringLiteral("report-not-shown");
        boxes.language = c.languageType == 0 ? shots::Chinese : shots::English;
        dialog.Click(CDlgNomiDuty::IDC_PRINT_SHIFT);
        ASSERT_EQ(boxes.texts.size(), 1);
        EXPECT_TRUE(boxes.texts[0].simplified().remove(u' ').startsWith(QString::fromUtf8(c.words).remove(u' ')))
            << boxes.texts[0].toStdString();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.Enabled(CDlgNomiDuty::IDC_PRINT_SHIFT));
    }
}

// The figures follow the two entries as they are typed: each entry is
// judged as it changes (the money text's message at the edit), and a figure
// that depends on an entry which is empty or refused shows nothing, never
// an amount that is not in the field.
TEST_F(HandOverTest, FiguresFollowTheEntriesAsTyped)
{
    using D = CDlgNomiDuty;
    struct Step {
        int edit;
        const char* text;
        const char* income; // 班次收入, 现金总额, 上缴金额 after the step
        const char* cashTotal;
        const char* handIn;
        bool refused;
    } steps[] = {
        {D::IDC_PAYOUT, "10", "551.66", "651.66", "651.66", false},
        {D::IDC_PAYOUT, "", "", "", "", false},          // emptied to type anew
        {D::IDC_PAYOUT, "abc", "", "", "", true},
        {D::IDC_PAYOUT, "5", "556.66", "656.66", "656.66", false},
        {D::IDC_PAYOUT, "5.555", "", "", "", true},
        {D::IDC_PAYOUT, "5.5", "556.16", "656.16", "656.16", false},
        {D::IDC_NEXTREMAIN, "100.5", "556.16", "656.16", "555.66", false},
        {D::IDC_NEXTREMAIN, "-5", "556.16", "656.16", "", true}, // a negative amount left
        {D::IDC_NEXTREMAIN, "1.234", "556.16", "656.16", "", true},
        {D::IDC_NEXTREMAIN, "x1", "556.16", "656.16", "", true},
        {D::IDC_NEXTREMAIN, "", "556.16", "656.16", "", false},
        {D::IDC_NEXTREMAIN, "50", "556.16", "656.16", "606.16", false},
    };
    TestDutyDlg dialog;
    open(dialog);
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.edit) + " <- \"" + step.text + "\"");
        const QString before = tipText(dialog);
        dialog.Type(step.edit, QString::fromLatin1(step.text));
        EXPECT_EQ(dialog.Shown(D::IDC_INCOME), QString::fromLatin1(step.income));
        EXPECT_EQ(dialog.Shown(D::IDC_CASHTOTAL), QString::fromLatin1(step.cashTotal));
        EXPECT_EQ(dialog.Shown(D::IDC_HANDIN), QString::fromLatin1(step.handIn));
        if (step.refused) {
            EXPECT_TRUE(tipText(dialog).endsWith(nomi::core::moneyTextErrorMessage(QString::fromLatin1(step.text))))
                << tipText(dialog).toStdString();
            EXPECT_TRUE(tipAt(dialog, step.edit));
        } else {
            EXPECT_TRUE(tipText(dialog) == before || tipText(dialog).isEmpty()) << tipText(dialog).toStdString();
        }
    }
}

// The balloons of the hand-over point at their field and cover none of the
// window's captions, figures, the formula, fields, buttons or the goods list
// (outside the window, the field framed, where the window has no room for
// them), in either language.
TEST_F(HandOverTest, BalloonsCoverNoTextOfTheWindow)
{
    using D = CDlgNomiDuty;
    // The amount for the next shift is shown with the dynamic reserve.
    m_settings->SetDynamicReserve(1);
    const auto tipPlaced = [](TestDutyDlg& dialog, int id) {
        const QWidget* field = dialog.GetDlgItem(id);
        const QRect fieldAt(field->mapToGlobal(QPoint(0, 0)), field->size());
        const QRegion balloon = dialog.GetToolTip()->Shape().translated(dialog.GetToolTip()->Position());
        EXPECT_TRUE(tipAt(dialog, id));
        const BalloonKeepClear keep = BalloonKeepClear::Of(&dialog);
        for (const QList<QRect>* rects : {&keep.buttons, &keep.controls, &keep.lists})
            for (const QRect& r : *rects)
                EXPECT_TRUE(r == fieldAt || !balloon.intersects(r)) << "over " << r.x() << "," << r.y();
        EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(
            dialog.GetToolTip()->Window()->geometry()));
    };
    {
        TestDutyDlg dialog;
        open(dialog);
        dialog.Type(D::IDC_NEXTREMAIN, QStringLiteral("-5"));
        BoxAnswers boxes;
        dialog.Click(IDOK);
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
        EXPECT_TRUE(tipText(dialog).endsWith(QStringLiteral("对不起，不能输入负数，请重新输入！")))
            << tipText(dialog).toStdString();
        tipPlaced(dialog, D::IDC_NEXTREMAIN);
        shootWithTip(dialog, QStringLiteral("handover-tip-nextremain"), shots::Chinese);
        dialog.Type(D::IDC_PAYOUT, QStringLiteral("abc"));
        tipPlaced(dialog, D::IDC_PAYOUT);
        shootWithTip(dialog, QStringLiteral("handover-tip-payout"), shots::Chinese);
    }
    // In English the money text's reason is wider than the room right of
    // the field.
    m_settings->SetLanguageType(1);
    EnglishTexts english;
    ASSERT_TRUE(english.ok);
    TestDutyDlg dialog;
    open(dialog);
    dialog.Type(D::IDC_NEXTREMAIN, QStringLiteral("abc"));
    EXPECT_TRUE(tipText(dialog).endsWith(nomi::core::moneyTextErrorMessage(QStringLiteral("abc"))))
        << tipText(dialog).toStdString();
    tipPlaced(dialog, D::IDC_NEXTREMAIN);
    shootWithTip(dialog, QStringLiteral("handover-tip-nextremain"), shots::English);
}

namespace {

// A box of the program with the text a test answered, drawn as the
// cashier saw it (duty/<name>-<language>).
void shootBox(const QString& text, const QString& name, shots::Language language)
{
    CMsgBoxDlg box;
    box.SetText(text, false);
    box.m_nStyle = MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2;
    box.show();
    shots::Check(&box, QStringLiteral("duty"), name, language);
}

void addTemporaryUser(CActiveMemberList& list, int memberId, int cashRegisterId, int prepaid)
{
    CActiveMember m;
    m.memberId = memberId;
    m.netId = QStringLiteral("T%1").arg(memberId);
    m.isOnline = 1;
    m.userClassId = 2; // a temporary user class
    m.lastNetBarId = cashRegisterId;
    m.advancePayment = prepaid;
    list.AddOrUpdate(m, false);
}

} // namespace

// The dynamic reserve proposes the prepayments of this desk's temporary
// users, never more than the drawer holds as the payout changes, until the
// cashier types an amount of their own.
TEST_F(HandOverTest, TheProposedReserveStaysInTheDrawer)
{
    using D = CDlgNomiDuty;
    m_settings->SetDynamicReserve(1);
    addTemporaryUser(*m_list, 3001, 3, 1800);
    addTemporaryUser(*m_list, 3002, 2, 5000); // another desk's
    TestDutyDlg dialog;
    open(dialog);
    EXPECT_EQ(dialog.Shown(D::IDC_NEXTREMAIN), QStringLiteral("18.00"));
    EXPECT_EQ(dialog.Shown(D::IDC_HANDIN), QStringLiteral("643.66"));
    const struct {
        int edit;
        const char* text;
        const char* nextRemain;
        const char* handIn;
    } steps[] = {
        {D::IDC_PAYOUT, "650", "11.66", "0.00"},  // the drawer holds 11.66
        {D::IDC_PAYOUT, "670", "0.00", "-8.34"},  // a negative drawer: nothing to leave
        {D::IDC_PAYOUT, "abc", "0.00", ""},       // no amount: the proposal stays
        {D::IDC_PAYOUT, "10", "18.00", "633.66"},
        {D::IDC_NEXTREMAIN, "5", "5", "646.66"},  // typed: the cashier's from now on
        {D::IDC_PAYOUT, "660", "5", "-3.34"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(step.edit) + " <- " + step.text);
        dialog.Type(step.edit, QString::fromLatin1(step.text));
        EXPECT_EQ(dialog.Shown(D::IDC_NEXTREMAIN), QString::fromLatin1(step.nextRemain));
        EXPECT_EQ(dialog.Shown(D::IDC_HANDIN), QString::fromLatin1(step.handIn));
    }
}

// With the amount for the next shift locked (AllowNextDutyMoney off) the
// cashier cannot leave the prepayments the next shift may have to refund:
// the desk leaves them whole, beyond what the drawer holds, and the money to
// put in is named and confirmed as when the cashier types such an amount.
TEST_F(HandOverTest, WithTheReserveLockedThePrepaymentsStayAndTheMoneyToPutInIsAsked)
{
    using D = CDlgNomiDuty;
    m_settings->SetDynamicReserve(1);
    m_settings->SetAllowNextDutyMoney(0);
    addTemporaryUser(*m_list, 3001, 3, 1800);
    TestDutyDlg dialog;
    open(dialog);
    EXPECT_FALSE(dialog.Enabled(D::IDC_NEXTREMAIN));
    // A drawer of 661.66, then of 11.66 and of -8.34: the 18.00 stay.
    const struct {
        const char* payout;
        const char* handIn;
    } steps[] = {{"0", "643.66"}, {"670", "-26.34"}, {"650", "-6.34"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.payout);
        dialog.Type(D::IDC_PAYOUT, QString::fromLatin1(step.payout));
        EXPECT_EQ(dialog.Shown(D::IDC_NEXTREMAIN), QStringLiteral("18.00"));
        EXPECT_EQ(dialog.Shown(D::IDC_HANDIN), QString::fromLatin1(step.handIn));
    }
    const QString question = QStringLiteral("留给下一班的金额多于钱箱中的现金：\n需要往钱箱里放入 6.34 元，上缴金额为负数。"
                                            "\n\nalice，您确定要下班吗？");
    {
        BoxAnswers boxes({IDCANCEL});
        dialog.Click(IDOK);
        EXPECT_EQ(boxes.texts, QStringList{question});
    }
    EXPECT_TRUE(m_cashier->IsOnDuty());
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("OffDuty")), 0);

    BoxAnswers boxes;
    dialog.Click(IDOK);
    ASSERT_EQ(endResult(dialog), IDOK);
    EXPECT_EQ(boxes.texts.value(0), question);
    EXPECT_EQ(cell("select concat_ws('|', TotalAmount, remainAmount, Payout) from shiftcash"),
              QStringLiteral("-634|1800|65000"));
    EXPECT_EQ(m_settings->GetDynamicReserveMoney(), 1800);
}

// More left for the next shift than the drawer holds is money put into the
// drawer (as when the owner tops up the float): not refused, but named and
// confirmed before the shift is printed or handed over; once confirmed, the
// negative amount handed in is stored and sent.
TEST_F(HandOverTest, MoreLeftThanTheDrawerHoldsIsPutInOnceConfirmed)
{
    using D = CDlgNomiDuty;
    m_settings->SetDynamicReserve(1);
    TestDutyDlg dialog;
    open(dialog);
    dialog.Type(D::IDC_PAYOUT, QStringLiteral("10"));
    dialog.Type(D::IDC_NEXTREMAIN, QStringLiteral("700"));
    EXPECT_TRUE(tipText(dialog).isEmpty()) << tipText(dialog).toStdString();
    EXPECT_EQ(dialog.Shown(D::IDC_HANDIN), QStringLiteral("-48.34"));
    const QString putIn =
        QStringLiteral("留给下一班的金额多于钱箱中的现金：\n需要往钱箱里放入 48.34 元，上缴金额为负数。\n\n");

    // Printing: Cancel prints nothing, OK prints the figures on screen.
    {
        BoxAnswers boxes({IDCANCEL});
        dialog.Click(D::IDC_PRINT_SHIFT);
        EXPECT_EQ(boxes.texts, QStringList{putIn + QStringLiteral("仍要打印交班表吗？")});
    }
    EXPECT_TRUE(newPdfs().isEmpty());
    {
        BoxAnswers boxes;
        dialog.Click(D::IDC_PRINT_SHIFT);
        EXPECT_EQ(boxes.texts.size(), 1);
    }
    const QStringList printed = newPdfs();
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed[0].contains(QStringLiteral("-48.34"))) << printed[0].toStdString();

    // The hand-over: Cancel leaves the shift running, nothing sent.
    const QString question = putIn + QStringLiteral("alice，您确定要下班吗？");
    {
        BoxAnswers boxes({IDCANCEL});
        dialog.Click(IDOK);
        EXPECT_EQ(boxes.texts, QStringList{question});
    }
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.Enabled(IDOK));
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("OffDuty")), 0);
    EXPECT_TRUE(m_cashier->IsOnDuty());
    shootBox(question, QStringLiteral("handover-confirm-putin"), shots::Chinese);

    BoxAnswers boxes;
    dialog.Click(IDOK);
    ASSERT_EQ(endResult(dialog), IDOK);
    EXPECT_EQ(boxes.texts, (QStringList{question, QStringLiteral("alice，您已成功下班！谢谢！")}));
    EXPECT_EQ(cell("select concat_ws('|', TotalAmount, remainAmount, Payout) from shiftcash"),
              QStringLiteral("-4834|70000|1000"));
    EXPECT_EQ(m_settings->GetDynamicReserveMoney(), 70000);
    CShiftListMethod list;
    ASSERT_TRUE(m_cashier->ShiftList(list));
    ASSERT_EQ(list.GetRecordCount(), 1);
    EXPECT_EQ(list.RecordInt(0, QStringLiteral("fetchAmount")), -4834);
    EXPECT_EQ(list.RecordInt(0, QStringLiteral("remainAmount")), 70000);
}

// A shift whose refunds exceed what came in and was left: a cash total of
// -114.25.
class NegativeDrawerTest : public HandOverTest {
protected:
    void AdjustCenterFixture(QJsonObject& fixture) override
    {
        HandOverTest::AdjustCenterFixture(fixture);
        QJsonArray duties = fixture.value(QStringLiteral("duties")).toArray();
        QJsonObject duty = duties.at(0).toObject();
        duty.insert(QStringLiteral("returnedAmount"), 1234 + 66166 + 11425);
        duties[0] = duty;
        fixture.insert(QStringLiteral("duties"), duties);
    }
};

// A negative cash total is named and confirmed before the shift is printed
// or handed over; the dynamic reserve leaves nothing from it.
TEST_F(NegativeDrawerTest, ANegativeCashTotalIsNamedAndConfirmed)
{
    using D = CDlgNomiDuty;
    m_settings->SetDynamicReserve(1);
    addTemporaryUser(*m_list, 3001, 3, 1800);
    TestDutyDlg dialog;
    open(dialog);
    EXPECT_EQ(dialog.Shown(D::IDC_CASHTOTAL), QStringLiteral("-114.25"));
    EXPECT_EQ(dialog.Shown(D::IDC_NEXTREMAIN), QStringLiteral("0.00"));
    EXPECT_EQ(dialog.Shown(D::IDC_HANDIN), QStringLiteral("-114.25"));
    const QString negative =
        QStringLiteral("现金总额为 -114.25 元，是负数：\n本班付出的现金多于收到的现金和上一班预留。\n");
    const QString question = QStringLiteral("\nalice，您确定要下班吗？");

    {
        BoxAnswers boxes({IDCANCEL});
        dialog.Click(D::IDC_PRINT_SHIFT);
        EXPECT_EQ(boxes.texts, QStringList{negative + QStringLiteral("\n仍要打印交班表吗？")});
    }
    EXPECT_TRUE(newPdfs().isEmpty());
    // Something left for the next shift from it is put in as well: both
    // named in one question.
    dialog.Type(D::IDC_NEXTREMAIN, QStringLiteral("18"));
    {
        BoxAnswers boxes({IDCANCEL});
        dialog.Click(IDOK);
        EXPECT_EQ(boxes.texts, QStringList{negative
                                           + QStringLiteral("\n留给下一班的金额多于钱箱中的现金：\n"
                                                            "需要往钱箱里放入 132.25 元，上缴金额为负数。\n")
                                           + question});
        shootBox(boxes.texts.value(0), QStringLiteral("handover-confirm-both"), shots::Chinese);
    }
    EXPECT_TRUE(m_cashier->IsOnDuty());
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("OffDuty")), 0);

    dialog.Type(D::IDC_NEXTREMAIN, QStringLiteral("0"));
    {
        BoxAnswers boxes;
        dialog.Click(IDOK);
        ASSERT_EQ(endResult(dialog), IDOK);
        EXPECT_EQ(boxes.texts.value(0), negative + question);
    }
    EXPECT_EQ(cell("select concat_ws('|', TotalAmount, remainAmount) from shiftcash"), QStringLiteral("-11425|0"));
}

// The same question in English, with both edges.
TEST_F(NegativeDrawerTest, TheQuestionInEnglish)
{
    m_settings->SetLanguageType(1);
    m_settings->SetDynamicReserve(1);
    EnglishTexts english;
    ASSERT_TRUE(english.ok);
    TestDutyDlg dialog;
    open(dialog);
    dialog.Type(CDlgNomiDuty::IDC_NEXTREMAIN, QStringLiteral("18"));
    BoxAnswers boxes({IDCANCEL, IDCANCEL});
    dialog.Click(CDlgNomiDuty::IDC_PRINT_SHIFT);
    dialog.Click(IDOK);
    ASSERT_EQ(boxes.texts.size(), 2);
    for (const QString& text : boxes.texts) {
        EXPECT_TRUE(text.startsWith(QStringLiteral("The cash total is -114.25 yuan"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("132.25 yuan is to be put into the drawer"))) << text.toStdString();
    }
    shootBox(boxes.texts[0], QStringLiteral("handover-confirm-print"), shots::English);
    shootBox(boxes.texts[1], QStringLiteral("handover-confirm-both"), shots::English);
    EXPECT_TRUE(m_cashier->IsOnDuty());
}
