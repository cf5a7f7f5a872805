/*
 * Looks up a member by account name, shows the details and moves the account to a new name at the
 * center. OnQueryMember empties the previous member's data; a found member then passes through
 * OnCardChecked to OnBalanceReceived, which fills the detail fields and turns the change button
 * on. OnChange relies on what that query left behind: the ID number, member name and opening café
 * id all go into its CardReplace request. Changed fields show on screen after UpdateData(false),
 * so code that alters them has to be followed by that call.
 */
#include "members/netid/dlgchangenetid.h"

#include "center/cashier/currentcashier.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/gbkfit.h"
#include "core/text/stringcontainer.h"
#include "core/util/money.h"
#include "members/dialogs/dialogfields.h"
#include "members/dialogs/memberlookup.h"
#include "terminals/activememberlist.h"
#include "ui/base/controlid.h"
#include "ui/base/waitcursor.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace nomi::ui;
using nomi::members::AddAccountField;
using nomi::members::AddCaption;

CDlgChangeNetId::CDlgChangeNetId(QWidget* parent) : CNDDialogBase(IDD, parent)
{
    setWindowTitle(QStringLiteral(" 修改上网账号"));
    nomi::members::AddAccountQueryRow(this, IDC_NETID_CAPTION, IDC_NETID, IDC_QUERY);

    nomi::members::AddMemberSummaryFields(this);
    // Fills the right-hand cell at y = 62, which AddMemberSummaryFields leaves free beside the
    // user class.
    AddAccountField(this, IDC_BALANCE, QStringLiteral("账户合计："), 158, 62, 54, 56);

    AddCaption(this, IDC_OLDPWD_CAPTION, QStringLiteral("原上网密码："), 10, 86, 50);
    m_oldPwd = withId(new QLineEdit(this), IDC_OLDPWD);
    m_oldPwd->setEchoMode(QLineEdit::Password);
    m_oldPwd->setMaxLength(kMaxPasswordLength);
    placeControl(m_oldPwd, 62, 83, 152, 14);
    AddCaption(this, IDC_NEWNETID_CAPTION, QStringLiteral("新上网账号："), 10, 105, 50);
    m_newNetId = withId(new QLineEdit(this), IDC_NEWNETID);
    // The edit itself has no length limit; OnChange checks the trimmed text instead, so spaces
    // around a pasted name do not count.
    placeControl(m_newNetId, 62, 102, 152, 14);
    m_change = withId(new QPushButton(QStringLiteral("修改账号(&M)"), this), IDC_CHANGE);
    placeControl(m_change, 220, 102, 50, 14);
    auto* note = withId(new QLabel(QStringLiteral("注意：修改上网账号不会改变原来的上网密码。"), this), IDC_NOTE);
    note->setWordWrap(true);
    placeControl(note, 10, 124, 260, 20);
    // The note is the lowest control and ends at 124 + 20 = 144 units, so a row added below it
    // needs a taller dialog.
    setFixedSize(dialogUnitsToPixels(0, 0, 280, 150).size());
}

bool CDlgChangeNetId::OnInitDialog()
{
    CNDDialogBase::OnInitDialog();
    nomi::members::SpaceCaptions(this, {{IDC_OLDPWD_CAPTION, IDC_OLDPWD}, {IDC_NEWNETID_CAPTION, IDC_NEWNETID}});
    // Serves as the first reset too: the change button is off until a query succeeds.
    OnBeforeQuery();
    SetEditFont();
    AddEnterKeyMap(IDC_NETID, IDC_QUERY);
    AddEnterKeyMap(IDC_NEWNETID, IDC_CHANGE);
    AddEnterKeyMap(IDC_OLDPWD, IDC_CHANGE);
    // Comes after SetEditFont so that the account edit ends up with this font, whatever was set
    // there.
    GetDlgItem(IDC_NETID)->setFont(GetFont(7));
    GetDlgItem(IDC_NETID)->setFocus();
    UpdateData(false);
    return true;
}

// The password is taken exactly as typed, since a space may be part of it, while the new name
// loses its surrounding spaces. The member details go one way only, from the fields to the
// controls.
bool CDlgChangeNetId::DoDataExchange(bool saveAndValidate)
{
    if (saveAndValidate) {
        m_strOldPassword = m_oldPwd->text();
        m_strNewNetId = m_newNetId->text().trimmed();
    } else {
        m_oldPwd->setText(m_strOldPassword);
        m_newNetId->setText(m_strNewNetId);
        SetWindowText(GetDlgItem(IDC_NAME), m_strUserName);
        SetWindowText(GetDlgItem(IDC_MEMBERNO), m_strMemberNo);
        SetWindowText(GetDlgItem(IDC_PERSONALID), m_strPersonalId);
        SetWindowText(GetDlgItem(IDC_OPENNETBAR), m_strOpenNetBar);
        SetWindowText(GetDlgItem(IDC_USERCLASS), m_strUserClassName);
        SetWindowText(GetDlgItem(IDC_BALANCE), m_strBalance);
    }
    return CNDDialogBase::DoDataExchange(saveAndValidate);
}

bool CDlgChangeNetId::OnCommand(int id)
{
    switch (id) {
    case IDC_QUERY:
        OnQueryMember();
        return true;
    case IDC_CHANGE:
        OnChange();
        return true;
    default:
        return CNDDialogBase::OnCommand(id);
    }
}

// Drops the typed password and new name together with the old member's details. The member and
// card ids are not touched here; OnQueryMember zeroes them itself before calling this.
void CDlgChangeNetId::OnBeforeQuery()
{
    m_nOpenNetBarId = 0;
    m_strBalance.clear();
    m_strUserName.clear();
    m_strMemberNo.clear();
    m_strUserClassName.clear();
    m_strPersonalId.clear();
    m_strOpenNetBar.clear();
    m_strOldPassword.clear();
    m_strNewNetId.clear();
    m_strMemberName.clear();
    m_change->setEnabled(false);
}

void CDlgChangeNetId::OnQueryMember()
{
    CWaitCursor wait;
    UpdateData(true);
    // An empty name returns before the reset, so a member found earlier stays on screen and the
    // change button keeps its state.
    if (m_strNetId.isEmpty()) {
        ShowTipAt(IDC_NETID, LoadTextOr(237, QStringLiteral("请先输入上网账号！")), false);
        GetDlgItem(IDC_NETID)->setFocus();
        return;
    }
    // The member of an earlier query is not the one a failed query acts on.
    m_nMemberId = 0;
    m_nCardId = 0;
    OnBeforeQuery();

    CMemberInfoNewMethod info;
    info.SetText(QStringLiteral("SerialNum"), m_strNetId);
    nomi::center::currentCashier()->MemberInfoNew(info);
    // The status is tested before the record count, so that a failed request shows its own text
    // and is not reported as an unregistered account.
    if (info.GetStatus() != 0) {
        ShowTipAt(IDC_QUERY, info.GetStatusText(), true);
    } else if (info.GetRecordCount() == 0) {
        ShowTipAt(IDC_QUERY, m_strNetId + LoadTextOr(170, QStringLiteral("此账号未注册！")), true);
    } else {
        const unsigned memberId = unsigned(info.RecordInt(0, QStringLiteral("memberId")));
        m_nCardId = unsigned(info.RecordInt(0, QStringLiteral("cardId")));
        // A record may carry a card but no member. Its memberId is then 0, m_nMemberId keeps the 0
        // set above and the change button stays off.
        if (memberId != 0) {
            m_nMemberId = memberId;
            OnCardChecked(m_nCardId, m_nMemberId);
        } else {
            OnCardNotRegistered(m_nCardId);
        }
    }
    m_bFromIdDocument = false;
    // Needed for the failed outcomes: the reset emptied the fields, and this clears the earlier
    // member from the controls.
    UpdateData(false);
}

// The number is kept as plain decimal text because renameOnlineRecord converts it back with toInt.
// The controls are refreshed after QueryBalance, so that the details from the balance appear as
// well.
void CDlgChangeNetId::OnCardChecked(unsigned cardId, unsigned memberId)
{
    m_strMemberNo = QString::number(memberId);
    QueryBalance(memberId, cardId);
    UpdateData(false);
}

// Turns the class and café ids into names for display and keeps the café id itself for
// CardReplace. The change button is enabled here and nowhere else in this class, so a query that
// brings no balance leaves it off.
void CDlgChangeNetId::OnBalanceReceived(CBalanceNewMethod& balance)
{
    auto number = [&balance](const char* name) { return qint64(balance.GetInt(QLatin1String(name))); };
    CNetBarConfig& config = nomi::members::CurrentNetBar();
    m_strUserName = balance.GetText(QStringLiteral("username"));
    m_strPersonalId = balance.GetText(QStringLiteral("personalId"));
    m_strUserClassName = config.GetUserClassName(int(number("userClass")));
    m_nOpenNetBarId = int(number("openNetbarId"));
    m_strOpenNetBar = config.GetNetBarNameById(m_nOpenNetBarId);
    m_strMemberName = balance.GetText(QStringLiteral("memberName"));
    m_strBalance = balance.TotalBalance().ToText();
    m_change->setEnabled(true);
    m_newNetId->setFocus();
}

// The local checks come first, so a name of the wrong length or with an unsuitable character costs
// no request to the center. A failed check returns before CardReplace and keeps the loaded member,
// so the entry can be corrected and sent again.
void CDlgChangeNetId::OnChange()
{
    CWaitCursor wait;
    UpdateData(true);
    // Counted after trimming: 5 or 21 characters are refused, 6 and 20 pass.
    if (m_strNewNetId.size() < kMinNetIdLength || m_strNewNetId.size() > kMaxNetIdLength) {
        ShowTipAt(IDC_NEWNETID, LoadTextOr(211, QStringLiteral("账号必须为6到20个数字或字母。")), true);
        m_newNetId->setFocus();
        return;
    }
    // The account goes to the center in GBK and into the café's gbk
    // online-member table: a character outside it would be stored as "?".
    if (const QString outside = nomi::core::CharactersOutsideGbk(m_strNewNetId); !outside.isEmpty()) {
        ShowTipAt(IDC_NEWNETID,
                  nomi::core::OutsideGbkWords(GetWindowText(GetDlgItem(IDC_NEWNETID_CAPTION)), outside), true);
        m_newNetId->setFocus();
        return;
    }

    CCheckCardMethod check;
    check.SetSerialNum(m_strNewNetId);
    nomi::center::currentCashier()->IDCheckCard(check);
    if (check.GetStatus() != 0) {
        ShowTipAt(IDC_CHANGE, check.GetStatusText(), true);
        return;
    }
    // A member id other than 0 means the name is taken. With 0, the card id in the same answer is
    // the target of the move.
    if (check.GetMemberId() != 0) {
        ShowTipAt(IDC_NEWNETID, LoadTextOr(169, QStringLiteral("此账号已注册！")), true);
        m_newNetId->setFocus();
        return;
    }

    CCardReplaceMethod replace;
    replace.SetText(QStringLiteral("PersonalId"), m_strPersonalId);
    replace.SetMemberName(m_strMemberName);
    // This is the card of the new name, from the check above. m_nCardId is the card the query
    // found, the one the account leaves.
    replace.SetCardId(unsigned(check.GetCardId()));
    replace.SetPassword(m_strOldPassword);
    replace.SetUInt(QStringLiteral("openNetbarId"), unsigned(m_nOpenNetBarId));
    nomi::center::currentCashier()->CardReplace(replace);

    // The center's text is shown for success and refusal alike; only status 0 counts as success.
    // After a refusal the button stays enabled for another try with a different password.
    const int status = replace.GetStatus();
    ShowTipAt(IDC_CHANGE, replace.GetStatusText(), false);
    if (status != 0) {
        m_oldPwd->setFocus();
        return;
    }
    m_change->setEnabled(false);
    // Only an account the center moved is renamed in the online list.
    renameOnlineRecord();
}

// Finds the record by the number OnCardChecked stored and changes the account in a copy of it, so
// the other values go back as they were. It must run before another query clears m_strNewNetId.
void CDlgChangeNetId::renameOnlineRecord()
{
    CActiveMemberList& list = nomi::members::OnlineMemberList();
    CActiveMember member;
    // A member who is not in the online list has no record to rename.
    if (!list.FindByMemberId(m_strMemberNo.toInt(), member))
        return;
    member.netId = m_strNewNetId;
    list.AddOrUpdate(member, true);
    list.PostGridRefresh();
}
