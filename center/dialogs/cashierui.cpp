#include "center/dialogs/cashierui.h"

#include "center/dialogs/dlgbosspwd.h"
#include "core/rights/operatorrights.h"
#include "platform/toolkit/handover.h"
#include "ui/base/appservices.h"
#include "ui/msgbox/msgboxdlg.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QSet>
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

void QtDesktop::RowBox(const QString& row, const QString& text, bool outcome)
{
    const bool ownLines = text.contains(u'\n');
    const auto show = [row, text, ownLines, outcome] {
        // The rows whose outcome has been told (GUI thread only).
        static QSet<QString> ended;
        if (outcome) {
            ended.insert(row);
            // The row's box still open says the outcome in place of its
            // own words; none open: a box of its own.
            if (CMsgBoxDlg::ReplaceOpenText(row, text, !ownLines))
                return;
            nomi::ui::appServices().MsgBox(text, nomi::ui::MB_ICONINFORMATION, !ownLines);
            return;
        }
        // Its outcome came first: "being checked" is no longer true.
        if (ended.contains(row))
            return;
        CMsgBoxDlg::SetNextTopic(row);
        nomi::ui::appServices().MsgBox(text, nomi::ui::MB_ICONINFORMATION, !ownLines);
        CMsgBoxDlg::SetNextTopic({});
    };
    if (!nomi::platform::PostToThreadOf(QCoreApplication::instance(), show))
        show();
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
