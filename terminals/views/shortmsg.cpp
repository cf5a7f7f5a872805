/*
 * Lets the cashier send a short message, list the messages that terminals sent, and type the
 * password for unlocking a screen. In the send dialog the text goes from the edit through the data
 * exchange into m_text, and Send picks the receivers by the position of the chosen scope. The view
 * reads its period on a worker and fills the table from a closure that the worker hands back; a
 * double click on a row opens the send dialog with that row's terminal as target. Targets have to
 * be added before the dialog sends, because Send empties the list.
 */
#include "terminals/views/shortmsg.h"

#include <QComboBox>
#include <QCursor>
#include <QDateTimeEdit>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>

#include "platform/text/codepage.h"
#include "terminals/localserver.h"
#include "terminals/views/viewhost.h"
#include "core/text/gbkfit.h"
#include "core/text/stringcontainer.h"
#include "ui//base/controlid.h"
#include "core/util/textformat.h"

using namespace nomi::ui;
using namespace nomi::terminals;

// ---- send-message dialog ----

CShortMsgDlg::CShortMsgDlg(CLocalServer* server, QWidget* parent) : CCashierDialog(IDD, parent), m_server(server)
{
    setWindowTitle(QStringLiteral(" 发送消息"));
    auto* scopeLabel = new QLabel(ViewText(9010), this);
    m_scope = withId(new QComboBox(this), IDC_SCOPE);
    m_message = withId(new QLineEdit(this), IDC_MESSAGE);
    m_message->setMaxLength(kMaxLength);
    auto* send = withId(new QPushButton(QStringLiteral("发送(&S)"), this), IDC_SEND);
    auto* close = withId(new QPushButton(QStringLiteral("关闭(&C)"), this), IDC_CLOSE);
    placeControl(scopeLabel, 7, 9, 45, 10);
    placeControl(m_scope, 55, 7, 120, 80);
    placeControl(m_message, 7, 26, 230, 40);
    placeControl(send, 132, 72, 50, 14);
    placeControl(close, 187, 72, 50, 14);
    setFixedSize(dialogUnitsToPixels(0, 0, 244, 92).size());
}

// Fills the scope list in a fixed order that Send relies on: 0 the chosen terminals, 1 the other
// desks, 2 all areas, and from 3 on one entry per area with the area's number as its data. An
// entry inserted before these would shift the meaning of the positions in Send.
bool CShortMsgDlg::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    m_scope->clear();
    m_scope->addItem(ViewText(154), int(ScopeSelected));
    m_scope->addItem(ViewText(156), int(ScopeOtherDesks));
    m_scope->addItem(ViewText(155), int(ScopeAllAreas));
    for (const auto& area : viewHost().PCClasses())
        m_scope->addItem(area.second, area.first);
    // Mode 2 fixes the scope at entry 1 and mode 1 fixes it at entry 0; in mode 0 the list starts
    // at entry 0 and stays open to choice.
    if (m_targetMode == 2) {
        m_scope->setCurrentIndex(1);
        m_scope->setEnabled(false);
    } else {
        m_scope->setCurrentIndex(0);
        m_scope->setEnabled(m_targetMode != 1);
    }
    QFont f = m_message->font();
    f.setPixelSize(14);
    f.setWeight(QFont::Medium);
    m_message->setFont(f);
    m_message->setFocus();
    return false;
}

bool CShortMsgDlg::DoDataExchange(bool saveAndValidate)
{
    if (saveAndValidate) {
        // The edit already limits typing to kMaxLength; this check refuses longer text before
        // m_text is changed.
        if (m_message->text().size() > kMaxLength)
            return false;
        m_text = m_message->text();
    } else {
        m_message->setText(m_text);
    }
    return true;
}

// Reads the file as ANSI text, one message per line. Trimming takes blank lines off both ends,
// while a blank line between messages stays as an entry and keeps its number. A file that cannot
// be opened, or holds nothing but white space, gives an empty list.
QStringList CShortMsgDlg::ReadQuickMessages()
{
    QFile file(ConfigFolder() + QStringLiteral("QuickMsg.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = nomi::platform::fromAnsi(file.readAll()).trimmed();
    if (text.isEmpty())
        return {};
    return text.split(QLatin1Char('\n'));
}

// Reads the file again each time, so edits to it show at the next opening, and refreshes m_quick,
// which ChooseQuickMessage indexes.
QMenu* CShortMsgDlg::BuildQuickMenu()
{
    m_quick = ReadQuickMessages();
    auto* menu = new QMenu(this);
    for (int i = 0; i < m_quick.size(); ++i) {
        QAction* a = menu->addAction(m_quick[i]);
        a->setData(ID_QUICK_FIRST + i);
        // Ids run from 32100 to 32200, so entries 0 to 100 can be chosen and later ones are shown
        // disabled. That also keeps the edit command apart: entry 778 would get 32878, the id of
        // ID_EDIT_QUICK, but it is disabled.
        a->setEnabled(ID_QUICK_FIRST + i <= ID_QUICK_LAST);
    }
    menu->addSeparator();
    menu->addAction(LoadTextOr(UINT(ID_EDIT_QUICK), QStringLiteral("编辑快捷短信(&E)...")))->setData(int(ID_EDIT_QUICK));
    return menu;
}

// Cuts the message to kMaxLength and puts it into the edit, so that Send applies the same checks
// to it as to typed text. An index outside the list or past ID_QUICK_LAST changes nothing.
void CShortMsgDlg::ChooseQuickMessage(int index)
{
    if (index < 0 || index >= m_quick.size() || ID_QUICK_FIRST + index > ID_QUICK_LAST)
        return;
    m_message->setText(m_quick[index].left(kMaxLength));
    Send();
}

// Works in steps that can each end it with the dialog still open: the data exchange, the blank
// check with its menu, and the GBK check. Once past them, it sends by scope, clears the targets
// and closes the dialog.
bool CShortMsgDlg::Send()
{
    if (!UpdateData(true))
        return false;
    const QString message = m_text.trimmed();
    if (message.isEmpty()) {
        ++m_quickMenus;
        // The unique_ptr deletes the menu at the end of this block; without it each blank send
        // would leave one more menu on the dialog until the dialog is destroyed. The chosen action
        // belongs to the menu, so its id is read while the menu still exists.
        std::unique_ptr<QMenu> menu(BuildQuickMenu());
        if (m_showMenus) {
            if (QAction* chosen = menu->exec(QCursor::pos())) {
                const int id = chosen->data().toInt();
                if (id == ID_EDIT_QUICK)
                    viewHost().OpenFile(ConfigFolder() + QStringLiteral("QuickMsg.txt"));
                else
                    ChooseQuickMessage(id - ID_QUICK_FIRST);
            }
        }
        return false;
    }
    // The message goes to the terminals in GBK (the terminal server's
    // packet): a character outside it would reach the member as "?".
    // Refused at the edit, the message kept as typed.
    if (const QString outside = nomi::core::CharactersOutsideGbk(message); !outside.isEmpty()) {
        SetTipAnchor(UINT(IDC_MESSAGE));
        // Text 9920 names the message, which has no caption of its own.
        ShowBalloonTip(nomi::core::OutsideGbkWords(LoadTextOr(9920, QStringLiteral("消息")), outside), true);
        m_message->setFocus();
        return false;
    }
    // Positions 0 and 2 need their own handling; position 1 and the areas share the last branch,
    // which broadcasts with the entry's data, for instance 100 for the other desks.
    const int item = m_scope->currentIndex();
    if (item == 0) {
        for (const Key& k : m_targets) {
            // The index is looked up right before use, since a position in the terminal list may
            // have changed since the target was added. A key that is no longer found is passed
            // over.
            const int index = m_server->GetComputerList().FindByKey(k.termId, k.ip);
            if (index >= 0)
                m_server->SendTerminalMessage(index, message);
        }
    } else if (item == 2) {
        // All areas means one broadcast per area; the entry's own data, 0, is not used for
        // sending.
        for (const auto& area : viewHost().PCClasses())
            m_server->SendBroadcastMessage(area.first, message);
    } else if (item > 0) {
        m_server->SendBroadcastMessage(m_scope->itemData(item).toInt(), message);
    }
    m_targets.clear();
    EndDialog(IDOK);
    return true;
}

bool CShortMsgDlg::OnCommand(int id)
{
    if (id == IDC_SEND) {
        Send();
        return true;
    }
    if (id == IDC_CLOSE) {
        EndDialog(IDCANCEL);
        return true;
    }
    return CCashierDialog::OnCommand(id);
}

// Ctrl with Enter, on the main keys or the keypad, sends from whichever control has the focus.
// Returning true ends the handling of the key here, so the base class does not see it as a plain
// Enter.
bool CShortMsgDlg::PreTranslateMessage(QObject* target, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
            Send();
            return true;
        }
    }
    return CCashierDialog::PreTranslateMessage(target, event);
}

// ---- message view ----

CShortMsgView::CShortMsgView(CLocalServer* server, QWidget* parent) : CCashierFormView(IDD, parent), m_server(server)
{
    auto* startLabel = new QLabel(ViewText(9011), this);
    auto* endLabel = new QLabel(ViewText(9012), this);
    m_start = withId(new QDateTimeEdit(this), IDC_START);
    m_end = withId(new QDateTimeEdit(this), IDC_END);
    m_query = withId(new QPushButton(QStringLiteral("查询(&Q)"), this), IDC_QUERY);
    m_result = withId(new QLabel(this), IDC_RESULT);
    m_list = withId(new QTableWidget(this), IDC_LIST);
    startLabel->setGeometry(10, 12, 70, 20);
    m_start->setGeometry(80, 10, 170, 24);
    endLabel->setGeometry(270, 12, 70, 20);
    m_end->setGeometry(340, 10, 170, 24);
    m_query->setGeometry(530, 10, 80, 24);
    m_result->setGeometry(10, 50, 600, 20);
    connect(m_query, &QPushButton::clicked, this, &CShortMsgView::Query);
    connect(m_list, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { Reply(row); });
}

// The number of columns follows the headings in text 365, split at each bar. The widths cover five
// columns, hence the second bound in the loop.
void CShortMsgView::OnInitialUpdate()
{
    CCashierFormView::OnInitialUpdate();
    const QStringList headings = ViewText(365).split(QLatin1Char('|'));
    m_list->setColumnCount(int(headings.size()));
    m_list->setHorizontalHeaderLabels(headings);
    const int widths[] = {180, 80, 120, 80, 400};
    for (int c = 0; c < int(headings.size()) && c < 5; ++c)
        m_list->horizontalHeader()->resizeSection(c, widths[c]);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setShowGrid(true);
    m_list->verticalHeader()->setVisible(false);
    for (QDateTimeEdit* e : {m_start, m_end}) {
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        e->setCalendarPopup(true);
    }
    m_result->clear();
    ResetPeriod();
}

// Starts at the beginning of the shift when one is running and its time is valid, otherwise a day
// back. The end lies a day ahead, so messages that arrive later still fall within the period. Off
// duty at 15:00, it runs from 15:00 yesterday to 15:00 tomorrow.
void CShortMsgView::ResetPeriod()
{
    const QDateTime now = currentTime();
    const QDateTime onDuty = viewHost().OnDutyTime();
    m_start->setDateTime(viewHost().IsOnDuty() && onDuty.isValid() ? onDuty : now.addDays(-1));
    m_end->setDateTime(now.addDays(1));
}

void CShortMsgView::resizeEvent(QResizeEvent* event)
{
    CCashierFormView::resizeEvent(event);
    // The list fills the space below the result line with 10 pixels left and right and 5 at the
    // bottom: a view of 800 by 600 gives 780 by 495. The max keeps a very small view from giving a
    // negative size.
    m_list->setGeometry(10, 100, std::max(0, width() - 20), std::max(0, height() - 105));
    ResetPeriod();
}

void CShortMsgView::Query()
{
    if (m_read.IsRunning()) {
        StopQuery();
        return;
    }
    m_list->setRowCount(0);
    // The reader and both times are copied before the worker starts, so the worker does not touch
    // the widgets.
    const IViewHost::ClientShortMsgReader reader = viewHost().GetClientShortMsg();
    const QDateTime from = m_start->dateTime();
    const QDateTime to = m_end->dateTime();
    // The caption is kept before it turns into the stop caption, so that onFinished can put it
    // back.
    m_queryText = m_query->text();
    m_read.onFinished = [this] {
        m_query->setText(m_queryText);
        unsetCursor();
    };
    const bool started = m_read.Start([reader, from, to, this](const std::atomic<bool>&) {
        QList<CClientShortMsgInfo> messages;
        nomi::core::ReadFailure failure;
        // A reader that fails without giving a kind counts as unreachable; otherwise the closure
        // below would take the empty list for a good answer.
        if (reader && !reader(from, to, messages, failure) && !failure.Failed())
            failure.kind = CNomiDAL::Unreachable;
        return nomi::core::BackgroundRead::Deliver([this, messages, failure] {
            if (failure.Failed())
                setResult(nomi::core::ReadFailureText(failure), true);
            else
                showMessages(messages);
        });
    });
    // When the read does not start, the caption, result line and cursor have not been changed yet,
    // so nothing has to be undone.
    if (!started)
        return;
    m_query->setText(LoadTextOr(9831, QStringLiteral("停止(&S)")));
    setResult(LoadTextOr(9830, QStringLiteral("查询中…")), false);
    setCursor(Qt::BusyCursor);
}

// Returns early when no read is running, so the result of a finished query is not replaced by the
// stopped notice.
void CShortMsgView::StopQuery()
{
    if (!m_read.IsRunning())
        return;
    m_read.Stop();
    setResult(LoadTextOr(9836, QStringLiteral("查询已停止。")), false);
}

void CShortMsgView::showMessages(const QList<CClientShortMsgInfo>& messages)
{
    m_list->setRowCount(0);
    for (const CClientShortMsgInfo& m : messages) {
        // Inserting at row 0 turns the order round: the last message read ends up at the top.
        m_list->insertRow(0);
        // The cells follow the headings of text 365, and Reply takes the terminal and IP from
        // columns 1 and 2, so a change of order has to be made in all three places.
        const QStringList cells = {m.sendTime, m.termId, m.ip, QString::number(m.memberId), m.msgBody};
        for (int c = 0; c < cells.size(); ++c)
            m_list->setItem(0, c, new QTableWidgetItem(cells[c]));
    }
    setResult(formatText(ViewFormat(274), int(messages.size())), false);
}

void CShortMsgView::setResult(const QString& text, bool failed)
{
    QPalette palette = m_result->palette();
    // The normal colour comes from the Text role, because WindowText may still hold the red of an
    // earlier failure.
    palette.setColor(QPalette::WindowText, failed ? QColor(192, 0, 0) : palette.color(QPalette::Text));
    m_result->setPalette(palette);
    // A failure's words (the server's among them) wrap onto the lines down
    // to the list rather than being cut.
    m_result->setWordWrap(failed);
    m_result->setAlignment(Qt::AlignLeft | (failed ? Qt::AlignTop : Qt::AlignVCenter));
    // The label starts at 50, so a failure reaches down to 95, just above the list at 100.
    m_result->resize(m_result->width(), failed ? 45 : 20);
    m_result->setText(text);
    m_result->setToolTip(text);
}

// The target is added only while the terminal is still in the list. Mode 0 leaves the scope open,
// so the cashier can also answer to an area.
void CShortMsgView::Reply(int row)
{
    if (row < 0 || row >= m_list->rowCount())
        return;
    const QString termId = m_list->item(row, 1) ? m_list->item(row, 1)->text() : QString();
    const QString ip = m_list->item(row, 2) ? m_list->item(row, 2)->text() : QString();
    CShortMsgDlg dialog(m_server, this);
    dialog.SetTargetMode(0);
    if (m_server->GetComputerList().FindByKey(termId, ip) >= 0)
        dialog.AddTarget(termId, ip);
    if (beforeReply)
        beforeReply(dialog);
    dialog.DoModal();
}

// ---- unlock dialog ----

CUnlockScreenDlg::CUnlockScreenDlg(QWidget* parent) : CCashierDialog(IDD, parent)
{
    setWindowTitle(QStringLiteral(" 解屏维护"));
    auto* label = new QLabel(ViewText(9013), this);
    m_edit = withId(new QLineEdit(this), IDC_PASSWORD);
    m_edit->setEchoMode(QLineEdit::Password);
    m_edit->setMaxLength(30);
    auto* ok = withId(new QPushButton(QStringLiteral("确定"), this), IDOK);
    auto* cancel = withId(new QPushButton(QStringLiteral("取消"), this), IDCANCEL);
    ok->setDefault(true);
    placeControl(label, 7, 9, 150, 10);
    placeControl(m_edit, 7, 22, 150, 14);
    placeControl(ok, 52, 44, 50, 14);
    placeControl(cancel, 107, 44, 50, 14);
    setFixedSize(dialogUnitsToPixels(0, 0, 164, 66).size());
}

bool CUnlockScreenDlg::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    m_edit->setFont(GetFont(1));
    m_edit->setFocus();
    return false;
}

// An empty password shows a balloon and keeps the dialog open. Spaces count as input, as the text
// is not trimmed. m_password is filled only here, so after a cancel GetPassword still returns what
// it held before.
void CUnlockScreenDlg::OnOK()
{
    if (m_edit->text().isEmpty()) {
        SetTipAnchor(IDC_PASSWORD);
        ShowBalloonTip(ViewText(166), true);
        return;
    }
    m_password = m_edit->text();
    EndDialog(IDOK);
}
