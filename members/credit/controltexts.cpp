// Filling a dialog's value fields by control id.

#include "members/credit/controltexts.h"

#include "ui/base/controlid.h"

namespace nomi::members {

void SetControlTexts(const QWidget* dialog, std::initializer_list<std::pair<int, QString>> texts)
{
    for (const auto& [id, text] : texts) {
        if (QWidget* control = nomi::ui::GetDlgItem(dialog, id))
            nomi::ui::SetWindowText(control, text);
    }
}

} // namespace nomi::members
