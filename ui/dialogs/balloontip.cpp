#include "ui/dialogs/balloontip.h"

#include "ui/base/controlid.h"
#include "core/text/stringcontainer.h"

#include <QColor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QLabel>
#include <QWidget>

using namespace nomi::ui;

namespace {
// Text 161: the header of every cashier tip.
constexpr UINT kBalloonHeaderText = 161;
constexpr COLORREF kGreyBegin = 0xC8C8C8, kGreyMiddle = 0xDCDCDC;
constexpr COLORREF kRedBegin = 0x6464FF, kRedMiddle = 0x7878FF;
} // namespace

CPPToolTip::CPPToolTip(QWidget* owner) : QObject(owner), m_owner(owner) {
    m_tip = new QLabel(owner, Qt::ToolTip | Qt::FramelessWindowHint);
    m_tip->setTextFormat(Qt::RichText);
    m_tip->setMargin(6);
    m_tip->setAttribute(Qt::WA_ShowWithoutActivating);
    // Its own colours even where the style sheet's gradient is not drawn:
    // a tip window is never left black.
    m_tip->setAutoFillBackground(true);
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
    const auto name = [](COLORREF c) { return colorFromColorRef(c).name(); };
    QPalette palette = m_tip->palette();
    palette.setColor(QPalette::Window, colorFromColorRef(m_colors[1]));
    palette.setColor(QPalette::WindowText, Qt::black);
    m_tip->setPalette(palette);
    m_tip->setStyleSheet(QStringLiteral("QLabel { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
                                        "stop:0 %1, stop:0.5 %2, stop:1 %3); border: %4px solid %5; "
                                        "color: black; }")
                             .arg(name(m_colors[0]), name(m_colors[1]), name(m_colors[2]))
                             .arg(m_borderWidth)
                             .arg(name(m_border)));
}

void CPPToolTip::ShowHelpTooltip(const QPoint& globalPos, const QString& html) {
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
