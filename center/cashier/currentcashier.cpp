/*
 * Holds who is logged in at this desk and sends the center's commands in his name. Apart from
 * Login, commands are executed through run, which first lets fill add the requested parameters. A
 * result of false means that Execute failed; a non-zero status means that the request was not
 * accepted, so callers must look at both. Login, LoginOffline, OnDuty and OffDuty change the duty
 * state, and several operations bring the member list, the database and local mode in line after a
 * success. m_mutex guards m_state and is released before commands, the database or neighbours are
 * called.
 */
#include "center/cashier/currentcashier.h"

#include "center/cashier/pendingrows.h"

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/cashierops.h"
#include "center/cashier/pendingrows.h"
#include "center/link/centerenv.h"
#include "core/config/cashierconfig.h"
#include "core/crypto/crypto.h"
#include "core/db/dalcontext.h"
#include "core/db/dalsupport.h"
#include "core/db/nomidal.h"
#include "core/db/readcheck.h"
#include "core/netbar/netbarconfig.h"
#include "core/rights/cashierstate.h"
#include "core/rights/operatorrights.h"
#include "core/util/helpers.h"
#include "platform/registry/keystore.h"
#include "platform/toolkit/clock.h"
#include "platform/toolkit/fileversion.h"

#include <QSysInfo>

using nomi::center::cashierNeighbours;
using nomi::center::centerLog;

namespace nomi::center {

// Each accessor takes the object set in the context or, where the pointer is null, the program's
// single instance, so a default context works on the program's own objects.
CNetBarConfig& CashierContext::NetBar() const { return netBar ? *netBar : *CNetBarConfig::GetInstance(); }
CCashierConfig& CashierContext::Settings() const { return settings ? *settings : *CCashierConfig::GetInstance(); }
CNomiDAL& CashierContext::Dal() const { return dal ? *dal : *CNomiDAL::GetInstance(); }
COperatorRights& CashierContext::Rights() const { return rights ? *rights : *COperatorRights::GetInstance(); }
const nomi::platform::Clock& CashierContext::Clock() const { return clock ? *clock : nomi::platform::Clock::system(); }

nomi::platform::Profile& CashierContext::Profile() const
{
    if (profile)
        return *profile;
    static nomi::platform::Profile programProfile;
    return programProfile;
}

namespace {

std::mutex g_closedHookMutex;
const void* g_closedHookOwner = nullptr;
AccountClosedHook g_closedHook;

} // namespace

// Runs the hook under the lock, so that its owner's clearing waits for it.
void TellAccountClosed(int memberId)
{
    // std::mutex is not recursive, so a hook must not set or clear the hook, or report another
    // closed account, from the same thread.
    std::lock_guard lock(g_closedHookMutex);
    if (g_closedHook)
        g_closedHook(memberId);
}

void SetAccountClosedHook(const void* owner, AccountClosedHook hook)
{
    std::lock_guard lock(g_closedHookMutex);
    g_closedHookOwner = owner;
    g_closedHook = std::move(hook);
}

void ClearAccountClosedHook(const void* owner)
{
    std::lock_guard lock(g_closedHookMutex);
    // An owner whose hook was already replaced must not remove its successor's: if A sets, then B
    // sets and A clears, B's hook stays.
    if (g_closedHookOwner != owner)
        return;
    g_closedHookOwner = nullptr;
    g_closedHook = nullptr;
}

QString CashierContext::ProductVersion() const
{
    if (!productVersion.isEmpty())
        return productVersion;
    CFileVersionInfo info;
    info.Create();
    return info.GetProductVersion().replace(QStringLiteral(", "), QStringLiteral("."));
}

} // namespace nomi::center

namespace {

const QString kNetBarInfo = QStringLiteral("NetBarInfo");
const QString kLastTranSection = QStringLiteral("NetBarInfo\\LastTran");

// Sets a parameter of the command's table; a name the table lacks is a
// fault of the tables (a programming error), never silently skipped.
void setParam(CServletMethod& cmd, const char* name, const QString& value)
{
    const QString key = QLatin1String(name);
    if (cmd.Params().FindParam(key) < 0)
        nomi::center::tableFault(QStringLiteral("%1 has no parameter %2").arg(cmd.GetMethodName(), key));
    cmd.SetText(key, value);
}

void setParam(CServletMethod& cmd, const char* name, qint64 value)
{
    setParam(cmd, name, QString::number(value));
}

} // namespace

CCurrentCashier::CCurrentCashier(nomi::center::CashierContext context) : m_context(std::move(context)) {}

CCurrentCashier::~CCurrentCashier() = default;

CCurrentCashier::State CCurrentCashier::snapshot() const
{
    // Copies all fields under one lock, so that values used together, such as the operator and his
    // duty id, come from the same moment; the caller then works on the copy without the lock.
    std::lock_guard lock(m_mutex);
    return m_state;
}

bool CCurrentCashier::IsOnDuty() const
{
    std::lock_guard lock(m_mutex);
    return m_state.loggedIn && m_state.onDuty;
}

bool CCurrentCashier::IsLogin() const
{
    std::lock_guard lock(m_mutex);
    return m_state.loggedIn != 0;
}

QString CCurrentCashier::GetOnDutyTime() const
{
    std::lock_guard lock(m_mutex);
    return m_state.onDutyTime;
}

QString CCurrentCashier::GetOnDutyTimeText() const
{
    const QString compact = GetOnDutyTime();
    return compact.isEmpty() ? QString() : nomi::core::CompactTimeToText(compact);
}

QString CCurrentCashier::GetName() const
{
    std::lock_guard lock(m_mutex);
    return m_state.userId;
}

QString CCurrentCashier::GetPassword() const
{
    std::lock_guard lock(m_mutex);
    return m_state.password;
}

void CCurrentCashier::SetName(const QString& userId)
{
    // Login and LoginOffline take the user id and password from the state, so SetName and
    // SetPassword must come before them.
    std::lock_guard lock(m_mutex);
    m_state.userId = userId;
}

void CCurrentCashier::SetPassword(const QString& password)
{
    std::lock_guard lock(m_mutex);
    m_state.password = password;
}

int CCurrentCashier::GetDutyId() const
{
    // A duty id of 1 does not prove an open shift: OffDuty sets it, and a login answered with 0
    // stores it too. IsOnDuty gives that answer.
    std::lock_guard lock(m_mutex);
    return m_state.dutyId;
}

int CCurrentCashier::GetShiftType() const
{
    std::lock_guard lock(m_mutex);
    return m_state.shiftType;
}

bool CCurrentCashier::IsOwner() const
{
    std::lock_guard lock(m_mutex);
    return m_state.owner != 0;
}

QString CCurrentCashier::GetRights() const
{
    std::lock_guard lock(m_mutex);
    return m_state.rights;
}

QString CCurrentCashier::GetControlOption() const
{
    std::lock_guard lock(m_mutex);
    return m_state.controlOption;
}

bool CCurrentCashier::IsLocalLogin() const
{
    std::lock_guard lock(m_mutex);
    return m_state.localLogin != 0;
}

int CCurrentCashier::GetCashRegisterId() const
{
    return m_context.Settings().GetCashRegisterID();
}

QString CCurrentCashier::nowCompact() const
{
    return nomi::core::GetDateTimeText(m_context.Clock().now(), false);
}

void CCurrentCashier::fill(CServletMethod& cmd, unsigned what) const
{
    // One snapshot serves all the bits. Each bit asked for needs its parameter in the command's
    // table, since setParam reports a missing name as a fault; the order of the bits in the mask
    // does not matter.
    const State s = snapshot();
    if (what & FillOperator)
        setParam(cmd, "operator", s.userId);
    if (what & FillCashRegister)
        setParam(cmd, "cashRegisterId", qint64(GetCashRegisterId()));
    if (what & FillDuty)
        setParam(cmd, "dutyId", qint64(s.dutyId));
    if (what & FillNetBar)
        setParam(cmd, "netBarId", qint64(m_context.NetBar().GetNetBarId()));
    if (what & FillTermTime)
        setParam(cmd, "termTime", nowCompact());
}

bool CCurrentCashier::run(CServletMethod& cmd, unsigned what)
{
    // Filling comes right before the execution, so the parameters show the state at sending and
    // replace a value the caller set under the same name.
    fill(cmd, what);
    return cmd.Execute();
}


void CCurrentCashier::checkOutResume()
{
    const auto local = cashierNeighbours().localMode;
    if (local->HasCheckOutInfo()) {
        // The pending mark is set before the resume is started, so it is already in place when
        // that work runs; with no stored check-out neither happens.
        local->SetCheckOutPending(1);
        local->StartResume(0);
    }
}

void CCurrentCashier::reportTerminalLogout(int memberId)
{
    const auto n = cashierNeighbours();
    QString termId, ip;
    if (n.terminals->FindByMemberId(memberId, termId, ip))
        n.realName->ReportLogout(termId, ip, memberId);
}

void CCurrentCashier::updateCashRegisterRow()
{
    // The row keeps the lower-case MD5 of the password (read back by the
    // local login); the database context hands the cashier to the DAL.
    m_context.Dal().UpdateCashRegister();
}

// ---- Duty row ------------------------------------------------------------------------

bool CCurrentCashier::SaveLastDutyInfo()
{
    const State s = snapshot();
    // Register 3 uses the key "LastDutyInfo-3", so desks sharing a database do not overwrite each
    // other's row; LoadLastDutyInfo must build the same key.
    const QString key = QStringLiteral("LastDutyInfo-%1").arg(GetCashRegisterId());
    CSystemConfigItem item;
    item.SetKeyString(key);
    item.SetKeyName(key);
    item.SetKeyType(QStringLiteral("xxxx"));
    item.SetKeyValue1(s.dutyId);
    item.SetKeyValue2(s.shiftType);
    item.SetKeyValue3(s.onDuty ? s.userId : QString());
    // The user id is stored only while on duty; after OffDuty the row holds an empty one, which
    // tells a reader that no shift was left open.
    item.SetDescription(s.onDutyTime.isEmpty() ? QString() : nomi::core::CompactTimeToText(s.onDutyTime));
    return m_context.Dal().SetSystemConfig(item, 9);
}

bool CCurrentCashier::LoadLastDutyInfo(QString& userId)
{
    CSystemConfigItem item;
    item.SetKeyString(QStringLiteral("LastDutyInfo-%1").arg(GetCashRegisterId()));
    if (!m_context.Dal().GetSystemConfig(item))
        return false;
    // True says that the row was read, and the user id may still be empty; on false it is left as
    // the caller passed it.
    userId = item.GetKeyValue3();
    return true;
}

bool CCurrentCashier::HasRight(const QString& right)
{
    return m_context.Rights().HasRight(right);
}

// ---- Login -------------------------------------------------------------------------------

void CCurrentCashier::copyLoginAnswer(CCashRegisterLoginMethod& login)
{
    CNetBarConfig& cfg = m_context.NetBar();
    const int netBarId = cfg.GetNetBarId();
    {
        std::lock_guard lock(m_mutex);
        m_state.loggedIn = 1;
        m_state.owner = COperatorRights::IsOwnerAccount(m_state.userId, netBarId) ? 1 : 0;
        const int dutyId = login.GetDutyId();
        // A duty id of 0 means logged in without a shift: onDuty becomes 0 and dutyId 1. An answer
        // of 57 gives onDuty 1 and dutyId 57.
        m_state.onDuty = dutyId != 0 ? 1 : 0;
        m_state.dutyId = dutyId != 0 ? dutyId : 1;
        m_state.onDutyTime = login.GetText(QStringLiteral("ondutyTime")).trimmed();
        // A time made up of zeros counts as none: "0000" has 4 zeros in 4 characters and is
        // cleared, while a single other digit keeps the text. An empty text also matches, 0 to 0,
        // and clearing it changes nothing.
        if (m_state.onDutyTime.count(QLatin1Char('0')) == m_state.onDutyTime.size())
            m_state.onDutyTime.clear();
        m_state.shiftType = login.GetInt(QStringLiteral("shiftType"));
    }

    CMemberClassInfoArray classes;
    login.GetClassInfo(classes);
    cfg.SetUserClasses(QList<CMemberClassInfo>(classes.begin(), classes.end()));
    for (const CMemberClassInfo& c : classes) {
        // A failed update is logged by the database layer; the login goes on.
        m_context.Dal().ExecuteSQL(QStringLiteral("update memberclass set className = ?, isMember = ? where classId = ?"),
                                   {c.className, c.isMember, c.classId});
    }

    auto text = [&](const char* name) { return login.GetText(QLatin1String(name)).trimmed(); };
    auto number = [&](const char* name) { return login.GetInt(QLatin1String(name)); };
    cfg.SetSoftwareType(number("SoftwareType"));
    cfg.SetDomainId(number("domainId"));
    cfg.SetMainCenter(text("MainHost"), QString());
    cfg.SetBackupCenter(text("BackupHost"), QString());
    cfg.SetAuditType(number("auditType"));
    cfg.SetAllowNoCardLogin(number("allowNoCardLogin"));
    cfg.SetIncrementHost(text("quesselHost"));
    cfg.SetQuesselResource(text("quesselResource"));
    cfg.SetForeRealName(number("foreRealName"));
    cfg.SetIssueNetBarId(number("issueNetBarId"));
    cfg.SetNoIDCardIn(number("noIDCardIn"));
    cfg.SetQueryHost(text("queryHost"));
    cfg.SetQueryHost2(text("queryHost2"));
    cfg.SetRealNameFrom(number("realNameFrom"));
    cfg.SetReturnOnlyClassId(number("returnOnlyClassId"));
    cfg.SetResourceUpdateInterval(number("updateInterval"));
    cfg.SetStandbyHost(text("standbyHost"));
    cfg.SetBundleTimeUseBalance(number("bundleTimeUseBalance"));
    cfg.SetMustSynchronize(number("mustSynchronize"));
    cfg.SetAllowCreditNegative(number("allowCreditNegative"));
    cfg.ParseRealNameOptions(text("controlOption"));
    cfg.SetAgentName(text("agentName"));
    cfg.SetAgentMobilePhone(text("AgentMobilePhone"));
    cfg.SetAgentRegularTel(text("agentRegularTel"));

    QString rights;
    int owner = 0;
    {
        std::lock_guard lock(m_mutex);
        // The rights are upper-cased and end in a comma: "ab,cd" becomes "AB,CD,", and an empty
        // answer becomes a lone comma.
        m_state.rights = text("userPrivileges").toUpper() + QLatin1Char(',');
        rights = m_state.rights;
        owner = m_state.owner;
    }
    m_context.Rights().SetRights(rights, owner);
}

bool CCurrentCashier::Login(CCashRegisterLoginMethod& login, const QString& operatorName)
{
    // Returns true once Execute succeeds, even for a refused login, so the caller must read the
    // status. A refusal leaves m_state as it was, including the state of an earlier login.
    const State before = snapshot();
    login.SetCashRegisterId(quint32(GetCashRegisterId()));
    login.SetCashRegisterVersion(m_context.ProductVersion());
    login.SetCashRegisterType(1);
    login.SetUserId(before.userId);
    login.SetPassword(before.password);
    if (!login.Execute())
        return false;

    if (login.GetStatus() == 0) {
        // Comes first after a success: the IsOnDuty checks below and the row written by
        // updateCashRegisterRow depend on the state it copies.
        copyLoginAnswer(login);
        const auto n = cashierNeighbours();
        n.localMode->StartBundleTimeLoader();
        m_context.Profile().writeProfileString(kLastTranSection, std::nullopt, std::nullopt);
        SaveOperatorList(operatorName);
        if (IsOnDuty()) {
            checkOutResume();
            n.localMode->StartLocalConsumeThread();
        }
        n.outputBar->LoadAllLists();
        QString rights, control;
        {
            std::lock_guard lock(m_mutex);
            // The rights of this login are kept for local mode, with the control option, and
            // handed to SaveLocalModeAccess once the lock is free; LoginOffline asks for them with
            // LoadLocalModeAccess.
            m_state.localModeRights = m_state.rights;
            m_state.controlOption = login.GetText(QStringLiteral("controlOption")).trimmed();
            m_state.localLogin = 0;
            rights = m_state.localModeRights;
            control = m_state.controlOption;
        }
        n.localMode->SaveLocalModeAccess(rights, control);
        if (IsOnDuty())
            nomi::center::CCashierOps::InitPayCardPlatform();
        // LoginOffline checks the name and password against this row, so a later login without the
        // center can succeed only for the cashier the row holds.
        updateCashRegisterRow();
    }

    // Stands outside the status check, so the address is asked for after a refused login as well,
    // and a failure does not change Login's result.
    fetchPhotoCenterAddress();
    return true;
}

void CCurrentCashier::fetchPhotoCenterAddress()
{
    CGetSystemConfigMethod photo;
    photo.SetKeyName(QStringLiteral("PhotoCenterAddress"));
    if (!GetSystemConfig(photo))
        return;
    if (photo.GetStatus() != 0) {
        centerLog(QStringLiteral("获取图片中心地址失败, reason: %1").arg(photo.GetStatusText()));
        return;
    }
    m_context.Settings().SetPhotoCenterAddress(photo.GetKeyValue3().trimmed());
}

bool CCurrentCashier::LoginOffline(QString* readFailure)
{
    // False with an empty readFailure means that no row exists or that the name or password
    // differs; false with a text means that the row could not be read. The pointer may be null.
    // The text is cleared first so that an old reason does not remain.
    if (readFailure)
        readFailure->clear();
    State s = snapshot();
    const QString digest = nomi::core::MD5Hex(s.password).toLower();
    QString rowPassword, rowName;
    int rowDutyId = 0;
    {
        CADODBConnInfo* conn = nullptr;
        CNomiDAL& dal = m_context.Dal();
        nomi::core::dal::clearLastError();
        // A row that could not be read is not a wrong password: the cashier
        // is told why instead.
        const auto failed = [&] {
            if (readFailure)
                *readFailure = nomi::core::ReadFailureText(nomi::core::FailedRead(dal));
            return false;
        };
        if (!dal.GetDBConnInfo(conn))
            return failed();
        bool read = false;
        bool found = false;
        {
            // The recordset is destroyed at the end of this block, before Release gives up the
            // connection it reads from.
            CADORecordset rs(conn->GetConn());
            read = rs.Open(QStringLiteral("select * from cashregister where ID = ?"), {GetCashRegisterId()});
            if (!read) {
                // Noted while the connection is still held, since failed builds its text after the
                // release.
                nomi::core::dal::noteReadError(conn->GetConn());
            } else if (!rs.IsEOF()) {
                rs.GetFieldValue("password", rowPassword);
                rs.GetFieldValue("Name", rowName);
                rs.GetFieldValue("dutyID", rowDutyId);
                found = true;
            }
        }
        conn->Release();
        // read is tested before found, or a failed query would look like a missing row and pass
        // for a wrong login.
        if (!read)
            return failed();
        if (!found)
            return false;
    }
    // Both comparisons are case-sensitive, which is why the digest is lower-cased above. The name
    // must match too, so the stored password given under another name is refused.
    if (rowPassword != digest || rowName != s.userId)
        return false;

    const int netBarId = m_context.NetBar().GetNetBarId();
    {
        std::lock_guard lock(m_mutex);
        m_state.localLogin = 1;
        // Stores 1 for a row without a duty id, as an online login does. Unlike there, onDuty
        // becomes 1 in either case; the duty time and shift type keep the values they had.
        m_state.dutyId = rowDutyId != 0 ? rowDutyId : 1;
        m_state.loggedIn = 1;
        m_state.owner = COperatorRights::IsOwnerAccount(m_state.userId, netBarId) ? 1 : 0;
        m_state.onDuty = 1;
    }
    const auto n = cashierNeighbours();
    QString rights = s.rights;
    QString control;
    if (n.localMode->LoadLocalModeAccess(rights, control)) {
        std::lock_guard lock(m_mutex);
        m_state.rights = rights;
    }
    if (!control.isEmpty())
        m_context.NetBar().ParseRealNameOptions(control);
    // s dates from before the login, so a fresh snapshot is needed for the owner flag and the
    // loaded rights.
    const State after = snapshot();
    m_context.Rights().SetRights(after.rights, after.owner);
    n.outputBar->LoadAllLists();
    return true;
}

void CCurrentCashier::SaveOperatorList(const QString& name)
{
    nomi::platform::Profile& profile = m_context.Profile();
    // The last operator is written at each call, the list only when the stored one is empty; an
    // existing list is not extended here.
    profile.writeProfileString(kNetBarInfo, QStringLiteral("LastOperator"), name);
    const QString list = profile.getProfileString(kNetBarInfo, QStringLiteral("Operators")).trimmed();
    if (!list.isEmpty())
        return;
    QStringList userIds;
    // Nothing is kept of a list that could not be read (nor of none): the
    // next login tries again.
    if (!m_context.Dal().GetOperatorRecord(userIds))
        return;
    QString rebuilt;
    // Each id is followed by a bar, the last one too: A and B give "A|B|".
    for (const QString& id : userIds)
        rebuilt += id + QLatin1Char('|');
    profile.writeProfileString(kNetBarInfo, QStringLiteral("Operators"), rebuilt);
}

// ---- Duty --------------------------------------------------------------------------------

bool CCurrentCashier::OnDuty(COnDutyMethod& cmd)
{
    if (!run(cmd, FillCashRegister | FillOperator))
        return false;
    if (cmd.GetStatus() != 0)
        return true;
    {
        // Must precede the steps below: SaveLastDutyInfo stores the user id only when onDuty is
        // set, and it takes the new duty id and time from the state.
        std::lock_guard lock(m_mutex);
        m_state.onDuty = 1;
        m_state.dutyId = cmd.GetDutyId();
        m_state.onDutyTime = cmd.GetOnDutyTime().trimmed();
        m_state.shiftType = int(cmd.GetShiftName());
    }
    SaveLastDutyInfo();
    const auto n = cashierNeighbours();
    checkOutResume();
    n.localMode->StartLocalConsumeThread();
    n.outputBar->LoadAllLists();
    updateCashRegisterRow();
    nomi::center::CCashierOps::InitPayCardPlatform();
    return true;
}

bool CCurrentCashier::OffDuty(COffDutyMethod& cmd)
{
    // The request must carry the duty id of the shift being closed, so the state is reset only
    // after the answer; a refusal leaves the shift open.
    if (!run(cmd, FillDuty | FillCashRegister | FillOperator))
        return false;
    if (cmd.GetStatus() != 0)
        return true;
    {
        // Ends the login and the shift but leaves the user id, password, rights and owner flag, so
        // GetName still answers while IsLogin and IsOnDuty turn false.
        std::lock_guard lock(m_mutex);
        m_state.loggedIn = 0;
        m_state.dutyId = 1;
        m_state.onDuty = 0;
        m_state.shiftType = 0;
        m_state.onDutyTime.clear();
    }
    SaveLastDutyInfo();
    cashierNeighbours().outputBar->DeleteListFiles();
    nomi::center::CCashierOps::TerminatePayCardPlatform();
    return true;
}

// ---- Member and money operations -------------------------------------------------------------

bool CCurrentCashier::RegisterNew(CRegisterNewMethod& cmd)
{
    setParam(cmd, "accountNetbarId", qint64(m_context.NetBar().GetIssueNetBarId()));
    setParam(cmd, "auditType", qint64(m_context.NetBar().GetAuditType()));
    if (!run(cmd, FillDuty | FillOperator | FillCashRegister))
        return false;
    if (cmd.GetStatus() != 0)
        return true;
    cmd.SaveLastTran();
    checkOutResume();
    return true;
}

bool CCurrentCashier::Credit(CCreditMethod& cmd)
{
    if (!run(cmd, FillDuty | FillOperator | FillCashRegister))
        return false;
    if (cmd.GetStatus() != 0)
        return true;
    cmd.SaveLastTran();
    // The member list is adjusted once the center has accepted the credit, with the amount and the
    // present as separate figures; a refused credit must not reach it.
    cashierNeighbours().members->UpdateBalance(cmd.GetMemberId(), cmd.GetAmount(),
                                               cmd.GetInt(QStringLiteral("creditPresent")), 0);
    checkOutResume();
    return true;
}

bool CCurrentCashier::MemberInfoNew(CMemberInfoNewMethod& cmd) { return run(cmd, 0); }

bool CCurrentCashier::Deregister(CDeregisterMethod& cmd)
{
    if (!run(cmd, FillDuty | FillCashRegister | FillOperator))
        return false;
    if (cmd.GetStatus() != 0)
        return true;
    cmd.SaveLastTran();
    const int memberId = cmd.GetParam(QStringLiteral("memberId")).toInt();
    // Return mode 2 leaves the member in the list and does not tell the account-closed hook; in
    // the other modes he is removed and the hook is told. The terminal's logout is reported either
    // way.
    if (cmd.GetReturnMode() != 2) {
        cashierNeighbours().members->RemoveMember(memberId);
        nomi::center::TellAccountClosed(memberId);
    }
    reportTerminalLogout(memberId);
    return true;
}

bool CCurrentCashier::BalanceNew(CBalanceNewMethod& cmd)
{
    const auto members = cashierNeighbours().members;
    const int memberId = int(cmd.GetMemberIdSet());
    CActiveMemberRecord member;
    const bool listed = members->FindByMemberId(memberId, member);
    // A member counts as online when he is listed with status 1, has a valid update time, and that
    // time is at most 600 seconds old. Updated at 12:00:00, he counts up to and including 12:10:00
    // and no longer at 12:10:01.
    const QDateTime now = m_context.Clock().now();
    const bool online = listed && member.status == 1 && member.updateTime.isValid() &&
                        member.updateTime.addSecs(600) >= now;
    cmd.SetOnlineInFact(online ? 1 : 0);
    if (!run(cmd, 0))
        return false;
    if (cmd.GetStatus() != 0)
        return true;

    if (listed) {
        // On the member as the list holds it after the request: a member
        // checked out meanwhile stays out.
        const int classId = cmd.GetInt(QStringLiteral("userClass"));
        const QString className = m_context.NetBar().GetUserClassName(classId);
        const int balance = cmd.GetTotalBalance();
        const bool still = members->UpdateIfPresent(
            memberId,
            [&](CActiveMemberRecord& m) {
                m.userClassId = classId;
                m.userClassName = className;
                m.lastRemainAmount = balance;
            },
            false);
        if (still)
            members->RefreshGrid();
        else
            centerLog(QStringLiteral("BalanceNew: MemberID=%1 is no longer online").arg(memberId));
    }
    // The row is built from the answer whether or not the member is listed, and the outcome of
    // storing it does not change the result.
    CMemberBalanceInfo row;
    row.memberId = memberId;
    auto text = [&](const char* name) { return cmd.GetText(QLatin1String(name)).trimmed(); };
    auto number = [&](const char* name) { return cmd.GetInt(QLatin1String(name)); };
    row.openNetbarId = number("openNetbarId");
    row.idType = number("idType");
    row.personalId = text("personalId");
    row.accountNetBarId = number("accountNetBarId");
    row.serailNum = text("serailNum");
    row.userClass = number("userClass");
    row.sex = number("sex");
    row.username = text("username");
    row.memberName = text("memberName");
    row.isMember = cmd.IsMember() ? 1 : 0;
    row.allowReturn = number("allowReturn");
    row.disallowLogout = number("disallowLogout");
    // On the clock the database's rows are stamped by, so that the row is
    // compared with the ones other operations wrote.
    row.answeredAt = nomi::core::dalContext()->GetNowText();
    nomi::center::CPendingRows::StoreMember(row);
    return true;
}

// The operations on one line have no follow-up here: true means that the command executed, and the
// caller must still read its status. Those passing 0 fill nothing, so the caller must have set the
// parameters the command needs.
bool CCurrentCashier::IDCheckCard(CCheckCardMethod& cmd) { return run(cmd, FillOperator); }
bool CCurrentCashier::ResetPwd(CResetPwdMethod& cmd) { return run(cmd, FillOperator); }
bool CCurrentCashier::Activation(CActivationMethod& cmd) { return run(cmd, 0); }

bool CCurrentCashier::ShiftTotal(CShiftTotalMethod& cmd)
{
    setParam(cmd, "needBalance", qint64(m_context.Settings().GetDynamicReserve()));
    return run(cmd, FillDuty | FillOperator);
}

bool CCurrentCashier::CreditReverse(CCreditReverseMethod& cmd)
{
    return run(cmd, FillOperator | FillCashRegister | FillDuty);
}

bool CCurrentCashier::Checkout2(CCheckout2Method& cmd)
{
    if (!run(cmd, FillOperator))
        return false;
    if (cmd.GetStatus() != 0)
        return true;
    // Reached for status 0 alone, so a refused check-out leaves the member in the list and his
    // last-user row in place. Unlike Deregister, this tells no account-closed hook and saves no
    // last transaction.
    const int memberId = int(cmd.GetMemberIdSet());
    cashierNeighbours().members->RemoveMember(memberId);
    m_context.Dal().DeleteLastUserInfo(memberId);
    reportTerminalLogout(memberId);
    return true;
}

bool CCurrentCashier::ModifyMemberNew(CModifyMemberNewMethod& cmd) { return run(cmd, FillOperator); }

bool CCurrentCashier::BundleTimeList(CBundleTimeListMethod& cmd)
{
    setParam(cmd, "position", qint64(0));
    return run(cmd, FillOperator);
}

bool CCurrentCashier::BundleTimeAction(CBundleTimeActionMethod& cmd) { return run(cmd, 0); }

bool CCurrentCashier::NewBundleTime(CNewBundleTimeMethod& cmd)
{
    return run(cmd, FillOperator | FillDuty | FillCashRegister | FillNetBar);
}

bool CCurrentCashier::CancelBundleTime(CCancelBundleTimeMethod& cmd) { return run(cmd, FillOperator | FillNetBar); }

bool CCurrentCashier::CardReplace(CCardReplaceMethod& cmd)
{
    return run(cmd, FillOperator | FillCashRegister | FillDuty);
}

bool CCurrentCashier::ShiftCredit(CShiftCreditMethod& cmd) { return run(cmd, FillOperator | FillDuty); }

bool CCurrentCashier::ConsumeList(CConsumeListMethod& cmd)
{
    setParam(cmd, "needBusinessName", qint64(2));
    return run(cmd, FillOperator);
}

bool CCurrentCashier::TermConsume(CTermConsumeMethod& cmd) { return run(cmd, FillOperator); }
bool CCurrentCashier::Upgrade(CUpgradeMethod& cmd) { return run(cmd, FillOperator); }

bool CCurrentCashier::CardCreditNew(CCardCreditNewMethod& cmd)
{
    setParam(cmd, "businessType", qint64(0));
    return run(cmd, FillOperator | FillCashRegister | FillDuty);
}

bool CCurrentCashier::StoreQuantity(CStoreQuantityMethod& cmd)
{
    setParam(cmd, "storeId", qint64(m_context.Settings().GetStoreID()));
    return run(cmd, FillOperator);
}

bool CCurrentCashier::Retail(CRetailBase& cmd)
{
    // Commands derived from CRetailBase share this path, and RetailOnline comes through here too.
    // termTime is stamped at the sending, by the context's clock.
    setParam(cmd, "storeId", qint64(m_context.Settings().GetStoreID()));
    return run(cmd, FillCashRegister | FillDuty | FillOperator | FillTermTime);
}

bool CCurrentCashier::RetailOnline(CRetailOnlineMethod& cmd) { return Retail(cmd); }

bool CCurrentCashier::UsePoint(CUsePointMethod& cmd)
{
    setParam(cmd, "businessType", qint64(0));
    return run(cmd, FillNetBar | FillOperator);
}

bool CCurrentCashier::LocalMode()
{
    // The command is local to the method, so the caller cannot see a refusal by the center: the
    // result tells only whether the command executed.
    CLocalModeMethod cmd;
    const QString userId = GetName();
    setParam(cmd, "operationType", qint64(2));
    // With no user id set, the name "admin" is sent, so the operator parameter is not empty.
    setParam(cmd, "operator", userId.isEmpty() ? QStringLiteral("admin") : userId);
    setParam(cmd, "lastOperationTime", nowCompact());
    return run(cmd, 0);
}

bool CCurrentCashier::IDMergeMember(CMergeMemberMethod& cmd)
{
    return run(cmd, FillOperator | FillCashRegister | FillDuty | FillNetBar);
}

bool CCurrentCashier::AssetStatus()
{
    CAssetStatusMethod cmd;
    cmd.SetTermId(QSysInfo::machineHostName());
    cmd.SetAssetId(quint32(m_context.NetBar().GetICControlVerID()));
    cmd.SetAssetStatus(m_context.ProductVersion());
    return run(cmd, 0);
}

bool CCurrentCashier::StoreIn(CStoreInMethod& cmd) { return run(cmd, FillDuty | FillCashRegister | FillOperator); }
bool CCurrentCashier::BundleTime2(CBundleTime2Method& cmd) { return run(cmd, FillOperator); }
bool CCurrentCashier::BundleTimeList2(CBundleTimeList2Method& cmd) { return run(cmd, FillOperator); }
bool CCurrentCashier::ShiftList(CShiftListMethod& cmd) { return run(cmd, FillOperator); }
bool CCurrentCashier::DetailData(CDetailDataMethod& cmd) { return run(cmd, 0); }

bool CCurrentCashier::CreditDirect(CCreditDirectMethod& cmd)
{
    // Credit updates the member list and resumes stored check-outs after a success; this does
    // neither, so a caller who needs them must see to it himself.
    return run(cmd, FillCashRegister | FillDuty | FillOperator | FillTermTime);
}

bool CCurrentCashier::ThirdPartPayList(CThirdPartPayListMethod& cmd) { return run(cmd, FillOperator); }
bool CCurrentCashier::LocalConsume(CLocalConsumeMethod& cmd) { return run(cmd, 0); }
bool CCurrentCashier::NetBarRoom(CNetBarRoomMethod& cmd) { return run(cmd, FillOperator); }

bool CCurrentCashier::RoomCheckin(CRoomCheckinMethod& cmd)
{
    return run(cmd, FillOperator | FillDuty | FillCashRegister);
}

bool CCurrentCashier::RoomCheckout(CRoomCheckoutMethod& cmd)
{
    return run(cmd, FillOperator | FillDuty | FillCashRegister);
}

bool CCurrentCashier::GetSystemConfig(CGetSystemConfigMethod& cmd) { return run(cmd, 0); }

// ---- The program's cashier -------------------------------------------------------------------

namespace nomi::center {

namespace {
std::mutex g_cashierMutex;
std::shared_ptr<CCurrentCashier>& cashierSlot()
{
    static std::shared_ptr<CCurrentCashier> cashier;
    return cashier;
}
} // namespace

std::shared_ptr<CCurrentCashier> currentCashier()
{
    std::lock_guard lock(g_cashierMutex);
    auto& slot = cashierSlot();
    // Made on demand with a default context, so it works on the program's single instances; the
    // lock keeps two first callers from creating one each.
    if (!slot)
        slot = std::make_shared<CCurrentCashier>();
    return slot;
}

void setCurrentCashier(std::shared_ptr<CCurrentCashier> cashier)
{
    std::lock_guard lock(g_cashierMutex);
    // Those who hold the former cashier keep it alive and go on using it. Setting null makes the
    // next currentCashier call create a new one.
    cashierSlot() = std::move(cashier);
}

} // namespace nomi::center
