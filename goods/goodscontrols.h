#pragma once
// Small control makers and key tests shared by the goods window's pages:
// controls are placed in dialog units with their control id.

#include "ui/base/controlid.h"

#include <QEvent>
#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>

#include <initializer_list>

namespace nomi::goods::controls {

inline QLabel* label(QWidget* parent, int id, const QString& text, int x, int y, int width)
{
    auto* l = nomi::ui::withId(new QLabel(text, parent), id);
    nomi::ui::placeControl(l, x, y, width, 12);
    return l;
}

inline QLineEdit* edit(QWidget* parent, int id, int x, int y, int width)
{
    auto* e = nomi::ui::withId(new QLineEdit(parent), id);
    nomi::ui::placeControl(e, x, y, width, 14);
    return e;
}

// A push button that never becomes the default button by taking focus.
inline QPushButton* button(QWidget* parent, int id, const QString& text, int x, int y, int width, int height = 16)
{
    auto* b = nomi::ui::withId(new QPushButton(text, parent), id);
    nomi::ui::placeControl(b, x, y, width, height);
    b->setAutoDefault(false);
    return b;
}

// A quantity edit: up to three digits.
inline QLineEdit* quantityEdit(QWidget* parent, int id)
{
    auto* e = nomi::ui::withId(new QLineEdit(parent), id);
    e->setMaxLength(3);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), e));
    return e;
}

// The list of a page's lines: whole rows, one at a time, not editable,
// with a grid and left-aligned headings.
inline QTableWidget* lineList(QWidget* parent, int id, int columns, int x, int y, int width, int height)
{
    auto* list = nomi::ui::withId(new QTableWidget(0, columns, parent), id);
    nomi::ui::placeControl(list, x, y, width, height);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setShowGrid(true);
    list->verticalHeader()->hide();
    list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return list;
}

// Headings and widths of a line list's columns, one column per width.
inline void setColumns(QTableWidget* list, const QStringList& headings, std::initializer_list<int> widths)
{
    list->setColumnCount(int(widths.size()));
    list->setHorizontalHeaderLabels(headings.mid(0, int(widths.size())));
    int column = 0;
    for (int width : widths)
        list->setColumnWidth(column++, width);
}

// Keeps a gap of at least `gap` pixels between the end of each caption's
// text (a label ending in a colon) and the control that follows it on its
// row: that control gives up the part of its left side the text needs, its
// right edge stays. Called once the texts of the language are set.
inline void keepCaptionsClear(QWidget* page, int gap = 6)
{
    const QList<QLabel*> labels = page->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    for (QLabel* caption : labels) {
        const QString text = caption->text().trimmed();
        if (caption->isHidden() || caption->wordWrap() ||
            !(text.endsWith(QLatin1Char(':')) || text.endsWith(QChar(0xFF1A))))
            continue;
        const QRect c = caption->geometry();
        QWidget* next = nullptr;
        for (QObject* child : page->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (w == nullptr || w == caption || w->isWindow() || w->isHidden())
                continue;
            const QRect r = w->geometry();
            if (r.bottom() < c.top() || r.top() > c.bottom() || r.left() <= c.left() || r.contains(c))
                continue;
            if (next == nullptr || r.left() < next->x())
                next = w;
        }
        if (next == nullptr)
            continue;
        QString shown = caption->text();
        shown.remove(QLatin1Char('&'));
        const int textEnd = c.left() + caption->contentsRect().left() + caption->fontMetrics().horizontalAdvance(shown);
        const int wanted = textEnd + gap;
        if (next->x() >= wanted)
            continue;
        QRect r = next->geometry();
        r.setLeft(wanted);
        next->setGeometry(r);
        if (c.right() >= wanted)
            caption->resize(wanted - c.left() - 1, c.height());
    }
}

// The large bold figures of an amount due.
inline QFont amountFont(QFont font)
{
    font.setPixelSize(23);
    font.setWeight(QFont::Bold);
    return font;
}

inline bool isEnter(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

inline bool isEscape(const QEvent* event)
{
    return event->type() == QEvent::KeyPress && static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Escape;
}

// Closes the goods window that holds the page; a page shown on its own
// stays open.
inline void closeHoldingWindow(QWidget* page)
{
    if (QWidget* top = page->window(); top != page)
        QMetaObject::invokeMethod(top, "close", Qt::QueuedConnection);
}

} // namespace nomi::goods::controls
