#pragma once
// Small control makers and key tests shared by the goods window's pages:
// controls are placed in dialog units with their control id.

#include "ui/base/controlid.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>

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
