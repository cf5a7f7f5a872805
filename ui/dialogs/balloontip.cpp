#include "ui/dialogs/balloontip.h"

#include "ui/base/controlid.h"
#include "core/text/stringcontainer.h"

#include <QColor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

using namespace nomi::ui;

namespace {

// The tip's window: a label that paints its whole area itself, the
// three-colour gradient and the border first, then the text. Being opaque,
// it is never a see-through window, which a screen without a compositor
// shows black, and its picture is whole from its first paint on, whatever
// the style and the style sheets in force.
class BalloonLabel : public QLabel {
public:
    BalloonLabel(QWidget* owner) : QLabel(owner, Qt::ToolTip | Qt::FramelessWindowHint)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_TranslucentBackground, false);
    }
    void SetLook(const QColor colors[3], const QColor& border, int borderWidth)
    {
        for (int i = 0; i < 3; ++i)
            m_colors[i] = colors[i];
        m_border = border;
        m_borderWidth = qMax(0, borderWidth);
        // The text keeps clear of the border.
        setContentsMargins(m_borderWidth, m_borderWidth, m_borderWidth, m_borderWidth);
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            QPainter painter(this);
            QLinearGradient gradient(0, 0, 0, height());
            gradient.setColorAt(0, m_colors[0]);
            gradient.setColorAt(0.5, m_colors[1]);
            gradient.setColorAt(1, m_colors[2]);
            painter.fillRect(rect(), m_border);
            painter.fillRect(rect().adjusted(m_borderWidth, m_borderWidth, -m_borderWidth, -m_borderWidth), gradient);
        }
        QLabel::paintEvent(event);
    }

private:
    QColor m_colors[3];
    QColor m_border;
    int m_borderWidth = 1;
};

// Text 161: the header of every cashier tip.
constexpr UINT kBalloonHeaderText = 161;
constexpr COLORREF kGreyBegin = 0xC8C8C8, kGreyMiddle = 0xDCDCDC;
constexpr COLORREF kRedBegin = 0x6464FF, kRedMiddle = 0x7878FF;
} // namespace

CPPToolTip::CPPToolTip(QWidget* owner) : QObject(owner), m_owner(owner) {
    m_tip = new BalloonLabel(owner);
    m_tip->setTextFormat(Qt::RichText);
    m_tip->setMargin(6);
    m_tip->setAttribute(Qt::WA_ShowWithoutActivating);
    m_tip->installEventFilter(this);
    m_tip->hide();
    applyStyle();
}

CPPToolTip::~CPPToolTip() = default;

void CPPToolTip::SetGradientColors(COLORREF begin, COLORREF middle, COLORREF end) {
    m_colors[0] = begin;
    m_colors[1] = middle;
    m_colors[2] = end;
    applyStyle();
}

void CPPToolTip::SetEffectBk(int effect, int granularity) {
    // Only the vertical gradient is drawn; the effect is kept for reference.
    m_effect = effect;
    m_granularity = granularity;
}

void CPPToolTip::SetBorder(COLORREF color, int width, int height) {
    m_border = color;
    m_borderWidth = qMax(width, height);
    applyStyle();
}

void CPPToolTip::applyStyle() {
    QPalette palette = m_tip->palette();
    palette.setColor(QPalette::Window, colorFromColorRef(m_colors[1]));
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Text, Qt::black);
    m_tip->setPalette(palette);
    const QColor colors[3] = {colorFromColorRef(m_colors[0]), colorFromColorRef(m_colors[1]),
                              colorFromColorRef(m_colors[2])};
    static_cast<BalloonLabel*>(m_tip)->SetLook(colors, colorFromColorRef(m_border), m_borderWidth);
}

void CPPToolTip::ShowHelpTooltip(const QPoint& globalPos, const QString& html) {
    // Measured with the font and margins it is drawn with.
    m_tip->ensurePolished();
    m_tip->setText(html);
    const QScreen* screen = QGuiApplication::screenAt(globalPos);
    if (screen == nullptr && m_owner != nullptr)
        screen = m_owner->screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
    const int widest = area.isValid() ? qMin(kMaxWidth, area.width() - 8) : kMaxWidth;

    // One line while it fits, else wrapped at the widest a tip grows.
    m_tip->setWordWrap(false);
    m_tip->setMinimumSize(0, 0);
    m_tip->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    m_tip->adjustSize();
    if (m_tip->width() > widest) {
        m_tip->setWordWrap(true);
        m_tip->setFixedSize(widest, m_tip->heightForWidth(widest));
    }

    // Pointing at the place, but never past the screen's edges.
    QPoint at = globalPos;
    if (area.isValid()) {
        at.setX(qMax(area.left(), qMin(at.x(), area.right() + 1 - m_tip->width())));
        at.setY(qMax(area.top(), qMin(at.y(), area.bottom() + 1 - m_tip->height())));
    }
    m_tip->move(at);
    m_tip->show();
    m_tip->raise();
    // Drawn now, before whatever the caller does next keeps the events
    // waiting: the window is never shown undrawn.
    m_tip->repaint();
}

void CPPToolTip::UseCashierLook() {
    SetGradientColors(kGreyBegin, kGreyMiddle, kGreyBegin);
    SetEffectBk(12, 5);
    SetBorder(kGreyBegin, 1, 1);
}

void CPPToolTip::ShowCashierTip(const QPoint& globalPos, const QString& message, bool error) {
    if (error)
        SetGradientColors(kRedBegin, kRedMiddle, kRedBegin);
    else
        SetGradientColors(kGreyBegin, kGreyMiddle, kGreyBegin);
    // The message is plain text (often the center's wording): escaped, so
    // that only the header and the line breaks are markup.
    QString html = message.toHtmlEscaped();
    html.replace(QStringLiteral("\r\n"), QStringLiteral("<br>")).replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    ShowHelpTooltip(globalPos, LoadText(kBalloonHeaderText) + html);
}

void CPPToolTip::HideTooltip() { m_tip->hide(); }

bool CPPToolTip::RelayEvent(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        HideTooltip();
        return false;
    case QEvent::KeyPress: {
        const bool shown = IsVisible();
        HideTooltip();
        return shown && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
    }
    default:
        return false;
    }
}

bool CPPToolTip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_tip && event->type() == QEvent::MouseButtonPress) {
        HideTooltip();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

QWidget* CPPToolTip::Window() const { return m_tip; }

bool CPPToolTip::IsVisible() const { return m_tip->isVisible(); }

QString CPPToolTip::Text() const { return m_tip->text(); }

QPoint CPPToolTip::Position() const { return m_tip->pos(); }
