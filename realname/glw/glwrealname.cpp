/*
 * Takes people announced from the GLW side, through a profile hand-off or fixed-offset records, to
 * check-in, check-out or registration, and posts card commands to the GLW windows. The routes
 * share m_identity: it is filled first, QueryMemberByIdNumber then leaves its result in
 * m_foundMemberId, and that id is copied into the identity before the code branches on it. Where a
 * check-in must wait for the current message to end, PostDeferredUser posts a window message and
 * OnDeferredUser later works on the same m_identity. Balance fields are read from Member(), which
 * QueryBalance refreshes.
 */
#include "realname/glw/glwrealname.h"

#include "center/cashier/cashierhelpers.h"
#include "center/cashier/cashierneighbours.h"
#include "center/cashier/currentcashier.h"
#include "core/log/logmask.h"
#include "core/netbar/netbarconfig.h"
#include "platform/registry/keystore.h"
#include "platform/text/codepage.h"
#include "platform/toolkit/clock.h"
#include "platform/winmsg/winmsg.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <cstring>

namespace nomi::realname {

namespace {

// An 8-bit text field that ends at its first zero byte or at its end.
QString field(const char* record, int offset, int width)
{
    // The search for the zero stays within width, so a field filled to its last byte is taken
    // whole and the next field is not read. A zero in the first byte gives an empty text.
    const char* start = record + offset;
    const void* zero = std::memchr(start, 0, size_t(width));
    const int length = zero ? int(static_cast<const char*>(zero) - start) : width;
    return nomi::platform::fromAnsi(QByteArray(start, length));
}

// Reads a little-endian number byte by byte, because the record offsets used here (75 and 178) are
// not multiples of four. The bytes are taken as unsigned so that one above 7F does not spread its
// sign: 6F 00 00 00 gives 111.
int int32At(const char* record, int offset)
{
    const auto* b = reinterpret_cast<const unsigned char*>(record + offset);
    return int(quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24);
}

// Gives 0 when there is no local mode neighbour, so a caller that tests for 1 treats that as local
// mode being off.
int localModeState()
{
    const auto n = nomi::center::cashierNeighbours();
    return n.localMode ? n.localMode->GetLocalModeState() : 0;
}

// Prefers the cashier's clock, so the refund check in OnCloseUser follows the same time as the
// cashier context; the system time serves only when there is no current cashier.
QDateTime now()
{
    auto c = nomi::center::currentCashier();
    return c ? c->Context().Clock().now() : QDateTime::currentDateTime();
}

// The default password question. No is the preselected button, so a hasty Enter keeps the center
// password.
bool askOnGuiThread(const QString& account)
{
    // A message box needs a widget application and its GUI thread. Without them nobody can be
    // asked, and the answer counts as No.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
        QThread::currentThread() != QCoreApplication::instance()->thread())
        return false;
    return QMessageBox::question(nullptr, QString(),
                                 QStringLiteral("账号 %1 的密码与过滤王的密码不同，是否改为过滤王的密码？").arg(account),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

} // namespace

// Codes outside the table become 99. A hand-off without a certificate type is read as 111 by
// ReadNewUser and so becomes 11.
int MapCertificateType(int code)
{
    switch (code) {
    case 111: return 11;
    case 113: return 93;
    case 114: return 90;
    case 123: return 91;
    case 233: return 92;
    case 335: return 20;
    case 414: return 94;
    case 511: return 95;
    case 516: return 96;
    default: return 99;
    }
}

CGLWRealName::CGLWRealName() : m_askPassword(askOnGuiThread)
{
    Log(QStringLiteral("CGLWRealName"));
}

// A hook in Edges() takes precedence over the cashier; with neither a hook nor a cashier the
// answer is off duty.
bool CGLWRealName::OnDuty() const
{
    if (Edges().onDuty)
        return Edges().onDuty();
    auto c = nomi::center::currentCashier();
    return c && c->IsOnDuty();
}

bool CGLWRealName::Open()
{
    CRealNameBase::Open();
    StartHelperPrograms();
    return true;
}

// Posts instead of calling, so the handler that is running can finish and answer its sender before
// the check-in starts. m_identity must be complete by then, as the message carries no data.
// Without a desk or a main window nothing is posted.
void CGLWRealName::PostDeferredUser()
{
    const uint32_t window = Edges().desk ? Edges().desk->MainWindowHandle() : 0;
    if (window)
        nomi::platform::PostMessage(nomi::platform::HWND(window), kDeferredUserMessage, 0, 0);
}

// Fills the target from the profile section. The account is the one required entry: without it the
// target is left untouched and the answer is false. An empty name is allowed, since OnRealNameMsg
// takes it as a request to close.
bool CGLWRealName::ReadNewUser(CIdentityInfo* target)
{
    nomi::platform::Profile profile;
    const QString account = profile.getProfileString(kGlwHandOffSection, QStringLiteral("IDNo")).trimmed();
    if (account.isEmpty())
        return false;
    target->SetSerialNum(account);
    // Spaces inside the name are removed as well as those around it, so a name of blanks alone
    // ends up empty and counts as a close request.
    QString name = profile.getProfileString(kGlwHandOffSection, QStringLiteral("Name")).trimmed();
    name.remove(QLatin1Char(' '));
    target->SetName(name);
    target->SetIdNumber(profile.getProfileString(kGlwHandOffSection, QStringLiteral("CertificateID")));
    target->SetPassword(profile.getProfileString(kGlwHandOffSection, QStringLiteral("Password")));
    target->m_nIdType =
        MapCertificateType(profile.getProfileInt(kGlwHandOffSection, QStringLiteral("CertificateType"), 111));
    target->m_nKind = 1;
    // The key stays (the GLW writer keeps it); its password does not.
    if (target->m_bPending)
        profile.writeProfileString(kGlwHandOffSection, QStringLiteral("Password"), std::nullopt);
    else
        target->m_bPending = 1;
    return true;
}

// Returns 0 when the base answers -1 and 1 for other types than 0. A hand-off of type 0 is sorted
// in a fixed order: local mode, online local user, then the member query, whose outcome decides
// between opening and closing.
int CGLWRealName::OnRealNameMsg(int type, const void* data, int extra)
{
    if (CRealNameBase::OnRealNameMsg(type, data, extra) == -1)
        return 0;
    if (type != 0)
        return 1;
    Log(QStringLiteral("CGLWRealName::OnRealNameMsg"));
    if (!ReadNewUser(&m_identity)) {
        Log(QStringLiteral("ReadUserInfo Error!"));
        return 0;
    }
    const QString account = m_identity.GetSerialNum();
    // In local mode the account goes straight to check-out, ahead of the member query below.
    if (localModeState() == 1) {
        OnCheckOutRequest(0, account);
        return 0;
    }
    // A local user who is already online is checked out by a repeated hand-off. The account must
    // be found first, because the second test works on the online entry and not on the account.
    if (Edges().desk && !Edges().desk->FindOnlineAccount(account).isEmpty() &&
        Edges().desk->IsOnlineLocalUser(Edges().desk->FindOnlineAccount(account))) {
        OnCheckOutRequest(0, account);
        return 0;
    }
    if (!QueryMemberByIdNumber(account))
        return 0;
    // The id is stored before the branch because both OnOpenUser and OnCloseUser choose their path
    // by whether it is 0.
    m_identity.m_nMemberId = int(m_foundMemberId);
    return m_identity.GetName().isEmpty() ? OnCloseUser(&m_identity) : OnOpenUser(&m_identity);
}

// Three ways lead on: a known member id, a member found by AutoMatchMember, or a new registration.
// The first two end in OnOldUser, the last in OnNewUser, and each result is turned into 1 or 0.
int CGLWRealName::OnOpenUser(CIdentityInfo* identity)
{
    Log(QStringLiteral("CGLWRealName::OnOpenUser"));
    int result = 0;
    if (identity->m_nMemberId != 0) {
        // The balance must belong to this member before CheckPassword compares against it, so it
        // is loaded again when another member is held.
        if (unsigned(identity->m_nMemberId) != Member().MemberId())
            QueryBalance();
        CheckPassword(identity);
        // A true answer from CompareMemberInfo calls for a fresh balance before OnOldUser runs.
        if (CompareMemberInfo())
            QueryBalance();
        result = OnOldUser(identity) ? 1 : 0;
        Log(QStringLiteral("OnOpenUser Active return %1").arg(result));
    } else if (AutoMatchMember(identity)) {
        result = OnOldUser(identity) ? 1 : 0;
        Log(QStringLiteral("OnOpenUser Active return %1").arg(result));
    } else {
        result = OnNewUser(identity) ? 1 : 0;
        Log(QStringLiteral("OnOpenUser Register return %1").arg(result));
    }
    return result;
}

// True means there was nothing to settle: the check is off, the hand-off has no password, or both
// agree. False covers both a kept and a replaced password; OnOpenUser goes on in either case.
bool CGLWRealName::CheckPassword(CIdentityInfo* identity)
{
    auto c = nomi::center::currentCashier();
    // The comparison runs only from setting 2 upwards; with 0 or 1, or without a cashier, the
    // center password is left alone.
    if (!c || c->Context().NetBar().GetGintGlwPassword() < 2)
        return true;
    if (identity->GetPassword().isEmpty()) {
        Log(QStringLiteral("过滤王密码为空，请检查实名密码设置是否正确！"));
        return true;
    }
    const CBalanceNewMethod& balance = Member().Balance();
    if (balance.GetMemberPwd() == identity->GetPassword())
        return true;
    // The center password is replaced only when the cashier agrees.
    const QString account = identity->GetSerialNum();
    // A missing question function counts as No, so the password is never replaced without an
    // explicit Yes.
    const bool yes = m_askPassword && m_askPassword(account);
    Log(QStringLiteral("GLW password differs for %1: %2").arg(nomi::core::cutIdNumber(account), yes ? QStringLiteral("reset") : QStringLiteral("kept")));
    if (!yes)
        return false;
    CResetPwdMethod reset;
    reset.SetMemberId(quint32(identity->m_nMemberId));
    reset.SetPassword(identity->GetPassword());
    // personalId comes from the loaded balance and not from the identity, which is another reason
    // for the member's balance to be current here.
    reset.SetText(QStringLiteral("personalId"), balance.GetText(QStringLiteral("personalId")));
    c->ResetPwd(reset);
    return false;
}

// Returns 1 only when a deferred check-in was requested; each earlier exit gives 0.
int CGLWRealName::OnCloseUser(CIdentityInfo* identity)
{
    Log(QStringLiteral("CGLWRealName::OnCloseUser"));
    CBalanceNewMethod& balance = Member().Balance();
    if (identity->m_nMemberId != 0) {
        if (!QueryBalance())
            return 0;
        // An automatic refund that succeeds ends the matter. If the refund is not allowed or the
        // de-registration fails, the member goes on to the activation test.
        if (nomi::center::CanAutoRefund(balance, now()) && nomi::center::CDeregisterHelpper::DeregisterUser(balance))
            return 0;
        if (balance.GetInt(QStringLiteral("needActivation")) != 0)
            return 0;
        Log(QStringLiteral("不往过滤王激活！"));
    } else {
        if (!AutoMatchMember(identity))
            return 0;
        if (balance.GetInt(QStringLiteral("needActivation")) != 0)
            return 0;
    }
    PostDeferredUser();
    return 1;
}

// Runs after the message that posted it and uses whatever m_identity holds then; with member id 0
// it does nothing.
int CGLWRealName::OnDeferredUser(int, int, int)
{
    if (m_identity.m_nMemberId != 0)
        OnOldUser(&m_identity);
    return 0;
}

// The fields lie back to back: account 9 to 43, id number 44 to 74, certificate code 75 to 78,
// password 79 to 113, then the name up to the record's end. A changed width therefore moves each
// offset after it.
int CGLWRealName::OnDataMessage101(const char* record)
{
    m_identity.SetSerialNum(field(record, 9, 35));
    m_identity.SetIdNumber(field(record, 44, 31));
    m_identity.m_nIdType = MapCertificateType(int32At(record, 75));
    m_identity.SetPassword(field(record, 79, 35));
    m_identity.SetName(field(record, 114, kRealNameRecordSize - 114));
    m_identity.m_nKind = 1;
    // Clears the id of the person handled before, so a failed query cannot leave the new record
    // tied to the former member.
    m_identity.m_nMemberId = 0;
    // A failed query ends here with 0. An unknown person is a different case: the query succeeds
    // with id 0 and leads to registration.
    if (!QueryMemberByIdNumber(m_identity.GetSerialNum()))
        return 0;
    m_identity.m_nMemberId = int(m_foundMemberId);
    if (m_foundMemberId == 0) {
        // The sender is not kept waiting while the register dialog is open.
        nomi::platform::ReplyMessage(0);
        OnNewUser(&m_identity);
        return 0;
    }
    int answer = 0;
    if (QueryBalance()) {
        const CBalanceNewMethod& balance = Member().Balance();
        if (balance.GetInt(QStringLiteral("Online")) == 1)
            answer = 2;
        else if (balance.GetInt(QStringLiteral("needActivation")) == 0)
            answer = 1;
        // The sender gets its answer before the check-in is even posted, so it does not wait for
        // what follows.
        nomi::platform::ReplyMessage(answer);
        PostDeferredUser();
    }
    nomi::platform::ReplyMessage(answer);
    return answer;
}

// Flag 1 checks the member out at once; another flag only asks whether a check-in may follow,
// giving 2 for no member or one needing activation, else 1. The fields adjoin: account from 9,
// terminal from 146, address from 162, flag at 178.
int CGLWRealName::OnDataMessage102(const char* record)
{
    const QString account = field(record, 9, 137);
    const QString termId = field(record, 146, 16);
    const QString ip = field(record, 162, 16);
    const int flag = int32At(record, 178);
    Log(QStringLiteral("CRealNameBase::OnForceCheckOut %1,%2,%3,%4")
            .arg(nomi::core::cutIdNumber(account), termId, ip)
            .arg(flag));
    m_identity.SetSerialNum(account);
    if (!QueryMemberByIdNumber(account))
        return 0;
    m_identity.m_nMemberId = int(m_foundMemberId);
    if (flag == 1) {
        QString onTerm, onIp;
        const auto terminals = nomi::center::cashierNeighbours().terminals;
        const auto& send = Edges().forceCheckOut;
        // The terminal is told to check out only if the member is found on it and either its name
        // or its address matches the record. The center's checkout below does not depend on this
        // match.
        if (terminals && terminals->FindByMemberId(m_identity.m_nMemberId, onTerm, onIp) &&
            (onTerm.compare(termId, Qt::CaseInsensitive) == 0 || onIp.compare(ip, Qt::CaseInsensitive) == 0) &&
            send)
            send(onTerm, onIp, QStringLiteral("系统错误，请联系技术支持人员"));
        if (auto c = nomi::center::currentCashier()) {
            CCheckout2Method checkout;
            checkout.SetMemberId(quint32(m_identity.m_nMemberId));
            checkout.SetUInt(QStringLiteral("safeLogout"), 0);
            c->Checkout2(checkout);
        }
        return 1;
    }
    if (m_identity.m_nMemberId == 0)
        return 2;
    QueryBalance();
    if (Member().Balance().GetInt(QStringLiteral("needActivation")) != 0)
        return 2;
    Log(QStringLiteral("不往过滤王激活！"));
    PostDeferredUser();
    return 1;
}

// Accepts codes 1 to 4 and only on duty; 0 stands for a refused code as well as for a command that
// could not be posted.
int CGLWRealName::InvokeRealName(int code, const void*, int)
{
    if (!OnDuty())
        return 0;
    Log(QStringLiteral("InvokeRealName: nMsgType = %1").arg(code));
    if (code >= 1 && code <= 4)
        return SendConsoleCommand(code) ? 1 : 0;
    return 0;
}

// The command goes to the MessageForm window if there is one; the console is then only brought to
// the front, and its absence does not stop the command. Otherwise the pre-open list window is the
// target, and without that the cashier sees a status text.
bool CGLWRealName::SendConsoleCommand(int code)
{
    using namespace nomi::platform;
    HWND target = FindWindowByTitle(QStringLiteral("MessageForm"));
    if (target) {
        if (const HWND console = FindWindowByTitle(QStringLiteral("控制台6"))) {
            ShowWindow(console, SW_SHOWMAXIMIZED);
            SetForegroundWindow(console);
        }
    } else {
        target = FindWindow(QStringLiteral("TFrmPrepareOpenUser"), QStringLiteral("预开户列表"));
        if (!target || !IsWindow(target)) {
            ShowStatusText(QStringLiteral("找不到过滤王控制台！"));
            return false;
        }
    }
    return PostMessage(target, kGlwCommandMessage, WPARAM(code), 0);
}

} // namespace nomi::realname
