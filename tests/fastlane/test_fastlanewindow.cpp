// The fast-lane window on the offscreen platform: Enter in the command box
// runs the command; the marker's blink after a new ticker text; the mode
// picture following the frame's WM_APP+7; the frame's toggles of the bar
// and the task pane; characters typed in the main window landing in the
// command box (not from an edit, not while a modal dialog is open, not
// from a query view's date picker); and the window drawn in both languages.

#include "shots.h"

#include "core/rights/cashierstate.h"
#include "core/text/stringcontainer.h"
#include "mainwnd/commandids.h"
#include "mainwnd/fastlane/dlgnomifastlane.h"
#include "mainwnd/fastlane/fastlanebar.h"
#include "mainwnd/fastlane/fastlanecommand.h"
#include "mainwnd/mainframe.h"
#include "mainwnd/queryviews/cardopenconsumeview.h"
#include "mainwnd/taskpane/maintaskpane.h"
#include "ui/controls/staticrolltext.h"

#include "../support/programapplication.h"
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace nomi::mainwnd;

namespace {

int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};

// Never destroyed: the input devices go before it at exit.
QApplication& app()
{
    static QApplication* a = new testsupport::ProgramApplication(argc, argv);
    return *a;
}

// Records the credits; everything else finds nothing.
struct CreditHost : IFastlaneHost {
    QStringList credits;
    int focus = 0;
    bool IsTerminalListActive() override { return false; }
    int LocalModeState() override { return 0; }
    bool InputActivation() override { return false; }
    bool CheckCreditRight() override { return true; }
    void QuickCredit(const QString& text) override { credits << text; }
    void FocusCommandBox() override { ++focus; }
    bool SelectTerminalById(const QString&, bool) override { return false; }
    bool SelectTerminalByAccount(const QString&, bool) override { return false; }
    bool SelectTerminalByIp(const QString&, bool) override { return false; }
    void SelectMemberRow(const QString&) override {}
    void HandToRealName(const QString&, int) override {}
    std::optional<OnlineMemberRef> FindOnlineByNetId(const QString&) override { return std::nullopt; }
    std::optional<QString> LookUpMember(const QString&) override { return std::nullopt; }
    void OpenReturn(const QString&) override {}
    bool OpenMemberByAccount(const QString&, bool) override { return false; }
    bool OpenMemberAtTerminal(const QString&, QString*) override { return false; }
};

struct FakeState : nomi::core::ICashierState {
    int local = 1;
    QString GetUserId() const override { return QStringLiteral("demo"); }
    bool IsLoggedInAndOnDuty() const override { return true; }
    int GetLocalModeState() const override { return local; }
};

} // namespace

TEST(FastlaneWindow, EnterRunsTheCommandAndEmptiesTheBox)
{
    app();
    CreditHost host;
    QMainWindow frame;
    auto* bar = new CFastlaneBar(&frame, &host);
    frame.addToolBar(bar);
    frame.show();
    CDlgNomiFastlane* window = bar->GetFastlaneWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->CommandBox()->count(), 7);
    window->CommandBox()->lineEdit()->setFocus();
    QTest::keyClicks(window->CommandBox()->lineEdit(), QStringLiteral("+A1000001 5"));
    QTest::keyClick(window->CommandBox()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(host.credits, QStringList{QStringLiteral("A1000001 5")});
    EXPECT_TRUE(window->CommandBox()->currentText().isEmpty());
    // Enter alone does nothing; a hint chosen from the list neither.
    QTest::keyClick(window->CommandBox()->lineEdit(), Qt::Key_Return);
    window->CommandBox()->activated(6);
    EXPECT_EQ(host.credits.size(), 1);
    EXPECT_TRUE(window->CommandBox()->currentText().isEmpty());
    EXPECT_TRUE(window->isVisible()); // the window never closes itself
}

TEST(FastlaneWindow, MarkerBlinksAMinuteAfterEachNewText)
{
    app();
    QMainWindow frame;
    auto* bar = new CFastlaneBar(&frame, nullptr);
    frame.addToolBar(bar);
    frame.show();
    CDlgNomiFastlane* window = bar->GetFastlaneWindow();
    window->OnNewTickerText(QStringLiteral("a|b|"));
    EXPECT_EQ(window->Ticker()->JoinLines(), QStringLiteral("a"));
    EXPECT_EQ(window->BlinkCount(), 60);
    EXPECT_TRUE(window->IsBlinkTimerRunning());
    bool on = window->BlinkOn();
    for (int i = 0; i < 59; ++i) {
        window->OnBlinkTimer();
        EXPECT_NE(window->BlinkOn(), on);
        on = window->BlinkOn();
    }
    window->OnBlinkTimer();
    EXPECT_EQ(window->BlinkCount(), 0);
    EXPECT_FALSE(window->BlinkOn());
    EXPECT_FALSE(window->IsBlinkTimerRunning());
    // A reset makes a new window; the old one is gone.
    QPointer<CDlgNomiFastlane> old = window;
    bar->ResetToolbar();
    EXPECT_TRUE(old.isNull());
    ASSERT_NE(bar->GetFastlaneWindow(), nullptr);
}

TEST(FastlaneWindow, FrameForwardsTheModeAndTogglesTheBars)
{
    app();
    auto state = std::make_shared<FakeState>();
    nomi::core::setCashierState(state);
    CMainFrame frame{MainFrameServices{}};
    frame.show();
    QApplication::processEvents();
    CDlgNomiFastlane* window = frame.FastlaneBar()->GetFastlaneWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->ModeIndex(), 1); // the state when the window was made
    frame.HandleMessage(WM_APP_LOCALMODE, 2, 0);
    EXPECT_EQ(window->ModeIndex(), 2);
    EXPECT_EQ(window->ModeName(), QStringLiteral("恢复模式"));

    for (auto [id, bar] : {std::pair<UINT, QWidget*>{ID_TOGGLE_FASTLANE, frame.FastlaneBar()},
                           std::pair<UINT, QWidget*>{ID_TOGGLE_TASKPANE, frame.TaskPane()}}) {
        ASSERT_TRUE(bar->isVisible()) << id;
        frame.OnCommand(id);
        EXPECT_FALSE(bar->isVisible()) << id;
        EXPECT_FALSE(frame.Action(id)->isChecked()) << id;
        frame.OnCommand(id);
        EXPECT_TRUE(bar->isVisible()) << id;
        EXPECT_TRUE(frame.Action(id)->isChecked()) << id;
    }
    nomi::core::setCashierState(nullptr);
}

TEST(FastlaneWindow, KeysTypedInTheMainWindowLandInTheCommandBox)
{
    app();
    CMainFrame frame{MainFrameServices{}};
    frame.show();
    frame.activateWindow();
    QApplication::processEvents();
    QComboBox* box = frame.FastlaneBar()->GetFastlaneWindow()->CommandBox();
    QWidget* grid = frame.View()->Tabs()->currentWidget();
    ASSERT_NE(grid, nullptr);

    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_A, Qt::NoModifier);
    QApplication::processEvents();
    EXPECT_EQ(box->currentText(), QStringLiteral("a"));
    EXPECT_TRUE(box->hasFocus() || box->lineEdit()->hasFocus());

    // An edit keeps its characters.
    box->clearEditText();
    QPlainTextEdit* note = frame.TaskPane()->QuickNote();
    note->setFocus();
    QTest::keyClick(note, Qt::Key_B, Qt::NoModifier);
    QApplication::processEvents();
    EXPECT_EQ(note->toPlainText(), QStringLiteral("b"));
    EXPECT_TRUE(box->currentText().isEmpty());

    // Not while a modal dialog is open.
    QDialog modal(&frame);
    modal.setModal(true);
    modal.show();
    QApplication::processEvents();
    QTest::keyClick(grid, Qt::Key_C, Qt::NoModifier);
    QApplication::processEvents();
    EXPECT_TRUE(box->currentText().isEmpty());
    modal.hide();
    note->clear();
}

// A date picker of a query view (a tab of the main window) takes what is
// typed after a click on it, and after a day chosen in its calendar.
TEST(FastlaneWindow, TypingInAQueryViewsDatePickerStaysThere)
{
    app();
    CMainFrame frame{MainFrameServices{}};
    frame.show();
    frame.activateWindow();
    frame.View()->ShowCardopenConsumeView();
    QApplication::processEvents();
    auto* view = qobject_cast<CCardopenConsumeView*>(frame.View()->Tabs()->currentWidget());
    ASSERT_NE(view, nullptr);
    QComboBox* box = frame.FastlaneBar()->GetFastlaneWindow()->CommandBox();
    QDateTimeEdit* picker = view->StartControl();
    picker->setDateTime(QDateTime(QDate(2024, 5, 6), QTime(7, 8)));
    // A click on the year, then the year typed where the keys go.
    QTest::mouseClick(picker, Qt::LeftButton, Qt::NoModifier, QPoint(8, picker->height() / 2));
    QApplication::processEvents();
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("2023"));
    QApplication::processEvents();
    EXPECT_TRUE(box->currentText().isEmpty()) << box->currentText().toStdString();
    EXPECT_EQ(picker->date().year(), 2023);

    // The calendar opened by the arrow and a day chosen in it.
    QTest::mouseClick(picker, Qt::LeftButton, Qt::NoModifier, QPoint(picker->width() - 6, picker->height() / 2));
    QApplication::processEvents();
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    QTest::keyClick(popup->focusWidget() ? popup->focusWidget() : popup, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("1"));
    QApplication::processEvents();
    EXPECT_TRUE(box->currentText().isEmpty()) << box->currentText().toStdString();
}

TEST(FastlaneWindow, PicturesInBothLanguages)
{
    app();
    auto state = std::make_shared<FakeState>();
    nomi::core::setCashierState(state);
    shots::UseProgramLook();
    for (int language : {0, 1}) {
        CStringContainer::GetInstance().Unload();
        ASSERT_TRUE(shots::LoadLanguage(language ? shots::English : shots::Chinese));
        QMainWindow frame;
        auto* bar = new CFastlaneBar(&frame, nullptr);
        frame.addToolBar(bar);
        frame.resize(1366, 80);
        frame.show();
        CDlgNomiFastlane* window = bar->GetFastlaneWindow();
        const int defaultWidth = window->width();
        window->OnNewTickerText(language ? QStringLiteral("Member Alice 03-05 09:30:15 Zantle Amount: 50.00|")
                                         : QStringLiteral("普通会员 张三 03-05 09:30:15 Zantle 金额:50.00|"));
        window->SetModeIndex(1);
        QApplication::processEvents();
        // The ticker shows the whole piece, and the mode area stays on the bar.
        const QString piece = window->Ticker()->JoinLines();
        EXPECT_FALSE(piece.isEmpty());
        EXPECT_GE(window->Ticker()->width(), window->Ticker()->fontMetrics().horizontalAdvance(piece) + 10)
            << piece.toStdString();
        EXPECT_LE(window->ModeRect().right(), window->width() - 1);
        EXPECT_LE(window->geometry().right(), bar->width() - 1);
        EXPECT_GT(window->width(), defaultWidth);
        shots::Check(bar, QStringLiteral("mainwnd"), QStringLiteral("fastlane"),
                     language ? shots::English : shots::Chinese);
        EXPECT_EQ(window->ModeName(), language ? QStringLiteral("Emergency") : QStringLiteral("应急模式"));
        // The default text again: the window gives the room back.
        window->OnNewTickerText(QString());
        EXPECT_EQ(window->width(), defaultWidth);
        EXPECT_EQ(window->CommandBox()->itemText(0).left(4), language ? QStringLiteral("Acco") : QStringLiteral("上网账号"));
    }
    CStringContainer::GetInstance().Unload();
    nomi::core::setCashierState(nullptr);
}
