#include "members/checkout/ndreturndlg.h"

#include "center/cashier/cashierhelpers.h"
#include "center/cashier/cashierneighbours.h"
#include "center/cashier/cashierops.h"
#include "center/cashier/cashierops_shown.h"
#include "center/cashier/cashiertexts.h"
#include "center/cashier/currentcashier.h"
#include "center/cashier/pendingrows.h"
#include "core/config/cashierconfig.h"
#include "core/db/nomidal.h"
#include "core/log/applog.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "core/util/helpers.h"
#include "core/util/money.h"
#include "core/util/textformat.h"
#include "members/checkout/checkoutwaits.h"
#include "members/credit/creditsteps.h"
#include "members/current/currentmember.h"
#include "members/dialogs/dialogfields.h"
#include "members/dialogs/memberlookup.h"
#include "members/receipts/printtemplates.h"
#include "members/receipts/receiptprinter.h"
#include "terminals/activememberlist.h"
#include "terminals/cashierlinks.h"
#include "terminals/localserver.h"
#include "terminals/views/viewhost.h"
#include "ui/base/controlid.h"
#include "ui/base/waitcursor.h"
#include "ui/controls/bcgpstatictips.h"
#include "ui/controls/nofocuslinkbutton.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <utility>

using namespace nomi::ui;

namespace {

using nomi::members::CurrentCashierContext;

using nomi::members::WriteDialogLog;

} // namespace

CNDReturnDlg::CNDReturnDlg(QWidget* parent) : CNDLinkedDlg(IDD, parent)
{
    setWindowTitle(QStringLiteral(" 结账"));

    auto* account = withId(new QLabel(this), IDC_NETID);
    auto* info = withId(new CBCGPStaticTips(this), IDC_NAME);
    auto* termCaption = withId(new QLabel(QStringLiteral("终端："), this), IDC_TERMINAL_CAPTION);
    auto* terminal = withId(new QLabel(this), IDC_TERMINAL);
    auto* netBarCaption = withId(new QLabel(QStringLiteral("开户网吧："), this), IDC_OPENNETBAR_CAPTION);
    auto* openNetBar = withId(new QLabel(this), IDC_OPENNETBAR);
    auto* birthday = withId(new QLabel(this), IDC_BIRTHDAY);
    auto* race = withId(new QLabel(this), IDC_RACE);
    auto* bundleInfo = withId(new QLabel(this), IDC_BUNDLEINFO);
    auto* balanceLabel = withId(new QLabel(QStringLiteral("实退(元)："), this), IDC_BALANCE_LABEL);
    auto* balance = withId(new QLabel(this), IDC_BALANCE);
    auto* ok = withId(new QPushButton(QStringLiteral("结账退款(&R)"), this), IDOK);
    m_PrintCheck = withId(new QCheckBox(QStringLiteral("打印小票"), this), IDC_PRINT);
    auto* consume = withId(new CNoFocusLinkButton(QStringLiteral("消费记录"), this), IDC_CONSUME);
    auto* zantle = withId(new CNoFocusLinkButton(QStringLiteral("Zantle消费"), this), IDC_ZANTLE_CONSUME);
    auto* credit = withId(new CNoFocusLinkButton(QStringLiteral("充值(F3)>>"), this), IDC_CREDIT);
    auto* bundle = withId(new CNoFocusLinkButton(QStringLiteral("包时>>"), this), IDC_BUNDLETIME);
    auto* refundBalance = withId(new CNoFocusLinkButton(QStringLiteral("退包时后余额"), this), IDC_REFUND_BALANCE);
    auto* photoPlace = withId(new QLabel(this), IDC_PHOTO_PLACE);

    for (QLabel* caption : {termCaption, netBarCaption, balanceLabel})
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bundleInfo->setWordWrap(true);
    bundleInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    placeControl(account, 36, 8, 150, 16);
    placeControl(info, 36, 27, 234, 10);
    placeControl(termCaption, 6, 41, 44, 10);
    placeControl(terminal, 52, 41, 60, 10);
    placeControl(netBarCaption, 114, 41, 44, 10);
    placeControl(openNetBar, 160, 41, 110, 10);
    placeControl(birthday, 52, 54, 60, 10);
    placeControl(race, 160, 54, 110, 10);
    placeControl(bundleInfo, 10, 67, 260, 28);
    placeControl(balanceLabel, 6, 100, 58, 16);
    placeControl(balance, 66, 98, 100, 20);
    placeControl(ok, 174, 98, 94, 20);
    placeControl(m_PrintCheck, 10, 124, 120, 12);
    placeControl(refundBalance, 150, 124, 118, 12);
    placeControl(consume, 4, 142, 88, 12);
    placeControl(zantle, 94, 142, 88, 12);
    placeControl(credit, 4, 158, 88, 12);
    placeControl(bundle, 94, 158, 88, 12);
    placeControl(photoPlace, 10, 176, 258, 2);
    setFixedSize(dialogUnitsToPixels(0, 0, 276, 180).size());

    refundBalance->hide();
    m_bDrawMemberIcon = true;
}

CNDReturnDlg::~CNDReturnDlg() = default;

void CNDReturnDlg::SetNetId(const QString& netId)
{
    m_strNetId = netId;
    m_bQueryOnOpen = true;
}

// ---- opening ---------------------------------------------------------------------

bool CNDReturnDlg::OnInitDialog()
{
    CNDDialogBase::OnInitDialog();
    // The captions clear of their values in the language shown; the
    // birthday and nation stand under the terminal and café and move with
    // them.
    nomi::members::SpaceCaptions(this, {{IDC_TERMINAL_CAPTION, IDC_TERMINAL},
                                        {IDC_TERMINAL_CAPTION, IDC_BIRTHDAY},
                                        {IDC_OPENNETBAR_CAPTION, IDC_OPENNETBAR},
                                        {IDC_OPENNETBAR_CAPTION, IDC_RACE},
                                        {IDC_BALANCE_LABEL, IDC_BALANCE}});
    for (int id : {int(IDC_NETID), int(IDC_BALANCE)})
        if (QWidget* control = GetDlgItem(id))
            control->setFont(GetFont(7));
    if (QWidget* terminal = GetDlgItem(IDC_TERMINAL))
        terminal->setFont(GetFont(1));
    applyAmountColour();

    if (m_bQueryOnOpen) {
        SetTimer(kAutoQueryTimer, 100);
    } else {
        CBalanceNewMethod& last = CCurrentMember::GetInstance()->BalanceMethod();
        m_nMemberId = CCurrentMember::GetInstance()->GetMemberId();
        m_nCardId = unsigned(last.GetParam(QStringLiteral("Cardid")).toUInt());
        if (last.GetStatus() == 0 && m_nMemberId != 0)
            OnBalanceReceived(last);
        SetTimer(kAutoQueryTimer, 800);
    }
    if (QWidget* ok = GetDlgItem(IDOK))
        ok->setFocus();
    return true;
}

void CNDReturnDlg::applyAmountColour()
{
    // Blue for a member's balance, red for a temporary user's refund.
    if (QWidget* amount = GetDlgItem(IDC_BALANCE))
        amount->setStyleSheet(m_bIsMember ? QStringLiteral("color: rgb(0, 0, 240);")
                                          : QStringLiteral("color: rgb(255, 0, 0);"));
}

// ---- the member shown -------------------------------------------------------------

void CNDReturnDlg::OnBeforeQuery()
{
    m_bLocalMemberLoaded = false;
    m_LocalMember = CActiveMember();
    CNDDialogBase::OnBeforeQuery();
}

void CNDReturnDlg::setCaptions(const QString& text, bool withLabel)
{
    SetWindowText(GetDlgItem(IDOK), text);
    if (withLabel)
        setBalanceCaption(text);
    setWindowTitle(text);
}

void CNDReturnDlg::setBalanceCaption(const QString& text)
{
    SetWindowText(GetDlgItem(IDC_BALANCE_LABEL), text);
    const nomi::members::CaptionAndField pair{IDC_BALANCE_LABEL, IDC_BALANCE};
    nomi::members::SpaceCaptions(this, std::span<const nomi::members::CaptionAndField>(&pair, 1));
}

void CNDReturnDlg::OnBalanceReceived(CBalanceNewMethod& balance)
{
    CNDDialogBase::OnBalanceReceived(balance);
    if (m_bIsMember) {
        m_nRefund = int(nomi::core::TotalBalance(m_nCashBalance, m_nUsePresent, m_nCreditPresent, m_nOnlineAmount).Cents());
        SetWindowText(GetDlgItem(IDOK), LoadTextOr(398, QStringLiteral("会员结账(&R)")));
        setBalanceCaption(LoadTextOr(383, QStringLiteral("余额(元)：")));
        setWindowTitle(LoadTextOr(313, QStringLiteral("会员结账")));
    } else {
        // What the cashier pays out; an account in debt gets nothing back.
        m_nRefund = qMax(0, balance.GetInt(QStringLiteral("returnAmount")) + balance.GetInt(QStringLiteral("guarantyMoney")));
    }
    m_strBalance = nomi::core::MoneyText(m_nRefund);
    m_strEndUsingTime = balance.GetText(QStringLiteral("logoutTime")).trimmed();
    m_strInfo = QStringLiteral("%1, %2").arg(m_strUserName, m_strUserClassName);
    fillPackageText(balance);
    m_bPrintTicket = CurrentCashierContext().Settings().GetPrintTicketReturn(m_bIsMember ? 1 : 0) != 0;
    if (m_ActiveMember.memberId != 0 && m_ActiveMember.roomMemberId == int(m_nMemberId))
        setCaptions(m_bIsMember ? LoadTextOr(560, QStringLiteral("包房结账")) : LoadTextOr(558, QStringLiteral("包房退款")),
                    true);
    applyAmountColour();

    m_strBirthDate.clear();
    m_strRace.clear();
    if (balance.GetInt(QStringLiteral("idType")) == 99) {
        const nomi::members::IdCardDetails details = nomi::members::IdCardDetailsOf(m_strPersonalId, balance);
        m_strBirthDate = details.birthDate;
        m_strRace = details.job;
    }
    UpdateData(false);
    update();
}

void CNDReturnDlg::fillPackageText(const CBalanceNewMethod& balance)
{
    m_strBundleInfo.clear();
    setControlVisible(IDC_REFUND_BALANCE, false);
    if (balance.GetInt(QStringLiteral("payType")) <= 0)
        return;
    const QDateTime start = nomi::core::ParseCompactTime(balance.GetText(QStringLiteral("startTime")).trimmed());
    const QDateTime end = nomi::core::ParseCompactTime(balance.GetText(QStringLiteral("endTime")).trimmed());
    const QDateTime now = CurrentCashierContext().Clock().now();
    const qint64 ms = now < start ? start.msecsTo(end) : now.msecsTo(end);
    const qint64 seconds = (qMax<qint64>(ms, 0) + 500) / 1000;
    const int price = balance.GetInt(QStringLiteral("price"));
    m_strBundleInfo = nomi::util::formatText(
        LoadFormat(585, QStringLiteral("从%s 至 %s，剩余 %d:%.2d\r\n\r\n金额(%.1f元)")), start.toString(QStringLiteral("HH:mm")),
        end.toString(QStringLiteral("HH:mm")), int(seconds / 3600), int(seconds / 60 % 60), nomi::core::Money::FromCents(price));
    setControlVisible(IDC_REFUND_BALANCE, !m_bIsMember && price != m_nRefund);
}

bool CNDReturnDlg::QueryLocalMember()
{
    m_bLocalMemberLoaded = true;
    if (!CNDDialogBase::QueryLocalMember())
        return false;
    // The money shown is his row's (another desk's credit or sale since the
    // list's last pass included): the list takes it in, then is read again.
    if (nomi::center::TakeRowMoneyForShowing(m_LocalMember.memberId) && !CNDDialogBase::QueryLocalMember())
        return false;
    for (int id : {int(IDC_BUNDLETIME), int(IDC_CONSUME), int(IDC_ZANTLE_CONSUME)})
        setControlVisible(id, false);
    if (m_LocalMember.isLocal == 0) {
        setControlVisible(IDC_CREDIT, false);
        if (m_LocalMember.IsMember()) {
            SetWindowText(GetDlgItem(IDOK), LoadTextOr(398, QStringLiteral("会员结账(&R)")));
            setBalanceCaption(LoadTextOr(383, QStringLiteral("余额(元)：")));
            setWindowTitle(LoadTextOr(313, QStringLiteral("会员结账")));
        }
    }
    m_strInfo = m_strUserName;
    std::optional<int> deposit = 0;
    if (m_LocalMember.isLocal != 0) {
        const int cost = nomi::center::cashierNeighbours().members->CalcLocalCost(
            nomi::terminals::ToCashierRecord(m_LocalMember), false);
        m_LocalMember.lastRemainAmount = qMax(0, m_LocalMember.advancePayment - cost);
        // The deposit taken at the registration goes back with what is left.
        deposit = nomi::center::CCashierOps::LocalUserDeposit(m_LocalMember.memberId);
    }
    m_nRefund = m_LocalMember.lastRemainAmount + deposit.value_or(0);
    m_strBalance = nomi::core::MoneyText(m_nRefund);
    if (!deposit) {
        // No amount rather than one short of the deposit.
        m_strBalance.clear();
        ShowTipAt(IDOK,
                  nomi::util::formatText(nomi::center::cashierFormat(nomi::center::kTextDepositUnread),
                                         nomi::center::DatabaseFaultWords(CNomiDAL::LastError(), CNomiDAL::LastFailure())),
                  true);
    }
    applyAmountColour();
    UpdateData(false);
    update();
    return true;
}

bool CNDReturnDlg::DoDataExchange(bool saveAndValidate)
{
    CNDDialogBase::DoDataExchange(saveAndValidate);
    if (saveAndValidate) {
        m_bPrintTicket = m_PrintCheck->isChecked();
        return true;
    }
    const bool found = m_nMemberId != 0;
    SetWindowText(GetDlgItem(IDC_NETID), m_strNetId);
    SetWindowText(GetDlgItem(IDC_NAME), found ? m_strInfo : QString());
    SetWindowText(GetDlgItem(IDC_BALANCE), found ? m_strBalance : QString());
    SetWindowText(GetDlgItem(IDC_TERMINAL), m_strTermId);
    SetWindowText(GetDlgItem(IDC_OPENNETBAR), m_strOpenNetBar);
    SetWindowText(GetDlgItem(IDC_BUNDLEINFO), m_strBundleInfo);
    SetWindowText(GetDlgItem(IDC_BIRTHDAY), m_strBirthDate);
    SetWindowText(GetDlgItem(IDC_RACE), m_strRace);
    m_PrintCheck->setChecked(m_bPrintTicket);
    return true;
}

// ---- commands ----------------------------------------------------------------------

bool CNDReturnDlg::OnCommand(int id)
{
    switch (id) {
    case IDC_CREDIT:
        closeAndOpen(FollowUp::Credit);
        return true;
    case IDC_BUNDLETIME:
        closeAndOpen(FollowUp::BundleTime);
        return true;
    case IDC_REFUND_BALANCE:
        refundAfterPackage();
        return true;
    case IDC_CONSUME:
        requestConsumeList(0);
        return true;
    case IDC_ZANTLE_CONSUME:
        requestConsumeList(kZantleConsumeFilter);
        return true;
    default:
        return CNDDialogBase::OnCommand(id);
    }
}

bool CNDReturnDlg::PreTranslateMessage(QObject* target, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F3) {
        const QWidget* credit = GetDlgItem(IDC_CREDIT);
        if (credit != nullptr && credit->isVisible()) {
            closeAndOpen(FollowUp::Credit);
            return true;
        }
    }
    return CNDDialogBase::PreTranslateMessage(target, event);
}

void CNDReturnDlg::requestConsumeList(int filter)
{
    if (QWidget* ok = GetDlgItem(IDOK))
        ok->setFocus();
    CNDLinkedDlg::requestConsumeList(filter, m_ActiveMember);
}

// ---- check-out and refund ------------------------------------------------------------

void CNDReturnDlg::OnOK()
{
    CWaitCursor wait;
    UpdateData(true);
    if (m_bLocalMemberLoaded) {
        // What the check-out tells of a failure is said in the dialog's own
        // tip; what it tells of a check-out done (a row set aside) is shown
        // as it goes.
        QStringList told;
        bool done = false;
        {
            nomi::center::CPendingRows::HeldNotices held;
            done = DoLocalOperation();
            // The words of a row being checked go to that row's box, which
            // its outcome follows; the balloon says the rest.
            if (!done)
                told = held.TakeUnkeyed();
        }
        if (done) {
            EndDialogLater(2);
        } else {
            // A check-out being checked has not failed, nor one that found
            // the member checked out by another desk or his terminal (he
            // left the list), nor one whose money changed since it was
            // shown (the new amount is shown): their own words only, and
            // no balloon where there are none.
            CActiveMemberRecord listed;
            QStringList tip;
            if (!m_strMoneyChanged.isEmpty()) {
                WriteDialogLog(QStringLiteral("断网结账：金额已变动，未结账，显示新的金额"));
                tip << std::exchange(m_strMoneyChanged, {});
            } else if (nomi::center::CCashierOps::IsCheckOutBeingChecked(m_LocalMember.memberId)) {
                WriteDialogLog(QStringLiteral("断网结账的记录已提交，正在核实是否已写入"));
            } else if (!nomi::center::cashierNeighbours().members->FindByMemberId(m_LocalMember.memberId, listed)) {
                WriteDialogLog(QStringLiteral("断网结账：该用户已由其他收银台或终端结账"));
            } else {
                WriteDialogLog(QStringLiteral("在与中心断开的情况下，进行断网结账失败!"));
                tip << (m_LocalMember.isLocal != 0 ? LoadTextOr(399, QStringLiteral("退款失败"))
                                                   : LoadTextOr(400, QStringLiteral("结账失败")));
            }
            tip << told;
            tip.removeAll(QString());
            if (!tip.isEmpty())
                ShowTipAt(IDOK, tip.join(u'\n'), true);
        }
        return;
    }
    if (m_nMemberId == 0)
        return;
    if (m_bIsMember) {
        if (checkOutMember())
            EndDialogLater(IDOK);
        return;
    }
    // The terminal ends the user's session before the center closes the
    // account, so that no session runs on a closed account; a refusal
    // leaves the account and its balance at the center for the next try.
    if (m_bOnline) {
        logoffTerminalOf(int(m_nMemberId), 0);
        nomi::members::PauseWithButtonsOff(this, nomi::members::checkOutWaits().beforeRefundMs);
        nomi::center::cashierNeighbours().members->RefreshGrid();
    }
    refundTemporaryUser();
}

bool CNDReturnDlg::DoLocalOperation()
{
    if (m_strNetId.isEmpty() || m_LocalMember.memberId == 0)
        return false;
    // Books what the dialog shows: a local user's refund as shown (what is
    // left of his money after the cost shown), a member's balance.
    nomi::center::ShownCheckOut shown;
    shown.member = nomi::terminals::ToCashierRecord(m_LocalMember);
    shown.returned = m_LocalMember.lastRemainAmount;
    shown.consumed = m_LocalMember.isLocal != 0 ? qMax(0, m_LocalMember.advancePayment - shown.returned) : 0;
    const bool refund = m_LocalMember.isLocal != 0;
    const int shownAmount = m_nRefund;
    switch (nomi::center::LocalCheckOutAsShown(shown)) {
    case nomi::center::ShownCheckOutResult::Booked:
        return true;
    case nomi::center::ShownCheckOutResult::NotBooked:
        return false;
    case nomi::center::ShownCheckOutResult::MoneyChanged:
        break;
    }
    // Another desk changed his money since it was shown: nothing is
    // booked; the dialog shows the new amount and says so.
    const QString account = m_strNetId;
    if (!QueryLocalMember())
        return false;
    m_strMoneyChanged = nomi::center::ShownMoneyChangedWords(refund, account, shownAmount, m_nRefund);
    return false;
}

void CNDReturnDlg::logoffTerminalOf(int memberId, int mode)
{
    const auto terminals = nomi::center::cashierNeighbours().terminals;
    QString termId, ip;
    if (terminals->FindByMemberId(memberId, termId, ip))
        terminals->SendLogoff(termId, ip, mode);
}

void CNDReturnDlg::clearTerminalOf(int memberId)
{
    // The terminal shows the screen lock and no member until it reports.
    CLocalServer* server = CLocalServer::GetInstance();
    if (server->GetComputerList().FindByMemberId(memberId) < 0)
        return;
    server->GetComputerList().ClearMemberById(memberId);
    if (nomi::terminals::ITerminalView* view = server->GetView())
        view->RefreshView(false);
}

bool CNDReturnDlg::checkOutMember()
{
    const auto n = nomi::center::cashierNeighbours();
    const int memberId = int(m_nMemberId);
    CActiveMemberRecord online;
    const bool listed = n.members->FindByMemberId(memberId, online);
    QString termId, ip;
    const bool atTerminal = n.terminals->FindByMemberId(memberId, termId, ip);

    int status = 0;
    QString statusText;
    if (m_bOnline) {
        CCheckout2Method checkout;
        checkout.SetMemberId(m_nMemberId);
        checkout.SetUInt(QStringLiteral("safeLogout"), 0);
        // Whether the center answered is the link's result: a center may
        // answer -1 itself, and then the terminal is logged off as for any
        // other refusal.
        const bool answered = nomi::center::currentCashier()->Checkout2(checkout);
        status = checkout.GetStatus();
        statusText = answered ? AnsweredStatusText(checkout) : checkout.GetStatusText();
        if (status != -1 && atTerminal) {
            // The member is leaving: his terminal must not stay open on his
            // account, whether the center checked him out (the terminal
            // lets him go) or refused (the terminal logs him off). No
            // answer (-1): nothing is known, nothing is done.
            n.terminals->SendLogoff(termId, ip, status == 0 ? 2 : 0);
            nomi::members::PauseWithButtonsOff(this, nomi::members::checkOutWaits().afterLogoffMs);
            clearTerminalOf(memberId);
        }
        if (status == 0 && m_bPrintTicket)
            printReceipt(checkout.GetCurAmount(), checkout.GetTaxRate());
    } else {
        WriteDialogLog(QStringLiteral("会员结账时,取消激活"));
        const nomi::members::ActivationAnswer answer = nomi::members::CancelActivationAtCenter(m_nMemberId);
        status = answer.status;
        statusText = answer.statusText;
        if (status == 0 && atTerminal)
            n.realName->ReportLogout(termId, ip, memberId);
        // A member who is not online leaves the list however the center
        // answered: he is not at a terminal, and the list shows who is.
        n.members->RemoveMember(memberId);
    }

    if (n.localMode->GetLocalModeState() == 1) {
        OnQuery();
        return false;
    }
    n.members->RefreshGrid();
    if (status != 0) {
        // Not checked out at the center: the cashier reads its reason, and
        // no check-out is recorded.
        ShowTipAt(IDOK, statusText, true);
        return false;
    }
    COperationRecord record;
    record.operationType = 6;
    record.SetUserName(m_strUserName);
    record.SetNetId(m_strNetId);
    record.SetRemark(m_strTermId);
    record.memberId = memberId;
    if (listed) {
        record.userClassId = online.userClassId;
        record.termId = online.termId;
        record.checkinTime = online.checkinTime;
        record.idNumber = online.idNumber;
    }
    n.outputBar->AddOperation(record);
    return true;
}

void CNDReturnDlg::deregisterAtCenter(CDeregisterMethod& deregister, unsigned returnMode)
{
    deregister.SetMemberId(m_nMemberId);
    deregister.SetText(QStringLiteral("personalId"), m_strPersonalId);
    deregister.SetMemberName(m_strMemberName);
    deregister.SetCardId(quint32(m_nCardId));
    deregister.SetPassword(m_strPassword);
    deregister.SetText(QStringLiteral("endUsingTime"), m_strEndUsingTime);
    deregister.SetUInt(QStringLiteral("returnMode"), returnMode);
    nomi::center::currentCashier()->Deregister(deregister);
}

void CNDReturnDlg::refundTemporaryUser()
{
    const auto n = nomi::center::cashierNeighbours();
    const int memberId = int(m_nMemberId);
    CDeregisterMethod deregister;
    deregisterAtCenter(deregister, 0);
    if (deregister.GetStatus() != 0) {
        // Refused (or not answered): the account stays open at the center
        // with its balance, and the user in the list, for the next try.
        // The cashier reads the center's reason; the dialog shows the
        // account as it is now.
        ShowTipAt(IDOK, deregister.GetStatusText(), true);
        OnQuery();
        return;
    }

    // What the center paid out (the last minutes billed): the receipt, the
    // voice, the record and the row all give this figure, not the one the
    // dialog showed before.
    const int balance = deregister.GetInt(QStringLiteral("balance"));
    const int guaranty = deregister.GetInt(QStringLiteral("guarantyMoney"));
    const int refund = balance + guaranty;
    m_nRefund = refund;
    m_strBalance = nomi::core::Money::FromCents(refund).ToText();
    if (m_bPrintTicket)
        printReceipt(deregister.GetCurAmount(), deregister.GetTaxRate());
    n.voice->SpeakReturnResult(refund);

    const bool online = m_ActiveMember.memberId == memberId;
    COperationRecord record = nomi::members::RefundRecordOf(m_strUserName, m_strNetId, memberId, balance, guaranty,
                                                            online ? &m_ActiveMember : nullptr);
    record.SetRemark(m_strTermId);
    if (online)
        record.startTime = m_ActiveMember.activationTime;
    n.outputBar->AddOperation(record);

    // A row the database refuses waits in the pending rows; the cashier is told.
    nomi::center::CPendingRows::StoreReturned(
        nomi::center::ReturnedRowOf(deregister, memberId, refund, guaranty, m_nUserClassId, int(m_nCardId)));

    setControlVisible(IDC_CONSUME, false);
    if (m_nUserClassId != CurrentCashierContext().NetBar().GetReturnOnlyClassId())
        n.realName->InvokeRealName(100, m_strNetId, 0);

    // The account is closed: a room owner's terminal is logged off once
    // more with the room's mode, and the terminal's record lets him go.
    if (m_ActiveMember.memberId == memberId && m_ActiveMember.isOnline != 0
        && m_ActiveMember.roomMemberId == memberId)
        logoffTerminalOf(memberId, 2);
    clearTerminalOf(memberId);
    n.members->RefreshGrid();
    EndDialogLater(IDOK);
}

void CNDReturnDlg::refundAfterPackage()
{
    if (MsgBox(LoadTextOr(320, QStringLiteral("确定要退用户包时后的余额吗？")), MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return;
    const auto n = nomi::center::cashierNeighbours();
    const int memberId = int(m_nMemberId);
    CDeregisterMethod deregister;
    {
        CWaitCursor wait;
        deregisterAtCenter(deregister, 2);
    }
    if (deregister.GetStatus() != 0) {
        ShowTipAt(IDOK, deregister.GetStatusText(), true);
        return;
    }
    const int balance = deregister.GetInt(QStringLiteral("balance"));
    const int guaranty = deregister.GetInt(QStringLiteral("guarantyMoney"));
    n.members->UpdateBalance(memberId, 0, 0, balance);

    COperationRecord record;
    record.operationType = 8;
    record.SetUserName(m_strUserName);
    record.SetNetId(m_strNetId);
    record.memberId = memberId;
    record.amount = 0;
    record.refundTotal = balance;
    record.deposit = guaranty;
    record.SetRemark(m_strTermId);
    if (m_ActiveMember.memberId == memberId)
        record.startTime = m_ActiveMember.activationTime;
    n.outputBar->AddOperation(record);

    RefreshBalance();
    ShowTipAt(IDC_REFUND_BALANCE,
              nomi::util::formatText(LoadFormat(319, QStringLiteral("操作成功，退余额：%.2f 元")), nomi::core::Money::FromCents(balance)), false);
}

void CNDReturnDlg::printReceipt(const QString& curAmount, const QString& taxRate)
{
    using namespace nomi::members;
    QString text;
    LoadRefundTemplate(text, m_bIsMember,
                       {{QStringLiteral("[name]"), m_strUserName},
                        {QStringLiteral("[idnumber]"), m_strPersonalId},
                        {QStringLiteral("[memberclass]"), m_strUserClassName},
                        {QStringLiteral("[cardserialnumber]"), m_strNetId},
                        {QStringLiteral("[netid]"), ReceiptNetId(m_strNetId)},
                        {QStringLiteral("[memberid]"), QString::number(int(m_nMemberId))},
                        {QStringLiteral("[curAmount]"), curAmount},
                        {QStringLiteral("[TaxRate]"), taxRate},
                        {QStringLiteral("[return]"), m_bIsMember ? QStringLiteral("0.00") : m_strBalance},
                        {QStringLiteral("[totalmoney]"), m_bIsMember ? m_strBalance : QStringLiteral("0.00")}});
    PrintReceiptText(text);
}
