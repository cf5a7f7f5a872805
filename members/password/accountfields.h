#pragma once
// The rows of account details that the password, account-name, upgrade
// and points dialogs show: a caption and, beside it, the static that shows
// the value. A caption has the id of its value plus 1000, so that it takes
// its text by number like every other control; the value static keeps the
// text the dialog's data exchange gives it.

#include <QString>

class QLabel;
class QWidget;

namespace nomi::members {

inline constexpr int kCaptionIdOffset = 1000;

// A caption of its own (id `id`) at a template rectangle in dialog units.
QLabel* AddCaption(QWidget* dialog, int id, const QString& text, int x, int y, int width, int height = 10);

// A caption (id valueId + 1000, `captionWidth` wide) and the value static
// (id valueId, `valueWidth` wide) to its right, on one row at (x, y).
QLabel* AddAccountField(QWidget* dialog, int valueId, const QString& caption, int x, int y, int captionWidth,
                        int valueWidth);

// The member's name (1031), member number (1032), ID number (1214),
// opening café (1217) and class (1223), two to a row from y = 34, the
// upper part of the member grid of the password, account-name and upgrade
// dialogs.
void AddMemberSummaryFields(QWidget* dialog);

// The account edit (id editId, its caption captionId) and the query button
// (queryId) on the first row of these dialogs.
void AddAccountQueryRow(QWidget* dialog, int captionId, int editId, int queryId);

} // namespace nomi::members
