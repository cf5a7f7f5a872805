// The layout blocks of the member dialogs in a plain window: captions kept
// clear of their fields, list columns within the visible width, buttons
// within their list.

#include "members/dialogs/dialogfields.h"
#include "ui/base/controlid.h"

#include "../support/programapplication.h"
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

using nomi::members::kCaptionGap;
using nomi::ui::textWidthNeeded;
using nomi::ui::withId;

namespace {

// The widgets need an application; these tests may run alone.
class DialogFields : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "dialogfields_test";
            static char* argv[] = {name, nullptr};
            new testsupport::ProgramApplication(argc, argv);
        }
    }
};

// The window is the Qt parent of the widgets and deletes them, so the raw pointers are good as
// long as the Form lives.
struct Form {
    QWidget window;
    QLabel* shortCaption;
    QLabel* longCaption;
    QLineEdit* edit;
    QLabel* value;

    Form(const QString& longText)
    {
        window.resize(400, 120);
        shortCaption = withId(new QLabel(QStringLiteral("Name:"), &window), 10);
        longCaption = withId(new QLabel(longText, &window), 11);
        longCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        shortCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        edit = withId(new QLineEdit(&window), 20);
        value = withId(new QLabel(QStringLiteral("110101199001011234"), &window), 21);
        // Both captions cover x 10 to 69 and both fields start at 74, which leaves 4 free pixels
        // between them before any spacing.
        shortCaption->setGeometry(10, 10, 60, 16);
        edit->setGeometry(74, 8, 200, 20);
        longCaption->setGeometry(10, 40, 60, 16);
        value->setGeometry(74, 40, 150, 16);
    }
    // Pairs each caption id with its field id: 10 with 20 and 11 with 21.
    void space() { nomi::members::SpaceCaptions(&window, {{10, 20}, {11, 21}}); }
};

} // namespace

// The long caption cannot fit in its 60 pixels, so the whole column has to move. The edit gives up
// width on its left, as its right edge stays at 74 + 200 - 1 = 273.
TEST_F(DialogFields, FieldsMoveClearOfALongCaptionTogether)
{
    Form form(QStringLiteral("Refundable amount (yuan):"));
    form.space();
    const int textEnd = form.longCaption->x() + textWidthNeeded(form.longCaption);
    EXPECT_GE(form.value->x(), textEnd + kCaptionGap);
    // One column: the fields share their left edge, the captions their right.
    EXPECT_EQ(form.edit->x(), form.value->x());
    EXPECT_EQ(form.shortCaption->geometry().right(), form.longCaption->geometry().right());
    EXPECT_LE(form.longCaption->geometry().right() + kCaptionGap, form.value->x());
    // The edit keeps its right edge; the value keeps its width for its text.
    EXPECT_EQ(form.edit->geometry().right(), 273);
    // The value slides right instead of shrinking from its 150 pixels, but has to stop at 395 in
    // the 400 pixel wide window.
    EXPECT_GE(form.value->width(), 150);
    EXPECT_LE(form.value->geometry().right(), form.window.width() - 5);
}

TEST_F(DialogFields, FieldsStayWhereTheCaptionsFit)
{
    Form form(QStringLiteral("ID:"));
    form.space();
    EXPECT_EQ(form.edit->geometry(), QRect(74, 8, 200, 20));
    EXPECT_EQ(form.value->geometry(), QRect(74, 40, 150, 16));
    // The right-aligned captions, 4 px short of their fields as placed, now
    // end kCaptionGap before them: their texts end at their right edges.
    for (QLabel* caption : {form.shortCaption, form.longCaption}) {
        EXPECT_EQ(caption->x(), 10);
        // right() is the last pixel inside the caption, hence the + 1. With x still 10, the
        // caption's width becomes 64 - kCaptionGap.
        EXPECT_EQ(caption->geometry().right() + 1 + kCaptionGap, 74);
    }
}

TEST_F(DialogFields, ColumnsFitTheVisibleWidth)
{
    QWidget window;
    window.resize(420, 200);
    auto* list = new QTableWidget(2, 4, &window);
    list->setGeometry(5, 5, 400, 150);
    list->setHorizontalHeaderLabels(
        {QStringLiteral("ID"), QStringLiteral("Description"), QStringLiteral("Type"), QStringLiteral("Price")});
    // Only column 2 gets a long text, so it is the one whose contents, not just its header, set a
    // lower limit on the width.
    for (int row = 0; row < 2; ++row)
        for (int c = 0; c < 4; ++c)
            list->setItem(row, c, new QTableWidgetItem(c == 2 ? QStringLiteral("Capped accumulation")
                                                              : QStringLiteral("12.00")));
    // The first minimums add up to 570, more than the 400 pixel list, so they must give way; the
    // second add up to 200, so the columns must grow. Both rows use the same list, and the second
    // starts from the widths the first left.
    const struct {
        const char* name;
        std::vector<int> minimums;
    } cases[] = {
        {"minimums too wide for the list", {120, 200, 150, 100}},
        {"minimums that fit", {40, 60, 60, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nomi::members::FitColumnsToList(list, c.minimums);
        int total = 0;
        for (int i = 0; i < 4; ++i) {
            EXPECT_GE(list->columnWidth(i), list->horizontalHeader()->sectionSizeHint(i)) << i;
            total += list->columnWidth(i);
        }
        EXPECT_GE(list->columnWidth(2), list->fontMetrics().horizontalAdvance(QStringLiteral("Capped accumulation")));
        // Equality rules out both a horizontal scroll range and an empty strip after the last
        // column.
        EXPECT_EQ(total, list->maximumViewportSize().width());
    }
}

// The list ends at 10 + 300 - 1 = 309, while the second button starts out ending at 323 and has to
// be pulled back by 14 pixels. It may also need more width for its text, which pushes the first
// button left.
TEST_F(DialogFields, ButtonsEndWithinTheirList)
{
    QWidget window;
    window.resize(420, 220);
    auto* list = new QTableWidget(&window);
    list->setGeometry(10, 10, 300, 150);
    auto* first = new QPushButton(QStringLiteral("Buy"), &window);
    auto* second = new QPushButton(QStringLiteral("Cancel package"), &window);
    first->setGeometry(200, 170, 60, 22);
    second->setGeometry(264, 170, 60, 22);
    nomi::members::AlignButtonsToList(list, {first, second});
    EXPECT_EQ(second->geometry().right(), list->geometry().right());
    EXPECT_GE(second->width(), textWidthNeeded(second));
    // Asks for at least 4 free pixels between the buttons, the gap they were placed with (259 to
    // 264).
    EXPECT_LE(first->geometry().right() + 4, second->x() - 1);
    EXPECT_EQ(first->width(), 60);
}
