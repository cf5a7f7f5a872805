// The member flows of CRealNameBase: what the cashier sees once an identity
// is known.

#include "realname/realnamebase.h"

#include "center/cashier/cashierhelpers.h"
#include "center/cashier/cashierneighbours.h"
#include "center/cashier/currentcashier.h"
#include "core/config/cashierconfig.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "core/util/idnumber.h"
#include "platform/toolkit/clock.h"
#include "platform/text/codepage.h"

namespace nomi::realname {

namespace {

int localModeState()
{
    // Without a local-mode neighbour the state is 0, which the callers, testing for 1, take as
    // normal operation.
    const auto n = nomi::center::cashierNeighbours();
    return n.localMode ? n.localMode->GetLocalModeState() : 0;
}

// The 8-bit account text of a type-99 message.
QString accountText(const void* data, int extra)
{
    if (!data)
        return QString();
    const char* bytes = static_cast<const char*>(data);
    // A positive extra is the byte count, otherwise the data must end in NUL. A counted block may
    // be padded, so it is cut at its first NUL: 8 bytes holding "1234" and four NULs give "1234".
    QByteArray text = extra > 0 ? QByteArray(bytes, extra) : QByteArray(bytes);
    const int zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);
    return nomi::platform::fromAnsi(text);
}

} // namespace

void CRealNameBase::ShowStatusText(const QString& text) const
{
    if (const auto desktop = nomi::center::cashierNeighbours().desktop)
        desktop->MsgBox(text);
}

// Local users are tried first, and -1 tells the caller that they took the message. Everything else
// returns 0, whether or not a member was found.
int CRealNameBase::OnRealNameMsg(int type, const void* data, int extra)
{
    if (HandleLocalUser(type, data, extra))
        return -1;
    if (type == 99 && data) {
        const QString account = accountText(data, extra);
        QueryMemberByIdNumber(account);
        // The id decides here, not the result of the lookup, which is also true when no member is
        // known. A refused lookup has set the id to 0 as well.
        if (m_foundMemberId != 0) {
            m_identity.m_nMemberId = int(m_foundMemberId);
            m_identity.SetSerialNum(account);
            QueryBalance();
            OnOldUser(&m_identity);
        }
    } else if (type == 999) {
        // Without a hand-off the identity would be the previous person's.
        if (!ReadNewUser(&m_identity)) {
            Log(QStringLiteral("New-user message without a hand-off"));
            return 0;
        }
        // A false lookup ends the flow, so a refused person is not offered registration. True with
        // member id 0 means nobody was found, and only then does the new-user flow run.
        if (QueryMemberByIdNumber(m_identity.GetSerialNum()) && !OpenFoundMember(&m_identity))
            OnNewUser(&m_identity);
    }
    return 0;
}

bool CRealNameBase::HandleLocalUser(int type, const void* data, int extra)
{
    // Cleared for every message, including the types this method then leaves to the normal flow.
    m_identity.m_bPending = 0;
    QString account;
    if (type == 0 || type == 999) {
        if (!ReadNewUser(&m_identity))
            return false;
        account = m_identity.GetSerialNum();
    } else if (type == 99) {
        account = accountText(data, extra);
    } else {
        return false;
    }
    if (account.isEmpty())
        return false;
    // In local mode any account that is not empty goes to check-out. Otherwise only an online
    // local user does, and without a desk nobody counts as one.
    if (localModeState() != 1 && !(m_edges.desk && m_edges.desk->IsOnlineLocalUser(account)))
        return false;
    OnCheckOutRequest(type, account);
    return true;
}

bool CRealNameBase::OnCheckOutRequest(int, const QString& account)
{
    // The account must be the member's own: a part of another account
    // ("123" of "91234") is not.
    const QString online = m_edges.desk ? m_edges.desk->FindOnlineAccount(account) : QString();
    if (!online.isEmpty()) {
        // The list's own spelling is passed on, because the match ignores case and the account
        // received may differ from it.
        if (m_edges.dialogs)
            m_edges.dialogs->OpenCheckOut(online);
    } else {
        OnNewUser(&m_identity);
    }
    return true;
}

// True means that the center did not refuse, not that a member exists: callers must still test
// m_foundMemberId. Both found ids are set anew on every path, so they never stay from an earlier
// person.
bool CRealNameBase::QueryMemberByIdNumber(const QString& account)
{
    if (localModeState() == 1) {
        // No lookup in local mode: no member is known, not the one of an
        // earlier lookup.
        m_foundMemberId = m_foundCardId = 0;
        return true;
    }
    auto c = nomi::center::currentCashier();
    CCheckCardMethod check;
    check.SetSerialNum(account);
    check.SetSerialNumType(1);
    if (c)
        c->IDCheckCard(check);
    // 75: the member is found and waits for an activation.
    if (c && (check.GetStatus() == 0 || check.GetStatus() == 75)) {
        m_foundCardId = unsigned(check.GetCardId());
        m_foundMemberId = unsigned(check.GetMemberId());
        return true;
    }
    // No cashier counts as -1. Statuses -1 and 41 fail without a message box; any other refusal
    // shows the center's text.
    const int status = c ? check.GetStatus() : -1;
    if (status != 41 && status != -1)
        ShowStatusText(check.GetStatusText());
    m_foundMemberId = m_foundCardId = 0;
    return false;
}

// Asks for the balance of the ids left by the last QueryMemberByIdNumber, so that call must come
// first. The answer stays in Member().Balance(), where the activation, the comparison and the card
// replacement read it.
bool CRealNameBase::QueryBalance()
{
    auto c = nomi::center::currentCashier();
    if (!c)
        return false;
    CBalanceNewMethod& balance = Member().Balance();
    balance.SetMemberId(m_foundMemberId);
    balance.SetCardid(m_foundCardId);
    balance.SetRound(0);
    c->BalanceNew(balance);
    if (balance.GetStatus() != 0)
        return false;
    if (m_edges.desk)
        m_edges.desk->ShowNetId(balance.GetText(QStringLiteral("serailNum")));
    return true;
}

bool CRealNameBase::IsBirthdayToday(const CIdentityInfo* identity) const
{
    const CIdNumber number(identity->GetIdNumber());
    if (!number.IsValid())
        return false;
    auto c = nomi::center::currentCashier();
    // Without a cashier the computer's own date is used.
    const QDate today = c ? c->Context().Clock().now().date() : QDate::currentDate();
    return number.IsBirthdayToday(today);
}

// Works on the balance answer already held, so QueryBalance must have run for this member. True
// only when an activation was needed and succeeded; otherwise the balance is spoken and the result
// is false.
bool CRealNameBase::ActivateMember(int memberId)
{
    if (const auto bar = nomi::center::cashierNeighbours().outputBar)
        bar->AddCardRow();
    const CBalanceNewMethod& balance = Member().Balance();
    const int total = balance.GetTotalBalance();
    // The namespace is needed: a bare ActivateMember would call this method again without end.
    if (balance.GetInt(QStringLiteral("needActivation")) == 1 && nomi::center::ActivateMember(memberId)) {
        if (m_edges.desk) {
            m_edges.desk->ReAddMember(memberId, balance);
            m_edges.desk->SpeakActivation(total, IsBirthdayToday(&m_identity));
        }
        return true;
    }
    if (m_edges.desk)
        m_edges.desk->SpeakBalance(total);
    return false;
}

// Activates the member, then opens the dialog chosen by the operation setting. The result is that
// of the activation; whether a dialog opened does not show in it.
bool CRealNameBase::OnOldUser(CIdentityInfo* identity)
{
    Log(QStringLiteral("CRealNameBase::OnOldUser"));
    // Must be read before the activation, which puts the member back into the online list. Read
    // afterwards, a person just activated could count as online and get the check-out dialog
    // instead of the credit dialog.
    const bool online = m_edges.desk && m_edges.desk->IsMemberOnline(identity->m_nMemberId);
    const bool result = ActivateMember(identity->m_nMemberId);
    const bool birthday = IsBirthdayToday(identity);
    auto c = nomi::center::currentCashier();
    const int operation = c ? c->Context().Settings().GetOperationAfterSwipingCard() : 1;
    // Operation 0 stops after the activation: no window comes forward and no account is preset.
    if (operation == 0)
        return result;
    if (m_edges.desk)
        m_edges.desk->BringForward(true);
    const QString account = identity->GetSerialNum();
    Member().SetNetId(account);
    if (!m_edges.dialogs)
        return result;
    // 1 opens the credit dialog. 2 chooses by the member's state, but opens nothing while the main
    // window is disabled. Any other value only brings the window forward and presets the account.
    if (operation == 1) {
        m_edges.dialogs->OpenCredit(account);
    } else if (operation == 2 && (!m_edges.desk || m_edges.desk->MainWindowEnabled())) {
        const CBalanceNewMethod& balance = Member().Balance();
        // A member who was offline gets the credit dialog, with the birthday notice if it applies.
        // Someone already online, or not a member, gets check-out.
        if (balance.IsMember() && !online)
            m_edges.dialogs->OpenMemberCredit(account, birthday ? LoadTextOr(327, QStringLiteral("今天是他生日"))
                                                                : QString());
        else
            m_edges.dialogs->OpenCheckOut(account);
    }
    return result;
}

bool CRealNameBase::OnNewUser(CIdentityInfo* identity)
{
    if (m_edges.desk)
        m_edges.desk->BringForward(false);
    // True only when the dialog was confirmed; without dialogs it is false.
    return m_edges.dialogs && m_edges.dialogs->OpenRegister(*identity);
}

// Compares the last balance answer with m_identity, so both must belong to the same person. One
// difference in name, id number or id type is enough for true; false also covers a setting that is
// off.
bool CRealNameBase::CompareMemberInfo()
{
    auto c = nomi::center::currentCashier();
    if (!c || !c->Context().NetBar().GetGintNoModifyMember())
        return false;
    const CBalanceNewMethod& balance = Member().Balance();
    const bool differs = balance.GetText(QStringLiteral("username")) != m_identity.GetName() ||
                         balance.GetText(QStringLiteral("personalId")) != m_identity.GetIdNumber() ||
                         balance.GetInt(QStringLiteral("idType")) != m_identity.m_nIdType;
    if (!differs)
        return false;
    if (m_edges.dialogs)
        m_edges.dialogs->OpenCompare(m_identity.GetSerialNum(), m_identity, balance);
    return true;
}

// Searches for a member whose personal id equals the presented account, and turns the identity
// into that member. With the card replaced as well, the identity ends up with the presented
// account again.
bool CRealNameBase::AutoMatchMember(CIdentityInfo* identity)
{
    auto c = nomi::center::currentCashier();
    // An account of 14 characters or fewer is not tried as a personal id; one of 15 is.
    if (!c || !c->Context().NetBar().GetGintAutoMatchIdCard() || identity->GetSerialNum().size() <= 14)
        return false;
    CMemberInfoNewMethod info;
    info.SetText(QStringLiteral("PersonalId"), identity->GetSerialNum());
    info.SetUInt(QStringLiteral("Available"), 1);
    c->MemberInfoNew(info);
    if (info.GetStatus() != 0 || info.GetInt(QStringLiteral("memberCount")) <= 0 || info.GetRecordCount() <= 0)
        return false;
    // If several members match, the first record is taken.
    const QString account0 = info.RecordText(0, QStringLiteral("SerailNum"));
    QueryMemberByIdNumber(account0);
    if (m_foundMemberId == 0)
        return false;
    // Kept before the identity's account is overwritten, as ReplaceCard needs the number that was
    // presented.
    const QString presented = identity->GetSerialNum();
    identity->m_nMemberId = int(m_foundMemberId);
    identity->SetSerialNum(account0);
    if (!QueryBalance())
        return false;
    if (ReplaceCard(presented)) {
        identity->SetSerialNum(presented);
        // The found ids and the balance still describe the old card, so both are fetched again
        // under the new account.
        QueryMemberByIdNumber(presented);
        QueryBalance();
    }
    return true;
}

bool CRealNameBase::ReplaceCard(const QString& newAccount)
{
    auto c = nomi::center::currentCashier();
    // Only setting 2 replaces cards. With 1 AutoMatchMember still finds the member, who keeps the
    // old account.
    if (!c || c->Context().NetBar().GetGintAutoMatchIdCard() != 2)
        return false;
    if (!CIdNumber(newAccount).IsValid()) {
        Log(QStringLiteral("PersonalId is not valid!"));
        return false;
    }
    // This lookup supplies the card id of the new account. It uses its own request and leaves the
    // found ids alone.
    CCheckCardMethod check;
    check.SetSerialNum(newAccount);
    c->IDCheckCard(check);
    if (check.GetStatus() != 0)
        return false;
    // The balance must still be that of the matched member, since the replacement takes the
    // person's data from it.
    const CBalanceNewMethod& balance = Member().Balance();
    CCardReplaceMethod replace;
    replace.SetText(QStringLiteral("PersonalId"), balance.GetText(QStringLiteral("personalId")));
    replace.SetText(QStringLiteral("memberName"), balance.GetText(QStringLiteral("memberName")));
    replace.SetUInt(QStringLiteral("openNetbarId"), quint32(balance.GetInt(QStringLiteral("openNetbarId"))));
    replace.SetCardId(quint32(check.GetCardId()));
    replace.SetPassword(c->Context().NetBar().GetAccountPlaceholder());
    c->CardReplace(replace);
    return replace.GetStatus() == 0;
}

// False only when the scan gave no identity. After a scan the result is true even if the center
// refused the person or a dialog was cancelled.
bool CRealNameBase::ScanAndProcess(int kind)
{
    CIdentityInfo identity;
    if (!ScanIdentity(kind, &identity, false))
        return false;
    // A person the center refused is not registered anew.
    if (!QueryMemberByIdNumber(identity.GetSerialNum()))
        return true;
    if (!OpenFoundMember(&identity))
        OnNewUser(&identity);
    return true;
}

bool CRealNameBase::OpenFoundMember(CIdentityInfo* identity)
{
    if (m_foundMemberId == 0)
        return false;
    identity->m_nMemberId = int(m_foundMemberId);
    // Comes before OnOldUser, whose activation and choice of dialog read this answer.
    QueryBalance();
    OnOldUser(identity);
    return true;
}

} // namespace nomi::realname
