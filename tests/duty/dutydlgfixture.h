/*
 * Gives each duty test a known store in the database, a PDF folder of its own and fixed receipt
 * data, all on top of the member dialog fixture. The base SetUp runs first, and the rest is added
 * only if it neither failed nor skipped; the on-duty fixture puts a running shift into the
 * center's data and then checks that the cashier has it. A test opens a TestDutyDlg, types and
 * clicks by control id, and reads the outcome from the dialog's result, the new PDFs or the
 * database. The receipt environment and the PDF folder variable outlive a fixture, so TearDown
 * takes both back.
 */
#pragma once
// The duty dialog tests' fixture: the dialog with the tests' handles on its
// controls, the receipts' environment, the English texts for a while, the
// answers to the program's boxes, the dialog off duty (DutyDialogTest) and
// on duty with its running shift (HandOverTest), and the dialog drawn with
// its balloon.

#include "memberdialogfixture.h"
#include "shots.h"
#include "dutyhelpers.h"

#include "forwardedcashier.h"
#include "databaseaway.h"

#include "center/cashier/cashierhelpers.h"
#include "center/link/centerenv.h"
#include "core/db/backgroundread.h"
#include "core/text/stringcontainer.h"
#include "core/util/helpers.h"
#include "core/util/workfolder.h"
#include "goods/store/storedlg.h"
#include "mainwnd/commandrules.h"
#include "mainwnd/duty/dlgnomiduty.h"
#include "center/cashier/pendingrows.h"
#include "mainwnd/duty/goodswindows.h"
#include "mainwnd/queryviews/shiftcashview.h"
#include "mainwnd/queryviews/queryrules.h"
#include "members/receipts/printtemplates.h"
#include "platform/automation/componentregistry.h"
#include "platform/db/connectionsettings.h"
#include "platform/registry/keystore.h"
#include "ui/base/controlid.h"
#include "ui/base/looks.h"
#include "ui/controls/groupedgrid.h"
#include "ui/dialogs/balloontip.h"
#include "ui/msgbox/msgboxdlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <thread>

using namespace nomi::ui;

namespace dutytest {

// Reaches the controls by id. The readers answer empty or false for an id the dialog does not
// have, while Type, Click and ShiftIndex cast unchecked: the control must exist and be of the
// class named in the cast.
class TestDutyDlg : public CDlgNomiDuty {
public:
    QString Shown(int id) const
    {
        const QWidget* control = GetDlgItem(id);
        return control != nullptr ? GetWindowText(control) : QString();
    }
    // Asks for the control's own hidden flag, so a control counts as visible even while the dialog
    // itself is not shown.
    bool Visible(int id) const { return GetDlgItem(id) && !GetDlgItem(id)->isHidden(); }
    bool Enabled(int id) const { return GetDlgItem(id) && GetDlgItem(id)->isEnabled(); }
    void Type(int id, const QString& text) { static_cast<QLineEdit*>(GetDlgItem(id))->setText(text); }
    // The button's handlers run before this returns, and a disabled button ignores the click, so a
    // test that expects a refusal should check Enabled as well.
    void Click(int id) { static_cast<QAbstractButton*>(GetDlgItem(id))->click(); }
    int ShiftIndex() const { return static_cast<QComboBox*>(GetDlgItem(IDC_SHIFT))->currentIndex(); }
};

// Fixed answers, so that a printed receipt has the same text on every run and desk.
struct TestReceipts : nomi::members::ReceiptEnvironment {
    QString NetBarName() const override { return QStringLiteral("星光网吧"); }
    QString OperatorName() const override { return QStringLiteral("alice"); }
    int GlwPassword() const override { return 1; }
    int LanguageType() const override { return 0; }
    int PrintFontSize() const override { return 9; }
    QDateTime Now() const override { return QDateTime(QDate(2024, 1, 1), QTime(12, 30)); }
};


// The dialog with its balloon where it stands on the screen, drawn together
// (duty/<name>-<language>.png); a balloon beside the dialog is drawn there,
// on white.
inline void shootWithTip(TestDutyDlg& dialog, const QString& name, shots::Language language)
{
    // Lets pending layout and show events finish, so the dialog and its balloon are drawn where
    // they end up.
    QApplication::processEvents();
    EXPECT_TRUE(shots::WithBalloon(&dialog, dialog.GetToolTip()).save(QDir(shots::folder(QStringLiteral("duty"))).filePath(
        name + QLatin1Char('-') + shots::tag(language) + QStringLiteral(".png"))));
}

} // namespace dutytest

using namespace dutytest;

// Alice logged in, not on duty; the café's goods in the database.
class DutyDialogTest : public memberstest::MemberDialogTest {
protected:
    void SetUp() override
    {
        MemberDialogTest::SetUp();
        // A fatal failure or a skip in the base SetUp returns only from that function, so it has
        // to be asked for here before the database is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        nomi::ui::ApplyLook(nomi::ui::kDefaultLook);
        // The tables are emptied before they are filled, so rows left by an earlier test cannot
        // count. Prices are in cents: 250 for COLA shows as 2.50. TISSUE has a stock of 0 on
        // purpose, for the case of a group without a sum.
        for (const char* sql : {
                 "delete from shiftcash", "delete from commodity", "delete from commoditygroup",
                 "delete from retailprice", "delete from storetotal", "delete from retailvoucher",
                 "delete from retaildetail",
                 "insert into commoditygroup values ('G1', '饮料', ''), ('G2', '零食', ''), ('G3', '日用', '')",
                 // The bar code is the code the center and the sales know.
                 "insert into commodity (commodityCode, commodityName, groupId, barCode) values "
                 "('COLA', '可乐', 'G1', 'COLA'), ('JUICE', '橙汁', 'G1', 'JUICE'), "
                 "('CHIPS', '薯片', 'G2', 'CHIPS'), ('TISSUE', '纸巾', 'G3', 'TISSUE')",
                 "insert into retailprice values ('COLA', 250, 0), ('JUICE', 300, 0), ('CHIPS', 500, 50), "
                 "('TISSUE', 100, 0)",
                 "insert into storetotal (storeId, commodityCode, remainQuantity) values "
                 "(1, 'COLA', 1), (1, 'JUICE', 2), (1, 'CHIPS', 1), (1, 'TISSUE', 0)",
             })
            ASSERT_EQ(db().exec(QString::fromUtf8(sql)), QString()) << sql;
        ASSERT_TRUE(m_pdfDir.isValid());
        qputenv("NOMI_RECEIPT_PDF_DIR", QFile::encodeName(m_pdfDir.path()));
        // The folder must be there before the templates are copied: QFile::copy creates no
        // folders, and it fails if the target file exists.
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("NomiConfig/PrintTemplate"))));
        for (const char* name : {"ShiftCash0.txt", "ShiftCash1.txt"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(NOMI_TEMPLATE_DIR "/") + QLatin1String(name),
                                    m_dir.filePath(QStringLiteral("NomiConfig/PrintTemplate/") + QLatin1String(name))));
        nomi::members::setReceiptEnvironment(std::make_shared<TestReceipts>());
    }
    void TearDown() override
    {
        // Runs even when SetUp stopped halfway, so each step must also work when there is nothing
        // to undo. The variable goes before m_pdfDir is deleted with the fixture, or it would name
        // a folder that is gone.
        nomi::members::setReceiptEnvironment(nullptr);
        qunsetenv("NOMI_RECEIPT_PDF_DIR");
        MemberDialogTest::TearDown();
    }

    // A failed ASSERT leaves only this function; the test that called it goes on with the failure
    // recorded.
    void open(TestDutyDlg& dialog)
    {
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }
    // Waits up to ten seconds for the dialog to close. A dialog still open gives -1, so that a
    // result left in it is not taken for its end.
    static int endResult(TestDutyDlg& dialog)
    {
        if (!waitFor([&] { return !dialog.isVisible(); }))
            return -1;
        return dialog.result();
    }
    // m_seenPdfs goes along from call to call, so a test gets the printouts made since its last
    // call and can also call this just to set earlier ones aside.
    QStringList newPdfs() { return memberstest::NewPdfTexts(m_pdfDir.path(), m_seenPdfs); }
    QString cell(const char* sql) { return db().scalar(QString::fromUtf8(sql)); }
    // The dialog drawn and checked as every window is (duty/<name>-<language>).
    static void shoot(QWidget& dialog, const QString& name, shots::Language language = shots::Chinese)
    {
        // The names below repeat the goods and groups that SetUp inserts; change the two lists
        // together.
        shots::Options options;
        // The café's goods and groups are its data.
        options.dataTexts = QStringList{QStringLiteral("饮料"), QStringLiteral("零食"), QStringLiteral("日用"),
                                        QStringLiteral("可乐"), QStringLiteral("橙汁"), QStringLiteral("薯片"),
                                        QStringLiteral("纸巾")};
        shots::Check(&dialog, QStringLiteral("duty"), name, language, options);
    }

    QTemporaryDir m_pdfDir;
    QStringList m_seenPdfs;
};

// Alice on duty at cash register 3 with the running figures of her shift.
class HandOverTest : public DutyDialogTest {
protected:
    void AdjustCenterFixture(QJsonObject& fixture) override
    {
        DutyDialogTest::AdjustCenterFixture(fixture);
        // Replaces any duties already in the fixture. Amounts are in cents and all differ, so a
        // figure shown in the wrong field is noticed. Without a payout the shift income is 500.00
        // - 12.34 + 45.00 + 12.00 (thirdPartCash) - 6.00 + 3.00 + 20.00 = 561.66; with the reserve
        // of 100.00 the cash total is 661.66.
        fixture.insert(QStringLiteral("duties"),
                       QJsonArray{QJsonObject{{QStringLiteral("id"), 7},
                                              {QStringLiteral("operator"), QStringLiteral("alice")},
                                              {QStringLiteral("shiftName"), 1},
                                              {QStringLiteral("cashRegisterId"), 3},
                                              {QStringLiteral("onDutyTime"), QStringLiteral("20240101080000")},
                                              {QStringLiteral("reserveAmount"), 10000},
                                              {QStringLiteral("deposit"), 2000},
                                              {QStringLiteral("costExpense"), 300},
                                              {QStringLiteral("creditAmount"), 50000},
                                              {QStringLiteral("returnedAmount"), 1234},
                                              {QStringLiteral("cashPay"), 4500},
                                              {QStringLiteral("creditCard"), 700},
                                              {QStringLiteral("netBarPay"), 800},
                                              {QStringLiteral("storeInAmount"), 600},
                                              {QStringLiteral("thirdPartPay"), 900},
                                              {QStringLiteral("vekBalance"), 1100},
                                              {QStringLiteral("thirdPartCash"), 1200}}});
    }
    void SetUp() override
    {
        DutyDialogTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The duty put into the center's data must have reached the cashier during the base SetUp;
        // otherwise the dialog would open in its off-duty form.
        ASSERT_TRUE(m_cashier->IsOnDuty());
        // Type 1 prints to a PDF that newPdfs finds, while type 0 goes to the report component.
        m_settings->SetShiftReportType(1); // the ticket
    }

    // Stores one voucher with one line of goods. retailType is 1 for a sale, 2 for a return and 3
    // for a points exchange; payType is 1 for cash and 2 for an account. The amount is in cents,
    // and a return has a negative quantity and amount: ("V2", 2, 1, "COLA", -1, -250) is one cola
    // given back for cash. The fixed time of 09:00 lies after the shift's start at 08:00, so the
    // sale belongs to the shift.
    void sale(const char* voucher, int retailType, int payType, const char* code, int quantity, int amount,
              int point = 0)
    {
        // The columns take payType before retailType, the reverse of the parameters, so the order
        // of the arg calls matters.
        ASSERT_EQ(db().exec(QStringLiteral("insert into retailvoucher (voucherNo, storeId, payType, retailType, "
                                           "userId, voucherTime) values ('%1', 1, %2, %3, 'alice', "
                                           "'2024-01-01 09:00:00')")
                                .arg(QLatin1String(voucher))
                                .arg(payType)
                                .arg(retailType)),
                  QString());
        // The same voucher number ties this line to the voucher above.
        ASSERT_EQ(db().exec(QStringLiteral("insert into retaildetail (voucherNo, commodityCode, quantity, amount, "
                                           "Point) values ('%1', '%2', %3, %4, %5)")
                                .arg(QLatin1String(voucher), QLatin1String(code))
                                .arg(quantity)
                                .arg(amount)
                                .arg(point)),
                  QString());
    }
};
