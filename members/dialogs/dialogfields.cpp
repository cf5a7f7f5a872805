#include "members/dialogs/dialogfields.h"

#include "ui/base/controlid.h"
#include "ui/controls/bcgpstatictips.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

using nomi::ui::placeControl;
using nomi::ui::withId;

namespace nomi::members {

QLabel* FieldLabel(QWidget* parent, int id, const QString& text)
{
    auto* l = withId(new QLabel(text, parent), id);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

QLabel* FieldValue(QWidget* parent, int id)
{
    auto* l = withId(new QLabel(parent), id);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

QLabel* MemberValue(QWidget* parent, int id, bool isName)
{
    return isName ? withId(new CBCGPStaticTips(parent), id) : FieldValue(parent, id);
}

void PlaceAccountRow(QWidget* dialog, int labelId, int editId, int queryId, const AccountRowLayout& layout)
{
    const auto place = [](QWidget* control, const AccountRowLayout::Box& box) {
        placeControl(control, box.x, box.y, box.width, box.height);
    };
    const QString caption = QStringLiteral("上网账号：");
    place(layout.captionRight ? FieldLabel(dialog, labelId, caption) : withId(new QLabel(caption, dialog), labelId),
          layout.caption);
    place(withId(new QLineEdit(dialog), editId), layout.edit);
    place(withId(new QPushButton(QStringLiteral("查询(&Q)"), dialog), queryId), layout.query);
}

void PlaceMemberFields(QWidget* dialog, std::span<const MemberFieldRow> rows, int nameId, int top)
{
    for (size_t i = 0; i < rows.size(); ++i) {
        const int x = int(i % 2) * 150;
        const int y = top + int(i / 2) * 16;
        QLabel* value = MemberValue(dialog, rows[i].valueId, rows[i].valueId == nameId);
        placeControl(FieldLabel(dialog, rows[i].labelId, QString::fromUtf16(rows[i].text)), x + 7, y, 50, 10);
        placeControl(value, x + 60, y, 94, 10);
    }
}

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
    QLabel* value = MemberValue(dialog, valueId, valueId == kMemberNameId);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    placeControl(value, x + captionWidth + 2, y, valueWidth, 10);
    return value;
}

void AddMemberSummaryFields(QWidget* dialog)
{
    AddAccountField(dialog, kMemberNameId, QStringLiteral("用户姓名："), 10, 34, 44, 100);
    AddAccountField(dialog, 1032, QStringLiteral("用户号："), 158, 34, 54, 56);
    AddAccountField(dialog, 1214, QStringLiteral("证件号码："), 10, 48, 44, 100);
    AddAccountField(dialog, 1217, QStringLiteral("开户网吧："), 158, 48, 54, 56);
    AddAccountField(dialog, 1223, QStringLiteral("用户级别："), 10, 62, 44, 100);
}

QTableWidget* PlaceChoiceList(QWidget* dialog, int listId)
{
    auto* list = withId(new QTableWidget(dialog), listId);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setShowGrid(true);
    list->verticalHeader()->hide();
    list->verticalHeader()->setDefaultSectionSize(dialog->fontMetrics().height() + 6);
    list->horizontalHeader()->setHighlightSections(false);
    auto* ok = withId(new QPushButton(QStringLiteral("确定"), dialog), nomi::ui::IDOK);
    auto* cancel = withId(new QPushButton(QStringLiteral("取消"), dialog), nomi::ui::IDCANCEL);
    ok->setDefault(true);
    placeControl(list, 7, 7, 372, 150);
    placeControl(ok, 273, 163, 50, 14);
    placeControl(cancel, 329, 163, 50, 14);
    dialog->setFixedSize(nomi::ui::dialogUnitsToPixels(0, 0, 386, 184).size());
    return list;
}

} // namespace nomi::members
