/*
 * Paints a single line of text in place of QLabel's own drawing: paintEvent goes to Draw and not
 * to the base class, so the label's alignment, frame and pixmap have no effect.
 */
#include "ui/controls/toolbarlabel.h"

#include "ui/base/controlid.h"

#include <QFontMetrics>
#include <QPainter>

CToolbarLabel::CToolbarLabel(QWidget* parent) : QLabel(parent) { setAutoFillBackground(false); }

CToolbarLabel::CToolbarLabel(const QString& text, QWidget* parent) : CToolbarLabel(parent) { setText(text); }

CToolbarLabel::~CToolbarLabel() = default;

void CToolbarLabel::SetFont(QFont* font) {
    // Only the pointer is kept and it is read at each paint, so the font must outlive its use
    // here.
    m_pFont = font;
    update();
}

void CToolbarLabel::SetTextColor(nomi::ui::COLORREF color, bool redraw) {
    m_textColor = color;
    if (redraw)
        update();
}

void CToolbarLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Draw(painter);
}

void CToolbarLabel::Draw(QPainter& painter) {
    if (text().isEmpty())
        return;
    const QFont font = m_pFont != nullptr ? *m_pFont : this->font();
    const int height = QFontMetrics(font).height();
    painter.setFont(font);
    painter.setPen(nomi::ui::colorFromColorRef(m_textColor));
    // A label 22 high with a font 13 high starts its text at (22 - 13) / 2 = 4.
    const QRect textRect(1, (this->height() - height) / 2, width() - 1, height);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text());
}
