#include "ui/base/controlid.h"

#include "ui/base/linebreaks.h"

#include <QAbstractButton>
#include <QColor>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <QFont>
#include <QVariant>
#include <QWidget>

#include <utility>

namespace nomi::ui {
namespace {

constexpr char kControlIdProperty[] = "nomiControlId";
constexpr char kTemplateIdProperty[] = "nomiTemplateId";

void collect(const QWidget* parent, QList<QWidget*>& out) {
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget == nullptr || widget->isWindow() || templateId(widget) != 0)
            continue;
        if (hasControlId(widget))
            out.append(widget);
        collect(widget, out);
    }
}

} // namespace

void setControlId(QWidget* control, int id) { control->setProperty(kControlIdProperty, id); }

int controlId(const QWidget* control) {
    const QVariant value = control->property(kControlIdProperty);
    return value.isValid() ? value.toInt() : kNoControlId;
}

bool hasControlId(const QWidget* control) { return control->property(kControlIdProperty).isValid(); }

void setTemplateId(QWidget* window, UINT id) { window->setProperty(kTemplateIdProperty, id); }

UINT templateId(const QWidget* window) { return window->property(kTemplateIdProperty).toUInt(); }

QList<QWidget*> controlsOf(const QWidget* window) {
    QList<QWidget*> controls;
    if (window != nullptr)
        collect(window, controls);
    return controls;
}

QWidget* GetDlgItem(const QWidget* window, int id) {
    for (QWidget* control : controlsOf(window))
        if (controlId(control) == id)
            return control;
    return nullptr;
}

QString GetWindowText(const QWidget* control) {
    // A wrapped label's text says its words without the marks that keep
    // them on one line.
    if (auto* label = qobject_cast<const QLabel*>(control))
        return WithoutLineMarks(label->text());
    if (auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->text();
    if (auto* group = qobject_cast<const QGroupBox*>(control))
        return group->title();
    if (auto* edit = qobject_cast<const QLineEdit*>(control))
        return edit->text();
    if (auto* edit = qobject_cast<const QPlainTextEdit*>(control))
        return edit->toPlainText();
    if (auto* edit = qobject_cast<const QTextEdit*>(control))
        return edit->toPlainText();
    if (auto* combo = qobject_cast<const QComboBox*>(control))
        return combo->currentText();
    return control->windowTitle();
}

void SetWindowText(QWidget* control, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(control))
        group->setTitle(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->setText(text);
    else if (auto* edit = qobject_cast<QPlainTextEdit*>(control))
        edit->setPlainText(text);
    else if (auto* edit = qobject_cast<QTextEdit*>(control))
        edit->setPlainText(text);
    else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // A drop-down list shows only its own items: the matching one is chosen.
        if (combo->isEditable())
            combo->setEditText(text);
        else if (const int index = combo->findText(text); index >= 0)
            combo->setCurrentIndex(index);
    } else
        control->setWindowTitle(text);
}

QRect dialogUnitsToPixels(int x, int y, int width, int height) {
    const auto horizontal = [](int v) { return (v * 6 + 2) / 4; };
    const auto vertical = [](int v) { return (v * 13 + 4) / 8; };
    return QRect(horizontal(x), vertical(y), horizontal(width), vertical(height));
}

void placeControl(QWidget* control, int x, int y, int width, int height) {
    QRect rect = dialogUnitsToPixels(x, y, width, height);
    if (auto* combo = qobject_cast<QComboBox*>(control))
        rect.setHeight(combo->sizeHint().height());
    control->setGeometry(rect);
}

int textWidthNeeded(const QWidget* control) {
    if (auto* label = qobject_cast<const QLabel*>(control)) {
        if (label->text().isEmpty() || label->textFormat() == Qt::RichText || !label->pixmap().isNull())
            return 0;
        const int margins = 2 * (label->margin() + label->frameWidth()) + label->contentsMargins().left() +
                            label->contentsMargins().right();
        return label->fontMetrics().size(Qt::TextShowMnemonic, label->text()).width() + margins + 2;
    }
    if (auto* button = qobject_cast<const QAbstractButton*>(control)) {
        if (button->text().isEmpty())
            return 0;
        if (qobject_cast<const QPushButton*>(button) != nullptr) {
            QString text = button->text();
            text.remove(QLatin1Char('&'));
            const int iconWidth = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
            return button->fontMetrics().horizontalAdvance(text) + iconWidth + 12;
        }
        return button->sizeHint().width(); // check boxes, radio buttons, links
    }
    return 0;
}

namespace {

// Gives the window that size, also one of fixed size.
void resizeWindow(QWidget* window, const QSize& size) {
    if (window->minimumSize() == window->maximumSize())
        window->setFixedSize(size);
    else
        window->resize(size);
}

// Grows the window to hold the rectangle.
void growWindowFor(QWidget* window, const QRect& rect) {
    const QSize wanted(qMax(window->width(), rect.right() + 8), qMax(window->height(), rect.bottom() + 8));
    if (wanted != window->size())
        resizeWindow(window, wanted);
}

// A label that shows a value on the right of its row: it can give up the
// empty part on its left.
int spareOnTheLeft(const QWidget* widget) {
    auto* label = qobject_cast<const QLabel*>(widget);
    if (label == nullptr || !(label->alignment() & Qt::AlignRight))
        return 0;
    const int keep = qMax(label->text().isEmpty() ? 0 : textWidthNeeded(label), 40);
    return qMax(0, label->width() - keep);
}

// What a widened control keeps clear: a few pixels to its neighbours on the
// row (a label never touches the field it names) and a margin to the
// window's edges. Where the row has no room for that, the control may come
// as close as the tight gaps, rather than run into its neighbour.
struct RowGaps {
    int neighbour;
    int edge;
};
constexpr RowGaps kClearGaps{4, 6};
constexpr RowGaps kTightGaps{2, 4};

// The room a control may take on its row: from the right edge of the
// nearest sibling on its left to the left edge of the nearest on its right
// (less what a value label there can spare), within the frame around it
// and the window's margins.
std::pair<int, int> freeRow(const QWidget* control, const QList<QWidget*>& siblings, int windowWidth, RowGaps gaps) {
    const QRect r = control->geometry();
    int left = qMin(r.left(), gaps.edge);
    int right = qMax(r.right(), windowWidth - gaps.edge - 1);
    for (const QWidget* other : siblings) {
        if (other == control || !other->isVisibleTo(control->parentWidget()))
            continue;
        const QRect o = other->geometry();
        if (o.bottom() < r.top() || o.top() > r.bottom())
            continue; // another row
        if (o.contains(r)) { // a frame around it
            left = qMax(left, qMin(r.left(), o.left() + 6));
            right = qMin(right, qMax(r.right(), o.right() - 6));
        } else if (o.left() > r.right()) {
            right = qMin(right, o.left() + spareOnTheLeft(other) - gaps.neighbour - 1);
        } else if (o.right() < r.left()) {
            left = qMax(left, o.right() + gaps.neighbour + 1);
        }
    }
    return {left, right};
}

// Moves the siblings below the line down by the amount, and the window's
// bottom with them.
void pushDown(QWidget* control, const QList<QWidget*>& siblings, int line, int amount) {
    for (QWidget* other : siblings)
        if (other != control && other->y() >= line)
            other->move(other->x(), other->y() + amount);
    QWidget* window = control->window();
    resizeWindow(window, QSize(window->width(), window->height() + amount));
}

} // namespace

// Below: breaks the wrapped labels of the window before a lone last word.
void breakBeforeLoneCharacters(QWidget* window);

void fitControlTexts(QWidget* window) {
    const QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (QWidget* control : widgets) {
        if (control->isWindow() || !control->isVisibleTo(window))
            continue;
        const int needed = textWidthNeeded(control);
        if (needed <= control->width())
            continue;
        QWidget* parent = control->parentWidget();
        QList<QWidget*> siblings;
        for (QObject* child : parent->children())
            if (auto* w = qobject_cast<QWidget*>(child); w != nullptr && !w->isWindow())
                siblings.append(w);
        // A label with room for more lines, or of more lines, wraps at words
        // and takes the height it needs, pushing what is below it down.
        if (auto* label = qobject_cast<QLabel*>(control)) {
            const bool manyLines = label->wordWrap() || label->text().contains(QLatin1Char('\n')) ||
                                   label->height() >= 2 * label->fontMetrics().lineSpacing();
            if (manyLines) {
                label->setWordWrap(true);
                WrapByTheRule(label);
                const int height = label->heightForWidth(label->width());
                if (height > label->height()) {
                    const int line = label->geometry().bottom();
                    const int amount = height - label->height();
                    label->resize(label->width(), height);
                    pushDown(label, siblings, line, amount);
                }
                continue;
            }
        }
        QRect r = control->geometry();
        RowGaps gaps = kClearGaps;
        auto [left, right] = freeRow(control, siblings, parent->width(), gaps);
        if (right - left + 1 < needed) {
            gaps = kTightGaps;
            std::tie(left, right) = freeRow(control, siblings, parent->width(), gaps);
        }
        r.setRight(qMin(right, r.left() + needed - 1));
        if (r.width() < needed)
            r.setLeft(qMax(left, r.right() - needed + 1));
        if (r.width() < needed)
            r.setRight(r.left() + needed - 1); // no room on the row: the window grows
        // A value label on the right gives up what the text now covers.
        for (QWidget* other : siblings) {
            if (other == control || spareOnTheLeft(other) == 0 || !other->geometry().intersects(r))
                continue;
            const QRect o = other->geometry();
            other->setGeometry(QRect(QPoint(r.right() + gaps.neighbour + 1, o.top()), o.bottomRight()));
        }
        control->setGeometry(r);
        if (parent == window)
            growWindowFor(window, r);
    }
    breakBeforeLoneCharacters(window);
}

QString breakBeforeLoneCharacter(const QString& text, const QFont& font, int width) {
    return TakeDownLoneLastWords(text, font, width);
}

namespace {

bool isPlainText(const QLabel* label) {
    return !(label->textFormat() == Qt::RichText || label->textFormat() == Qt::MarkdownText ||
             (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())));
}

// The width a label's lines have.
int lineWidthOf(const QLabel* label) {
    return label->contentsRect().width() - 2 * label->margin() - qMax(0, label->indent());
}

} // namespace

void breakBeforeLoneCharacter(QLabel* label) {
    // A text already broken into the rule's lines keeps them.
    if (!label->wordWrap() || !isPlainText(label) || HasLineMarks(label->text()))
        return;
    const QString text = TakeDownLoneLastWords(label->text(), label->font(), lineWidthOf(label));
    if (text != label->text())
        label->setText(text);
}

void WrapByTheRule(QLabel* label) {
    if (!label->wordWrap() || !isPlainText(label))
        return;
    const int width = lineWidthOf(label);
    if (width <= 0)
        return;
    // A text its window already broke into lines (a message box's) keeps
    // them.
    if (HasLineMarks(label->text()))
        return;
    const QString marked = KeepPlainWordsWhole(label->text(), label->font(), width);
    const QString text = LinesOfTheRule(TakeDownLoneLastWords(marked, label->font(), width), label->font(), width);
    if (text != label->text())
        label->setText(text);
}

void breakBeforeLoneCharacters(QWidget* window) {
    for (QLabel* label : window->findChildren<QLabel*>())
        breakBeforeLoneCharacter(label);
}

QColor colorFromColorRef(COLORREF color) {
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

} // namespace nomi::ui
