// Every balloon the desk shows, in the window that shows it, in Chinese and
// in English, on a screen 1024 px wide (and, run again, 1366 px wide) in the
// desk's look and at the sizes the desk gives its windows: the balloon
// points at its control from beside it (its stem's point at the control's
// edge, along the control's side) or, where the window leaves no room free
// of its other controls, from outside the window (its stem's point at the
// window's edge along the control's span, the control framed); it covers
// no part of its control and none of any other enabled control of its
// window (buttons, fields, combos, lists, tab rows, labels), and stays
// within the screen. Each is drawn with its window
// (balloons/<name>[-1366]-<language>.png).

#include "goodspagetest.h"

#include "app/goodsparts.h"
#include "center/dialogs/dlgbosspwd.h"
#include "center/dialogs/dlgdutylocal.h"
#include "core/db/nomidal.h"
#include "core/db/readcheck.h"
#include "core/text/stringcontainer.h"
#include "core/util/textformat.h"
#include "goods/jxccommoditydlg.h"
#include "goods/jxcselldlg.h"
#include "goods/store/storedlg.h"
#include "mainwnd/duty/dlgnomiduty.h"
#include "mainwnd/duty/goodswindows.h"
#include "goods/store/jxcstoredlg.h"
#include "mainwnd/commandids.h"
#include "mainwnd/databasenotice.h"
#include "mainwnd/mainframe.h"
#include "mainwnd/outputbar/outputbar.h"
#include "ui/base/looks.h"
#include "mainwnd/queryviews/comsumelistview.h"
#include "mainwnd/queryviews/operationview.h"
#include "mainwnd/queryviews/shiftcashview.h"
#include "mainwnd/queryviews/termconsumeview.h"
#include "members/bundletime/custombundledlg.h"
#include "members/checkout/dlgallcheckout.h"
#include "members/credit/ndcreditdlg.h"
#include "terminals/views/shortmsg.h"
#include "ui/dialogs/balloontip.h"
#include "ui/dialogs/cashierdialog.h"
#include "ui/dialogs/cashierformview.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QGuiApplication>
#include <QScreen>
#include <QTabBar>
#include <QTextEdit>
#include <QDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace nomi::ui;

namespace {

// A center's refusal as long as the center's texts run.
const QString kLongRefusal = QStringLiteral("The account has been suspended by the center (status 23); "
                                            "ask the café's manager before any further operation.");

// A window that shows balloons: made, shown and asked for one.
struct Window {
    std::unique_ptr<QWidget> owned; // null when another owns it (the goods window)
    QWidget* window = nullptr;      // what is drawn
    QWidget* controls = nullptr;    // where the controls are found (the window when null)
    // Shows the text in the window's balloon at the control.
    std::function<CPPToolTip*(int anchor, const QString& text)> show;
};

Window dialogWindow(std::unique_ptr<CCashierDialog> dialog)
{
    CCashierDialog* d = dialog.get();
    Window w;
    w.window = d;
    w.show = [d](int anchor, const QString& text) {
        d->SetTipAnchor(UINT(anchor));
        d->ShowBalloonTip(text, true);
        return d->GetToolTip();
    };
    w.owned = std::move(dialog);
    return w;
}

template <class View>
Window viewWindow()
{
    auto view = std::make_unique<View>();
    View* v = view.get();
    // The room a desk 1024 px wide leaves a query view.
    v->resize(780, 520);
    Window w;
    w.window = v;
    w.show = [v](int anchor, const QString& text) {
        v->SetTipAnchor(UINT(anchor));
        v->ShowBalloonTip(text, true);
        return v->GetToolTip();
    };
    w.owned = std::move(view);
    return w;
}

struct Balloon {
    const char* name;
    // The window, not shown yet (the goods window: shown).
    std::function<Window()> make;
    int anchor;
    // The text: a text of the container, or kLongRefusal for 0.
    int textId;
    // The text as the center words it, where it gives one.
    const char16_t* centerText = nullptr;
};

class BalloonsTest : public goodstest::GoodsPageTest {
protected:
    void SetUp() override
    {
        startWithGoods({});
        // The desk's own look: its style's sizes are the windows' sizes.
        nomi::ui::ApplyLook(nomi::ui::kDefaultLook);
    }
    void TearDown() override
    {
        CloseJXCMainDlg();
        MemberDialogTest::TearDown();
    }
};

// The rectangle of a widget on the screen.
QRect onScreen(const QWidget* w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// The controls of the window other than the one pointed at (and the ones
// that hold it or that it holds) that the cashier reads or works: shown and
// enabled buttons, fields, combos, lists, tab rows and labels with text.
QList<const QWidget*> otherControls(const QWidget* window, const QWidget* anchor)
{
    QList<const QWidget*> controls;
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || !w->isEnabled() || w->window() != window || w->size().isEmpty())
            continue;
        if (w == anchor || w->isAncestorOf(anchor) || anchor->isAncestorOf(w))
            continue;
        const auto* label = qobject_cast<const QLabel*>(w);
        if (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
            qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
            qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
            qobject_cast<const QTabBar*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
            (label && (!label->text().trimmed().isEmpty() || !label->pixmap().isNull())))
            controls << w;
    }
    return controls;
}

// What a control shows, to name it.
QString nameOf(const QWidget* w)
{
    QString text;
    if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        text = b->text();
    else if (const auto* l = qobject_cast<const QLabel*>(w))
        text = l->text();
    else if (const auto* e = qobject_cast<const QLineEdit*>(w))
        text = e->text();
    return QString::fromLatin1(w->metaObject()->className()) + u' ' + text.left(24) + u' ' +
           QString::number(nomi::ui::controlId(w));
}

} // namespace

TEST_F(BalloonsTest, EveryBalloonPointsAtItsControlAndCoversNoneOfIt)
{
    const auto sellPage = [this]() {
        Window w;
        CJXCMainDlg* window = openWindow();
        if (window == nullptr)
            return w;
        window->Tabs()->setCurrentIndex(0);
        CJXCSellDlg* page = window->SellPage();
        w.window = window;
        w.controls = page;
        w.show = [page](int anchor, const QString& text) {
            page->SetTipAnchor(UINT(anchor));
            page->ShowBalloonTip(text, true);
            return page->GetToolTip();
        };
        return w;
    };
    const auto storePage = [this]() {
        Window w;
        CJXCMainDlg* window = openWindow();
        if (window == nullptr)
            return w;
        auto* page = window->findChild<CJXCStoreDlg*>();
        if (page == nullptr)
            return w;
        window->Tabs()->setCurrentIndex(window->Tabs()->indexOf(page));
        w.window = window;
        w.controls = page;
        w.show = [page](int anchor, const QString& text) {
            page->SetTipAnchor(UINT(anchor));
            page->ShowBalloonTip(text, false);
            return page->GetToolTip();
        };
        return w;
    };
    const auto dialog = [](auto make) { return [make]() { return dialogWindow(make()); }; };
    const Balloon balloons[] = {
        // The goods window's code field: nothing found, the database away.
        {"goods-code-notfound", sellPage, CJXCSellDlg::IDC_CODE, 255},
        {"goods-code-unread", sellPage, CJXCSellDlg::IDC_CODE, 9832},
        {"goods-quantity", sellPage, CJXCSellDlg::IDC_QUANTITY, 166},
        {"goods-account", sellPage, CJXCSellDlg::IDC_ACCOUNT, 237},
        {"goods-password", sellPage, CJXCSellDlg::IDC_PASSWORD, 166},
        {"goods-ok", sellPage, IDOK, 0},
        {"goods-sold", sellPage, IDOK, 607},
        // The goods window's stock-taking page: its booking told at the list.
        {"goods-stored", storePage, CJXCStoreDlg::IDC_LIST, 0, u"操作成功"},
        {"goods-store-code", storePage, CJXCStoreDlg::IDC_CODE, 255},
        // The hand-over's goods: the grid that cannot be filled says why.
        {"handover-goods-unread", dialog([] { return std::make_unique<CDlgNomiDuty>(); }),
         CDlgNomiDuty::IDC_GRID_HEADER, 9722},
        {"handover-sales-unknown", dialog([] { return std::make_unique<CDlgNomiDuty>(); }),
         CDlgNomiDuty::IDC_GRID_HEADER, 9723},
        {"goods-chooser-grid", dialog([] {
             return std::make_unique<CJXCCommoditySelDlg>();
         }), CJXCCommoditySelDlg::IDC_GRID_FRAME, 9832},
        {"goods-chooser-sync", dialog([] {
             return std::make_unique<CJXCCommoditySelDlg>();
         }), CJXCCommoditySelDlg::IDC_SYNC, 601},
        {"store-view", dialog([] { return std::make_unique<CStoreDlg>(); }), CStoreDlg::IDC_VIEW, 9832},
        // The member dialogs: the account, the amount, OK.
        {"credit-account", dialog([] { return std::make_unique<CNDCreditDlg>(); }), 1094, 237},
        {"credit-amount", dialog([] { return std::make_unique<CNDCreditDlg>(); }), CNDCreditDlg::IDC_AMOUNT, 185},
        {"credit-ok", dialog([] { return std::make_unique<CNDCreditDlg>(); }), IDOK, 0},
        {"bosspwd", dialog([] { return std::make_unique<CDlgBossPwd>(); }), CBossPwdDialog::IDC_EDIT_PWD, 196},
        {"dutylocal", dialog([] { return std::make_unique<CDlgDutyLocal>(); }), IDOK, 0},
        {"allcheckout", dialog([] { return std::make_unique<CDlgAllCheckOut>(); }), CDlgAllCheckOut::IDC_FASTLANE,
         166},
        {"unlockscreen", dialog([] { return std::make_unique<CUnlockScreenDlg>(); }), CUnlockScreenDlg::IDC_PASSWORD,
         166},
        {"custombundle-amount", dialog([] { return std::make_unique<CDlgBundTimeSelfDef>(); }),
         CDlgBundTimeSelfDef::IDC_AMOUNT, 185},
        {"custombundle-ok", dialog([] { return std::make_unique<CDlgBundTimeSelfDef>(); }), IDOK, 595},
        // The query views.
        {"consumelist-account", [] { return viewWindow<CComsumeListView>(); }, CComsumeListView::IDC_NETID, 170},
        {"consumelist-query", [] { return viewWindow<CComsumeListView>(); }, CComsumeListView::IDC_QUERY, 0},
        {"termconsume", [] { return viewWindow<CNDTermConsumeView>(); }, CNDTermConsumeView::IDC_TERMINAL, 166},
        {"operation-query", [] { return viewWindow<COperationView>(); }, COperationView::IDC_QUERY, 0},
        {"operation-next", [] { return viewWindow<COperationView>(); }, COperationView::IDC_NEXT, 0},
        {"shiftcash-query", [] { return viewWindow<CShiftCashView>(); }, CShiftCashView::IDC_QUERY, 0},
    };
    const QString folder = shots::folder(QStringLiteral("balloons"));
    // The desk's screens: 1024 x 768 and 1366 x 768 (the pictures of the
    // wider one named so).
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_TRUE(screen.size() == QSize(1024, 768) || screen.size() == QSize(1366, 768)) << screen.width();
    const QString wide = screen.width() == 1366 ? QStringLiteral("-1366") : QString();
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        ASSERT_TRUE(shots::LoadLanguage(language));
        for (const Balloon& b : balloons) {
            SCOPED_TRACE(std::string(b.name) + " " + shots::tag(language).toStdString());
            Window w = b.make();
            ASSERT_TRUE(w.window);
            if (!w.window->isVisible()) {
                // Where the desk shows a window: in the middle of the screen.
                if (w.window->isWindow())
                    w.window->move(screen.center() - QPoint(w.window->width() / 2, w.window->height() / 2));
                w.window->show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window));
            }
            if (auto* view = qobject_cast<CCashierFormView*>(w.window))
                view->InitialUpdate();
            QApplication::processEvents();
            QString text = b.centerText ? QString::fromUtf16(b.centerText)
                                        : b.textId != 0 ? LoadText(UINT(b.textId)) : kLongRefusal;
            if (b.textId == 9722)
                text = nomi::util::formatText(LoadFormat(9722, QString()),
                                              nomi::core::ReadFailureText({CNomiDAL::Unreachable, QString()}));
            CPPToolTip* tip = w.show(b.anchor, text);
            ASSERT_TRUE(tip);
            ASSERT_TRUE(tip->IsVisible());
            const QWidget* control = GetDlgItem(w.controls ? w.controls : w.window, b.anchor);
            ASSERT_TRUE(control) << "no control " << b.anchor;
            const QRect anchor = onScreen(control);
            EXPECT_EQ(tip->Anchor(), anchor);
            const QRect balloon(tip->Position(), tip->Window()->size());
            const QRegion shape = tip->Shape().translated(tip->Position());
            // No part of the control under the balloon.
            EXPECT_FALSE(shape.intersects(anchor))
                << "balloon " << balloon.x() << "," << balloon.y() << " " << balloon.width() << "x"
                << balloon.height() << " over its control " << anchor.x() << "," << anchor.y() << " "
                << anchor.width() << "x" << anchor.height();
            // Beside it: its stem's point at the control's edge, along the
            // control's side; or, where the window leaves no room free of its
            // other controls, outside the window beside the window's edge,
            // its stem's point at that edge along the control's span, and
            // the control marked.
            const QRect window = onScreen(w.window);
            const bool outside = !balloon.intersects(window);
            const QRect pointedAt = outside ? window : anchor;
            const bool under = balloon.top() > pointedAt.bottom();
            const bool over = balloon.bottom() < pointedAt.top();
            const bool right = balloon.left() > pointedAt.right();
            const bool left = balloon.right() < pointedAt.left();
            ASSERT_TRUE(under || over || right || left) << "not beside its control";
            const int gap = under ? balloon.top() - pointedAt.bottom()
                          : over  ? pointedAt.top() - balloon.bottom()
                          : right ? balloon.left() - pointedAt.right()
                                  : pointedAt.left() - balloon.right();
            EXPECT_GE(gap, 1);
            EXPECT_LE(gap, CPPToolTip::kStemGap + 1);
            const QRect stemRow = under  ? QRect(balloon.left(), balloon.top(), balloon.width(), 4)
                                  : over ? QRect(balloon.left(), balloon.bottom() - 3, balloon.width(), 4)
                                  : right ? QRect(balloon.left(), balloon.top(), 4, balloon.height())
                                          : QRect(balloon.right() - 3, balloon.top(), 4, balloon.height());
            const QRect point = (shape & stemRow).boundingRect();
            EXPECT_FALSE(point.isEmpty()) << "no stem at the control's side";
            if (under || over) {
                EXPECT_GE(point.left(), anchor.left());
                EXPECT_LE(point.right(), anchor.right());
            } else {
                EXPECT_GE(point.top(), anchor.top());
                EXPECT_LE(point.bottom(), anchor.bottom());
            }
            EXPECT_EQ(tip->Mark(), outside ? anchor : QRect()) << "the control marked only for a balloon outside";
            // Over none of the window's other controls, and on the screen.
            for (const QWidget* other : otherControls(w.window, control))
                EXPECT_FALSE(shape.intersects(onScreen(other))) << "over " << nameOf(other).toStdString();
            EXPECT_TRUE(screen.contains(balloon)) << "off the screen";
            // The window with its balloon, as the cashier sees them (the
            // balloon may stand out of the window).
            EXPECT_TRUE(shots::WithBalloon(w.window, tip).save(QDir(folder).filePath(QLatin1String(b.name) + wide + u'-' + shots::tag(language)
                                                           + QStringLiteral(".png"))));
            tip->HideTooltip();
            if (!w.owned)
                CloseJXCMainDlg();
        }
    }
    CStringContainer::GetInstance().Unload();
}

// The sale's balloon as the cashier meets it on the desk: the goods window
// opened by the main window's command over the main window, whose output
// bar holds the shift's rows, a sale booked, then one whose local records
// wait for the café database (its balloon two lines long). The balloon is
// the desk's (its look: the header of every balloon, grey for a success) and
// stands over none of the output bar's rows and headers nor the fast lane
// where the goods window leaves them in sight, and over no control of its
// window but the list the sale has just emptied; its lines break between
// words and clauses. Drawn as the desk shows it
// (balloons/sale-on-desk-<booked|waits>[-1366]-<language>.png).
TEST_F(BalloonsTest, TheSalesBalloonIsTheDesksAndStandsClearOfTheOutputBar)
{
    ASSERT_NO_FATAL_FAILURE(loadGoods({
        "insert into commoditygroup values ('G1', '饮料', '')",
        "insert into commodityunit values ('U1', '瓶')",
        "insert into commodity (commodityCode, commodityName, groupId, barCode, storeUnit, retailUnit, unitMultiple, "
        "contractPrice) values ('COLA', '可乐', 'G1', '6901COLA', 'U1', 'U1', 1, 100)",
        "insert into retailprice values ('COLA', 250, 0)",
        "insert into storetotal (storeId, commodityCode, remainQuantity) values (1, 'COLA', 48)",
    }));
    // The program's goods window behind the main window's goods command.
    nomi::app::InstallGoodsParts();
    nomi::core::setCashierState(std::make_shared<goodstest::OnDuty>());
    COperatorRights::GetInstance()->SetRights(QString(), 1);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QString wide = screen.width() == 1366 ? QStringLiteral("-1366") : QString();
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        ASSERT_TRUE(shots::LoadLanguage(language));
        nomi::mainwnd::CMainFrame frame{nomi::mainwnd::MainFrameServices{}};
        nomi::mainwnd::COutputBar* bar = frame.CreateOutputBar();
        ASSERT_TRUE(bar);
        // The shift so far: eight operations with their amounts and remarks.
        for (int i = 1; i <= 8; ++i) {
            COperationRecord record;
            record.operationType = 1;
            record.netId = QStringLiteral("A10000%1").arg(i, 2, 10, QLatin1Char('0'));
            record.userName = QStringLiteral("王小明");
            record.amount = 1000 * i;
            record.remark = QStringLiteral("R-%1").arg(i);
            bar->OnOperationRecord(0, nomi::platform::LPARAM(&record));
        }
        frame.setGeometry(screen);
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        frame.OnCommand(nomi::mainwnd::ID_RETAIL);
        CJXCMainDlg* window = JXCMainDlg();
        ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
        window->Tabs()->setCurrentIndex(0);
        CJXCSellDlg* page = window->SellPage();
        const struct {
            const char* name;
            bool waits;
        } sales[] = {{"booked", false}, {"waits", true}};
        for (const auto& sale : sales) {
            SCOPED_TRACE(sale.name);
            if (sale.waits) {
                // The database refuses the sale's records: the first sale
                // tells the fault in a box, the next one in its balloon.
                ASSERT_EQ(db().exec(QStringLiteral("create trigger detail_refused before insert on retaildetail for "
                                                   "each row signal sqlstate '45000' set message_text = 'refused'")),
                          QString());
                addByCode(page, QStringLiteral("COLA"), 1);
                page->OnCheckout();
            }
            addByCode(page, QStringLiteral("COLA"), 1);
            page->OnCheckout();
            if (sale.waits) {
                ASSERT_EQ(db().exec(QStringLiteral("drop trigger detail_refused")), QString());
            }
            QApplication::processEvents();
            const CPPToolTip* tip = page->GetToolTip();
            ASSERT_TRUE(tip && tip->IsVisible());
            EXPECT_TRUE(tipShows(*page, sale.waits ? LoadText(9783) : LoadText(607))) << tipText(*page).toStdString();
            // The desk's balloon: its header, grey.
            EXPECT_TRUE(tip->Text().startsWith(LoadText(161))) << tip->Text().toStdString();
            const QImage drawn = tip->Window()->grab().toImage();
            const QRect outline = tip->Shape().boundingRect();
            int x = outline.left();
            while (x < outline.right() && !tip->Shape().contains(QPoint(x, outline.center().y())))
                ++x;
            const QColor body = drawn.pixelColor(x + 3, outline.center().y());
            EXPECT_TRUE(qAbs(body.red() - body.green()) < 8 && qAbs(body.green() - body.blue()) < 8 && body.red() > 180)
                << "not grey: " << body.name().toStdString();
            const QRegion shape = tip->Shape().translated(tip->Position());
            const QRect over = onScreen(window);
            for (const QRect& place : nomi::mainwnd::DeskReadPlaces(&frame)) {
                const QRegion seen = QRegion(place) - over;
                EXPECT_FALSE(shape.intersects(seen))
                    << "over the desk at " << place.x() << "," << place.y() << " " << place.width() << "x"
                    << place.height();
            }
            const BalloonKeepClear keep = BalloonKeepClear::Of(window);
            const QRect checkout = onScreen(GetDlgItem(page, IDOK));
            for (const QList<QRect>* rects : {&keep.buttons, &keep.controls})
                for (const QRect& r : *rects)
                    EXPECT_TRUE(r == checkout || !shape.intersects(r)) << "over a control at " << r.x() << "," << r.y();
            EXPECT_TRUE(screen.contains(QRect(tip->Position(), tip->Window()->size())));
            // Its words whole: in Chinese broken after a clause, not inside a word.
            for (const QString& p : shots::problems(tip->Window(), language))
                ADD_FAILURE() << p.toStdString();
            EXPECT_TRUE(shots::Desk().save(shots::folder(QStringLiteral("balloons")) + QStringLiteral("/sale-on-desk-")
                                           + QLatin1String(sale.name) + wide + u'-' + shots::tag(language)
                                           + QStringLiteral(".png")));
        }
        CloseJXCMainDlg();
        frame.hide();
    }
    COperatorRights::GetInstance()->SetRights(QString(), 0);
    nomi::core::setCashierState(nullptr);
    nomi::mainwnd::setGoodsWindows(nullptr);
    CStringContainer::GetInstance().Unload();
}

// The hand-over's balloons as the cashier meets them: the duty window opened
// by the main window's duty command (the amount left for the next shift
// shown), a remark the café database cannot store with the hand-over asked
// for, an amount for the next shift or a payout that is none. Each balloon
// covers no text of the window (its captions, figures, the formula, fields,
// buttons and the goods list) but the control it points at, and stands on
// the screen (beside the window where the window leaves no room). Drawn with
// its window (balloons/handover-<remark|nextremain|payout>-on-desk[-1366]-
// <language>.png).
TEST_F(BalloonsTest, TheHandOversBalloonsCoverNoTextOfItsWindow)
{
    nomi::core::setCashierState(std::make_shared<goodstest::OnDuty>());
    COperatorRights::GetInstance()->SetRights(QString(), 1);
    m_settings->SetDynamicReserve(1);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QString wide = screen.width() == 1366 ? QStringLiteral("-1366") : QString();
    const struct {
        const char* name;
        int control;
        const char16_t* chinese; // typed in Chinese, in English
        const char16_t* english;
        bool handOver; // the hand-over asked for
    } balloons[] = {
        {"remark", CDlgNomiDuty::IDC_REMARK, u"夜班交接😀", u"Night 😀", true},
        {"nextremain", CDlgNomiDuty::IDC_NEXTREMAIN, u"abc", u"abc", false},
        {"payout", CDlgNomiDuty::IDC_PAYOUT, u"5.555", u"5.555", false},
    };
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        ASSERT_TRUE(shots::LoadLanguage(language));
        for (const auto& b : balloons) {
            SCOPED_TRACE(b.name);
            nomi::mainwnd::CMainFrame frame{nomi::mainwnd::MainFrameServices{}};
            frame.CreateOutputBar();
            frame.setGeometry(screen);
            frame.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
            bool told = false;
            QTimer act;
            act.setInterval(10);
            QObject::connect(&act, &QTimer::timeout, &frame, [&] {
                auto* dialog = qobject_cast<CDlgNomiDuty*>(QApplication::activeModalWidget());
                if (!dialog || !dialog->isVisible())
                    return;
                act.stop();
                QWidget* field = GetDlgItem(dialog, b.control);
                static_cast<QLineEdit*>(field)->setText(
                    QString::fromUtf16(language == shots::Chinese ? b.chinese : b.english));
                if (b.handOver)
                    static_cast<QAbstractButton*>(GetDlgItem(dialog, IDOK))->click();
                QApplication::processEvents();
                const CPPToolTip* tip = dialog->GetToolTip();
                told = tip && tip->IsVisible() && tip->Anchor() == onScreen(field);
                if (told) {
                    const QRegion shape = tip->Shape().translated(tip->Position());
                    const BalloonKeepClear keep = BalloonKeepClear::Of(dialog);
                    for (const QList<QRect>* rects : {&keep.buttons, &keep.controls, &keep.lists})
                        for (const QRect& r : *rects)
                            EXPECT_TRUE(r == onScreen(field) || !shape.intersects(r)) << "over a control at " << r.x()
                                                                                      << "," << r.y() << " " << r.width()
                                                                                      << "x" << r.height();
                    EXPECT_TRUE(screen.contains(QRect(tip->Position(), tip->Window()->size())));
                    EXPECT_TRUE(shots::WithBalloon(dialog, tip).save(
                        shots::folder(QStringLiteral("balloons")) + QStringLiteral("/handover-") +
                        QLatin1String(b.name) + QStringLiteral("-on-desk") + wide + u'-' + shots::tag(language) +
                        QStringLiteral(".png")));
                    for (const QString& p : shots::problems(tip->Window(), language))
                        ADD_FAILURE() << p.toStdString();
                }
                dialog->done(IDCANCEL);
            });
            act.start();
            frame.OnCommand(nomi::mainwnd::ID_DUTY);
            EXPECT_TRUE(told) << "no balloon at the field";
            frame.hide();
        }
    }
    m_settings->SetDynamicReserve(0);
    COperatorRights::GetInstance()->SetRights(QString(), 0);
    nomi::core::setCashierState(nullptr);
    CStringContainer::GetInstance().Unload();
}
