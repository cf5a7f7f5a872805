#pragma once
// Local (emergency) mode: what the desk does while the billing center cannot
// be reached, and how it catches up once the center answers again.
//
// LocalModeState is the process-wide state of the center link:
//   0 online, 1 local mode (center unreachable), 2 recovery (the center
//   answers again, local users are still online or their consumption still
//   waits for upload).
// It is kept in the systemconfig row "localModeStatus" (keyValue1) and read
// back at start-up.
//
// CBrokenNetworkResume owns the three workers of recovery: the watchdog
// (probes the center until it answers), the local-consumption upload (a pass
// per period over table localconsume) and the check-out upload (one pass over
// table checkoutinfo per start). Each worker stops cooperatively; every
// period is a setting so that tests run in milliseconds.
//
// The modules above the center link (current cashier, main window, output
// bar, online-member list, real-name) reach this code, and are reached by
// it, through the small interfaces below; the program plugs its objects in
// at start-up (SetLocalModeEnvironment).

#include <QDateTime>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "center/cashier/cashierneighbours.h"
#include "center/link/centerenv.h"
#include "platform/winmsg/winmsg.h"

class CNomiDAL;
class CNetBarConfig;
class CCashierConfig;
class CThread;
class CServletMethod;
class CLocalConsumeMethod;
class CCheckCardMethod;
class CCheckout2Method;
class CDeregisterMethod;
class CCashRegisterLoginMethod;
class CLocalConsumeInfo;
class CCheckOutInfo;

namespace nomi::platform {
class Clock;
}

// ---- LocalModeState ------------------------------------------------------------

// The state in memory (0 until start-up reads the stored value). Lock-free;
// readable from any thread.
int GetLocalModeState();
// Sets the state and stores it in "localModeStatus" (keyValue1, mode 1).
// Does not tell the main window. A failed database write is logged; the
// state in memory is set in any case.
void SetLocalModeState(int state);

// Enters local mode as the café's start kind (LocalModeStartKind) allows:
// 0 never; 1 after the boss password (cancel: no change); 2 after the
// notice (text 350); other values at once. Starts the watchdog (if it is
// not running yet), stores state 1, tells the main window and re-arms the
// check-out upload for this outage. Already in state 1: only stores 1,
// tells the main window and re-arms. Callable from any thread: the dialogs
// run on the GUI thread through ILocalModeUi.
void EnterLocalMode();

// Reads the stored state once at start-up (before the login dialog): 1
// re-enters local mode and starts the watchdog, 2 starts the watchdog,
// anything else is 0. Returns the state.
int RestoreLocalModeAtStartup();

// The next local member id: -1, -2, -3 ... (row "LocalModeConfig_1"); 0
// when none could be drawn (no database), so the caller refuses the opening.
int DecrementLocalModeCounter();

// ---- What local mode needs from the rest of the program --------------------------

// The current cashier (CCurrentCashier implements it). The request
// operations fill the cashier's values and run the command as the
// cashier's operations of the same names do.
class ILocalModeCashier {
public:
    virtual ~ILocalModeCashier() = default;
    // Logged in and on duty.
    virtual bool IsOnDuty() const = 0;
    // The cashier's user id (the "operator" of the requests).
    virtual QString GetName() const = 0;
    virtual int GetDutyId() const = 0;
    // True after a local (offline) login, false after an online one.
    virtual bool IsLocalLogin() const = 0;

    // Runs a prepared LocalConsume request as it is.
    virtual bool LocalConsume(CLocalConsumeMethod& method) = 0;
    virtual bool IDCheckCard(CCheckCardMethod& method) = 0;
    virtual bool Checkout2(CCheckout2Method& method) = 0;
    virtual bool Deregister(CDeregisterMethod& method) = 0;
    // The online login with the cashier's stored password (used to log in
    // again after recovery when the cashier had logged in locally).
    virtual bool Login(CCashRegisterLoginMethod& method, const QString& operatorName) = 0;
};

// The online-member list: whether a local user (negative member id) is
// online.
class ILocalUserCheck {
public:
    virtual ~ILocalUserCheck() = default;
    virtual bool HasLocalUser() const = 0;
};

// The windows and services above the center link. Every call may come from
// a worker thread; the implementation delivers it on the GUI thread.
class ILocalModeUi {
public:
    virtual ~ILocalModeUi() = default;
    // The main window's notice of the state (WM_APP+7): wParam 3 when the
    // center is down, otherwise the current LocalModeState.
    virtual void NotifyLocalModeState(bool centerDown) = 0;
    // The boss-password dialog, modal; true on OK. Waits for the answer.
    virtual bool AskBossPassword() = 0;
    // The local-mode notice (text 350, question icon), modal; waits.
    virtual void ShowLocalModeNotice(const QString& text) = 0;
    // A message box that the caller does not wait for (queued to the GUI
    // thread); style as the message box flags (MB_ICONINFORMATION ...).
    virtual void PostMessageBox(const QString& text, unsigned style) = 0;
    // A line for the output bar (WM_APP+5, wParam 0).
    virtual void SendOperationRecord(const COperationRecord& record) = 0;
    // The real-name service's notice (kind, net id, argument).
    virtual void InvokeRealName(int kind, const QString& serialNum, int argument) = 0;
    // A text of the text container by number; empty when there is none.
    virtual QString LoadText(int id) = 0;
};

// How long the workers wait. The defaults are the program's; tests shorten
// them.
struct LocalModePeriods {
    std::chrono::milliseconds watchdog{60000};      // between two probes
    std::chrono::milliseconds localConsume{120000}; // between two upload passes
    std::chrono::milliseconds consumeRow{1000};     // between two uploaded rows
    std::chrono::milliseconds checkOutRow{50};      // between two check-out rows
    std::chrono::milliseconds stopWait{5000};       // how long teardown waits for a worker
};

// Everything local mode uses. Null pointers mean: the program's singleton
// (CNomiDAL, CNetBarConfig, CCashierConfig, the system clock), no cashier
// (nobody on duty), no online local user, no UI (notices logged only).
struct LocalModeEnvironment {
    CNomiDAL* dal = nullptr;
    CNetBarConfig* netBarConfig = nullptr;
    CCashierConfig* cashierConfig = nullptr;
    std::shared_ptr<ILocalModeCashier> cashier;
    std::shared_ptr<ILocalUserCheck> localUsers;
    std::shared_ptr<ILocalModeUi> ui;
    nomi::platform::Clock* clock = nullptr;
    LocalModePeriods periods;
};

// Plugs the environment in (start-up, tests). Workers that run keep the
// objects they were started with alive (shared pointers); the raw pointers
// must outlive the workers (stop them first: CBrokenNetworkResume::Stop).
void SetLocalModeEnvironment(const LocalModeEnvironment& env);
LocalModeEnvironment GetLocalModeEnvironment();

// The center link's hooks with local mode plugged in: EnterLocalMode and
// NotifyLocalModeState go here; SaveLastTran, SetLocalTime and LoadText go
// to the hooks given (may be null: nothing saved, clock untouched, no text).
class LocalModeCenterHooks final : public nomi::center::ICenterHooks {
public:
    explicit LocalModeCenterHooks(std::shared_ptr<nomi::center::ICenterHooks> rest = {});
    void NotifyLocalModeState(bool centerDown) override;
    void EnterLocalMode() override;
    void SaveLastTran(int type, int refNo, const QString& tranTime) override;
    bool SetLocalTime(const QDateTime& time) override;
    QString LoadText(int id) override;

private:
    std::shared_ptr<nomi::center::ICenterHooks> rest_;
};

// ---- CBrokenNetworkResume --------------------------------------------------------------

class CBrokenNetworkResume {
public:
    static CBrokenNetworkResume& GetInstance();

    // The pair of texts that the current cashier keeps after an online
    // login: the local-mode rights and the control option of the answer.
    // Stored as "LocalMode_Access" / "LocalMode_ControlOption". Returns 1.
    int SaveLocalModeAccess(const QString& rights, const QString& controlOption);
    // Reads "LocalMode_Access" into rights (unchanged when the row is
    // missing) and hands "LocalMode_ControlOption" to the net-bar
    // configuration's ParseRealNameOptions. Returns 1.
    int LoadLocalModeAccess(QString& rights);

    // One GetTime request; true when the center answered at all.
    bool ProbeCenter();
    // The center answers again (see the workers above).
    void OnCenterBack();
    // True when table checkoutinfo holds at least one row.
    bool HasCheckOutInfo();
    void SetCheckOutPending(int pending);
    // arg != -1 and pending: starts the check-out upload; when a pass is
    // running, it keeps the flag and runs once more at its end.
    void StartResume(int arg);
    // The sequence after recovery, a login, duty start, registration and
    // credit: HasCheckOutInfo, then SetCheckOutPending(1), StartResume(0).
    void ResumeCheckOutsIfAny();

    // Starts a worker unless it is already running; true when it runs.
    bool StartWatchdog();
    bool StartLocalConsume();

    // The worker bodies, one call each (tests drive them directly).
    // One local-consumption pass; true when the worker should end (nothing
    // is left to upload, or the worker was asked to stop).
    bool RunLocalConsumePass();
    // One check-out pass; on the check-out worker, passes repeat on the
    // upload period while rows wait for the database or the center.
    void ResumeCheckOuts();

    bool IsWatchdogRunning() const;
    bool IsLocalConsumeRunning() const;
    bool IsCheckOutRunning() const;

    // Asks every worker to stop without waiting for any, and refuses new
    // starts until Stop (the program's end asks all its threads first).
    void RequestStop();
    // Stops every worker and waits for them (tests, program end); starts
    // are allowed again afterwards.
    void Stop();

    // The check-out upload runs once per outage after recovery; entering
    // local mode re-arms it.
    void ResetCheckOutLatch();

    ~CBrokenNetworkResume();
    CBrokenNetworkResume(const CBrokenNetworkResume&) = delete;
    CBrokenNetworkResume& operator=(const CBrokenNetworkResume&) = delete;

private:
    CBrokenNetworkResume();
    // One check-out pass; true when rows wait for a reason that may pass.
    bool ResumeCheckOutsPass(const LocalModeEnvironment& env);
    // Whether the output bar tells a row the center took as uploaded after
    // an outage (written while the center was away, or held up since).
    bool UploadedAfterOutage(const CCheckOutInfo& row);
    void NoteCheckOutDelayed(const CCheckOutInfo& row);
    // The card return of a checked-out row; the row's state after it.
    int returnCheckedOutCard(const LocalModeEnvironment& env, const CCheckOutInfo& row, int state);
    // The re-key and delete of an accepted LocalConsume row.
    bool finishAcceptedConsume(CNomiDAL* dal, const CLocalConsumeInfo& row, int centerId);
    struct Impl;
    std::unique_ptr<Impl> d;
    friend struct LocalModeWorkers;
};
