#include "ui/dialogs/balloontip.h"

#include "ui/base/controlid.h"
#include "ui/base/linebreaks.h"
#include "core/text/stringcontainer.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QTabBar>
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

#include <algorithm>
#include <functional>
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
    // The side of the body the stem stands on (the side facing the control).
    enum class Stem { Top, Bottom, Left, Right };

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
    // The control pointed at (global), the side the stem is drawn on and
    // its length (longer where the body stands outside the control's window).
    void SetAnchor(const QRect& anchor, Stem stem, int length = CPPToolTip::kStemHeight, int target = -1)
    {
        m_anchor = anchor;
        m_stem = stem;
        m_length = qMax(1, length);
        m_target = target >= 0 ? target : StemTarget(anchor, stem);
        applyMargins();
        UpdateShape();
    }
    Stem StemSide() const { return m_stem; }
    static bool Vertical(Stem stem) { return stem == Stem::Top || stem == Stem::Bottom; }
    // The body of a window of `size`: the window without the stem's strip.
    static QRect BodyOf(const QSize& size, Stem stem, int length)
    {
        const QRect all(QPoint(0, 0), size);
        switch (stem) {
        case Stem::Top: return all.adjusted(0, length, 0, 0);
        case Stem::Bottom: return all.adjusted(0, 0, 0, -length);
        case Stem::Left: return all.adjusted(length, 0, 0, 0);
        case Stem::Right: break;
        }
        return all.adjusted(0, 0, -length, 0);
    }
    QRect Body() const { return BodyOf(size(), m_stem, m_length); }
    // How far the stem's base stands from the body's corners.
    int StemInset() const { return m_borderWidth + kHalf + 4; }
    // Where along the control the stem points (global): under or over the
    // control's start (a narrow control at its middle), or beside its middle.
    static int StemTarget(const QRect& anchor, Stem stem)
    {
        return Vertical(stem) ? anchor.left() + qMin(anchor.width() / 2, 18) : anchor.top() + anchor.height() / 2;
    }
    // The stem's three corners in a window of `size` at `at` (global): its
    // base on the body's edge, its point towards the control.
    static QPolygon StemOf(const QSize& size, const QPoint& at, Stem stem, int length, int target, int inset)
    {
        const QRect body = BodyOf(size, stem, length);
        if (Vertical(stem)) {
            const int wanted = target - at.x();
            const int x = qBound(inset, wanted, qMax(inset, size.width() - 1 - inset));
            if (stem == Stem::Top)
                return QPolygon({QPoint(x - kHalf, body.top()), QPoint(x, 0), QPoint(x + kHalf, body.top())});
            return QPolygon({QPoint(x - kHalf, body.bottom()), QPoint(x, size.height() - 1),
                             QPoint(x + kHalf, body.bottom())});
        }
        const int wanted = target - at.y();
        const int y = qBound(inset, wanted, qMax(inset, size.height() - 1 - inset));
        if (stem == Stem::Left)
            return QPolygon({QPoint(body.left(), y - kHalf), QPoint(0, y), QPoint(body.left(), y + kHalf)});
        return QPolygon({QPoint(body.right(), y - kHalf), QPoint(size.width() - 1, y), QPoint(body.right(), y + kHalf)});
    }
    // The outline of a window of `size` at `at` (global), in its own
    // coordinates.
    QRegion ShapeOf(const QSize& size, const QPoint& at, Stem stem, int length, int target) const
    {
        return QRegion(BodyOf(size, stem, length)) + QRegion(StemOf(size, at, stem, length, target, StemInset()));
    }
    QPolygon StemPolygon() const
    {
        return StemOf(size(), mapToGlobal(QPoint(0, 0)), m_stem, m_length, m_target, StemInset());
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

    // The window's mask: its outline where it stands now.
    void UpdateShape()
    {
        setMask(Shape());
        update();
    }

    static constexpr int kHalf = 7;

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
        UpdateShape();
    }

private:
    // The text keeps clear of the border and of the stem's strip.
    void applyMargins()
    {
        const int b = m_borderWidth;
        setContentsMargins(b + (m_stem == Stem::Left ? m_length : 0), b + (m_stem == Stem::Top ? m_length : 0),
                           b + (m_stem == Stem::Right ? m_length : 0), b + (m_stem == Stem::Bottom ? m_length : 0));
    }
    // Moved by its owner to the other side of the control: a stem under or
    // over it turns.
    void followAnchor()
    {
        if (!m_anchor.isValid() || !Vertical(m_stem))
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
        UpdateShape();
    }

    QColor m_colors[3];
    QColor m_border;
    int m_borderWidth = 1;
    QRect m_anchor;
    Stem m_stem = Stem::Top;
    int m_length = CPPToolTip::kStemHeight;
    int m_target = 0; // where along the control the stem points (global)
};

// The frame that marks the control a balloon outside its window points
// at: a ring inside the control's own rectangle (the window is cut to it),
// so that it covers nothing but the control it marks.
class ControlMark : public QWidget {
public:
    explicit ControlMark(QWidget* owner) : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
    }
    void Mark(const QRect& control, const QColor& colour)
    {
        m_colour = colour;
        setGeometry(control);
        setMask(Ring(control.size()));
        show();
        raise();
        update();
    }
    static QRegion Ring(const QSize& size)
    {
        const QRect all(QPoint(0, 0), size);
        const int width = qMin(kWidth, qMin(size.width(), size.height()) / 2);
        return QRegion(all) - QRegion(all.adjusted(width, width, -width, -width));
    }
    static constexpr int kWidth = 2;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_colour);
    }

private:
    QColor m_colour;
};

// A place of a tip: its window on the screen, the side its stem stands on,
// the stem's length, where along the control (or the window's edge) the
// stem points (global), and its order of preference among places of one
// cost.
struct Place {
    QRect window;
    BalloonLabel::Stem stem;
    int length;
    int target;
    int rank;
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

// The place of a tip outside the control's window (see ShowHelpTooltip):
// beside the window's edge nearest the control, where the screen leaves
// room for it; `fit` sizes the tip's body for the widest it may grow.
std::optional<Place> placeOutside(const QRect& anchor, const QRect& window, const QRect& area, int inset,
                                  const QRegion& desk, const std::function<QSize(int widest)>& fit) {
    using Stem = BalloonLabel::Stem;
    constexpr int kStemHeight = CPPToolTip::kStemHeight, kStemGap = CPPToolTip::kStemGap;
    constexpr int kMaxWidth = CPPToolTip::kMaxWidth;
    const int reach = kStemHeight + kStemGap;
    // qBound that takes an empty range as its low end.
    const auto bound = [](int low, int value, int high) { return qMax(low, qMin(value, qMax(low, high))); };
    struct Edge {
        Stem stem;
        int distance; // from the control to that edge of the window
    };
    QList<Edge> edges = {{Stem::Right, anchor.left() - window.left()},
                         {Stem::Left, window.right() - anchor.right()},
                         {Stem::Bottom, anchor.top() - window.top()},
                         {Stem::Top, window.bottom() - anchor.bottom()}};
    std::stable_sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.distance < b.distance; });
    // Beside the window's left or right edge the tip is as wide as the room
    // there allows, but never so narrow that its text breaks into more
    // lines than at its full width: then over or under the window.
    const int fullWidth = qMin(kMaxWidth, area.width() - 8);
    const int fullHeight = fit(fullWidth).height();
    // The first edge whose place covers none of the desk's places; where
    // each does, the first.
    std::optional<Place> first;
    for (const Edge& edge : edges) {
        const bool vertical = BalloonLabel::Vertical(edge.stem);
        // The room between the window's edge and the screen's.
        const int room = edge.stem == Stem::Right  ? window.left() - area.left()
                         : edge.stem == Stem::Left ? area.right() - window.right()
                         : edge.stem == Stem::Bottom ? window.top() - area.top()
                                                     : area.bottom() - window.bottom();
        const int widest = vertical ? fullWidth : qMin(fullWidth, room - reach);
        if (widest < CPPToolTip::kMinOutsideWidth)
            continue;
        const QSize body = fit(widest);
        if (!vertical && body.height() > fullHeight)
            continue;
        const QSize size = vertical ? body + QSize(0, kStemHeight) : body + QSize(kStemHeight, 0);
        if ((vertical ? size.height() : size.width()) + kStemGap > room)
            continue;
        // The stem points at the control's place along the edge: its start
        // (a narrow control's middle) over or under it, its middle beside it.
        const int target = BalloonLabel::StemTarget(anchor, edge.stem);
        const int span = vertical ? size.width() : size.height();
        const int low = vertical ? area.left() : area.top();
        const int high = (vertical ? area.right() : area.bottom()) + 1 - span;
        const int start = bound(low, target - qMin(span / 2, inset + 18), high);
        QPoint at;
        switch (edge.stem) {
        case Stem::Right: at = QPoint(window.left() - kStemGap - size.width(), start); break;
        case Stem::Left: at = QPoint(window.right() + 1 + kStemGap, start); break;
        case Stem::Bottom: at = QPoint(start, window.top() - kStemGap - size.height()); break;
        case Stem::Top: at = QPoint(start, window.bottom() + 1 + kStemGap); break;
        }
        const QRect placed(at, size);
        if (!area.contains(placed))
            continue;
        const Place place{placed, edge.stem, kStemHeight, bound(start + inset, target, start + span - 1 - inset), 0};
        if (!desk.intersects(placed))
            return place;
        if (!first)
            first = place;
    }
    // Measured again at the width of the place taken.
    if (first)
        fit(BalloonLabel::Vertical(first->stem) ? first->window.width() : first->window.width() - kStemHeight);
    return first;
}
} // namespace

namespace {
std::function<QList<QRect>()>& deskPlaces() {
    static std::function<QList<QRect>()> places;
    return places;
}
} // namespace

void BalloonKeepClear::SetDeskPlaces(std::function<QList<QRect>()> places) { deskPlaces() = std::move(places); }

BalloonKeepClear BalloonKeepClear::Of(const QWidget* within) {
    BalloonKeepClear keep;
    if (within == nullptr)
        return keep;
    const QWidget* window = within->window();
    // A view within the main window: the view is the balloon's window.
    keep.window = within->isWindow() ? window->frameGeometry()
                                     : QRect(within->mapToGlobal(QPoint(0, 0)), within->size());
    for (const QWidget* w : within->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != window || w->size().isEmpty())
            continue;
        // A button, enabled or not: it is clicked next.
        if (qobject_cast<const QAbstractButton*>(w)) {
            keep.buttons.append(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
            continue;
        }
        if (!w->isEnabled())
            continue;
        // What the cashier reads or works: a button, a field, a list, a tab
        // row, a label with its text. Containers (group boxes, frames, a tab
        // widget's pages) are not: what they hold is.
        const auto* label = qobject_cast<const QLabel*>(w);
        const bool control = qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
                             qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
                             qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
                             qobject_cast<const QTabBar*>(w) ||
                             (label != nullptr && (!label->text().trimmed().isEmpty() || !label->pixmap().isNull()));
        const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
        if (qobject_cast<const QAbstractButton*>(w))
            keep.buttons.append(r);
        else if (control)
            keep.controls.append(r);
        else if (qobject_cast<const QAbstractItemView*>(w) && !qobject_cast<const QAbstractItemView*>(w->parentWidget()))
            keep.lists.append(r);
    }
    // The desk's places the window does not stand over (a top-level
    // window's own places are not the desk's: the main window's balloons).
    if (deskPlaces() && within->isWindow())
        for (const QRect& place : deskPlaces()())
            if (!keep.window.contains(place))
                keep.desk << place;
    return keep;
}

CPPToolTip::CPPToolTip(QWidget* owner) : QObject(owner), m_owner(owner) {
    m_tip = new BalloonLabel(owner);
    m_tip->setTextFormat(Qt::RichText);
    m_tip->setMargin(6);
    m_tip->setAttribute(Qt::WA_ShowWithoutActivating);
    m_tip->installEventFilter(this);
    m_tip->hide();
    // A click on the frame takes the tip away, as a click on the tip does.
    m_mark = new ControlMark(owner);
    m_mark->installEventFilter(this);
    m_mark->hide();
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

void CPPToolTip::fitText(const QString& html, int widest) {
    // Measured with the font and margins it is drawn with.
    m_tip->ensurePolished();
    m_html = html;
    m_tip->setText(html);
    // One line while it fits, else wrapped at the widest a tip grows.
    m_tip->setWordWrap(false);
    m_tip->setMinimumSize(0, 0);
    m_tip->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    m_tip->adjustSize();
    if (m_tip->width() <= widest)
        return;
    // Wrapped between clauses and words only: never inside a Chinese word,
    // a date, an account, a number, a path or a short phrase in brackets,
    // unless one of those alone is wider than the tip may grow (a path then
    // breaks after a folder's separator, a Chinese clause between any two
    // of its characters, anything else anywhere).
    const QString marked = nomi::ui::KeepWordsWhole(html);
    m_tip->setText(marked);
    m_tip->setWordWrap(true);
    if (m_tip->minimumSizeHint().width() > widest)
        m_tip->setText(nomi::ui::FreePathSeparators(marked));
    if (m_tip->minimumSizeHint().width() > widest)
        m_tip->setText(nomi::ui::FreePathSeparators(nomi::ui::KeepRunsWhole(html)));
    if (m_tip->minimumSizeHint().width() > widest)
        m_tip->setText(html);
    // As narrow as it can be in as few lines: lines of even length, not a
    // full one over a word or two.
    const int lines = m_tip->heightForWidth(widest);
    int narrow = qMin(widest, m_tip->minimumSizeHint().width()), wide = widest;
    while (narrow < wide) {
        const int middle = (narrow + wide) / 2;
        if (m_tip->heightForWidth(middle) <= lines)
            wide = middle;
        else
            narrow = middle + 1;
    }
    m_tip->setFixedSize(wide, m_tip->heightForWidth(wide));
}

void CPPToolTip::ShowHelpTooltip(const QPoint& globalPos, const QString& html) {
    ShowHelpTooltip(QRect(globalPos, QSize(1, 1)), html);
}

void CPPToolTip::ShowHelpTooltip(const QRect& control, const QString& html, const BalloonKeepClear& keepClear) {
    using Stem = BalloonLabel::Stem;
    auto* tip = static_cast<BalloonLabel*>(m_tip);
    // No control (an anchor never set): its corner as a point.
    const QRect anchor = control.isValid() ? control : QRect(control.topLeft(), QSize(1, 1));
    m_anchor = anchor;
    const QRect area = screenArea(anchor);
    // Measured with the stem on top: the body is the window less the stem.
    tip->SetAnchor(anchor, Stem::Top);
    const int widest = area.isValid() ? qMin(kMaxWidth, area.width() - 8) : kMaxWidth;
    fitText(html, widest);
    const QSize body = m_tip->size() - QSize(0, kStemHeight);
    const int inset = tip->StemInset();

    // The places beside the control: under it, over it, to its right and to
    // its left, with the stem's point at the control's edge and the body
    // slid along the control's side as far as the stem still points at it;
    // then the same outside the control's window, the stem reaching the
    // control from the window's edge.
    QList<Place> places;
    const auto slide = [&](Stem stem, int length, int rank) {
        const bool vertical = BalloonLabel::Vertical(stem);
        const QSize size = vertical ? body + QSize(0, length) : body + QSize(length, 0);
        const int span = vertical ? size.width() : size.height();
        // The stem points at the control's start (a narrow control's middle)
        // where it can, else anywhere along the control's side: the body
        // slides along that side as far as its stem stays on the control.
        const int preferred = BalloonLabel::StemTarget(anchor, stem);
        const int lowest = vertical ? anchor.left() + qMin(anchor.width() / 2, 4) : anchor.top() + anchor.height() / 2;
        const int highest = vertical ? qMax(lowest, anchor.right() - qMin(anchor.width() / 2, 4)) : lowest;
        // qBound that takes an empty range as its low end.
        const auto bound = [](int low, int value, int high) { return qMax(low, qMin(value, qMax(low, high))); };
        const int natural = vertical ? anchor.left() : anchor.top();
        const int first = lowest - qMax(0, span - 1 - inset), last = qMax(first, highest - inset);
        QList<int> starts;
        for (int at = first; at <= last; at += 4)
            starts << at;
        starts << last << bound(first, natural, last)
               << bound(first, (vertical ? anchor.right() + 1 : anchor.bottom() + 1) - span, last);
        for (const int start : starts) {
            const int target = bound(lowest, bound(start + inset, preferred, start + span - 1 - inset), highest);
            QPoint at;
            switch (stem) {
            case Stem::Top: at = QPoint(start, anchor.bottom() + 1 + kStemGap); break;
            case Stem::Bottom: at = QPoint(start, anchor.top() - kStemGap - size.height()); break;
            case Stem::Left: at = QPoint(anchor.right() + 1 + kStemGap, start); break;
            case Stem::Right: at = QPoint(anchor.left() - kStemGap - size.width(), start); break;
            }
            places.append({QRect(at, size), stem, length, target, rank * 100000 + qAbs(start - natural)});
        }
    };
    slide(Stem::Top, kStemHeight, 0);
    slide(Stem::Bottom, kStemHeight, 1);
    slide(Stem::Left, kStemHeight, 2);
    slide(Stem::Right, kStemHeight, 3);
    // Of the places on the screen, the one that covers the fewest controls
    // (a control that holds the one pointed at, or that it holds, counts
    // for nothing), then the first by preference; none on the screen: under
    // the control, pushed up as far as the screen needs.
    // A button counts for more than the other controls and a list for
    // less: where the window leaves no other room, a balloon stands over
    // part of a list rather than over a caption or a field, and over those
    // rather than over a button.
    const auto others = [&](const QList<QRect>& rects) {
        QList<QRect> out;
        for (const QRect& r : rects)
            if (!r.contains(anchor) && !anchor.contains(r))
                out << r;
        return out;
    };
    const QList<QRect> buttons = others(keepClear.buttons);
    const QList<QRect> controls = others(keepClear.controls);
    const QList<QRect> lists = others(keepClear.lists);
    // The desk's places where the balloon's window does not hide them: as
    // much as a control of the window.
    QRegion desk;
    for (const QRect& r : keepClear.desk)
        desk += r;
    desk -= keepClear.window;
    tip->SetAnchor(anchor, Stem::Top);
    const auto covered = [&](const Place& p) {
        const QRegion shape =
            tip->ShapeOf(p.window.size(), p.window.topLeft(), p.stem, p.length, p.target).translated(p.window.topLeft());
        int count = 0;
        for (const QRect& r : buttons)
            if (shape.intersects(r))
                count += 1000000;
        for (const QRect& r : controls)
            if (shape.intersects(r))
                count += 1000;
        for (const QRect& r : lists)
            if (shape.intersects(r))
                ++count;
        if (shape.intersects(desk))
            count += 1000;
        return count;
    };
    std::optional<Place> chosen;
    int fewest = 0;
    for (const Place& p : places) {
        if (area.isValid() && !area.contains(p.window))
            continue;
        const int count = covered(p);
        if (!chosen || count < fewest || (count == fewest && p.rank < chosen->rank)) {
            chosen = p;
            fewest = count;
        }
    }
    // A place beside the control on the screen that covers nothing.
    const bool clearBeside = chosen.has_value() && fewest == 0;
    const bool besideOnScreen = chosen.has_value();
    if (!chosen) {
        Place p = places.front();
        for (const Place& q : places)
            if (q.stem == Stem::Top && q.length == kStemHeight && q.rank < p.rank)
                p = q;
        QPoint at = p.window.topLeft();
        if (area.isValid()) {
            at.setX(qMax(area.left(), qMin(at.x(), area.right() + 1 - p.window.width())));
            at.setY(qMax(area.top(), qMin(at.y(), area.bottom() + 1 - p.window.height())));
        }
        p.window.moveTopLeft(at);
        chosen = p;
    }
    // No place beside the control is free of the window's other controls:
    // the balloon stands outside the window, beside the window's edge
    // nearest the control, at the control's height (over or under its
    // column at the top or bottom edge), its stem short with its point at
    // the window's edge; the control itself is marked with a frame.
    std::optional<Place> outside;
    if (!clearBeside && keepClear.window.isValid() && area.isValid())
        outside = placeOutside(anchor, keepClear.window, area, inset, desk, [&](int most) {
            // Measured with the stem on top, as above: the body alone.
            fitText(html, most);
            return m_tip->size() - QSize(0, kStemHeight);
        });
    // Outside only where that covers less than the best place beside the
    // control: a place outside over the desk's rows, headers or fast lane
    // gives way to one beside the control over part of a list of its own
    // window (the goods window's list under its checkout button).
    if (outside && besideOnScreen && covered(*outside) > fewest)
        outside.reset();
    if (outside) {
        chosen = outside;
        // Red beside an error's balloon, else orange: apart from the blue
        // of a field's own focus frame.
        static_cast<ControlMark*>(m_mark)->Mark(anchor, m_error ? QColor(0xD0, 0x30, 0x30) : QColor(0xF0, 0x8C, 0x00));
    } else {
        m_mark->hide();
        fitText(html, widest);
    }
    tip->SetAnchor(anchor, chosen->stem, chosen->length, chosen->target);
    m_tip->setFixedSize(chosen->window.size());
    m_tip->move(chosen->window.topLeft());
    tip->UpdateShape();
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
    m_error = error;
    if (error)
        SetGradientColors(kRedBegin, kRedMiddle, kRedBegin);
    else
        SetGradientColors(kGreyBegin, kGreyMiddle, kGreyBegin);
    ShowHelpTooltip(globalPos, LoadText(kBalloonHeaderText) + cashierHtml(message));
}

void CPPToolTip::ShowCashierTip(const QRect& anchor, const QString& message, bool error,
                                const BalloonKeepClear& keepClear) {
    m_error = error;
    if (error)
        SetGradientColors(kRedBegin, kRedMiddle, kRedBegin);
    else
        SetGradientColors(kGreyBegin, kGreyMiddle, kGreyBegin);
    ShowHelpTooltip(anchor, LoadText(kBalloonHeaderText) + cashierHtml(message), keepClear);
}

void CPPToolTip::HideTooltip() {
    m_tip->hide();
    m_mark->hide();
}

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
    if ((watched == m_tip || watched == m_mark) && event->type() == QEvent::MouseButtonPress) {
        HideTooltip();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

QWidget* CPPToolTip::Window() const { return m_tip; }

bool CPPToolTip::IsVisible() const { return m_tip->isVisible(); }

QString CPPToolTip::Text() const { return m_html; }

QPoint CPPToolTip::Position() const { return m_tip->pos(); }

QRegion CPPToolTip::Shape() const { return static_cast<const BalloonLabel*>(m_tip)->Shape(); }

QRect CPPToolTip::Mark() const { return m_tip->isVisible() && m_mark->isVisible() ? m_mark->geometry() : QRect(); }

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
    if (m_mark->isVisible()) {
        // The control's frame, as the screen shows it.
        QPixmap mark(m_mark->size());
        mark.fill(Qt::transparent);
        m_mark->render(&mark, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.save();
        painter.setClipRegion(ControlMark::Ring(m_mark->size()).translated(m_mark->pos() - origin));
        painter.drawPixmap(m_mark->pos() - origin, mark);
        painter.restore();
    }
}
