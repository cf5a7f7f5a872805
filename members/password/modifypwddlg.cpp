/*
 * Finds an account and gives it a new password, by one of two routes. A center member's password
 * is reset by a request to the center, while a local user's is encoded and written to the
 * online-member list. Which route OnOK takes depends on m_LocalMember, which OnBeforeQuery resets
 * so that it belongs to the latest query. One press of OK is one attempt: the typed password is
 * cleared and the dialog closes whatever the result.
 */
#include "members/password/modifypwddlg.h"

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/currentcashier.h"
#include "core/crypto/crypto.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "core/util/money.h"
#include "members/dialogs/dialogfields.h"
#include "members/dialogs/memberlookup.h"
#include "terminals/activememberlist.h"
#include "ui/base/controlid.h"
#include "ui/base/waitcursor.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>

using namespace nomi::ui;
using nomi::members::AddAccountField;
using nomi::members::AddCaption;

CModifyPwdDlg::CModifyPwdDlg(QWidget* parent) : CNDDialogBase(IDD, parent)
{
    setWindowTitle(QStringLiteral(" 修改密码"));
    nomi::members::AddAccountQueryRow(this, IDC_NETID_CAPTION, IDC_NETID, IDC_QUERY);

    nomi::members::AddMemberSummaryFields(this);
    AddAccountField(this, IDC_BALANCE, QStringLiteral("账户合计："), 158, 62, 54, 56);

    AddCaption(this, IDC_NEWPWD_CAPTION, QStringLiteral("请输入您的新密码(最长限制8位)："), 10, 82, 260);
    m_newPwd = withId(new QLineEdit(this), IDC_NEWPWD);
    m_newPwd->setEchoMode(QLineEdit::Password);
    m_newPwd->setMaxLength(kMaxPasswordLength);
    placeControl(m_newPwd, 10, 94, 204, 16);
    m_ok = withId(new QPushButton(QStringLiteral("修改密码(&M)"), this), IDOK);
    placeControl(m_ok, 220, 95, 50, 14);
    setFixedSize(dialogUnitsToPixels(0, 0, 280, 120).size());
}

bool CModifyPwdDlg::OnInitDialog()
{
    // No image list, scan button or photo panel: the cashier dialog's own.
    CCashierDialog::OnInitDialog();
    nomi::members::SpaceCaptions(this);
    UpdateData(false);
    // An automatic query waits 100 ms on a timer, so this setup, including the disabled OK button
    // below, is finished before the query runs. Otherwise the user starts in the account edit.
    if (m_bAutoQuery)
        SetTimer(kAutoQueryTimer, 100);
    else if (QWidget* edit = GetDlgItem(IDC_NETID))
        edit->setFocus();
    // OK stays off until OnCardChecked or QueryLocalMember has found somebody to change.
    m_ok->setEnabled(false);
    GetDlgItem(IDC_NETID)->setFont(GetFont(7));
    m_newPwd->setFont(GetFont(7));
    AddEnterKeyMap(IDC_NETID, IDC_QUERY);
    AddEnterKeyMap(IDC_NEWPWD, IDOK);
    return true;
}

bool CModifyPwdDlg::DoDataExchange(bool saveAndValidate)
{
    if (saveAndValidate) {
        m_strNewPwd = m_newPwd->text();
    } else {
        m_newPwd->setText(m_strNewPwd);
        SetWindowText(GetDlgItem(IDC_NAME), m_strUserName);
        SetWindowText(GetDlgItem(IDC_MEMBERNO), m_strMemberNo);
        SetWindowText(GetDlgItem(IDC_PERSONALID), m_strPersonalId);
        SetWindowText(GetDlgItem(IDC_OPENNETBAR), m_strOpenNetBarName);
        SetWindowText(GetDlgItem(IDC_USERCLASS), m_strUserClassName);
        SetWindowText(GetDlgItem(IDC_BALANCE), m_strBalance);
    }
    return CNDDialogBase::DoDataExchange(saveAndValidate);
}

void CModifyPwdDlg::OnTimer(int id)
{
    if (id == kAutoQueryTimer)
        OnAutoQueryTimer(id);
    else
        CNDDialogBase::OnTimer(id);
}

// Clears the typed password along with the old details, so a password meant for one account is not
// carried over to the next.
void CModifyPwdDlg::OnBeforeQuery()
{
    m_strNewPwd.clear();
    m_strUserName.clear();
    m_strMemberNo.clear();
    m_strOpenNetBarName.clear();
    m_strPersonalId.clear();
    m_strUserClassName.clear();
    m_strBalance.clear();
    // The local user of an earlier query must not be the one whose
    // password OK changes after this query found another account.
    m_LocalMember = CActiveMember();
    m_ok->setEnabled(false);
}

// The balance is asked for with m_nMemberId and m_nCardId, not with the arguments, so both must
// already be set when this runs. QueryBalance comes before the focus change because the password
// edit may still be disabled from an unregistered account, and a disabled edit cannot take the
// focus.
void CModifyPwdDlg::OnCardChecked(unsigned, unsigned memberId)
{
    m_strMemberNo = QString::number(int(memberId));
    QueryBalance(m_nMemberId, m_nCardId);
    m_ok->setEnabled(true);
    m_newPwd->setFocus();
    UpdateData(false);
}

// Locks the password edit as well as OK. OnBalanceReceived or QueryLocalMember unlocks the edit
// again.
void CModifyPwdDlg::OnCardNotRegistered(unsigned cardId)
{
    m_newPwd->setEnabled(false);
    m_ok->setEnabled(false);
    GetDlgItem(IDC_NETID)->setFocus();
    CNDDialogBase::OnCardNotRegistered(cardId);
}

// Fills the details without refreshing the controls; OnCardChecked does that afterwards. The ID
// number is also sent with the reset in OnOK.
void CModifyPwdDlg::OnBalanceReceived(CBalanceNewMethod& balance)
{
    auto number = [&balance](const char* name) { return qint64(balance.GetInt(QLatin1String(name))); };
    CNetBarConfig& config = nomi::members::CurrentNetBar();
    m_strUserName = balance.GetText(QStringLiteral("username"));
    m_strPersonalId = balance.GetText(QStringLiteral("personalId"));
    m_strUserClassName = config.GetUserClassName(int(number("userClass")));
    m_strOpenNetBarName = config.GetNetBarNameById(int(number("openNetbarId")));
    m_strBalance = balance.TotalBalance().ToText();
    m_newPwd->setEnabled(true);
}

// When the base finds no local user, nothing here changes. Otherwise the café's own name is shown
// as the opening café, and no balance is asked for here.
bool CModifyPwdDlg::QueryLocalMember()
{
    if (!CNDDialogBase::QueryLocalMember())
        return false;
    m_ok->setEnabled(true);
    m_newPwd->setEnabled(true);
    CNetBarConfig& config = nomi::members::CurrentNetBar();
    m_strOpenNetBarName = config.GetNetBarNameById(config.GetNetBarId());
    // For display only: id 57 becomes "57,本地用户", which toUInt would turn into 0. The local route
    // therefore takes its id from m_LocalMember.
    m_strMemberNo = QStringLiteral("%1,%2").arg(int(m_nMemberId)).arg(LoadTextOr(336, QStringLiteral("本地用户")));
    UpdateData(false);
    return true;
}

void CModifyPwdDlg::OnOK()
{
    CWaitCursor wait;
    UpdateData(true);
    const bool localUser = m_LocalMember.memberId != 0 && m_LocalMember.isLocal != 0;
    // In state 1 a local user can still be changed, since that needs only the online list, and
    // anyone else gets the message. In other states a local user takes the same local route and
    // the rest go to the center.
    if (nomi::center::cashierNeighbours().localMode->GetLocalModeState() == 1) {
        if (localUser)
            DoLocalOperation();
        else
            MsgBox(LoadTextOr(9043, QStringLiteral("断网情况下，不允许中心用户修改密码")), MB_ICONINFORMATION);
    } else if (localUser) {
        DoLocalOperation();
    } else {
        CResetPwdMethod reset;
        // Reads back the plain number OnCardChecked stored; the local form with its suffix does
        // not reach this branch.
        reset.SetMemberId(m_strMemberNo.toUInt());
        reset.SetPassword(m_strNewPwd);
        reset.SetText(QStringLiteral("personalId"), m_strPersonalId);
        nomi::center::currentCashier()->ResetPwd(reset);
        showResult(reset.GetStatus() == 0);
        GetDlgItem(IDC_NETID)->setFocus();
    }
    // The typed password stays no longer than its one attempt.
    m_strNewPwd.clear();
    m_newPwd->clear();
    // IDCANCEL is returned after success, failure and refusal alike, so the result code does not
    // tell a caller whether the password changed.
    EndDialogLater(IDCANCEL);
}

bool CModifyPwdDlg::DoLocalOperation()
{
    // The row keeps the encoded form only; with no member key set there is
    // nothing to store, and the clear password is never stored instead.
    const QString encoded = nomi::core::EncodeMemberPassword(m_strNewPwd);
    // Stays false when the encoding is empty, the member is not in the list or the row cannot be
    // written; each of these ends in the failure message.
    bool written = false;
    CActiveMemberList& list = nomi::members::OnlineMemberList();
    CActiveMember record;
    if (!encoded.isEmpty() && list.FindByMemberId(m_LocalMember.memberId, record)) {
        record.password = encoded;
        written = list.UpdateDbRow(record);
        // The list in memory follows only after the row was written, so a failed write leaves the
        // old password in place there. Just the password is set, which leaves the record's other
        // values alone.
        if (written)
            list.UpdateIfPresent(record.memberId, [&encoded](CActiveMember& m) { m.password = encoded; }, false);
    }
    showResult(written);
    return written;
}

void CModifyPwdDlg::showResult(bool success)
{
    MsgBox(success ? LoadTextOr(199, QStringLiteral("密码修改成功！")) : LoadTextOr(200, QStringLiteral("修改密码失败")),
           MB_ICONINFORMATION);
}
