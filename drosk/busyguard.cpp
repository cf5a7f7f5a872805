#include "drosk/busyguard.h"

#include <QAbstractButton>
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
        watchWindow();
    } else {
        for (const QPointer<QWidget>& widget : std::as_const(m_watched)) {
            if (widget)
                widget->removeEventFilter(this);
        }
        m_watched.clear();
        m_window->unsetCursor();
    }
}

void CBusyGuard::watchWindow()
{
    // The window's own widgets only, never an application-wide filter: the
    // program holds objects of libraries built without type information
    // (the web view's inner items), on which no member may be called here.
    QList<QWidget*> widgets = m_window->findChildren<QWidget*>();
    widgets.prepend(m_window);
    for (QWidget* widget : std::as_const(widgets)) {
        QPointer<QWidget>& kept = m_watched[widget];
        if (kept == widget)
            continue;
        kept = widget;
        widget->installEventFilter(this);
    }
}

bool CBusyGuard::eventFilter(QObject* watched, QEvent* event)
{
    // `watched` is one of m_watched; it is used only as the widget kept
    // there, and only for input and the window's closing: other events
    // reach a widget in its destruction too.
    if (!m_watch->IsBusy())
        return false;
    // A widget made in the window meanwhile is watched as well (found
    // afresh: the child itself may still be under construction).
    if (event->type() == QEvent::ChildAdded) {
        watchWindow();
        return false;
    }
    if (watched == m_window && event->type() == QEvent::Close) {
        m_watch->Cancel();
        event->ignore();
        return true;
    }
    if (!isInput(event->type()))
        return false;
    QWidget* widget = m_watched.value(watched);
    // Input to a window of its own (a menu opened from the window) is not the
    // window's.
    if (widget == nullptr || (widget != m_window && !m_window->isAncestorOf(widget)))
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
