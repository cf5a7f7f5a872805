/*
 * Shows the current colour on a button and changes it through a popup palette or the full colour
 * dialog. A click opens the palette, which is built once and then reused; a swatch or an accepted
 * dialog both end in choose(), which stores the colour, repaints and emits ColorChosen. Values are
 * held with red in the lowest byte and converted to QColor only for drawing and for the dialog.
 */
#include "mainwnd/settings/colorbutton.h"

#include "core/text/stringcontainer.h"

#include <QColorDialog>
#include <QFrame>
#include <QGridLayout>
#include <QPainter>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Four rows of ten: greys, then full, light and dark hues.
constexpr unsigned kPalette[] = {
    0x000000, 0x404040, 0x808080, 0xA0A0A0, 0xC0C0C0, 0xD8D8D8, 0xE8E8E8, 0xF4F4F4, 0xFAFAFA, 0xFFFFFF,
    0xFF0000, 0xFF8000, 0xFFFF00, 0x80FF00, 0x00FF00, 0x00FFFF, 0x0080FF, 0x0000FF, 0x8000FF, 0xFF00FF,
    0xFF8080, 0xFFC080, 0xFFFF80, 0xC0FF80, 0x80FF80, 0x80FFFF, 0x80C0FF, 0x8080FF, 0xC080FF, 0xFF80FF,
    0x800000, 0x804000, 0x808000, 0x408000, 0x008000, 0x008080, 0x004080, 0x000080, 0x400080, 0x800080,
};
constexpr int kColumns = 10;

} // namespace

CNomiColorButton::CNomiColorButton(QWidget* parent) : QPushButton(parent)
{
    m_dialog = [](const QColor& initial, QWidget* owner) { return QColorDialog::getColor(initial, owner); };
    connect(this, &QPushButton::clicked, this, &CNomiColorButton::ShowPalette);
}

CNomiColorButton::~CNomiColorButton() = default;

nomi::ui::COLORREF CNomiColorButton::ToColorRef(const QColor& color)
{
    // Red goes to the lowest byte and blue to the third: the orange 0xFF8000 of the palette
    // becomes 0x0080FF.
    return static_cast<nomi::ui::COLORREF>(color.red()) | (static_cast<nomi::ui::COLORREF>(color.green()) << 8) |
           (static_cast<nomi::ui::COLORREF>(color.blue()) << 16);
}

QColor CNomiColorButton::FromColorRef(nomi::ui::COLORREF color)
{
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

void CNomiColorButton::SetColor(nomi::ui::COLORREF color)
{
    // No signal is sent from here, so a caller can load a stored colour without it counting as a
    // pick.
    m_color = color;
    update();
}

void CNomiColorButton::choose(nomi::ui::COLORREF color)
{
    // There is no palette yet when ChooseOther was called before the first ShowPalette.
    if (m_palette)
        m_palette->hide();
    SetColor(color);
    emit ColorChosen(color);
}

void CNomiColorButton::buildPalette()
{
    // Qt::Popup makes it a window of its own that closes on a click outside; the button stays its
    // parent and deletes it.
    m_palette = new QFrame(this, Qt::Popup);
    m_palette->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(m_palette);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* grid = new QGridLayout;
    grid->setSpacing(2);
    int index = 0;
    for (unsigned rgb : kPalette) {
        // The table holds 0xRRGGBB, the byte order of QRgb, so it must not be passed to choose()
        // without ToColorRef.
        const QColor color(QRgb(0xFF000000u | rgb));
        auto* swatch = new QToolButton(m_palette);
        swatch->setObjectName(QStringLiteral("swatch%1").arg(index));
        swatch->setFixedSize(18, 18);
        swatch->setAutoRaise(true);
        swatch->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid #808080;").arg(color.name()));
        swatch->setToolTip(color.name());
        const nomi::ui::COLORREF value = ToColorRef(color);
        connect(swatch, &QToolButton::clicked, this, [this, value] { choose(value); });
        // Filled row by row: index 23 lands in row 2, column 3, both counted from 0.
        grid->addWidget(swatch, index / kColumns, index % kColumns);
        ++index;
    }
    layout->addLayout(grid);
    auto* other = new QPushButton(LoadTextOr(197, QStringLiteral("更多...")), m_palette);
    other->setObjectName(QStringLiteral("other"));
    connect(other, &QPushButton::clicked, this, &CNomiColorButton::ChooseOther);
    layout->addWidget(other);
}

void CNomiColorButton::ShowPalette()
{
    if (!m_palette)
        buildPalette();
    m_palette->adjustSize();
    // A popup is placed in screen coordinates, hence the mapping of the button's lower left
    // corner.
    m_palette->move(mapToGlobal(QPoint(0, height())));
    m_palette->show();
}

void CNomiColorButton::ChooseOther()
{
    // The palette closes first, since an open popup would keep hold of the mouse and keyboard
    // input.
    if (m_palette)
        m_palette->hide();
    const QColor picked = m_dialog(FromColorRef(m_color), window());
    // A cancelled dialog returns an invalid colour; the old one then stays and no signal is sent.
    if (picked.isValid())
        choose(ToColorRef(picked));
}

void CNomiColorButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    // The colour fills the button's face, an arrow at the right.
    QPainter painter(this);
    // The arrow's width follows the height: a button 20 pixels high gives 12, so the swatch stops
    // 17 pixels before the right edge and the arrow starts 15 before it.
    const int arrow = height() / 2 + 2;
    const QRect swatch = rect().adjusted(5, 5, -5 - arrow, -5);
    painter.fillRect(swatch, FromColorRef(m_color));
    painter.setPen(palette().color(QPalette::Dark));
    // With a one-pixel pen drawRect reaches one pixel past the rectangle at the right and bottom,
    // so it is shrunk to keep the frame on the fill.
    painter.drawRect(swatch.adjusted(0, 0, -1, -1));
    QStyleOptionButton option;
    option.initFrom(this);
    option.rect = QRect(width() - arrow - 3, 0, arrow, height());
    style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &painter, this);
}
