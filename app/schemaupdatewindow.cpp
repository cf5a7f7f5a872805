#include "app/schemaupdatewindow.h"

#include "core/text/stringcontainer.h"
#include "platform/toolkit/thread.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QVBoxLayout>

#include <memory>
#include <thread>

namespace nomi::app {

SchemaUpdateWindow::SchemaUpdateWindow() : QWidget(nullptr, Qt::SplashScreen | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("Nomi"));
    auto* text = new QLabel(LoadTextOr(9837, QStringLiteral("正在更新本地数据库，请稍候……\n新版本第一次启动时，这可能需要几分钟。")),
                            this);
    text->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->addWidget(text);
    setAttribute(Qt::WA_ShowWithoutActivating);
}

void WaitForSchemaUpdate(CThread& update, std::chrono::milliseconds quiet)
{
    const QDeadlineTimer moment(quiet);
    while (update.IsRunning() && !moment.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::unique_ptr<SchemaUpdateWindow> window;
    if (update.IsRunning() && qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        window = std::make_unique<SchemaUpdateWindow>();
        window->show();
    }
    while (update.IsRunning()) {
        if (window)
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    update.Wait();
}

} // namespace nomi::app
