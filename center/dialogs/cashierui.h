#pragma once
// The cashier logic's windows: the program's desktop (message box, browser,
// clipboard) and the boss-password prompt of the rights checks, installed
// into the logic at start-up.

#include "center/cashier/cashierneighbours.h"

namespace nomi::center {

// The desktop on Qt: the program's message box, QDesktopServices for
// addresses, the application clipboard; the clock as the logic sets it.
class QtDesktop : public LogOnlyDesktop {
public:
    void MsgBox(const QString& text) override;
    void RowBox(const QString& row, const QString& text, bool outcome) override;
    void HeldBox(const QString& text, const QList<RowWords>& rows) override;
    bool OpenUrl(const QString& url) override;
    void SetClipboardText(const QString& text) override;
};

// Makes QtDesktop the cashier's desktop and the boss-password dialog the
// rights checks' prompt.
void installCashierUi();

} // namespace nomi::center
