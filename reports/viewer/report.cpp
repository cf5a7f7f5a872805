#include "reports/viewer/report.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace nomi::reports {

Report::Report(const QString& name, const QList<ReportSection>& sections) : name_(name), sections_(sections) {}

ReportControl* Report::control(const QString& name)
{
    for (ReportSection& s : sections_)
        for (ReportControl& c : s.controls)
            if (c.name == name)
                return &c;
    return nullptr;
}

const ReportControl* Report::control(const QString& name) const
{
    return const_cast<Report*>(this)->control(name);
}

bool Report::setText(const QString& name, const QString& text)
{
    ReportControl* c = control(name);
    if (!c)
        return false;
    c->text = text;
    ran_ = false;
    return true;
}

bool Report::setVisible(const QString& name, bool visible)
{
    ReportControl* c = control(name);
    if (!c)
        return false;
    c->visible = visible;
    ran_ = false;
    return true;
}

bool Report::setWidth(const QString& name, int widthTwips)
{
    ReportControl* c = control(name);
    if (!c || widthTwips < 0)
        return false;
    c->width = widthTwips;
    ran_ = false;
    return true;
}

namespace {

// The section as it is laid out: each row of collapsing controls (those of
// one top and height) that are all hidden gives its height back. A control
// below such a row moves up by it, one that spans it (a frame) is shorter
// by it, and so is the section.
ReportSection closedUp(const ReportSection& section)
{
    struct Row {
        int top;
        int height;
        bool shown;
    };
    QList<Row> rows;
    for (const ReportControl& c : section.controls) {
        if (!c.collapses)
            continue;
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&c](const Row& r) { return r.top == c.top && r.height == c.height; });
        if (row != rows.end())
            row->shown = row->shown || c.visible;
        else
            rows << Row{c.top, c.height, c.visible};
    }
    // From the lowest row up, so that a row's own place is not moved yet
    // when it is taken out.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.top > b.top; });
    ReportSection out = section;
    for (const Row& gone : std::as_const(rows)) {
        if (gone.shown)
            continue;
        const int end = gone.top + gone.height;
        for (ReportControl& c : out.controls) {
            if (c.top >= end)
                c.top -= gone.height;
            else if (c.top < gone.top && c.top + c.height >= end)
                c.height -= gone.height;
        }
        out.height -= gone.height;
    }
    return out;
}

} // namespace

void Report::run()
{
    pages_.clear();
    const ReportSection* header = nullptr;
    const ReportSection* footer = nullptr;
    QList<const ReportSection*> body;
    QList<ReportSection> laidOut;
    for (const ReportSection& s : sections_)
        laidOut << closedUp(s);
    for (const ReportSection& s : std::as_const(laidOut)) {
        if (s.name == QLatin1String("PageHeader"))
            header = &s;
        else if (s.name == QLatin1String("PageFooter"))
            footer = &s;
        else
            body << &s;
    }
    const int bottom = kA4HeightTwips - marginBottom_ - (footer ? footer->height : 0);
    ReportPage page;
    int y = marginTop_;
    const auto place = [&](const ReportSection& s, int top) {
        for (const ReportControl& c : s.controls)
            if (c.visible)
                page.controls << PlacedControl{c, marginLeft_ + c.left, top + c.top};
    };
    const auto startPage = [&] {
        page = ReportPage();
        y = marginTop_;
        if (header) {
            place(*header, y);
            y += header->height;
        }
    };
    const auto endPage = [&] {
        if (footer)
            place(*footer, bottom);
        pages_ << page;
    };
    startPage();
    for (const ReportSection* s : body) {
        if (y + s->height > bottom && y > marginTop_ + (header ? header->height : 0)) {
            endPage();
            startPage();
        }
        place(*s, y);
        y += s->height;
    }
    endPage();
    ran_ = true;
}

QFont twipFont(const ReportFont& font)
{
    QFont f;
    f.setFamilies(font.families);
    f.setPixelSize(qMax(1, int(std::lround(font.pointSize * 20))));
    f.setBold(font.bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    return f;
}

qreal textWidthTwips(const QString& text, const ReportFont& font)
{
    return QFontMetricsF(twipFont(font)).horizontalAdvance(text);
}

QString cutToWidth(const QString& text, const ReportFont& font, int widthTwips)
{
    const QFontMetricsF fm(twipFont(font));
    if (fm.horizontalAdvance(text) <= widthTwips)
        return text;
    // Grow the start character by character until the next would not fit.
    qsizetype keep = 0;
    for (qsizetype i = 0; i < text.size();) {
        qsizetype next = i + 1;
        if (text[i].isHighSurrogate() && next < text.size() && text[next].isLowSurrogate())
            ++next;
        if (fm.horizontalAdvance(text.left(next)) > widthTwips)
            break;
        keep = next;
        i = next;
    }
    return text.left(keep);
}

QFont fittedFont(const ReportControl& control, const QRectF& box)
{
    // A text of many lines longer than its box (a shift's remark of the
    // most characters the desk takes) is drawn smaller until all of it
    // fits, down to two thirds of its size; only beyond that is it cut.
    ReportFont font = control.font;
    const qreal smallest = font.pointSize * 2 / 3;
    for (;;) {
        const QFont shown = twipFont(font);
        const QRectF need = QFontMetricsF(shown).boundingRect(box, int(control.alignment) | Qt::TextWordWrap,
                                                              control.text);
        if (need.height() <= box.height() || font.pointSize * 0.9 < smallest)
            return shown;
        font.pointSize *= 0.9;
    }
}

QString shownText(const ReportControl& control)
{
    if (control.kind != ControlKind::Label && control.kind != ControlKind::Field)
        return {};
    if (control.multiLine)
        return control.text;
    QString line = control.text;
    line.replace(u'\n', u' ').replace(u'\r', u' ');
    return cutToWidth(line, control.font, control.width);
}

void Report::paintPage(QPainter& painter, int pageIndex, qreal unitsPerTwip) const
{
    if (pageIndex < 0 || pageIndex >= pages_.size())
        return;
    painter.save();
    painter.scale(unitsPerTwip, unitsPerTwip);
    QPen pen(Qt::black);
    pen.setWidthF(15); // about 0.75 pt
    for (const PlacedControl& p : pages_[pageIndex].controls) {
        const ReportControl& c = p.control;
        const QRectF box(p.pageLeft, p.pageTop, c.width, c.height);
        switch (c.kind) {
        case ControlKind::Frame:
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(box);
            break;
        case ControlKind::Rule:
            painter.setPen(pen);
            painter.drawLine(box.topLeft(), box.bottomRight());
            break;
        case ControlKind::Label:
        case ControlKind::Field: {
            painter.setPen(Qt::black);
            painter.setFont(twipFont(c.font));
            if (c.multiLine) {
                painter.save();
                painter.setClipRect(box);
                painter.setFont(fittedFont(c, box));
                painter.drawText(box, int(c.alignment) | Qt::TextWordWrap, c.text);
                painter.restore();
            } else {
                painter.drawText(box, int(c.alignment) | Qt::TextSingleLine | Qt::TextDontClip, shownText(c));
            }
            break;
        }
        }
    }
    painter.restore();
}

QStringList Report::pageTexts(int pageIndex) const
{
    QStringList texts;
    if (pageIndex < 0 || pageIndex >= pages_.size())
        return texts;
    for (const PlacedControl& p : pages_[pageIndex].controls) {
        const QString t = shownText(p.control);
        if (!t.isEmpty())
            texts << t;
    }
    return texts;
}

namespace {

void paintAll(const Report& report, QPagedPaintDevice& device, QPainter& painter)
{
    // The painter's device units per twip: the device's resolution / 1440.
    const qreal unitsPerTwip = qreal(device.logicalDpiX()) / kTwipsPerInch;
    for (int i = 0; i < report.pageCount(); ++i) {
        if (i > 0)
            device.newPage();
        report.paintPage(painter, i, unitsPerTwip);
    }
}

} // namespace

bool writePdf(const Report& report, const QString& path, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    {
        QPdfWriter writer(&file);
        writer.setResolution(1440);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
        writer.setTitle(report.name());
        writer.setCreator(QStringLiteral("Nomi reports"));
        QPainter painter;
        if (!painter.begin(&writer)) {
            file.cancelWriting();
            if (error)
                *error = QStringLiteral("The PDF cannot be started");
            return false;
        }
        paintAll(report, writer, painter);
        painter.end();
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool printReport(const Report& report, QPrinter& printer)
{
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    printer.setFullPage(true);
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    paintAll(report, printer, painter);
    return painter.end();
}

} // namespace nomi::reports
