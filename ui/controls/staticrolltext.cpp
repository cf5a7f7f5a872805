#include "ui/controls/staticrolltext.h"

#include "ui/base/controlid.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

using nomi::ui::colorFromColorRef;

namespace {

// The size of the text as drawn left-aligned from the top, breaking lines
// only at line breaks.
QSize measure(const QFont& font, const QString& text) {
    return QFontMetrics(font).boundingRect(QRect(0, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, text).size();
}

// Where a text of `height` stands in the area of the text: at its left,
// in the middle of its height.
QRect textPlace(const QRect& area, int height) {
    return QRect(area.left(), area.top() + (area.height() - height) / 2, area.width(), height);
}

} // namespace

CStaticRollText::CStaticRollText(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&m_nextTimer, &QTimer::timeout, this, [this] { OnTimer(TimerNext); });
    m_stepTimer.setInterval(kStepInterval);
    connect(&m_stepTimer, &QTimer::timeout, this, [this] { OnTimer(TimerStep); });
}

CStaticRollText::~CStaticRollText() = default;

void CStaticRollText::AddText(const QString& text, QChar separator) {
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == separator) {
            m_queue.push_back(text.mid(start, i - start));
            start = i + 1;
        }
    }
}

void CStaticRollText::Start(int intervalMs, int, int mode) {
    m_interval = intervalMs == 0 ? kDefaultInterval : intervalMs;
    m_mode = mode;
    ShowNext();
    m_nextTimer.start(m_interval);
}

void CStaticRollText::endChange() {
    m_changing = false;
    m_progress = 0;
    m_stepTimer.stop();
}

void CStaticRollText::Stop() {
    endChange();
    update();
    m_nextTimer.stop();
}

void CStaticRollText::Clear() {
    m_queue.clear();
    m_current.clear();
    m_previousText.clear();
    endChange();
    update();
}

// The texts rotate: what is shown goes back to the end of the queue. A
// single text therefore changes to itself at every interval.
void CStaticRollText::ShowNext() {
    for (const QString& text : std::as_const(m_current))
        m_queue.push_back(text);
    if (m_queue.empty())
        return;
    m_previousText = JoinLines();
    m_current.clear();
    for (int i = 0; i < m_textsPerStep && !m_queue.empty(); ++i) {
        m_current.append(m_queue.front());
        m_queue.pop_front();
    }
    if (!m_previousText.isEmpty()) {
        m_changing = true;
        m_progress = 0;
        m_stepTimer.start();
    }
    update();
}

void CStaticRollText::OnTimer(int id) {
    if (id == TimerNext)
        ShowNext();
    else if (id == TimerStep)
        update();
}

QString CStaticRollText::JoinLines() const {
    QString joined;
    for (const QString& text : m_current)
        joined += text + QStringLiteral("     ");
    while (!joined.isEmpty() && joined.back().isSpace())
        joined.chop(1);
    return joined;
}

QStringList CStaticRollText::GetQueue() const { return QStringList(m_queue.begin(), m_queue.end()); }

QFont CStaticRollText::drawFont() const { return m_pFont != nullptr ? *m_pFont : font(); }

void CStaticRollText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Draw(painter);
}

void CStaticRollText::Draw(QPainter& painter) {
    QRect rect = this->rect();
    if (m_nBorderWidth > 0) {
        DrawBorder(painter, rect);
        rect.adjust(m_nBorderWidth, m_nBorderWidth, -m_nBorderWidth, -m_nBorderWidth);
    }
    DrawBackground(painter, rect);
    const QString text = JoinLines();
    if (text.isEmpty())
        return;
    rect.adjust(GetMarginX(), GetMarginY(), -GetMarginX(), -GetMarginY());
    DrawRollText(painter, rect, text);
}

void CStaticRollText::DrawBorder(QPainter& painter, const QRect& rect) {
    painter.setPen(colorFromColorRef(m_crBorder));
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < m_nBorderWidth; ++i) {
        const QRect frame = rect.adjusted(i, i, -i, -i);
        if (frame.width() <= 0 || frame.height() <= 0)
            break;
        painter.drawRect(frame.adjusted(0, 0, -1, -1));
    }
}

void CStaticRollText::DrawBackground(QPainter& painter, const QRect& rect) { painter.fillRect(rect, Qt::white); }

void CStaticRollText::DrawRollText(QPainter& painter, const QRect& rect, const QString& text) {
    if (!m_changing || m_previousText.isEmpty()) {
        const QFont font = drawFont();
        painter.setFont(font);
        painter.setPen(colorFromColorRef(m_crText));
        painter.drawText(textPlace(rect, measure(font, text).height()), Qt::AlignLeft | Qt::AlignTop, text);
        return;
    }
    DrawTransition(painter, rect, m_previousText, text, m_progress);
}

// One frame of a change in the area of the text (`rect`): the old and the
// new text stand side by side (or one above the other) and slide together
// through the band of the text, which shows only what lies within it. Each text is
// drawn at a whole pixel, and the slide runs from the old text's place
// when it is shown alone to the new text's place when it is shown alone,
// so that the change starts on the old text exactly where it stood and
// ends on the new one exactly where it stays: the last frame is the new
// text as drawn without a change.
void CStaticRollText::DrawTransition(QPainter& painter, const QRect& rect, const QString& oldText,
                                     const QString& newText, int progress) {
    const QFont font = drawFont();
    const QSize oldSize = measure(font, oldText);
    const QSize newSize = measure(font, newText);
    const QRect oldPlace = textPlace(rect, oldSize.height());
    const QRect newPlace = textPlace(rect, newSize.height());
    painter.setFont(font);
    painter.setPen(colorFromColorRef(m_crText));
    if (progress >= 100 || m_mode < ModeDown || m_mode > ModeFromRight) {
        endChange();
        painter.drawText(newPlace, Qt::AlignLeft | Qt::AlignTop, newText);
        return;
    }
    const int gap = measure(font, QStringLiteral("    ")).width();
    // The top left of each text at the start, and how far both have moved.
    QPoint oldAt = oldPlace.topLeft(), newAt;
    switch (m_mode) {
    case ModeDown: // the new text comes down from above the old one
        newAt = QPoint(rect.left(), oldPlace.top() - newSize.height());
        break;
    case ModeUp: // the old text goes up, the new one following it
        newAt = QPoint(rect.left(), oldPlace.top() + oldSize.height());
        break;
    case ModeFromLeft: // the new text comes in from the left
        newAt = QPoint(rect.left() - gap - newSize.width(), newPlace.top());
        break;
    default: // the new text comes in from the right, after the old one
        newAt = QPoint(rect.left() + oldSize.width() + gap, newPlace.top());
        break;
    }
    const QPoint travel = newPlace.topLeft() - newAt;
    const QPoint moved(travel.x() * progress / 100, travel.y() * progress / 100);
    // Only the band of the text shows a frame: what slides out of it (or
    // has yet to slide in) is not seen.
    painter.save();
    painter.setClipRect(oldPlace.united(newPlace));
    painter.drawText(QRect(oldAt + moved, oldSize), Qt::AlignLeft | Qt::AlignTop, oldText);
    painter.drawText(QRect(newAt + moved, newSize), Qt::AlignLeft | Qt::AlignTop, newText);
    painter.restore();
    m_progress += 20;
}
