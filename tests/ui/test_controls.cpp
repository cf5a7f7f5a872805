// The small controls in a dialog of their own: the link button that leaves
// the focus where it was, the link static's colours and click, the tip
// static, controls hosted in a toolbar, the toolbar label over the
// toolbar's own background, the picture box, and the recording web view.

#include "uitest.h"

#include "ui/base/controlid.h"
#include "ui/base/linebreaks.h"
#include "ui/controls/bcgplinkstatic.h"
#include "ui/controls/bcgpstatictips.h"
#include "ui/controls/nofocuslinkbutton.h"
#include "ui/controls/pyxlistctrl.h"
#include "ui/controls/sshowpic.h"
#include "ui/controls/textlimit.h"
#include "ui/controls/staticrolltext.h"
#include "ui/controls/toolbarctrlcommon.h"
#include "ui/controls/toolbarlabel.h"
#include "ui/dialogs/cashierdialog.h"
#include "ui/web/webloader.h"
#include "ui/web/webview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDataStream>
#include <QEnterEvent>
#include <QFile>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTextLayout>
#include <QTextOption>
#include <QToolBar>
#include <QToolTip>
#include <QVBoxLayout>

using namespace nomi::ui;

namespace {

// Ids that the click tests compare with what ControlsDialog records. They differ from the 1200,
// 1203 and 1204 given to the other controls, so a recorded id tells which control sent it.
constexpr int kLinkButtonId = 1201;
constexpr int kLinkStaticId = 1202;

// Scans row by row and stops at the first pixel whose three channel differences add up to no more
// than the tolerance; alpha is ignored. With the default 40, (20, 10, 245) matches pure blue,
// since 20 + 10 + 10 = 40, while (20, 10, 244) does not. An image without pixels gives false.
bool hasPixelNear(const QImage& image, const QColor& color, int tolerance = 40) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
                    std::abs(c.blue() - color.blue()) <=
                tolerance)
                return true;
        }
    return false;
}

// A dialog with one of each control, as the program's dialogs hold them.
class ControlsDialog : public CCashierDialog {
public:
    // Each control gets the dialog as its parent, so Qt deletes it along with the dialog and the
    // raw pointers below stay good for as long as the dialog lives.
    ControlsDialog() : CCashierDialog(900) {
        auto* layout = new QVBoxLayout(this);
        edit = withId(new QLineEdit(this), 1200);
        linkButton = withId(new CNoFocusLinkButton(QStringLiteral("Details"), this), kLinkButtonId);
        linkStatic = withId(new CBCGPLinkStatic(this, SS_NOTIFY | SS_CENTER), kLinkStaticId);
        linkStatic->setText(QStringLiteral("Open the page"));
        // Antialiasing mixes the text colour with the background at the edges of a glyph. Large
        // bold strokes also have inner pixels in the full colour, which the searches through
        // grabbed images depend on.
        QFont big = font();
        big.setPixelSize(20);
        big.setBold(true);
        linkStatic->setFont(big);
        linkStatic->setMinimumHeight(30);
        tips = withId(new CBCGPStaticTips(QStringLiteral("A long text that does not fit"), this), 1203);
        toolbar = new QToolBar(this);
        list = withId(new CPyxListCtrl(this), 1204);
        rollText = new CStaticRollText(this);
        rollText->setMinimumHeight(24);
        picture = new CSShowPic(this);
        picture->setMinimumSize(120, 60);
        web = CreateWebView(this);
        web->setMinimumSize(120, 40);
        // The casts are needed because a braced list in a range-for must deduce one element type,
        // and the pointers are of different classes. The order of the list is the order from top
        // to bottom in the layout.
        for (QWidget* w : {static_cast<QWidget*>(edit), static_cast<QWidget*>(linkButton),
                           static_cast<QWidget*>(linkStatic), static_cast<QWidget*>(tips),
                           static_cast<QWidget*>(toolbar), static_cast<QWidget*>(list),
                           static_cast<QWidget*>(rollText), static_cast<QWidget*>(picture), static_cast<QWidget*>(web)})
            layout->addWidget(w);
        resize(420, 640);
    }

    // Command ids in order of arrival, repeats included. A test that checks a second action clears
    // it first.
    std::vector<int> commands;
    QLineEdit* edit;
    CNoFocusLinkButton* linkButton;
    CBCGPLinkStatic* linkStatic;
    CBCGPStaticTips* tips;
    QToolBar* toolbar;
    CPyxListCtrl* list;
    CStaticRollText* rollText;
    CSShowPic* picture;
    WebView* web;

protected:
    // Records the id before the base class handles it, so a command is noted whatever the base
    // makes of it; the result is still the base's.
    bool OnCommand(int id) override {
        commands.push_back(id);
        return CCashierDialog::OnCommand(id);
    }
};

// GoogleTest builds a new fixture for each TEST_F, so every test starts with a fresh dialog, an
// empty command list and untouched control states.
class ControlsTest : public ::testing::Test {
protected:
    // Runs once, before the first fixture object is built. The application has to exist by then,
    // because the dialog is a member and Qt allows no widget to be constructed without a
    // QApplication.
    static void SetUpTestSuite() {
        uitest::ensureApp();
        ASSERT_TRUE(uitest::loadContainer({QStringLiteral("[1] t = \"OK\"")}));
    }

    void SetUp() override {
        dialog.show();
        dialog.activateWindow();
        // Window activation may arrive some time after the request, and a widget gets the keyboard
        // focus only in the active window. The focus checks would be unreliable without this wait;
        // if it fails, GoogleTest skips the test body.
        ASSERT_TRUE(uitest::waitFor([&] { return dialog.isActiveWindow(); }));
    }

    ControlsDialog dialog;
};

TEST_F(ControlsTest, EveryControlShowsInTheDialog) {
    dialog.list->InsertColumn(0, QStringLiteral("name"), LVCFMT_LEFT, 100);
    dialog.list->InsertItem(0, QStringLiteral("row"));
    dialog.rollText->AddText(QStringLiteral("tip one|tip two|"), QLatin1Char('|'));
    dialog.rollText->Start(1000, 0, 1);
    CBCGPToolbarCtrlCommon combo(32801, -1, CBCGPToolbarCtrlCommon::KindCombo, nullptr, CBS_DROPDOWNLIST, 120);
    // Gives the toolbar something to host, so that it is not empty when the sizes are checked
    // below.
    combo.OnChangeParentWnd(dialog.toolbar);
    QApplication::processEvents();
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
        // findChildren() goes down the whole tree. The parts inside a control may rightly be
        // hidden, so the check keeps to direct children of the dialog and passes over those that
        // are windows of their own.
        if (w->parentWidget() != &dialog || w->isWindow())
            continue;
        EXPECT_TRUE(w->isVisible()) << w->metaObject()->className();
        EXPECT_GT(w->width(), 0) << w->metaObject()->className();
        EXPECT_GT(w->height(), 0) << w->metaObject()->className();
    }
    // Grabbing the dialog paints its visible children too, so their paint code runs here once.
    EXPECT_FALSE(dialog.grab().isNull());
}

TEST_F(ControlsTest, LinkButtonLeavesTheCaretInTheEditAndPostsItsCommand) {
    // The edit must hold the focus before the press, as it is the widget the button is expected to
    // remember and return to.
    dialog.edit->setFocus();
    ASSERT_TRUE(uitest::waitFor([&] { return dialog.edit->hasFocus(); }));
    QTest::keyClicks(dialog.edit, QStringLiteral("12"));

    // The press takes the focus as a button does; the release gives it back.
    QTest::mousePress(dialog.linkButton, Qt::LeftButton);
    // Moves the focus explicitly, with the reason a mouse press would carry, so the step does not
    // depend on whether the simulated press moved it.
    dialog.linkButton->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(dialog.linkButton->PreviousFocus(), dialog.edit);
    QTest::mouseRelease(dialog.linkButton, Qt::LeftButton);
    EXPECT_TRUE(dialog.edit->hasFocus());
    EXPECT_TRUE(dialog.commands.empty()); // posted, not yet delivered
    // The command waits in the event queue, so the event loop has to run before it reaches
    // OnCommand.
    ASSERT_TRUE(uitest::waitFor([&] { return !dialog.commands.empty(); }));
    EXPECT_EQ(dialog.commands, std::vector<int>{kLinkButtonId});
    // Shows that the caret came back to its place with nothing selected: "12" becomes "123". Had
    // the return of the focus selected the text, the key would have replaced it and left "3".
    QTest::keyClicks(dialog.edit, QStringLiteral("3"));
    EXPECT_EQ(dialog.edit->text(), QStringLiteral("123"));

    // A release outside the button is no click.
    dialog.commands.clear();
    // The list was cleared above because it still held the id from the first click; now any entry
    // must come from this press and release.
    QTest::mousePress(dialog.linkButton, Qt::LeftButton);
    // The point is in the button's own coordinates, so (-5, -5) lies above and to the left of it.
    QTest::mouseRelease(dialog.linkButton, Qt::LeftButton, {}, QPoint(-5, -5));
    // A command would be posted rather than sent, so the queue is emptied first; otherwise the
    // list would be empty even if a click had been counted.
    QApplication::processEvents();
    EXPECT_TRUE(dialog.commands.empty());
}

TEST_F(ControlsTest, LinkStaticShowsHoverAndVisitedColoursAndReportsClicks) {
    CBCGPLinkStatic* link = dialog.linkStatic;
    // The plain colour is read from the palette before any event reaches the link, so the normal
    // state is compared with the style in use and not with a fixed value.
    const QColor hover(0, 0, 255), visited(0, 128, 0), plain = link->palette().color(QPalette::ButtonText);
    // Only the middle byte is set, so the value means QColor(0, 128, 0) whether red is the low or
    // the high byte.
    link->SetVisitedColor(0x008000);
    EXPECT_EQ(link->GetState(), CBCGPLinkStatic::StateNormal);
    EXPECT_EQ(link->CurrentTextColor(), plain);

    // The events are sent straight to the link, so the test does not depend on where the real
    // mouse pointer is. sendEvent() does not take ownership, which is why an event on the stack
    // can be sent again further down.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(link, &enter);
    EXPECT_EQ(link->GetState(), CBCGPLinkStatic::StateHover);
    EXPECT_EQ(link->CurrentTextColor(), hover);
    EXPECT_TRUE(hasPixelNear(link->grab().toImage(), hover));

    // The click is delivered at once.
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_EQ(dialog.commands, std::vector<int>{kLinkStaticId});
    EXPECT_TRUE(link->IsVisited());
    // The pointer is still over the link, yet the clicked state and the visited colour take
    // precedence over hover.
    EXPECT_EQ(link->GetState(), CBCGPLinkStatic::StateClicked);
    EXPECT_EQ(link->CurrentTextColor(), visited);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    // Leaving does not bring the link back to normal: once clicked, it stays clicked.
    EXPECT_EQ(link->GetState(), CBCGPLinkStatic::StateClicked);
    const QImage left = link->grab().toImage();
    EXPECT_TRUE(hasPixelNear(left, visited));
    // The visited green and the hover blue are 128 + 255 = 383 apart, far beyond the tolerance of
    // 40, so one colour cannot pass for the other in these two checks.
    EXPECT_FALSE(hasPixelNear(left, hover));

    // Disabled: grey in every state.
    link->setEnabled(false);
    const QColor grey = link->palette().color(QPalette::Disabled, QPalette::WindowText);
    EXPECT_EQ(link->CurrentTextColor(), grey);
    // Even a new enter event must not bring the hover colour back while the link is disabled.
    QApplication::sendEvent(link, &enter);
    EXPECT_EQ(link->CurrentTextColor(), grey);
    EXPECT_FALSE(hasPixelNear(link->grab().toImage(), hover));
}

TEST_F(ControlsTest, LinkStaticDrawsItsBackgroundOnlyWhenNotTransparent) {
    // A parent with a plain yellow background makes it visible whether the link paints its own:
    // yellow at the probe means it shows through, any other colour means the link covered it.
    QWidget parent;
    parent.setAutoFillBackground(true);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, QColor(255, 255, 0));
    parent.setPalette(palette);
    auto* link = new CBCGPLinkStatic(&parent);
    link->setText(QStringLiteral("x"));
    link->setGeometry(0, 0, 80, 30);
    parent.resize(80, 30);
    // The probe is close to the top right corner of the 80 by 30 area, away from the short text.
    // grab() also paints widgets that were never shown, so no window is needed.
    EXPECT_EQ(parent.grab().toImage().pixelColor(78, 2), QColor(255, 255, 0));
    // The background colour takes effect together with transparency being off. As with the visited
    // colour, the green sits in the middle byte and reads the same in either byte order.
    link->SetTransparent(false);
    link->SetBkColor(0x00FF00);
    EXPECT_EQ(parent.grab().toImage().pixelColor(78, 2), QColor(0, 255, 0));
}

TEST_F(ControlsTest, TipStaticShowsItsCurrentTextAtTheNextMouseMove) {
    CBCGPStaticTips* tips = dialog.tips;
    EXPECT_EQ(tips->TipText(), QStringLiteral("A long text that does not fit"));
    tips->setText(QStringLiteral("The new text"));
    // setText() alone does not refresh the tip: it keeps the text from construction until the
    // mouse moves over the control, and the move below is what takes over the new one.
    EXPECT_EQ(tips->TipText(), QStringLiteral("A long text that does not fit"));
    QTest::mouseMove(tips, QPoint(3, 3));
    EXPECT_EQ(tips->TipText(), QStringLiteral("The new text"));

    // Sends the tool tip request directly instead of resting the pointer and waiting out the
    // delay. The event carries the same point twice, in the control's coordinates and in the
    // screen's.
    QHelpEvent help(QEvent::ToolTip, QPoint(3, 3), tips->mapToGlobal(QPoint(3, 3)));
    QApplication::sendEvent(tips, &help);
    EXPECT_TRUE(uitest::waitFor([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("The new text"));
    // Qt shows one tool tip for the whole application, so it is hidden here to keep it out of the
    // tests that follow.
    QToolTip::hideText();
}

TEST_F(ControlsTest, ToolbarHostsALabelAButtonOrAComboOfItsWidth) {
    QToolBar* toolbar = dialog.toolbar;
    CBCGPToolbarCtrlCommon combo(32801, -1, CBCGPToolbarCtrlCommon::KindCombo, nullptr, CBS_DROPDOWNLIST, 150);
    // The child and visible bits are added to the style passed in, which here holds just the kind
    // of combo.
    EXPECT_EQ(combo.GetStyle(), WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST);
    combo.OnChangeParentWnd(toolbar);
    QApplication::processEvents();
    // qobject_cast gives null for a wrong type as well as for no window, so the assertion below
    // checks both at once.
    auto* box = qobject_cast<QComboBox*>(combo.GetHostedWindow());
    ASSERT_NE(box, nullptr);
    // The style decides this: a drop-down list allows no typing, while CBS_DROPDOWN gives an
    // editable box, as the copy in the next test shows.
    EXPECT_FALSE(box->isEditable());
    EXPECT_EQ(controlId(box), 32801);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(combo.GetButtonWidget()->width(), 150);
    // The box is inset by 3 pixels on each side of the button's width: it starts at 3 and is 150 -
    // 2 * 3 = 144 wide.
    EXPECT_EQ(box->geometry().left(), 3);
    EXPECT_EQ(box->width(), 144);
    EXPECT_EQ(combo.GetButtonWidget()->parentWidget(), toolbar);

    CBCGPToolbarCtrlCommon button(32802, -1, CBCGPToolbarCtrlCommon::KindButton, nullptr, 0, 0);
    // A width of 0 stands for the default of 100.
    EXPECT_EQ(button.GetWidth(), 100);
    // Text given before the window exists is kept and put on the push button when it is made; text
    // given later goes to the existing button at once.
    button.SetText(QStringLiteral("Go"));
    button.OnChangeParentWnd(toolbar);
    auto* push = qobject_cast<QPushButton*>(button.GetHostedWindow());
    ASSERT_NE(push, nullptr);
    EXPECT_EQ(push->text(), QStringLiteral("Go"));
    button.SetText(QStringLiteral("Stop"));
    EXPECT_EQ(push->text(), QStringLiteral("Stop"));

    CBCGPToolbarCtrlCommon label(32803, -1, CBCGPToolbarCtrlCommon::KindLabel, nullptr, 0, 80);
    label.SetText(QStringLiteral("Seat"));
    label.OnChangeParentWnd(toolbar);
    auto* text = qobject_cast<CToolbarLabel*>(label.GetHostedWindow());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("Seat"));

    // Any other kind makes no window and takes no place.
    const int actions = toolbar->actions().size();
    CBCGPToolbarCtrlCommon other(32804, -1, 5, nullptr, 0, 80);
    other.OnChangeParentWnd(toolbar);
    EXPECT_EQ(other.GetHostedWindow(), nullptr);
    // Creation reports failure for an unknown kind, and the count taken above shows that the
    // toolbar did not gain an empty place for it.
    EXPECT_FALSE(other.CreateControl());
    EXPECT_EQ(toolbar->actions().size(), actions);

    // With text labels under the buttons the text is drawn under the window.
    EXPECT_TRUE(button.TextLabelRect().isEmpty());
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    QApplication::processEvents();
    // In this mode the control is cut down to the icon height plus 6, which leaves the rest of the
    // toolbar's height for the text below it.
    EXPECT_EQ(push->height(), toolbar->iconSize().height() + 6);
    const QRect under = button.TextLabelRect();
    EXPECT_FALSE(under.isEmpty());
    EXPECT_GE(under.top(), push->geometry().bottom());
    EXPECT_TRUE(combo.TextLabelRect().isEmpty()); // no text

    // Hiding and showing again.
    button.OnShow(false);
    // Polled rather than checked at once, so that a toolbar which updates its layout in a later
    // pass of the event loop is given time.
    EXPECT_TRUE(uitest::waitFor([&] { return !push->isVisible(); }));
    button.OnShow(true);
    EXPECT_TRUE(uitest::waitFor([&] { return push->isVisible(); }));
}

TEST_F(ControlsTest, ToolbarButtonStoresWidthStyleAndKind) {
    // Image, kind, style and width all differ from what a default button has, so a field that was
    // not read back would show up below.
    CBCGPToolbarCtrlCommon source(32805, 4, CBCGPToolbarCtrlCommon::KindCombo, nullptr, CBS_DROPDOWN, 130);
    source.SetText(QStringLiteral("Area"));
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // The flag chooses the direction: true writes the button to the stream, false fills the
        // button from it.
        source.Serialize(out, true);
    }
    CBCGPToolbarCtrlCommon loaded;
    {
        QDataStream in(bytes);
        loaded.Serialize(in, false);
    }
    EXPECT_EQ(loaded.GetCommandId(), 32805u);
    EXPECT_EQ(loaded.GetImage(), 4);
    EXPECT_EQ(loaded.GetText(), QStringLiteral("Area"));
    EXPECT_EQ(loaded.GetWidth(), 130);
    EXPECT_EQ(loaded.GetStyle(), WS_CHILD | WS_VISIBLE | CBS_DROPDOWN);
    EXPECT_EQ(loaded.GetKind(), int(CBCGPToolbarCtrlCommon::KindCombo));

    // A cut record changes nothing.
    CBCGPToolbarCtrlCommon untouched;
    {
        // Two bytes short, so the stream ends before the record does. The defaults checked below,
        // 100 and a push button, survive only if the values are applied after the whole record has
        // been read. The shortened array is a temporary, but the stream keeps its own shared copy
        // of the data.
        QDataStream in(bytes.left(bytes.size() - 2));
        untouched.Serialize(in, false);
    }
    EXPECT_EQ(untouched.GetWidth(), 100);
    EXPECT_EQ(untouched.GetKind(), int(CBCGPToolbarCtrlCommon::KindButton));

    CBCGPToolbarCtrlCommon copy;
    copy.CopyFrom(source);
    EXPECT_EQ(copy.GetWidth(), 130);
    EXPECT_EQ(copy.GetStyle(), source.GetStyle());
    EXPECT_EQ(copy.GetText(), QStringLiteral("Area"));
    // Copying carries the description of the control. The copy then makes a window for itself from
    // it, here an editable combo because of CBS_DROPDOWN.
    copy.OnChangeParentWnd(dialog.toolbar);
    auto* box = qobject_cast<QComboBox*>(copy.GetHostedWindow());
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isEditable());
}

TEST_F(ControlsTest, ToolbarLabelShowsTheToolbarsOwnBackground) {
    QToolBar toolbar;
    // The gradient runs straight down, so a colour depends on the row alone: two points in one row
    // must match if the label lets the toolbar show through, however far apart they are.
    toolbar.setStyleSheet(QStringLiteral("QToolBar { border: none; background: qlineargradient(x1:0, y1:0, x2:0, "
                                         "y2:1, stop:0 #ff0000, stop:1 #0000ff); }"));
    toolbar.resize(300, 40);
    auto* label = new CToolbarLabel(QStringLiteral("Seats"));
    label->SetTextColor(0x00FF00);
    label->setFixedSize(100, 30);
    toolbar.addWidget(label);
    toolbar.show();
    QApplication::processEvents();
    const QImage shot = toolbar.grab().toImage();
    const QRect area = label->geometry();
    // A column close to the right edge, where nothing covers the toolbar; the assertion below
    // makes sure that the label does not reach it.
    const int freeX = toolbar.width() - 5;
    ASSERT_GT(freeX, area.right());
    // The label is 30 high, so this compares the rows 1, 5, 9 and so on up to 25 below its top.
    // The probe at right() - 2 keeps near the edge, away from the text.
    for (int y = area.top() + 1; y < area.bottom(); y += 4) {
        SCOPED_TRACE(y);
        EXPECT_EQ(shot.pixelColor(area.right() - 2, y), shot.pixelColor(freeX, y));
    }
    // Guards the loop above: if the style sheet had no effect and the background were flat, each
    // row would match without proving anything.
    EXPECT_NE(shot.pixelColor(area.right() - 2, area.top() + 1), shot.pixelColor(area.right() - 2, area.bottom() - 1));
    // The tolerance is wider than usual because normal-sized text has few unblended pixels. It
    // still cannot match the background: the red and blue of the gradient add up to about 255 and
    // its green is 0, so it is about 510 away from pure green.
    EXPECT_TRUE(hasPixelNear(shot.copy(area), QColor(0, 255, 0), 60));
}

TEST_F(ControlsTest, PictureBoxStretchesItsPictureOrShowsARedCross) {
    CSShowPic* box = dialog.picture;
    // The pixel positions below count on exactly 200 by 50, with the last column at 199 and the
    // last row at 49.
    box->setFixedSize(200, 50);
    QApplication::processEvents();
    const QColor red(255, 0, 0), white(Qt::white);
    // Takes a new picture of the box at each call. The diagonals of a 200 by 50 box fall one row
    // every four columns, so at row 2 they are near columns 8 and 191 and leave (100, 2) white; at
    // column 5 they are near rows 1 and 48 and leave (5, 25) white.
    const auto expectCross = [&] {
        const QImage shot = box->grab().toImage();
        EXPECT_EQ(shot.pixelColor(0, 0), red);
        EXPECT_EQ(shot.pixelColor(199, 0), red);
        EXPECT_EQ(shot.pixelColor(0, 49), red);
        EXPECT_EQ(shot.pixelColor(100, 2), white);
        EXPECT_EQ(shot.pixelColor(5, 25), white);
    };
    // The state before any picture has been set is the cross, too.
    expectCross();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("member.png"));
    // A tall shape for a wide box, so stretching differs clearly from a fit that keeps the ratio:
    // the latter would be about 12 pixels wide and leave the probes at columns 1 and 198
    // uncovered.
    QImage tall(10, 40, QImage::Format_RGB32); // green top half, blue bottom half
    tall.fill(QColor(0, 255, 0));
    // The painter is a temporary and ends with this statement, so the painting is finished before
    // the image is saved.
    QPainter(&tall).fillRect(0, 20, 10, 20, QColor(0, 0, 255));
    ASSERT_TRUE(tall.save(path));

    box->SetPicture(path);
    EXPECT_TRUE(box->HasPicture());
    // Stretched from 40 to 50 rows, the colours meet at row 20 * 50 / 40 = 25. Row 5 comes from
    // about row 4 of the image and is green, row 45 from about row 36 and is blue.
    const auto expectStretched = [&] {
        const QImage shot = box->grab().toImage();
        EXPECT_EQ(shot.pixelColor(1, 5), QColor(0, 255, 0));
        EXPECT_EQ(shot.pixelColor(198, 5), QColor(0, 255, 0));
        EXPECT_EQ(shot.pixelColor(1, 45), QColor(0, 0, 255));
        EXPECT_EQ(shot.pixelColor(198, 45), QColor(0, 0, 255));
    };
    expectStretched();

    // The file may go away or change while the picture stays.
    ASSERT_TRUE(QFile::remove(path));
    expectStretched();
    QFile replaced(path);
    ASSERT_TRUE(replaced.open(QIODevice::WriteOnly));
    replaced.write("not a picture");
    replaced.close();
    expectStretched();

    // A file that is no picture, a missing file, no path, a path too long.
    box->SetPicture(path);
    EXPECT_FALSE(box->HasPicture());
    expectCross();
    box->SetPicture(dir.filePath(QStringLiteral("missing.png")));
    expectCross();
    // Puts a real picture back in place of the text, so that the empty path below has a picture to
    // remove; the same is done before the path that is too long.
    ASSERT_TRUE(tall.save(path));
    box->SetPicture(path);
    box->SetPicture(QString());
    expectCross();
    box->SetPicture(path);
    // 5 + 300 + 4 = 309 characters. Such a path is not kept at all: besides dropping the picture,
    // it leaves GetPath() empty.
    const QString longPath = QStringLiteral("/tmp/") + QString(300, QLatin1Char('a')) + QStringLiteral(".png");
    box->SetPicture(longPath);
    EXPECT_FALSE(box->HasPicture());
    EXPECT_TRUE(box->GetPath().isEmpty());
    expectCross();
}

TEST(WebViewTest, RecordingViewTellsWhichPageWasAskedFor) {
    uitest::ensureApp();
    QWidget pane;
    // The view has both a parent and this owner. That works because it is declared after the pane
    // and so destroyed first, and a deleted child takes itself off its parent's list.
    std::unique_ptr<WebView> view(CreateWebView(&pane));
    auto* recording = qobject_cast<RecordingWebView*>(view.get());
    ASSERT_NE(recording, nullptr);
    EXPECT_TRUE(view->IsContextMenuAllowed());
    EXPECT_EQ(view->GetLocationURL(), QString());
    QString completed;
    QObject::connect(view.get(), &WebView::DocumentComplete, [&](const QString& url, bool) { completed = url; });
    view->Navigate(QStringLiteral("http://127.0.0.1/ad/1.html"));
    view->Navigate(QStringLiteral("http://127.0.0.1/ad/2.html"));
    EXPECT_EQ(view->GetLocationURL(), QStringLiteral("http://127.0.0.1/ad/2.html"));
    // Both requests are kept in the record, while the location is that of the latest one.
    EXPECT_EQ(recording->Navigations().size(), 2);
    // The recording view loads nothing by itself; this call plays the end of the load, which emits
    // DocumentComplete for the current address and sets the page's name.
    recording->CompleteNavigation(QStringLiteral("Ad"));
    EXPECT_EQ(completed, QStringLiteral("http://127.0.0.1/ad/2.html"));
    EXPECT_EQ(view->GetLocationName(), QStringLiteral("Ad"));

    int made = 0;
    // The factory outlives this call and holds a reference to a local counter, so it must be taken
    // out again before the test returns.
    SetWebViewFactory([&](QWidget* parent) -> WebView* {
        ++made;
        return new RecordingWebView(parent);
    });
    delete CreateWebView(&pane);
    EXPECT_EQ(made, 1);
    // An empty factory restores the default. The count staying at 1 after one more view shows that
    // the lambda is no longer called.
    SetWebViewFactory({});
    delete CreateWebView(&pane);
    EXPECT_EQ(made, 1);
}

// A web-view library that cannot be loaded (or lacks the entry) leaves the
// panes with the recording stand-in, and installing loads nothing yet.
TEST(WebViewTest, UnloadableLibraryGivesTheRecordingView) {
    uitest::ensureApp();
    QWidget pane;
    for (const QString& path : {QStringLiteral("/nonexistent/libNomiWeb.so"), QStringLiteral(TEXTBANK_LIBRARY)}) {
        InstallWebViewLibrary(path);
        // Checked before any view is asked for, as the load is put off until then.
        EXPECT_FALSE(IsWebViewLibraryLoaded());
        // The second round covers a view asked for after the load has already failed once.
        for (int i = 0; i < 2; ++i) {
            std::unique_ptr<WebView> view(CreateWebView(&pane));
            EXPECT_NE(qobject_cast<RecordingWebView*>(view.get()), nullptr) << path.toStdString();
        }
        EXPECT_FALSE(IsWebViewLibraryLoaded());
    }
    // The installed library path affects later calls of CreateWebView in the same process, so the
    // default is put back for other tests.
    SetWebViewFactory({});
}

// A text stored in a column of limited width is kept within it, counted in
// characters (a surrogate pair is one): what the edit holds stays, typing
// into a full edit is refused and a paste takes what fits of itself,
// wherever the cursor stands and whatever was selected.
TEST(TextLimitTest, WhatTheEditHoldsStaysAndOnlyWhatFitsComesIn) {
    const QString pair = QStringLiteral("😀"); // one character, two UTF-16 units
    struct Case {
        const char* what;
        QString text;
        int limit;
        int cursor;    // where the cursor stands (-1: at the end)
        int selected;  // characters selected from the cursor on
        bool paste;    // pasted at once, else typed key by key
        QString input;
        QString kept;
        int cursorAfter;
    };
    const QString remark = QStringLiteral("交班备注");
    // Examples: "abc" with limit 5 has room for two, so pasting "123456" at 1 gives "a12bc" with
    // the cursor at 1 + 2 = 3. In "abcde" the selected "bc" makes room for two, giving "aWXde".
    // "ab" with limit 3 takes one of two pairs, and the cursor is then at 4, as positions count
    // UTF-16 units while the limit counts characters.
    const Case cases[] = {
        {"typed at the end of a full edit", QStringLiteral("abcde"), 5, -1, 0, false, QStringLiteral("xy"),
         QStringLiteral("abcde"), 5},
        {"typed in the middle of a full edit", QStringLiteral("abcde"), 5, 2, 0, false, QStringLiteral("x"),
         QStringLiteral("abcde"), 2},
        {"typed at the start of a full edit", remark, 4, 0, 0, false, QStringLiteral("x"), remark, 0},
        {"typed where there is room for one", QStringLiteral("abcd"), 5, 1, 0, false, QStringLiteral("xyz"),
         QStringLiteral("axbcd"), 2},
        {"typed into repeated characters", QStringLiteral("abab"), 4, 2, 0, false, QStringLiteral("a"),
         QStringLiteral("abab"), 2},
        {"a paste that overflows", QStringLiteral("abc"), 5, 1, 0, true, QStringLiteral("123456"),
         QStringLiteral("a12bc"), 3},
        {"a paste over a selection", QStringLiteral("abcde"), 5, 1, 2, true, QStringLiteral("WXYZ"),
         QStringLiteral("aWXde"), 3},
        {"a paste into a full edit", remark, 4, 2, 0, true, QStringLiteral("另一段"), remark, 2},
        {"a pair is taken whole or not at all", QStringLiteral("ab"), 3, -1, 0, true, pair + pair,
         QStringLiteral("ab") + pair, 4},
        {"a pair counts as one character", QStringLiteral("a") + pair, 3, -1, 0, true, QStringLiteral("xyz"),
         QStringLiteral("a") + pair + QStringLiteral("x"), 4},
        {"within the limit nothing changes", QStringLiteral("ab"), 5, 1, 0, true, QStringLiteral("xy"),
         QStringLiteral("axyb"), 3},
    };
    uitest::ensureApp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Positions are in UTF-16 units, so the end of "a" plus a pair is 3, not 2.
        const int at = c.cursor < 0 ? int(c.text.size()) : c.cursor;
        QLineEdit line;
        line.setText(c.text);
        limitText(&line, c.limit);
        line.setSelection(at, c.selected);
        // A forward selection leaves the cursor at its end; without one, the cursor is placed
        // here.
        if (!c.selected)
            line.setCursorPosition(at);
        // insert() replaces the selection in one step, as a paste does, while keyClicks() sends
        // one key after another and the limit applies to each: typing "xyz" at 1 in "abcd" with
        // limit 5 lets the x in and refuses y and z.
        if (c.paste)
            line.insert(c.input);
        else
            QTest::keyClicks(&line, c.input);
        EXPECT_EQ(line.text(), c.kept);
        EXPECT_EQ(line.cursorPosition(), c.cursorAfter);

        QTextEdit edit;
        edit.setPlainText(c.text);
        limitText(&edit, c.limit);
        // textCursor() returns a copy, so moving it has no effect on the edit until
        // setTextCursor() hands it back. Inserting through a copy does change the document, and
        // the edit's own cursor moves along with it.
        QTextCursor cursor = edit.textCursor();
        cursor.setPosition(at);
        cursor.setPosition(at + c.selected, QTextCursor::KeepAnchor);
        edit.setTextCursor(cursor);
        if (c.paste)
            edit.textCursor().insertText(c.input);
        else
            QTest::keyClicks(&edit, c.input);
        EXPECT_EQ(edit.toPlainText(), c.kept);
        EXPECT_EQ(edit.textCursor().position(), c.cursorAfter);
    }

    // A text longer than the limit already, or set whole from elsewhere,
    // keeps its start.
    QLineEdit line;
    // Setting the limit trims at once what is already there, from 260 characters to 250.
    line.setText(QString(260, u'备'));
    limitText(&line, 250);
    EXPECT_EQ(line.text(), QString(250, u'备'));
    // A text set later is cut in the same way: 2 + 248 = 250 characters remain.
    line.setText(QStringLiteral("ok") + QString(300, u'x'));
    EXPECT_EQ(line.text(), QStringLiteral("ok") + QString(248, u'x'));
    QTextEdit edit;
    limitText(&edit, 3);
    // Four characters in five UTF-16 units. Cutting by units at 3 would split the pair; counting
    // characters keeps it whole and drops the c.
    edit.setPlainText(QStringLiteral("ab") + pair + QStringLiteral("c"));
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("ab") + pair);
}

// The last line of each paragraph of a text wrapped at `width`.
QStringList lastLines(const QString& text, const QFont& font, int width)
{
    QStringList out;
    // A QTextLayout lays out a single paragraph, so each one gets its own.
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        // createLine() may be called only between beginLayout() and endLayout(), and returns an
        // invalid line once the text is used up. The width has to be set before the next line is
        // made, since it decides where that one starts.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(width);
        layout.endLayout();
        const QTextLine last = layout.lineAt(layout.lineCount() - 1);
        out << paragraph.mid(last.textStart(), last.textLength());
    }
    return out;
}

// A wrapped text whose paragraph would end in a lone line (one Chinese
// character and its punctuation, one short word) takes the word before it
// down too; other texts stay.
TEST(WrappedText, NoChineseParagraphEndsInALoneCharacter)
{
    uitest::ensureApp();
    const QFont font = QApplication::font();
    const QFontMetrics metrics(font);
    const QString note = QStringLiteral("收银台与计费中心的网络已中断，进入应急模式之后，您需要注意几下3点：");
    const QString refusal = QStringLiteral("冲正金额不能大于充值金额，否则将被拒绝。");
    const QString english = QStringLiteral("The amount may not exceed the credit, or it is refused.");
    const QString total = QStringLiteral("入库金额统计:1234.50 元");
    // The widths are measured in the current font, so the cases hold on any machine. A width is
    // that of the text without its last characters plus one pixel. Without "点：" the note leaves
    // one character for the last line, and "3" is taken down to it; without "3点：" two are left and
    // nothing changes. In English a cut word goes down whole: dropping "sed." sends down
    // "refused.", which then takes "is" along, while dropping 10 characters already sends down
    // both words.
    const struct {
        const char* what;
        QString text;
        int width;
        bool broken;
        QString last; // the last line, when broken
    } cases[] = {
        {"one character left over", note, metrics.horizontalAdvance(note.chopped(2)) + 1, true, QStringLiteral("3点：")},
        {"one character and a full stop", refusal, metrics.horizontalAdvance(refusal.chopped(2)) + 1, true,
         QStringLiteral("拒绝。")},
        {"two characters left over", note, metrics.horizontalAdvance(note.chopped(3)) + 1, false, {}},
        {"one line", note, metrics.horizontalAdvance(note) + 4, false, {}},
        {"one short English word", english, metrics.horizontalAdvance(english.chopped(4)) + 1, true,
         QStringLiteral("is refused.")},
        {"two English words", english, metrics.horizontalAdvance(english.chopped(10)) + 1, false, {}},
        {"a number before the character goes down whole", total, metrics.horizontalAdvance(total.chopped(1)) + 1,
         true, QStringLiteral("1234.50 元")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString broken = nomi::ui::breakBeforeLoneCharacter(c.text, font, c.width);
        EXPECT_EQ(broken != c.text, c.broken) << broken.toStdString();
        // Whatever was inserted must come out again without trace, so the text can be recovered
        // from what is shown.
        EXPECT_EQ(nomi::ui::WithoutLineMarks(broken), c.text);
        if (c.broken)
            EXPECT_EQ(lastLines(broken, font, c.width).last(), c.last) << broken.toStdString();
    }
}

} // namespace

namespace {

// Lines given whole to a widget that wraps nothing itself (the database
// notice's narrowed box): each ends between clauses, the words all there.
TEST(WrappedText, LinesForAWidgetEndBetweenClauses)
{
    uitest::ensureApp();
    const QFont font = QApplication::font();
    const QString text = QStringLiteral("本地数据库设置有误，收银台无法连接：拒绝访问\r\n"
                                        "请管理员检查数据库的用户、密码、数据库名和服务器地址。已完成的收款记录会暂存，修复后自动补写。");
    // Exactly the first two clauses of the second paragraph, so a line that is filled to the last
    // pixel is covered as well.
    const int width = QFontMetrics(font).horizontalAdvance(QStringLiteral("请管理员检查数据库的用户、密码、"));
    const QStringList lines = nomi::ui::WrappedLines(text, font, width).split(u'\n');
    ASSERT_GT(lines.size(), 3);
    // Joined without separators, the lines give the text without its own line ends: no word is
    // lost or doubled, and no carriage return stays behind in a line.
    EXPECT_EQ(lines.join(QString()), QString(text).remove(QStringLiteral("\r\n")));
    for (const QString& line : lines) {
        EXPECT_LE(QFontMetrics(font).horizontalAdvance(line), width) << line.toStdString();
        // The last of the allowed characters is no punctuation: it ends the first paragraph, which
        // has no mark at its end.
        EXPECT_TRUE(QStringView(u"，：、。问").contains(line.back())) << lines.join(u'|').toStdString();
    }
}

} // namespace

namespace {

// A window's wrapped note, fitted as the window shows: its Chinese breaks
// after its commas and full stops only (Qt alone breaks between any two
// characters, "数据|库"), its words given back whole.
TEST(WrappedText, AWindowsNoteBreaksBetweenClauses)
{
    uitest::ensureApp();
    const QString note = QStringLiteral("本班的交班记录暂时无法写入网吧数据库，已暂存在本机，数据库恢复后将自动写入，"
                                        "无需再做什么。请记下本班的各项金额。");
    CCashierDialog dialog(900);
    auto* label = new QLabel(note, &dialog);
    label->setWordWrap(true);
    const QFontMetrics metrics(label->font());
    // Room for a clause and a half: Qt alone would break inside the next.
    const int width = metrics.horizontalAdvance(QStringLiteral("本班的交班记录暂时无法写入网吧数据库，已暂存在"));
    // Placed by hand without a layout, so the width is exact. The height leaves room for five
    // lines, as breaking between clauses can take more lines than filling each one.
    label->setGeometry(10, 10, width, 5 * metrics.lineSpacing());
    dialog.resize(width + 40, 8 * metrics.lineSpacing());
    dialog.show();
    // Read after show(), since showing the window is what fits the text.
    const QString shown = label->text();
    // Repeats the label's wrapping with the same font and inner width, to see where the lines end
    // on the screen.
    QTextLayout layout(shown, label->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(label->contentsRect().width());
    layout.endLayout();
    ASSERT_GT(layout.lineCount(), 2);
    QStringList lines;
    // The marks are taken out of each line first; one left at the end would hide the comma or full
    // stop that the check looks for.
    for (int i = 0; i < layout.lineCount(); ++i)
        lines << nomi::ui::WithoutLineMarks(shown.mid(layout.lineAt(i).textStart(), layout.lineAt(i).textLength()));
    for (const QString& line : lines)
        EXPECT_TRUE(line.endsWith(u'，') || line.endsWith(u'。')) << lines.join(u'|').toStdString();
    // Code that asks for the label's text gets the note as it was set, not the fitted form that
    // text() returns.
    EXPECT_EQ(nomi::ui::GetWindowText(label), note);
}

} // namespace
