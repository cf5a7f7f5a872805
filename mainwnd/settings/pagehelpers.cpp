/*
 * Creates the controls of the settings pages, each with its id and a place in dialog units, and
 * splits list texts into entries. The page is the parent of every control made here and deletes
 * it, so callers may keep the plain pointers.
 */
#include "mainwnd/settings/pagehelpers.h"

#include "core/text/stringcontainer.h"
#include "core/util/helpers.h"
#include "ui/base/controlid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

using nomi::ui::placeControl;
using nomi::ui::withId;

namespace nomi::settings {

QCheckBox* addCheck(QWidget* page, int id, const QString& text, int x, int y, int width)
{
    auto* box = withId(new QCheckBox(text, page), id);
    placeControl(box, x, y, width, 10);
    return box;
}

QLabel* addLabel(QWidget* page, int id, const QString& text, int x, int y, int width)
{
    auto* label = withId(new QLabel(text, page), id);
    // Set two units lower than asked, so a label given the same y as a list or edit box lines up
    // with the text inside it.
    placeControl(label, x, y + 2, width, 8);
    return label;
}

QComboBox* addList(QWidget* page, int id, int x, int y, int width, bool editable)
{
    auto* list = withId(new QComboBox(page), id);
    list->setEditable(editable);
    placeControl(list, x, y, width, 120);
    return list;
}

QLineEdit* addEdit(QWidget* page, int id, int x, int y, int width)
{
    auto* edit = withId(new QLineEdit(page), id);
    placeControl(edit, x, y, width, 12);
    return edit;
}

QStringList listEntries(nomi::ui::UINT textId, const QString& builtIn)
{
    const CStringContainer& texts = CStringContainer::GetInstance();
    QString text = texts.IsBound() ? texts.GetText(textId) : builtIn;
    QStringList entries;
    // "A;B;" gives the two entries "A" and "B".
    nomi::core::SplitString(text, entries, QLatin1Char(';'));
    return entries;
}

void setPageSize(QWidget* page, int width, int height)
{
    // Only the size of the converted rectangle is used; fixing it keeps a layout from stretching
    // the page.
    page->setFixedSize(nomi::ui::dialogUnitsToPixels(0, 0, width, height).size());
}

} // namespace nomi::settings
