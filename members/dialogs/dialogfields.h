#pragma once
// Building blocks the member dialogs share: the account row at the top, the
// captions and value fields of a member's data and the choice list, laid
// out in dialog units.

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
// The value of a member's field; the member's name is a tip-showing static
// (its text may not fit).
QLabel* MemberValue(QWidget* parent, int id, bool isName);

// ---- the account row -----------------------------------------------------------------

// Where the account caption, its edit and the query button stand, in
// dialog units.
struct AccountRowLayout {
    struct Box {
        int x, y, width, height;
    };
    Box caption;
    bool captionRight; // right-aligned towards the edit
    Box edit;
    Box query;
};
// The member dialogs with a grid of two columns 150 units apart.
inline constexpr AccountRowLayout kWideAccountRow{{7, 11, 50, 10}, true, {60, 7, 142, 18}, {210, 9, 50, 14}};
// The account dialogs with the narrower grid of AddAccountField rows.
inline constexpr AccountRowLayout kCompactAccountRow{{10, 12, 44, 10}, false, {56, 8, 158, 16}, {220, 9, 50, 14}};

// The account edit (id editId, its caption labelId) and the query button
// (queryId) on one line at the top of a member dialog.
void PlaceAccountRow(QWidget* dialog, int labelId, int editId, int queryId,
                     const AccountRowLayout& layout = kWideAccountRow);
inline void AddAccountQueryRow(QWidget* dialog, int captionId, int editId, int queryId)
{
    PlaceAccountRow(dialog, captionId, editId, queryId, kCompactAccountRow);
}

// ---- the member grid -----------------------------------------------------------------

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

// ---- rows of account details ---------------------------------------------------------
// A caption and, beside it, the static that shows the value, as the
// password, account-name, upgrade and points dialogs show them. A caption
// has the id of its value plus 1000, so that it takes its text by number
// like every other control; the value static keeps the text the dialog's
// data exchange gives it.

inline constexpr int kCaptionIdOffset = 1000;
// The member's name, a tip-showing static in these rows.
inline constexpr int kMemberNameId = 1031;

// A caption of its own (id `id`) at a template rectangle in dialog units.
QLabel* AddCaption(QWidget* dialog, int id, const QString& text, int x, int y, int width, int height = 10);

// A caption (id valueId + 1000, `captionWidth` wide) and the value static
// (id valueId, `valueWidth` wide, selectable) to its right, on one row at
// (x, y).
QLabel* AddAccountField(QWidget* dialog, int valueId, const QString& caption, int x, int y, int captionWidth,
                        int valueWidth);

// The member's name (1031), member number (1032), ID number (1214),
// opening café (1217) and class (1223), two to a row from y = 34, the
// upper part of the member grid of the password, account-name and upgrade
// dialogs.
void AddMemberSummaryFields(QWidget* dialog);

// ---- choosing one row ----------------------------------------------------------------

// A list to choose one row from, with OK (the default) and Cancel under it,
// filling a fixed-size dialog; the caller decides what a double click does.
QTableWidget* PlaceChoiceList(QWidget* dialog, int listId);

} // namespace nomi::members
