// The online-member view as the program makes it, on the X11 display of
// DISPLAY, for the caption-timer test: x11_member_view PERIOD_MS TITLE...
// The view's host lists the titles (lower-cased, as the net-bar
// configuration gives them) as the windows to close. The program shows a
// window of its own titled "Game Window", prints "ready <platform>
// <period>" with the period the view set, shortens the view's caption
// timer to PERIOD_MS, prints "own window closed" when its own window is
// asked to close, and ends when its standard input closes.

#include "terminals/localserver.h"
#include "terminals/views/activememberview.h"
#include "terminals/views/viewhost.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

class ListingHost : public nomi::terminals::MinimalViewHost {
public:
    QStringList titles;
    QString KillCaptions() const override { return titles.join(QLatin1Char('|')); }
};

class OwnWindow : public QWidget {
protected:
    void closeEvent(QCloseEvent* event) override
    {
        std::puts("own window closed");
        std::fflush(stdout);
        QWidget::closeEvent(event);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    QApplication application(argc, argv);
    // Its own window closing must not end it: the test ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    ListingHost host;
    for (int i = 2; i < argc; ++i)
        host.titles << QString::fromUtf8(argv[i]).toLower();
    nomi::terminals::SetViewHost(&host);
    auto server = std::make_unique<CLocalServer>();
    auto view = std::make_unique<CActiveMemberView>(server.get(), nullptr, false);

    OwnWindow own;
    own.setWindowTitle(QStringLiteral("Game Window"));
    own.resize(200, 100);
    own.show();

    std::printf("ready %s %d\n", qPrintable(QGuiApplication::platformName()), view->CaptionTimer().interval());
    std::fflush(stdout);
    view->CaptionTimer().setInterval(QString::fromLatin1(argv[1]).toInt());

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QApplication::quit();
    });
    QTimer::singleShot(30000, [] { QApplication::quit(); }); // never outlives the test
    const int result = QApplication::exec();
    view.reset();
    nomi::terminals::SetViewHost(nullptr);
    return result;
}
