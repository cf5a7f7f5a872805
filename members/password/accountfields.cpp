#include "members/password/accountfields.h"

#include "ui/base/controlid.h"
#include "ui/controls/bcgpstatictips.h"

#include <QLabel>

using namespace nomi::ui;

namespace nomi::members {

QLabel* AddCaption(QWidget* dialog, int id, const QString& text, int x, int y, int width, int height)
{
    auto* caption = withId(new QLabel(text, dialog), id);
    placeControl(caption, x, y, width, height);
    return caption;
}

QLabel* AddAccountField(QWidget* dialog, int valueId, const QString& caption, int x, int y, int captionWidth,
                        int valueWidth)
{
    AddCaption(dialog, valueId + kCaptionIdOffset, caption, x, y, captionWidth);
    // The member's name (1031) is the base's tip static.
    QLabel* value = valueId == 1031 ? new CBCGPStaticTips(dialog) : new QLabel(dialog);
    withId(value, valueId);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    placeControl(value, x + captionWidth + 2, y, valueWidth, 10);
    return value;
}

} // namespace nomi::members
