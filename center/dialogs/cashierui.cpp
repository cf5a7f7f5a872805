#include "center/dialogs/cashierui.h"

#include "center/dialogs/dlgbosspwd.h"
#include "core/rights/operatorrights.h"
#include "platform/toolkit/handover.h"
#include "ui/base/appservices.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

namespace nomi::center {

void QtDesktop::MsgBox(const QString& text)
{
    // A text written in lines of its own (paragraphs, a file on a line of
    // its own) is shown as written; re-wrapped, its lines would run
    // together and break inside words.
    const bool ownLines = text.contains(u'\n');
    const auto show = [text, ownLines] {
        nomi::ui::appServices().MsgBox(text, nomi::ui::MB_ICONINFORMATION, !ownLines);
    };
    // Cashier operations also run on workers (the online-member check
    // thread): a window is only ever opened on the GUI thread, so a box
    // asked for elsewhere is handed there without waiting for it.
    if (!nomi::platform::PostToThreadOf(QCoreApplication::instance(), show))
        show(); // no application object: no other thread to go to
}

bool QtDesktop::OpenUrl(const QString& url)
{
    if (!IsWebAddress(url))
        return false;
    return QDesktopServices::openUrl(QUrl(url.trimmed(), QUrl::StrictMode));
}

void QtDesktop::SetClipboardText(const QString& text)
{
    if (QGuiApplication::instance())
        QGuiApplication::clipboard()->setText(text);
}

void installCashierUi()
{
    CashierNeighbours n = cashierNeighbours();
    n.desktop = std::make_shared<QtDesktop>();
    setCashierNeighbours(n);
    COperatorRights::GetInstance()->SetBossPasswordPrompt(std::make_shared<BossPasswordPrompt>());
}

} // namespace nomi::center
