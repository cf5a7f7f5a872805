#pragma once
// A small banded report engine: a report is a list of sections (page
// header, group header, detail, group footer, page footer), each holding
// named controls placed in twips (1/1440 inch) relative to the section.
// Controls are labels, fields, frames and rules. Texts can be set, controls
// hidden and resized by name before the report is run; running lays the
// sections out on A4 portrait pages (closing up the rows of a list whose
// controls are all hidden), which are then painted on the screen, printed
// or written to PDF.
//
// A label is one line cut at its width: what does not fit is not drawn
// (not elided), so a label narrowed at run time really loses its tail. A
// field is one line as well, unless it is marked multi-line, when it wraps
// at word boundaries inside its box.

#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;
class QPrinter;

namespace nomi::reports {

enum class ControlKind { Label, Field, Frame, Rule };

struct ReportFont {
    QStringList families;
    qreal pointSize = 9;
    bool bold = false;
};

struct ReportControl {
    QString name;
    ControlKind kind = ControlKind::Label;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    QString text;
    ReportFont font;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool visible = true;
    bool multiLine = false;
    // A row of a list: the controls of one top and height marked so make a
    // row that, all of them hidden, takes no room (what is below it in its
    // section moves up, the section is shorter by as much). Unmarked
    // controls keep their place hidden or not.
    bool collapses = false;
};

struct ReportSection {
    QString name;
    int height = 0; // twips
    QList<ReportControl> controls;
};

// A control placed on a page, in twips from the page's top left corner.
struct PlacedControl {
    ReportControl control;
    int pageLeft = 0;
    int pageTop = 0;
};

struct ReportPage {
    QList<PlacedControl> controls;
};

inline constexpr int kTwipsPerInch = 1440;
inline constexpr int kA4WidthTwips = 11906;
inline constexpr int kA4HeightTwips = 16838;

class Report {
public:
    Report() = default;
    Report(const QString& name, const QList<ReportSection>& sections);

    QString name() const { return name_; }
    const QList<ReportSection>& sections() const { return sections_; }

    int leftMargin() const { return marginLeft_; }
    int topMargin() const { return marginTop_; }

    // Null when there is no control of that name.
    ReportControl* control(const QString& name);
    const ReportControl* control(const QString& name) const;

    // False when there is no control of that name.
    bool setText(const QString& name, const QString& text);
    bool setVisible(const QString& name, bool visible);
    bool setWidth(const QString& name, int widthTwips);

    // Lays the sections out on pages; a later change needs another run.
    void run();
    bool hasRun() const { return ran_; }
    const QList<ReportPage>& pages() const { return pages_; }
    int pageCount() const { return int(pages_.size()); }

    // Paints one page; the painter's coordinates are device units of which
    // `unitsPerTwip` make one twip.
    void paintPage(QPainter& painter, int pageIndex, qreal unitsPerTwip) const;
    // The texts a page shows (as drawn, after cutting), in layout order.
    QStringList pageTexts(int pageIndex) const;

private:
    QString name_;
    QList<ReportSection> sections_;
    QList<ReportPage> pages_;
    int marginLeft_ = 635;
    int marginTop_ = 720;
    int marginRight_ = 635;
    int marginBottom_ = 720;
    bool ran_ = false;
};

// The QFont for a report font, sized in twips (pixel size = points x 20).
QFont twipFont(const ReportFont& font);
// The longest start of `text` that fits `widthTwips` in `font` (whole
// characters; a surrogate pair is never split).
QString cutToWidth(const QString& text, const ReportFont& font, int widthTwips);
// Width of a text in twips.
qreal textWidthTwips(const QString& text, const ReportFont& font);
// The text a control shows once cut to its width (multi-line fields whole).
QString shownText(const ReportControl& control);
// The font a text of many lines is drawn in within `box` (twips): its own,
// or smaller where the text would not fit.
QFont fittedFont(const ReportControl& control, const QRectF& box);

// Writes the pages to a PDF file (A4 portrait, fonts embedded). The file
// is written beside the target under a temporary name and renamed over it
// only when complete, so a failure leaves no partial file and an existing
// file unharmed. False with a message on failure.
bool writePdf(const Report& report, const QString& path, QString* error);
// Prints every page on the printer.
bool printReport(const Report& report, QPrinter& printer);

} // namespace nomi::reports
