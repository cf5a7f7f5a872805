#include "members/dialogs/dialogfields.h"

#include "ui/base/controlid.h"
#include "ui/controls/bcgpstatictips.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVariant>

#include <iterator>
#include <map>
#include <vector>

using nomi::ui::placeControl;
using nomi::ui::withId;

namespace nomi::members {
namespace {

// The caption and field pairs the building blocks placed, kept on the
// dialog for SpaceCaptions: a list of (caption id, field id).
constexpr char kCaptionPairsProperty[] = "nomiCaptionPairs";

void rememberCaption(QWidget* dialog, int captionId, int fieldId)
{
    QList<QVariant> pairs = dialog->property(kCaptionPairsProperty).toList();
    pairs.append(QVariant::fromValue(QPair<int, int>(captionId, fieldId)));
    dialog->setProperty(kCaptionPairsProperty, pairs);
}

// The rightmost pixel a control may reach on its row: 4 pixels before the
// nearest control on its right, or so that a text ending where the control
// ends stays 6 pixels from the window's edge.
int roomOnTheRight(const QWidget* control)
{
    const QWidget* parent = control->parentWidget();
    const QRect r = control->geometry();
    int right = parent->width() - 5;
    for (const QObject* child : parent->children()) {
        const auto* other = qobject_cast<const QWidget*>(child);
        if (other == nullptr || other == control || other->isWindow() || !other->isVisibleTo(parent))
            continue;
        const QRect o = other->geometry();
        if (o.left() > r.left() && o.top() <= r.bottom() && o.bottom() >= r.top() && !o.contains(r))
            right = qMin(right, o.left() - 5);
    }
    return right;
}

} // namespace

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
    rememberCaption(dialog, labelId, editId);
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
        rememberCaption(dialog, rows[i].labelId, rows[i].valueId);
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
    rememberCaption(dialog, valueId + kCaptionIdOffset, valueId);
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

void SpaceCaptions(QWidget* dialog, std::span<const CaptionAndField> pairs)
{
    struct Pair {
        QWidget* caption;
        QWidget* field;
    };
    // The columns: captions by their left edge and that of their fields.
    std::map<std::pair<int, int>, std::vector<Pair>> columns;
    for (const CaptionAndField& p : pairs) {
        QWidget* caption = nomi::ui::GetDlgItem(dialog, p.captionId);
        QWidget* field = nomi::ui::GetDlgItem(dialog, p.fieldId);
        if (caption == nullptr || field == nullptr || !caption->isVisibleTo(dialog) || !field->isVisibleTo(dialog))
            continue;
        columns[{caption->x(), field->x()}].push_back({caption, field});
    }
    for (auto& [edges, column] : columns) {
        const auto [captionLeft, fieldLeft] = edges;
        int left = fieldLeft;
        for (const Pair& p : column)
            left = qMax(left, captionLeft + nomi::ui::textWidthNeeded(p.caption) + kCaptionGap);
        // The captions end together, kCaptionGap before their fields: a
        // caption right-aligned towards its field draws its text up to its
        // right edge, so that edge keeps the gap even where every text fits.
        for (const Pair& p : column) {
            p.caption->resize(left - kCaptionGap - captionLeft, p.caption->height());
            if (left == fieldLeft)
                continue;
            const QRect r = p.field->geometry();
            int right = r.right();
            // A value shown as text keeps its width as far as the window's
            // margin allows: its text may need it.
            if (qobject_cast<QLabel*>(p.field) != nullptr)
                right = qMax(right, qMin(left + r.width() - 1, roomOnTheRight(p.field)));
            p.field->setGeometry(QRect(left, r.top(), right - left + 1, r.height()));
        }
    }
}

void SpaceCaptions(QWidget* dialog, std::initializer_list<CaptionAndField> more)
{
    std::vector<CaptionAndField> pairs(more.begin(), more.end());
    for (const QVariant& pair : dialog->property(kCaptionPairsProperty).toList()) {
        const auto [caption, field] = pair.value<QPair<int, int>>();
        pairs.push_back({caption, field});
    }
    SpaceCaptions(dialog, std::span<const CaptionAndField>(pairs));
}

void AlignButtonsToList(QWidget* list, std::initializer_list<QWidget*> buttons)
{
    AlignButtonsRight(list->geometry().right(), buttons);
}

void AlignButtonsRight(int right, std::initializer_list<QWidget*> buttons)
{
    for (auto it = std::rbegin(buttons); it != std::rend(buttons); ++it) {
        QWidget* button = *it;
        if (button == nullptr || button->isHidden())
            continue;
        // Beyond the bare text, room so that it does not touch the frame.
        constexpr int kPadding = 10;
        const int width = qMax(button->width(), nomi::ui::textWidthNeeded(button) + kPadding);
        button->setGeometry(right - width + 1, button->y(), width, button->height());
        right -= width + 4;
    }
}

void FitColumnsToList(QTableWidget* list, std::span<const int> minimumWidths)
{
    // A cell's text and the room the view keeps on both its sides.
    constexpr int kCellMargins = 12;
    const int columns = list->columnCount();
    if (columns == 0)
        return;
    QHeaderView* header = list->horizontalHeader();
    // The visible width: the vertical scroll bar takes its part once the
    // rows are taller than the room under the titles.
    const QSize room = list->maximumViewportSize();
    int available = room.width();
    if (list->verticalHeader()->length() > room.height() - header->sizeHint().height())
        available -= list->verticalScrollBar()->sizeHint().width();

    // What each column needs, and what it lacks of its minimum width.
    std::vector<int> needed(columns);
    std::vector<int> lacking(columns);
    int totalNeeded = 0;
    int totalLacking = 0;
    for (int i = 0; i < columns; ++i) {
        int cells = 0;
        for (int row = 0; row < list->rowCount(); ++row)
            if (const QTableWidgetItem* item = list->item(row, i))
                cells = qMax(cells, list->fontMetrics().horizontalAdvance(item->text()) + kCellMargins);
        needed[i] = qMax(cells, header->sectionSizeHint(i));
        lacking[i] = i < int(minimumWidths.size()) ? qMax(0, minimumWidths[i] - needed[i]) : 0;
        totalNeeded += needed[i];
        totalLacking += lacking[i];
    }
    // The room beyond what the texts need goes to the columns below their
    // minimum, in proportion to what they lack; what is left, to the last.
    const int spare = qMax(0, available - totalNeeded);
    int used = 0;
    for (int i = 0; i < columns; ++i) {
        int width = needed[i];
        if (totalLacking > 0)
            width += totalLacking <= spare ? lacking[i] : int(qint64(spare) * lacking[i] / totalLacking);
        if (i == columns - 1)
            width = qMax(width, available - used);
        list->setColumnWidth(i, width);
        used += width;
    }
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
