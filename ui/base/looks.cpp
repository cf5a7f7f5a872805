/*
 * Turns a skin id into a widget style and a palette, by way of one table of rows. ApplyLook and
 * IsLookInForce both find the row by its id and build its palette with lookPalette, so what one
 * sets is what the other compares with. No state is kept here: the application's own style and
 * palette are the record of the skin in force.
 */
#include "ui/base/looks.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace nomi::ui {

namespace {

// The skins: the widget style and the colours of the windows and bars, of
// the edit and list fields and of a selection. 32833 has none: it keeps the
// appearance in force.
struct Look {
    UINT id;
    const char* style;
    // Written 0xRRGGBB, the reverse byte order of COLORREF; QColor ignores the alpha byte, so six
    // digits give an opaque colour.
    QRgb window, windowText, button, base, highlight, highlightedText;
};
const Look kLooks[] = {
    {32834, "Windows", 0xD4D0C8, 0x000000, 0xD4D0C8, 0xFFFFFF, 0xB6BDD2, 0x000000},
    {32835, "Fusion", 0xD6E5F5, 0x15428B, 0xC3DAF9, 0xFFFFFF, 0xFFC66B, 0x000000}, // 我行我素
    {32836, "Windows", 0xECE9D8, 0x000000, 0xF5F4EA, 0xFFFFFF, 0x316AC5, 0xFFFFFF},
    {32837, "Windows", 0xEEEDE5, 0x000000, 0xF7F6F0, 0xFFFFFF, 0xC1D2EE, 0x000000}, // 温文尔雅
    {32838, "Fusion", 0xBFDBFF, 0x15428B, 0xDCE8F7, 0xFFFFFF, 0xFFD86B, 0x000000}, // 蓝天白云
    {32839, "Fusion", 0x8C8C8C, 0x000000, 0xA6A6A6, 0xFFFFFF, 0xFFB13D, 0x000000}, // 黑客帝国
    {32840, "Fusion", 0xC4DDE6, 0x0E4A5C, 0xDDEEF3, 0xFFFFFF, 0x7FC6D9, 0x000000}, // 倾国倾城
    {32841, "Fusion", 0xE1E4E9, 0x000000, 0xF0F1F3, 0xFFFFFF, 0xFFD86B, 0x000000}, // 白银帝国
    {32842, "Fusion", 0xE9ECEE, 0x000000, 0xF5F6F7, 0xFFFFFF, 0xC1D2EE, 0x000000},
};

QPalette lookPalette(const Look& look)
{
    const QColor window(look.window);
    // Lightness is the mean of the largest and the smallest channel: 0x8C8C8C gives 140, so even
    // that grey counts as light and takes black button text and blue links.
    const bool dark = window.lightness() < 128;
    // The constructor derives the bevel shades and the other roles from these two colours; the
    // loops below overwrite only those the skin fixes.
    QPalette palette(QColor(look.button), window);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, QColor(look.windowText));
        palette.setColor(group, QPalette::ButtonText, dark ? Qt::white : Qt::black);
        palette.setColor(group, QPalette::Base, QColor(look.base));
        palette.setColor(group, QPalette::AlternateBase, QColor(look.base).darker(104));
        palette.setColor(group, QPalette::Text, Qt::black);
        palette.setColor(group, QPalette::PlaceholderText, QColor(0x808080));
        palette.setColor(group, QPalette::Highlight, QColor(look.highlight));
        palette.setColor(group, QPalette::HighlightedText, QColor(look.highlightedText));
        palette.setColor(group, QPalette::ToolTipBase, QColor(0xFFFFE1));
        palette.setColor(group, QPalette::ToolTipText, Qt::black);
        palette.setColor(group, QPalette::Link, dark ? QColor(0x9CC3FF) : QColor(0x0000FF));
    }
    const QColor disabled = dark ? QColor(0xA0A0A0) : QColor(0x808080);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(QPalette::Disabled, role, disabled);
    return palette;
}

} // namespace

bool IsLookInForce(UINT id)
{
    // The style alone does not tell the skins apart (32838 and 32841 are both Fusion), so the
    // palette must match as well.
    for (const Look& look : kLooks)
        if (look.id == id)
            return QApplication::style()->name().compare(QLatin1String(look.style), Qt::CaseInsensitive) == 0 &&
                   QApplication::palette() == lookPalette(look);
    return false;
}

bool ApplyLook(UINT id)
{
    for (const Look& look : kLooks) {
        if (look.id != id)
            continue;
        // A new style repolishes every widget; the palette reaches every
        // window that does not set its own colours.
        if (QApplication::style()->name().compare(QLatin1String(look.style), Qt::CaseInsensitive) != 0)
            QApplication::setStyle(QStyleFactory::create(QLatin1String(look.style)));
        // Set after the style, so that the skin's colours have the last word over any the style
        // change brings.
        QApplication::setPalette(lookPalette(look));
        return true;
    }
    return false;
}

} // namespace nomi::ui
