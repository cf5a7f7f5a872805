// The localizing window bases: texts by number, the caption, the second
// data transfer of dialogs, commands and keys of CCashierDialog, balloon
// tips, the delayed end, the input dialog and closing a query view.

#include "uitest.h"

#include "ui/base/appservices.h"
#include "ui/base/controlid.h"
#include "ui/dialogs/balloontip.h"
#include "ui/dialogs/cashierdialog.h"
#include "ui/dialogs/cashierformview.h"
#include "ui/dialogs/dlginputparam.h"
#include "ui/dialogs/localizedpage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace nomi::ui;

namespace {

// The container loaded in SetUp has a text under control 0, the caption, for this template and
// none for the next one. The dialog's second data transfer depends on that difference.
constexpr UINT kWithCaption = 500;
constexpr UINT kWithoutCaption = 501;

// Builds one container line: textNumber joins template and control into the number in brackets.
// The number is filled in before the text, so a percent sign within the text is not taken for a
// placeholder.
QString n(UINT templ, int control, const QString& text) {
    return QStringLiteral("[%1] t = \"%2\"").arg(textNumber(templ, control)).arg(text);
}

// The controls every test window has: a label without id, a label with its
// own id, an edit bound to a member, a button inside a group box, OK and
// Cancel.
template <typename Base>
struct Controls {
    // The pointers are not owned here: the window's widget tree deletes the controls. They have no
    // value until build() has run.
    QLabel* plainLabel;
    QLabel* ownLabel;
    QLineEdit* edit;
    QPushButton* nested;
    QPushButton* ok;
    QPushButton* cancel;

    // Called from the constructors of the three test windows, so the dialog, the page and the view
    // are compared on identical controls. The "template ..." texts show later which controls were
    // given a text from the container.
    void build(Base* window) {
        auto* layout = new QVBoxLayout(window);
        plainLabel = withId(new QLabel(QStringLiteral("template label"), window), kNoControlId);
        ownLabel = withId(new QLabel(QStringLiteral("template own label"), window), 1001);
        edit = withId(new QLineEdit(window), 1002);
        auto* group = withId(new QGroupBox(QStringLiteral("group"), window), 1004);
        auto* groupLayout = new QVBoxLayout(group);
        // The parent is the group box and not the window, so a text arriving here shows that
        // controls below the first level are reached too.
        nested = withId(new QPushButton(QStringLiteral("template nested"), group), 1003);
        groupLayout->addWidget(nested);
        ok = withId(new QPushButton(QStringLiteral("template OK"), window), IDOK);
        // The container has no text for this id, so the button stands for a control whose lookup
        // finds nothing.
        cancel = withId(new QPushButton(QStringLiteral("template Cancel"), window), IDCANCEL);
        for (QWidget* w : {static_cast<QWidget*>(plainLabel), static_cast<QWidget*>(ownLabel),
                           static_cast<QWidget*>(edit), static_cast<QWidget*>(group), static_cast<QWidget*>(ok),
                           static_cast<QWidget*>(cancel)})
            layout->addWidget(w);
        window->setWindowTitle(QStringLiteral("template caption"));
    }
};

class TestDialog : public CCashierDialog {
public:
    // The controls are created after the base constructor has finished, so the base can give them
    // their texts no earlier than that; the tests look at them after show().
    explicit TestDialog(UINT templ) : CCashierDialog(templ) { controls.build(this); }
    Controls<CCashierDialog> controls;
    QString member = QStringLiteral("member value");
    int commands = 0;
    // While this is empty, commands go on to the base class.
    std::function<void(TestDialog*, int)> onCommand;

protected:
    // With save the edit's text goes into the member, without it the member goes into the edit. An
    // edit that shows "member value" after the texts were set has therefore been through a later
    // transfer.
    bool DoDataExchange(bool save) override {
        if (save)
            member = controls.edit->text();
        else
            controls.edit->setText(member);
        return true;
    }
    // Counts every command, Cancel included. The hook is given all but Cancel, so that Escape can
    // still close the dialog through the base class while a hook is set.
    bool OnCommand(int id) override {
        ++commands;
        if (onCommand && id != IDCANCEL) {
            onCommand(this, id);
            return true;
        }
        return CCashierDialog::OnCommand(id);
    }
};

class TestPage : public CLocalizedPropertyPage {
public:
    explicit TestPage(UINT templ) : CLocalizedPropertyPage(templ, 0) { controls.build(this); }
    Controls<CLocalizedPropertyPage> controls;

protected:
    // Writes the same value that the dialog writes. If the edit shows the container's text in the
    // end, the texts came after the last transfer.
    bool DoDataExchange(bool save) override {
        if (!save)
            controls.edit->setText(QStringLiteral("member value"));
        return true;
    }
};

class TestView : public CCashierFormView {
public:
    explicit TestView(UINT templ) : CCashierFormView(templ) { controls.build(this); }
    Controls<CCashierFormView> controls;
};

class LocalizedTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { uitest::ensureApp(); }
    // Loads the container anew before each test, so a test that unloads it does not affect the
    // next. Should loading fail, the assertion keeps the test body from running.
    void SetUp() override {
        // Control 0 is the caption and 1 is IDOK. The "never shown" line sits under the id -1 cut
        // to 16 bits, 65535, so a lookup that failed to skip controls without an id would find it
        // and be noticed.
        ASSERT_TRUE(uitest::loadContainer({
            n(kWithCaption, 0, QStringLiteral("容器标题")),
            n(kWithCaption, 1001, QStringLiteral("容器标签")),
            n(kWithCaption, 1002, QStringLiteral("container edit")),
            n(kWithCaption, 1003, QStringLiteral("container nested")),
            n(kWithCaption, 1, QStringLiteral("确定")),
            n(kWithCaption, kNoControlId & 0xFFFF, QStringLiteral("never shown")),
            n(kWithoutCaption, 1002, QStringLiteral("container edit")),
            QStringLiteral("[161] header = \"<b>H</b>\""),
            QStringLiteral("[700] tip = \"tip text\""),
        }));
    }
};

TEST_F(LocalizedTest, DialogTakesItsTextsByNumber) {
    TestDialog dlg(kWithCaption);
    dlg.show();
    const auto& c = dlg.controls;
    EXPECT_EQ(c.plainLabel->text(), QStringLiteral("template label")); // id -1 keeps its text
    EXPECT_EQ(c.ownLabel->text(), QStringLiteral("容器标签"));
    // This button lies in the group box, one level below the window's own children.
    EXPECT_EQ(c.nested->text(), QStringLiteral("container nested"));
    EXPECT_EQ(c.ok->text(), QStringLiteral("确定"));
    EXPECT_EQ(c.cancel->text(), QStringLiteral("template Cancel")); // no text in the container
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("容器标题"));
    // The caption text was set, so the member is transferred once more.
    EXPECT_EQ(c.edit->text(), QStringLiteral("member value"));
    EXPECT_EQ(templateId(&dlg), kWithCaption);
    EXPECT_EQ(controlId(c.ownLabel), 1001);
}

TEST_F(LocalizedTest, DialogWithoutCaptionTextKeepsItsCaptionAndDoesNotTransferAgain) {
    TestDialog dlg(kWithoutCaption);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("template caption"));
    // The container's text replaced what the first transfer had written. With no caption text
    // there is no second transfer, so it stays.
    EXPECT_EQ(dlg.controls.edit->text(), QStringLiteral("container edit"));
    EXPECT_EQ(dlg.controls.ownLabel->text(), QStringLiteral("template own label"));
}

TEST_F(LocalizedTest, PageAndViewDoNotTransferAfterTheCaption) {
    TestPage page(kWithCaption);
    page.show();
    EXPECT_EQ(page.windowTitle(), QStringLiteral("容器标题"));
    // The caption was set here as well, but a page does not transfer again, so the edit keeps the
    // container's text where the dialog shows the member's value.
    EXPECT_EQ(page.controls.edit->text(), QStringLiteral("container edit"));
    EXPECT_EQ(page.controls.ownLabel->text(), QStringLiteral("容器标签"));
    EXPECT_EQ(page.controls.plainLabel->text(), QStringLiteral("template label"));

    TestView view(kWithCaption);
    view.show();
    EXPECT_EQ(view.windowTitle(), QStringLiteral("容器标题"));
    EXPECT_EQ(view.controls.ownLabel->text(), QStringLiteral("容器标签"));
    EXPECT_EQ(view.controls.edit->text(), QStringLiteral("container edit"));
}

TEST_F(LocalizedTest, WithoutAContainerTheTemplateTextsStay) {
    // From here on every lookup comes up empty, although the template number would have texts.
    // SetUp loads the container again for the next test.
    CStringContainer::GetInstance().Unload();
    TestDialog dlg(kWithCaption);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("template caption"));
    EXPECT_EQ(dlg.controls.ownLabel->text(), QStringLiteral("template own label"));
}

TEST_F(LocalizedTest, EnterDoesNothingAndEscCancels) {
    TestDialog dlg(kWithCaption);
    int result = -1;
    // Has to be arranged before DoModal, which does not return until the dialog ends; the steps
    // run while the dialog is open.
    uitest::whenModalShows([&](QWidget* modal) {
        // Return from the edit and Enter sent to the dialog itself both become the OK command. No
        // hook is set, so the base class gets them and leaves the dialog open.
        QTest::keyClick(dlg.controls.edit, Qt::Key_Return);
        QTest::keyClick(modal, Qt::Key_Enter);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.commands, 2); // OK was commanded twice, and ignored
        // Escape becomes the Cancel command, which ends the dialog and lets DoModal return.
        QTest::keyClick(dlg.controls.edit, Qt::Key_Escape);
    });
    result = dlg.DoModal();
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(LocalizedTest, EndDialogLaterEndsWithTheResult) {
    TestDialog dlg(kWithCaption);
    dlg.onCommand = [](TestDialog* d, int id) {
        if (id == IDOK) {
            d->EndDialogLater(IDOK);
            EXPECT_TRUE(d->isVisible()); // not inside the click
        }
    };
    // The click runs the hook inside DoModal, and the result given to EndDialogLater is what
    // DoModal returns afterwards.
    uitest::whenModalShows([&](QWidget*) { dlg.controls.ok->click(); });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

TEST_F(LocalizedTest, BalloonTipPointsAtTheControlOrTheOkButton) {
    TestDialog dlg(kWithCaption);
    dlg.show();
    dlg.SetTipAnchor(1001);
    EXPECT_EQ(dlg.GetTipAnchor().topLeft(), dlg.controls.ownLabel->mapToGlobal(QPoint(0, 0)));
    dlg.SetTipAnchor(4242); // no such control: the OK button
    // The anchor is compared as a whole rectangle in screen coordinates: the button's corner
    // mapped to the screen, with the button's size.
    EXPECT_EQ(dlg.GetTipAnchor(), QRect(dlg.controls.ok->mapToGlobal(QPoint(0, 0)), dlg.controls.ok->size()));

    dlg.ShowBalloonTipAt(700, 1002, true);
    CPPToolTip* tip = dlg.GetToolTip();
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->IsVisible());
    // The tip's text is the header stored under 161 followed by the text stored under 700.
    EXPECT_EQ(tip->Text(), QStringLiteral("<b>H</b>tip text"));
    // It points at the edit from beside it and leaves the edit in sight.
    const QRect edit(dlg.controls.edit->mapToGlobal(QPoint(0, 0)), dlg.controls.edit->size());
    EXPECT_EQ(tip->Anchor(), edit);
    // Shape() counts from the tip's own corner, so it is moved by the tip's position before it is
    // compared with the edit on the screen.
    EXPECT_FALSE(tip->Shape().translated(tip->Position()).intersects(edit));

    // The next key in the dialog hides it.
    QTest::keyClick(dlg.controls.edit, Qt::Key_A);
    EXPECT_FALSE(tip->IsVisible());

    dlg.ShowBalloonTipFormat(LoadFormat(700, QStringLiteral("tip text")));
    // The pointer fetched earlier still serves: the dialog shows the same tip object again.
    EXPECT_TRUE(tip->IsVisible());

    // A text from the network is shown as text: only the header and the
    // line breaks are markup.
    dlg.ShowBalloonTip(QStringLiteral("<img src=\"x\"> a & b\r\n<b>c</b>\nd"), false);
    // Angle brackets, quotes and the ampersand arrive escaped. "\r\n" gives one <br> just as "\n"
    // does, not two.
    EXPECT_EQ(tip->Text(), QStringLiteral("<b>H</b>&lt;img src=&quot;x&quot;&gt; a &amp; b<br>&lt;b&gt;c&lt;/b&gt;<br>d"));
}

// The tip goes at a click on itself; Escape takes the tip away and leaves
// the dialog open (a second Escape closes the dialog). A long message wraps
// and the tip stays on the screen even at its edge.
TEST_F(LocalizedTest, BalloonTipGoesAloneAndStaysOnTheScreen) {
    TestDialog dlg(kWithCaption);
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    dlg.ShowBalloonTipAt(700, 1002, true);
    CPPToolTip* tip = dlg.GetToolTip();
    ASSERT_NE(tip, nullptr);
    QTest::mouseClick(tip->Window(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(tip->IsVisible());
    EXPECT_TRUE(dlg.isVisible());

    dlg.ShowBalloonTipAt(700, 1002, true);
    // The key goes to the edit in the dialog, not to the tip's window, and is used up by hiding
    // the tip.
    QTest::keyClick(dlg.controls.edit, Qt::Key_Escape);
    EXPECT_FALSE(tip->IsVisible());
    EXPECT_TRUE(dlg.isVisible());
    QTest::keyClick(dlg.controls.edit, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    // The dialog was opened with show() and not with DoModal, so the outcome is read from
    // result().
    EXPECT_EQ(dlg.result(), IDCANCEL);

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Eight copies are far wider than the tip may grow, so the message has to wrap.
    const QString message = QStringLiteral("'12.345' is not a valid amount: enter at most two decimals. ").repeated(8);
    // The second point lies 20 px left of and 10 px above the lower right corner, where a tip that
    // simply hung from its point would run off the screen.
    for (const QPoint at : {screen.topLeft(), screen.bottomRight() - QPoint(20, 10)}) {
        tip->ShowCashierTip(at, message, true);
        const QRect shown(tip->Position(), tip->Window()->size());
        EXPECT_LE(shown.width(), CPPToolTip::kMaxWidth);
        EXPECT_TRUE(screen.contains(shown)) << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
        auto* label = qobject_cast<QLabel*>(tip->Window());
        ASSERT_NE(label, nullptr);
        // At the width shown, the wrapped text needs no more height than the label has, so no line
        // is cut off at the bottom.
        EXPECT_LE(label->heightForWidth(label->width()), label->height());
    }
}

TEST_F(LocalizedTest, FontsAndEditFont) {
    TestDialog dlg(kWithCaption);
    dlg.show();
    EXPECT_EQ(dlg.GetFont(1).pixelSize(), 15);
    EXPECT_EQ(dlg.GetFont(7).pixelSize(), 22);
    EXPECT_EQ(dlg.GetFont(7).weight(), QFont::Black);
    EXPECT_TRUE(dlg.GetFont(8).underline());
    // Gives the edit the 15 px that font 1 has. The label is compared below to show that the font
    // was not set for the whole dialog.
    dlg.SetEditFont();
    EXPECT_EQ(dlg.controls.edit->font().pixelSize(), 15);
    EXPECT_NE(dlg.controls.ownLabel->font().pixelSize(), 15);
}

TEST_F(LocalizedTest, InputDialogReturnsTheEnteredText) {
    CDlgInputParam dlg;
    // The order is caption, label text and initial value, as the checks in the open dialog
    // confirm.
    dlg.SetParams(QStringLiteral("备注"), QStringLiteral("输入备注:"), QStringLiteral("old"));
    uitest::whenModalShows([&](QWidget* modal) {
        EXPECT_EQ(modal->windowTitle(), QStringLiteral("备注"));
        auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(modal, CDlgInputParam::IDC_EDIT_VALUE));
        auto* label = qobject_cast<QLabel*>(GetDlgItem(modal, CDlgInputParam::IDC_STATIC_LABEL));
        ASSERT_TRUE(edit && label);
        EXPECT_EQ(label->text(), QStringLiteral("输入备注:"));
        EXPECT_EQ(edit->text(), QStringLiteral("old"));
        edit->setText(QStringLiteral("new remark"));
        // The click on OK is what ends DoModal below and makes it return IDOK.
        qobject_cast<QPushButton*>(GetDlgItem(modal, IDOK))->click();
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // Read after the dialog has closed, so the entered text must have been stored by the dialog
    // and not merely be left in its edit.
    EXPECT_EQ(dlg.GetValue(), QStringLiteral("new remark"));
}

TEST_F(LocalizedTest, ClosingAQueryViewAsksTheTabViewToRemoveIt) {
    QObject tabView;
    QList<std::tuple<UINT, WPARAM, LPARAM>> received;
    // Lets a plain object stand in for the tab view: messages sent to it end up in the list, which
    // the handler holds by reference.
    nomi::platform::RegisterWindow(&tabView, [&](UINT msg, WPARAM w, LPARAM l) -> nomi::platform::LRESULT {
        received.append({msg, w, l});
        return 0;
    });
    // Has to be set before the view is closed, since the request is sent to the tab view
    // registered here.
    DefaultAppServices::instance().SetMainTabView(&tabView);

    TestView view(kWithCaption);
    // The view reports itself by this id, so it must come back as the first parameter of the
    // message.
    setControlId(&view, 59649);
    view.show();
    view.close();
    EXPECT_TRUE(view.isVisible()); // not destroyed, not hidden
    // Allows for a message that arrives some time after close() has returned.
    ASSERT_TRUE(uitest::waitFor([&] { return !received.isEmpty(); }));
    EXPECT_EQ(std::get<0>(received[0]), 0x8003u);
    EXPECT_EQ(std::get<1>(received[0]), 59649u);
    // The second parameter carries the view's window handle, so the receiver can tell which window
    // asked.
    EXPECT_EQ(static_cast<nomi::platform::HWND>(std::get<2>(received[0])), nomi::platform::WindowFromObject(&view));
    // The services object is shared and outlives the test, whereas tabView is a local, so the
    // pointer is taken back before it goes.
    DefaultAppServices::instance().SetMainTabView(nullptr);
}

} // namespace
