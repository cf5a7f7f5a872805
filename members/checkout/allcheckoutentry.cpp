/*
 * Runs the password box, the optional link start and the check-out dialog strictly in that order;
 * a password box that ends without IDOK stops everything before the link starts.
 */
#include "members/checkout/allcheckoutentry.h"

#include "center/dialogs/dlgbosspwd.h"
#include "members/checkout/dlgallcheckout.h"
#include "ui/base/wintypes.h"

namespace nomi::members {

bool OpenAllCheckOut(QWidget* parent, const std::function<void()>& bringTerminalLinkUp)
{
    {
        CDlgBossPwd boss(parent);
        if (boss.DoModal() != nomi::ui::IDOK)
            return false;
    }
    if (bringTerminalLinkUp)
        bringTerminalLinkUp();
    CDlgAllCheckOut dialog(nullptr);
    dialog.DoModal();
    return true;
}

} // namespace nomi::members
