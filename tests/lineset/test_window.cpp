// Lineset's window on the offscreen platform: its controls, a run through
// the button with the answers of a recording prompt, and the window taking
// no input (but repainting) while the run waits for the services.

#include "lineset/frmmain.h"
#include "lineset/texts.h"
#include "lineset_fixture.h"
#include "shots.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <condition_variable>
#include <mutex>

using namespace lineset_test;
using nomi::lineset::frmMain;

namespace {
// QApplication keeps references to argc and argv, so they must live as long as it does; locals of
// a function would not.
int argc = 1;
char name[] = "test_lineset_window";
char* argv[] = {name, nullptr};
// A process can have only one QApplication, so the tests share this one. It is built at the first
// call, which is why each test calls app() before it makes a widget.
QApplication& app()
{
    static QApplication application(argc, argv);
    return application;
}
} // namespace

TEST(LinesetWindow, ControlsAsDesigned)
{
    app();
    SystemRoot root;
    RecordingPrompt prompt;
    frmMain window(root.places, root.services, prompt);
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("修改Mirrowen数据库端口"));
    // 388 x 185, wider when the tip's first clause needs it.
    EXPECT_GE(window.width(), 388);
    EXPECT_EQ(window.height(), 185);
    // The tip's first line ends at its comma, not inside a word ("端口").
    {
        const QString tip = window.Label2->text();
        const qsizetype comma = tip.indexOf(u'，');
        // Without a comma the texts measured below would mean nothing, so the test stops here.
        ASSERT_GT(comma, 0);
        const QFontMetrics metrics(window.Label2->font());
        // The label has room for the clause with its comma but not for one character more, so the
        // line has to break right after the comma.
        EXPECT_GE(window.Label2->width(), metrics.horizontalAdvance(tip.left(comma + 1)));
        EXPECT_LT(window.Label2->width(), metrics.horizontalAdvance(tip.left(comma + 2)));
    }
    EXPECT_EQ(window.Label1->text(), QStringLiteral("请输入新端口号："));
    EXPECT_TRUE(window.Label1->alignment() & Qt::AlignRight);
    EXPECT_TRUE(window.Label2->text().startsWith(QStringLiteral("提示：当Mirrowen数据库服务器")));
    EXPECT_TRUE(window.Label2->font().bold());
    EXPECT_EQ(window.Label2->font().pointSizeF(), 12.0);
    EXPECT_EQ(window.txtPort->text(), QStringLiteral("3308"));
    // 15.75 is exact in binary, so the comparison needs no tolerance.
    EXPECT_EQ(window.txtPort->font().pointSizeF(), 15.75);
    EXPECT_EQ(window.txtPort->alignment(), Qt::AlignCenter);
    EXPECT_EQ(window.cmdOK->text(), QStringLiteral("执行修改"));
    // Nothing overlaps.
    const QList<QWidget*> controls{window.Label2, window.Label1, window.txtPort, window.cmdOK};
    // geometry() is relative to the parent widget; the controls can be compared with each other
    // and with the window's own rectangle because they share that origin.
    for (QWidget* a : controls) {
        EXPECT_TRUE(window.rect().contains(a->geometry())) << a->objectName().toStdString();
        for (QWidget* b : controls)
            if (a != b)
                EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                    << a->objectName().toStdString() << " " << b->objectName().toStdString();
    }
    shots::Check(&window, QStringLiteral("lineset"), QStringLiteral("frmMain"), shots::Chinese);
}

TEST(LinesetWindow, English)
{
    app();
    SystemRoot root;
    RecordingPrompt prompt;
    // The language is a global setting that is read while the window is built. It is set back at
    // once, so the tests that follow get Chinese even if a check below fails, and the window keeps
    // its English texts.
    nomi::lineset::setTextLanguage(nomi::lineset::Language::English);
    frmMain window(root.places, root.services, prompt);
    nomi::lineset::setTextLanguage(nomi::lineset::Language::Chinese);
    window.show();
    EXPECT_EQ(window.size(), QSize(388, 185));
    EXPECT_EQ(window.cmdOK->text(), QStringLiteral("Change"));
    shots::Check(&window, QStringLiteral("lineset"), QStringLiteral("frmMain"), shots::English);
}

TEST(LinesetWindow, RunTakesNoInputButRepaints)
{
    app();
    // A database service whose stop waits until the test lets it go.
    class Gate final : public nomi::platform::IServiceControl {
    public:
        explicit Gate(nomi::platform::IServiceControl& inner) : m(inner) {}
        std::optional<QString> programPath(const QString& s) override { return m.programPath(s); }
        nomi::platform::ServiceState state(const QString& s) override { return m.state(s); }
        // Holds the calling thread until release(). The run must therefore make this call off the
        // window's thread: otherwise the timer that opens the gate could never fire and the test
        // would hang.
        bool requestStop(const QString& s) override
        {
            std::unique_lock lock(mutex);
            // The condition is checked before and after each wait, so a release that came first is
            // not missed and a chance wake-up does not let the stop through.
            opened.wait(lock, [this] { return open; });
            return m.requestStop(s);
        }
        bool start(const QString& s) override { return m.start(s); }
        void release()
        {
            std::lock_guard lock(mutex);
            open = true;
            opened.notify_all();
        }
        nomi::platform::IServiceControl& m;
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    SystemRoot root;
    root.addService(QStringLiteral("RuvoDB"), root.path("db/bin/mysqld-nt"));
    Gate services(root.services);
    RecordingPrompt prompt;
    frmMain window(root.places, services, prompt);
    window.show();

    window.txtPort->setText(QStringLiteral("1023"));
    // A refused port ends with its message and starts no run, so the gate is not reached and the
    // window is ready for the second click.
    window.cmdOK->click();
    EXPECT_EQ(prompt.messages, QStringList{QStringLiteral("端口号必须在1024-65535之间")});

    bool sawRunning = false;
    // Queued before the click, so that it fires in the event loop that runs while the click waits
    // for the services. It may use the test's locals by reference because the click does not
    // return before the run is over.
    QTimer::singleShot(0, &window, [&] {
        // Kept in a variable and checked after the click, so that a timer that never fired fails
        // the test as well.
        sawRunning = window.running() && !window.isEnabled() && !window.cmdOK->isEnabled();
        EXPECT_FALSE(window.grab().isNull());
        window.close();  // refused while the run goes
        EXPECT_TRUE(window.isVisible());
        // Must come last: once the gate is open the run can end, and the checks above need it to
        // be still going.
        services.release();
    });
    window.txtPort->setText(QStringLiteral(" 4000 "));
    // Returns only when the run is finished, so the message and the calls can be checked below
    // without waiting.
    window.cmdOK->click();
    EXPECT_TRUE(sawRunning);
    EXPECT_TRUE(window.isEnabled());
    ASSERT_EQ(prompt.messages.size(), 2);
    EXPECT_EQ(prompt.messages[1], QStringLiteral("修改odbc netbar端口完成\r\n修改odbc localnetbar端口完成\r\n"
                                                 "修改ruvodb数据库端口完成\r\ntomcat5服务不存在\r\n"));
    EXPECT_EQ(root.calls(), QStringLiteral("RuvoDB:stop;RuvoDB:start;"));
}
