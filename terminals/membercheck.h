#pragma once
// What the online-member list and its check thread need of the current
// cashier, of the cashier operations (check-out while the center cannot be
// reached, account closing), of local mode and of the output bar. Each is a
// small interface; the program's objects are behind them by default, tests
// plug in their stand-ins.

#include "center/cashier/cashierneighbours.h"

#include <QDateTime>
#include <QString>

#include <memory>

class CActiveMember;
class CCurrentCashier;
class CActiveMemberList;
class CBalanceNewMethod;
class CCheckCardMethod;
class CDeregisterMethod;
class CRoomCheckoutMethod;

namespace nomi::terminals {

// The current cashier as the checks use it. Each request operation fills
// the cashier's values (operator, cash register, duty) into the command
// and runs it on the calling thread; the result is Execute's.
class IMemberCheckCashier {
public:
    virtual ~IMemberCheckCashier() = default;
    // Logged in and on duty.
    virtual bool IsOnDuty() const = 0;
    virtual bool IDCheckCard(CCheckCardMethod& method) = 0;
    // On success also stores the member's class and balance into the
    // online-member list.
    virtual bool BalanceNew(CBalanceNewMethod& method) = 0;
    virtual bool RoomCheckout(CRoomCheckoutMethod& method) = 0;
    virtual bool Deregister(CDeregisterMethod& method) = 0;
};

// Until the current cashier is plugged in: nobody is on duty and no
// request is sent.
class NobodyOnDuty final : public IMemberCheckCashier {
public:
    bool IsOnDuty() const override { return false; }
    bool IDCheckCard(CCheckCardMethod&) override { return false; }
    bool BalanceNew(CBalanceNewMethod&) override { return false; }
    bool RoomCheckout(CRoomCheckoutMethod&) override { return false; }
    bool Deregister(CDeregisterMethod&) override { return false; }
};

// The program's current cashier behind the interface above.
class CurrentCashierChecks final : public IMemberCheckCashier {
public:
    explicit CurrentCashierChecks(CCurrentCashier& cashier) : m_cashier(cashier) {}
    bool IsOnDuty() const override;
    bool IDCheckCard(CCheckCardMethod& method) override;
    bool BalanceNew(CBalanceNewMethod& method) override;
    bool RoomCheckout(CRoomCheckoutMethod& method) override;
    bool Deregister(CDeregisterMethod& method) override;

private:
    CCurrentCashier& m_cashier;
};

// The cashier operations, local mode and the output bar as the checks use
// them. Every call may come from the check thread.
class IMemberCheckOps {
public:
    virtual ~IMemberCheckOps() = default;
    // 0 online, 1 local mode, 2 recovery.
    virtual int LocalModeState() const = 0;
    virtual void SetLocalModeState(int state) = 0;
    // Whether a temporary user of the answer may be refunded automatically.
    virtual bool CanAutoRefund(const CBalanceNewMethod& answer) = 0;
    // Closes the account of the answer's member at the center; 1 or 0.
    virtual int DeregisterUser(CBalanceNewMethod& answer) = 0;
    // Checks a center member out while the center cannot be reached. The
    // check-out time is now when `checkOutTime` is not set. 1 or 0.
    virtual int LocalCheckOut(const CActiveMember& member, const QDateTime& checkOutTime) = 0;
    // Checks a local user out. 1 or 0.
    virtual int LocalCheckOutLocalUser(const CActiveMember& member) = 0;
    // Adds the record to the output bar.
    virtual void SendOperationRecord(const COperationRecord& record) = 0;
    // Writes the `returned` row of an account the center has closed; a row
    // the database refuses is kept and written later. False when it was
    // only kept.
    virtual bool StoreReturned(const CReturnedInfo& row) = 0;
    // A message box for the cashier, shown on the GUI thread; returns at
    // once, without waiting for it to be closed.
    virtual void TellCashier(const QString& text) = 0;
    // Writes the rows kept while the database could not take them and
    // settles the local check-outs whose rows' fate is not known yet (after
    // every pass); nothing by default.
    virtual void CompletePendingRows() {}
};

// The program's operations: the cashier operations' automatic-refund rule,
// account closing and local check-outs (CheckOutInfo and LocalConsume rows,
// the terminal logged off, the member removed from the cashier's
// online-member list), the process's local-mode state and the cashier's
// output bar. The list the checks run on must be the cashier's online-member
// list (InstallCashierLinks), as the program's link is.
class MemberCheckOps : public IMemberCheckOps {
public:
    int LocalModeState() const override;
    void SetLocalModeState(int state) override;
    bool CanAutoRefund(const CBalanceNewMethod& answer) override;
    int DeregisterUser(CBalanceNewMethod& answer) override;
    int LocalCheckOut(const CActiveMember& member, const QDateTime& checkOutTime) override;
    int LocalCheckOutLocalUser(const CActiveMember& member) override;
    void SendOperationRecord(const COperationRecord& record) override;
    // Through the pending rows.
    bool StoreReturned(const CReturnedInfo& row) override;
    // The cashier's desktop (its message box is handed to the GUI thread).
    void TellCashier(const QString& text) override;
    void CompletePendingRows() override;
};

// The date-time of the center's 14-digit time text (invalid when blank or
// no real time).
QDateTime CenterTime(const QString& text);

} // namespace nomi::terminals
