#pragma once
// Control ids and template ids on Qt widgets.
//
// Text numbers are derived from them: a control's text has the number
// (template id << 16) | control id, a window's caption template id << 16.
// A window (dialog, form view, property page) carries its template id; each
// of its controls carries its control id. A control id of -1 marks a static
// label without an id of its own, which keeps its built-in text.
//
// The controls of a window are its descendant widgets that carry a control
// id, in child order; the search does not enter another window (a widget
// with a template id of its own, such as a page inside a sheet).

#include "ui/base/wintypes.h"

#include <QColor>
#include <QList>
#include <QRect>
#include <QString>

class QFont;
class QLabel;
class QWidget;

namespace nomi::ui {

inline constexpr int kNoControlId = -1;

void setControlId(QWidget* control, int id);
// The control id, or -1 when the widget has none.
int controlId(const QWidget* control);
bool hasControlId(const QWidget* control);

// Gives the control its id and returns it, for building windows in code.
template <typename Widget>
Widget* withId(Widget* control, int id) {
    setControlId(control, id);
    return control;
}

void setTemplateId(QWidget* window, UINT id);
// The template id, or 0 when the widget is not a localized window.
UINT templateId(const QWidget* window);

// (template id << 16) | control id; a control id of 0 gives the caption number.
constexpr UINT textNumber(UINT templateId, int controlId) {
    return (templateId << 16) | static_cast<UINT>(controlId);
}

// The controls of the window, in child order.
QList<QWidget*> controlsOf(const QWidget* window);
// The first control of the window with that id, or nullptr.
QWidget* GetDlgItem(const QWidget* window, int id);

// The "window text" of a control: a label's or button's text, a group box's
// title, an edit's content, a combo box's current text, else the window
// title. Setting the text of a drop-down list chooses the item with that
// text (none matching: no change).
QString GetWindowText(const QWidget* control);
void SetWindowText(QWidget* control, const QString& text);

// Dialog templates are laid out in dialog units; the windows use base units
// of 6 x 13 pixels, so a 50 x 14 button is 75 x 23 pixels.
QRect dialogUnitsToPixels(int x, int y, int width, int height);
// Places a control at a template rectangle given in dialog units. A combo
// box's template height is the height of its open drop-down list: the box
// itself gets one line's height.
void placeControl(QWidget* control, int x, int y, int width, int height);

// Makes every visible label and button of the window show its whole text in
// the language loaded: a label tall enough for more lines wraps, by the
// desk's one rule (WrapByTheRule, ui/base/linebreaks.h); otherwise the
// control widens into the free room to its right, then to its left, and
// when that is not enough the window grows. No wrapped label ends in a lone
// last line (breakBeforeLoneCharacter). Called once the texts are set.
void fitControlTexts(QWidget* window);
// A text wrapped at `width` in `font` with no paragraph ending in a lone
// line (punctuation alone, one Chinese character with its punctuation,
// "点：", one short word): the word before it goes down with it ("3点：").
// Called by fitControlTexts (TakeDownLoneLastWords, ui/base/linebreaks.h).
QString breakBeforeLoneCharacter(const QString& text, const QFont& font, int width);
// The same for the text of a word-wrapped plain-text label at its width
// (for a label whose text is written after the window's fitting).
void breakBeforeLoneCharacter(QLabel* label);
// The width a label or button needs for its text on one line (0 for other
// widgets).
int textWidthNeeded(const QWidget* control);

// 0x00BBGGRR -> colour.
QColor colorFromColorRef(COLORREF color);

} // namespace nomi::ui
