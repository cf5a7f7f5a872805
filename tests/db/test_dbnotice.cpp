// The cashier's notice of the café database going away and coming back,
// on the offscreen platform: a DAL whose server refuses every connect tells
// its hook from whatever thread found the change, and the main window shows
// one box for the outage however many operations fail; the note of its
// return closes itself; the next outage shows the box again. Both boxes are
// drawn in Chinese and English (build/tests/screenshots/database).

#include "core/db/dblog.h"
#include "core/db/nomidal.h"
#include "mainwnd/databasenotice.h"
#include "shots.h"
#include "throwawayserver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QMessageBox>
#include <QTcpServer>
#include <QThread>
#include <QWidget>

#include <thread>

namespace {

int argc = 1;
char arg0[] = "db_notice";
char* argv[] = {arg0, nullptr};

QApplication& app()
{
    static QApplication* a = new QApplication(argc, argv);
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
        QCoreApplication::processEvents();
        shots::Check(notice.Box(), QStringLiteral("database"), QStringLiteral("away"), language);
        notice.StateChanged(CNomiDAL::DBUnreachable, CNomiDAL::DBReachable);
        QCoreApplication::processEvents();
        shots::Check(notice.Box(), QStringLiteral("database"), QStringLiteral("back"), language);
    }
}

} // namespace
