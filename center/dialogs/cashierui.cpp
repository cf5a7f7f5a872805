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
#include <QHash>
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

namespace {

// The rows whose outcome has been told, with that outcome (GUI thread only).
QHash<QString, QString>& endedRows()
{
    static QHash<QString, QString> ended;
    return ended;
}

} // namespace

void QtDesktop::RowBox(const QString& row, const QString& text, bool outcome)
{
    const bool ownLines = text.contains(u'\n');
    const auto show = [row, text, ownLines, outcome] {
        if (outcome) {
            endedRows().insert(row, text);
            // The row's box still open says the outcome in place of its
            // own words; none open: a box of its own.
            if (CMsgBoxDlg::ReplaceOpenText(row, text, !ownLines))
                return;
            nomi::ui::appServices().MsgBox(text, nomi::ui::MB_ICONINFORMATION, !ownLines);
            return;
        }
        // Its outcome came first: "being checked" is no longer true.
        if (endedRows().contains(row))
            return;
        CMsgBoxDlg::SetNextTopic(row);
        nomi::ui::appServices().MsgBox(text, nomi::ui::MB_ICONINFORMATION, !ownLines);
        CMsgBoxDlg::SetNextTopic({});
    };
    if (!nomi::platform::PostToThreadOf(QCoreApplication::instance(), show))
        show();
}

void QtDesktop::HeldBox(const QString& text, const QList<RowWords>& rows)
{
    const auto show = [text, rows] {
        QString shown = text;
        QList<CMsgBoxDlg::TopicPart> topics;
        for (const RowWords& words : rows) {
            if (words.outcome) {
                // Held while the window worked: told here, and in the
                // row's box still open.
                endedRows().insert(words.row, words.text);
                CMsgBoxDlg::ReplaceOpenText(words.row, words.text, true);
            } else if (const auto ended = endedRows().constFind(words.row); ended != endedRows().cend()) {
                // Its outcome came first: told in place of "being checked".
                shown.replace(words.text, *ended);
            } else {
                topics << CMsgBoxDlg::TopicPart{words.row, words.text};
            }
        }
        // The words keep their own lines (each wrapped when long): the
        // outcome that takes the place of a row's words is wrapped alike.
        CMsgBoxDlg::SetNextTopics(topics);
        nomi::ui::appServices().MsgBox(shown, nomi::ui::MB_ICONINFORMATION, true);
        CMsgBoxDlg::SetNextTopics({});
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
