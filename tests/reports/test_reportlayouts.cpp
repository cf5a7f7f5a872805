// The three layouts as printed and the viewer window as the cashier sees
// it: with the widest figures every text shows whole and no two texts
// overlap, and the caption of a text of many lines stands on its first
// line. The viewer window of each component is drawn and checked in
// the language of its texts, and the printed page saved beside it
// (build/tests/screenshots/reports/).

#include "reportstest.h"
#include "shots.h"

#include "reports/nomireport/nomishiftreport.h"
#include "reports/vekreport/unity.h"
#include "reports/viewer/frmactivereports.h"
#include "reports/viewer/reportclock.h"
#include "reports/viewer/reportviewer.h"

#include <QAction>
#include <QDir>
#include <QImage>
#include <QFontMetricsF>
#include <QPainter>

#include <gtest/gtest.h>

using namespace nomi::reports;
using namespace nomi::test;

namespace {

// One row of the table in the test below. make is a function and not a finished report, so each
// report is built inside the loop, after the clock has been set. The page file name joins name
// with the language tag, which lets "vekreport" stand in two rows, one for each language.
struct Layout {
    const char* name;
    shots::Language language;
    std::function<std::unique_ptr<Report>()> make;
    ViewerTexts texts;
};

// A remark of the most characters the hand-over takes (250).
QString longestRemark()
{
    // Whole sentences are added until the text has at least 250 characters, then the surplus is
    // cut. A sentence has 11 characters plus its number: 9 sentences of 12 give 108, 11 more of 13
    // (numbers 10 to 20) give 143, together 251, so only the last full stop is lost.
    QString remark;
    for (int i = 1; remark.size() < 250; ++i)
        remark += QStringLiteral("第%1号机键盘坏了已报修。").arg(i);
    return remark.left(250);
}

// Feeds the edition through shift information in XML, so the figures take the path of parsed text.
// The report is moved out of the temporary result, and the caller owns it.
std::unique_ptr<Report> widestShift(const UnityEdition& edition)
{
    QList<std::pair<QString, QString>> widest;
    // The smallest 32-bit number is also the widest one: with its sign it takes 11 characters, one
    // more than 2147483647 with its 10 digits.
    for (const char* money : {"CreditMoney", "ReturnMoney", "CashSold", "PayCard", "StoreIn", "Payout", "Deposit",
                              "CostExpense", "ShiftIn", "LastRemain", "AllCash", "NextRemain", "FetchMoney", "CreditCard", "CardSold",
                              "Quessel"})
        widest.push_back({QString::fromLatin1(money), QStringLiteral("-2147483648")});
    widest.push_back({QStringLiteral("NetbarName"), QStringLiteral("星海国际网络会所旗舰店")});
    widest.push_back({QStringLiteral("Cashier"), QStringLiteral("收银员甲乙丙丁")});
    widest.push_back({QStringLiteral("Description"), longestRemark()});
    return std::move(buildShiftReport(edition, shiftInfoXml(widest)).report);
}

std::unique_ptr<Report> widestNomi()
{
    // The values go in by property name through invoke, each as a typed Value, and not through XML
    // as in widestShift.
    NomiShiftReport o;
    using nomi::platform::automation::InvokeKind;
    using nomi::platform::automation::Value;
    // The subtraction keeps the expression within int; 2147483648 alone does not fit in 32 bits.
    for (const char* money : {"Payout", "CreditAmoun", "TotalAmount", "Deposit", "CardCreditAmount", "CostExpense",
                              "RemainAmount", "CashSoldAmount", "FetchAmount", "NextRemain"})
        o.invoke(QString::fromLatin1(money), InvokeKind::PropertyLet, {Value(std::int32_t(-2147483647 - 1))});
    o.invoke(QStringLiteral("ReturnAmount"), InvokeKind::PropertyLet, {Value(2147483647)});
    o.invoke(QStringLiteral("NetBarName"), InvokeKind::PropertyLet, {Value(QStringLiteral("星海国际网络会所旗舰店"))});
    o.invoke(QStringLiteral("Operator"), InvokeKind::PropertyLet, {Value(QStringLiteral("收银员甲乙丙丁"))});
    o.invoke(QStringLiteral("OnDutyTim"), InvokeKind::PropertyLet, {Value(QStringLiteral("2026-12-14 08:00:00"))});
    o.invoke(QStringLiteral("Description"), InvokeKind::PropertyLet, {Value(longestRemark())});
    // The object ends with this function while the report lives on in the test, so the report must
    // not point back into it.
    return o.buildReport();
}

TEST(ReportLayouts, WidestTextsShowWholeAndNothingOverlaps)
{
    ensureApp();
    // A fixed time must be in place before the first make() runs, so that the printed pages do not
    // change from run to run.
    setReportClock([] { return QDateTime(QDate(2026, 12, 14), QTime(16, 5, 9)); });
    const QList<Layout> layouts = {
        {"vekreport", shots::Chinese, [] { return widestShift(vekReportEdition()); }, vekReportEdition().viewerTexts},
        {"vekreport", shots::English, [] { return widestShift(vekReportEnEdition()); },
         vekReportEnEdition().viewerTexts},
        {"nomireport", shots::Chinese, [] { return widestNomi(); }, nomiReportViewerTexts()},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        std::unique_ptr<Report> report = l.make();
        // The pointer is used without a check from here on, so a missing report ends the test.
        ASSERT_TRUE(report);
        // Only page 0 is painted below; a second page would otherwise go unnoticed.
        EXPECT_EQ(report->pageCount(), 1);
        for (const ReportSection& s : report->sections()) {
            // Holds pointers into the controls of this section, so it must not outlive the section
            // loop's body. Hidden controls and other kinds are left out and may lie under a text.
            QList<const ReportControl*> texts;
            for (const ReportControl& c : s.controls)
                if (c.visible && (c.kind == ControlKind::Label || c.kind == ControlKind::Field))
                    texts << &c;
            for (const ReportControl* c : texts) {
                // The caption of a text of many lines stands on its first line.
                if (c->multiLine)
                    for (const ReportControl* caption : texts)
                        if (caption->kind == ControlKind::Label && caption->left < c->left &&
                            caption->top < c->top + c->height && c->top < caption->top + caption->height) {
                            // A caption is a label further left whose height range overlaps that
                            // of the text. Both comparisons are strict: for a text with top 100
                            // and height 500, a label at 600 only touches it and is passed over,
                            // while one at 599 counts and fails here.
                            EXPECT_EQ(caption->top, c->top) << caption->name.toStdString();
                            // Equal tops are not enough, since a caption centred in a tall label
                            // would still stand below the first line.
                            EXPECT_TRUE(caption->alignment & Qt::AlignTop) << caption->name.toStdString();
                        }
                if (!c->multiLine)
                    EXPECT_EQ(shownText(*c), c->text) << c->name.toStdString();
                // A text of many lines shows whole in its box, the longest
                // remark included.
                if (c->multiLine) {
                    const QRectF box(0, 0, c->width, c->height);
                    // The width is fixed by the box and the words wrap, so text that does not fit
                    // makes the rectangle taller. That is why only the heights are compared.
                    const QRectF need = QFontMetricsF(fittedFont(*c, box))
                                            .boundingRect(box, int(c->alignment) | Qt::TextWordWrap, c->text);
                    EXPECT_LE(need.height(), box.height()) << c->name.toStdString();
                }
                // Whole-number rectangles that share an edge do not intersect: a control at left 0
                // with width 100 and its neighbour at left 100 pass.
                for (const ReportControl* d : texts)
                    if (c != d)
                        EXPECT_FALSE(QRect(c->left, c->top, c->width, c->height)
                                         .intersects(QRect(d->left, d->top, d->width, d->height)))
                            << c->name.toStdString() << " / " << d->name.toStdString();
            }
        }
        {
            // The window gets a bare pointer and the report stays owned by the loop body. This
            // inner block destroys the window first, so it never holds a dead report.
            frmActiveReports window(l.texts);
            window.setReport(report.get());
            window.resize(1024, 768);
            window.show();
            shots::Check(&window, QStringLiteral("reports"), QString::fromLatin1(l.name), l.language);
            // The menu of the English edition is English too.
            if (l.language == shots::English)
                for (const QAction* action : window.findChildren<QAction*>())
                    for (const QChar c : action->text())
                        EXPECT_FALSE(c.unicode() >= 0x3400 && c.unicode() <= 0x9FFF) << action->text().toStdString();
            window.close();
            // A twip is 1/1440 inch, so 12 twips to the pixel give 120 pixels to the inch. The
            // scale passed to paintPage must use the same 12, or the page no longer fills the
            // image.
            QImage page(kA4WidthTwips / 12, kA4HeightTwips / 12, QImage::Format_RGB32);
            // A new QImage has undefined contents, so the white paper must be painted first.
            page.fill(Qt::white);
            QPainter painter(&page);
            report->paintPage(painter, 0, 1.0 / 12);
            painter.end();
            EXPECT_TRUE(page.save(QDir(shots::folder(QStringLiteral("reports")))
                                      .filePath(QStringLiteral("%1-page-%2.png")
                                                    .arg(QString::fromLatin1(l.name), shots::tag(l.language)))));
        }
    }
    // Takes the fixed time out again, since the clock is shared by the whole program and other
    // tests may follow.
    setReportClock({});
}

} // namespace
