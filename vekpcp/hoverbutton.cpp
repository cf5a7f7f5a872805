#include "vekpcp/hoverbutton.h"

#include <QPainter>

// The library's bitmaps (a static library's resources are registered by hand).
static void initPcpResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(vekpcp);
        return true;
    }();
    (void)done;
}

namespace nomi::vekpcp {

CHoverButton::CHoverButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

int CHoverButton::LoadStateBitmap(int bitmapId, int stateCount)
{
    initPcpResources();
    QPixmap strip;
    if (!strip.load(QStringLiteral(":/vekpcp/bitmaps/%1.png").arg(bitmapId)))
        return 0;
    return SetStateBitmap(strip, stateCount);
}

int CHoverButton::SetStateBitmap(const QPixmap& strip, int stateCount)
{
    if (strip.isNull())
        return 0;
    m_strip = strip;
    SetStateCount(stateCount);
    return 1;
}

void CHoverButton::SetStateCount(int count)
{
    switch (count) {
    case 1:
        m_frames = 1, m_hoverFrame = 0, m_pressedFrame = 0;
        break;
    case 2:
        m_frames = 2, m_hoverFrame = 1, m_pressedFrame = 1;
        break;
    default:
        m_frames = 3, m_hoverFrame = 2, m_pressedFrame = 1;
        break;
    }
    m_frameSize = QSize(m_strip.width() / m_frames, m_strip.height());
    resize(m_frameSize);
    setText(QString());
}

int CHoverButton::CurrentFrame() const
{
    if (isDown())
        return m_pressedFrame;
    return m_hover ? m_hoverFrame : 0;
}

void CHoverButton::paintEvent(QPaintEvent*)
{
    if (m_strip.isNull())
        return;
    QPainter painter(this);
    const int frame = CurrentFrame();
    painter.drawPixmap(QPoint(0, 0), m_strip,
                       QRect(frame * m_frameSize.width(), 0, m_frameSize.width(), m_frameSize.height()));
}

void CHoverButton::enterEvent(QEnterEvent* event)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CHoverButton::leaveEvent(QEvent* event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace nomi::vekpcp
