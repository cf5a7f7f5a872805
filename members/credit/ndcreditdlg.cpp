/*
 * Runs the top-up window for one account: it shows the member, reads an amount and books the
 * credit. The member comes from a balance answer (OnBalanceReceived) or, for a local user, from
 * QueryLocalMember; both set the fields that refreshDisplay turns into text and DoDataExchange
 * writes to the controls. OnOK reads the controls back and takes one of two paths:
 * DoLocalOperation for a local user, or creditAtCenter followed by creditSucceeded. Credits still
 * being checked can be settled on another thread, and followSettled then brings the window up to
 * date on its own thread. The links lead to other dialogs, lists and a web page.
 */
#include "members/credit/ndcreditdlg.h"

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/cashierops.h"
#include "center/cashier/cashiertexts.h"
#include "center/cashier/currentcashier.h"
#include "center/cashier/pendingrows.h"
#include "core/config/cashierconfig.h"
#include "core/log/applog.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "core/util/helpers.h"
#include "core/util/money.h"
#include "members/credit/creditsteps.h"
#include "members/current/currentmember.h"
#include "members/dialogs/dialogfields.h"
#include "members/dialogs/memberlookup.h"
#include "members/receipts/printtemplates.h"
#include "members/receipts/receiptprinter.h"
#include "platform/toolkit/clock.h"
#include "ui/dialogs/balloontip.h"
#include "terminals/activememberlist.h"
#include "terminals/cashierlinks.h"
#include "terminals/views/viewhost.h"
#include "ui/base/controlid.h"
#include "ui/base/guifont.h"
#include "ui/base/waitcursor.h"
#include "ui/controls/bcgplinkstatic.h"
#include "ui/controls/bcgpstatictips.h"
#include "ui/controls/nofocuslinkbutton.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QUrl>

using namespace nomi::ui;

namespace {


using nomi::members::CurrentCashierContext;

using nomi::members::MoneyText;

using nomi::members::WriteDialogLog;

// The amount limit of a credit (cents).
constexpr int kMaxAmount = 999999;

// The colours of the balance link and of the notice and amount (0x00BBGGRR).
constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kRed = 0x0000FF;

} // namespace

// Creates and places the controls and registers the settled listener; fonts, colours and member
// data wait for OnInitDialog. The ids given here are what GetDlgItem and OnCommand go by later, so
// a control without its id would not be found.
CNDCreditDlg::CNDCreditDlg(QWidget* parent) : CNDLinkedDlg(IDD, parent)
{
    setWindowTitle(QStringLiteral(" 充值"));

    auto* account = withId(new QLabel(this), IDC_NETID);
    auto* memberLine = withId(new CBCGPStaticTips(this), IDC_NAME);
    auto* termCaption = withId(new QLabel(QStringLiteral("终端："), this), IDC_TERMINAL_CAPTION);
    auto* terminal = withId(new QLabel(this), IDC_TERMINAL);
    auto* balanceCaption = withId(new QLabel(QStringLiteral("余额："), this), IDC_BALANCE_CAPTION);
    m_BalanceLink = withId(new CBCGPLinkStatic(this), IDC_BALANCE);
    auto* birthday = withId(new QLabel(this), IDC_BIRTHDAY);
    auto* job = withId(new QLabel(this), IDC_JOB);
    auto* notice = withId(new QLabel(this), IDC_NOTICE);
    auto* amountCaption = withId(new QLabel(QStringLiteral("实收金额："), this), IDC_AMOUNT_CAPTION);
    m_AmountEdit = withId(new QLineEdit(this), IDC_AMOUNT);
    auto* ok = withId(new QPushButton(QStringLiteral("充值(&C)"), this), IDOK);
    auto* noPresent = withId(new QCheckBox(QStringLiteral("进行无送充值(这些钱可以到Zantle消费)"), this), IDC_NOPRESENT);
    auto* print = withId(new QCheckBox(QStringLiteral("打印小票"), this), IDC_PRINT);
    auto* consume = withId(new CNoFocusLinkButton(QStringLiteral("消费记录"), this), IDC_CONSUME);
    auto* zantle = withId(new CNoFocusLinkButton(QStringLiteral("Zantle消费"), this), IDC_ZANTLE_CONSUME);
    auto* cancelActivation = withId(new CNoFocusLinkButton(QStringLiteral("取消激活"), this), IDC_CANCEL_ACTIVATION);
    auto* checkOut = withId(new CNoFocusLinkButton(QStringLiteral("结账(F3)>>"), this), IDC_CHECKOUT);
    auto* bundle = withId(new CNoFocusLinkButton(QStringLiteral("包时>>"), this), IDC_BUNDLETIME);
    auto* details = withId(new CNoFocusLinkButton(QStringLiteral("详情>>"), this), IDC_DETAILS);
    auto* photoPlace = withId(new QLabel(this), IDC_PHOTO_PLACE);

    termCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    balanceCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    amountCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    notice->setWordWrap(true);

    // The member: its state icon is drawn left of the account.
    placeControl(account, 36, 8, 150, 16);
    placeControl(memberLine, 36, 27, 234, 10);
    placeControl(termCaption, 6, 41, 44, 10);
    placeControl(terminal, 52, 41, 60, 10);
    placeControl(balanceCaption, 114, 41, 44, 10);
    placeControl(m_BalanceLink, 160, 41, 110, 10);
    placeControl(birthday, 52, 54, 60, 10);
    placeControl(job, 160, 54, 110, 10);
    placeControl(notice, 10, 67, 260, 10);
    // The amount.
    placeControl(amountCaption, 6, 86, 58, 14);
    placeControl(m_AmountEdit, 66, 83, 94, 20);
    placeControl(ok, 174, 83, 94, 20);
    placeControl(noPresent, 10, 110, 250, 12);
    placeControl(print, 10, 124, 120, 12);
    // The links.
    placeControl(consume, 4, 142, 88, 12);
    placeControl(zantle, 94, 142, 88, 12);
    placeControl(cancelActivation, 184, 142, 88, 12);
    placeControl(checkOut, 4, 158, 88, 12);
    placeControl(bundle, 94, 158, 88, 12);
    placeControl(details, 184, 158, 88, 12);
    placeControl(photoPlace, 10, 176, 258, 2);
    setFixedSize(dialogUnitsToPixels(0, 0, 276, 180).size());

    // Digits and "." only, at most 6 characters.
    m_AmountEdit->setMaxLength(6);
    // The pattern limits characters, not form: "1.2.3" can be typed, and "999999" fits although it
    // is far above the limit. readAmount does the real check when the text is used.
    m_AmountEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]{0,6}")), m_AmountEdit));
    m_bDrawMemberIcon = true;
    // Called on the thread that settles (the online-member check's worker):
    // the dialog follows on its own thread.
    m_settledListener = nomi::center::CCashierOps::AddSettledListener([this](int memberId, const QString& notice) {
        // The queued call has this dialog as its context, so Qt drops it if the dialog is
        // destroyed before it runs. The id and the notice are captured by value because the
        // caller's reference may be gone by then.
        QMetaObject::invokeMethod(
            this, [this, memberId, notice] { followSettled(memberId, notice); }, Qt::QueuedConnection);
    });
}

CNDCreditDlg::~CNDCreditDlg()
{
    // The listener holds a pointer to this dialog; left registered, it would be called for a
    // dialog that no longer exists.
    nomi::center::CCashierOps::RemoveSettledListener(m_settledListener);
}

void CNDCreditDlg::followSettled(int memberId, const QString& /*notice*/)
{
    // Settlements of every member arrive here. Id 0 means that no local user is shown, and
    // OnBeforeQuery resets the local member, so a result for the user shown earlier is ignored.
    if (memberId == 0 || memberId != m_LocalMember.memberId)
        return;
    // The balance follows how the credit being checked ended. The outcome
    // itself is told once, in the box that takes the place of the "being
    // checked" one; the balloon that said it was being checked goes.
    CActiveMemberRecord now;
    // If the member has left the list meanwhile, the balance on display stays as it was.
    if (nomi::center::cashierNeighbours().members->FindByMemberId(memberId, now)) {
        m_LocalMember.lastRemainAmount = now.lastRemainAmount;
        m_nBalance = now.lastRemainAmount;
        refreshDisplay();
    }
    // The checked credit is finished, so the next one counts as a new credit even for the same
    // member and amount, not as a retry under the old key.
    m_localCreditIntent.Succeeded();
    if (GetToolTip() != nullptr)
        GetToolTip()->HideTooltip();
}

void CNDCreditDlg::SetNetId(const QString& netId)
{
    // An empty account keeps the current member as last queried.
    if (netId.isEmpty())
        return;
    // Call before the dialog opens: OnInitDialog looks at the flag once, to choose between a fresh
    // query and the current member's last answer.
    m_strNetId = netId;
    m_bQueryOnOpen = true;
}

void CNDCreditDlg::SetNoticeText(const QString& text)
{
    // Before the dialog is shown the text is only stored, and OnInitDialog then keeps it instead
    // of the default notice.
    m_strNotice = text;
    if (isVisible())
        UpdateData(false);
}

// ---- opening ------------------------------------------------------------------

bool CNDCreditDlg::OnInitDialog()
{
    CNDDialogBase::OnInitDialog();
    // The captions clear of their values in the language shown; the
    // birthday and job stand under the terminal and balance and move with
    // them.
    nomi::members::SpaceCaptions(this, {{IDC_TERMINAL_CAPTION, IDC_TERMINAL},
                                        {IDC_TERMINAL_CAPTION, IDC_BIRTHDAY},
                                        {IDC_BALANCE_CAPTION, IDC_BALANCE},
                                        {IDC_BALANCE_CAPTION, IDC_JOB},
                                        {IDC_AMOUNT_CAPTION, IDC_AMOUNT}});
    AddEnterKeyMap(IDC_AMOUNT, IDOK);

    // State 1 is the one in which OnOK refuses everyone but local users. The second test looks up
    // m_strNetId, so the account has to be set before this point.
    const int localState = nomi::center::cashierNeighbours().localMode->GetLocalModeState();
    if (localState == 1 || nomi::members::OnlineMemberList().GetNetIdState(m_strNetId) == 2)
        setControlVisible(IDC_BUNDLETIME, false);

    m_bigFont = CreateGuiFont(22, 900);
    m_AmountEdit->setFont(m_bigFont);
    if (QWidget* account = GetDlgItem(IDC_NETID))
        account->setFont(m_bigFont);
    m_BalanceLink->setFont(GetFont(5));
    m_BalanceLink->SetLinkColor(kBlue);
    m_BalanceLink->SetVisitedColor(kBlue);
    m_BalanceLink->SetHoverColor(kBlue);
    if (QWidget* terminal = GetDlgItem(IDC_TERMINAL))
        terminal->setFont(GetFont(4));
    const QString red = QStringLiteral("color: rgb(255, 0, 0);");
    m_AmountEdit->setStyleSheet(red);
    if (QWidget* notice = GetDlgItem(IDC_NOTICE)) {
        notice->setStyleSheet(red);
        // Without a notice of the caller's, the language container's text.
        if (m_strNotice.isEmpty())
            m_strNotice = GetWindowText(notice);
    }

    // With an account given, nothing is shown until the timer fires after 100 ms. Otherwise the
    // last answer is shown at once and the same timer is started with 800 ms.
    if (m_bQueryOnOpen) {
        SetTimer(kAutoQueryTimer, 100);
    } else {
        // The current member's last answer, as it stands.
        CBalanceNewMethod& last = CCurrentMember::GetInstance()->BalanceMethod();
        // An answer that failed, or that names no member, is not shown; the display is then
        // refreshed from the fields as they are.
        if (last.GetStatus() == 0 && last.GetMemberIdSet() != 0) {
            // The id must be set before OnBalanceReceived, because DoDataExchange leaves the
            // member line and the balance empty while it is 0.
            m_nMemberId = last.GetMemberIdSet();
            m_nCardId = unsigned(last.GetParam(QStringLiteral("Cardid")).toUInt());
            OnBalanceReceived(last);
        } else {
            refreshDisplay();
        }
        SetTimer(kAutoQueryTimer, 800);
    }
    m_AmountEdit->setFocus();
    return true;
}

// ---- member display -----------------------------------------------------------------

void CNDCreditDlg::OnBeforeQuery()
{
    // The local user of an earlier local query is not the member of this one.
    m_LocalMember = CActiveMember();
    CNDDialogBase::OnBeforeQuery();
}

void CNDCreditDlg::OnBalanceReceived(CBalanceNewMethod& balance)
{
    // The base goes first: the balance parts, the online flag and the ID number used below are not
    // set in this method.
    CNDDialogBase::OnBalanceReceived(balance);
    // Signed: an account may be in debt.
    m_nDeposit = balance.GetInt(QStringLiteral("guarantyMoney"));
    m_strDeposit = MoneyText(m_nDeposit);
    // The balance shown is the total of all four parts in cents, the online amount included.
    m_nBalance = int(nomi::core::TotalBalance(m_nCashBalance, m_nUsePresent, m_nCreditPresent, m_nOnlineAmount).Cents());
    // Only a temporary user's password is kept; for a member the text is empty. It later goes into
    // the receipt and the output bar's record.
    m_strMemberPwd = balance.GetInt(QStringLiteral("isMember")) == 0 ? balance.GetMemberPwd() : QString();
    // Taking an activation back is offered only while the member is not online.
    setControlVisible(IDC_CANCEL_ACTIVATION, !m_bOnline);
    // Each balance answer sets the receipt tick again from the setting for this kind of user,
    // which replaces a choice the cashier made before the answer.
    m_bPrintReceipt = CurrentCashierContext().Settings().GetPrintTicketCredit(m_bIsMember ? 1 : 0) != 0;
    refreshDisplay();
    // Cleared on every answer, so the details of an earlier account do not stay beside this one.
    // They are filled again only for idType 99, which costs another request, and the UpdateData
    // below then shows them.
    m_strBirthday.clear();
    m_strJob.clear();
    if (balance.GetInt(QStringLiteral("idType")) == 99)
        readIdType99(balance);
    UpdateData(false);
}

void CNDCreditDlg::readIdType99(const CBalanceNewMethod& balance)
{
    const nomi::members::IdCardDetails details = nomi::members::IdCardDetailsOf(m_strPersonalId, balance);
    m_strBirthday = details.birthDate;
    m_strJob = details.job;
}

QString CNDCreditDlg::BirthDateText(const QString& idNumber, int currentYear)
{
    return nomi::members::BirthDateText(idNumber, currentYear);
}

bool CNDCreditDlg::QueryLocalMember()
{
    if (!CNDDialogBase::QueryLocalMember())
        return false;
    // All four links are hidden first; the one for cancelling an activation comes back below if
    // the user is not online. The order matters, as the loop would hide it again.
    for (int id : {int(IDC_BUNDLETIME), int(IDC_CONSUME), int(IDC_ZANTLE_CONSUME), int(IDC_CANCEL_ACTIVATION)})
        setControlVisible(id, false);
    m_nBalance = m_LocalMember.lastRemainAmount;
    if (!m_bOnline)
        setControlVisible(IDC_CANCEL_ACTIVATION, true);
    refreshDisplay();
    return true;
}

void CNDCreditDlg::refreshDisplay()
{
    // Both texts are built again from the numeric fields on each call, so callers change
    // m_nBalance or m_nCurrentPort first and then call this. update() also repaints the dialog
    // itself, not only the labels that were given new text.
    m_strBalanceText = MoneyText(m_nBalance);
    m_strMemberLine = nomi::util::formatText(LoadFormat(579, QStringLiteral("%s, %s, 积分(%d)")), m_strUserName,
                                             m_strUserClassName, m_nCurrentPort);
    UpdateData(false);
    update();
}

bool CNDCreditDlg::DoDataExchange(bool saveAndValidate)
{
    CNDDialogBase::DoDataExchange(saveAndValidate);
    auto* noPresent = qobject_cast<QCheckBox*>(GetDlgItem(IDC_NOPRESENT));
    auto* print = qobject_cast<QCheckBox*>(GetDlgItem(IDC_PRINT));
    if (saveAndValidate) {
        // Only the three inputs are read back. The tick for the receipt is among them, so the
        // cashier's choice at the moment of OK counts, not the setting it started from.
        m_strAmount = m_AmountEdit->text().trimmed();
        m_bNoPresent = noPresent->isChecked();
        m_bPrintReceipt = print->isChecked();
        return true;
    }
    m_AmountEdit->setText(m_strAmount);
    // Without a member id the line would consist of empty names and a zero balance, so it is left
    // blank, like the balance below.
    SetWindowText(GetDlgItem(IDC_NAME), m_nMemberId != 0 ? m_strMemberLine : QString());
    m_BalanceLink->setText(m_nMemberId != 0 ? m_strBalanceText : QString());
    SetWindowText(GetDlgItem(IDC_TERMINAL), m_strTermId);
    SetWindowText(GetDlgItem(IDC_BIRTHDAY), m_strBirthday);
    SetWindowText(GetDlgItem(IDC_JOB), m_strJob);
    SetWindowText(GetDlgItem(IDC_NOTICE), m_strNotice);
    noPresent->setChecked(m_bNoPresent);
    print->setChecked(m_bPrintReceipt);
    return true;
}

// ---- commands --------------------------------------------------------------------------

bool CNDCreditDlg::OnCommand(int id)
{
    switch (id) {
    case IDC_CANCEL_ACTIVATION:
        cancelActivation();
        return true;
    case IDC_CHECKOUT:
        closeAndOpen(FollowUp::CheckOut);
        return true;
    case IDC_BUNDLETIME:
        closeAndOpen(FollowUp::BundleTime);
        return true;
    case IDC_CONSUME:
        requestConsumeList(0);
        return true;
    case IDC_ZANTLE_CONSUME:
        requestConsumeList(kZantleConsumeFilter);
        return true;
    case IDC_BALANCE:
        showAccountParts();
        return true;
    case IDC_DETAILS:
        openDetails();
        return true;
    default:
        return CNDDialogBase::OnCommand(id);
    }
}

bool CNDCreditDlg::PreTranslateMessage(QObject* target, QEvent* event)
{
    // F3 works as the check-out link whatever control in the dialog has the key. The event is
    // consumed only when the link is enabled; otherwise it goes on to the base.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F3) {
        const QWidget* checkOut = GetDlgItem(IDC_CHECKOUT);
        if (checkOut != nullptr && checkOut->isEnabled()) {
            OnCommand(IDC_CHECKOUT);
            return true;
        }
    }
    return CNDDialogBase::PreTranslateMessage(target, event);
}

void CNDCreditDlg::OnCancel()
{
    EndDialogLater(IDCANCEL);
}

// ---- the credit ------------------------------------------------------------------------

std::optional<int> CNDCreditDlg::readAmount()
{
    QString error;
    // The result is in cents, so "50" gives 5000. Text that is no amount ends here with a tip at
    // the box; callers deal with an empty text before calling.
    const std::optional<int> amount = nomi::core::ParseMoneyText(m_strAmount, &error);
    if (!amount) {
        ShowTipAt(IDC_AMOUNT, nomi::core::moneyTextErrorMessage(m_strAmount), true);
        return std::nullopt;
    }
    // 9999.99 is 999999 cents and still passes; 10000 is 1000000 cents and is refused.
    if (*amount > kMaxAmount) {
        ShowTipAt(IDC_AMOUNT, LoadTextOr(185, QStringLiteral("金额必须小于1万！")), true);
        return std::nullopt;
    }
    return amount;
}

bool CNDCreditDlg::confirmNoPresent()
{
    // The question is asked only when the box is ticked; an ordinary credit goes on without one.
    if (!m_bNoPresent)
        return true;
    return MsgBox(LoadTextOr(322, QStringLiteral("本次充值将不享受赠送，确定继续充值吗？")),
                  MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

void CNDCreditDlg::clearAmount()
{
    // Both the member and the box are emptied. DoDataExchange writes m_strAmount into the box, so
    // clearing the box alone would bring the old amount back at the next refresh.
    m_strAmount.clear();
    m_AmountEdit->clear();
    m_AmountEdit->setFocus();
}

void CNDCreditDlg::OnOK()
{
    // Everything below works on the members, so the typed amount and the ticks have to be fetched
    // first.
    UpdateData(true);
    // Local users branch off before the test for local mode, because they can be credited while
    // the center is out of reach.
    if (m_LocalMember.memberId != 0 && m_LocalMember.isLocal != 0) {
        DoLocalOperation();
        return;
    }
    if (nomi::center::cashierNeighbours().localMode->GetLocalModeState() == 1) {
        ShowTipAt(IDOK, LoadTextOr(9042, QStringLiteral("断网情况下，只允许本地用户充值")), true);
        return;
    }
    if (!nomi::center::cashierNeighbours().members->IsCreditAllowed(int(m_nMemberId)))
        return;
    // OK with no amount is taken as leaving the dialog: it closes with IDCANCEL and nothing is
    // sent.
    if (m_strAmount.isEmpty()) {
        EndDialogLater(IDCANCEL);
        return;
    }
    const std::optional<int> amount = readAmount();
    if (!amount)
        return;
    // From here on the credit uses m_nAmount in cents, not the text, so the number has to be
    // stored before creditAtCenter runs.
    m_nAmount = *amount;
    if (!confirmNoPresent())
        return;
    creditAtCenter();
}

void CNDCreditDlg::creditAtCenter()
{
    // A credit of this member whose fate is being checked (made in any
    // window of this desk, or before a restart): no new one until it is
    // settled.
    if (const QString words = nomi::center::CCashierOps::CreditBeingCheckedWords(int(m_nMemberId)); !words.isEmpty()) {
        ShowTipAt(IDOK, words, true);
        return;
    }
    CCreditMethod credit;
    {
        // The inner block ends the wait cursor as soon as the answer is there, before any tip or
        // follow-up work.
        CWaitCursor wait;
        nomi::members::CreditAtCenter(credit, m_nMemberId, m_nAmount, m_bNoPresent);
    }
    if (credit.GetStatus() != 0) {
        ShowTipAt(IDOK, credit.GetStatusText(), true);
        // The account as the center has it now.
        OnQuery();
        return;
    }
    creditSucceeded(credit);
}

// Runs only after the center accepted the credit, so nothing here can refuse it any more. It
// brings the desk in line: member list, receipt, output bar, stored row, terminal, voice and
// display, and then closes with IDOK.
void CNDCreditDlg::creditSucceeded(CCreditMethod& credit)
{
    const auto n = nomi::center::cashierNeighbours();
    const int memberId = int(m_nMemberId);
    // The balance after the credit as the answer gives it. It is used everywhere below instead of
    // adding the amount to the old balance, which may be out of date.
    const int available = credit.GetInt(QStringLiteral("availableBalance"));
    const int present = credit.GetInt(QStringLiteral("creditPresent"));

    if (n.members->UpdateIfPresent(memberId, [available](CActiveMemberRecord& m) { m.lastRemainAmount = available; },
                                   true))
        n.members->RefreshGrid();

    if (m_bPrintReceipt)
        printReceipt(available);
    // Empties only the text and the box; m_nAmount keeps its value for the record, the row and the
    // messages that follow.
    clearAmount();

    COperationRecord record =
        nomi::members::CreditRecordOf(m_strUserName, m_strNetId, m_nAmount, m_nDeposit, m_strMemberPwd, present);
    record.SetRemark(m_strTermId);
    n.outputBar->AddOperation(record);

    nomi::center::CPendingRows::StoreCredited(
        nomi::members::CreditedRowOf(credit, memberId, m_nAmount, present, m_nUserClassId));

    // The message goes to the member's terminal, so it is sent only for someone who is online.
    if (m_bOnline) {
        WriteDialogLog(QStringLiteral("充值发消息-----begin"));
        nomi::members::TellTerminalOfCredit(memberId, m_nAmount, present);
        WriteDialogLog(QStringLiteral("充值发消息-----end"));
    }
    n.voice->SpeakCreditResult(m_nAmount, present, available);

    m_nBalance = available;
    // The answer carries the points gained, not the new total, so they are added: 120 points and
    // an increase of 10 show as 130.
    m_nCurrentPort += credit.GetInt(QStringLiteral("increasedPoint"));
    refreshDisplay();
    EndDialogLater(IDOK);
}

void CNDCreditDlg::printReceipt(int availableBalance)
{
    using namespace nomi::members;
    QString text;
    // Each bracketed key stands for a field of the receipt template. The account number is passed
    // twice, once as it is and once through ReceiptNetId, and the total is the balance after the
    // credit.
    LoadCreditTemplate(text, {{QStringLiteral("[name]"), m_strUserName},
                              {QStringLiteral("[idnumber]"), m_strPersonalId},
                              {QStringLiteral("[memberclass]"), m_strUserClassName},
                              {QStringLiteral("[inmoney]"), ReceiptMoney(m_nAmount)},
                              {QStringLiteral("[cardserialnumber]"), m_strNetId},
                              {QStringLiteral("[password]"), ReceiptPassword(m_strMemberPwd)},
                              {QStringLiteral("[netid]"), ReceiptNetId(m_strNetId)},
                              {QStringLiteral("[memberid]"), QString::number(int(m_nMemberId))},
                              {QStringLiteral("[totalmoney]"), ReceiptMoney(availableBalance)}});
    PrintReceiptText(text);
}

// The counterpart of creditAtCenter for a local user. It relies on OnOK having fetched the fields,
// and returns true only when the credit was booked; each other way out returns false.
bool CNDCreditDlg::DoLocalOperation()
{
    if (m_LocalMember.memberId == 0 ||
        !nomi::center::cashierNeighbours().members->IsCreditAllowed(m_LocalMember.memberId))
        return false;
    if (m_strAmount.isEmpty()) {
        EndDialogLater(IDCANCEL);
        return false;
    }
    const std::optional<int> amount = readAmount();
    if (!amount)
        return false;
    m_nAmount = *amount;
    if (!confirmNoPresent())
        return false;

    using nomi::center::CCashierOps;
    // A separate record is handed to ApplyCredit, and its lastRemainAmount is read back after a
    // booking. m_LocalMember stays unchanged if the credit does not go through.
    CActiveMemberRecord member = nomi::terminals::ToCashierRecord(m_LocalMember);
    // A retry of the same credit (the same member and amount after a
    // failure, or while it is being checked) carries the same key.
    const auto key = CCashierOps::CreditKey(m_localCreditIntent, member.memberId, m_nAmount);
    // Failed and BeingChecked leave the dialog open with the amount still in it and the intent not
    // ended, which is what lets a repeated OK carry the same key. The tip for BeingChecked is not
    // marked as an error.
    switch (CCashierOps::ApplyCredit(member, m_nAmount, key)) {
    case CCashierOps::CreditResult::Failed:
        ShowTipAt(IDOK, LoadTextOr(339, QStringLiteral("本地用户充值失败")), true);
        return false;
    case CCashierOps::CreditResult::BeingChecked:
        ShowTipAt(IDOK, nomi::center::cashierText(nomi::center::kTextCreditBeingChecked), false);
        return false;
    case CCashierOps::CreditResult::Booked:
        break;
    }
    m_localCreditIntent.Succeeded();
    clearAmount();
    // Both copies of the balance are updated: the local member's, which later steps start from,
    // and the one that refreshDisplay shows.
    m_LocalMember.lastRemainAmount = member.lastRemainAmount;
    m_nBalance = member.lastRemainAmount;
    refreshDisplay();
    EndDialogLater(IDOK);
    return true;
}

// ---- the links -------------------------------------------------------------------------

void CNDCreditDlg::cancelActivation()
{
    // Inactive keeps the row of a temporary user who was opened at this café and only marks it.
    // The center's text is shown either way, as an error when the status is not 0.
    const nomi::members::ActivationAnswer answer =
        nomi::members::CancelActivation(m_nMemberId, nomi::members::NotActivatedRow::Inactive);
    ShowTipAt(IDC_CANCEL_ACTIVATION, answer.statusText, answer.status != 0);
}

void CNDCreditDlg::requestConsumeList(int filter)
{
    // The focus goes back to the amount box, so the cashier can go on typing after looking at the
    // list.
    m_AmountEdit->setFocus();
    // The session of the member found online, or of the local user.
    CNDLinkedDlg::requestConsumeList(filter, m_ActiveMember.memberId == int(m_nMemberId) ? m_ActiveMember : m_LocalMember);
}

void CNDCreditDlg::showAccountParts()
{
    if (m_nMemberId == 0)
        return;
    ShowTipAt(IDC_BALANCE,
              nomi::members::AccountPartsText(m_nCashBalance, m_nUsePresent, m_nCreditPresent, m_nOnlineAmount), false);
}

QString CNDCreditDlg::DetailsUrl(const QString& queryHost, int netBarId, const QString& cashier,
                                 const QString& password)
{
    auto enc = [](const QString& v) { return QString::fromLatin1(QUrl::toPercentEncoding(v)); };
    const QString linkPage = QStringLiteral("http://%1/").arg(queryHost);
    // The last three values go in with a single arg call because they are percent-encoded. A ":"
    // becomes "%3A", and a further chained arg would take its "%3" for a place marker. The
    // encoding also keeps a "&" or "=" inside a name or password from splitting the query.
    return QStringLiteral("http://%1/netbar/common/thirdpartquessel.jsp?netBarId=%2&userId=%3&password=%4&linkPage=%5")
        .arg(queryHost)
        .arg(netBarId)
        .arg(enc(cashier), enc(password), enc(linkPage));
}

QString CNDCreditDlg::MaskedDetailsUrl(const QString& url)
{
    QString shown = url;
    const QString key = QStringLiteral("password=");
    // DetailsUrl encodes "=" in the cashier's name as "%3D", so the first match is the real
    // parameter. An address without the key is returned unchanged.
    const qsizetype at = shown.indexOf(key);
    if (at >= 0) {
        const qsizetype from = at + key.size();
        // A "&" in the password itself is encoded as "%26", so the next plain "&" ends the value;
        // without one the value runs to the end. "password=abc&linkPage=x" becomes
        // "password=******&linkPage=x", and the fixed six stars do not show the length.
        const qsizetype end = shown.indexOf(QLatin1Char('&'), from);
        shown.replace(from, (end < 0 ? shown.size() : end) - from, QStringLiteral("******"));
    }
    return shown;
}

void CNDCreditDlg::openDetails()
{
    const auto cashier = nomi::center::currentCashier();
    const QString password = cashier->GetPassword();
    const CNetBarConfig& netBar = CurrentCashierContext().NetBar();
    const QString url =
        DetailsUrl(netBar.GetQueryHost().trimmed(), netBar.GetNetBarId(), cashier->GetName(), password);
    // Both log lines use the masked text, while OpenUrl needs the full address with the password
    // in it.
    const QString shown = MaskedDetailsUrl(url);
    // An unusable address is only logged; the dialog stays as it is and nothing opens.
    if (!nomi::core::IsWebAddress(url)) {
        WriteDialogLog(QStringLiteral("详情地址无效:%1").arg(shown));
        return;
    }
    WriteDialogLog(QStringLiteral("打开详情地址:%1").arg(shown));
    nomi::center::cashierNeighbours().desktop->OpenUrl(url);
}
