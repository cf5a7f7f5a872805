#pragma once
// The X11 tests' fixture: a virtual display of the test's own (Xvfb on a
// free display number) and small titled windows of another process on it
// (x11_titled_window).

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace x11test {

// A line of a process's output, waited for at most five seconds.
inline QByteArray readLine(QProcess& p)
{
    QDeadlineTimer deadline(5000);
    while (!p.canReadLine() && !deadline.hasExpired())
        if (!p.waitForReadyRead(int(deadline.remainingTime())) && p.state() != QProcess::Running)
            break;
    return p.canReadLine() ? p.readLine().trimmed() : QByteArray();
}

struct TitledWindow {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    xcb_window_t id = 0;

    bool closedByDelete()
    {
        return process->waitForFinished(5000) && process->exitCode() == 0 &&
               process->readAllStandardOutput().contains("closed");
    }
    bool running() const { return process->state() == QProcess::Running; }
    ~TitledWindow()
    {
        process->kill();
        process->waitForFinished(5000);
    }
};

inline xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

class X11WindowClose : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo(QStringLiteral(NOMI_XVFB_PATH)).isExecutable())
            << "Xvfb is needed (package xvfb of scripts/packages.txt)";
        // The server picks a free display number and writes it when ready.
        xvfb.start(QStringLiteral(NOMI_XVFB_PATH),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("640x480x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        ASSERT_TRUE(xvfb.waitForStarted(5000));
        const QByteArray number = readLine(xvfb);
        ASSERT_FALSE(number.isEmpty()) << xvfb.readAllStandardError().toStdString();
        display = QStringLiteral(":") + QString::fromLatin1(number);
    }
    void TearDown() override
    {
        xvfb.terminate();
        if (!xvfb.waitForFinished(5000))
            xvfb.kill();
    }

    std::unique_ptr<TitledWindow> open(const QString& title, bool takesDelete = true)
    {
        auto window = std::make_unique<TitledWindow>();
        QStringList arguments{display, title};
        if (!takesDelete)
            arguments << QStringLiteral("nodelete");
        window->process->start(QStringLiteral(NOMI_TITLED_WINDOW), arguments);
        const QByteArray ready = readLine(*window->process);
        EXPECT_TRUE(ready.startsWith("ready ")) << title.toStdString();
        window->id = xcb_window_t(ready.mid(6).toUInt());
        return window;
    }

    QProcess xvfb;
    QString display;
};

} // namespace x11test
