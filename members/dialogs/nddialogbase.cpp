/*
 * Drives a dialog about one member account from opening, through the account query, to the display
 * of what was found. A query begins at the query button, at a mapped Enter key, at the auto-query
 * timer or after a document scan, and goes either to the online-member list or to the card check,
 * which leads on to the balance request. Both ways fill the same member fields, which the data
 * exchange and the painting then show. The virtual steps run in the middle of this flow, so an
 * override relies on the ids and the account having been stored before it is called.
 */
#include "members/dialogs/nddialogbase.h"

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/currentcashier.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "core/util/money.h"
#include "members/current/currentmember.h"
#include "realname/photo/dlgphotodetail.h"
#include "members/dialogs/memberlookup.h"
#include "terminals/activememberlist.h"
#include "terminals/views/viewhost.h"
#include "ui/base/controlid.h"
#include "ui/base/waitcursor.h"
#include "ui/controls/bcgpstatictips.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QLabel>
#include <QPainter>
#include <QTimerEvent>

using namespace nomi::ui;

namespace {



// 0 gives text 136 and any other value text 137, so an unexpected code still yields a text.
QString sexText(int sex)
{
    return sex == 0 ? LoadTextOr(136, QStringLiteral("男")) : LoadTextOr(137, QStringLiteral("女"));
}

// "name(sex)".
QString nameWithSex(const QString& name, int sex)
{
    return QStringLiteral("%1(%2)").arg(name, sexText(sex));
}

using nomi::members::MoneyText;

// The control id of the widget, or of the nearest of its parents inside
// the dialog that has one.
int controlIdWithin(const QWidget* dialog, const QWidget* widget)
{
    // The search starts at the widget itself, so a focused inner part of a composite control
    // counts as the control that carries the id.
    for (const QWidget* w = widget; w != nullptr && w != dialog; w = w->parentWidget()) {
        if (hasControlId(w))
            return controlId(w);
        // Ids above a separate window or a widget with its own template belong to another dialog
        // level; climbing past it could match a key typed there with a control here.
        if (w->isWindow() || templateId(w) != 0)
            break;
    }
    return kNoControlId;
}

} // namespace

CNDDialogBase::CNDDialogBase(UINT templateId, QWidget* parent)
    : CCashierDialog(templateId, parent), m_nTemplateId(templateId)
{
    // A dialog opened without SetNetId still starts with an account, that of the current member.
    m_strNetId = CCurrentMember::GetInstance()->GetNetId();
    attachWindow(this);
}

CNDDialogBase::~CNDDialogBase()
{
    // Done in the destructor body, while the members and the base window attached in the
    // constructor still exist.
    detachWindow();
}

void CNDDialogBase::SetNetId(const QString& netId, bool autoQuery)
{
    // The current member's account is copied at this call, so a later change of the current member
    // does not reach the dialog.
    m_strNetId = netId.isEmpty() ? CCurrentMember::GetInstance()->GetNetId() : netId;
    // Only noted here. The query runs when a derived dialog starts kAutoQueryTimer and its OnTimer
    // leads to OnAutoQueryTimer.
    m_bAutoQuery = autoQuery;
}

// ---- OnInitDialog ---------------------------------------------------------

bool CNDDialogBase::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    InitImageList();
    InitScanButton();
    PlacePhotoPanel();
    return true;
}

void CNDDialogBase::InitImageList()
{
    m_ImageList.Create();
}

void CNDDialogBase::InitScanButton()
{
    QWidget* scan = GetDlgItem(IDC_SCAN);
    if (scan == nullptr)
        return;
    scan->setEnabled(nomi::center::cashierNeighbours().realName->IsScanEnabled());
    if (nomi::members::CurrentNetBar().GetGintMustScan() == 2)
        scan->hide();
}

void CNDDialogBase::PlacePhotoPanel()
{
    // A repeated call keeps the panel that is there; without this test a dialog that runs the
    // steps on its own could get a second one.
    if (photoPanelExists() || nomi::members::CurrentNetBar().GetGintEnablePhoto() == 0)
        return;
    QWidget* place = GetDlgItem(IDC_PHOTO_PLACE);
    if (place == nullptr)
        return;
    // The folded panel shows its strip below the place: a dialog without
    // room for it grows by what is missing, so the strip is never cut.
    const int missing = place->mapTo(this, QPoint(0, 0)).y() + CDlgPhotoDetail::kFoldedHeight - height();
    // If the folded height were 40, a place at y 300 in a dialog 320 high would lack 300 + 40 -
    // 320 = 20 pixels. Zero or less means that the strip fits, and the dialog is not shrunk.
    if (missing > 0)
        resizeHeightBy(missing);
    m_PhotoPanel = CreatePhotoPanel();
    if (m_PhotoPanel == nullptr)
        return;
    // The QPointer turns null when Qt deletes the panel's window. m_PhotoPanel alone would keep
    // its old value and dangle.
    m_photoWindow = m_PhotoPanel->Window();
    // PhotoKind is virtual: once the object is fully constructed this gives the derived dialog's
    // kind, while a call from this class's constructor would give Other.
    m_PhotoPanel->SetKind(PhotoKind());
    m_PhotoPanel->PlaceAt(place->mapTo(this, QPoint(0, 0)));
}

IMemberPhotoPanel* CNDDialogBase::CreatePhotoPanel()
{
    // The panel gets a callback, not a fixed flag, so the decision is made for the account shown
    // at the moment it asks. The callback captures this, so it must not be called after the dialog
    // is gone.
    return new CDlgPhotoDetail(this, [this] { return takePhotoDownload(); });
}

IMemberPhotoPanel* CNDDialogBase::PhotoPanel() const
{
    return photoPanelExists() ? m_PhotoPanel : nullptr;
}

bool CNDDialogBase::photoPanelExists() const
{
    return m_PhotoPanel != nullptr && !m_photoWindow.isNull();
}

// ---- data exchange and commands --------------------------------------------

bool CNDDialogBase::DoDataExchange(bool saveAndValidate)
{
    ExchangeText(IDC_NETID, m_strNetId, saveAndValidate);
    // Looked up at an exchange because the derived constructor, which builds the controls, runs
    // after this class's. It stays null when the dialog has no such control or one of another
    // class.
    if (m_NameStatic == nullptr)
        m_NameStatic = qobject_cast<CBCGPStaticTips*>(GetDlgItem(IDC_NAME));
    return CCashierDialog::DoDataExchange(saveAndValidate);
}

void CNDDialogBase::ExchangeText(int controlId, QString& text, bool saveAndValidate)
{
    if (QWidget* control = GetDlgItem(controlId)) {
        if (saveAndValidate)
            text = GetWindowText(control);
        else
            SetWindowText(control, text);
    }
}

bool CNDDialogBase::OnCommand(int id)
{
    switch (id) {
    case IDC_QUERY:
        OnQuery();
        return true;
    case IDC_SCAN:
        showScanMenu();
        return true;
    case ID_SCAN1:
    case ID_SCAN2:
    case ID_SCAN3:
        // The three ids are consecutive, so the kind follows from the distance: ID_SCAN2 gives
        // 32951 - 32950 + 1 = 2. Renumbering them must keep that order.
        ScanIdDocument(id - ID_SCAN1 + 1);
        return true;
    default:
        return CCashierDialog::OnCommand(id);
    }
}

void CNDDialogBase::AddEnterKeyMap(int controlId, int buttonId)
{
    // Entries are searched in the order they were added, and the first match ends the search, so a
    // second entry for the same control has no effect.
    m_EnterKeyMap.append({controlId, buttonId});
}

// Enter in a mapped control presses its button (later, as a posted
// command), or nothing while that button is disabled; it never reaches the
// dialog's default button.
bool CNDDialogBase::PreTranslateMessage(QObject* target, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            const int focused = controlIdWithin(this, qobject_cast<QWidget*>(target));
            for (const auto& [control, button] : std::as_const(m_EnterKeyMap)) {
                // The second test keeps an entry made with kNoControlId from matching a focused
                // widget that has no id.
                if (control != focused || focused == kNoControlId)
                    continue;
                const QWidget* pressed = GetDlgItem(button);
                // A button id without a widget still sends its command, so Enter can be mapped to
                // a bare command. Queueing lets the key event finish first, and with this as the
                // context Qt drops the call if the dialog is destroyed before it runs.
                if (pressed == nullptr || pressed->isEnabled())
                    QMetaObject::invokeMethod(this, [this, id = button] { OnCommand(id); }, Qt::QueuedConnection);
                return true;
            }
        }
    }
    return CCashierDialog::PreTranslateMessage(target, event);
}

// ---- the query --------------------------------------------------------------

void CNDDialogBase::OnQuery()
{
    CWaitCursor wait;
    // The account is read from the edit into m_strNetId, and whatever m_strNetId held before is
    // overwritten if the dialog has that control.
    UpdateData(true);
    if (m_strNetId.isEmpty()) {
        ShowTipAt(IDC_NETID, LoadTextOr(237, QStringLiteral("请先输入上网账号！")), false);
        if (QWidget* edit = GetDlgItem(IDC_NETID))
            edit->setFocus();
        return;
    }
    // The member of an earlier query must not stay the one the dialog acts
    // on when this query finds nobody.
    m_nMemberId = 0;
    m_nCardId = 0;
    // Comes after the ids are cleared and before a request is made, so an override can blank the
    // display and still find the typed account in m_strNetId.
    OnBeforeQuery();

    const int state = nomi::center::cashierNeighbours().localMode->GetLocalModeState();
    // State 1 looks in the online list at once. State 2 does so only when the list gives 2 for
    // this account; with state 2 and an account state of 0, for example, the card check is used.
    if (state == 1 || (state == 2 && nomi::members::OnlineMemberList().GetNetIdState(m_strNetId) == 2))
        QueryLocalMember();
    else
        CheckCard(m_strNetId);

    // By now m_strNetId may hold the account of the member found instead of the typed text, so the
    // photo and the controls are refreshed after the query, not before.
    ShowPhoto();
    UpdateData(false);
    // The state icon is no control but is drawn in paintEvent, so new member data needs a repaint
    // to show.
    update();
}

void CNDDialogBase::CheckCard(const QString& serial)
{
    CCheckCardMethod check;
    check.SetSerialNum(serial);
    // No answer (the center cannot be reached) is told by the link, not by
    // the status: a center may answer -1 itself, and that is its word.
    const bool answered = nomi::center::currentCashier()->IDCheckCard(check);
    const int status = check.GetStatus();
    if (!answered) {
        QueryLocalMember();
    } else if (status == 0 || status == 75) {
        // The card id also when no member holds the card: a dialog may open
        // an account on it.
        m_nCardId = unsigned(check.GetCardId());
        // The member id alone picks the next step, for status 0 and 75 alike: card id 12 with
        // member id 0 leads to OnCardNotRegistered(12).
        const unsigned memberId = unsigned(check.GetMemberId());
        if (memberId != 0) {
            m_nMemberId = memberId;
            // Both fields are set before this call because the base step reads them and ignores
            // its arguments.
            OnCardChecked(m_nCardId, m_nMemberId);
        } else {
            OnCardNotRegistered(m_nCardId);
        }
    } else {
        ShowTipAt(IDC_QUERY, AnsweredStatusText(check), true);
    }
    // Cleared only after the steps above, so they can still tell a scanned number from a typed
    // one, while the next typed account starts with false.
    m_bFromIdDocument = false;
}

bool CNDDialogBase::QueryBalance(unsigned memberId, unsigned cardId)
{
    CBalanceNewMethod& balance = CCurrentMember::GetInstance()->BalanceMethod();
    balance.SetMemberId(memberId);
    balance.SetCardid(cardId);
    balance.SetRound(0);
    nomi::center::currentCashier()->BalanceNew(balance);
    // On failure neither the base step nor this method touches the member fields or the
    // application's current account.
    if (balance.GetStatus() != 0) {
        OnBalanceFailed(balance);
        return false;
    }
    OnBalanceReceived(balance);
    // The account comes from the answer, not from the edit. The key's spelling must stay the same
    // as in OnBalanceReceived, since it names a field of the answer.
    nomi::members::SetAppCurrentNetId(balance.GetText(QStringLiteral("serailNum")), false);
    return true;
}

QString CNDDialogBase::AnsweredStatusText(CServletMethod& answer)
{
    if (answer.GetStatus() >= 0)
        return answer.GetStatusText();
    // The link's text of a status below 0 says that the center could not
    // be reached; the center that answered it has its own message for it.
    CStatusMessageMethod message;
    message.SetStatusCode(answer.GetStatus());
    if (message.Execute()) {
        // A message of blanks only becomes empty here and counts as none, so the link's text is
        // used instead.
        const QString text = message.GetText(QStringLiteral("Message")).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return answer.GetStatusText();
}

bool CNDDialogBase::RefreshBalance()
{
    // Needs a member from an earlier query: OnQuery sets both ids to 0 before it searches.
    return QueryBalance(m_nMemberId, m_nCardId);
}

// ---- the virtual steps --------------------------------------------------------

bool CNDDialogBase::QueryLocalMember()
{
    // A blank record first, so that nothing of the previous member remains in it when the search
    // finds nobody.
    m_LocalMember = CActiveMember();
    // The display fields keep their old values when nobody is found; blanking them is left to
    // OnBeforeQuery.
    if (!nomi::members::OnlineMemberList().FindByNetId(m_strNetId, m_LocalMember, true))
        return false;

    CNetBarConfig& config = nomi::members::CurrentNetBar();
    // A negative local id wraps around: -5 is stored as 4294967291. It is still not 0, so it
    // counts as found, and a cast back to int restores the sign.
    m_nMemberId = unsigned(m_LocalMember.memberId);
    m_bOnline = m_LocalMember.isOnline != 0;
    m_bIsMember = m_LocalMember.IsMember();
    m_strNetId = m_LocalMember.netId;
    m_strUserName = nameWithSex(m_LocalMember.name, m_LocalMember.sex);
    m_strPersonalId = m_LocalMember.idNumber;
    m_nUserClassId = m_LocalMember.userClassId;
    m_strUserClassName = m_LocalMember.userClassName;
    // A list record gets the configured net bar as its opening one, whereas a balance answer names
    // its own through openNetbarId.
    m_strOpenNetBar = config.GetNetBarNameById(config.GetNetBarId());
    m_strTermId = m_LocalMember.termId;
    m_strBalance = MoneyText(m_LocalMember.lastRemainAmount);
    nomi::members::SetAppCurrentNetId(m_strNetId, false);
    return true;
}

bool CNDDialogBase::DoLocalOperation()
{
    return true;
}

void CNDDialogBase::OnCardChecked(unsigned, unsigned)
{
    QueryBalance(m_nMemberId, m_nCardId);
}

void CNDDialogBase::OnCardNotRegistered(unsigned)
{
    ShowTipAt(IDC_NETID, m_strNetId + LoadTextOr(170, QStringLiteral("此账号未注册！")), false);
    if (QWidget* edit = GetDlgItem(IDC_NETID))
        edit->setFocus();
}

void CNDDialogBase::OnBalanceReceived(CBalanceNewMethod& balance)
{
    auto number = [&balance](const char* name) { return balance.GetInt(QLatin1String(name)); };
    auto text = [&balance](const char* name) { return balance.GetText(QLatin1String(name)); };
    CNetBarConfig& config = nomi::members::CurrentNetBar();

    m_bOnline = number("Online") == 1;
    m_bIsMember = balance.IsMember();
    // Replaces what was typed; the exchange at the end of OnQuery writes it back into the edit.
    m_strNetId = text("serailNum");
    m_strUserName = nameWithSex(text("username"), number("sex"));
    m_strPersonalId = text("personalId");
    m_nUserClassId = number("userClass");
    m_strUserClassName = config.GetUserClassName(m_nUserClassId);
    m_strMemberName = text("memberName");
    m_strOpenNetBar = config.GetNetBarNameById(number("openNetbarId"));
    m_strTermId = text("termId");
    m_strBalance = balance.TotalBalance().ToText();
    m_nCashBalance = number("cashBalance");
    m_nUsePresent = number("usePresent");
    m_nCreditPresent = number("creditPresent");
    m_nOnlineAmount = number("onlineAmount");
    m_nCurrentPort = number("currentPort");
    // The online record of this member, none when the member is not online:
    // never the record of a member found earlier.
    m_ActiveMember = CActiveMember();
    // The search goes by m_nMemberId, not by an id in the answer, so that field must already name
    // the member whose balance was requested.
    nomi::members::OnlineMemberList().FindByMemberId(int(m_nMemberId), m_ActiveMember);
    // Needed here besides OnQuery because RefreshBalance reaches this step without passing through
    // there.
    ShowPhoto();
}

void CNDDialogBase::OnBalanceFailed(CBalanceNewMethod&)
{
    ShowPhoto();
}

void CNDDialogBase::OnBeforeQuery() {}

void CNDDialogBase::LoadLocalMember() {}

// ---- identity documents -------------------------------------------------------

QMenu* CNDDialogBase::CreateScanMenu(QWidget* parent) const
{
    auto* menu = new QMenu(parent);
    nomi::terminals::AddCommand(menu, LoadTextOr(32950, QStringLiteral("扫描一代证(&1)")), ID_SCAN1);
    nomi::terminals::AddCommand(menu, LoadTextOr(32951, QStringLiteral("扫描二代证(&2)")), ID_SCAN2);
    menu->addSeparator();
    nomi::terminals::AddCommand(menu, LoadTextOr(32952, QStringLiteral("读取二代证(&3)")), ID_SCAN3);
    return menu;
}

void CNDDialogBase::showScanMenu()
{
    QWidget* button = GetDlgItem(IDC_SCAN);
    if (button == nullptr)
        return;
    // Deletes the menu when the handler ends; with the parent as sole owner, each opening would
    // leave one more menu until the dialog goes.
    std::unique_ptr<QMenu> menu(CreateScanMenu(this));
    const QSize size = menu->sizeHint();
    const QPoint centre = button->mapToGlobal(button->rect().center());
    // Centres the menu on the button: a menu of 120 by 80 over a centre at (500, 400) opens at
    // (440, 360). exec waits and returns null when nothing is chosen; otherwise the action's data
    // must hold the command id.
    if (QAction* chosen = menu->exec(centre - QPoint(size.width() / 2, size.height() / 2)))
        OnCommand(chosen->data().toInt());
}

void CNDDialogBase::ScanIdDocument(int kind)
{
    CWaitCursor wait;
    CIdentityInfo info;
    if (!nomi::center::cashierNeighbours().realName->ScanIdentity(kind, info, 0)) {
        ShowTipAt(IDC_SCAN, LoadTextOr(220, QStringLiteral("扫描识别失败，请检查相关设备。")), false);
        return;
    }
    m_bFromIdDocument = true;
    m_strNetId = info.GetIdNumber();
    // OnQuery begins by reading the edit, so the number has to be in the control first, or the old
    // text would overwrite it.
    UpdateData(false);
    OnQuery();
}

// ---- photo, focus, icons ------------------------------------------------------

void CNDDialogBase::ShowPhoto()
{
    if (!photoPanelExists())
        return;
    // Set before the panel is called, since the panel may ask takePhotoDownload, which decides by
    // this account.
    m_photoAccount = m_strNetId;
    m_PhotoPanel->ShowPhoto(m_strNetId);
}

bool CNDDialogBase::takePhotoDownload()
{
    // While the flag is off nothing is noted, so switching it on later still allows one fetch for
    // the account.
    if (!m_bDownloadPhoto || m_photosFetched.contains(m_photoAccount))
        return false;
    m_photosFetched.insert(m_photoAccount);
    return true;
}

void CNDDialogBase::ClickToFocus()
{
    raise();
    activateWindow();
    if (QWidget* edit = GetDlgItem(IDC_NETID))
        edit->setFocus(Qt::ActiveWindowFocusReason);
}

void CNDDialogBase::paintEvent(QPaintEvent* event)
{
    CCashierDialog::paintEvent(event);
    if (!m_bDrawMemberIcon)
        return;
    QPainter painter(this);
    DrawMemberIcon(painter);
}

void CNDDialogBase::DrawMemberIcon(QPainter& painter) const
{
    if (m_nMemberId == 0)
        return;
    // The sign is tested first, so a local user gets the local icon even when m_bIsMember is true.
    const int icon = int(m_nMemberId) < 0 ? CMemberImageList::LocalUser
                     : m_bIsMember         ? CMemberImageList::Member
                                           : CMemberImageList::TemporaryUser;
    m_ImageList.Draw(painter, icon, QPoint(m_memberIconX, 25));
}

void CNDDialogBase::KeepMemberIconLeftOf(const QWidget* caption)
{
    const auto* label = qobject_cast<const QLabel*>(caption);
    if (!label)
        return;
    // Where the caption's text starts: a right-aligned text ends at the
    // label's right edge.
    const int text = label->fontMetrics().horizontalAdvance(label->text());
    const int left = (label->alignment() & Qt::AlignRight) ? label->geometry().right() + 1 - label->margin() - text
                                                           : label->x() + label->margin();
    // A right-aligned label at x 10, 100 wide, without margin and with 70 pixels of text, has its
    // text start at 110 - 70 = 40. If icons were 16 wide, the icon would go to min(30, 40 - 16 -
    // 3) = 21; the outer max keeps it inside the dialog.
    m_memberIconX = std::max(0, std::min(30, left - CMemberImageList::kIconSize - 3));
    update();
}

void CNDDialogBase::ShowTipAt(int controlId, const QString& text, bool error)
{
    SetTipAnchor(UINT(controlId));
    ShowBalloonTip(text, error);
}

// ---- timers and messages ------------------------------------------------------

void CNDDialogBase::SetTimer(int id, int milliseconds)
{
    // startTimer makes a new Qt timer each time. Without this the old one would go on firing with
    // no entry left to stop it by.
    KillTimer(id);
    m_timers.insert(id, startTimer(milliseconds));
}

void CNDDialogBase::KillTimer(int id)
{
    if (const auto it = m_timers.find(id); it != m_timers.end()) {
        killTimer(it.value());
        m_timers.erase(it);
    }
}

void CNDDialogBase::timerEvent(QTimerEvent* event)
{
    CCashierDialog::timerEvent(event);
    for (auto it = m_timers.cbegin(); it != m_timers.cend(); ++it) {
        if (it.value() == event->timerId()) {
            OnTimer(it.key());
            // Leaves at once because OnTimer may set or kill timers, which changes m_timers and
            // makes the iterator invalid.
            return;
        }
    }
}

void CNDDialogBase::OnTimer(int id)
{
    // Timer 2 thus fires once; other ids repeat until their dialog kills them.
    if (id == 2)
        KillTimer(2);
}

// A derived OnTimer can forward here: the qualified call at the end goes straight to the base
// version, where a virtual call would return to the override and recurse without end.
void CNDDialogBase::OnAutoQueryTimer(int id)
{
    // The timer is killed and the flag cleared before the query starts, so a further tick cannot
    // start a second automatic one.
    KillTimer(kAutoQueryTimer);
    if (m_bAutoQuery) {
        m_bAutoQuery = false;
        OnQuery();
    }
    // The base handling (a dialog's OnTimer override leads here).
    CNDDialogBase::OnTimer(id);
}

nomi::platform::LRESULT CNDDialogBase::windowProc(nomi::platform::UINT msg, nomi::platform::WPARAM wParam,
                                                  nomi::platform::LPARAM)
{
    // The cast through a signed type restores a negative change, so a message sent with -40
    // shrinks the dialog by 40.
    if (msg == WM_APP_RESIZE_BY)
        resizeHeightBy(int(static_cast<qintptr>(wParam)));
    return 0;
}

// The top-left corner and the width stay.
void CNDDialogBase::resizeHeightBy(int change)
{
    const QSize size(width(), qMax(0, height() + change));
    // Equal limits mean a fixed size, and resize would be held to the old limits, so they have to
    // move along with the size.
    if (minimumSize() == maximumSize())
        setFixedSize(size);
    else
        resize(size);
}
