#include "shots.h"

#include "core/text/stringcontainer.h"
#include "core/util/workfolder.h"
#include "ui/base/controlid.h"
#include "ui/base/linebreaks.h"
#include "ui/base/looks.h"
#include "ui/base/qttranslations.h"
#include "ui/controls/imagebutton.h"
#include "ui/controls/nofocuslinkbutton.h"
#include "ui/controls/pyxlistctrl.h"
#include "ui/controls/staticrolltext.h"

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QHash>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMovie>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSizeGrip>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTableView>
#include <QTextBlock>
#include <QPainter>
#include <QPixmap>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QToolBar>
#include <QTreeView>

#include <climits>
#include <cstdlib>
#include <cmath>

namespace shots {

namespace {

bool hasChinese(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x3400 && u <= 0x9FFF) || (u >= 0xFF01 && u <= 0xFF5E) || (u >= 0x3000 && u <= 0x303F))
            return true;
    }
    return false;
}

// The text as drawn with mnemonics shown: "&&" is one "&", a lone "&" marks
// the next character and takes no room.
QString withoutMnemonics(const QString& text);

// A text as a message names it: no tags, no mnemonic marks, one line.
QString plain(QString text)
{
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    text.remove(tags);
    // The words, without the marks that keep them on one line.
    return withoutMnemonics(nomi::ui::WithoutLineMarks(text)).simplified();
}

QString withoutMnemonics(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        else if (text[i] == QLatin1Char('&'))
            continue;
        out += text[i];
    }
    return out;
}

// A widget the check looks at as one control: its parts (a combo box's
// edit, a list's scroll bars and headers) are its own business.
bool isCompound(const QWidget* w)
{
    return qobject_cast<const QAbstractScrollArea*>(w) != nullptr || qobject_cast<const QComboBox*>(w) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(w) != nullptr || qobject_cast<const QCalendarWidget*>(w) != nullptr ||
           qobject_cast<const QTabBar*>(w) != nullptr || qobject_cast<const QToolBar*>(w) != nullptr ||
           qobject_cast<const QMenu*>(w) != nullptr || w->inherits("QWebEngineView");
}

// Parts of Qt's own widgets that are not controls of the window.
bool isPart(const QWidget* w)
{
    return qobject_cast<const QScrollBar*>(w) != nullptr || qobject_cast<const QSizeGrip*>(w) != nullptr ||
           w->inherits("QFocusFrame") || w->inherits("QRubberBand");
}

bool isPicture(const QWidget* w)
{
    auto* label = qobject_cast<const QLabel*>(w);
    return label != nullptr && (!label->pixmap().isNull() || label->movie() != nullptr);
}

// A control that frames others: what lies wholly inside it may overlap it.
bool frames(const QWidget* w)
{
    if (qobject_cast<const QGroupBox*>(w) != nullptr || qobject_cast<const QTabWidget*>(w) != nullptr ||
        qobject_cast<const QStackedWidget*>(w) != nullptr || qobject_cast<const QScrollArea*>(w) != nullptr)
        return true;
    if (isPicture(w))
        return true; // a picture drawn under controls
    if (auto* frame = qobject_cast<const QFrame*>(w); frame != nullptr && frame->frameShape() != QFrame::NoFrame &&
                                                       qobject_cast<const QAbstractScrollArea*>(w) == nullptr &&
                                                       (qobject_cast<const QLabel*>(w) == nullptr ||
                                                        static_cast<const QLabel*>(w)->text().isEmpty()))
        return true;
    // A panel: a plain widget holding controls of its own.
    if (!isCompound(w) && qobject_cast<const QLabel*>(w) == nullptr && qobject_cast<const QAbstractButton*>(w) == nullptr)
        for (const QObject* child : w->children())
            if (child->isWidgetType() && !static_cast<const QWidget*>(child)->isWindow())
                return true;
    return false;
}

// A container that draws nothing of its own (a panel, a stack): a text
// beside its edge runs into nothing.
bool drawsNothing(const QWidget* w)
{
    if (!frames(w) || qobject_cast<const QGroupBox*>(w) != nullptr || qobject_cast<const QTabWidget*>(w) != nullptr ||
        isPicture(w) || w->autoFillBackground())
        return false;
    auto* frame = qobject_cast<const QFrame*>(w);
    return frame == nullptr || frame->frameShape() == QFrame::NoFrame;
}

QString describe(const QWidget* w)
{
    QString d = QString::fromLatin1(w->metaObject()->className());
    if (const int id = nomi::ui::controlId(w); id != nomi::ui::kNoControlId)
        d += QStringLiteral(" #%1").arg(id);
    if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
        d += QStringLiteral(" '%1'").arg(w->objectName());
    const QString text = plain(nomi::ui::GetWindowText(w));
    if (!text.isEmpty() && !w->isWindow())
        d += QStringLiteral(" \"%1\"").arg(text.left(40));
    return d;
}

// ---- Text as the controls draw it --------------------------------------------

// One line of a laid-out text.
struct Line {
    QString text;
    qreal left = 0;  // drawn extent, in the text area's coordinates
    qreal right = 0;
    bool hardBreakBefore = false; // the text itself breaks the line here
};

// A text laid out in the area its control draws it in.
struct Drawn {
    QRect area;      // widget coordinates
    qreal widest = 0; // the widest line
    qreal height = 0;
    QList<Line> lines;
    qreal left() const
    {
        qreal l = 1e9;
        for (const Line& line : lines)
            l = qMin(l, line.left);
        return lines.isEmpty() ? 0 : l;
    }
    qreal right() const
    {
        qreal r = -1e9;
        for (const Line& line : lines)
            r = qMax(r, line.right);
        return lines.isEmpty() ? 0 : r;
    }
};

// A plain text as QPainter::drawText lays it out: "\n" breaks the line, a
// "\r" is a space; with wrapping, lines break between words only (a word
// longer than the line runs past it).
Drawn layOutPlain(QString text, const QFont& font, const QRect& area, Qt::Alignment align, bool wrap)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    // A line separator in the text is where the desk's rule wrapped it
    // (ui/base/linebreaks.h), not a break of the text's own.
    QList<bool> ruleBreak(text.size(), false);
    for (qsizetype i = 0; i < text.size(); ++i)
        ruleBreak[i] = text[i] == QChar::LineSeparator;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font);
    QTextOption option(align & Qt::AlignHorizontal_Mask);
    option.setWrapMode(wrap ? QTextOption::WordWrap : QTextOption::ManualWrap);
    layout.setTextOption(option);
    const qreal leading = QFontMetricsF(font).leading();
    Drawn drawn;
    drawn.area = area;
    qreal height = -leading;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(qMax(1, area.width()));
        height += leading;
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    drawn.height = qMax<qreal>(0, height);
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        Line l;
        l.text = text.mid(line.textStart(), line.textLength());
        l.left = line.cursorToX(line.textStart());
        l.right = l.left + line.naturalTextWidth();
        l.hardBreakBefore = line.textStart() > 0 && text[line.textStart() - 1] == QChar::LineSeparator &&
                            !ruleBreak[line.textStart() - 1];
        drawn.widest = qMax(drawn.widest, line.naturalTextWidth());
        drawn.lines << l;
    }
    return drawn;
}

// A rich text as a label draws it: a document of the label's font, no
// margin, as wide as the area, wrapping between words when asked.
Drawn layOutRich(const QString& text, Qt::TextFormat format, const QFont& font, const QRect& area,
                 Qt::Alignment align, bool wrap)
{
    QTextDocument doc;
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0);
    QTextOption option(align & Qt::AlignHorizontal_Mask);
    option.setWrapMode(wrap ? QTextOption::WordWrap : QTextOption::ManualWrap);
    doc.setDefaultTextOption(option);
    if (format == Qt::MarkdownText)
        doc.setMarkdown(text);
    else
        doc.setHtml(text);
    doc.setTextWidth(qMax(1, area.width()));
    Drawn drawn;
    drawn.area = area;
    drawn.height = doc.size().height();
    bool first = true;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        if (layout == nullptr || !block.isVisible())
            continue;
        const QString blockText = block.text();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            Line l;
            l.text = blockText.mid(line.textStart(), line.textLength());
            l.left = layout->position().x() + line.cursorToX(line.textStart());
            l.right = l.left + line.naturalTextWidth();
            l.hardBreakBefore = (i == 0 && !first) ||
                                (line.textStart() > 0 && blockText[line.textStart() - 1] == QChar::LineSeparator);
            drawn.widest = qMax(drawn.widest, l.right - qMin<qreal>(0, l.left));
            drawn.lines << l;
        }
        first = false;
    }
    return drawn;
}

bool isRich(const QLabel* label)
{
    return label->textFormat() == Qt::RichText || label->textFormat() == Qt::MarkdownText ||
           (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
}

// A label's text where the label draws it: its contents rectangle less its
// margin, and its indent on the side it is aligned to (half an "x" with a
// frame and no indent of its own).
Drawn layOutLabel(const QLabel* label)
{
    const int margin = label->margin();
    QRect area = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    const Qt::Alignment align = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
    int indent = label->indent();
    if (indent < 0 && label->frameWidth() > 0)
        indent = label->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - margin;
    if (indent > 0) {
        if (align & Qt::AlignLeft)
            area.setLeft(area.left() + indent);
        if (align & Qt::AlignRight)
            area.setRight(area.right() - indent);
        if (align & Qt::AlignTop)
            area.setTop(area.top() + indent);
        if (align & Qt::AlignBottom)
            area.setBottom(area.bottom() - indent);
    }
    if (isRich(label))
        return layOutRich(label->text(), label->textFormat(), label->font(), area, align, label->wordWrap());
    // A label with a buddy shows its mnemonic; without one "&" is drawn.
    const QString text = label->buddy() != nullptr ? withoutMnemonics(label->text()) : label->text();
    return layOutPlain(text, label->font(), area, align, label->wordWrap());
}

} // namespace

QStringList DrawnLines(const QLabel* label)
{
    QStringList lines;
    for (const Line& line : layOutLabel(label).lines)
        lines << nomi::ui::WithoutLineMarks(line.text).remove(QChar::LineSeparator);
    return lines;
}

namespace {

// ---- Words split across lines (English) ----------------------------------------

bool isWordChar(QChar c)
{
    return c.isDigit() || (c.isLetter() && c.script() == QChar::Script_Latin);
}

// The end of a word at the end of a line ("t" of "use t"), or nothing when
// the line ends between words.
QString wordAtEnd(QString line)
{
    while (!line.isEmpty() && line.back() == QChar::LineSeparator)
        line.chop(1);
    qsizetype start = line.size();
    while (start > 0 && (isWordChar(line[start - 1]) || (line[start - 1] == QLatin1Char('\'') && start > 1 &&
                                                          start < line.size() && isWordChar(line[start - 2]))))
        --start;
    return line.mid(start);
}

QString wordAtStart(const QString& line)
{
    qsizetype end = 0;
    while (end < line.size() && (isWordChar(line[end]) || (line[end] == QLatin1Char('\'') && end > 0 &&
                                                           end + 1 < line.size() && isWordChar(line[end + 1]))))
        ++end;
    return line.left(end);
}

void addWords(QSet<QString>& words, const QString& text)
{
    static const QRegularExpression word(QStringLiteral("[A-Za-z0-9]+(?:'[A-Za-z]+)*"));
    for (auto it = word.globalMatch(text); it.hasNext();)
        words.insert(it.next().captured(0).toLower());
}

// The English words of the program: every word of the English container
// (its escapes "\r", "\n", "\t" are breaks between words, its mnemonic
// marks are not).
const QSet<QString>& programWords()
{
    static const QSet<QString> words = [] {
        QSet<QString> out;
        QFile file(QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/Nomi1.grc"));
        if (file.open(QIODevice::ReadOnly)) {
            QString text = QString::fromLatin1(file.readAll());
            static const QRegularExpression escapes(QStringLiteral(R"(\\[rnt])"));
            text.replace(escapes, QStringLiteral(" "));
            text.remove(QLatin1Char('&')); // mnemonics: "In adv&ance"
            addWords(out, text);
        }
        return out;
    }();
    return words;
}

// A break between two lines inside a word. Lines wrap between words, so a
// wrapped line that ends in a letter before a line that starts with one
// split a word ("use t|he"). Where the text itself breaks the line, it split
// a word when the two ends make one English word and are not both words of
// their own ("t|he", not "Member|ID").
bool splitsWord(const QString& before, const QString& after, bool hardBreak, const QSet<QString>& words)
{
    if (before.isEmpty() || after.isEmpty())
        return false;
    if (!hardBreak)
        return true;
    const auto known = [&words](const QString& word) { return words.contains(word.toLower()); };
    return known(before + after) && !(known(before) && known(after));
}

// Qt's own builders of a cell's style option, for measuring a cell as the
// view and its delegate draw it.
struct ViewAccess : QAbstractItemView {
    using QAbstractItemView::initViewItemOption;
};
struct DelegateAccess : QStyledItemDelegate {
    using QStyledItemDelegate::initStyleOption;
};
// The border and margin a roll-text box keeps around its text.
struct RollTextAccess : CStaticRollText {
    using CStaticRollText::GetMarginX;
    using CStaticRollText::m_nBorderWidth;
};

// The room a line edit gives its text: its contents less the text margins
// and the 2 px it keeps on each side.
int lineEditRoom(const QLineEdit* edit)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    if (edit->isReadOnly())
        option.state |= QStyle::State_ReadOnly;
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    return contents.marginsRemoved(edit->textMargins()).width() - 4;
}

// A control as the rules over the whole window see it.
struct Control {
    QWidget* widget = nullptr;
    QRect inWindow;
    // A label, check box or radio button with a text: its drawn part (from
    // a box's indicator to the end of its text), in window coordinates.
    bool caption = false;
    qreal textLeft = 0;
    qreal textRight = 0;
    // Where the control starts to show (a frameless label: its text).
    int visibleLeft = 0;
    // Draws something a text can run into (not an empty panel).
    bool shows = true;
    // The edge by which the control lines up with those above and below
    // it (window coordinates): a label's text by the side it is aligned
    // to, a check box or radio button by its indicator, a field by its left.
    enum Line { NoLine, TextLeft, TextRight, BoxLeft, FieldLeft };
    Line line = NoLine;
    int edge = 0;
    // The pixel size of its font: a text in a larger font (a total) is no
    // part of the column of the smaller ones.
    int fontSize = 0;
};

class Checker {
public:
    Checker(QWidget* window, Language language, const Options& options)
        : m_window(window), m_language(language), m_options(options)
    {
        if (m_language == English) {
            m_words = programWords();
            for (const QString& data : m_options.dataTexts)
                addWords(m_words, data);
        }
    }

    QStringList run()
    {
        walk(m_window);
        checkRows();
        checkEdges();
        checkListButtons();
        checkColumns();
        checkComboArrows();
        checkEmptyRight();
        checkScreen();
        if (m_language == English) {
            checkEnglishText(m_window->windowTitle(), m_window);
            checkEnglish(m_window); // a window that is itself a label (a tip)
            if (auto* label = qobject_cast<QLabel*>(m_window); label != nullptr && !isPicture(label))
                checkSplits(label, layOutLabel(label));
        } else if (auto* label = qobject_cast<QLabel*>(m_window); label != nullptr && !isPicture(label)) {
            checkChineseSplits(label, layOutLabel(label), label->font());
        }
        if (auto* label = qobject_cast<QLabel*>(m_window); label != nullptr && !isPicture(label)) {
            checkKeptRuns(label, layOutLabel(label), label->font());
            checkLoneLines(label, layOutLabel(label));
        }
        return m_problems;
    }

private:
    bool skipped(const QWidget* w) const { return m_options.skip.contains(w); }

    void problem(const QWidget* w, const QString& what) { m_problems << describe(w) + QStringLiteral(": ") + what; }

    void walk(QWidget* parent)
    {
        QList<QWidget*> siblings;
        for (QObject* object : parent->children()) {
            if (!object->isWidgetType())
                continue;
            auto* w = static_cast<QWidget*>(object);
            if (w->isWindow() || !w->isVisibleTo(m_window) || isPart(w) || skipped(w))
                continue;
            // Qt's own containers (a tab widget's stack, a scroll area's
            // viewport) are not controls: look inside them.
            // (A label is a control whatever its name: a message box's text.)
            if (w->objectName().startsWith(QLatin1String("qt_")) && qobject_cast<QLabel*>(w) == nullptr) {
                if (!isCompound(w))
                    walk(w);
                continue;
            }
            siblings << w;
            checkControl(w);
            if (auto* area = qobject_cast<QScrollArea*>(w); area != nullptr && area->widget() != nullptr)
                walk(area->widget());
            else if (!isCompound(w))
                walk(w);
        }
        checkOverlaps(siblings);
    }

    void checkControl(QWidget* w)
    {
        Control c;
        c.widget = w;
        c.inWindow = QRect(w->mapTo(m_window, QPoint(0, 0)), w->size());
        c.visibleLeft = c.inWindow.left();
        c.shows = !drawsNothing(w);
        c.fontSize = QFontInfo(w->font()).pixelSize();
        // A control of no size shows nothing and reaches nowhere.
        if (w->width() <= 0 || w->height() <= 0) {
            c.shows = false;
            m_controls << c;
            return;
        }
        QWidget* parent = w->parentWidget();
        const bool scrolled = parent != nullptr && parent->parentWidget() != nullptr &&
                              qobject_cast<QScrollArea*>(parent->parentWidget()) != nullptr;
        if (parent != nullptr && !scrolled && !parent->rect().contains(w->geometry()))
            problem(w, QStringLiteral("reaches past its parent (%1,%2 %3x%4 in %5x%6)")
                           .arg(w->x()).arg(w->y()).arg(w->width()).arg(w->height())
                           .arg(parent->width()).arg(parent->height()));

        if (auto* label = qobject_cast<QLabel*>(w))
            checkLabel(label, c);
        else if (auto* box = qobject_cast<QCheckBox*>(w))
            checkBoxText(box, false, c);
        else if (auto* radio = qobject_cast<QRadioButton*>(w))
            checkBoxText(radio, true, c);
        else if (auto* button = qobject_cast<QPushButton*>(w))
            checkPushButton(button);
        else if (auto* other = qobject_cast<QAbstractButton*>(w); other != nullptr && !other->text().isEmpty()) {
            if (const int needed = other->sizeHint().width(); needed > other->width())
                problem(w, QStringLiteral("button text needs %1 px, has %2").arg(needed).arg(other->width()));
        } else if (auto* group = qobject_cast<QGroupBox*>(w))
            checkGroupTitle(group);
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            checkCombo(combo);
        else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
            checkSpinBox(spin);
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            checkReadOnlyEdit(edit);
        if (qobject_cast<QComboBox*>(w) != nullptr || qobject_cast<QAbstractSpinBox*>(w) != nullptr ||
            qobject_cast<QLineEdit*>(w) != nullptr) {
            c.line = Control::FieldLeft;
            c.edge = c.inWindow.left();
        }
        else if (auto* view = qobject_cast<QAbstractItemView*>(w))
            checkList(view);
        else if (auto* roll = qobject_cast<CStaticRollText*>(w))
            checkRollText(roll);
        // Without its picture an image button draws as a text button: only
        // one with neither draws nothing.
        if (auto* button = qobject_cast<CImageButton*>(w);
            button != nullptr && !button->HasPicture() && button->text().isEmpty())
            problem(w, QStringLiteral("image button without a picture or a text draws nothing"));
        if (m_language == English)
            checkEnglish(w);
        m_controls << c;
    }

    // The drawn part of a caption, clipped to its control, in window
    // coordinates.
    static void setCaption(Control& c, qreal left, qreal right)
    {
        const qreal width = c.widget->width();
        c.caption = true;
        c.textLeft = c.inWindow.left() + qBound<qreal>(0, left, width);
        c.textRight = c.inWindow.left() + qBound<qreal>(0, right, width);
    }

    void checkLabel(QLabel* label, Control& c)
    {
        if (isPicture(label))
            return;
        if (label->text().isEmpty()) {
            c.shows = label->frameShape() != QFrame::NoFrame || label->autoFillBackground();
            return;
        }
        const Drawn drawn = layOutLabel(label);
        const QRect& area = drawn.area;
        const int widest = qRound(drawn.widest);
        if (widest > area.width())
            problem(label, QStringLiteral("%1 needs %2 px, has %3")
                               .arg(isRich(label) ? QStringLiteral("rich text") : QStringLiteral("label text"))
                               .arg(widest + label->width() - area.width()).arg(label->width()));
        else if (drawn.height - area.height() > label->fontMetrics().height() / 4.0)
            problem(label, QStringLiteral("label text needs %1 px of height, has %2")
                               .arg(qCeil(drawn.height) + label->height() - area.height()).arg(label->height()));
        setCaption(c, area.left() + drawn.left(), area.left() + drawn.right());
        if (label->frameShape() == QFrame::NoFrame)
            c.visibleLeft = qFloor(c.textLeft);
        if (drawn.lines.size() == 1 && (area.left() + drawn.left() >= 0) && (area.left() + drawn.right() <= label->width())) {
            const Qt::Alignment align = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
            if (align & Qt::AlignRight) {
                c.line = Control::TextRight;
                c.edge = qRound(c.textRight);
            } else if (align & Qt::AlignLeft) {
                c.line = Control::TextLeft;
                c.edge = qRound(c.textLeft);
            }
        }
        checkSplits(label, drawn);
        if (m_language == Chinese)
            checkChineseSplits(label, drawn, label->font());
        const qsizetype found = m_problems.size();
        checkKeptRuns(label, drawn, label->font());
        // A line left alone by a run broken apart is that run's fault.
        if (m_problems.size() == found)
            checkLoneLines(label, drawn);
    }

    // A check box or radio button: the style puts the text (after its icon)
    // at the left of its contents rectangle.
    void checkBoxText(QAbstractButton* button, bool radio, Control& c)
    {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        QStyle* style = button->style();
        const QRect indicator = style->subElementRect(radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator,
                                                      &option, button);
        c.visibleLeft = c.inWindow.left() + indicator.left();
        if (button->text().isEmpty())
            return;
        const QRect contents = style->subElementRect(radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents,
                                                     &option, button);
        const QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
        const int needed = contents.left() + text.width() + (button->icon().isNull() ? 0 : button->iconSize().width() + 4);
        if (needed > button->width())
            problem(button, QStringLiteral("%1 text needs %2 px, has %3")
                                .arg(radio ? QStringLiteral("radio button") : QStringLiteral("check box"))
                                .arg(needed).arg(button->width()));
        else if (text.height() - contents.height() > button->fontMetrics().height() / 4)
            problem(button, QStringLiteral("%1 text needs %2 px of height, has %3")
                                .arg(radio ? QStringLiteral("radio button") : QStringLiteral("check box"))
                                .arg(text.height() + button->height() - contents.height()).arg(button->height()));
        setCaption(c, indicator.left(), needed);
        c.line = Control::BoxLeft;
        c.edge = c.inWindow.left() + indicator.left();
        if (m_language == English) {
            QString shown = withoutMnemonics(button->text());
            checkSplits(button, layOutPlain(shown, button->font(), contents, Qt::AlignLeft, false));
        }
    }

    // A push button: its text and icon with the style's margins around them
    // (the style's own minimum width left out). A link draws its text over
    // the whole button; an image button with a picture draws a text only
    // when asked to, over the whole picture.
    void checkPushButton(QPushButton* button)
    {
        const QString text = button->text();
        if (auto* link = qobject_cast<CNoFocusLinkButton*>(button)) {
            QFont font = link->font();
            font.setUnderline(true);
            if (const int needed = QFontMetrics(font).size(Qt::TextShowMnemonic, text).width(); needed > link->width())
                problem(button, QStringLiteral("link text needs %1 px, has %2").arg(needed).arg(link->width()));
            return;
        }
        if (auto* image = qobject_cast<CImageButton*>(button); image != nullptr && image->HasPicture()) {
            const int needed = button->fontMetrics().size(Qt::TextShowMnemonic, text).width();
            if (image->DrawsTextOverPicture() && !text.isEmpty() && needed > button->width())
                problem(button, QStringLiteral("text over the picture needs %1 px, has %2").arg(needed).arg(button->width()));
            return;
        }
        if (text.isEmpty())
            return;
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = text;
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        option.features = QStyleOptionButton::None;
        if (button->isFlat())
            option.features |= QStyleOptionButton::Flat;
        if (button->isDefault())
            option.features |= QStyleOptionButton::DefaultButton;
        if (button->autoDefault())
            option.features |= QStyleOptionButton::AutoDefaultButton;
        if (button->menu() != nullptr)
            option.features |= QStyleOptionButton::HasMenu;
        const QSize textSize = button->fontMetrics().size(Qt::TextShowMnemonic, text);
        const int contents = textSize.width() + (button->icon().isNull() ? 0 : button->iconSize().width() + 4);
        constexpr int kBeyondMinimum = 1000;
        int needed = button->style()
                         ->sizeFromContents(QStyle::CT_PushButton, &option,
                                            QSize(contents + kBeyondMinimum, textSize.height()), button)
                         .width() -
                     kBeyondMinimum;
        if (button->menu() != nullptr)
            needed += button->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, button);
        if (needed > button->width())
            problem(button, QStringLiteral("button text needs %1 px, has %2").arg(needed).arg(button->width()));
    }

    void checkGroupTitle(QGroupBox* group)
    {
        if (group->title().isEmpty())
            return;
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.lineWidth = 1;
        option.midLineWidth = 0;
        option.textAlignment = group->alignment();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        if (group->isCheckable())
            option.subControls |= QStyle::SC_GroupBoxCheckBox;
        option.features = group->isFlat() ? QStyleOptionFrame::Flat : QStyleOptionFrame::None;
        const QRect title = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
        if (title.right() >= group->width())
            problem(group, QStringLiteral("title needs %1 px, has %2").arg(title.right() + 1).arg(group->width()));
    }

    void checkCombo(QComboBox* combo)
    {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.frame = combo->hasFrame();
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        const QString text = combo->currentText();
        const int needed = combo->fontMetrics().horizontalAdvance(text) +
                           (combo->itemIcon(combo->currentIndex()).isNull() ? 0 : combo->iconSize().width() + 4);
        if (needed > field.width())
            problem(combo, QStringLiteral("current entry \"%1\" needs %2 px, the field has %3")
                               .arg(text.left(40)).arg(needed).arg(field.width()));
    }

    void checkSpinBox(QAbstractSpinBox* spin)
    {
        auto* edit = spin->findChild<QLineEdit*>();
        if (edit == nullptr || edit->displayText().isEmpty())
            return;
        const int needed = edit->fontMetrics().horizontalAdvance(edit->displayText());
        if (const int room = lineEditRoom(edit); needed > room)
            problem(spin, QStringLiteral("spin box shows \"%1\" in %2 px, needs %3").arg(edit->displayText()).arg(room).arg(needed));
    }

    // An amount as a field shows it: "15.00", "-9.5", "1,500.00", "¥12".
    static bool isAmount(const QString& text)
    {
        static const QRegularExpression amount(QStringLiteral(R"(^\s*[-+]?[¥￥]?\s*\d[\d,]*(\.\d+)?\s*$)"));
        return amount.match(text).hasMatch();
    }

    // A field the cashier cannot scroll (read-only or disabled) shows its
    // whole text; a field typed into shows a whole amount (the cashier
    // reads the money there without scrolling it).
    void checkReadOnlyEdit(QLineEdit* edit)
    {
        const bool readOnly = edit->isReadOnly() || !edit->isEnabled();
        const QString text = edit->displayText();
        if (text.isEmpty() || (!readOnly && !isAmount(text)))
            return;
        const int needed = edit->fontMetrics().horizontalAdvance(text);
        if (const int room = lineEditRoom(edit); needed > room)
            problem(edit, QStringLiteral("%1 shows \"%2\" in %3 px, needs %4")
                              .arg(readOnly ? QStringLiteral("read-only field") : QStringLiteral("amount field"))
                              .arg(text.left(40)).arg(room).arg(needed));
    }

    // A top-level window fits the screen (its own size: a window as large
    // as the screen is shown maximized, without a frame).
    void checkScreen()
    {
        if (!m_window->isWindow() || !m_options.screen.isValid())
            return;
        const QSize size = m_window->size();
        if (size.width() > m_options.screen.width() || size.height() > m_options.screen.height())
            m_problems << QStringLiteral("window %1x%2 px does not fit a %3x%4 screen")
                              .arg(size.width()).arg(size.height())
                              .arg(m_options.screen.width()).arg(m_options.screen.height());
    }

    // The fast lane's box of the last member: one line drawn within its
    // border and margins, never scrolled.
    void checkRollText(CStaticRollText* roll)
    {
        const QString text = roll->JoinLines();
        if (text.isEmpty())
            return;
        const int border = roll->*(&RollTextAccess::m_nBorderWidth);
        const int margin = (roll->*(&RollTextAccess::GetMarginX))();
        const QFont font = roll->m_pFont != nullptr ? *roll->m_pFont : roll->font();
        const int needed = QFontMetrics(font).horizontalAdvance(text);
        if (const int room = roll->width() - 2 * (border + margin); needed > room)
            problem(roll, QStringLiteral("read-only box shows \"%1\" in %2 px, needs %3").arg(text.left(40)).arg(room).arg(needed));
    }

    static QHeaderView* headerOf(QAbstractItemView* view)
    {
        if (auto* table = qobject_cast<QTableView*>(view))
            return table->horizontalHeader();
        if (auto* tree = qobject_cast<QTreeView*>(view))
            return tree->header();
        return nullptr;
    }

    void checkList(QAbstractItemView* view)
    {
        QAbstractItemModel* model = view->model();
        if (model == nullptr)
            return;
        QHeaderView* header = headerOf(view);
        if (header != nullptr && !header->isHidden())
            checkHeader(header, model);
        if (header != nullptr)
            checkOverrun(view, header);
        checkCells(view, header);
    }

    // Columns that nearly fit their list: every column but the last shows
    // whole, the last is cut at the list's right edge and a scroll bar
    // shows for the rest. A list with a column wholly out of sight scrolls
    // sideways on purpose.
    void checkOverrun(QAbstractItemView* view, QHeaderView* header)
    {
        const int width = view->viewport()->width();
        const int overrun = header->length() - width;
        if (overrun <= 0 || view->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
            return;
        int last = -1;
        for (int visual = header->count() - 1; visual >= 0 && last < 0; --visual)
            if (const int column = header->logicalIndex(visual);
                !header->isSectionHidden(column) && header->sectionSize(column) > 0)
                last = column;
        if (last < 0 || header->sectionPosition(last) >= width)
            return;
        problem(view, QStringLiteral("column \"%1\" ends %2 px past the list's right edge (cut, with a scroll bar for %2 px)")
                          .arg(view->model()->headerData(last, Qt::Horizontal, Qt::DisplayRole).toString())
                          .arg(overrun));
    }

    // A column's title where the header draws it (its label rectangle, less
    // the sort arrow's room).
    void checkHeader(QHeaderView* header, QAbstractItemModel* model)
    {
        for (int visual = 0; visual < header->count(); ++visual) {
            const int column = header->logicalIndex(visual);
            const int size = header->sectionSize(column);
            if (header->isSectionHidden(column) || size <= 0)
                continue;
            const QString title = model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
            if (title.isEmpty())
                continue;
            QFont font = header->font();
            if (const QVariant f = model->headerData(column, Qt::Horizontal, Qt::FontRole); f.isValid())
                font = f.value<QFont>();
            QStyleOptionHeader option;
            option.initFrom(header);
            option.rect = QRect(0, 0, size, header->height());
            option.section = column;
            option.text = title;
            option.fontMetrics = QFontMetrics(font);
            option.orientation = Qt::Horizontal;
            option.state |= QStyle::State_Horizontal;
            if (header->isSortIndicatorShown() && header->sortIndicatorSection() == column)
                option.sortIndicator = header->sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortDown
                                                                                           : QStyleOptionHeader::SortUp;
            const QRect label = header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header);
            const int needed = QFontMetrics(font).size(Qt::TextShowMnemonic, title).width();
            if (needed > label.width())
                problem(header->parentWidget() != nullptr ? header->parentWidget() : header,
                        QStringLiteral("column header \"%1\" needs %2 px, has %3").arg(title).arg(needed + size - label.width()).arg(size));
        }
    }

    // Every cell shows its whole text where its delegate draws it. A list
    // that scrolls sideways shows a column out of sight by scrolling, but no
    // scrolling widens a column: a cell its column cuts fails all the same.
    // A list that cannot scroll sideways also cuts what its right edge cuts.
    void checkCells(QAbstractItemView* view, QHeaderView* header)
    {
        QAbstractItemModel* model = view->model();
        const int free = header != nullptr ? view->viewport()->width() - header->length() : 0;
        const bool edgeCuts = view->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff;
        auto* pyx = qobject_cast<CPyxListCtrl*>(view);
        auto* tree = qobject_cast<QTreeView*>(view);
        // The cells as the list draws them, for where a right-aligned text
        // ends.
        QImage picture;
        QSet<int> reported;
        int seen = 0;
        QList<QModelIndex> parents{QModelIndex()};
        while (!parents.isEmpty() && seen < 400) {
            const QModelIndex parent = parents.takeFirst();
            const int rows = qMin(model->rowCount(parent), 100);
            for (int row = 0; row < rows; ++row) {
                for (int column = 0; column < model->columnCount(parent); ++column) {
                    const QModelIndex index = model->index(row, column, parent);
                    if (column == 0 && tree != nullptr && model->hasChildren(index) && tree->isExpanded(index))
                        parents << index;
                    if (reported.contains(column) || (header != nullptr && header->isSectionHidden(column)))
                        continue;
                    ++seen;
                    QRect rect = view->visualRect(index);
                    if (edgeCuts)
                        rect.setRight(qMin(rect.right(), view->viewport()->width() - 1));
                    if (rect.width() <= 0 || rect.height() <= 0)
                        continue;
                    QString text;
                    int needed = 0;
                    if (!cellCut(view, pyx, index, rect, &text, &needed)) {
                        if (rightAligned(pyx, index) && !rightMarginKept(view, index, rect, picture, &text, &needed)) {
                            reported.insert(column);
                            problem(view, QStringLiteral("right-aligned cell \"%1\" ends %2 px before its column line (at least %3)")
                                              .arg(text.left(40)).arg(needed).arg(kCellMargin));
                        }
                        continue;
                    }
                    reported.insert(column);
                    const QString title =
                        header != nullptr ? model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
                    QString what = QStringLiteral("cell \"%1\"").arg(text.left(40));
                    if (!title.isEmpty())
                        what += QStringLiteral(" of column \"%1\"").arg(title);
                    what += QStringLiteral(" needs %1 px, has %2").arg(needed).arg(rect.width());
                    if (free > 4)
                        what += QStringLiteral(", while %1 px of the list stand empty").arg(free);
                    problem(view, what);
                }
            }
        }
    }

    static bool rightAligned(const CPyxListCtrl* pyx, const QModelIndex& index)
    {
        if (pyx != nullptr && pyx->GetCellControl(index.row(), index.column()) != nullptr)
            return false;
        const QVariant align = index.data(Qt::TextAlignmentRole);
        if (!align.isValid())
            return false;
        const Qt::Alignment a = align.metaType() == QMetaType::fromType<Qt::Alignment>() ? align.value<Qt::Alignment>()
                                                                                       : Qt::Alignment(align.toInt());
        return (a & Qt::AlignRight) != 0;
    }

    // Whether a right-aligned cell's drawn text keeps kCellMargin px to the
    // column line on its right (the first pixel past the cell). Read from
    // the list's own picture: the rightmost pixel column of the cell that
    // differs from the cell's background is where its text ends. The text
    // and that distance come back.
    static bool rightMarginKept(QAbstractItemView* view, const QModelIndex& index, const QRect& rect, QImage& picture,
                                QString* text, int* distance)
    {
        *text = index.data(Qt::DisplayRole).toString();
        if (text->trimmed().isEmpty())
            return true;
        if (picture.isNull())
            picture = view->viewport()->grab().toImage();
        const QRect cell = rect.intersected(picture.rect());
        if (cell.width() < 2 || cell.height() < 3)
            return true;
        const QRgb background = picture.pixel(cell.left() + 1, cell.top() + 1);
        const auto differs = [background](QRgb p) {
            return qAbs(qRed(p) - qRed(background)) + qAbs(qGreen(p) - qGreen(background)) +
                       qAbs(qBlue(p) - qBlue(background)) > 96;
        };
        for (int x = cell.right(); x > cell.left(); --x)
            for (int y = cell.top() + 1; y < cell.bottom(); ++y)
                if (differs(picture.pixel(x, y))) {
                    *distance = rect.right() + 1 - x;
                    return *distance >= kCellMargin;
                }
        return true;
    }

    // Whether the cell cuts its text; the text and the width the cell needs.
    static bool cellCut(QAbstractItemView* view, CPyxListCtrl* pyx, const QModelIndex& index, const QRect& rect,
                        QString* text, int* needed)
    {
        if (pyx != nullptr) {
            // The list draws a cell's text itself, 2 px in from its left
            // (and from its right when right-aligned); a cell with a
            // control shows the control.
            if (pyx->GetCellControl(index.row(), index.column()) != nullptr)
                return false;
            *text = index.data(Qt::DisplayRole).toString();
            if (text->isEmpty())
                return false;
            const int width = QFontMetrics(pyx->font()).horizontalAdvance(*text);
            *needed = width + (rightAligned(pyx, index) ? 4 : 2);
            return *needed > rect.width();
        }
        QStyleOptionViewItem option;
        (view->*(&ViewAccess::initViewItemOption))(&option);
        if (auto* styled = qobject_cast<QStyledItemDelegate*>(view->itemDelegateForIndex(index))) {
            (styled->*(&DelegateAccess::initStyleOption))(&option, index);
        } else {
            option.text = index.data(Qt::DisplayRole).toString();
            option.features |= QStyleOptionViewItem::HasDisplay;
            if (const QVariant f = index.data(Qt::FontRole); f.isValid())
                option.font = f.value<QFont>();
        }
        if (!(option.features & QStyleOptionViewItem::HasDisplay) || option.text.isEmpty())
            return false;
        option.rect = rect;
        QStyle* style = view->style();
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, view);
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &option, view) + 1;
        const QRect room = textRect.adjusted(margin, 0, -margin, 0);
        *text = option.text;
        text->replace(QChar::LineSeparator, QLatin1Char(' '));
        const Drawn drawn = layOutPlain(option.text, option.font, room, Qt::AlignLeft,
                                        (option.features & QStyleOptionViewItem::WrapText) != 0);
        const int widest = qRound(drawn.widest);
        *needed = widest + rect.width() - room.width();
        return widest > room.width() || drawn.height - textRect.height() > QFontMetrics(option.font).height() / 4.0;
    }

    void checkOverlaps(const QList<QWidget*>& siblings)
    {
        for (int i = 0; i < siblings.size(); ++i)
            for (int j = i + 1; j < siblings.size(); ++j) {
                QWidget* a = siblings[i];
                QWidget* b = siblings[j];
                const QRect ra = a->geometry();
                const QRect rb = b->geometry();
                const QRect both = ra.intersected(rb);
                if (both.width() <= 1 || both.height() <= 1)
                    continue;
                if ((frames(a) && ra.contains(rb)) || (frames(b) && rb.contains(ra)) || coversArrow(a, b))
                    continue;
                if (qobject_cast<QGroupBox*>(a) != nullptr || qobject_cast<QGroupBox*>(b) != nullptr)
                    problem(qobject_cast<QGroupBox*>(a) != nullptr ? b : a,
                            QStringLiteral("crosses the border of the group box %1").arg(describe(qobject_cast<QGroupBox*>(a) != nullptr ? a : b)));
                else
                    problem(a, QStringLiteral("overlaps %1 by %2x%3 px").arg(describe(b)).arg(both.width()).arg(both.height()));
            }
    }

    // A caption's text ends kLabelGap px or more before the next control on
    // its row (the nearest that starts to its right and shares at least half
    // the height of the smaller of the two).
    void checkRows()
    {
        for (const Control& caption : std::as_const(m_controls)) {
            if (!caption.caption)
                continue;
            const QRect r = caption.inWindow;
            const Control* next = nullptr;
            for (const Control& other : std::as_const(m_controls)) {
                if (&other == &caption || !other.shows || other.inWindow.contains(r) ||
                    other.widget->isAncestorOf(caption.widget) || caption.widget->isAncestorOf(other.widget))
                    continue;
                const QRect o = other.inWindow;
                const int shared = qMin(r.bottom(), o.bottom()) - qMax(r.top(), o.top()) + 1;
                if (shared <= 0 || shared < qMin(r.height(), o.height()) / 2)
                    continue;
                if (other.visibleLeft <= caption.textLeft)
                    continue;
                if (next == nullptr || other.visibleLeft < next->visibleLeft)
                    next = &other;
            }
            if (next == nullptr)
                continue;
            const int gap = next->visibleLeft - qCeil(caption.textRight);
            if (gap < 0)
                problem(caption.widget, QStringLiteral("text runs %1 px into %2").arg(-gap).arg(describe(next->widget)));
            else if (gap < kLabelGap)
                problem(caption.widget, QStringLiteral("text ends %1 px before %2 (at least %3)")
                                            .arg(gap).arg(describe(next->widget)).arg(kLabelGap));
        }
    }

    // Drawn text keeps kEdgeGap px from the window's left and right edges.
    void checkEdges()
    {
        const int width = m_window->width();
        for (const Control& c : std::as_const(m_controls)) {
            if (!c.caption)
                continue;
            const int left = qFloor(c.textLeft);
            const int right = width - qCeil(c.textRight);
            if (left < kEdgeGap)
                problem(c.widget, QStringLiteral("text %1 px from the window's left edge (at least %2)").arg(left).arg(kEdgeGap));
            if (right < kEdgeGap)
                problem(c.widget, QStringLiteral("text %1 px from the window's right edge (at least %2)").arg(right).arg(kEdgeGap));
        }
    }

    // The buttons of a list (a row right under or over it, starting within
    // it and lined up with its left or right edge) end within its right edge.
    void checkListButtons()
    {
        constexpr int kRowBand = 24; // the widest gap between a list and its buttons
        constexpr int kLinedUp = 8;  // how far an edge may miss the list's and still line up
        for (const Control& list : std::as_const(m_controls)) {
            if (qobject_cast<QAbstractItemView*>(list.widget) == nullptr || list.inWindow.isEmpty())
                continue;
            const QRect v = list.inWindow;
            for (const bool below : {true, false}) {
                QList<const Control*> row;
                for (const Control& other : std::as_const(m_controls)) {
                    if (qobject_cast<QAbstractButton*>(other.widget) == nullptr || other.inWindow.isEmpty())
                        continue;
                    const QRect b = other.inWindow;
                    const int gap = below ? b.top() - v.bottom() - 1 : v.top() - b.bottom() - 1;
                    if (gap < 0 || gap > kRowBand || b.left() < v.left() - kLinedUp / 2 || b.left() > v.right())
                        continue;
                    row << &other;
                }
                bool linedUp = false;
                int leftmost = INT_MAX;
                for (const Control* button : std::as_const(row)) {
                    leftmost = qMin(leftmost, button->inWindow.left());
                    linedUp = linedUp || qAbs(button->inWindow.right() - v.right()) <= kLinedUp;
                }
                linedUp = linedUp || qAbs(leftmost - v.left()) <= kLinedUp;
                if (!linedUp)
                    continue;
                for (const Control* button : std::as_const(row))
                    if (button->inWindow.right() > v.right())
                        problem(button->widget, QStringLiteral("ends %1 px past the right edge of %2, the list it belongs to")
                                                    .arg(button->inWindow.right() - v.right()).arg(describe(list.widget)));
            }
        }
    }

    // Controls in line with a column share its edge. A column: two or more
    // controls of one kind (captions by the edge their text is aligned to,
    // check boxes and radio buttons, fields) on rows of their own whose
    // edges meet. A control of that kind with no partner of its own, on a
    // row near the column, that misses its edge by 2 to kColumnSlack px
    // stands out of it.
    void checkColumns()
    {
        constexpr int kNear = 48; // how far below or above a column a control still lines up with it
        const auto apart = [](const QRect& a, const QRect& b) {
            return qMin(a.bottom(), b.bottom()) < qMax(a.top(), b.top());
        };
        QList<const Control*> lined;
        for (const Control& c : std::as_const(m_controls))
            if (c.line != Control::NoLine && c.shows && !c.inWindow.isEmpty())
                lined << &c;
        for (const Control* x : std::as_const(lined)) {
            bool inColumn = false;
            const auto sameKind = [](const Control* a, const Control* b) {
                return a->line == b->line && (a->line == Control::FieldLeft || a->fontSize == b->fontSize);
            };
            for (const Control* y : std::as_const(lined))
                inColumn = inColumn || (y != x && sameKind(x, y) && qAbs(y->edge - x->edge) <= 1 &&
                                        apart(x->inWindow, y->inWindow));
            if (inColumn)
                continue;
            const Control* nearest = nullptr;
            int miss = 0;
            for (const Control* y : std::as_const(lined)) {
                if (y == x || !sameKind(x, y) || !apart(x->inWindow, y->inWindow))
                    continue;
                const int d = x->edge - y->edge;
                if (qAbs(d) < 2 || qAbs(d) > kColumnSlack || (nearest != nullptr && qAbs(d) >= qAbs(miss)))
                    continue;
                // y's column: another control on a row of its own sharing
                // its edge, and x near the rows they span.
                for (const Control* z : std::as_const(lined)) {
                    if (z == y || z == x || !sameKind(y, z) || qAbs(z->edge - y->edge) > 1 ||
                        !apart(y->inWindow, z->inWindow) || !apart(x->inWindow, z->inWindow))
                        continue;
                    const int top = qMin(y->inWindow.top(), z->inWindow.top());
                    const int bottom = qMax(y->inWindow.bottom(), z->inWindow.bottom());
                    if (x->inWindow.bottom() < top - kNear || x->inWindow.top() > bottom + kNear)
                        continue;
                    nearest = y;
                    miss = d;
                    break;
                }
            }
            if (nearest == nullptr)
                continue;
            const QString what = x->line == Control::TextRight ? QStringLiteral("text ends")
                                 : x->line == Control::FieldLeft ? QStringLiteral("starts")
                                                                   : QStringLiteral("text starts");
            problem(x->widget, QStringLiteral("%1 %2 px %3 of the column of %4")
                                   .arg(what)
                                   .arg(qAbs(miss))
                                   .arg(miss < 0 ? QStringLiteral("left") : QStringLiteral("right"))
                                   .arg(describe(nearest->widget)));
        }
    }

    // A combo box's drop-down arrow, with the combo box at `at`.
    static QRect arrowOf(const QComboBox* combo, QPoint at)
    {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.frame = combo->hasFrame();
        option.subControls = QStyle::SC_All;
        return combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo).translated(at);
    }

    // A button over a combo box's arrow: checkComboArrows says so.
    static bool coversArrow(const QWidget* a, const QWidget* b)
    {
        auto* combo = qobject_cast<const QComboBox*>(a);
        const QWidget* button = b;
        if (combo == nullptr) {
            combo = qobject_cast<const QComboBox*>(b);
            button = a;
        }
        return combo != nullptr && qobject_cast<const QAbstractButton*>(button) != nullptr &&
               arrowOf(combo, combo->pos()).intersects(button->geometry());
    }

    // No button covers a combo box's drop-down arrow, not even by a pixel.
    void checkComboArrows()
    {
        for (const Control& c : std::as_const(m_controls)) {
            auto* combo = qobject_cast<QComboBox*>(c.widget);
            if (combo == nullptr || c.inWindow.isEmpty())
                continue;
            const QRect arrow = arrowOf(combo, c.inWindow.topLeft());
            if (arrow.isEmpty())
                continue;
            for (const Control& b : std::as_const(m_controls)) {
                if (qobject_cast<QAbstractButton*>(b.widget) == nullptr || b.inWindow.isEmpty() ||
                    b.widget->isAncestorOf(combo) || combo->isAncestorOf(b.widget))
                    continue;
                const QRect covered = arrow.intersected(b.inWindow);
                if (!covered.isEmpty())
                    problem(b.widget, QStringLiteral("covers the drop-down arrow of %1 by %2x%3 px")
                                          .arg(describe(combo)).arg(covered.width()).arg(covered.height()));
            }
        }
    }

    void checkEmptyRight()
    {
        if (m_options.allowEmptyRight || m_window->width() < 240 || m_controls.isEmpty())
            return;
        int right = 0;
        for (const Control& c : std::as_const(m_controls))
            right = qMax(right, c.inWindow.right() + 1);
        if (right < m_window->width() * 6 / 10)
            m_problems << QStringLiteral("window %1 px wide, its controls end at %2 px (empty right part)")
                              .arg(m_window->width()).arg(right);
    }

    // In English, no line of a text ends inside a word.
    void checkSplits(const QWidget* w, const Drawn& drawn)
    {
        if (m_language != English)
            return;
        for (int i = 1; i < drawn.lines.size(); ++i) {
            const QString before = wordAtEnd(drawn.lines[i - 1].text);
            const QString after = wordAtStart(drawn.lines[i].text);
            if (splitsWord(before, after, drawn.lines[i].hardBreakBefore, m_words)) {
                problem(w, QStringLiteral("splits the word \"%1\" across lines (\"%2|%3\")").arg(before + after, before, after));
                return;
            }
        }
    }

    // A wrapped text breaks no run the desk keeps on one line (a date with
    // its time, an account, a number, a path, a short phrase in brackets:
    // ui/base/linebreaks.h), in either language, unless the run alone is
    // wider than the text's lines.
    void checkKeptRuns(const QWidget* w, const Drawn& drawn, const QFont& font)
    {
        QString text; // the lines as words: a break of the text's own as "\n"
        QList<qsizetype> wraps;
        for (int i = 0; i < drawn.lines.size(); ++i) {
            if (i > 0) {
                if (drawn.lines[i].hardBreakBefore)
                    text += QLatin1Char('\n');
                else
                    wraps << text.size();
            }
            text += nomi::ui::WithoutLineMarks(drawn.lines[i].text).remove(QChar::LineSeparator);
        }
        const auto runs = nomi::ui::UnbreakableSpans(text);
        const QFontMetricsF metrics(font);
        for (const qsizetype at : std::as_const(wraps)) {
            for (const auto& [start, end] : runs) {
                if (start >= at || at >= end)
                    continue;
                const QString run = text.mid(start, end - start);
                if (metrics.horizontalAdvance(run) > drawn.area.width())
                    continue;
                problem(w, QStringLiteral("breaks \"%1\" across lines (\"%2|%3\")")
                               .arg(run, text.mid(start, at - start), text.mid(at, end - at)));
                return;
            }
        }
    }

    // Chinese wraps between clauses and at spaces: no line ends in the
    // middle of a word ("自动写|入", "数据|库"), a number or an account next to
    // it, unless the clause alone (from the clause mark or space before it
    // to the one after it, a date's own space no end) is wider than the
    // text's lines.
    void checkChineseSplits(const QWidget* w, const Drawn& drawn, const QFont& font)
    {
        const auto han = [](QChar c) { return c.script() == QChar::Script_Han; };
        const auto endsClause = [](QChar c) { return QStringView(u"，、。；：！？）》」』】…,;:!?)").contains(c); };
        const auto opensClause = [](QChar c) { return QStringView(u"（《「『【(").contains(c); };
        const QFontMetricsF metrics(font);
        // Each paragraph as one text, with the places its lines wrap.
        int first = 0;
        while (first < drawn.lines.size()) {
            int last = first + 1;
            while (last < drawn.lines.size() && !drawn.lines[last].hardBreakBefore)
                ++last;
            QString text;
            QList<qsizetype> wraps;
            for (int i = first; i < last; ++i) {
                if (i > first)
                    wraps << text.size();
                text += nomi::ui::WithoutLineMarks(drawn.lines[i].text).remove(QChar::LineSeparator);
            }
            first = last;
            QList<bool> inRun(text.size() + 1, false);
            for (const auto& [start, end] : nomi::ui::UnbreakableSpans(text))
                for (qsizetype i = start + 1; i < end; ++i)
                    inRun[i] = true;
            for (const qsizetype at : std::as_const(wraps)) {
                if (at == 0 || at >= text.size())
                    continue;
                const QChar a = text[at - 1], b = text[at];
                if (a.isSpace() || b.isSpace() || !((han(a) || han(b)) && a.isLetterOrNumber() && b.isLetterOrNumber()))
                    continue;
                qsizetype from = at;
                while (from > 0) {
                    const QChar c = text[from - 1];
                    if ((c.isSpace() || endsClause(c)) && !inRun[from - 1])
                        break;
                    --from;
                    if (opensClause(c))
                        break;
                }
                qsizetype to = at;
                while (to < text.size()) {
                    const QChar c = text[to];
                    if ((c.isSpace() || opensClause(c)) && !inRun[to])
                        break;
                    ++to;
                    if (endsClause(c) && !inRun[to - 1])
                        break;
                }
                if (metrics.horizontalAdvance(text.mid(from, to - from)) > drawn.area.width())
                    continue;
                problem(w, QStringLiteral("breaks a Chinese word across lines (\"%1|%2\")")
                               .arg(text.mid(qMax<qsizetype>(0, at - 4), qMin<qsizetype>(4, at)), text.mid(at, 4)));
                return;
            }
        }
    }

    // No wrapped line is punctuation alone, and no paragraph ends in a lone
    // line (one Chinese character, one short word: "checking.") that the
    // line before could have given a word to.
    void checkLoneLines(const QWidget* w, const Drawn& drawn)
    {
        for (int i = 1; i < drawn.lines.size(); ++i) {
            if (drawn.lines[i].hardBreakBefore)
                continue;
            const bool paragraphEnds = i + 1 == drawn.lines.size() || drawn.lines[i + 1].hardBreakBefore;
            const QString line = nomi::ui::WithoutLineMarks(drawn.lines[i].text).remove(QChar::LineSeparator).trimmed();
            bool own = false;
            for (const QChar c : line)
                own = own || c.isLetterOrNumber();
            if (!line.isEmpty() && !own) {
                problem(w, QStringLiteral("a line of punctuation alone (\"%1\")").arg(line));
                return;
            }
            if (!paragraphEnds || !nomi::ui::IsLoneLastLine(line))
                continue;
            // The line before could give a word when it may break inside.
            const QString previous = QString(drawn.lines[i - 1].text).remove(QChar::LineSeparator).trimmed();
            QTextBoundaryFinder finder(QTextBoundaryFinder::Line, previous);
            bool gives = false;
            for (qsizetype at = finder.toNextBoundary(); at > 0 && at < previous.size(); at = finder.toNextBoundary())
                gives = gives || finder.boundaryReasons().testFlag(QTextBoundaryFinder::BreakOpportunity);
            if (gives) {
                problem(w, QStringLiteral("ends a paragraph in a lone line (\"%1\")").arg(line));
                return;
            }
        }
    }

    void checkEnglishText(const QString& text, const QWidget* w)
    {
        QString rest = plain(text);
        for (const QString& data : m_options.dataTexts)
            if (!data.isEmpty())
                rest.remove(data);
        if (hasChinese(rest))
            problem(w, QStringLiteral("Chinese in English: \"%1\"").arg(plain(text).left(60)));
    }

    void checkEnglish(QWidget* w)
    {
        if (auto* label = qobject_cast<QLabel*>(w))
            checkEnglishText(label->text(), w);
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            checkEnglishText(button->text(), w);
        else if (auto* box = qobject_cast<QGroupBox*>(w))
            checkEnglishText(box->title(), w);
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            checkEnglishText(edit->text() + QLatin1Char(' ') + edit->placeholderText(), w);
        else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < combo->count(); ++i)
                checkEnglishText(combo->itemText(i), w);
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                checkEnglishText(tabs->tabText(i), w);
        } else if (auto* text = qobject_cast<QTextEdit*>(w)) {
            checkEnglishText(text->toPlainText(), w);
        } else if (auto* text = qobject_cast<QPlainTextEdit*>(w)) {
            checkEnglishText(text->toPlainText(), w);
        } else if (auto* view = qobject_cast<QAbstractItemView*>(w); view != nullptr && view->model() != nullptr) {
            QAbstractItemModel* model = view->model();
            for (int column = 0; column < model->columnCount(); ++column) {
                checkEnglishText(model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(), w);
                for (int row = 0; row < qMin(model->rowCount(), 200); ++row)
                    checkEnglishText(model->index(row, column).data(Qt::DisplayRole).toString(), w);
            }
        }
        if (auto* tabs = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < tabs->count(); ++i)
                checkEnglishText(tabs->tabText(i), w);
    }

    QWidget* m_window;
    Language m_language;
    const Options& m_options;
    QSet<QString> m_words;
    QList<Control> m_controls;
    QStringList m_problems;
};

} // namespace

QString tag(Language language) { return language == Chinese ? QStringLiteral("zh") : QStringLiteral("en"); }

QString container(Language language)
{
    return language == Chinese ? QStringLiteral("Nomi0.grc") : QStringLiteral("Nomi1.grc");
}

QString folder(const QString& area)
{
    const QString path = QStringLiteral(NOMI_SCREENSHOTS_DIR "/") + area;
    QDir().mkpath(path);
    return path;
}

QStringList problems(QWidget* window, Language language, const Options& options)
{
    return Checker(window, language, options).run();
}

void useQtLanguage(Language language)
{
    nomi::ui::InstallQtTranslations(language == Chinese ? 0 : 1);
}

void Check(QWidget* window, const QString& area, const QString& name, Language language, const Options& options)
{
    const QString where = QStringLiteral("%1/%2-%3").arg(area, name, tag(language));
    // Qt's own widgets in the picture's language, as the program sets them.
    useQtLanguage(language);
    if (!window->isVisible())
        window->show();
    QApplication::processEvents();
    // Drawing first builds the image buttons' looks the check reads.
    const QPixmap picture = window->grab();
    EXPECT_TRUE(picture.save(folder(area) + QStringLiteral("/%1-%2.png").arg(name, tag(language)))) << where.toStdString();
    for (const QString& p : problems(window, language, options))
        ADD_FAILURE() << where.toStdString() << ": " << p.toStdString();
}

void UseProgramLook()
{
    nomi::core::setWorkFolder(WorkFolder());
    nomi::ui::ApplyLook(nomi::ui::kDefaultLook);
}

QString StagedFolder()
{
    const QString other = qEnvironmentVariable("NOMI_TEST_STAGE_DIR");
    return other.isEmpty() ? QStringLiteral(NOMI_STAGE_DIR) : QDir::cleanPath(other);
}

namespace {

// Copies the files of a folder, sub-folders included.
bool copyTree(const QString& from, const QString& to, QString* error)
{
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + u'/' + QDir(from).relativeFilePath(source);
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(source, target)) {
            if (error)
                *error = QStringLiteral("cannot copy %1 to %2").arg(source, target);
            return false;
        }
    }
    return true;
}

} // namespace

bool MakeWorkFolder(const QString& stage, const QString& into, QString* error)
{
    // The data the build stages, from its sources: a file the demo changed
    // or added in the staged folder (Nomi.ini, QuickNote.dat) is not taken.
    if (!copyTree(QStringLiteral(NOMI_DATA_DIR "/NomiConfig"), into + QStringLiteral("/NomiConfig"), error)
        || !copyTree(QStringLiteral(NOMI_DATA_DIR "/images"), into + QStringLiteral("/NomiImage"), error))
        return false;
    for (const char* name : {"NomiBin", "NomiLog", "NomiTemp", "NomiScan", "NomiRealName", "NomiScreen",
                             "NomiTermLog"}) {
        if (!QDir().mkpath(into + u'/' + QLatin1String(name))) {
            if (error)
                *error = QStringLiteral("cannot make %1/%2").arg(into, QLatin1String(name));
            return false;
        }
    }
    // The libraries the program loads from NomiBin, and their pictures, as
    // links; a program is left out: it would find its folder through the
    // link and write beside itself in the staged folder.
    const QDir bin(stage + QStringLiteral("/NomiBin"));
    for (const QFileInfo& entry : bin.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const bool library = entry.isFile() && entry.fileName().contains(QStringLiteral(".so"));
        if (!library && !entry.isDir())
            continue;
        if (!QFile::link(entry.absoluteFilePath(), into + QStringLiteral("/NomiBin/") + entry.fileName())) {
            if (error)
                *error = QStringLiteral("cannot link %1").arg(entry.absoluteFilePath());
            return false;
        }
    }
    return true;
}

QString WorkFolder()
{
    static QTemporaryDir* const folder = [] {
        auto* dir = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/nomi-test-work-XXXXXX"));
        QString error;
        if (!dir->isValid() || !MakeWorkFolder(StagedFolder(), dir->path(), &error))
            ADD_FAILURE() << "test work folder: " << error.toStdString();
        // Removed when the program ends.
        std::atexit([] { delete folder; });
        return dir;
    }();
    return folder->path();
}

bool LoadLanguage(Language language)
{
    useQtLanguage(language);
    return CStringContainer::GetInstance().Load(QStringLiteral(TEXTBANK_LIBRARY),
                                                QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/") + container(language));
}

} // namespace shots
