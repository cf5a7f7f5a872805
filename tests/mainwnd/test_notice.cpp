// The notice of the café database on the desk as the cashier meets it: an
// outage found while a dialog (modal) or the goods window (not modal, with
// its sale's balloon shown) is open is told beside that window and over
// none of its balloon; when the window closes the notice goes back to the
// main window's lower right side, over none of the output bar's eight rows,
// and moves off a row added under it. On the demo's screen (1366 x 768) and
// a small one (1024 x 768, the target mainwnd_notice_1024). Drawn as the
// desk shows it, in both languages (build/tests/screenshots/database/).

#include "core/db/nomidal.h"
#include "core/rights/cashierstate.h"
#include "core/text/stringcontainer.h"
#include "core/util/workfolder.h"
#include "mainwnd/databasenotice.h"
#include "mainwnd/fastlane/dlgnomifastlane.h"
#include "mainwnd/fastlane/fastlanebar.h"
#include "mainwnd/mainframe.h"
#include "mainwnd/outputbar/outputbar.h"
#include "shots.h"
#include "ui/dialogs/balloontip.h"

#include "../support/programapplication.h"
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

using namespace nomi::mainwnd;

namespace {

int argc = 1;
char arg0[] = "mainwnd_notice";
char* argv[] = {arg0, nullptr};

#ifndef NOMI_SCREEN_WIDTH
#define NOMI_SCREEN_WIDTH 1366
#endif

// Never destroyed: the input devices go before it at exit. The desk's
// screen: 1366 (or 1024) x 768 without a window manager (no frames around
// windows).
QApplication& app()
{
    static QApplication* a = [] {
        static QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("screen.json"));
        QFile file(config);
        if (file.open(QIODevice::WriteOnly))
            file.write(QStringLiteral(R"({"windowFrameMargins": false, "screens": [{"name": "desk", "x": 0, "y": 0, "width": %1, "height": 768,)"
                                      R"( "logicalDpi": 96, "logicalBaseDpi": 96}]})")
                           .arg(NOMI_SCREEN_WIDTH)
                           .toUtf8());
        file.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
        return new testsupport::ProgramApplication(argc, argv);
    }();
    return *a;
}

struct FakeState : nomi::core::ICashierState {
    QString GetUserId() const override { return QStringLiteral("demo"); }
    bool IsLoggedInAndOnDuty() const override { return true; }
    int GetLocalModeState() const override { return 0; }
};

bool waitFor(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    return done();
}

// The windows shown now drawn where they stand on the screen, parents first
// (build/tests/screenshots/database/<name>-<lang>.png).
void saveDesk(const QString& name, shots::Language language)
{
    shots::Desk().save(shots::folder(QStringLiteral("database")) + u'/' + name + u'-' + QString::number(NOMI_SCREEN_WIDTH)
                       + u'-' + shots::tag(language) + QStringLiteral(".png"));
}

// Where the cells of the shown list of the output bar hold text, on the
// screen.
QList<QRect> rowTexts(COutputBar* bar)
{
    QList<QRect> texts;
    auto* list = qobject_cast<COutputListCtrl*>(bar->Tabs()->currentWidget());
    if (!list)
        return texts;
    for (int row = 0; row < list->RowCount(); ++row) {
        for (int column = 0; column < list->Model()->columnCount(); ++column) {
            const QString text = list->Cell(row, column);
            if (text.isEmpty())
                continue;
            const QRect cell = list->visualRect(list->Model()->index(row, column));
            const QRect drawn(cell.topLeft(), QSize(std::min(cell.width(), list->fontMetrics().horizontalAdvance(text) + 8),
                                                    cell.height()));
            texts << QRect(list->viewport()->mapToGlobal(drawn.topLeft()), drawn.size())
                         .intersected(QRect(list->viewport()->mapToGlobal(QPoint(0, 0)), list->viewport()->size()));
        }
    }
    return texts;
}

// Where the output bar's column headers and the fast lane stand on the
// screen: read by the cashier as the rows are.
QList<QRect> headersAndLane(const CMainFrame& frame, COutputBar* bar)
{
    QList<QRect> places;
    if (auto* list = qobject_cast<COutputListCtrl*>(bar->Tabs()->currentWidget()))
        places << QRect(list->horizontalHeader()->mapToGlobal(QPoint(0, 0)), list->horizontalHeader()->size());
    if (const QWidget* lane = frame.FastlaneBar(); lane && lane->isVisible())
        places << QRect(lane->mapToGlobal(QPoint(0, 0)), lane->size());
    return places;
}

// Where the output bar's rows stand on the screen (their cells).
QList<QRect> rowPlaces(COutputBar* bar)
{
    QList<QRect> rows;
    auto* list = qobject_cast<COutputListCtrl*>(bar->Tabs()->currentWidget());
    if (!list)
        return rows;
    const int last = list->Model()->columnCount() - 1;
    for (int row = 0; row < list->RowCount(); ++row) {
        const QRect cells =
            list->visualRect(list->Model()->index(row, 0)).united(list->visualRect(list->Model()->index(row, last)));
        rows << (QRect(list->viewport()->mapToGlobal(cells.topLeft()), cells.size()) &
                 QRect(list->viewport()->mapToGlobal(QPoint(0, 0)), list->viewport()->size()));
    }
    return rows;
}

void addOperation(COutputBar* bar, int i)
{
    COperationRecord record;
    record.operationType = i % 4 == 0 ? 6 : 1;
    record.netId = QStringLiteral("A10000%1").arg(i, 2, 10, QLatin1Char('0'));
    record.userName = QStringLiteral("王小明");
    record.amount = 1000 * i;
    record.remark = i % 4 == 0 ? QStringLiteral("A-%1").arg(i, 2, 10, QLatin1Char('0')) : QString();
    bar->OnOperationRecord(0, nomi::platform::LPARAM(&record));
}

// A window of the desk the outage is found in: the goods window (not modal)
// or a member dialog (modal), in the middle of the screen.
QDialog* windowOfTheDesk(QWidget* frame, bool modal, const QString& title)
{
    auto* window = new QDialog(frame);
    window->setWindowTitle(title);
    window->setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(new QLabel(title, window));
    layout->addStretch();
    layout->addWidget(new QPushButton(LoadTextOr((238u << 16) | 1u, QStringLiteral("确定")), window), 0,
                      Qt::AlignRight);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize size(std::min(560, screen.width() / 2), std::min(380, screen.height() / 2));
    window->setGeometry(QRect(screen.center() - QPoint(size.width() / 2, size.height() / 2), size));
    return window;
}

} // namespace

TEST(DatabaseNoticeOnTheDesk, BesideTheWindowItWasFoundInAndBackInTheMainWindowsCornerWhenItCloses)
{
    app();
    auto state = std::make_shared<FakeState>();
    nomi::core::setCashierState(state);
    shots::UseProgramLook();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        ASSERT_TRUE(shots::LoadLanguage(language));
        CMainFrame frame{MainFrameServices{}};
        COutputBar* bar = frame.CreateOutputBar();
        ASSERT_TRUE(bar);
        // The shift so far: seven operations in the output bar (the eighth
        // comes while the notice shows).
        for (int i = 1; i <= 7; ++i)
            addOperation(bar, i);
        frame.setGeometry(screen);
        frame.show();
        QApplication::setActiveWindow(&frame);
        // Its toolbars and lists laid out at the screen's width.
        waitFor([] { return false; }, 300);
        DatabaseNotice notice(&frame);
        notice.SetBackNoteTime(50);

        // Their captions in the language shown.
        struct Case {
            const char* name;
            bool modal;
            unsigned title;
            const char16_t* chinese;
        };
        const Case cases[] = {
            {"the goods window", false, 236u << 16, u"商品销售"},
            {"a member dialog", true, 162u << 16, u"充值退款"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            QDialog* window =
                windowOfTheDesk(&frame, c.modal, LoadTextOr(c.title, QString::fromUtf16(c.chinese)).trimmed());
            window->show();
            QApplication::setActiveWindow(window);
            ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == window; }));
            // The goods window has just told its sale in a balloon at its
            // button.
            auto* sale = new CPPToolTip(window); // the window's, as every balloon
            QRect saleBalloon;
            if (!c.modal) {
                sale->UseCashierLook();
                QWidget* button = window->findChild<QPushButton*>();
                sale->ShowCashierTip(QRect(button->mapToGlobal(QPoint(0, 0)), button->size()),
                                    LoadTextOr(607, QStringLiteral("购物成功!")), false,
                                    BalloonKeepClear::Of(window));
                saleBalloon = QRect(sale->Position(), sale->Window()->size());
            }
            // The outage is found while the window is open: told beside it.
            notice.StateChanged(CNomiDAL::DBReachable, CNomiDAL::DBUnreachable);
            QPointer<QMessageBox> box = notice.Box();
            ASSERT_TRUE(box);
            ASSERT_TRUE(waitFor([&] { return box->isVisible(); }));
            EXPECT_FALSE(box->frameGeometry().intersects(window->frameGeometry()));
            EXPECT_FALSE(box->frameGeometry().intersects(saleBalloon)) << "over the sale's balloon";
            for (const QRect& place : headersAndLane(frame, bar))
                EXPECT_FALSE(place.intersects(box->frameGeometry()))
                    << "over a header or the fast lane at " << place.x() << "," << place.y() << " " << place.width()
                    << "x" << place.height() << "; the box at " << box->frameGeometry().x() << ","
                    << box->frameGeometry().y() << " " << box->frameGeometry().width() << "x"
                    << box->frameGeometry().height();
            EXPECT_TRUE(screen.contains(box->frameGeometry()));
            saveDesk(QStringLiteral("desk-beside-%1").arg(c.modal ? QStringLiteral("dialog") : QStringLiteral("goods-window")),
                     language);

            // The window closes; the outage lasts.
            sale->HideTooltip();
            window->close();
            delete window;
            // The notice looks at the windows now and then: it has looked.
            waitFor([] { return false; }, 3 * DatabaseNotice::kLookMs);
            // Back on the main window, at its right side, over no row.
            const auto onTheRightOverNoRow = [&] {
                if (!box || !box->isVisible())
                    return false;
                const QRect at = box->frameGeometry();
                const QRect main = frame.frameGeometry().intersected(screen);
                if (!main.contains(at) || at.right() < main.right() - 24)
                    return false;
                for (const QRect& row : rowPlaces(bar) + headersAndLane(frame, bar))
                    if (row.intersects(at))
                        return false;
                return true;
            };
            ASSERT_TRUE(waitFor(onTheRightOverNoRow)) << box->frameGeometry().x() << "," << box->frameGeometry().y();
            EXPECT_EQ(box->parentWidget(), &frame);
            // A row comes while it shows: it moves off that one too.
            addOperation(bar, c.modal ? 9 : 8);
            EXPECT_TRUE(waitFor(onTheRightOverNoRow)) << box->frameGeometry().x() << "," << box->frameGeometry().y();
            EXPECT_GE(rowPlaces(bar).size(), 8);
            for (const QRect& text : rowTexts(bar))
                EXPECT_FALSE(text.intersects(box->frameGeometry()))
                    << "over a row's text at " << text.x() << "," << text.y();
            saveDesk(QStringLiteral("desk-after-%1").arg(c.modal ? QStringLiteral("dialog") : QStringLiteral("goods-window")),
                     language);
            // Closed by the cashier: the next outage shows it again.
            box->close();
            QCoreApplication::processEvents();
        }
        notice.StateChanged(CNomiDAL::DBUnreachable, CNomiDAL::DBReachable);
        EXPECT_TRUE(waitFor([&] { return !notice.Box(); }));
        frame.hide();
    }
    CStringContainer::GetInstance().Unload();
    nomi::core::setCashierState(nullptr);
}
