#pragma once
// CCurrentCashier: the cashier who is logged in at this cash register. Every
// center request that needs the cashier's data goes through one of its
// operations: the caller builds the command and fills the member and money
// parameters, the operation adds the operator (the cashier's user id), this
// cash register's number, the duty id and, where the command wants it, the
// café id, runs Execute, and on success updates the local state. Commands
// never read the cashier themselves.
//
// It also performs the login against the center (whose answer fills the
// net-bar configuration, the rights and the member classes) and the local
// login against table cashregister while the center is unreachable.
//
// Thread-safe: login, duty start and duty end run on the UI thread while
// the workers that send requests read the user id, the duty id and the
// flags; the state is kept under a lock and read as copies.

#include "center/commands/commands.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class CCashierConfig;
class CNetBarConfig;
class CNomiDAL;
class COperatorRights;

namespace nomi::platform {
class Clock;
class Profile;
} // namespace nomi::platform

namespace nomi::center {

// The objects the cashier reads and writes. Null members are the program's
// own objects (taken at each use).
struct CashierContext {
    CNetBarConfig* netBar = nullptr;
    CCashierConfig* settings = nullptr;
    CNomiDAL* dal = nullptr;
    COperatorRights* rights = nullptr;
    const nomi::platform::Clock* clock = nullptr;
    std::shared_ptr<nomi::platform::Profile> profile; // null: the program's profile
    QString productVersion;                           // empty: the program's

    CNetBarConfig& NetBar() const;
    CCashierConfig& Settings() const;
    CNomiDAL& Dal() const;
    COperatorRights& Rights() const;
    const nomi::platform::Clock& Clock() const;
    nomi::platform::Profile& Profile() const;
    QString ProductVersion() const;
};

} // namespace nomi::center

class CCurrentCashier {
public:
    explicit CCurrentCashier(nomi::center::CashierContext context = {});
    virtual ~CCurrentCashier();

    CCurrentCashier(const CCurrentCashier&) = delete;
    CCurrentCashier& operator=(const CCurrentCashier&) = delete;

    const nomi::center::CashierContext& Context() const { return m_context; }

    // ---- State ----
    bool IsOnDuty() const;
    bool IsLogin() const;
    QString GetOnDutyTimeText() const;
    QString GetOnDutyTime() const;
    QString GetName() const;
    QString GetPassword() const;
    // The login dialog stores what was typed before Login / LoginOffline.
    void SetName(const QString& userId);
    void SetPassword(const QString& password);
    int GetDutyId() const;
    int GetShiftType() const;
    bool IsOwner() const;
    QString GetRights() const;
    QString GetControlOption() const;
    bool IsLocalLogin() const;
    int GetCashRegisterId() const;

    // In local mode: the cashier's name and password against the register's
    // row in the café database. False for a wrong name or password; where
    // the row could not be read, `readFailure` (when given) says why, in the
    // desk's words, and stays empty otherwise.
    bool LoginOffline(QString* readFailure = nullptr);
    void SaveOperatorList(const QString& name);

    // ---- Operations ----
    virtual bool SaveLastDutyInfo();
    virtual bool LoadLastDutyInfo(QString& userId);
    virtual bool HasRight(const QString& right);
    virtual bool Login(CCashRegisterLoginMethod& login, const QString& operatorName);
    virtual bool OnDuty(COnDutyMethod& cmd);
    virtual bool OffDuty(COffDutyMethod& cmd);
    virtual bool RegisterNew(CRegisterNewMethod& cmd);
    virtual bool Credit(CCreditMethod& cmd);
    virtual bool MemberInfoNew(CMemberInfoNewMethod& cmd);
    virtual bool Deregister(CDeregisterMethod& cmd);
    virtual bool BalanceNew(CBalanceNewMethod& cmd);
    virtual bool IDCheckCard(CCheckCardMethod& cmd);
    virtual bool ResetPwd(CResetPwdMethod& cmd);
    virtual bool Activation(CActivationMethod& cmd);
    virtual bool ShiftTotal(CShiftTotalMethod& cmd);
    virtual bool CreditReverse(CCreditReverseMethod& cmd);
    virtual bool Checkout2(CCheckout2Method& cmd);
    virtual bool ModifyMemberNew(CModifyMemberNewMethod& cmd);
    virtual bool BundleTimeList(CBundleTimeListMethod& cmd);
    virtual bool BundleTimeAction(CBundleTimeActionMethod& cmd);
    virtual bool NewBundleTime(CNewBundleTimeMethod& cmd);
    virtual bool CancelBundleTime(CCancelBundleTimeMethod& cmd);
    virtual bool CardReplace(CCardReplaceMethod& cmd);
    virtual bool ShiftCredit(CShiftCreditMethod& cmd);
    virtual bool ConsumeList(CConsumeListMethod& cmd);
    virtual bool TermConsume(CTermConsumeMethod& cmd);
    virtual bool Upgrade(CUpgradeMethod& cmd);
    virtual bool CardCreditNew(CCardCreditNewMethod& cmd);
    virtual bool StoreQuantity(CStoreQuantityMethod& cmd);
    virtual bool Retail(CRetailBase& cmd);
    virtual bool RetailOnline(CRetailOnlineMethod& cmd);
    virtual bool UsePoint(CUsePointMethod& cmd);
    virtual bool LocalMode();
    virtual bool IDMergeMember(CMergeMemberMethod& cmd);
    virtual bool AssetStatus();
    virtual bool StoreIn(CStoreInMethod& cmd);
    virtual bool BundleTime2(CBundleTime2Method& cmd);
    virtual bool BundleTimeList2(CBundleTimeList2Method& cmd);
    virtual bool ShiftList(CShiftListMethod& cmd);
    virtual bool DetailData(CDetailDataMethod& cmd);
    virtual bool CreditDirect(CCreditDirectMethod& cmd);
    virtual bool ThirdPartPayList(CThirdPartPayListMethod& cmd);
    virtual bool LocalConsume(CLocalConsumeMethod& cmd);
    virtual bool NetBarRoom(CNetBarRoomMethod& cmd);
    virtual bool RoomCheckin(CRoomCheckinMethod& cmd);
    virtual bool RoomCheckout(CRoomCheckoutMethod& cmd);
    virtual bool GetSystemConfig(CGetSystemConfigMethod& cmd);

private:
    struct State {
        QString userId;
        QString password;
        int shiftType = 0;
        int loggedIn = 0;
        int dutyId = 0;
        int onDuty = 0;
        QString onDutyTime;
        int owner = 0;
        QString rights;
        QString localModeRights;
        QString controlOption;
        int localLogin = 0;
    };
    State snapshot() const;

    enum Fill : unsigned {
        FillOperator = 1,
        FillCashRegister = 2,
        FillDuty = 4,
        FillNetBar = 8,
        FillTermTime = 16,
    };
    void fill(CServletMethod& cmd, unsigned what) const;
    QString nowCompact() const;
    bool run(CServletMethod& cmd, unsigned what);
    void checkOutResume();
    void fetchPhotoCenterAddress();
    void copyLoginAnswer(CCashRegisterLoginMethod& login);
    void updateCashRegisterRow();
    void reportTerminalLogout(int memberId);

    nomi::center::CashierContext m_context;
    mutable std::mutex m_mutex;
    State m_state;
};

namespace nomi::center {

// The program's current cashier, created on first use; a test or the
// application may install its own (null restores a fresh one).
std::shared_ptr<CCurrentCashier> currentCashier();
void setCurrentCashier(std::shared_ptr<CCurrentCashier> cashier);

// Plugs the cashier into the layers below: the rights' cashier state, the
// database context (cashier, settings, café),
// local mode's cashier, and the center link's settings (the net-bar
// configuration) and hooks (local mode, last transaction, clock, texts).
void installCashierServices();

// Told of every account the center has closed (a Deregister that took the
// account back, not the refund of what is left after a package), with its
// member id, on the thread that closed it: the main window forgets the
// account it shows. One listener at a time, named by its owner; clearing
// takes effect only for that owner, and once it returned the hook is not
// running and will not run again.
using AccountClosedHook = std::function<void(int memberId)>;
void SetAccountClosedHook(const void* owner, AccountClosedHook hook);
void ClearAccountClosedHook(const void* owner);
// Runs the hook (CCurrentCashier::Deregister).
void TellAccountClosed(int memberId);

} // namespace nomi::center
