#pragma once
// Filling a member dialog's value fields from its texts in one call: the
// account and credit dialogs show many values, each in the control of its
// id.

#include <QString>

#include <initializer_list>
#include <utility>

class QWidget;

namespace nomi::members {

// Puts each text into the dialog's control of that id; an id the dialog
// has no control for is passed over.
void SetControlTexts(const QWidget* dialog, std::initializer_list<std::pair<int, QString>> texts);

} // namespace nomi::members
