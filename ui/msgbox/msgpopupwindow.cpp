/*
 * Shows a small frameless notice with a text, a link button and a copy menu. Create builds the
 * children, wraps the text at the fixed size, shows the window at once or sliding, and may start a
 * timer that closes it. The close button, Escape and the timer all end in close(), which also
 * deletes the object, so it must be made with new and not be used afterwards. A click on the link
 * only posts a command to the main window and leaves the notice open.
 */
#include "ui/msgbox/msgpopupwindow.h"

#include "ui/base/linebreaks.h"

#include "ui/base/appservices.h"
#include "ui/base/guifont.h"
#include "core/text/stringcontainer.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QWindow>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace nomi::ui;

CMsgPopupWindow::CMsgPopupWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_DeleteOnClose);
    // Keeps the notice from taking the keyboard focus from the window in use when it appears.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowOpacity(1.0); // opaque
}

CMsgPopupWindow::~CMsgPopupWindow() = default;

// Call it once for each object, as it adds the children and the layout anew. The parent and menu
// arguments are ignored, and position (-1, -1) asks for the corner of the screen.
bool CMsgPopupWindow::Create(QWidget*, CBCGPPopupWndParams& params, QMenu*, QPoint position) {
    m_strText = params.m_strText;
    // This writes into the caller's params; the link button below takes its caption from here.
    params.m_strURL = LoadText(IDS_REPLY_LINK);

    m_menu = new QMenu(this);
    QAction* copy = m_menu->addAction(LoadText(ID_COPY_MESSAGE));
    copy->setData(static_cast<int>(ID_COPY_MESSAGE));
    connect(copy, &QAction::triggered, this, &CMsgPopupWindow::OnCopyMessage);

    setObjectName(QStringLiteral("msgPopup"));
    setAttribute(Qt::WA_StyledBackground); // a plain widget draws its sheet's background and border only so
    setStyleSheet(QStringLiteral("#msgPopup { background: #f4f7fc; border: 1px solid #7a96c2; }"));

    auto* close = new QToolButton(this);
    close->setText(QStringLiteral("×"));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &QWidget::close);
    m_close = close;

    m_textLabel = new QLabel(m_strText, this);
    m_textLabel->setTextFormat(Qt::PlainText);
    m_textLabel->setWordWrap(true);
    m_textLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_link = new QPushButton(params.m_strURL, this);
    m_link->setFlat(true);
    m_link->setCursor(Qt::PointingHandCursor);
    m_link->setStyleSheet(QStringLiteral("QPushButton { color: blue; text-decoration: underline; border: none; padding: 1px 6px; }"));
    // Copied by value, because the click comes after Create has returned and params may be gone.
    const UINT command = params.m_nURLCmdID;
    connect(m_link, &QPushButton::clicked, this, [this, command] { OnClickLinkButton(command); });

    auto* top = new QHBoxLayout;
    top->addStretch();
    top->addWidget(close);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(m_link);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 4, 10, 8);
    layout->addLayout(top);
    layout->addWidget(m_textLabel, 1);
    layout->addLayout(bottom);
    setFixedSize(280, 140);
    // The notice's text wraps by the desk's one rule at the width it has.
    layout->activate();
    nomi::ui::WrapByTheRule(m_textLabel);

    // Place it: the given point, or the lower right corner of the screen.
    QPoint target = position;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // On an area of 1920 x 1040 at the origin, right() is 1919 and bottom() 1039, so the 280 x 140
    // notice goes to (1637, 897).
    if (position == QPoint(-1, -1))
        target = QPoint(area.right() - width() - 2, area.bottom() - height() - 2);

    if (m_animationMs > 0) {
        // Slide up from the bottom edge.
        move(target.x(), area.bottom());
        show();
        auto* slide = new QPropertyAnimation(this, "pos", this);
        slide->setDuration(m_animationMs);
        slide->setStartValue(QPoint(target.x(), area.bottom()));
        slide->setEndValue(target);
        // The animation deletes itself at its end; as a child of the window it also goes when the
        // notice is closed in mid-slide.
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        move(target);
        show();
    }

    if (m_autoCloseMs > 0) {
        m_closeTimer = new QTimer(this);
        m_closeTimer->setSingleShot(true);
        connect(m_closeTimer, &QTimer::timeout, this, &QWidget::close);
        // The time counts from the start of the slide, not from its end. The timer is a child too,
        // so closing by hand disposes of it.
        m_closeTimer->start(m_autoCloseMs);
    }
    return true;
}

bool CMsgPopupWindow::OnClickLinkButton(UINT commandId) {
    appServices().PostToMainWindow(WM_APP_REPLY_LINK, commandId, 0);
    return true;
}

// Takes the text as Create received it, not what the label holds after wrapping.
void CMsgPopupWindow::OnCopyMessage() { CopyTextToClipboard(m_strText); }

void CMsgPopupWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool CMsgPopupWindow::event(QEvent* event) {
    // A modal dialog up at the desk would lock every other window, this
    // notice too: it joins the dialog (as a window that belongs to it, not a
    // child it owns), so that its close box and link still take clicks.
    if (event->type() == QEvent::WindowBlocked && windowHandle() != nullptr)
        if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal->windowHandle() != nullptr)
            windowHandle()->setTransientParent(modal->windowHandle());
    return QWidget::event(event);
}

void CMsgPopupWindow::contextMenuEvent(QContextMenuEvent* event) {
    // The menu exists only after Create. popup() returns at once, and the chosen action arrives
    // later through its triggered signal.
    if (m_menu != nullptr)
        m_menu->popup(event->globalPos());
}
