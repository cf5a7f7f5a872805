#include "ui/controls/nofocuslinkbutton.h"

#include <QApplication>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>

CNoFocusLinkButton::CNoFocusLinkButton(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    // Remember who lost the focus to the button.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (now == this && old != this)
            m_previousFocus = old;
    });
}

CNoFocusLinkButton::CNoFocusLinkButton(const QString& text, QWidget* parent) : CNoFocusLinkButton(parent) {
    setText(text);
}

CNoFocusLinkButton::~CNoFocusLinkButton() = default;

// The release does not go through the button's own click handling: the
// focus goes back first, then the click is posted to the owner.
void CNoFocusLinkButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QPushButton::mouseReleaseEvent(event);
        return;
    }
    const bool inside = rect().contains(event->position().toPoint());
    setDown(false);
    if (m_previousFocus)
        m_previousFocus->setFocus(Qt::OtherFocusReason);
    event->accept();
    if (!inside)
        return;
    QMetaObject::invokeMethod(this, [this] { emit clicked(false); }, Qt::QueuedConnection);
}

// A link: underlined text in the link colour, no frame and no focus
// rectangle.
void CNoFocusLinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QFont linkFont = font();
    linkFont.setUnderline(true);
    painter.setFont(linkFont);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                   isEnabled() ? QPalette::Link : QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
}
