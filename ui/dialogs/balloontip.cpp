#include "ui/dialogs/balloontip.h"

#include "ui/base/controlid.h"
#include "core/text/stringcontainer.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QColor>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTextEdit>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPolygon>
#include <QWidget>

#include <optional>
#include <utility>

using namespace nomi::ui;

namespace {

// The tip's window: a label that paints its whole shape itself, the body
// (the three-colour gradient in its border) and the stem that points at
// the control, then the text. The window is cut to that shape (its mask):
// outside it nothing is drawn and nothing shows, and inside it the window
// is opaque, never a see-through window, which a screen without a
// compositor shows black. Its picture is whole from its first paint on,
// whatever the style and the style sheets in force.
//
// The stem stands on the side of the body that faces the control, under
// the control's start: it follows the window wherever it is moved, so that
// an owner that places the tip itself keeps a tip that points.
class BalloonLabel : public QLabel {
public:
    enum class Stem { Top, Bottom };

    BalloonLabel(QWidget* owner) : QLabel(owner, Qt::ToolTip | Qt::FramelessWindowHint)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground, false);
    }
    void SetLook(const QColor colors[3], const QColor& border, int borderWidth)
    {
        for (int i = 0; i < 3; ++i)
            m_colors[i] = colors[i];
        m_border = border;
        m_borderWidth = qMax(0, borderWidth);
        applyMargins();
        update();
    }
    // The control pointed at (global) and the side the stem is drawn on.
    void SetAnchor(const QRect& anchor, Stem stem)
    {
        m_anchor = anchor;
        m_stem = stem;
        applyMargins();
        updateShape();
    }
    Stem StemSide() const { return m_stem; }
    // The body: the window without the stem's strip.
    QRect Body() const
    {
        return m_stem == Stem::Top ? rect().adjusted(0, CPPToolTip::kStemHeight, 0, 0)
                                   : rect().adjusted(0, 0, 0, -CPPToolTip::kStemHeight);
    }
    // The stem's three corners: its base on the body's edge, its point
    // towards the control.
    QPolygon StemPolygon() const
    {
        const QRect body = Body();
        constexpr int kHalf = 7;
        const int inset = m_borderWidth + kHalf + 4;
        // Under the control's start: a narrow control at its middle.
        const QPoint anchorHere = mapFromGlobal(m_anchor.topLeft());
        const int wanted = anchorHere.x() + qMin(m_anchor.width() / 2, 18);
        const int x = qBound(inset, wanted, qMax(inset, width() - 1 - inset));
        if (m_stem == Stem::Top)
            return QPolygon({QPoint(x - kHalf, body.top()), QPoint(x, 0), QPoint(x + kHalf, body.top())});
        return QPolygon({QPoint(x - kHalf, body.bottom()), QPoint(x, height() - 1), QPoint(x + kHalf, body.bottom())});
    }
    QPainterPath Outline() const
    {
        QPainterPath body;
        body.addRect(QRectF(Body()));
        QPainterPath stem;
        stem.addPolygon(QPolygonF(StemPolygon()));
        stem.closeSubpath();
        return body.united(stem);
    }
    QRegion Shape() const { return QRegion(Body()) + QRegion(StemPolygon()); }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            QPainter painter(this);
            QLinearGradient gradient(0, Body().top(), 0, Body().bottom());
            gradient.setColorAt(0, m_colors[0]);
            gradient.setColorAt(0.5, m_colors[1]);
            gradient.setColorAt(1, m_colors[2]);
            const QPainterPath outline = Outline();
            // Every pixel of the shape drawn: the border's colour first.
            painter.setClipRegion(Shape());
            painter.fillRect(rect(), m_border);
            if (m_borderWidth > 0) {
                // The inside: the outline drawn again, thinner by the border.
                QPainterPathStroker stroker;
                stroker.setWidth(2 * m_borderWidth);
                stroker.setJoinStyle(Qt::MiterJoin);
                painter.fillPath(outline.subtracted(stroker.createStroke(outline)), gradient);
            } else {
                painter.fillPath(outline, gradient);
            }
        }
        QLabel::paintEvent(event);
    }
    void moveEvent(QMoveEvent* event) override
    {
        QLabel::moveEvent(event);
        followAnchor();
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        updateShape();
    }

private:
    // The text keeps clear of the border and of the stem's strip.
    void applyMargins()
    {
        const int stem = CPPToolTip::kStemHeight;
        setContentsMargins(m_borderWidth, m_borderWidth + (m_stem == Stem::Top ? stem : 0), m_borderWidth,
                           m_borderWidth + (m_stem == Stem::Bottom ? stem : 0));
    }
    // Moved by its owner to the other side of the control: the stem turns.
    void followAnchor()
    {
        if (!m_anchor.isValid())
            return;
        const QRect shown(pos(), size());
        Stem side = m_stem;
        if (shown.top() > m_anchor.bottom())
            side = Stem::Top;
        else if (shown.bottom() < m_anchor.top())
            side = Stem::Bottom;
        if (side != m_stem) {
            m_stem = side;
            applyMargins();
        }
        updateShape();
    }
    void updateShape()
    {
        setMask(Shape());
        update();
    }

    QColor m_colors[3];
    QColor m_border;
    int m_borderWidth = 1;
    QRect m_anchor;
    Stem m_stem = Stem::Top;
};

// Text 161: the header of every cashier tip.
constexpr UINT kBalloonHeaderText = 161;
constexpr COLORREF kGreyBegin = 0xC8C8C8, kGreyMiddle = 0xDCDCDC;
constexpr COLORREF kRedBegin = 0x6464FF, kRedMiddle = 0x7878FF;

// The message is plain text (often the center's wording): escaped, so that
// only the header and the line breaks are markup.
QString cashierHtml(const QString& message)
{
    QString html = message.toHtmlEscaped();
    html.replace(QStringLiteral("\r\n"), QStringLiteral("<br>")).replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
}
} // namespace

BalloonKeepClear BalloonKeepClear::Of(const QWidget* within) {
    BalloonKeepClear keep;
    if (within == nullptr)
        return keep;
    const QWidget* window = within->window();
    for (const QWidget* w : within->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != window || w->size().isEmpty())
            continue;
        const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
        if (qobject_cast<const QAbstractButton*>(w))
            keep.buttons.append(r);
        else if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
                 qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QTextEdit*>(w) ||
                 qobject_cast<const QPlainTextEdit*>(w))
            keep.fields.append(r);
    }
    return keep;
}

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

QRect CPPToolTip::screenArea(const QRect& anchor) const {
    const QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (screen == nullptr && m_owner != nullptr)
        screen = m_owner->screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

void CPPToolTip::fitText(const QString& html, const QRect& area) {
    // Measured with the font and margins it is drawn with.
    m_tip->ensurePolished();
    m_tip->setText(html);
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
}

void CPPToolTip::ShowHelpTooltip(const QPoint& globalPos, const QString& html) {
    ShowHelpTooltip(QRect(globalPos, QSize(1, 1)), html);
}

void CPPToolTip::ShowHelpTooltip(const QRect& control, const QString& html, const BalloonKeepClear& keepClear) {
    auto* tip = static_cast<BalloonLabel*>(m_tip);
    // No control (an anchor never set): its corner as a point.
    const QRect anchor = control.isValid() ? control : QRect(control.topLeft(), QSize(1, 1));
    m_anchor = anchor;
    const QRect area = screenArea(anchor);
    // The stem's strip is part of the window on either side: the size does
    // not depend on the side.
    tip->SetAnchor(anchor, BalloonLabel::Stem::Top);
    fitText(html, area);
    const QSize size = m_tip->size();

    // The places beside the control: under it (the stem up), then over it
    // (the stem down); each starting at the control's left edge, or ending
    // at its right edge. Kept on the screen sideways.
    struct Place {
        QPoint at;
        BalloonLabel::Stem stem;
    };
    const int below = anchor.bottom() + 1 + kStemGap;
    const int above = anchor.top() - kStemGap - size.height();
    QList<Place> places;
    for (const auto& [y, stem] : {std::pair{below, BalloonLabel::Stem::Top}, std::pair{above, BalloonLabel::Stem::Bottom}})
        for (const int x : {anchor.left(), anchor.right() + 1 - size.width()}) {
            int left = x;
            if (area.isValid())
                left = qMax(area.left(), qMin(left, area.right() + 1 - size.width()));
            places.append({QPoint(left, y), stem});
        }
    // The first place on the screen that covers the fewest buttons, and of
    // those the fewest fields (a control that holds the one pointed at
    // counts for nothing); none on the screen: under the control, pushed
    // up as far as the screen needs.
    const auto onScreen = [&](const Place& p) { return !area.isValid() || area.contains(QRect(p.at, size)); };
    const auto countIn = [&](const Place& p, const QList<QRect>& rects) {
        int count = 0;
        for (const QRect& r : rects)
            if (QRect(p.at, size).intersects(r) && !r.contains(anchor))
                ++count;
        return count;
    };
    const auto covered = [&](const Place& p) {
        return countIn(p, keepClear.buttons) * 1000 + countIn(p, keepClear.fields);
    };
    std::optional<Place> chosen;
    int fewest = 0;
    for (const Place& p : places) {
        if (!onScreen(p))
            continue;
        const int count = covered(p);
        if (!chosen || count < fewest) {
            chosen = p;
            fewest = count;
        }
    }
    if (!chosen) {
        Place p = places.front();
        if (area.isValid())
            p.at.setY(qMax(area.top(), qMin(p.at.y(), area.bottom() + 1 - size.height())));
        chosen = p;
    }
    tip->SetAnchor(anchor, chosen->stem);
    m_tip->move(chosen->at);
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
    ShowHelpTooltip(globalPos, LoadText(kBalloonHeaderText) + cashierHtml(message));
}

void CPPToolTip::ShowCashierTip(const QRect& anchor, const QString& message, bool error,
                                const BalloonKeepClear& keepClear) {
    if (error)
        SetGradientColors(kRedBegin, kRedMiddle, kRedBegin);
    else
        SetGradientColors(kGreyBegin, kGreyMiddle, kGreyBegin);
    ShowHelpTooltip(anchor, LoadText(kBalloonHeaderText) + cashierHtml(message), keepClear);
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

QRegion CPPToolTip::Shape() const { return static_cast<const BalloonLabel*>(m_tip)->Shape(); }

void CPPToolTip::PaintOnto(QPainter& painter, const QPoint& origin) const {
    if (!m_tip->isVisible())
        return;
    // Drawn into a clear picture of its own: outside its shape nothing.
    QPixmap picture(m_tip->size());
    picture.fill(Qt::transparent);
    m_tip->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    QPixmap shaped(m_tip->size());
    shaped.fill(Qt::transparent);
    {
        QPainter p(&shaped);
        p.setClipRegion(Shape());
        p.drawPixmap(0, 0, picture);
    }
    painter.drawPixmap(m_tip->pos() - origin, shaped);
}
