#pragma once
// Building blocks the member dialogs share: the account row at the top, the
// captions and value fields of a member's data and the choice list, laid
// out in dialog units.

#include <QString>

#include <initializer_list>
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

// ---- captions and their fields in the language shown -------------------------------

// The least room, in pixels, between the end of a caption's text and its field.
inline constexpr int kCaptionGap = 6;

// A caption and the field (edit, list or value) it names on its row.
struct CaptionAndField {
    int captionId;
    int fieldId;
};
// Called once the texts of the language shown are in. The captions that
// stand at one left edge with their fields at one left edge form a column;
// where a caption's text would end closer than kCaptionGap to its field,
// the fields of its column move right together (keeping their right
// edges; a value shown as text keeps its width up to the window's margin) and the captions of the column widen to end kCaptionGap before
// them, so that they keep their alignment. Where every text fits, the
// fields stay and the captions of the column end kCaptionGap before them
// (a right-aligned caption's text ends at its right edge). Hidden controls
// and missing ids are left out.
void SpaceCaptions(QWidget* dialog, std::span<const CaptionAndField> pairs);
// The same for the captions the building blocks of this file placed (the
// account row, the member grid, the rows of AddAccountField) and the
// further pairs given.
void SpaceCaptions(QWidget* dialog, std::initializer_list<CaptionAndField> more = {});

// Right-aligns the buttons, in their order, at the right edge of the list
// (or grid) they act on, each as wide as its text needs with some room
// to spare and at least as wide as it was, 4 pixels apart, on their row.
void AlignButtonsToList(QWidget* list, std::initializer_list<QWidget*> buttons);
// The same with the right edge given (in the parent's pixels); hidden
// buttons take no room.
void AlignButtonsRight(int right, std::initializer_list<QWidget*> buttons);

// ---- lists ---------------------------------------------------------------------------

// Gives each column of the list the width its title and cells need; the
// room left in the list's visible width brings the columns towards their
// minimum widths (in pixels), shared in proportion to what each lacks, and
// what is left after that goes to the last column. Called again when the
// rows change.
void FitColumnsToList(QTableWidget* list, std::span<const int> minimumWidths);

// ---- choosing one row ----------------------------------------------------------------

// A list to choose one row from, with OK (the default) and Cancel under it,
// filling a fixed-size dialog; the caller decides what a double click does.
QTableWidget* PlaceChoiceList(QWidget* dialog, int listId);

} // namespace nomi::members
