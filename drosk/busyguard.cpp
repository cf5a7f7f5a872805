#include "drosk/busyguard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProgressBar>
#include <QWidget>

namespace nomi::drosk {

namespace {

bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

} // namespace

CBusyGuard::CBusyGuard(QWidget* window, QAbstractButton* cancel, const QRect& barPlace)
    : QObject(window), m_window(window), m_cancel(cancel)
{
    m_bar = new QProgressBar(window);
    m_bar->setObjectName(QStringLiteral("busyBar"));
    m_bar->setRange(0, 0); // moving without an end
    m_bar->setTextVisible(false);
    m_bar->setGeometry(barPlace);
    m_bar->hide();
    m_watch = new PostWatch(this);
    connect(m_watch, &PostWatch::busyChanged, this, &CBusyGuard::busyChanged);
}

void CBusyGuard::busyChanged(bool busy)
{
    m_bar->setVisible(busy);
    if (busy) {
        m_bar->raise();
        m_window->setCursor(Qt::BusyCursor);
        qApp->installEventFilter(this);
    } else {
        qApp->removeEventFilter(this);
        m_window->unsetCursor();
    }
}

bool CBusyGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_watch->IsBusy() || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget == m_window && event->type() == QEvent::Close) {
        m_watch->Cancel();
        event->ignore();
        return true;
    }
    if (!isInput(event->type()) || (widget != m_window && !m_window->isAncestorOf(widget)))
        return false;
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        m_watch->Cancel();
    if (widget == m_cancel && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && m_cancel->rect().contains(
            static_cast<QMouseEvent*>(event)->position().toPoint()))
        m_watch->Cancel();
    return true;
}

} // namespace nomi::drosk
