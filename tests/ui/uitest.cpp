/*
 * Lets UI tests drive widgets and dialogs while the Qt event loop keeps turning. Call ensureApp
 * first, since the timer and the waits depend on an application object. Both container loaders
 * fill the one CStringContainer instance, so tests in a process share what was loaded.
 */
#include "uitest.h"

#include "platform/text/codepage.h"
#include "core/text/stringcontainer.h"

#include "../support/programapplication.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>

namespace uitest {

void ensureApp() {
    if (QApplication::instance() != nullptr)
        return;
    // Qt keeps references to argc and argv, so they are static and outlive this call.
    static int argc = 1;
    static char name[] = "ui_test";
    static char* argv[] = {name, nullptr};
    new testsupport::ProgramApplication(argc, argv);
}

bool loadContainer(const QStringList& lines) {
    static QTemporaryDir dir;
    static int serial = 0;
    // The serial gives each call its own file: c1.grc, then c2.grc.
    const QString path = dir.filePath(QStringLiteral("c%1.grc").arg(++serial));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const QString& line : lines)
        file.write(nomi::platform::toAnsi(line) + QByteArrayLiteral("\r\n"));
    file.close();
    return CStringContainer::GetInstance().Load(QStringLiteral(TEXTBANK_LIBRARY), path);
}

bool loadStagedContainer(const QString& fileName) {
    return CStringContainer::GetInstance().Load(QStringLiteral(TEXTBANK_LIBRARY),
                                                QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/") + fileName);
}

// Arm this before opening the dialog: a blocking exec() runs its own event loop, where the timer
// still fires.
void whenModalShows(std::function<void(QWidget*)> action) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible())
            return;
        // Stopped before the action, which may itself run events and would otherwise be entered
        // again.
        timer->stop();
        timer->deleteLater();
        action(modal);
    });
    timer->start();
}

bool waitFor(const std::function<bool()>& predicate) {
    QElapsedTimer clock;
    clock.start();
    while (!predicate()) {
        if (clock.elapsed() > 2000)
            return false;
        QTest::qWait(5);
    }
    return true;
}

} // namespace uitest
