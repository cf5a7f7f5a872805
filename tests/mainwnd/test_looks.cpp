// The main window drawn in three of its looks, in both languages; the main
// window at the width of a common laptop screen and the small windows drawn
// and checked in both languages. Its own program, whose application object
// goes before the program's statics.

#include "core/rights/cashierstate.h"
#include "core/text/stringcontainer.h"
#include "core/util/textformat.h"
#include "terminals/activemember.h"
#include "core/util/workfolder.h"
#include "mainwnd/fastlane/dlgnomifastlane.h"
#include "mainwnd/fastlane/fastlanebar.h"
#include "mainwnd/mainframe.h"
#include "mainwnd/nomiview.h"
#include "mainwnd/queryviews/queryformview.h"
#include "ui/base/controlid.h"
#include "mainwnd/smallwindows.h"
#include "mainwnd/taskpane/maintaskpane.h"
#include "shots.h"
#include "platform/registry/keystore.h"
#include "platform/text/codepage.h"

#include "../support/programapplication.h"
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMap>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace nomi::mainwnd;

namespace {

struct FakeState : nomi::core::ICashierState {
    QString GetUserId() const override { return QStringLiteral("demo"); }
    bool IsLoggedInAndOnDuty() const override { return true; }
    int GetLocalModeState() const override { return 0; }
};

// A cashier on duty and the program's profile in a folder of the test's
// own; at the end the texts are unloaded and the state cleared.
struct OnDuty {
    OnDuty() { nomi::core::setCashierState(state); }
    ~OnDuty()
    {
        CStringContainer::GetInstance().Unload();
        nomi::core::setCashierState(nullptr);
    }
    // The look the next frame takes from the profile.
    void useLook(UINT look)
    {
        profile.writeProfileInt(QStringLiteral("BCGUI\\Workspace"), QStringLiteral("ApplicationLook"), int(look));
    }
    std::shared_ptr<FakeState> state = std::make_shared<FakeState>();
    QTemporaryDir dir;
    nomi::platform::Profile profile{QStringLiteral("Corvanne"), QStringLiteral("Nomi"),
                                    nomi::platform::KeyStore(dir.path())};
};

// The status line as a cashier on duty sees it: the cashier's name with the
// start of the duty.
void showCashierOnDuty(CMainFrame& frame)
{
    frame.StatusPane(2)->setText(nomi::util::formatText(LoadFormat(311, QStringLiteral("%s(上班时间：%s)")),
                                                        QStringLiteral("demo"), QStringLiteral("2026-12-16 08:00:00")));
}

// Every one of the 11 toolbar commands stands whole on the bar, none in its
// overflow menu.
void expectEveryCommandOnTheBar(CMainFrame& frame)
{
    QToolBar* bar = frame.findChild<QToolBar*>(QStringLiteral("MainToolBar"));
    ASSERT_TRUE(bar);
    const QRect barRect(bar->mapTo(&frame, QPoint(0, 0)), bar->size());
    int commands = 0;
    for (QAction* action : bar->actions()) {
        if (action->isSeparator())
            continue;
        ++commands;
        QWidget* button = bar->widgetForAction(action);
        ASSERT_TRUE(button) << action->text().toStdString();
        EXPECT_TRUE(button->isVisibleTo(&frame)) << action->text().toStdString();
        EXPECT_TRUE(barRect.contains(QRect(button->mapTo(&frame, QPoint(0, 0)), button->size())))
            << action->text().toStdString();
    }
    EXPECT_EQ(commands, 11);
}

// The toolbar lines hold no band of their own for the identity button (empty
// while no account is shown): it shares the main toolbar's line or the fast
// lane's, apart from both, and the views (the tabs and the side bar) start
// right under the last line.
void expectNoBandUnderTheBars(CMainFrame& frame)
{
    auto rectOf = [&frame](const QWidget* w) { return QRect(w->mapTo(&frame, QPoint(0, 0)), w->size()); };
    QToolBar* mainBar = frame.findChild<QToolBar*>(QStringLiteral("MainToolBar"));
    QToolBar* identityBar = frame.findChild<QToolBar*>(QStringLiteral("IdentityBar"));
    ASSERT_TRUE(mainBar && identityBar && frame.FastlaneBar());
    const QRect main = rectOf(mainBar), identity = rectOf(identityBar), lane = rectOf(frame.FastlaneBar());
    EXPECT_TRUE(identity.top() == main.top() || identity.top() == lane.top())
        << "identity at " << identity.y() << ", toolbar at " << main.y() << ", fast lane at " << lane.y();
    EXPECT_FALSE(identity.intersects(main)) << identity.x() << " / toolbar's right " << main.right();
    EXPECT_FALSE(identity.intersects(lane)) << identity.x() << " / fast lane's right " << lane.right();
    EXPECT_TRUE(frame.rect().contains(identity));
    if (QWidget* window = frame.FastlaneBar()->GetFastlaneWindow()) {
        EXPECT_TRUE(frame.rect().contains(rectOf(window)));
    }
    const int barsBottom = std::max({main.bottom(), identity.bottom(), lane.bottom()});
    const QRect views = rectOf(frame.centralWidget());
    EXPECT_GE(views.top(), barsBottom);
    EXPECT_LE(views.top() - barsBottom, 6) << "views at " << views.top() << ", bars end at " << barsBottom;
}

} // namespace

// The main window drawn in three of the looks, in both languages.
TEST(MainFrameLooks, PicturesOfThreeLooks)
{
    OnDuty onDuty;
    const QString folder = shots::folder(QStringLiteral("mainwnd"));
    for (int language : {0, 1}) {
        CStringContainer::GetInstance().Unload();
        ASSERT_TRUE(CStringContainer::GetInstance().Load(
            QStringLiteral(NOMI_TEXTBANK_LIBRARY),
            QStringLiteral(NOMI_SOURCE_DIR "/data/NomiConfig/Nomi%1.grc").arg(language)));
        for (UINT look : {32838u, 32839u, 32837u}) {
            onDuty.useLook(look);
            CMainFrame frame{MainFrameServices{}, {}, &onDuty.profile};
            frame.CreateOutputBar();
            frame.SetIdentityText(QStringLiteral("A1000001"), false);
            frame.resize(1024, 700);
            // Shown, as the program shows it: its bars take their texts then.
            frame.show();
            QApplication::processEvents();
            QImage picture(frame.size(), QImage::Format_ARGB32);
            frame.render(&picture);
            EXPECT_TRUE(picture.save(QStringLiteral("%1/mainframe-look%2-%3.png")
                                              .arg(folder)
                                              .arg(look)
                                              .arg(language ? QStringLiteral("en") : QStringLiteral("zh"))));
        }
    }
}

// The main window at 1366 px in both languages: every control fits, every
// toolbar command stands on the toolbar (none in its overflow menu) and the
// identity button stays in view, also with an account as long as an ID
// number.
TEST(MainFramePictures, EveryCommandAndTheIdentityInViewAt1366)
{
    OnDuty onDuty;
    shots::UseProgramLook();
    for (shots::Language language : {shots::Chinese, shots::English}) {
        ASSERT_TRUE(shots::LoadLanguage(language));
        CMainFrame frame{MainFrameServices{}, {}, &onDuty.profile};
        frame.SetIdentityText(QStringLiteral("A1000001"), false);
        frame.resize(1366, 728);
        showCashierOnDuty(frame);
        shots::Options options;
        // The empty tab view and task pane fill the window later.
        options.allowEmptyRight = true;
        // A laptop's screen.
        options.screen = QSize(1366, 768);
        shots::Check(&frame, QStringLiteral("mainwnd"), QStringLiteral("mainframe"), language, options);
        QLabel* identity = frame.IdentityLabel();
        ASSERT_TRUE(identity);
        EXPECT_TRUE(identity->isVisibleTo(&frame)) << shots::tag(language).toStdString();
        const QRect shown(identity->mapTo(&frame, QPoint(0, 0)), identity->size());
        EXPECT_TRUE(frame.rect().contains(shown)) << shots::tag(language).toStdString();
        // Every menu item and button of the frame takes its text from the
        // container of the language (the real-name menu's scan commands and
        // the bars' toggles too, shown or not).
        if (language == shots::English) {
            for (QAction* action : frame.findChildren<QAction*>()) {
                const QString text = action->text();
                EXPECT_FALSE(std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x2E80; }))
                    << text.toStdString();
            }
            // In English no two items of one menu share a key letter.
            QList<QMenu*> menus;
            for (QAction* top : frame.menuBar()->actions())
                if (top->menu())
                    menus << top->menu();
            while (!menus.isEmpty()) {
                QMenu* menu = menus.takeFirst();
                QMap<QChar, QString> letters;
                for (QAction* item : menu->actions()) {
                    if (item->menu())
                        menus << item->menu();
                    const QString text = item->text();
                    const qsizetype amp = text.indexOf(u'&');
                    if (amp < 0 || amp + 1 >= text.size())
                        continue;
                    const QChar letter = text[amp + 1].toUpper();
                    EXPECT_FALSE(letters.contains(letter))
                        << menu->title().toStdString() << ": " << letters.value(letter).toStdString() << " / "
                        << text.toStdString();
                    letters.insert(letter, text);
                }
            }
        }
        // The toolbar buttons stand left of it, every one on the bar with a
        // common account; an account as long as an ID number is shown whole
        // and may send the last buttons to the overflow menu.
        auto commandsOnTheBar = [&](const char* account, bool everyCommand) {
            SCOPED_TRACE(std::string(account) + " " + shots::tag(language).toStdString());
            frame.SetIdentityText(QString::fromLatin1(account), false);
            QApplication::processEvents();
            const QRect identityRect(identity->mapTo(&frame, QPoint(0, 0)), identity->size());
            EXPECT_TRUE(frame.rect().contains(identityRect));
            EXPECT_GE(identity->contentsRect().width(), identity->fontMetrics().horizontalAdvance(identity->text()));
            QToolBar* bar = frame.findChild<QToolBar*>(QStringLiteral("MainToolBar"));
            ASSERT_TRUE(bar);
            const QRect barRect(bar->mapTo(&frame, QPoint(0, 0)), bar->size());
            EXPECT_FALSE(barRect.intersects(identityRect));
            if (everyCommand)
                expectEveryCommandOnTheBar(frame);
        };
        commandsOnTheBar("110101199003071234", false);
        commandsOnTheBar("A1000001", true);
    }
}

// The main window on a screen 1024 px wide, under each of the program's
// looks and in both languages, with the status line of a cashier on duty:
// the window takes that width, every toolbar command stands on the bar (none
// in its overflow menu) and the identity button stays in view.
TEST(MainFramePictures, EveryCommandOnTheBarAt1024UnderEveryLook)
{
    OnDuty onDuty;
    for (shots::Language language : {shots::Chinese, shots::English}) {
        ASSERT_TRUE(shots::LoadLanguage(language));
        for (UINT look : {32835u, 32837u, 32838u, 32839u, 32840u, 32841u}) {
            SCOPED_TRACE(shots::tag(language).toStdString() + " look " + std::to_string(look));
            onDuty.useLook(look);
            CMainFrame frame{MainFrameServices{}, {}, &onDuty.profile};
            frame.CreateOutputBar();
            frame.SetIdentityText(QStringLiteral("A1000001"), false);
            showCashierOnDuty(frame);
            // The terminal counts the terminal view writes there, whole.
            frame.SetStatusText(nomi::util::formatText(LoadFormat(179, QStringLiteral("%d")), 120, 96, 80.0, 3, 2.5, 1,
                                                       0.83, 0, 0.0, 40, 33.33, 50, 41.67, 6, 5.0));
            // Shown wider first, as a window moved to a smaller screen.
            frame.resize(1366, 700);
            frame.show();
            QApplication::processEvents();
            frame.resize(1024, 700);
            QApplication::processEvents();
            EXPECT_EQ(frame.width(), 1024);
            expectEveryCommandOnTheBar(frame);
            QLabel* identity = frame.IdentityLabel();
            ASSERT_TRUE(identity);
            EXPECT_TRUE(identity->isVisibleTo(&frame));
            EXPECT_TRUE(frame.rect().contains(QRect(identity->mapTo(&frame, QPoint(0, 0)), identity->size())));
            // The fast lane, whose ticker widened to its text on the wider
            // window, gives the room back and stays in view whole.
            QWidget* fastlane = frame.FastlaneBar()->GetFastlaneWindow();
            ASSERT_TRUE(fastlane);
            EXPECT_TRUE(fastlane->isVisibleTo(&frame));
            EXPECT_TRUE(frame.rect().contains(QRect(fastlane->mapTo(&frame, QPoint(0, 0)), fastlane->size())));
            expectNoBandUnderTheBars(frame);
            // With no account shown, the same.
            frame.ForgetIdentity();
            QApplication::processEvents();
            expectNoBandUnderTheBars(frame);
            frame.SetIdentityText(QStringLiteral("A1000001"), false);
            // On a wider screen the bar groups its commands with separators again.
            frame.resize(1366, 700);
            QApplication::processEvents();
            QToolBar* bar = frame.findChild<QToolBar*>(QStringLiteral("MainToolBar"));
            for (QAction* action : bar->actions())
                if (action->isSeparator()) {
                    EXPECT_TRUE(bar->widgetForAction(action)->isVisibleTo(&frame));
                }
            expectNoBandUnderTheBars(frame);
        }
    }
}

// The terminal counts the terminal view writes in the status line show
// whole beside the cashier's text, the member and bundle-time counts
// included: in English on a screen 1024 px wide, in both languages on one
// of 1366 px (a big café: three-digit counts, shares with decimals). The
// Chinese words are longer than the room at 1024: there every count is
// still shown, without the shares, and nothing is cut.
TEST(MainFramePictures, TheTerminalCountsShowOnTheStatusLine)
{
    OnDuty onDuty;
    shots::UseProgramLook();
    const QString folder = shots::folder(QStringLiteral("mainwnd"));
    const struct {
        shots::Language language;
        int width;
        bool whole;
    } screens[] = {{shots::English, 1024, true},
                   {shots::English, 1366, true},
                   {shots::Chinese, 1366, true},
                   {shots::Chinese, 1024, false}};
    for (const auto& screen : screens) {
        SCOPED_TRACE(shots::tag(screen.language).toStdString() + " " + std::to_string(screen.width));
        ASSERT_TRUE(shots::LoadLanguage(screen.language));
        CMainFrame frame{MainFrameServices{}, {}, &onDuty.profile};
        frame.CreateOutputBar();
        const QString counts = nomi::util::formatText(LoadFormat(179, QStringLiteral("%d")), 300, 250, 83.33, 25,
                                                      8.33, 12, 4.0, 13, 4.33, 150, 50.0, 88, 29.33, 12, 4.0);
        frame.SetStatusText(counts);
        showCashierOnDuty(frame);
        frame.resize(screen.width, 768);
        frame.show();
        QApplication::processEvents();
        ASSERT_EQ(frame.width(), screen.width);
        QLabel* pane = frame.StatusPane(1);
        ASSERT_TRUE(pane);
        const QString shown = CMainFrame::FittedStatusText(counts, pane->fontMetrics(), pane->contentsRect().width());
        EXPECT_FALSE(shown.contains(QChar(0x2026))) << shown.toStdString();
        if (screen.whole) {
            EXPECT_EQ(shown, counts) << pane->contentsRect().width() << " px for "
                                     << pane->fontMetrics().horizontalAdvance(counts);
        } else {
            EXPECT_FALSE(shown.contains(u'%')) << shown.toStdString();
            for (const char* count : {":300", ":250", ":25", ":13", ":150", ":88"})
                EXPECT_TRUE(shown.contains(QLatin1String(count))) << count << " in " << shown.toStdString();
        }
        EXPECT_EQ(pane->text(), counts); // whole in the pane's text and tooltip
        EXPECT_TRUE(frame.statusBar()->grab().save(QStringLiteral("%1/statusline-%2-%3.png")
                                                       .arg(folder)
                                                       .arg(screen.width)
                                                       .arg(shots::tag(screen.language))));
    }
}

// The part of a control the window shows: its rectangle in the window,
// clipped by every parent on the way (a control past its view's edge is cut
// there, wherever the window itself ends).
QRect shownPart(const QWidget* control, const QWidget* window)
{
    QRect shown(control->mapTo(window, QPoint(0, 0)), control->size());
    for (const QWidget* p = control->parentWidget(); p != nullptr && p != window; p = p->parentWidget())
        shown &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
    return shown & window->rect();
}

// The desk on a screen of 1024x768 with the side bar shown, in both
// languages: with each query view in front, every button shows whole on the
// screen, the view's own layout holds (drawn and checked as a window of its
// own size), and the status line shows the cashier's text whole.
TEST(MainFramePictures, EveryViewFitsA1024x768Screen)
{
    OnDuty onDuty;
    shots::UseProgramLook();
    const QString folder = shots::folder(QStringLiteral("mainwnd"));
    const struct {
        CNomiView::Slot slot;
        const char* name;
    } views[] = {{CNomiView::Slot::TermConsume, "termconsume"}, {CNomiView::Slot::ConsumeList, "consumelist"},
                 {CNomiView::Slot::Operation, "operation"}, {CNomiView::Slot::ShiftCash, "shiftcash"},
                 {CNomiView::Slot::CardopenConsume, "cardopenconsume"}};
    for (shots::Language language : {shots::Chinese, shots::English}) {
        ASSERT_TRUE(shots::LoadLanguage(language));
        CMainFrame frame{MainFrameServices{}, {}, &onDuty.profile};
        frame.CreateOutputBar();
        frame.SetIdentityText(QStringLiteral("A1000001"), false);
        // The terminal counts the terminal view writes there.
        frame.SetStatusText(nomi::util::formatText(LoadFormat(179, QStringLiteral("%d")), 120, 96, 80.0, 3, 2.5, 1,
                                                   0.83, 0, 0.0, 40, 33.33, 50, 41.67, 6, 5.0));
        showCashierOnDuty(frame);
        frame.resize(1024, 768);
        frame.show();
        ASSERT_TRUE(frame.TaskPane());
        frame.TaskPane()->show();
        QApplication::processEvents();
        ASSERT_TRUE(frame.TaskPane()->isVisible());
        ASSERT_EQ(frame.size(), QSize(1024, 768));
        {
            SCOPED_TRACE(shots::tag(language).toStdString());
            expectNoBandUnderTheBars(frame);
        }
        for (const auto& v : views) {
            SCOPED_TRACE(std::string(v.name) + " " + shots::tag(language).toStdString());
            switch (v.slot) {
            case CNomiView::Slot::TermConsume: frame.View()->ShowTermConsumeView(); break;
            case CNomiView::Slot::ConsumeList: frame.View()->ShowConsumeListView(); break;
            case CNomiView::Slot::Operation: frame.View()->ShowOperationView(); break;
            case CNomiView::Slot::ShiftCash: frame.View()->ShowShiftCashView(); break;
            default: frame.View()->ShowCardopenConsumeView(); break;
            }
            for (int i = 0; i < 3; ++i)
                QApplication::processEvents();
            auto* view = qobject_cast<CQueryFormView*>(frame.View()->SlotWindow(v.slot));
            ASSERT_TRUE(view);
            ASSERT_TRUE(view->isVisible());
            EXPECT_TRUE(frame.grab().save(QStringLiteral("%1/desk1024-%2-%3.png")
                                              .arg(folder, QLatin1String(v.name), shots::tag(language))));
            for (QAbstractButton* button : frame.findChildren<QAbstractButton*>()) {
                if (!button->isVisible() || button->window() != &frame || button->size().isEmpty())
                    continue;
                // A tab's close button goes with its tab, which the bar may
                // have scrolled out of sight (the tabs are checked below).
                if (qobject_cast<QTabBar*>(button->parentWidget()))
                    continue;
                const QRect whole(button->mapTo(&frame, QPoint(0, 0)), button->size());
                EXPECT_EQ(shownPart(button, &frame), whole)
                    << button->metaObject()->className() << " \"" << button->text().toStdString() << "\" at "
                    << whole.x() << "," << whole.y() << " " << whole.width() << "x" << whole.height();
            }
            shots::Options options;
            options.allowEmptyRight = true;
            shots::Check(view, QStringLiteral("mainwnd"), QStringLiteral("desk1024-view-") + QLatin1String(v.name),
                         language, options);
        }
        // With every view open, each tab is told apart by its whole
        // caption: where the bar has no room for all, it scrolls (each tab
        // comes whole into sight when it is chosen) and cuts no caption.
        QTabWidget* tabWidget = frame.View()->Tabs();
        QTabBar* tabs = tabWidget->tabBar();
        QStringList captions;
        for (int i = 0; i < tabs->count(); ++i) {
            tabWidget->setCurrentIndex(i);
            QApplication::processEvents();
            const QString caption = tabs->tabText(i);
            EXPECT_FALSE(captions.contains(caption)) << caption.toStdString();
            captions << caption;
            EXPECT_TRUE(tabs->rect().contains(tabs->tabRect(i)))
                << caption.toStdString() << " at " << tabs->tabRect(i).x() << " of " << tabs->width();
            EXPECT_GT(tabs->tabRect(i).width(), tabs->fontMetrics().horizontalAdvance(caption) + 8)
                << caption.toStdString() << ": " << tabs->tabRect(i).width();
        }
        // The buttons the bar let go of on the way are gone once the
        // program's loop runs: every button shown in the bar is a tab's own
        // or a scroll arrow, none over a caption.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(frame.grab().save(QStringLiteral("%1/desk1024-alltabs-%2.png").arg(folder, shots::tag(language))));
        QSet<const QWidget*> tabButtons;
        for (int i = 0; i < tabs->count(); ++i)
            for (const QTabBar::ButtonPosition side : {QTabBar::LeftSide, QTabBar::RightSide})
                if (const QWidget* button = tabs->tabButton(i, side))
                    tabButtons.insert(button);
        for (const QAbstractButton* button : tabs->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
            if (button->isVisible() && !qobject_cast<const QToolButton*>(button)) {
                EXPECT_TRUE(tabButtons.contains(button)) << "a button without a tab at " << button->x();
            }
        }
        // In English a view has one name: its menu command's, its tab's
        // and its tab's tool tip.
        if (language == shots::English) {
            const struct {
                UINT command;
                CNomiView::Slot slot;
            } names[] = {{32940, CNomiView::Slot::TermConsume}, {32939, CNomiView::Slot::ConsumeList},
                         {32956, CNomiView::Slot::Operation}, {32954, CNomiView::Slot::ShiftCash},
                         {33112, CNomiView::Slot::CardopenConsume}};
            for (const auto& n : names) {
                QString menu = LoadText(n.command);
                menu.remove(QRegularExpression(QStringLiteral("\\(&.\\)$"))).remove(u'&');
                const int index = tabWidget->indexOf(frame.View()->SlotWindow(n.slot));
                ASSERT_GE(index, 0) << menu.toStdString();
                EXPECT_EQ(tabs->tabText(index), menu);
                EXPECT_EQ(tabs->tabToolTip(index), menu);
            }
        }
        // The cashier's pane of the status line shows its text whole.
        QLabel* cashier = frame.StatusPane(2);
        ASSERT_TRUE(cashier);
        EXPECT_GE(cashier->contentsRect().width(), cashier->fontMetrics().horizontalAdvance(cashier->text()))
            << cashier->text().toStdString();
        EXPECT_EQ(shownPart(cashier, &frame), QRect(cashier->mapTo(&frame, QPoint(0, 0)), cashier->size()));
        // The terminal counts (in Chinese longer than their pane here) stop
        // short of the cashier's text: the 8 px before it are bare.
        const QImage line = frame.statusBar()->grab().toImage();
        const int textStart = cashier->mapTo(frame.statusBar(), cashier->contentsRect().topLeft()).x();
        const int top = cashier->mapTo(frame.statusBar(), QPoint(0, 0)).y();
        for (int y = top; y < top + cashier->height() && y < line.height(); ++y)
            for (int x = textStart - 8; x < textStart; ++x)
                ASSERT_EQ(line.pixel(x, y), line.pixel(textStart - 8, y)) << "drawn at " << x << "," << y;
    }
}

// The desk on a screen of 1024x768 with a member in the side pane, in both
// languages, with a small balance and a long one: the pane shows the
// member's lines whole down to the balance and the spending, none of them
// cut at the pane's bottom.
TEST(MainFramePictures, TheSidePaneShowsTheMembersMoneyWholeAt1024x768)
{
    OnDuty onDuty;
    shots::UseProgramLook();
    const QString folder = shots::folder(QStringLiteral("mainwnd"));
    for (shots::Language language : {shots::Chinese, shots::English}) {
        ASSERT_TRUE(shots::LoadLanguage(language));
        CMainFrame frame{MainFrameServices{}, {}, &onDuty.profile};
        frame.CreateOutputBar();
        showCashierOnDuty(frame);
        frame.resize(1024, 768);
        frame.show();
        ASSERT_TRUE(frame.TaskPane());
        frame.TaskPane()->show();
        for (const int balance : {3500, 1234567}) {
            SCOPED_TRACE(shots::tag(language).toStdString() + " " + std::to_string(balance));
            CActiveMember m;
            m.memberId = 1001;
            m.netId = QStringLiteral("A1000001");
            m.name = QStringLiteral("张三");
            m.sex = 1;
            m.userClassId = 1;
            m.userClassName = QStringLiteral("普通会员");
            m.idNumber = QStringLiteral("110101199001011234");
            m.termId = QStringLiteral("A-01");
            m.pcClass = 1;
            m.isOnline = 1;
            m.checkinTime = QDateTime(QDate(2026, 12, 17), QTime(7, 38));
            m.activationTime = m.checkinTime;
            m.lastRemainAmount = balance;
            m.amount = 250;
            frame.TaskPane()->ShowMember(m);
            // The layout requests go up from the labels one level per pass.
            for (int i = 0; i < 6; ++i)
                QApplication::processEvents();
            auto* label = frame.TaskPane()->MemberGroup()->findChild<QLabel*>();
            ASSERT_TRUE(label);
            const QString money = m.GetRemainAmountText();
            ASSERT_TRUE(nomi::ui::GetWindowText(label).contains(money)) << nomi::ui::GetWindowText(label).toStdString();
            // The member's lines, the balance and the spending the last of
            // them, show whole within the pane's scroll area and the desk.
            const QRect whole(label->mapTo(&frame, QPoint(0, 0)), label->size());
            EXPECT_EQ(shownPart(label, &frame), whole)
                << "shown " << shownPart(label, &frame).height() << " of " << whole.height() << " px";
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
            EXPECT_TRUE(frame.grab().save(QStringLiteral("%1/desk1024-sidepane-%2-%3.png")
                                              .arg(folder, QString::number(balance), shots::tag(language))));
        }
    }
}

// The small windows of the program in both languages.
TEST(MainFramePictures, SmallWindows)
{
    shots::UseProgramLook();
    for (shots::Language language : {shots::Chinese, shots::English}) {
        ASSERT_TRUE(shots::LoadLanguage(language));
        {
            CDlgLanguageSelect dialog;
            shots::Check(&dialog, QStringLiteral("mainwnd"), QStringLiteral("language"), language);
        }
        {
            CDlgNotice notice;
            notice.SetNotice(QStringLiteral("Nomi"), QStringLiteral("22:00 - 23:00 maintenance"),
                             QStringLiteral("http://127.0.0.1/notice"), true, false);
            shots::Check(&notice, QStringLiteral("mainwnd"), QStringLiteral("notice"), language);
        }
        {
            CNomiAboutDlg about(nullptr, QStringLiteral("3.2.10.57"), QStringLiteral("2026-12-01"));
            shots::Check(&about, QStringLiteral("mainwnd"), QStringLiteral("about"), language);
        }
        {
            CDlgNomiAgent agent;
            shots::Check(&agent, QStringLiteral("mainwnd"), QStringLiteral("helpcenter"), language);
        }
    }
    CStringContainer::GetInstance().Unload();
}


namespace {

// Every file under a folder with a digest of its content.
QMap<QString, QByteArray> contentsOf(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        files.insert(QDir(folder).relativeFilePath(path),
                     file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5)
                                                    : QByteArray("unreadable"));
    }
    return files;
}

} // namespace

// The tests' windows use a work folder of their own: a quick note (and
// settings, logs) the demo keeps in the staged folder reaches no test's
// window, and nothing a test does writes into that folder. Shown on a
// staged folder of this test's own, with a Chinese quick note, a program
// that would write beside itself and a log of its own; and on the build's.
TEST(TestWorkFolder, TheStagedFolderReachesNoWindowAndIsLeftAsItWas)
{
    OnDuty onDuty;
    const QString previous = nomi::core::workFolder();

    QTemporaryDir stage;
    QTemporaryDir work;
    ASSERT_TRUE(QDir().mkpath(stage.filePath(QStringLiteral("NomiConfig"))));
    ASSERT_TRUE(QDir().mkpath(stage.filePath(QStringLiteral("NomiBin"))));
    ASSERT_TRUE(QDir().mkpath(stage.filePath(QStringLiteral("NomiLog"))));
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    ASSERT_TRUE(write(stage.filePath(QStringLiteral("NomiConfig/QuickNote.dat")),
                      nomi::platform::toAnsi(QStringLiteral("3号机键盘坏了\r\n明天进货"))));
    ASSERT_TRUE(write(stage.filePath(QStringLiteral("NomiConfig/Nomi.ini")), "[Nomi]\r\nShowLastUserNetId=0\r\n"));
    ASSERT_TRUE(write(stage.filePath(QStringLiteral("NomiLog/Nomi.log")), "the demo's log\n"));
    ASSERT_TRUE(write(stage.filePath(QStringLiteral("NomiBin/Vumo")), "#!/bin/sh\n"));
    ASSERT_TRUE(write(stage.filePath(QStringLiteral("NomiBin/libTextbank.so")), "library"));
    const QMap<QString, QByteArray> staged = contentsOf(stage.path());

    QString error;
    ASSERT_TRUE(shots::MakeWorkFolder(stage.path(), work.path(), &error)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(work.filePath(QStringLiteral("NomiConfig/QuickNote.dat"))));
    EXPECT_FALSE(QFile::exists(work.filePath(QStringLiteral("NomiBin/Vumo"))));
    EXPECT_EQ(QFileInfo(work.filePath(QStringLiteral("NomiBin/libTextbank.so"))).symLinkTarget(),
              stage.filePath(QStringLiteral("NomiBin/libTextbank.so")));
    EXPECT_TRUE(QFile::exists(work.filePath(QStringLiteral("NomiConfig/Nomi1.grc"))));
    EXPECT_TRUE(QFile::exists(work.filePath(QStringLiteral("NomiImage/LoginBK0.png"))));

    nomi::core::setWorkFolder(work.path());
    ASSERT_TRUE(shots::LoadLanguage(shots::English));
    {
        CMainFrame frame{MainFrameServices{}, {}, &onDuty.profile};
        frame.resize(1366, 728);
        ASSERT_TRUE(frame.TaskPane());
        EXPECT_EQ(frame.TaskPane()->QuickNote()->toPlainText(), QString());
        shots::Options options;
        options.allowEmptyRight = true;
        options.screen = QSize(1366, 768);
        shots::Check(&frame, QStringLiteral("mainwnd"), QStringLiteral("mainframe-ownfolder"), shots::English, options);
        frame.TaskPane()->QuickNote()->setPlainText(QStringLiteral("typed in a test"));
    }
    EXPECT_EQ(contentsOf(stage.path()), staged);

    // The build's staged folder: the program look's work folder lies
    // elsewhere, and what the window wrote on closing stays there.
    const QString build = QDir(shots::StagedFolder()).canonicalPath();
    const auto noteOf = [&build] {
        QFile file(build + QStringLiteral("/NomiConfig/QuickNote.dat"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("none");
    };
    const QByteArray before = noteOf();
    shots::UseProgramLook();
    const QString own = QDir(nomi::core::workFolder()).canonicalPath();
    EXPECT_FALSE(own.startsWith(build + u'/') || own == build) << own.toStdString();
    {
        CMainFrame frame{MainFrameServices{}, {}, &onDuty.profile};
        frame.TaskPane()->QuickNote()->setPlainText(QStringLiteral("typed in a test"));
    }
    EXPECT_TRUE(QFile::exists(own + QStringLiteral("/NomiConfig/QuickNote.dat")));
    EXPECT_EQ(noteOf(), before);

    nomi::core::setWorkFolder(previous);
}

int main(int argc, char** argv)
{
    testsupport::ProgramApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
