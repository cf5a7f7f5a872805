/*
 * Blocks the start-up until the update thread has ended, first silently, then with a small window
 * whose events it pumps itself. The window holds no logic of its own: its button sets a flag, and
 * the wait loop polls that flag and calls `stop`. Stopping does not end the wait, which goes on
 * until the thread is no longer running.
 */
#include "app/schemaupdatewindow.h"

#include "core/text/stringcontainer.h"
#include "platform/toolkit/thread.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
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
    // What waiting and starting now each mean, one line each, then what
    // starting now leaves out until the update is complete.
    m_offer = new QLabel(LoadTextOr(9705, QStringLiteral("更新已超过一分钟。\n"
                                                         "等待：更新完成后收银台自动打开，一切齐全。\n"
                                                         "现在启动：更新就此停止，正在进行的修改被撤销，收银台立即打开。\n"
                                                         "在更新完成之前，本版本的部分保护措施不起作用。\n"
                                                         "需要尚未添加部分的记录可能无法保存。\n"
                                                         "下次启动收银台时，更新会继续完成剩下的部分，可能还需要同样长的时间。")),
                         this);
    m_offer->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_offer->setWordWrap(false);
    // Hidden explicitly, as is the button below, so that showing the window does not show them;
    // IsOffering reads this state from the button.
    m_offer->hide();
    m_start = new QPushButton(LoadTextOr(9706, QStringLiteral("现在启动")), this);
    m_start->hide();
    // Sets the flag and nothing more; WaitForSchemaUpdate acts on it at its next pass.
    QObject::connect(m_start, &QPushButton::clicked, this, [this] { m_startWanted = true; });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->addWidget(text);
    layout->addWidget(m_offer);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_start);
    buttons->addStretch();
    layout->addLayout(buttons);
    setAttribute(Qt::WA_ShowWithoutActivating);
}

void SchemaUpdateWindow::OfferToStart()
{
    if (IsOffering())
        return;
    m_offer->show();
    m_start->show();
    adjustSize();
}

bool SchemaUpdateWindow::IsOffering() const
{
    // isHidden tells whether the button itself was hidden, whereas isVisible would also be false
    // while the window is not shown.
    return !m_start->isHidden();
}

void WaitForSchemaUpdate(CThread& update, std::chrono::milliseconds quiet, std::function<void()> stop,
                         std::chrono::milliseconds offerAfter, const std::function<void(SchemaUpdateWindow&)>& onWindow)
{
    const QDeadlineTimer moment(quiet);
    // Both times run from the start of the wait, not from the window's appearance, and the offer
    // cannot come before the window: with 700 and 60000 it is due at 60 s, with 700 and 100 at 700
    // ms.
    const QDeadlineTimer offer(std::max(quiet, offerAfter));
    while (update.IsRunning() && !moment.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::unique_ptr<SchemaUpdateWindow> window;
    // Widgets need a QApplication. Without one there is no window and no offer, and the loop below
    // just sleeps until the update ends.
    if (update.IsRunning() && qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        window = std::make_unique<SchemaUpdateWindow>();
        window->show();
    }
    // StartWanted stays true after the press, so this keeps `stop` from being called again on
    // later passes.
    bool stopped = false;
    while (update.IsRunning()) {
        if (window) {
            if (stop && !window->IsOffering() && offer.hasExpired()) {
                window->OfferToStart();
                // Now the cashier may press its button.
                window->setAttribute(Qt::WA_ShowWithoutActivating, false);
                window->activateWindow();
            }
            // The cashier's input only once there is something to press.
            QApplication::processEvents(window->IsOffering() ? QEventLoop::AllEvents
                                                             : QEventLoop::ExcludeUserInputEvents,
                                        50);
            if (onWindow)
                onWindow(*window);
            if (!stopped && window->StartWanted()) {
                stopped = true;
                // Disabled but not hidden, so IsOffering stays true and the loop goes on handling
                // user input.
                window->StartButton()->setEnabled(false);
                // Needs no check for an empty function: the button is shown to the cashier only if
                // `stop` is set.
                stop();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Reached on every path, also when the update ended within the quiet time; the window closes
    // after it, on return.
    update.Wait();
}

} // namespace nomi::app
