#pragma once
// Building blocks the member dialogs share: the labels and value fields of
// a member's data, laid out in dialog units.

#include <QString>

#include <span>

class QLabel;
class QTableWidget;
class QWidget;

namespace nomi::members {

// A caption, right-aligned towards its value.
QLabel* FieldLabel(QWidget* parent, int id, const QString& text);
// A value shown as text, left-aligned.
QLabel* FieldValue(QWidget* parent, int id);

// The account edit (with its caption) and the query button on one line at
// the top of a member dialog.
void PlaceAccountRow(QWidget* dialog, int labelId, int editId, int queryId);

// One caption and value of the member grid. The value with id nameId is a
// tip-showing static (the member's name), the others plain values.
struct MemberFieldRow {
    int labelId;
    const char16_t* text;
    int valueId;
};
// The rows two to a line, 150 dialog units apart, 16 units per line from
// `top`.
void PlaceMemberFields(QWidget* dialog, std::span<const MemberFieldRow> rows, int nameId, int top);

// A list to choose one row from, with OK (the default) and Cancel under it,
// filling a fixed-size dialog; the caller decides what a double click does.
QTableWidget* PlaceChoiceList(QWidget* dialog, int listId);

} // namespace nomi::members
