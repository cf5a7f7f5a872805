// The layout check (tests/support/shots) on small windows broken on purpose:
// each fails with its own message, naming the control and the numbers, and
// a sound window passes. The pictures go to build/tests/screenshots/layoutcheck.

#include "uitest.h"
#include "shots.h"

#include "ui/controls/imagebutton.h"
#include "ui/controls/staticrolltext.h"
#include "ui/dialogs/balloontip.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <tuple>

namespace {

// Places a control on the window.
template <typename Widget>
Widget* put(QWidget* window, Widget* control, int x, int y, int width, int height)
{
    // The parent takes ownership, so callers may pass a fresh control and drop the pointer.
    // Parenting comes before the geometry because the position counts from the parent's corner,
    // which may be a panel and not the window. The cases do this before the dialog is shown, so
    // the controls appear together with it.
    control->setParent(window);
    control->setGeometry(x, y, width, height);
    return control;
}

// The width a label needs for its text on one line, found here with the
// window's font (the windows below are broken or sound by that much).
int textWidth(const QWidget* window, const QString& text)
{
    // The result depends on the font in use at run time. Cases that must miss or meet a limit by a
    // few pixels are therefore built from this width and not from fixed numbers.
    return window->fontMetrics().horizontalAdvance(text);
}

// Builds a list whose columns keep exactly the widths a case gives them. Position, size and column
// widths are left to the caller.
QTreeWidget* list(QWidget* window, const QStringList& columns, const QList<QStringList>& rows)
{
    auto* tree = new QTreeWidget;
    // Without the branch decoration, top-level rows lose the indentation in front of their first
    // cell.
    tree->setRootIsDecorated(false);
    tree->setColumnCount(int(columns.size()));
    tree->setHeaderLabels(columns);
    // A stretched last column would fill the list and hide what the cases need: empty space beside
    // a cut cell in "listcut", and columns that run past the edge in "overrun".
    tree->header()->setStretchLastSection(false);
    for (const QStringList& row : rows)
        tree->addTopLevelItem(new QTreeWidgetItem(row));
    tree->setParent(window);
    return tree;
}

// The table counterpart of list(). Here the last column stretches, so a cut cell stands in a table
// with no room left over, and the message of "gridcut" has no part about empty space.
QTableWidget* grid(QWidget* window, const QStringList& columns, const QList<QStringList>& rows)
{
    auto* table = new QTableWidget(int(rows.size()), int(columns.size()), window);
    table->setHorizontalHeaderLabels(columns);
    // Row numbers would take width from the columns and add texts that the cases do not mean to
    // test.
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            table->setItem(r, c, new QTableWidgetItem(rows[r][c]));
    return table;
}

// A delegate that draws a cell's text flush with its right edge, against
// the column line.
class FlushRightDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Draws nothing but the text: no background, no selection and no inner margin. The text ends
    // at the right edge of the cell's rectangle, which is what "cellmargin" has to provoke. Every
    // cell is drawn this way, whatever alignment its item asks for.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->drawText(option.rect, int(Qt::AlignRight | Qt::AlignVCenter), index.data().toString());
    }
};

// One case of the table below: a way to spoil an empty window and the complaint expected for it.
struct Broken {
    // Used for the trace, for the picture's name and in the failure text "layoutcheck/<name>-en".
    const char* name;
    // Gets the dialog before it is shown and gives it all its controls.
    std::function<void(QWidget* window)> build;
    // What the check says of it: the one problem matches this expression.
    const char* message;
};

// Each window has to break a single rule, because the test demands exactly one problem; a new case
// must keep clear of all the other rules. The expressions are anchored at both ends. Numbers that
// follow from the geometry are written out, while widths that depend on the font are matched by
// their count of digits.
const Broken kBroken[] = {
    {"overlap",
     [](QWidget* w) {
         // Save covers x 20 to 120 and y 20 to 46, and Print starts at (90, 30). The overlap is
         // 120 - 90 = 30 wide and 46 - 30 = 16 high.
         put(w, new QPushButton(QStringLiteral("Save")), 20, 20, 100, 26);
         put(w, new QPushButton(QStringLiteral("Print")), 90, 30, 100, 26);
     },
     R"(^QPushButton "Save": overlaps QPushButton "Print" by 30x16 px$)"},
    {"pastparent",
     [](QWidget* w) {
         auto* panel = put(w, new QWidget, 20, 20, 200, 100);
         // Placed in the panel's coordinates: 150 + 90 = 240 passes the panel's width of 200. On
         // the window the button would end at 260, well inside 400, so the panel is the sole thing
         // it leaves.
         put(panel, new QPushButton(QStringLiteral("OK")), 150, 10, 90, 26);
     },
     R"(^QPushButton "OK": reaches past its parent \(150,10 90x26 in 200x100\)$)"},
    {"cutlabel",
     [](QWidget* w) { put(w, new QLabel(QStringLiteral("Balance of the member account:")), 20, 20, 60, 20); },
     R"(^QLabel "Balance of the member account:": label text needs \d{3} px, has 60$)"},
    {"cutbutton",
     [](QWidget* w) { put(w, new QPushButton(QStringLiteral("Check out and print the receipt")), 20, 20, 80, 26); },
     R"(^QPushButton "Check out and print the receipt": button text needs \d{3} px, has 80$)"},
    {"cutcombo",
     [](QWidget* w) {
         auto* combo = put(w, new QComboBox, 20, 20, 100, 24);
         // The first entry added to an empty combo box becomes the current one, so the long text
         // is what the field shows. The drop-down arrow takes its part of the 100 px, hence the
         // two digits expected for the field.
         combo->addItems({QStringLiteral("Temporary member with a deposit"), QStringLiteral("Member")});
     },
     R"(^QComboBox "Temporary member with a deposit": current entry "Temporary member with a deposit" needs \d{3} px, the field has \d{2}$)"},
    {"cutcheckbox",
     [](QWidget* w) { put(w, new QCheckBox(QStringLiteral("Print a receipt after every credit")), 20, 20, 90, 22); },
     R"(^QCheckBox "Print a receipt after every credit": check box text needs \d{3} px, has 90$)"},
    {"emptyimagebutton",
     [](QWidget* w) { put(w, new CImageButton, 20, 20, 60, 26); },
     R"(^CImageButton: image button without a picture or a text draws nothing$)"},
    {"chinese",
     [](QWidget* w) { put(w, new QLabel(QStringLiteral("会员")), 20, 20, 100, 20); },
     R"(^QLabel "会员": Chinese in English: "会员"$)"},
    {"listcut",
     [](QWidget* w) {
         auto* tree = list(w, {QStringLiteral("Seat"), QStringLiteral("Name")},
                           {{QStringLiteral("A012"), QStringLiteral("Wang Xiaoming of the evening shift")}});
         tree->setGeometry(20, 20, 360, 120);
         // The columns use 60 + 80 = 140 of about 360 px. The message thus gives both the missing
         // width and the width that stands empty beside it.
         tree->setColumnWidth(0, 60);
         tree->setColumnWidth(1, 80);
     },
     R"(^QTreeWidget: cell "Wang Xiaoming of the evening shift" of column "Name" needs \d{3} px, has 80, while \d{3} px of the list stand empty$)"},
    {"gridcut",
     [](QWidget* w) {
         auto* table = grid(w, {QStringLiteral("Code"), QStringLiteral("Goods")},
                            {{QStringLiteral("6901234567890"), QStringLiteral("Tea")}});
         table->setGeometry(20, 20, 300, 120);
         // Thirteen digits do not fit in 50 px. The "Goods" column stretches over the rest, so no
         // empty space is reported.
         table->setColumnWidth(0, 50);
     },
     R"(^QTableWidget: cell "6901234567890" of column "Code" needs \d{2,3} px, has \d{2}$)"},
    {"labelgap",
     [](QWidget* w) {
         const QString caption = QStringLiteral("Account:");
         // The text ends at 20 + its width and the field starts 2 px later. The label's box is 1
         // px wider than its text, so the two boxes do not overlap and the small gap is the one
         // thing wrong.
         put(w, new QLabel(caption), 20, 22, textWidth(w, caption) + 1, 20);
         put(w, new QLineEdit, 20 + textWidth(w, caption) + 2, 20, 120, 24);
     },
     R"(^QLabel "Account:": text ends [0-3] px before QLineEdit \(at least 4\)$)"},
    {"edge",
     [](QWidget* w) { put(w, new QLabel(QStringLiteral("Password:")), 2, 20, 100, 20); },
     R"(^QLabel "Password:": text 2 px from the window's left edge \(at least 6\)$)"},
    {"readonly",
     [](QWidget* w) {
         auto* edit = put(w, new QLineEdit(QStringLiteral("2024-05-01 09:30:15")), 20, 20, 60, 24);
         // Being read-only is what makes this a fault: a field typed into may scroll a long text.
         // The amount in the next case is reported without it.
         edit->setReadOnly(true);
     },
     R"(^QLineEdit "2024-05-01 09:30:15": read-only field shows "2024-05-01 09:30:15" in \d{2} px, needs \d{3}$)"},
    {"cutamount",
     [](QWidget* w) { put(w, new QLineEdit(QStringLiteral("1,234,567.50")), 20, 20, 50, 24); },
     R"(^QLineEdit "1,234,567.50": amount field shows "1,234,567.50" in \d{2} px, needs \d{2,3}$)"},
    {"cutrolltext",
     [](QWidget* w) {
         auto* roll = put(w, new CStaticRollText, 20, 20, 100, 22);
         // The text is split at the given mark, and the message shows the piece without it. The
         // box is 100 px wide, of which 90 count as room for the text.
         roll->AddText(QStringLiteral("Member Alice 03-05 09:30:15|"), QLatin1Char('|'));
         roll->Start(0, 0, CStaticRollText::ModeDown);
     },
     R"(^CStaticRollText: read-only box shows "Member Alice 03-05 09:30:15" in 90 px, needs \d{3}$)"},
    {"overrun",
     [](QWidget* w) {
         auto* tree = list(w, {QStringLiteral("Account"), QStringLiteral("Name"), QStringLiteral("Description")}, {});
         tree->setGeometry(20, 20, 300, 120);
         // 100 + 100 + 110 = 310 px of columns in a list 300 px wide. The list has no rows, so no
         // cell can fail. The back-reference in the expression demands the same number for the
         // overrun and for the scroll bar's range.
         tree->setColumnWidth(0, 100);
         tree->setColumnWidth(1, 100);
         tree->setColumnWidth(2, 110);
     },
     R"(^QTreeWidget: column "Description" ends (\d{1,2}) px past the list's right edge \(cut, with a scroll bar for \1 px\)$)"},
    {"splitword",
     [](QWidget* w) {
         // The line feed sits inside "balance". At 300 px each half has room on its line, so the
         // split comes from the text and not from wrapping. In the message the line feed appears
         // as a space in the label's name and as "|" in the quoted break.
         auto* label = put(w, new QLabel(QStringLiteral("The member's bal\nance is not enough.")), 20, 20, 300, 50);
         label->setWordWrap(true);
     },
     R"(^QLabel "The member's bal ance is not enough.": splits the word "balance" across lines \("bal\|ance"\)$)"},
    {"keptrun",
     [](QWidget* w) {
         // Wide enough for the date, not for its time too: the line breaks
         // between them.
         const QString text = QStringLiteral("Kept at 2024-05-01 09:30:15.");
         // The measured piece stops two characters of the text short of the whole time, so the
         // time cannot stay on the first line in whatever font is used.
         auto* label = put(w, new QLabel(text), 20, 20, textWidth(w, QStringLiteral("Kept at 2024-05-01 09:3")), 50);
         label->setWordWrap(true);
     },
     R"(^QLabel "Kept at 2024-05-01 09:30:15.": breaks "2024-05-01 09:30:15" across lines \("2024-05-01 \|09:30:15"\)$)"},
    {"loneword",
     [](QWidget* w) {
         // Room for all but the last word: it stands alone on its line.
         auto* label = put(w, new QLabel(QStringLiteral("The answer never came and the desk is checking.")), 20, 20,
                           textWidth(w, QStringLiteral("The answer never came and the desk is")) + 4, 50);
         // The message names the label by the first 40 characters of its text, which is why the
         // expression ends the name at "is ch".
         label->setWordWrap(true);
     },
     R"(^QLabel "The answer never came and the desk is ch": ends a paragraph in a lone line \("checking."\)$)"},
    {"pastgrid",
     [](QWidget* w) {
         // The table spans x 20 to 320, and "Cancel bundle" below it spans 250 to 360: 40 px too
         // far, yet still inside the 400 px window. "Add" begins at the table's left edge and is
         // in order.
         grid(w, {QStringLiteral("Bundle"), QStringLiteral("Price")}, {})->setGeometry(20, 20, 300, 120);
         put(w, new QPushButton(QStringLiteral("Add")), 20, 150, 90, 26);
         put(w, new QPushButton(QStringLiteral("Cancel bundle")), 250, 150, 110, 26);
     },
     R"(^QPushButton "Cancel bundle": ends 40 px past the right edge of QTableWidget, the list it belongs to$)"},
    {"column",
     [](QWidget* w) {
         put(w, new QLabel(QStringLiteral("Account:")), 20, 20, 100, 20);
         put(w, new QLabel(QStringLiteral("Name:")), 20, 50, 100, 20);
         // Two captions at x 20 set the column and this one starts at 27, hence 7 px. The
         // expression accepts either of the two as the neighbour that is named.
         put(w, new QLabel(QStringLiteral("Phone:")), 27, 80, 100, 20);
     },
     R"(^QLabel "Phone:": text starts 7 px right of the column of QLabel "(Account|Name):"$)"},
    {"rightcolumn",
     [](QWidget* w) {
         for (const auto& [text, y, right] : {std::tuple{"Account:", 20, 120}, std::tuple{"Name:", 50, 120},
                                              std::tuple{"Phone:", 80, 116}}) {
             // The width is right - 20, so all three labels begin at 20 and end at 120, 120 and
             // 116. With right alignment the last text ends 4 px short of the other two.
             auto* label = put(w, new QLabel(QString::fromLatin1(text)), 20, y, right - 20, 20);
             label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
         }
     },
     R"(^QLabel "Phone:": text ends 4 px left of the column of QLabel "(Account|Name):"$)"},
    {"cellmargin",
     [](QWidget* w) {
         auto* table = grid(w, {QStringLiteral("Time"), QStringLiteral("Amount")},
                            {{QStringLiteral("09:30"), QStringLiteral("12.50")}});
         table->setGeometry(20, 20, 300, 120);
         // The delegate does not read this alignment. The "09:30" cell is drawn flush right too
         // but is not marked as right-aligned, and the test expects a report on "12.50" alone.
         table->item(0, 1)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
         // A view does not take ownership of its delegate; the table is passed as the parent so
         // that the delegate is deleted with it.
         table->setItemDelegate(new FlushRightDelegate(table));
     },
     R"(^QTableWidget: right-aligned cell "12.50" ends [0-2] px before its column line \(at least 3\)$)"},
    {"comboarrow",
     [](QWidget* w) {
         auto* combo = put(w, new QComboBox, 20, 20, 150, 24);
         combo->addItem(QStringLiteral("ID card"));
         // The combo box ends at x 170 and the button begins at 160, so it lies on the right end,
         // where the arrow is. The check reports this once, as a covered arrow and not as a plain
         // overlap.
         put(w, new QPushButton(QStringLiteral("Scan")), 160, 20, 80, 24);
     },
     R"(^QPushButton "Scan": covers the drop-down arrow of QComboBox "ID card" by \d+x\d+ px$)"},
    {"cutrich",
     [](QWidget* w) { put(w, new QLabel(QStringLiteral("<b>Balance:</b> 1234.50 yuan")), 20, 20, 50, 20); },
     R"(^QLabel "Balance: 1234.50 yuan": rich text needs \d{3} px, has 50$)"},
};

class LayoutCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The application object has to exist before a look can be set on it.
        uitest::ensureApp();
        shots::UseProgramLook();
    }

    // Gives a fresh dialog without a layout, so the geometry the cases set stays as it is.
    // Deleting the dialog deletes the controls put on it.
    static std::unique_ptr<QDialog> window()
    {
        auto dialog = std::make_unique<QDialog>();
        dialog->setWindowTitle(QStringLiteral("Layout"));
        dialog->resize(400, 260);
        return dialog;
    }
};

TEST_F(LayoutCheck, EachBrokenWindowFailsWithItsOwnMessage)
{
    for (const Broken& broken : kBroken) {
        // Adds the case's name to any failure in this turn of the loop, which otherwise would show
        // the same line for all cases.
        SCOPED_TRACE(broken.name);
        const std::unique_ptr<QDialog> dialog = window();
        broken.build(dialog.get());
        dialog->show();
        // The windows are small on a wide dialog: its empty right part is
        // not what they show.
        shots::Options options;
        options.allowEmptyRight = true;
        const QStringList found = shots::problems(dialog.get(), shots::English, options);
        // An assertion and not an expectation, since found[0] is read right after it. A wrong
        // count therefore ends the whole test, and the cases after it do not run.
        ASSERT_EQ(found.size(), 1) << found.join(QLatin1Char('\n')).toStdString();
        // fromUtf8 is needed because the "chinese" expression holds characters outside Latin-1.
        // match() looks anywhere in the text, so the anchors are what forces the whole message to
        // agree.
        EXPECT_TRUE(QRegularExpression(QString::fromUtf8(broken.message)).match(found[0]).hasMatch())
            << found[0].toStdString();
        // The test's failure names the window and the language.
        const std::string where = std::string("layoutcheck/") + broken.name + "-en: " + found[0].toStdString();
        // Check reports through a test failure of its own. This macro catches it and passes if
        // there was exactly one non-fatal failure whose text contains the expected string.
        EXPECT_NONFATAL_FAILURE(shots::Check(dialog.get(), QStringLiteral("layoutcheck"), QLatin1String(broken.name),
                                             shots::English, options),
                                where);
    }
}

// Every rule above met with room to spare: captions 4 px or more before
// their fields, texts 6 px or more from the edges, cells and fields whole,
// a right-aligned amount clear of its column line, captions in line,
// a line broken between words, the list's buttons within it, a list that
// scrolls sideways.
TEST_F(LayoutCheck, SoundWindowPasses)
{
    const std::unique_ptr<QDialog> dialog = window();
    QWidget* w = dialog.get();
    // The content runs from x 12 to 408, which leaves 12 px on either side of 420. No options are
    // passed below, so the right part of the window has to be filled too.
    w->resize(420, 430);
    const QString account = QStringLiteral("Account:");
    // The text ends 8 px before the field that starts at 12 + width + 8, twice the 4 px required,
    // and the label's box ends 6 px before it.
    put(w, new QLabel(account), 12, 14, textWidth(w, account) + 2, 20);
    // A field typed into may scroll a text that is no amount.
    put(w, new QLineEdit(QStringLiteral("Wang Xiaoming of the evening shift")), 12 + textWidth(w, account) + 8, 12,
        150, 24);
    auto* paid = put(w, new QLineEdit(QStringLiteral("12.50")), 280, 12, 120, 24);
    // Read-only like the field in "readonly", but 120 px hold "12.50" whole.
    paid->setReadOnly(true);
    put(w, new QCheckBox(QStringLiteral("Print")), 12, 44, 150, 22);
    auto* kind = put(w, new QComboBox, 180, 44, 220, 24);
    kind->addItems({QStringLiteral("Temporary"), QStringLiteral("Member")});
    // The same sentence as in "splitword", with the line feed between two words.
    auto* message = put(w, new QLabel(QStringLiteral("The member's balance\nis not enough.")), 12, 74, 396, 40);
    message->setWordWrap(true);
    put(w, new QLabel(QStringLiteral("<b>Balance:</b> 12.50")), 12, 118, 200, 20);
    auto* table = grid(w, {QStringLiteral("Code"), QStringLiteral("Goods")},
                       {{QStringLiteral("6901234567890"), QStringLiteral("Tea")}});
    table->setGeometry(12, 144, 396, 120);
    table->setColumnWidth(0, 160);
    // The standard delegate draws this cell, and it keeps a margin before the column line.
    table->item(0, 1)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    put(w, new QPushButton(QStringLiteral("Add")), 12, 272, 90, 26);
    // Ends at 318 + 90 = 408, exactly the right edge of the table above it, so it does not run
    // past its list as in "pastgrid".
    auto* image = put(w, new CImageButton, 318, 272, 90, 26);
    // There is no picture, so this text is what keeps the button from counting as one that draws
    // nothing.
    image->setText(QStringLiteral("Close"));
    // A list far wider than it is scrolls sideways on purpose: its column
    // at the edge is not cut.
    auto* wide = list(w, {QStringLiteral("Account"), QStringLiteral("Name"), QStringLiteral("Remark")},
                      {{QStringLiteral("A1000001"), QStringLiteral("Wang"), QStringLiteral("Regular")}});
    wide->setGeometry(12, 306, 396, 110);
    // 3 * 200 = 600 px of columns in a list of 396, over by more than 200 px, against about 10 px
    // in "overrun".
    for (int column = 0; column < 3; ++column)
        wide->setColumnWidth(column, 200);
    dialog->show();
    EXPECT_EQ(shots::problems(w, shots::English), QStringList());
    // A problem found here would be reported as a failure of this test, so the plain call is a
    // check as well.
    shots::Check(w, QStringLiteral("layoutcheck"), QStringLiteral("sound"), shots::English);
}

// A tip's Chinese breaks its lines between clauses: a tip that wraps inside
// a word of a clause its lines could hold fails, the desk's balloon with
// the same words breaks after their commas only.
TEST_F(LayoutCheck, ATipWrapsChineseBetweenClausesOnly)
{
    const QString words = QStringLiteral("本地记录暂时无法写入网吧数据库，已暂存在本机，数据库恢复后将自动写入。");
    QLabel tip(words, nullptr, Qt::ToolTip);
    tip.setWordWrap(true);
    // The measured text ends two characters into the second clause, so the wrap falls inside a
    // word there. That clause is short enough to fit on a line of its own, which is what makes the
    // break a fault.
    tip.resize(textWidth(&tip, QStringLiteral("本地记录暂时无法写入网吧数据库，已暂")) + 2, 100);
    tip.show();
    const QStringList found = shots::problems(&tip, shots::Chinese);
    ASSERT_EQ(found.size(), 1) << found.join(u'\n').toStdString();
    EXPECT_TRUE(found[0].contains(QStringLiteral("breaks a Chinese word across lines"))) << found[0].toStdString();

    QWidget owner;
    owner.show();
    CPPToolTip balloon(&owner);
    // Puts a number and a date between two copies of the sentence, so the balloon has to wrap
    // several times and meets more than plain clauses.
    const QString message = words + QStringLiteral("单号 A1000001，时间 2024-01-01 08:00:00，") + words;
    balloon.ShowCashierTip(owner.mapToGlobal(QPoint(10, 10)), message, false);
    ASSERT_TRUE(balloon.IsVisible());
    // Compared as one string, so that a failure prints the problems themselves.
    EXPECT_EQ(shots::problems(balloon.Window(), shots::Chinese).join(u'\n').toStdString(), "");
    // A balloon on a single line would pass the check above without having wrapped anything; more
    // than three line heights rule that out.
    EXPECT_GT(balloon.Window()->height(), 3 * balloon.Window()->fontMetrics().height()) << "not wrapped";
    // A header may stand before the message, hence endsWith. The message must be found unaltered,
    // so the chosen line breaks leave no trace in Text().
    EXPECT_TRUE(balloon.Text().endsWith(message)) << balloon.Text().toStdString();

    // A clause with no mark to break after, wider than the balloon may grow:
    // it breaks between its characters (the one break inside a word the
    // check finds), its date whole wherever it stands.
    for (qsizetype before = 0; before <= 40; ++before) {
        const QString clause = QString(before, QChar(0x6536)) + QStringLiteral("2024-01-01 08:00:00") +
                               QString(80 - before, QChar(0x6536));
        balloon.ShowCashierTip(owner.mapToGlobal(QPoint(10, 10)), clause, false);
        ASSERT_TRUE(balloon.IsVisible());
        const QString found = shots::problems(balloon.Window(), shots::Chinese).join(u'\n');
        // Other problems are tolerated here, since a break between the characters cannot be
        // avoided. The searched text has the form the check uses for a broken date, as in
        // "keptrun".
        EXPECT_FALSE(found.contains(QStringLiteral("breaks \"2024-01-01 08:00:00\""))) << before << ": "
                                                                                        << found.toStdString();
    }
}

} // namespace
