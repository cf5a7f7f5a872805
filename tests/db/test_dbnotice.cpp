// The cashier's notice of the café database going away and coming back,
// on the offscreen platform: a DAL whose server refuses every connect tells
// its hook from whatever thread found the change, and the main window shows
// one box for the outage however many operations fail; the note of its
// return closes itself; the next outage shows the box again. A server that
// refuses the desk for how it is set up is told as such, with its reason;
// the box waits for a modal message box to close and opens as a modal
// dialog's own, beside it; it outlives that dialog and stays readable over
// the next one. The boxes are drawn in Chinese and English
// (build/tests/screenshots/database).

#include "core/db/dblog.h"
#include "core/db/nomidal.h"
#include "mainwnd/databasenotice.h"
#include "shots.h"
#include "throwawayserver.h"

#include <gtest/gtest.h>

#include "../support/programapplication.h"
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QPushButton>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QMessageBox>
#include <QTcpServer>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <thread>

namespace {

int argc = 1;
char arg0[] = "db_notice";
char* argv[] = {arg0, nullptr};

QApplication& app()
{
    static QApplication* a = new testsupport::ProgramApplication(argc, argv);
    return *a;
}

// A loopback port nothing listens on: every connect is refused at once.
QString refusedConnection()
{
    quint16 port = 0;
    {
        QTcpServer server;
        if (server.listen(QHostAddress::LocalHost, 0))
            port = server.serverPort();
    }
    return QStringLiteral("DRIVER=%1;SERVER=127.0.0.1;PORT=%2;USER=nobody;").arg(dbtest::driverPath()).arg(port);
}

int boxesOf(QWidget& frame)
{
    int shown = 0;
    for (QMessageBox* box : frame.findChildren<QMessageBox*>())
        shown += box->isVisible() ? 1 : 0;
    return shown;
}

bool waitFor(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    return done();
}

TEST(DatabaseNotice, OneBoxPerOutageTheReturnNotedAndTheNextOutageToldAgain)
{
    app();
    nomi::core::setDbLogSink([](const QString&, quint32) {});
    QWidget frame;
    frame.setWindowTitle(QStringLiteral("Nomi"));
    frame.resize(800, 600);
    frame.show();

    CNomiDAL dal(refusedConnection());
    dal.SetLoginTimeout(2);
    nomi::mainwnd::DatabaseNotice* notice = nomi::mainwnd::InstallDatabaseNotice(&frame, dal);
    notice->SetBackNoteTime(50);

    // The first failure on a worker thread, the next ones on this one.
    std::thread([&dal] { EXPECT_FALSE(dal.ExecuteSQL(QStringLiteral("select 1"))); }).join();
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(dal.ExecuteSQL(QStringLiteral("select 1")));
    ASSERT_TRUE(waitFor([&] { return notice->Box() && notice->Box()->isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(boxesOf(frame), 1);
    EXPECT_EQ(notice->Box()->icon(), QMessageBox::Warning);
    EXPECT_TRUE(notice->Box()->text().contains(QStringLiteral("本地数据库没有响应")));
    EXPECT_FALSE(notice->Box()->isModal());

    // Closed by the cashier: the same outage shows nothing more.
    notice->Box()->close();
    EXPECT_FALSE(dal.ExecuteSQL(QStringLiteral("select 1")));
    waitFor([] { return false; }, 200);
    EXPECT_EQ(boxesOf(frame), 0);

    // Back: a note that closes itself.
    notice->StateChanged(CNomiDAL::DBUnreachable, CNomiDAL::DBReachable);
    ASSERT_TRUE(notice->Box());
    EXPECT_EQ(notice->Box()->icon(), QMessageBox::Information);
    EXPECT_TRUE(waitFor([&] { return boxesOf(frame) == 0; }, 5000));

    // The next outage is told again.
    notice->StateChanged(CNomiDAL::DBReachable, CNomiDAL::DBUnreachable);
    ASSERT_TRUE(notice->Box());
    EXPECT_EQ(boxesOf(frame), 1);

    nomi::mainwnd::UninstallDatabaseNotice(dal);
    nomi::core::setDbLogSink({});
}

TEST(DatabaseNotice, ASetUpFaultIsToldWithTheServersReasonAndNotAsAServerThatDoesNotAnswer)
{
    app();
    QWidget frame;
    frame.show();
    nomi::mainwnd::DatabaseNotice notice(&frame);
    const QString denied = QStringLiteral("[1045] Access denied for user 'nomi'@'localhost' (using password: YES)");
    const QString notAnswering = QStringLiteral("本地数据库没有响应");
    const QString setUpWrongly = QStringLiteral("本地数据库设置有误");

    // The DAL's state as the hook gives it: the state, the outage's kind
    // and the server's reason; a change of kind or reason during an
    // outage comes as (away, away).
    struct Step {
        const char* name;
        int before, now, kind;
        QString reason;
        QString says, saysNot;
    };
    const Step steps[] = {
        {"a server that does not answer", CNomiDAL::DBReachable, CNomiDAL::DBUnreachable, CNomiDAL::Unreachable, {},
         notAnswering, setUpWrongly},
        {"the server answers and refuses the password", CNomiDAL::DBUnreachable, CNomiDAL::DBUnreachable,
         CNomiDAL::MisSet, denied, setUpWrongly, notAnswering},
        {"the server stops answering again", CNomiDAL::DBUnreachable, CNomiDAL::DBUnreachable, CNomiDAL::Unreachable,
         {}, notAnswering, setUpWrongly},
        {"refused at the first use", CNomiDAL::DBNotProbed, CNomiDAL::DBUnreachable, CNomiDAL::MisSet,
         QStringLiteral("[1049] Unknown database 'netbar'"), QStringLiteral("Unknown database 'netbar'"), notAnswering},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        notice.StateChanged(step.before, step.now, step.kind, step.reason);
        ASSERT_TRUE(notice.Box());
        EXPECT_TRUE(notice.Box()->isVisible());
        EXPECT_EQ(boxesOf(frame), 1);
        EXPECT_TRUE(notice.Box()->text().contains(step.says)) << notice.Box()->text().toStdString();
        EXPECT_FALSE(notice.Box()->text().contains(step.saysNot)) << notice.Box()->text().toStdString();
        if (!step.reason.isEmpty()) {
            EXPECT_TRUE(notice.Box()->text().contains(step.reason)) << notice.Box()->text().toStdString();
            EXPECT_TRUE(notice.Box()->text().contains(setUpWrongly)) << notice.Box()->text().toStdString();
        }
    }
}

TEST(DatabaseNotice, TheBoxWaitsForAModalMessageBoxAndOpensAsAModalDialogsOwn)
{
    app();
    QWidget frame;
    frame.show();
    nomi::mainwnd::DatabaseNotice notice(&frame);

    // A sale's own box is open: the notice does not cover it.
    auto* saleBox = new QMessageBox(QMessageBox::Information, QString(), QStringLiteral("销售成功"), QMessageBox::Ok,
                                    &frame);
    saleBox->setAttribute(Qt::WA_DeleteOnClose);
    saleBox->setWindowModality(Qt::ApplicationModal);
    saleBox->show();
    ASSERT_EQ(QApplication::activeModalWidget(), saleBox);
    notice.StateChanged(CNomiDAL::DBReachable, CNomiDAL::DBUnreachable);
    waitFor([] { return false; }, 500);
    EXPECT_TRUE(notice.Waiting());
    EXPECT_FALSE(notice.Box() && notice.Box()->isVisible());

    // Closed: the notice comes, over the main window.
    saleBox->close();
    ASSERT_TRUE(waitFor([&] { return notice.Box() && notice.Box()->isVisible(); }, 5000));
    EXPECT_FALSE(notice.Waiting());
    EXPECT_EQ(notice.Box()->parentWidget(), &frame);
    EXPECT_TRUE(notice.Box()->text().contains(QStringLiteral("本地数据库没有响应")));
    notice.Box()->close();

    // An outage that ends while a box is open leaves nothing to say.
    auto* another = new QMessageBox(QMessageBox::Information, QString(), QStringLiteral("交班成功"), QMessageBox::Ok,
                                    &frame);
    another->setAttribute(Qt::WA_DeleteOnClose);
    another->setWindowModality(Qt::ApplicationModal);
    another->show();
    notice.StateChanged(CNomiDAL::DBReachable, CNomiDAL::DBUnreachable);
    notice.StateChanged(CNomiDAL::DBUnreachable, CNomiDAL::DBReachable);
    another->close();
    waitFor([] { return false; }, 500);
    EXPECT_FALSE(notice.Waiting());
    EXPECT_EQ(boxesOf(frame), 0);

    // A modal dialog that is not a message box (a credit dialog): the box
    // is that dialog's own, where the cashier can read and close it.
    QDialog dialog(&frame);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
    notice.StateChanged(CNomiDAL::DBReachable, CNomiDAL::DBUnreachable);
    ASSERT_TRUE(notice.Box());
    EXPECT_TRUE(notice.Box()->isVisible());
    EXPECT_EQ(notice.Box()->parentWidget(), &dialog);
    dialog.close();
}

// The windows shown now drawn where they are on the screen, the way the
// cashier sees them (build/tests/screenshots/database/<name>-<lang>.png).
void saveDesk(const QString& name, shots::Language language)
{
    QImage desk(QGuiApplication::primaryScreen()->size(), QImage::Format_RGB32);
    desk.fill(Qt::darkCyan);
    QPainter painter(&desk);
    // Parents before the windows that belong to them.
    QList<QWidget*> windows;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            windows << window;
    auto depth = [](const QWidget* w) {
        int d = 0;
        for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            ++d;
        return d;
    };
    std::stable_sort(windows.begin(), windows.end(),
                     [&](const QWidget* a, const QWidget* b) { return depth(a) < depth(b); });
    painter.setPen(Qt::black);
    for (QWidget* window : windows) {
        painter.drawPixmap(window->geometry().topLeft(), window->grab());
        painter.drawRect(window->geometry().adjusted(0, 0, -1, -1));
    }
    painter.end();
    desk.save(shots::folder(QStringLiteral("database")) + u'/' + name + u'-' + shots::tag(language)
              + QStringLiteral(".png"));
}

// A dialog of the given place and size, modal as the program's are.
QDialog* dialogAt(QWidget* parent, const QRect& place, const QString& title)
{
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::ApplicationModal);
    auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->move(place.width() - 100, place.height() - 40);
    dialog->setGeometry(place);
    return dialog;
}

TEST(DatabaseNotice, AFaultFoundInADialogIsToldBesideItAndStaysOnceItClosesAboveTheNextOne)
{
    app();
    shots::UseProgramLook();
    ASSERT_TRUE(shots::LoadLanguage(shots::Chinese));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QString denied = QStringLiteral("[1045] Access denied for user 'nomi'@'localhost' (using password: YES)");
    struct Case {
        const char* name;
        int kind;
        QString reason, says;
    };
    const Case cases[] = {
        {"the server does not answer", CNomiDAL::Unreachable, {}, QStringLiteral("本地数据库没有响应")},
        {"a changed password", CNomiDAL::MisSet, denied, QStringLiteral("本地数据库设置有误")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget frame;
        frame.setWindowTitle(QStringLiteral("Nomi"));
        frame.setGeometry(screen);
        frame.show();
        nomi::mainwnd::DatabaseNotice notice(&frame);
        QPointer<QMessageBox> box;

        // A credit dialog in its modal loop finds the fault; it closes and
        // goes, as the program's dialogs do after DoModal.
        {
            QDialog* credit = dialogAt(&frame, QRect(screen.topLeft() + QPoint(20, 40), QSize(240, 180)),
                                       QStringLiteral("充值"));
            QRect besideCredit;
            QTimer::singleShot(0, credit, [&] {
                notice.StateChanged(CNomiDAL::DBReachable, CNomiDAL::DBUnreachable, c.kind, c.reason);
                box = notice.Box();
                if (!box)
                    return credit->reject();
                // Its own, so that it takes clicks, and beside it.
                EXPECT_EQ(box->parentWidget(), credit);
                EXPECT_TRUE(box->isVisible());
                besideCredit = box->frameGeometry();
                EXPECT_FALSE(besideCredit.intersects(credit->frameGeometry()))
                    << besideCredit.x() << "," << besideCredit.y() << " " << besideCredit.width() << "x"
                    << besideCredit.height();
                EXPECT_TRUE(screen.contains(besideCredit));
                if (c.kind == CNomiDAL::Unreachable)
                    saveDesk(QStringLiteral("beside-dialog"), shots::Chinese);
                credit->accept();
            });
            credit->exec();
            delete credit;
        }
        QCoreApplication::processEvents();

        // The outage lasts: the box stays, the main window's now, with the
        // same words, within the screen.
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->parentWidget(), &frame);
        EXPECT_TRUE(box->text().contains(c.says)) << box->text().toStdString();
        if (!c.reason.isEmpty())
            EXPECT_TRUE(box->text().contains(c.reason)) << box->text().toStdString();
        EXPECT_TRUE(screen.contains(box->frameGeometry()));
        EXPECT_EQ(notice.Box(), box.data());

        // A window that opens after it (the login after a hand-over, over
        // the main window's middle) leaves it readable and clickable: the
        // box is that window's and beside it.
        QDialog* login = dialogAt(&frame, QRect(screen.center() - QPoint(100, 60), QSize(200, 120)),
                                  QStringLiteral("收银台登录"));
        login->show();
        ASSERT_TRUE(waitFor([&] { return box && box->parentWidget() == login; }, 5000));
        EXPECT_TRUE(box->isVisible());
        EXPECT_FALSE(box->frameGeometry().intersects(login->frameGeometry()));
        EXPECT_TRUE(screen.contains(box->frameGeometry()));
        if (c.kind == CNomiDAL::MisSet)
            saveDesk(QStringLiteral("beside-login"), shots::Chinese);
        login->close();
        delete login;
        QCoreApplication::processEvents();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->parentWidget(), &frame);
        EXPECT_TRUE(box->isVisible());

        // Until the database answers again.
        notice.SetBackNoteTime(50);
        notice.StateChanged(CNomiDAL::DBUnreachable, CNomiDAL::DBReachable);
        EXPECT_TRUE(box->text().contains(QStringLiteral("本地数据库已恢复响应")));
        EXPECT_TRUE(waitFor([&] { return !box; }, 5000));
    }
}

TEST(DatabaseNotice, BoxesInChineseAndEnglish)
{
    app();
    shots::UseProgramLook();
    for (shots::Language language : {shots::Chinese, shots::English}) {
        ASSERT_TRUE(shots::LoadLanguage(language));
        QWidget frame;
        frame.setWindowTitle(QStringLiteral("Nomi"));
        frame.show();
        nomi::mainwnd::DatabaseNotice notice(&frame);
        notice.SetBackNoteTime(60000);
        notice.StateChanged(CNomiDAL::DBReachable, CNomiDAL::DBUnreachable);
        ASSERT_TRUE(notice.Box());
        // The button's text is the text bank's, as every other box's.
        EXPECT_EQ(notice.Box()->button(QMessageBox::Ok)->text(),
                  language == shots::Chinese ? QStringLiteral("确定") : QStringLiteral("OK"));
        QCoreApplication::processEvents();
        shots::Check(notice.Box(), QStringLiteral("database"), QStringLiteral("away"), language);
        notice.StateChanged(CNomiDAL::DBUnreachable, CNomiDAL::DBUnreachable, CNomiDAL::MisSet,
                            QStringLiteral("[1045] Access denied for user 'nomi'@'localhost' (using password: YES)"));
        QCoreApplication::processEvents();
        shots::Check(notice.Box(), QStringLiteral("database"), QStringLiteral("misset"), language);
        notice.StateChanged(CNomiDAL::DBUnreachable, CNomiDAL::DBReachable);
        QCoreApplication::processEvents();
        shots::Check(notice.Box(), QStringLiteral("database"), QStringLiteral("back"), language);
    }
}

} // namespace
