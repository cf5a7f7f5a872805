#include "ui/controls/staticrolltext.h"

#include "ui/base/controlid.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>

using nomi::ui::colorFromColorRef;

namespace {

// The size of the text as drawn left-aligned from the top, breaking lines
// only at line breaks.
QSize measure(const QFont& font, const QString& text) {
    return QFontMetrics(font).boundingRect(QRect(0, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, text).size();
}

constexpr QRgb kWhite = 0xFFFFFFFF;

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
    const QFont font = drawFont();
    const int height = measure(font, text).height();
    const QRect textRect(rect.left(), rect.top() + (rect.height() - height) / 2, rect.width(), height);
    if (!m_changing || m_previousText.isEmpty()) {
        painter.setFont(font);
        painter.setPen(colorFromColorRef(m_crText));
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop, text);
        return;
    }
    DrawTransition(painter, textRect, m_previousText, text, m_progress);
}

// One frame of a change: the old and the new text are drawn together on a
// white picture, and a window of it slides over the target, white being
// transparent.
void CStaticRollText::DrawTransition(QPainter& painter, const QRect& rect, const QString& oldText,
                                     const QString& newText, int progress) {
    QString composed;
    switch (m_mode) {
    case ModeDown: composed = newText + QLatin1Char('\n') + oldText; break;
    case ModeUp: composed = oldText + QLatin1Char('\n') + newText; break;
    case ModeFromLeft: composed = newText + QStringLiteral("    ") + oldText; break;
    case ModeFromRight: composed = oldText + QStringLiteral("    ") + newText; break;
    default: return;
    }
    const QFont font = drawFont();
    const QSize whole = measure(font, composed);
    const QSize old = measure(font, oldText);
    const int W = whole.width(), H = whole.height(), Wo = old.width(), Ho = old.height();
    const double p = progress;

    QRect window;
    switch (m_mode) {
    case ModeDown: {
        const int y = progress >= 100 ? 0 : static_cast<int>((H / 2) * (100 - p) * 0.01);
        window = QRect(0, y, W, Ho);
        break;
    }
    case ModeUp: {
        const int y = progress >= 100 ? H / 2 : static_cast<int>((H / 2) * p * 0.01);
        window = QRect(0, y, W, Ho);
        break;
    }
    case ModeFromLeft: {
        const int o = W - Wo;
        const int t = progress >= 100 ? o : static_cast<int>(o * p * 0.01);
        window = QRect(o - t, 0, std::min(Wo + t, o), Ho);
        break;
    }
    default: {
        const int S = measure(font, QStringLiteral("    ")).width();
        const int o = Wo + S;
        const int m = progress >= 100 ? o : static_cast<int>(o * p * 0.01);
        window = QRect(m, 0, W - m, Ho);
        break;
    }
    }

    if (W > 0 && H > 0) {
        QImage picture(W, H, QImage::Format_RGB32);
        picture.fill(Qt::white);
        {
            QPainter composer(&picture);
            composer.setFont(font);
            composer.setPen(colorFromColorRef(m_crText));
            composer.drawText(QRect(0, 0, W, H), Qt::AlignLeft | Qt::AlignTop, composed);
        }
        window = window.intersected(picture.rect());
        if (!window.isEmpty()) {
            QImage part = picture.copy(window).convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < part.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(part.scanLine(y));
                for (int x = 0; x < part.width(); ++x)
                    if (line[x] == kWhite)
                        line[x] = 0;
            }
            painter.drawImage(rect.topLeft(), part);
        }
    }

    if (progress >= 100)
        endChange();
    else
        m_progress += 20;
}
