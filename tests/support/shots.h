#pragma once
// Pictures and the layout check of the program's windows, shared by the
// widget tests. Every test that builds a window draws it here in both
// languages, on every run:
//
//   shots::UseProgramLook();                       // skin and work folder
//   ... load Nomi0.grc, build the dialog, show it ...
//   shots::Check(&dialog, "members", "register", shots::Chinese);
//
// Check() draws with Qt's own widgets in the language (their translation and
// locale, as the program installs them), saves
// build/tests/screenshots/<area>/<name>-<lang>.png and fails
// the test, naming the window, the language, the control and the numbers.
// The check measures every text itself, with the control's own font and the
// style's room for it (never with the program's own sizing), and fails when:
// - two visible controls overlap (a group box or frame with what lies
//   wholly inside it excepted), or a control crosses a group box's border;
// - a control reaches past its parent (a control of no size reaches nowhere);
// - a text does not fit where its control draws it: a label (plain or rich
//   text, one line or wrapped), a push button, a check box or radio button,
//   the combo box's current entry, a spin box's value, a group box's title, a
//   column header;
// - a cell of a list or grid cuts its text (elided or clipped), whether or
//   not the list has room to spare; a read-only or disabled line edit, or
//   the fast lane's roll-text box, cuts its text; a line edit the cashier
//   types into cuts an amount it shows (a money field shows it whole);
// - a top-level window does not fit the screen (Options::screen, 1024x768
//   unless the test says otherwise);
// - the columns of a list nearly fit it: all but the last show whole and
//   the last is cut at the list's edge, with a scroll bar for the rest (a
//   list with a column wholly out of sight scrolls sideways on purpose);
// - a label's drawn text ends less than kLabelGap px before the next control
//   on its row;
// - drawn text (label, check box, radio button) comes closer than kEdgeGap px
//   to the window's left or right edge;
// - a button that belongs to a list or grid (in a row right under or over
//   it, lined up with it) ends past the list's right edge;
// - a caption or field stands out of the column it is in line with: the
//   captions (by the edge their text is aligned to) or fields (by their
//   left edge) of two rows or more share an edge, and one more on a row
//   near them misses it by 2 to kColumnSlack px;
// - a right-aligned cell's text ends less than kCellMargin px before its
//   column line (read from the list's picture);
// - a button covers part of a combo box's drop-down arrow (by a single
//   pixel too, wherever the two stand in the window);
// - an image button has neither a picture nor a text (it would draw nothing);
// - the window is much wider than its widest row of controls;
// - in English, a text of the window holds a Chinese character (texts of
//   the test's own data, such as members' names, are given in Options), or a
//   wrapped text splits a word across lines;
// - in Chinese, a wrapped text (a label, a box's text, a tip) breaks a line
//   inside a word, unless its clause alone is wider than the lines;
// - in either language, a wrapped line is punctuation alone, or a paragraph
//   ends in a lone line (one Chinese character, one short word) the line
//   before could have given a word to;
// - in either language, a wrapped text breaks a line inside a run the desk
//   keeps whole (a date with its time, an account, a number, a path, a short
//   phrase in brackets) that its lines are wide enough to hold.

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

class QImage;
class QLabel;
class QPixmap;
class QWidget;
class CPPToolTip;

namespace shots {

// The shared numbers of the layout (pixels).
inline constexpr int kLabelGap = 4; // a label's text to the next control on its row
inline constexpr int kEdgeGap = 6;  // drawn text to the window's left and right edges
inline constexpr int kCellMargin = 3; // a right-aligned cell's text to its column line
// How far a caption or field may stand from the edge of the column it is
// in line with before it counts as a column of its own.
inline constexpr int kColumnSlack = 16;

enum Language { Chinese, English };

// "zh" / "en".
QString tag(Language language);
// "Nomi0.grc" / "Nomi1.grc".
QString container(Language language);

struct Options {
    // Texts of the test's data that may hold Chinese in an English window
    // (members' names, goods, remarks typed by a cashier). Their words also
    // count as English words where a line break is judged.
    QStringList dataTexts;
    // Controls the check leaves out, each for a reason the caller states
    // (a control drawn over a picture on purpose, say).
    QList<const QWidget*> skip;
    // Leaves out the "much wider than its controls" rule (a window whose
    // right part is a picture or a list filled later).
    bool allowEmptyRight = false;
    // The screen a top-level window must fit in (its own size).
    QSize screen{1024, 768};
};

// The folder of the pictures of an area (made when missing).
QString folder(const QString& area);

// The window as the cashier sees it with its balloon drawn in (where the
// balloon stands out of the window, on white); the window alone while no
// balloon shows.
QPixmap WithBalloon(QWidget* window, const CPPToolTip* balloon);

// The screen as the cashier sees it now: every shown window where it
// stands, each framed, parents first, of windows on one level the larger
// first, balloons last, a window cut to a shape (a balloon) drawn within
// its shape only.
QImage Desk();

// The balloon's check (its text whole, as Check does for a window), its
// picture drawn with its window (WithBalloon) and saved as Check saves one;
// fails when no balloon shows.
void CheckBalloon(QWidget* window, const CPPToolTip* balloon, const QString& area, const QString& name,
                  Language language, const Options& options = {});

// The lines of a label's text as the label draws them (its own breaks and
// its wrapping), without the marks that keep words on a line.
QStringList DrawnLines(const QLabel* label);

// The problems the check finds in a shown window, one line each.
QStringList problems(QWidget* window, Language language, const Options& options = {});

// Saves the picture and expects no problems (gtest failures naming
// area/name-lang and each problem).
void Check(QWidget* window, const QString& area, const QString& name, Language language,
           const Options& options = {});

// Draws the windows as the program does: the default skin, and a work
// folder of this test program's own (WorkFolder) as the work folder.
void UseProgramLook();

// The staged work folder of the build (build/stage), where the demo runs;
// NOMI_TEST_STAGE_DIR names another one. Tests read from it and never write
// into it.
QString StagedFolder();

// The work folder of this test program: made at its first use in a
// temporary folder and removed when the program ends. It holds what the
// build stages into NomiConfig and NomiImage, as copies of the sources, and
// NomiBin with links to the staged folder's libraries (never its programs,
// which would write beside themselves), and the empty folders the program
// writes into. What the demo keeps or writes in the staged folder (its quick
// note, settings, logs) reaches no test.
QString WorkFolder();

// Builds such a folder in the existing empty folder `into` from `stage`;
// false (with a reason) when a part cannot be made.
bool MakeWorkFolder(const QString& stage, const QString& into, QString* error = nullptr);

// Loads the staged container of the language; false when it fails. Qt's
// own widgets take the language too, as in the program (their texts and
// locale: nomi::ui::InstallQtTranslations).
bool LoadLanguage(Language language);

// Qt's own widgets in the language, as the program sets them; Check() does
// this before it draws, and LoadLanguage() when it loads the texts.
void useQtLanguage(Language language);

} // namespace shots
