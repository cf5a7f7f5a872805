#pragma once
// Small builders shared by the cashier settings pages: controls with their
// ids placed in dialog units, and list entries from a container text.

#include "ui/base/wintypes.h"

#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace nomi::settings {

QCheckBox* addCheck(QWidget* page, int id, const QString& text, int x, int y, int width = 260);
QLabel* addLabel(QWidget* page, int id, const QString& text, int x, int y, int width);
// A drop-down list (editable when asked), one line high at (x, y).
QComboBox* addList(QWidget* page, int id, int x, int y, int width, bool editable = false);
QLineEdit* addEdit(QWidget* page, int id, int x, int y, int width);

// The entries of a container text split at ';' (an empty last piece
// dropped): the container's text as it stands, "Unknown string ID"
// included; the built-in text only when no container is loaded.
QStringList listEntries(nomi::ui::UINT textId, const QString& builtIn);

// The page's size in dialog units.
void setPageSize(QWidget* page, int width, int height);

} // namespace nomi::settings
