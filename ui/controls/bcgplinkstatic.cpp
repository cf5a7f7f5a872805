/*
 * Paints a clickable text itself and turns mouse events into one of three states, from which the
 * colour is chosen at paint time. Moves, entering and leaving go through setState, which asks for
 * a repaint only on a change; a release over the link sets the state directly. m_visited outlives
 * the state: nothing here clears it, so a link once clicked returns to StateClicked, not
 * StateNormal, when the mouse leaves.
 */
#include "ui/controls/bcgplinkstatic.h"

#include "ui/base/linebreaks.h"

#include "ui/base/controlid.h"

#include <QFont>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

using namespace nomi::ui;

CBCGPLinkStatic::CBCGPLinkStatic(QWidget* parent, DWORD style) : QAbstractButton(parent), m_style(style) {
    m_background = palette().color(QPalette::Button);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

CBCGPLinkStatic::~CBCGPLinkStatic() = default;

// The pointer is kept, not a copy of the font, so the font must outlive its use here; sizeHint
// measures with it, hence updateGeometry.
void CBCGPLinkStatic::SetLinkFont(QFont* font) {
    m_pFont = font;
    updateGeometry();
    update();
}

void CBCGPLinkStatic::SetBkColor(COLORREF color) { m_background = colorFromColorRef(color); }
void CBCGPLinkStatic::SetLinkColor(COLORREF color) { m_linkColor = color; }
void CBCGPLinkStatic::SetHoverColor(COLORREF color) { m_hoverColor = color; }
void CBCGPLinkStatic::SetVisitedColor(COLORREF color) { m_visitedColor = color; }
void CBCGPLinkStatic::SetTransparent(bool transparent) { m_transparent = transparent; }
void CBCGPLinkStatic::SetCenterVertically(bool center) { m_centerVertically = center; }
void CBCGPLinkStatic::SetStaticStyle(DWORD style) {
    m_style = style;
    update();
}

// Zero is the mark for the palette's colour, so pure black cannot be asked for by value; 0xFF0000,
// the initial hover colour, is blue in this byte order.
QColor CBCGPLinkStatic::colorOrDefault(COLORREF color) const {
    return color == 0 ? palette().color(QPalette::Active, QPalette::ButtonText) : colorFromColorRef(color);
}

// The order decides: disabled beats hover, and hover beats visited, so a visited link still
// changes colour under the mouse.
QColor CBCGPLinkStatic::CurrentTextColor() const {
    if (!isEnabled())
        return palette().color(QPalette::Disabled, QPalette::WindowText);
    if (m_state == StateHover)
        return colorOrDefault(m_hoverColor);
    if (m_state == StateClicked || m_visited)
        return colorOrDefault(m_visitedColor);
    return colorOrDefault(m_linkColor);
}

QSize CBCGPLinkStatic::sizeHint() const {
    const QFontMetrics metrics(m_pFont != nullptr ? *m_pFont : font());
    return metrics.size(Qt::TextShowMnemonic, text()) + QSize(2, 2);
}

void CBCGPLinkStatic::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DrawBackground(painter, rect());
    DrawLinkText(painter, rect(), text(), m_state);
}

// Transparent: the parent's own background shows through.
void CBCGPLinkStatic::DrawBackground(QPainter& painter, const QRect& rect) {
    if (!m_transparent)
        painter.fillRect(rect, m_background);
}

void CBCGPLinkStatic::DrawLinkText(QPainter& painter, const QRect& rect, const QString& text, int) {
    int flags = Qt::TextWordWrap;
    if (m_style & SS_CENTER)
        flags |= Qt::AlignHCenter;
    else if (m_style & SS_RIGHT)
        flags |= Qt::AlignRight;
    else
        flags |= Qt::AlignLeft;
    if (!(m_style & SS_NOPREFIX))
        flags |= Qt::TextShowMnemonic;
    const QFont font = m_pFont != nullptr ? *m_pFont : this->font();
    painter.setFont(font);
    painter.setPen(CurrentTextColor());
    QRect textRect = rect;
    if (m_centerVertically) {
        const int height = QFontMetrics(font).height();
        // A box one font line high, centred: in a 30 px control a 16 px line starts (30 - 16) / 2
        // = 7 px down.
        textRect = QRect(rect.left(), rect.top() + (rect.height() - height) / 2, rect.width(), height);
        flags |= Qt::AlignTop;
    } else {
        flags |= Qt::AlignTop;
    }
    // Wrapped by the desk's one rule (a mnemonic's text as it is).
    const bool mnemonic = (flags & Qt::TextShowMnemonic) != 0 && text.contains(QLatin1Char('&'));
    painter.drawText(textRect, flags, mnemonic ? text : nomi::ui::KeepPlainWordsWhole(text, font, textRect.width()));
}

void CBCGPLinkStatic::setState(int state) {
    if (m_state == state)
        return;
    m_state = state;
    update();
}

// A press does nothing; the release over the link is the click.
void CBCGPLinkStatic::mousePressEvent(QMouseEvent* event) { event->accept(); }

void CBCGPLinkStatic::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    m_visited = true;
    m_state = StateClicked;
    // repaint draws now, where update would wait for the event loop: the visited colour shows
    // before a slow handler of clicked runs. The emit comes last, so no member is touched after
    // the owner's code.
    repaint();
    emit clicked(false);
}

void CBCGPLinkStatic::mouseMoveEvent(QMouseEvent* event) {
    setState(rect().contains(event->position().toPoint()) ? StateHover : (m_visited ? StateClicked : StateNormal));
}

void CBCGPLinkStatic::enterEvent(QEnterEvent*) { setState(StateHover); }

void CBCGPLinkStatic::leaveEvent(QEvent*) { setState(m_visited ? StateClicked : StateNormal); }
