/*
 * Builds the caption, value, edit and button rows shared by several member dialogs, placed in
 * dialog units. The widgets are children of the dialog passed in, so Qt deletes them with it and a
 * caller may ignore the returned pointers.
 */
#include "members/password/accountfields.h"

#include "ui/base/controlid.h"
#include "ui/controls/bcgpstatictips.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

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
    // The value starts 2 units after its caption: x = 10 with a caption 44 wide gives 56, in line
    // with the account edit of AddAccountQueryRow.
    placeControl(value, x + captionWidth + 2, y, valueWidth, 10);
    return value;
}

void AddMemberSummaryFields(QWidget* dialog)
{
    AddAccountField(dialog, 1031, QStringLiteral("用户姓名："), 10, 34, 44, 100);
    AddAccountField(dialog, 1032, QStringLiteral("用户号："), 158, 34, 54, 56);
    AddAccountField(dialog, 1214, QStringLiteral("证件号码："), 10, 48, 44, 100);
    AddAccountField(dialog, 1217, QStringLiteral("开户网吧："), 158, 48, 54, 56);
    // The cell to its right, at x = 158, stays free for a field of the dialog's own, such as the
    // account total.
    AddAccountField(dialog, 1223, QStringLiteral("用户级别："), 10, 62, 44, 100);
}

void AddAccountQueryRow(QWidget* dialog, int captionId, int editId, int queryId)
{
    AddCaption(dialog, captionId, QStringLiteral("上网账号："), 10, 12, 44);
    placeControl(withId(new QLineEdit(dialog), editId), 56, 8, 158, 16);
    placeControl(withId(new QPushButton(QStringLiteral("查询(&Q)"), dialog), queryId), 220, 9, 50, 14);
}

} // namespace nomi::members
