/*
 * Seats a member who is already in the online list at a terminal, or moves them from one terminal
 * to another. Member data arrives either through OnBalanceReceived with an unencoded password or
 * through QueryLocalMember with an encoded one, and m_bPasswordEncoded records which.
 * FillTerminalGrid offers the free terminals, and OnOK tests the chosen one again against the
 * lastuser table. OnOK writes the lastuser row before it logs off the old terminal or changes the
 * online list, so a failed write leaves the member where they were. Rows whose fate is unknown are
 * remembered in staleCheckIns and cleared at the next attempt on that terminal.
 */
#include "members/checkout/ndcheckindlg.h"

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/currentcashier.h"
#include "core/crypto/crypto.h"
#include "core/db/nomidal.h"
#include "core/db/readcheck.h"
#include "core/log/applog.h"
#include "core/text/stringcontainer.h"
#include "core/util/textformat.h"
#include "members/checkout/checkoutwaits.h"
#include "members/dialogs/memberlookup.h"
#include "terminals/activememberlist.h"
#include "terminals/localserver.h"
#include "terminals/views/moneysortgrid.h"
#include "ui/base/controlid.h"

#include <QCheckBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>

using namespace nomi::ui;

namespace {

using nomi::members::CurrentCashierContext;

// A check-in whose terminal row may have landed and could not be deleted
// again.
constexpr int kTextCheckInNotKnown = 9968;
// %s takes the terminal id. The text serves two cases: an old row that cannot be cleared before a
// check-in, and a new row that cannot be withdrawn after its answer was lost.
const QString kCheckInNotKnown = QStringLiteral(
    "电脑 %s 的上机记录是否已写入尚未确认，上机没有完成。请稍后重新上机：重新上机时会先清除这台电脑的上机记录。");

CComputerList& terminalList()
{
    return CLocalServer::GetInstance()->GetComputerList();
}

// The lastuser rows of this desk's check-ins whose answer was lost and
// which could not be deleted again then, by terminal (GUI thread only):
// the next check-in at that terminal deletes its row by its key before it
// asks whether the terminal is in use, so that the row of a check-in that
// never happened does not keep the terminal busy.
QHash<QString, CLastUserInfo>& staleCheckIns()
{
    // Static, so the rows outlive the dialog that left them and a later dialog finds them; they do
    // not survive a restart of the program.
    static QHash<QString, CLastUserInfo> rows;
    return rows;
}

// Deletes the terminal's stale row of this desk, if one is kept; false
// when it is kept and cannot be deleted yet.
bool clearStaleCheckIn(CNomiDAL& dal, const QString& termId)
{
    // Keys are lower-cased here and where OnOK inserts, so "PC07" and "pc07" share one entry.
    const QString key = termId.toLower();
    const auto it = staleCheckIns().constFind(key);
    if (it == staleCheckIns().constEnd())
        return true;
    if (!dal.DeleteLastUserInfoRow(*it)) {
        CAppLog::GetInstance()->Write(QStringLiteral("Check-in at %1: the row of an earlier check-in whose answer was "
                                                     "lost still cannot be deleted (%2)")
                                          .arg(termId, CNomiDAL::LastError()));
        return false;
    }
    CAppLog::GetInstance()->Write(
        QStringLiteral("Check-in at %1: the row of an earlier check-in whose answer was lost is deleted by its key")
            .arg(termId));
    // Erased only once the delete has succeeded; after a failure the entry stays, and the next
    // check-in at this terminal tries again.
    staleCheckIns().erase(it);
    return true;
}

} // namespace

CNDCheckInDlg::CNDCheckInDlg(QWidget* parent) : CNDDialogBase(IDD, parent)
{
    setWindowTitle(QStringLiteral(" 上机"));
    auto* account = withId(new QLabel(this), IDC_NETID);
    auto* name = withId(new QLabel(this), IDC_NAME);
    auto* gridPlace = withId(new QLabel(this), IDC_GRID_PLACE);
    m_PowerOnCheck = withId(new QCheckBox(QStringLiteral("自动开机"), this), IDC_AUTO_POWERON);
    auto* refresh = withId(new QPushButton(QStringLiteral("刷新"), this), IDC_REFRESH);
    auto* ok = withId(new QPushButton(QStringLiteral("上机"), this), IDOK);
    auto* cancel = withId(new QPushButton(QStringLiteral("取消"), this), IDCANCEL);
    ok->setDefault(true);
    // An auto-default button takes over the Enter key while it has the focus; with that off here,
    // Enter stays with the default check-in button.
    refresh->setAutoDefault(false);

    placeControl(account, 36, 8, 180, 16);
    placeControl(name, 36, 27, 180, 10);
    placeControl(gridPlace, 6, 42, 218, 150);
    placeControl(m_PowerOnCheck, 8, 198, 80, 12);
    placeControl(refresh, 90, 196, 42, 16);
    placeControl(ok, 136, 196, 42, 16);
    placeControl(cancel, 182, 196, 42, 16);
    setFixedSize(dialogUnitsToPixels(0, 0, 230, 218).size());
    // This label never shows: it only holds the rectangle that OnInitDialog gives to the real
    // grid.
    gridPlace->hide();
    m_bDrawMemberIcon = true;
}

CNDCheckInDlg::~CNDCheckInDlg() = default;

void CNDCheckInDlg::SetNetId(const QString& netId)
{
    m_strNetId = netId;
}

bool CNDCheckInDlg::OnInitDialog()
{
    CNDDialogBase::OnInitDialog();
    if (QWidget* account = GetDlgItem(IDC_NETID))
        account->setFont(GetFont(7));
    // The grid does not exist yet at this point, which is one reason FillTerminalGrid tests m_Grid
    // for null.
    OnQuery();

    QWidget* place = GetDlgItem(IDC_GRID_PLACE);
    m_Grid = new CMoneySortGridCtrl(this);
    m_Grid->setGeometry(place != nullptr ? place->geometry() : QRect());
    m_Grid->Model()->SetHeadings(LoadTextOr(364, QStringLiteral("电脑名称|状态|区域")).split(u'|'));
    const int widths[] = {100, 100, 115};
    for (int c = 0; c < 3; ++c)
        m_Grid->SetColumnWidth(c, widths[c]);
    m_Grid->show();
    // Queued, so OnOK, which can open message boxes and end the dialog, runs after the grid has
    // finished handling the double click.
    connect(m_Grid, &CMoneySortGridCtrl::doubleClicked, this, [this] { OnOK(); }, Qt::QueuedConnection);
    FillTerminalGrid();
    m_Grid->setFocus();
    return false;
}

void CNDCheckInDlg::setChangeCaption()
{
    // A check-in keeps the title set in the constructor; only a move gets this caption, for
    // example "换机 - PC07" when the member's terminal is PC07.
    if (m_bCheckIn)
        return;
    QString caption = LoadTextOr(636, QStringLiteral("换机"));
    if (!m_strTermId.isEmpty())
        caption += QStringLiteral(" - ") + m_strTermId;
    setWindowTitle(caption);
}

void CNDCheckInDlg::OnBalanceReceived(CBalanceNewMethod& balance)
{
    CNDDialogBase::OnBalanceReceived(balance);
    m_strPassword = balance.GetMemberPwd();
    // The flag must change together with m_strPassword: OnOK encodes the password when it is false
    // and would store an unencoded one if it were wrongly true.
    m_bPasswordEncoded = false;
    setChangeCaption();
    UpdateData(false);
    update();
}

bool CNDCheckInDlg::QueryLocalMember()
{
    if (!CNDDialogBase::QueryLocalMember())
        return false;
    // In local mode (state 1) a member who is not local may not start a check-in, though a move is
    // still let through. The result is true because the member was found; the dialog is already
    // set to close, and no password is taken over.
    if (nomi::center::cashierNeighbours().localMode->GetLocalModeState() == 1 && m_LocalMember.isLocal == 0
        && m_bCheckIn) {
        MsgBox(QStringLiteral("中心用户不允许在应急模式下上机"), MB_ICONINFORMATION);
        EndDialogLater(IDOK);
        return true;
    }
    // The online record keeps the password encoded.
    m_strPassword = m_LocalMember.password;
    m_bPasswordEncoded = true;
    setChangeCaption();
    UpdateData(false);
    update();
    return true;
}

bool CNDCheckInDlg::DoDataExchange(bool saveAndValidate)
{
    CNDDialogBase::DoDataExchange(saveAndValidate);
    // Only the check box is read back; the account and name labels are output only. The name stays
    // blank while m_nMemberId is 0, but a negative id does show one.
    if (saveAndValidate) {
        m_bAutoPowerOn = m_PowerOnCheck->isChecked();
        return true;
    }
    SetWindowText(GetDlgItem(IDC_NETID), m_strNetId);
    SetWindowText(GetDlgItem(IDC_NAME),
                  m_nMemberId != 0 ? QStringLiteral("%1, %2").arg(m_strUserName, m_strUserClassName) : QString());
    m_PowerOnCheck->setChecked(m_bAutoPowerOn);
    return true;
}

bool CNDCheckInDlg::OnCommand(int id)
{
    if (id == IDC_REFRESH) {
        FillTerminalGrid();
        return true;
    }
    return CNDDialogBase::OnCommand(id);
}

void CNDCheckInDlg::FillTerminalGrid()
{
    if (m_Grid == nullptr)
        return;
    CGridModel* model = m_Grid->Model();
    model->RemoveAll();
    CActiveMemberList& online = nomi::members::OnlineMemberList();

    // A local account (or any member in local mode) stays in its PC class.
    bool restrict = false;
    int pcClass = 0;
    CActiveMember member;
    // The limit needs a member who already sits at a terminal, so a first check-in sees every
    // class. A local member now in class 3, for example, is offered class 3 terminals only.
    if (!m_strNetId.isEmpty() && online.FindByNetId(m_strNetId, member, true) && !member.termId.isEmpty()
        && (member.isLocal != 0 || nomi::center::cashierNeighbours().localMode->GetLocalModeState() == 1)) {
        restrict = true;
        pcClass = member.pcClass;
    }
    const CComputerList& terminals = terminalList();
    for (int i = 0; i < terminals.GetCount(); ++i) {
        const CComputerInfo& t = terminals.GetAt(i);
        if (t.GetStatus() != CComputerInfo::Off && t.GetStatus() != CComputerInfo::Locked)
            continue;
        CActiveMember holder;
        // An off or locked terminal can still be held by an online member, so its status alone
        // does not make it free.
        if (online.FindByTermId(t.GetTermId(), holder, true))
            continue;
        if (restrict && t.GetPCClass() != pcClass)
            continue;
        CGridRow row;
        // The index into the computer list travels with the row, so OnOK finds the right terminal
        // however the grid is sorted.
        row.data = i;
        row.cells = {t.GetTermId(), t.GetStatusText(), t.GetPCClassName()};
        model->AddRow(row);
    }
    m_Grid->SetSortColumn(0, 1);
    m_Grid->AdjustLayout();
}

// False has two meanings: the terminal is free, or the read failed. The caller must therefore test
// failure before it trusts the result.
bool CNDCheckInDlg::IsTerminalRecentlyUsed(const QString& termId, nomi::core::ReadFailure& failure) const
{
    CLastUserInfo last;
    CNomiDAL& dal = CurrentCashierContext().Dal();
    failure = nomi::core::CheckedRead(dal, [&] { return dal.GetLastUserInfo(last, 0, termId); });
    if (failure.Failed() || last.termId.isEmpty())
        return false;
    // A suspended row keeps the terminal busy whatever its age.
    if (last.suspend != 0)
        return true;
    // A time that cannot be parsed counts as not recent, so such a row does not block the
    // terminal.
    const QDateTime written = QDateTime::fromString(last.UpdateTime, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!written.isValid())
        return false;
    // Rounds to the nearest second: an age of 90,600 ms gives 91,100 / 1000 = 91, and 90,400 ms
    // gives 90. A row stamped later than this desk's clock gives a negative age and counts as
    // recent.
    const qint64 seconds = (written.msecsTo(CurrentCashierContext().Clock().now()) + 500) / 1000;
    return seconds < kRecentUseMinutes * 60;
}

// Finds the terminal by m_strTermId, ignoring case, and sends the logoff by its list index. It
// then waits the configured time before refreshing the view; an id that matches no entry sends
// nothing and waits for nothing.
void CNDCheckInDlg::LogoffOldTerminal()
{
    CLocalServer* server = CLocalServer::GetInstance();
    const CComputerList& terminals = server->GetComputerList();
    for (int i = 0; i < terminals.GetCount(); ++i) {
        if (terminals.GetAt(i).GetTermId().compare(m_strTermId, Qt::CaseInsensitive) == 0) {
            server->SendLogoff(i, int(m_nMemberId), 1);
            nomi::members::PauseWithButtonsOff(this, nomi::members::checkOutWaits().afterLogoffMs);
            if (nomi::terminals::ITerminalView* view = server->GetView())
                view->RefreshView(false);
            return;
        }
    }
}

void CNDCheckInDlg::OnOK()
{
    UpdateData(true);
    if (m_Grid == nullptr)
        return;
    const int row = m_Grid->CurrentRow();
    if (row < 0)
        return;
    const int index = m_Grid->GetRowData(row);
    CLocalServer* server = CLocalServer::GetInstance();
    // The index was stored when the grid was filled, and the list may have become shorter since.
    if (server->GetComputerList().IsBadIndex(index))
        return;
    // A copy, so the later steps keep working with the terminal as it was picked even if its list
    // entry changes meanwhile.
    const CComputerInfo terminal = server->GetComputerList().GetAt(index);

    // An earlier check-in here whose answer was lost may have left its row:
    // it goes first, so that the busy check sees the terminal as it is.
    if (!clearStaleCheckIn(CurrentCashierContext().Dal(), terminal.GetTermId())) {
        MsgBox(nomi::util::formatText(LoadFormat(kTextCheckInNotKnown, kCheckInNotKnown), terminal.GetTermId()),
               MB_ICONWARNING);
        return;
    }
    nomi::core::ReadFailure failure;
    const bool used = IsTerminalRecentlyUsed(terminal.GetTermId(), failure);
    // Not known to be free: nothing moves.
    if (failure.Failed()) {
        MsgBox(nomi::core::ReadFailureText(failure), MB_ICONWARNING);
        return;
    }
    if (used) {
        MsgBox(LoadTextOr(303, QStringLiteral("该电脑已经有人在使用，请选择其他电脑！")), MB_ICONINFORMATION);
        return;
    }
    CActiveMemberList& online = nomi::members::OnlineMemberList();
    CActiveMember member;
    // The member must already be online, since this dialog only assigns a terminal; if the record
    // is gone, the dialog closes with nothing written.
    if (!online.FindByNetId(m_strNetId, member, true)) {
        CAppLog::GetInstance()->Write(
            QStringLiteral("上机时，从用户视图获取账号：%1对应的用户失败").arg(m_strNetId));
        EndDialogLater(IDOK);
        return;
    }
    // A member whose roomMemberId is their own id opened the room and must stay in its class. The
    // test for 0 matters: without it, a record with both ids 0 would pass for a room owner.
    if (member.roomMemberId == member.memberId && member.memberId != 0 && member.pcClass != terminal.GetPCClass()) {
        MsgBox(LoadTextOr(564, QStringLiteral("开通包房的用户只能在对应的包房内上机！")), MB_ICONINFORMATION);
        return;
    }

    CLastUserInfo last;
    last.netId = m_strNetId;
    last.memberId = int(m_nMemberId);
    last.termId = terminal.GetTermId();
    last.UpdateTime = CurrentCashierContext().Clock().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    last.loginStyle = 1;
    const bool hasOldTerminal = !member.termId.isEmpty();
    bool logoffOld = false;
    // Local members and those with a negative id use the dialog's password and leave any old
    // terminal. For the others, the old terminal is logged off only in a move, and the password of
    // their earlier lastuser row is preferred if there is one.
    if (member.memberId < 0 || member.isLocal != 0) {
        last.password = m_bPasswordEncoded ? m_strPassword : nomi::core::EncodeMemberPassword(m_strPassword);
        logoffOld = hasOldTerminal;
    } else {
        last.password = m_bPasswordEncoded ? m_strPassword : nomi::core::EncodeMemberPassword(m_strPassword);
        if (!m_bCheckIn && hasOldTerminal) {
            CLastUserInfo earlier;
            if (CurrentCashierContext().Dal().GetLastUserInfo(earlier, int(m_nMemberId), QString()) &&
                !earlier.password.isEmpty())
                last.password = earlier.password; // stored encoded: copied
            logoffOld = true;
        }
    }
    CNomiDAL& dal = CurrentCashierContext().Dal();
    // Whatever row the target terminal still has goes first, so that the new one replaces it.
    dal.DeleteLastUserInfoByTermId(last.termId);
    // Clears what the delete may have left, so that LastOutcomeUnknown and LastError below speak
    // of the insert alone.
    CNomiDAL::ClearLastError();
    if (!dal.AddLastUserInfo(last)) {
        // Without the row the terminal cannot log the member in: nothing
        // moves. A row whose answer was lost may have landed: it is deleted
        // again by its key, so that the terminal finds no row for a member
        // the desk did not check in; where that cannot be done either, the
        // check-in is told as not known.
        if (CNomiDAL::LastOutcomeUnknown()) {
            // Copied now, because the delete that follows can overwrite the last error.
            const QString lost = CNomiDAL::LastError();
            if (!dal.DeleteLastUserInfoRow(last)) {
                CAppLog::GetInstance()->Write(QStringLiteral("Check-in of %1 at %2: the lastuser row's answer was lost "
                                                             "(%3) and the row could not be deleted again (%4)")
                                                  .arg(m_strNetId, last.termId, lost, CNomiDAL::LastError()));
                staleCheckIns().insert(last.termId.toLower(), last);
                MsgBox(nomi::util::formatText(LoadFormat(kTextCheckInNotKnown, kCheckInNotKnown), last.termId),
                       MB_ICONWARNING);
                return;
            }
            CAppLog::GetInstance()->Write(QStringLiteral("Check-in of %1 at %2: the lastuser row's answer was lost "
                                                         "(%3); deleted again by its key")
                                              .arg(m_strNetId, last.termId, lost));
        }
        // Reached after a plain failure and also after a doubtful row was withdrawn; in both cases
        // the member keeps the old place and the dialog stays open for another try.
        MsgBox(QStringLiteral("数据库连接失败"), MB_ICONINFORMATION);
        return;
    }
    // Comes after the insert has succeeded, so the member never loses the old terminal to a failed
    // write.
    if (logoffOld)
        LogoffOldTerminal();

    // Owner 0 means that no room is open in the terminal's class. The member takes on the new
    // area's owner, so moving out of a room also drops the old link.
    int owner = 0;
    if (!online.GetRoomOwnerOfArea(terminal.GetPCClass(), owner))
        owner = 0;
    member.SetTermId(terminal.GetTermId());
    member.pcClass = terminal.GetPCClass();
    member.roomMemberId = owner;
    // The changes above were made to a local record; this call puts them into the online list, and
    // the grid refresh follows it to show the new seat.
    online.AddOrUpdate(member, true);
    online.PostGridRefresh();

    // The status is the one copied at the start. A locked terminal gets the check-in notice;
    // otherwise a power-on is sent only if the box is ticked, and without it the terminal must be
    // switched on by hand.
    if (terminal.GetStatus() == CComputerInfo::Locked)
        server->SendCheckInNotice(index);
    else if (m_bAutoPowerOn)
        server->SendPowerOn(index);

    MsgBox(nomi::util::formatText(LoadFormat(304, QStringLiteral("请到 %s 上机！谢谢！")), terminal.GetTermId()),
           MB_ICONINFORMATION);
    EndDialogLater(IDOK);
}
