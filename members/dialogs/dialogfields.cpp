#include "members/dialogs/dialogfields.h"

#include "ui/base/controlid.h"
#include "ui/controls/bcgpstatictips.h"

#include <QLabel>
#include <QLineEdit>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

namespace nomi::members {

QLabel* FieldLabel(QWidget* parent, int id, const QString& text)
{
    auto* l = nomi::ui::withId(new QLabel(text, parent), id);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

QLabel* FieldValue(QWidget* parent, int id)
{
    auto* l = nomi::ui::withId(new QLabel(parent), id);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

void PlaceAccountRow(QWidget* dialog, int labelId, int editId, int queryId)
{
    using nomi::ui::placeControl;
    using nomi::ui::withId;
    placeControl(FieldLabel(dialog, labelId, QStringLiteral("上网账号：")), 7, 11, 50, 10);
    placeControl(withId(new QLineEdit(dialog), editId), 60, 7, 142, 18);
    placeControl(withId(new QPushButton(QStringLiteral("查询(&Q)"), dialog), queryId), 210, 9, 50, 14);
}

void PlaceMemberFields(QWidget* dialog, std::span<const MemberFieldRow> rows, int nameId, int top)
{
    for (size_t i = 0; i < rows.size(); ++i) {
        const int x = int(i % 2) * 150;
        const int y = top + int(i / 2) * 16;
        QWidget* value = rows[i].valueId == nameId
                             ? static_cast<QWidget*>(nomi::ui::withId(new CBCGPStaticTips(dialog), nameId))
                             : FieldValue(dialog, rows[i].valueId);
        nomi::ui::placeControl(FieldLabel(dialog, rows[i].labelId, QString::fromUtf16(rows[i].text)), x + 7, y, 50, 10);
        nomi::ui::placeControl(value, x + 60, y, 94, 10);
    }
}

QTableWidget* PlaceChoiceList(QWidget* dialog, int listId)
{
    using nomi::ui::placeControl;
    using nomi::ui::withId;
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
