/*
 * Paints the state icons in code, one head-and-shoulders shape per colour, and keeps them in a
 * list that stays empty until Create runs.
 */
#include "members/dialogs/memberimagelist.h"

#include <QPainter>
#include <QPainterPath>

namespace {

QPixmap personIcon(const QColor& colour)
{
    QPixmap icon(CMemberImageList::kIconSize, CMemberImageList::kIconSize);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour.darker(150), 1));
    p.setBrush(colour);
    p.drawEllipse(QRectF(5, 1.5, 6, 6));
    QPainterPath shoulders;
    // The coordinates are fixed for a 16-pixel square; another kIconSize would need them redrawn.
    shoulders.moveTo(2, 15);
    shoulders.cubicTo(2, 9, 14, 9, 14, 15);
    shoulders.closeSubpath();
    p.drawPath(shoulders);
    return icon;
}

} // namespace

void CMemberImageList::Create()
{
    static const QColor colours[kIconCount] = {
        QColor(150, 150, 150), QColor(30, 110, 220), QColor(240, 150, 20),
        QColor(150, 150, 150), QColor(150, 150, 150), QColor(40, 170, 60),
    };
    // Without this a second call would append six more icons and leave the old ones at the front.
    m_icons.clear();
    for (const QColor& c : colours)
        m_icons.append(personIcon(c));
}

QPixmap CMemberImageList::Icon(int index) const
{
    // An index outside the list gives a null pixmap, also before Create.
    return index >= 0 && index < m_icons.size() ? m_icons[index] : QPixmap();
}

void CMemberImageList::Draw(QPainter& painter, int index, const QPoint& at) const
{
    if (index >= 0 && index < m_icons.size())
        painter.drawPixmap(at, m_icons[index]);
}
