#include "mainwnd/fastlane/fastlanebar.h"

#include "core/text/stringcontainer.h"
#include "mainwnd/fastlane/dlgnomifastlane.h"
#include "ui/base/controlid.h"
#include "ui/web/webview.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace nomi::mainwnd {

namespace {

// Widgets that take typed characters themselves (edits, buttons, pages).
bool takesCharacters(const QWidget* w)
{
    for (; w; w = w->parentWidget()) {
        if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
            qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
            qobject_cast<const QAbstractButton*>(w) || qobject_cast<const nomi::ui::WebView*>(w))
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}

} // namespace

CFastlaneBar::CFastlaneBar(QWidget* frame, IFastlaneHost* host) : QToolBar(frame), m_host(host)
{
    setObjectName(QStringLiteral("FastlaneBar"));
    nomi::ui::setControlId(this, kControlId);
    setWindowTitle(LoadTextOr(135, QStringLiteral("便捷通道")));
    setIconSize(QSize(16, 16));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    ResetToolbar();
    qApp->installEventFilter(this);
}

CFastlaneBar::~CFastlaneBar()
{
    // The thread's texts are queued to this bar: it ends before the bar.
    m_ticker.Stop();
}

void CFastlaneBar::ResetToolbar()
{
    if (m_action) {
        removeAction(m_action);
        delete m_action.data();
    }
    delete m_window.data();
    auto* window = new CDlgNomiFastlane(this, m_host);
    window->setProperty("commandId", kButtonCommand);
    m_window = window;
    m_action = addWidget(window);
}

void CFastlaneBar::StartTicker(CTickerThread::Fetch fetch)
{
    if (!m_window)
        return;
    m_ticker.Start(std::move(fetch), [this](const QString& text) {
        // From the ticker thread: the text goes to whichever window the bar
        // hosts when the call runs (a reset may have replaced it).
        QMetaObject::invokeMethod(
            this,
            [this, text] {
                if (CDlgNomiFastlane* window = GetFastlaneWindow())
                    window->OnNewTickerText(text);
            },
            Qt::QueuedConnection);
    });
}

bool CFastlaneBar::RedirectKey(QObject* target, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !m_window)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    if (text.isEmpty() || !text.at(0).isPrint() || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        return false;
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    QComboBox* box = m_window->CommandBox();
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == box || box->isAncestorOf(focus)))
        return false;
    // A modal dialog is open, or a pop-up (a date picker's calendar, a
    // list) takes the keys.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget() || !window()->isEnabled())
        return false;
    // The control with the focus takes characters itself (a date picker
    // whose part got the key, an edit), whatever object the key reached.
    if (focus && focus->window() == window() && takesCharacters(focus))
        return false;
    auto* widget = qobject_cast<QWidget*>(target);
    if (!widget || widget->window() != window() || takesCharacters(widget))
        return false;
    box->setFocus(Qt::OtherFocusReason);
    QCoreApplication::postEvent(box->lineEdit(), new QKeyEvent(QEvent::KeyPress, key->key(), key->modifiers(), text,
                                                                key->isAutoRepeat(), ushort(key->count())));
    return true;
}

bool CFastlaneBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && RedirectKey(watched, event))
        return true;
    return QToolBar::eventFilter(watched, event);
}

} // namespace nomi::mainwnd
