// CRegisterDlg: the opening itself and what follows it. Online: the
// duplicate check, the card check and the opening at the center, the
// balance that puts the new member on the online list, the rows kept
// locally (through the pending rows), the package confirmed with the
// center; in emergency mode the opening in the local database. Then the
// operation record and voice, the receipts, the identity for the
// real-name system and the check-in on the chosen terminal.

#include "members/register/registerdlg.h"

#include "center/cashier/cashiertexts.h"
#include "center/cashier/currentcashier.h"
#include "center/cashier/pendingrows.h"
#include "core/config/cashierconfig.h"
#include "core/crypto/crypto.h"
#include "core/db/dalsupport.h"
#include "core/db/nomidal.h"
#include "core/db/readcheck.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "core/util/helpers.h"
#include "core/util/money.h"
#include "members/bundletime/custombundledlg.h"
#include "members/current/currentmember.h"
#include "members/receipts/printtemplates.h"
#include "members/receipts/receiptprinter.h"
#include "members/register/registerdlg_common.h"
#include "terminals/activememberlist.h"
#include "terminals/localserver.h"
#include "ui/base/controlid.h"

#include <QComboBox>
#include <QLineEdit>

using namespace nomi::ui;
using namespace nomi::members::reg;

namespace {

// The output bar is optional; without one the record is dropped and the opening goes on.
void addToOutputBar(const COperationRecord& record)
{
    if (const auto bar = nomi::center::cashierNeighbours().outputBar)
        bar->AddOperation(record);
}

} // namespace

// ---- the opening ----------------------------------------------------------------------

CRegisterDlg::Duplicate CRegisterDlg::FindOnlineDuplicate()
{
    // The online-member table keeps local accounts padded to 10
    // characters: both forms of the typed account are looked for. The list
    // in memory first: an account opened a moment ago is there at once,
    // while its row reaches the table when the list's worker has written it.
    const QStringList forms = NetIdForms(m_strNewNetId);
    for (const QString& form : forms) {
        CActiveMember existing;
        if (nomi::members::OnlineMemberList().FindByNetId(form, existing, true))
            return Duplicate::Found;
    }
    nomi::core::dal::PooledConnection conn(ctx().Dal());
    // The causes are kept apart because the callers weigh them differently: RegisterLocal refuses
    // on NoDatabase and Failed, while RegisterOnline goes on to ask the center.
    if (!conn)
        return Duplicate::NoDatabase;
    CADORecordset rs(conn.db());
    // Cleared before the query so that a failure noted afterwards belongs to this read and not to
    // an earlier one.
    nomi::core::dal::clearLastError();
    if (!rs.Open(QStringLiteral("select count(*) as n from activemember where netId = ? or netId = ?"),
                 {forms.first(), forms.last()})) {
        nomi::core::dal::noteReadError(conn.db());
        return Duplicate::Failed;
    }
    int n = 0;
    rs.GetFieldValue("n", n);
    return n > 0 ? Duplicate::Found : Duplicate::None;
}

// Opens the account at the center. The checks that can refuse come before RegisterNew and return
// false with nothing opened. Once RegisterNew has succeeded the account exists, so later failures
// (balance, package, check-in) no longer stop the method and it returns true.
bool CRegisterDlg::RegisterOnline()
{
    // Only a duplicate that was found stops here. A look-up that could not run is passed over, as
    // the card check below asks the center about the same account.
    if (FindOnlineDuplicate() == Duplicate::Found) {
        MsgBox(QStringLiteral("开户失败,上网账号重复"), MB_ICONINFORMATION);
        return false;
    }
    auto cashier = nomi::center::currentCashier();
    CCheckCardMethod check;
    // The check takes the padded form of the account, whereas RegisterNew below gets it as typed
    // in auditId.
    check.SetSerialNum(PadNetId(m_strNewNetId));
    cashier->IDCheckCard(check);
    if (check.GetStatus() != 0) {
        ShowTipAt(IDOK, check.GetStatusText(), true);
        return false;
    }
    // Status 0 merely says that the check ran; a member id other than 0 means the account is
    // taken.
    if (check.GetMemberId() != 0) {
        ShowTipAt(IDC_NETID, LoadTextOr(169, QStringLiteral("此账号已注册！")), false);
        return false;
    }
    // The card id from the check is needed three more times: in the opening request, in the
    // balance query and in the row stored for the opening.
    m_strCardId = check.GetCardIdText().trimmed();

    CRegisterNewMethod reg;
    reg.SetInt(QStringLiteral("userClass"), m_nUserClassId);
    reg.SetInt(QStringLiteral("idType"), m_nIdType);
    reg.SetText(QStringLiteral("PersonalId"), m_strIdNumber);
    reg.SetText(QStringLiteral("country"), QStringLiteral("CN"));
    reg.SetText(QStringLiteral("userName"), m_strName);
    reg.SetInt(QStringLiteral("Sex"), m_cboSex->currentIndex());
    reg.SetInt(QStringLiteral("costExpense"), m_nCostExpense);
    reg.SetInt(QStringLiteral("guarantyMoney"), m_nDeposit);
    reg.SetText(QStringLiteral("cardId"), m_strCardId);
    reg.SetInt(QStringLiteral("noCard"), m_bOwnIdCard ? 1 : 0);
    reg.SetInt(QStringLiteral("noPresent"), m_bNoPresent ? 1 : 0);
    reg.SetPassword(m_strPassword);
    reg.SetInt(QStringLiteral("creditAmount"), m_nCreditAmount);
    reg.SetText(QStringLiteral("auditId"), m_strNewNetId);
    reg.SetText(QStringLiteral("Tel"), m_strTel);
    reg.SetText(QStringLiteral("IdDepart"), m_strIdDepart);
    reg.SetText(QStringLiteral("Job"), m_strNation);
    // A custom package travels with its full definition, an offered one by its id alone. The
    // fields take over the custom id and price, since the steps after the opening work from
    // m_nTimeId and m_nBundleAmount and not from the dialog.
    if (CustomBundleChosen()) {
        const CDefineBundleTimeDlg& custom = *m_CustomBundleDlg;
        reg.SetInt(QStringLiteral("timeId"), custom.timeId);
        reg.SetInt(QStringLiteral("accountType"), custom.accountType);
        reg.SetInt(QStringLiteral("pcClass"), custom.pcClass);
        reg.SetInt(QStringLiteral("timePass"), custom.timePass);
        reg.SetText(QStringLiteral("beginTime"), custom.beginTime);
        reg.SetInt(QStringLiteral("bundleAmount"), custom.bundleAmount);
        m_nTimeId = custom.timeId;
        m_nBundleAmount = custom.bundleAmount;
    } else {
        // The custom entry without a defined package is sent as 0, because kCustomBundleId is a
        // marker of the combo and not a package id.
        reg.SetInt(QStringLiteral("timeId"), m_nTimeId == kCustomBundleId ? 0 : m_nTimeId);
    }
    cashier->RegisterNew(reg);
    if (reg.GetStatus() != 0) {
        ShowTipAt(IDOK, reg.GetStatusText(), true);
        return false;
    }
    const int memberId = reg.GetInt(QStringLiteral("memberId"));
    const int present = reg.GetInt(QStringLiteral("creditPresent"));

    // The new member joins the online-member list from his balance; a failed
    // balance query only skips this.
    CBalanceNewMethod& balance = CCurrentMember::GetInstance()->BalanceMethod();
    balance.SetCardid(m_strCardId.toUInt());
    balance.SetMemberId(quint32(memberId));
    cashier->BalanceNew(balance);
    // This has to come before the check-in: CheckInOnChosenComputer looks the member up in the
    // online list to tie him to the terminal.
    if (balance.GetStatus() == 0) {
        nomi::members::OnlineMemberList().AddFromBalance(balance, m_nTimeId != 0, m_nBundleAmount,
                                                         balance.GetInt(QStringLiteral("payType")));
        nomi::members::SetAppCurrentNetId(balance.GetText(QStringLiteral("serailNum")), false);
    }
    m_bOtherDocument = false;
    // Set before OnPrintCheck, which shows the reprint button only for a registered account.
    m_bRegistered = true;
    m_bIdentityEditable = ctx().NetBar().GetGintMustScan() == 0;
    m_edtAmount->clear();
    OnPrintCheck();
    // ConfirmBundle needs both fields: the member id for its request, the present for the money
    // left. Records, receipts and the check-in use the member id as well.
    m_nMemberId = unsigned(memberId);
    m_nCreditPresent = present;

    // One time text serves both rows below, so the opening and its credit carry the same moment.
    const QString tranTime = nomi::core::CompactTimeToText(reg.GetText(QStringLiteral("Trantime")).trimmed());
    CCardOpenInfo open;
    open.operationDateTime = tranTime;
    open.refNo = reg.GetInt(QStringLiteral("refNo"));
    // The serial number of the request is shared by the two rows, which ties them together; their
    // reference numbers differ, refNo for the opening and refNo1 for the credit.
    open.serialNo = reg.GetRequestSerialNo();
    open.operatorName = cashier->GetName();
    open.netBarId = ctx().NetBar().GetNetBarId();
    open.CashRegisterID = ctx().Settings().GetCashRegisterID();
    open.memberId = memberId;
    open.classId = m_nUserClassId;
    open.costExpense = m_nCostExpense;
    open.deposit = m_nDeposit;
    open.cardId = m_strCardId.toInt();
    open.idType = m_nIdType;
    open.idNumber = m_strIdNumber;
    open.serialNum = m_strNewNetId;
    open.name = m_strName;
    open.sex = m_cboSex->currentIndex();
    nomi::center::CPendingRows::StoreCardOpen(open);

    // The credit is a row of its own, holding the paid amount and the present separately. Deposit
    // and card fee are in the opening's row and not in this one.
    CCreditedInfo credited;
    credited.creditDate = tranTime;
    credited.refNo = reg.GetInt(QStringLiteral("refNo1"));
    credited.creditPresent = present;
    credited.creditAmount = m_nCreditAmount;
    credited.operatorName = open.operatorName;
    credited.netBarId = open.netBarId;
    credited.CashRegisterID = open.CashRegisterID;
    credited.memberId = memberId;
    credited.serialNo = open.serialNo;
    credited.classId = m_nUserClassId;
    nomi::center::CPendingRows::StoreCredited(credited);

    // A confirmed package is reported and printed by ConfirmBundle itself. The plain record and
    // receipt are made here only when it returns false, so an opening gets one record and not two.
    if (!ConfirmBundle()) {
        ReportRegister(false, memberId, present);
        if (m_bPrintTicket)
            PrintRegisterTicket();
    }
    UploadIdentity();
    CheckInOnChosenComputer();
    // The dialog is closed last, after the check-in has read the terminal from its combo.
    EndDialogLater(IDOK);
    return true;
}

// Opens the account in the local database, without the center. Each refusal returns false before
// the member is added. On success the account is made current and reported, and the chosen
// terminal is checked in; receipt, package and identity upload are not part of this path.
bool CRegisterDlg::RegisterLocal()
{
    // Stricter than the online path: anything but a look-up that ran and found nothing ends the
    // opening.
    switch (FindOnlineDuplicate()) {
    case Duplicate::NoDatabase:
        MsgBox(QStringLiteral("数据库连接失败"), MB_ICONINFORMATION);
        return false;
    case Duplicate::Found:
        MsgBox(QStringLiteral("开户失败,上网账号重复"), MB_ICONINFORMATION);
        return false;
    case Duplicate::Failed:
        // Without the center nothing else would find a second opening of
        // the account: no opening on a look-up that did not run.
        MsgBox(nomi::core::ReadFailureText(nomi::core::FailedRead(ctx().Dal())), MB_ICONINFORMATION);
        return false;
    case Duplicate::None:
        break;
    }
    // Here the id is drawn from the local database, while online the center's reply brings it. It
    // is needed before the member can be stored.
    int memberId = 0;
    if (!ctx().Dal().DrawLocalMemberId(memberId)) {
        // No id could be stored: a second opening would get it again. Told
        // with the database's fault, which need not be a lost connection.
        MsgBox(nomi::util::formatText(nomi::center::cashierFormat(nomi::center::kTextDbWriteFailed),
                                      nomi::center::DatabaseFaultWords(CNomiDAL::LastError(), CNomiDAL::LastFailure())),
               MB_ICONINFORMATION);
        return false;
    }
    CLocalRegisterInfo info;
    info.netBarId = ctx().NetBar().GetNetBarId();
    info.memberId = memberId;
    info.userClassId = m_nUserClassId;
    // Local accounts are stored padded, and the serial number takes the same form. The typed form
    // stays in m_strNewNetId for records and receipts.
    info.netId = PadNetId(m_strNewNetId);
    info.serialNum = info.netId;
    info.idType = m_nIdType;
    info.idNumber = m_strIdNumber;
    info.sex = m_cboSex->currentIndex();
    info.name = m_strName;
    // The balance starts with the credit alone; deposit and card fee go into fields of their own
    // below and do not add to it. With no center to grant one, the present is reported as 0.
    info.balance = m_nCreditAmount;
    info.password = m_strPassword;
    // The class's deposit and card fee are taken in cash as at the center:
    // kept with the member, the deposit paid back at the check-out.
    info.deposit = m_nDeposit;
    info.costExpense = m_nCostExpense;

    // Cleared so that the fault named in the message below is that of this write.
    CNomiDAL::ClearLastError();
    if (!nomi::members::OnlineMemberList().AddLocalMember(info)) {
        // Nothing opened, no money taken: the cashier may try again.
        MsgBox(nomi::util::formatText(nomi::center::cashierFormat(nomi::center::kTextDbWriteFailed),
                                      nomi::center::DatabaseFaultWords(CNomiDAL::LastError(), CNomiDAL::LastFailure())),
               MB_ICONINFORMATION);
        return false;
    }
    CCurrentMember::GetInstance()->SetNetId(info.netId);
    nomi::members::SetAppCurrentNetId(info.netId, false);
    ReportRegister(true, memberId, 0);
    // Must be set before the check-in, which finds the member in the online list by this id.
    m_nMemberId = unsigned(memberId);
    m_bRegistered = true;
    CheckInOnChosenComputer();
    EndDialogLater(IDOK);
    return true;
}

// Asks the center for the package of the new account and, if it holds one, does the speaking,
// recording and printing for the opening. False means that nothing was reported, and the caller
// then reports a plain opening.
bool CRegisterDlg::ConfirmBundle()
{
    // Reset first, so that the early returns leave it false and OnReprint chooses the plain
    // receipt.
    m_bBundleConfirmed = false;
    if (m_nTimeId == 0)
        return false;
    CBundleTimeActionMethod action;
    action.SetMemberId(m_nMemberId);
    nomi::center::currentCashier()->BundleTimeAction(action);
    // netBarId 0: the center holds no package for the new account.
    if (action.GetStatus() != 0 || action.GetInt(QStringLiteral("netBarId")) == 0)
        return false;
    // The price comes from the center's reply and replaces the one shown in the form.
    const int price = action.GetInt(QStringLiteral("amount1"));
    // In cents: a credit of 10000 with a present of 2000 and a package at 3000 leaves 9000. The
    // deposit is not part of this sum.
    const int left = m_nCreditAmount + m_nCreditPresent - price;
    if (const auto voice = nomi::center::cashierNeighbours().voice)
        voice->SpeakBundleTimeRegisterResult(price, left);
    // Up to here these fields may hold the five-character times set by OnBundleChanged. They are
    // replaced by the full date and time, which the bundle receipt relies on when it cuts out the
    // hour and minute.
    m_strBundleStart = nomi::core::CompactTimeToText(action.GetText(QStringLiteral("startTime")).trimmed());
    m_strBundleEnd = nomi::core::CompactTimeToText(action.GetText(QStringLiteral("endTime")).trimmed());
    m_nBundleAmount = price;
    m_strPCClassName = ctx().NetBar().GetPCClassName(action.GetInt(QStringLiteral("pcClass")));
    // A package whose PC class has no name is printed as valid in any area, so the receipt has no
    // blank there.
    if (m_strPCClassName.isEmpty())
        m_strPCClassName = LoadTextOr(207, QStringLiteral("不限区域"));
    m_strTotalMoney = nomi::core::MoneyText(left);
    m_strTaxAmount = action.GetTaxAmount();
    m_bBundleConfirmed = true;
    // Comes after the fields are filled, since the record and the receipt read price, times and PC
    // class from them.
    ReportRegisterBundle();
    if (m_bPrintTicket)
        PrintRegisterBundleTicket();
    return true;
}

// ---- records and receipts -------------------------------------------------------------

COperationRecord CRegisterDlg::OpeningRecord(int memberId, int present) const
{
    // The part that the plain and the package record have in common; the callers add the operation
    // type and the package fields.
    COperationRecord record;
    // The two-argument arg() replaces both markers in one pass, so a name that itself contains %2
    // is left as typed.
    record.SetUserName(QStringLiteral("%1(%2)").arg(m_strName, m_cboSex->currentText()));
    record.SetNetId(m_strNewNetId);
    record.memberId = memberId;
    record.amount = m_nCreditAmount;
    record.deposit = m_nDeposit;
    record.cardFee = m_nCostExpense;
    record.present = present;
    record.userClassId = m_nUserClassId;
    // The password goes into the record for a temporary user only; a member's is left out.
    if (m_bTempUser)
        record.SetPassword(m_strPassword);
    return record;
}

// Announces and records an opening without a confirmed package. The local path passes 0 as
// present, the online path what the center granted.
void CRegisterDlg::ReportRegister(bool local, int memberId, int present)
{
    if (const auto voice = nomi::center::cashierNeighbours().voice)
        voice->SpeakRegisterResult(m_nCreditAmount, present);
    COperationRecord record = OpeningRecord(memberId, present);
    // The operation type tells the two paths apart: 11 for the local database, 3 for the center.
    record.operationType = local ? 11 : 3;
    addToOutputBar(record);
}

// Same type 3 as a plain opening at the center, told apart by bundleFlag. Nothing is spoken here,
// as ConfirmBundle has already announced the result with the price and the money left.
void CRegisterDlg::ReportRegisterBundle()
{
    COperationRecord record = OpeningRecord(int(m_nMemberId), m_nCreditPresent);
    record.operationType = 3;
    record.bundleFlag = 1;
    record.bundleAmount = m_nBundleAmount;
    addToOutputBar(record);
}

QList<QPair<QString, QString>> CRegisterDlg::TicketFields() const
{
    using namespace nomi::members;
    // The bracketed keys are the placeholders handed to the templates. Both receipts start from
    // this list, so a field added here reaches both.
    return {{QStringLiteral("[name]"), m_strName},
            {QStringLiteral("[idnumber]"), m_strIdNumber},
            {QStringLiteral("[password]"), ReceiptPassword(m_strPassword)},
            {QStringLiteral("[memberclass]"), m_strUserClassName},
            {QStringLiteral("[money]"), ReceiptMoney(m_nCreditAmount)},
            {QStringLiteral("[cardserialnumber]"), m_strNewNetId},
            {QStringLiteral("[netid]"), ReceiptNetId(m_strNewNetId)},
            {QStringLiteral("[memberid]"), QString::number(int(m_nMemberId))}};
}

// Works from the form's fields alone, which is why OnReprint can call it again for the same
// receipt.
void CRegisterDlg::PrintRegisterTicket()
{
    QString text;
    nomi::members::LoadRegisterTemplate(text, TicketFields());
    nomi::members::PrintReceiptText(text);
}

void CRegisterDlg::PrintRegisterBundleTicket()
{
    using namespace nomi::members;
    // The package's fields are added to the common ones. They hold the values ConfirmBundle
    // stored, so this is meant for a confirmed package.
    PrintFields fields = TicketFields();
    fields += {{QStringLiteral("[pcclass]"), m_strPCClassName},
               {QStringLiteral("[bundletimemoney]"), ReceiptMoney(m_nBundleAmount)},
               {QStringLiteral("[starttime]"), m_strBundleStart.mid(11, 5)},
               {QStringLiteral("[endtime]"), m_strBundleEnd.mid(11, 5)},
               {QStringLiteral("[totalmoney]"), m_strTotalMoney},
               {QStringLiteral("[taxamount]"), m_strTaxAmount}};
    QString text;
    LoadRegisterAndBundleTimeTemplate(text, fields);
    PrintReceiptText(text);
}

void CRegisterDlg::OnReprint()
{
    // The receipt printed at the opening again: a package the center did
    // not confirm was printed (and recorded) as a plain opening.
    if (m_nTimeId != 0 && m_bBundleConfirmed)
        PrintRegisterBundleTicket();
    else
        PrintRegisterTicket();
}

void CRegisterDlg::OnPrintCheck()
{
    // UpdateData runs before the flag is tested, so that the button follows the check box as it
    // stands now. Besides the printing flag a finished opening is needed, since there is no
    // receipt to repeat before it.
    UpdateData(true);
    GetDlgItem(IDC_REPRINT)->setVisible(m_bPrintTicket && m_bRegistered);
}

// ---- the real-name system and the terminal ---------------------------------------------

void CRegisterDlg::UploadIdentity()
{
    // The ID number fills the serial number as well; the net account is not passed on.
    CIdentityInfo info;
    info.SetSerialNum(m_strIdNumber);
    info.SetIdNumber(m_strIdNumber);
    info.m_nIdType = m_nIdType;
    info.SetName(m_strName);
    // The real-name service is optional. The scan mark is dropped below in either case, so it does
    // not carry over to a later upload.
    if (const auto realName = nomi::center::cashierNeighbours().realName)
        realName->UploadIdentityPhoto(0, info, m_bFromScan);
    m_bFromScan = false;
}

void CRegisterDlg::CheckInOnChosenComputer()
{
    const QStringList key = m_cboComputer->currentData().toStringList();
    // Index 0 is the entry for no terminal and -1 an empty combo; the key must have its two parts,
    // id and address, before they are used.
    if (m_cboComputer->currentIndex() <= 0 || key.size() != 2)
        return;
    CLocalServer* server = CLocalServer::GetInstance();
    if (!server)
        return;
    // The terminal is looked up again: it may have gone or been taken
    // since the combo was filled.
    CComputerList& computers = server->GetComputerList();
    const int index = computers.FindByKey(key[0], key[1]);
    // A terminal that has gone gets -1, so it is refused by the same test and message as one that
    // is in use. The account stays open either way; only the check-in is skipped.
    const int status = index >= 0 ? computers.GetAt(index).GetStatus() : -1;
    if (status != CComputerInfo::Off && status != CComputerInfo::Locked) {
        MsgBox(LoadTextOr(318, QStringLiteral("选择的电脑已经有人使用！")), MB_ICONINFORMATION);
        return;
    }
    // A copy, so the details used below do not depend on the list's entry staying in place.
    const CComputerInfo terminal = computers.GetAt(index);

    // The terminal logs in with the account as the online-member list
    // holds it (local accounts are kept padded).
    QString netId = m_strNewNetId;
    CActiveMemberList& members = nomi::members::OnlineMemberList();
    CActiveMember member;
    // The member may be missing from the list, for instance after a failed balance query. The
    // check-in still goes on, with the account as typed.
    if (members.FindByMemberId(int(m_nMemberId), member)) {
        member.termId = terminal.GetTermId();
        member.pcClass = terminal.GetPCClass();
        members.AddOrUpdate(member, true);
        // Takes the account from the list entry so that the terminal's row and the list agree: for
        // a local account that is the padded form.
        netId = member.netId;
        nomi::center::cashierNeighbours().members->RefreshGrid();
    }

    CLastUserInfo last;
    last.termId = terminal.GetTermId();
    last.netId = netId;
    // The password is stored encoded, not as typed.
    last.password = nomi::core::EncodeMemberPassword(m_strPassword);
    last.UpdateTime = ctx().Clock().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    last.memberId = int(m_nMemberId);
    last.suspend = 0;
    last.loginStyle = 1;
    // The terminal's old row is removed first, so that the new member's row replaces the last user
    // instead of standing beside him.
    ctx().Dal().DeleteLastUserInfoByTermId(last.termId);
    ctx().Dal().AddLastUserInfo(last);

    // Only a locked terminal is sent a notice, and not before its row is written. For one that is
    // off, the row is all that is left behind.
    if (status == CComputerInfo::Locked)
        server->SendCheckInNotice(index);
}
