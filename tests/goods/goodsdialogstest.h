/*
 * Gives a test a goods window over a small known stock, with receipts it can read back as text.
 * AdjustCenterFixture shapes the center's data, while SetUp fills the tables through
 * startWithGoods and then puts a recording member list and fixed receipt data in place. The steps
 * of SetUp depend on each other, so a failed or skipped one ends it. TearDown closes the window
 * before it removes the receipt settings and hands over to the base.
 */
#pragma once
// The goods window tests' fixture: alice logged in and on duty, the café's
// goods in the database and at the center, receipts printed to PDF files,
// and the helpers for the sale page and its chooser.

#include "goodspagetest.h"
#include "memberdialogfixture.h"

#include "center/cashier/cashierhelpers.h"
#include "center/cashier/pendingrows.h"
#include "core/text/stringcontainer.h"
#include "goods/goodslogic.h"
#include "goods/goodspage.h"
#include "goods/jxccommoditydlg.h"
#include "goods/jxcmaindlg.h"
#include "goods/jxcquerydlg.h"
#include "goods/jxcselldlg.h"
#include "goods/member/jxcreturndlg.h"
#include "core/rights/cashierstate.h"
#include "mainwnd/commandids.h"
#include "mainwnd/commandrules.h"
#include "members/receipts/printtemplates.h"
#include "ui/base/controlid.h"
#include "ui/controls/groupedgrid.h"
#include "ui/msgbox/msgboxdlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace nomi::ui;
using namespace goodstest;

namespace goodsdialogstest {

// The key goes to the control itself, so the control with this id must exist on the page.
inline void pressEnter(QWidget* page, int id)
{
    QTest::keyClick(GetDlgItem(page, id), Qt::Key_Return);
}

// Fixed values, the time included, keep the text of a printed receipt the same on each run.
struct TestReceipts : nomi::members::ReceiptEnvironment {
    QString NetBarName() const override { return QStringLiteral("星光网吧"); }
    QString OperatorName() const override { return QStringLiteral("alice"); }
    int GlwPassword() const override { return 1; }
    int LanguageType() const override { return 0; }
    int PrintFontSize() const override { return 9; }
    QDateTime Now() const override { return QDateTime(QDate(2024, 1, 1), QTime(12, 30)); }
};

// A sink of the chooser's lines.
struct LineSink : nomi::goods::ISellRecordSink {
    // Copies in the order they were added, still readable after the chooser has closed.
    std::vector<CSellRecord> lines;
    void AddSellRecord(const CSellRecord& r) override { lines.push_back(r); }
};

} // namespace goodsdialogstest

using namespace goodsdialogstest;

// Alice logged in and on duty; the café's goods in the database and at the
// center (tax rate 6.00 %).
class GoodsTest : public goodstest::GoodsPageTest {
protected:
    // The base goes first because addGumAtCenter reads the goods list back, appends to it and
    // writes it again.
    void AdjustCenterFixture(QJsonObject& fixture) override
    {
        MemberDialogTest::AdjustCenterFixture(fixture);
        fixture.insert(QStringLiteral("retailTaxRate"), QStringLiteral("000600"));
        addGumAtCenter(fixture);
    }
    void SetUp() override
    {
        // loadGoods does not empty netbarcashier, hence the delete at the head of the list. The
        // goods cover the special cases: JUICE has a unit multiple of 0, and only CHIPS has points
        // (50).
        startWithGoods({
            "delete from netbarcashier",
            "insert into commoditygroup values ('G1', '饮料', ''), ('G2', '零食', '')",
            "insert into commodityunit values ('U1', '瓶'), ('U2', '箱')",
            "insert into commodity (commodityCode, commodityName, groupId, barCode, storeUnit, retailUnit, "
            "unitMultiple, contractPrice) values "
            "('COLA', '可乐', 'G1', '6901COLA', 'U2', 'U1', 24, 4800), "
            "('JUICE', '橙汁', 'G1', '6902JUICE', 'U2', 'U1', 0, 300), "
            "('CHIPS', '薯片', 'G2', '6903CHIPS', 'U2', 'U1', 10, 3000), "
            "('GUM', '口香糖', 'G2', '6904GUM', 'U2', 'U1', 1, 100)",
            "insert into retailprice values ('COLA', 250, 0), ('JUICE', 300, 0), ('CHIPS', 500, 50), "
            "('GUM', 145, 0)",
            "insert into storetotal (storeId, commodityCode, remainQuantity) values "
            "(1, 'COLA', 48), (1, 'JUICE', 6), (1, 'CHIPS', 5), (1, 'GUM', 100)",
            "insert into netbarcashier (netBarId, userId) values (12345, 'alice'), (12345, 'bob')",
        });
        // An ASSERT in startWithGoods returns from that method only, so SetUp has to stop by
        // itself.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Only the member list is exchanged; the other neighbours are read and written back as
        // they were.
        m_recording = std::make_shared<RecordingMembers>();
        nomi::center::CashierNeighbours n = nomi::center::cashierNeighbours();
        n.members = m_recording;
        nomi::center::setCashierNeighbours(n);

        ASSERT_TRUE(m_pdfDir.isValid());
        // The variable holds for the whole process, so TearDown unsets it.
        qputenv("NOMI_RECEIPT_PDF_DIR", QFile::encodeName(m_pdfDir.path()));
        // QFile::copy creates no folders, so the path must exist before the templates are copied.
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("NomiConfig/PrintTemplate"))));
        for (const char* name : {"Shopping0.txt", "Shopping1.txt"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(NOMI_TEMPLATE_DIR "/") + QLatin1String(name),
                                    m_dir.filePath(QStringLiteral("NomiConfig/PrintTemplate/") + QLatin1String(name))));
        nomi::members::setReceiptEnvironment(std::make_shared<TestReceipts>());
    }
    void TearDown() override
    {
        CloseJXCMainDlg();
        nomi::members::setReceiptEnvironment(nullptr);
        qunsetenv("NOMI_RECEIPT_PDF_DIR");
        MemberDialogTest::TearDown();
    }

    // Null when the window did not show, so a test checks the result before using it.
    CJXCSellDlg* openSellPage()
    {
        CJXCMainDlg* window = openWindow();
        return window ? window->SellPage() : nullptr;
    }
    // Chooses the pay type's second entry, then fills the two fields; it presses no button, so
    // completing the sale is left to the test.
    void accountSale(CJXCSellDlg* page, const QString& account, const QString& password)
    {
        static_cast<QComboBox*>(GetDlgItem(page, CJXCSellDlg::IDC_PAYTYPE))->setCurrentIndex(1);
        type(page, CJXCSellDlg::IDC_ACCOUNT, account);
        type(page, CJXCSellDlg::IDC_PASSWORD, password);
    }
    QStringList newPdfs() { return memberstest::NewPdfTexts(m_pdfDir.path(), m_seenPdfs); }

    // The same object the center's neighbours hold; its changes read as
    // member:amount:present:spend.
    std::shared_ptr<RecordingMembers> m_recording;
    QTemporaryDir m_pdfDir;
    QStringList m_seenPdfs;
};
