// The simulated center's login and duty commands: the cash register's login,
// duty on and off, system settings, time and status texts, and the duty's
// reports (transactions, credits, shifts, the shift total).

#include "sim/center/simcenter_internal.h"

#include "core/crypto/crypto.h"

namespace nomi::sim {

// Compares the wire name with the commands of this family and runs the one branch that fits. It
// returns true as soon as the name is known, even when the command failed, because fail() stores
// the status and returns true itself; false only means that another family should try. Single
// values go out through set(), lists through records. OnDuty creates the duty that the later
// commands rely on: OffDuty and ShiftTotal find it again through dutyFor(), which wants the duty
// id, the same operator and a duty still open.
bool SimCenter::Call::handleLoginAndDuty()
{
    if (w == QLatin1String("CashRegisterLogin")) {
        // The loop runs to the end, so with two accounts of one name the later one counts.
        const Impl::Cashier* cashier = nullptr;
        for (const auto& c : d.cashiers) {
            if (c.name == S("userId"))
                cashier = &c;
        }
        // The request carries the first 16 hex digits of the password's MD5, not the password. The
        // null test must stay first, since the right side reads the cashier.
        if (!cashier || core::MD5Hex(cashier->password).left(16) != S("password"))
            return fail(kBadCashier);
        set("domainId", d.domainId);
        set("MainHost", d.mainHost);
        set("BackupHost", d.backupHost);
        // classCount below is the size of records, so nothing else may be added to records before
        // it is set.
        for (const auto& c : d.classes) {
            records.push_back({{QStringLiteral("classId"), QString::number(c.id)},
                               {QStringLiteral("className"), c.name},
                               {QStringLiteral("costExpense"), QString::number(c.cost)},
                               {QStringLiteral("deposit"), QString::number(c.deposit)},
                               {QStringLiteral("isMember"), QString::number(c.isMember)}});
        }
        set("classCount", qint64(records.size()));
        set("returnOnlyClassId", d.returnOnlyClassId);
        // Sent only when the cashier still has an open duty; without these two values the desk has
        // no duty to go on with.
        if (Duty* duty = d.dutyOf(cashier->name)) {
            set("dutyId", duty->id);
            set("ondutyTime", duty->onTime);
        }
        set("queryHost", d.queryHost);
        set("queryHost2", d.queryHost2);
        if (!d.quesselHost.isEmpty())
            set("quesselHost", d.quesselHost);
        set("auditType", d.auditType);
        if (!d.controlOption.isEmpty())
            set("controlOption", d.controlOption);
        set("issueNetBarId", d.netBarId);
        set("serverTime", now);
        set("userPrivileges", cashier->rights);
        // The shift of the open duty when the cashier is on one (a desk started
        // again mid-shift goes on with it), else the cashier's usual shift.
        const Duty* openDuty = d.dutyOf(cashier->name);
        set("shiftType", openDuty && openDuty->shift > 0 ? openDuty->shift : cashier->shiftType);
        set("standbyHost", d.standbyHost);
        set("allowCreditNegative", d.allowCreditNegative);
        set("noIDCardIn", d.noIDCardIn);
        set("allowNoCardLogin", d.allowNoCardLogin);
        set("realNameFrom", d.realNameFrom);
    } else if (w == QLatin1String("OnDuty")) {
        // dutyOf() sees open duties only, so a cashier whose last duty was closed can start a new
        // one.
        if (d.dutyOf(op))
            return fail(kAlreadyOnDuty);
        // One open duty per cash register.
        const int cashRegister = int(I("cashRegisterId"));
        // Closed duties stay in the list and must not block the register, hence the test of open.
        for (const Duty& other : d.duties) {
            if (other.open && other.cashRegister == cashRegister && other.op != op)
                return fail(kRegisterOnDuty);
        }
        Duty duty;
        // The number is taken only after both checks, so a refused request uses none up.
        duty.id = d.nextDutyId++;
        duty.op = op;
        duty.shift = int(I("shiftName"));
        duty.reserve = I("reserveAmount");
        duty.cashRegister = cashRegister;
        duty.onTime = now;
        // The list takes a copy. Growing it can move its elements, so a Duty pointer fetched
        // before this line must not be used after it.
        d.duties.push_back(duty);
        set("dutyId", duty.id);
        set("onDutyTime", now);
    } else if (w == QLatin1String("OffDuty")) {
        Duty* duty = dutyFor();
        if (!duty)
            return fail(kNotOnDuty);
        // The duty is closed but not removed. From here on dutyFor() no longer finds it, so a
        // second OffDuty for it fails with kNotOnDuty, as does a ShiftTotal.
        duty->open = false;
        duty->offTime = now;
        duty->payout = I("payout");
        duty->fetch = I("fetchAmount");
        duty->remain = I("remainAmount");
        duty->description = S("description");
        // The desk's own figures go into a separate map and leave the totals counted by the center
        // as they are, so the two can differ.
        for (const char* figure : {"deposit", "costExpense", "creditAmount", "creditCard", "cashPay", "returnedAmount",
                                   "netBarPay", "storeInAmount"})
            duty->offDutyFigures[QLatin1String(figure)] = I(figure);
        set("offDutyTime", now);
    } else if (w == QLatin1String("GetSystemConfig")) {
        // value() gives an empty string past the end of the list, so an entry with fewer than
        // three values is answered without a check.
        const auto it = d.systemConfig.find(S("keyName"));
        if (it == d.systemConfig.end())
            return fail(kNotFound);
        set("keyValue1", it->second.value(0));
        set("keyValue2", it->second.value(1));
        set("keyValue3", it->second.value(2));
    } else if (w == QLatin1String("GetTime")) {
        set("serverTime", now);
    } else if (w == QLatin1String("StatusMessage")) {
        set("Message", d.statusText(int(I("statusCode"))));
    } else if (w == QLatin1String("AssetStatus")) {
        // Recorded only.
    } else if (w == QLatin1String("ShiftCredit")) {
        // The duty id is compared directly instead of going through dutyFor(), so the credits of a
        // closed duty can be listed too. A member id of 0 lists the credits of all members.
        for (const Tran& t : d.trans) {
            if (t.type != 2 || t.reversed || t.dutyId != I("dutyId") || (I("memberId") && t.memberId != I("memberId")))
                continue;
            // One point for each full 100 of the amount, as IDCredit gives them: 1250 makes 12.
            records.push_back({{QStringLiteral("creditTime"), t.time},
                               {QStringLiteral("memberId"), QString::number(t.memberId)},
                               {QStringLiteral("refNo"), QString::number(t.refNo)},
                               {QStringLiteral("creditAmount"), QString::number(t.amount)},
                               {QStringLiteral("creditPresent"), QString::number(t.present)},
                               {QStringLiteral("point"), QString::number(t.amount / 100)}});
        }
    } else if (w == QLatin1String("ShiftTotal")) {
        // The totals can be asked for only while the duty is open, so the desk has to fetch them
        // before it sends OffDuty.
        Duty* duty = dutyFor();
        if (!duty)
            return fail(kNotOnDuty);
        set("ondutyTime", duty->onTime);
        set("reserveAmount", duty->reserve);
        set("deposit", duty->deposit);
        set("costExpense", duty->cost);
        set("creditAmount", duty->credit);
        set("returnedAmount", duty->returned);
        set("cashPay", duty->cashPay);
        set("creditCard", duty->creditCard);
        set("netBarPay", duty->netBarPay);
        set("storeInAmount", duty->storeIn);
        set("tempBalance", duty->tempBalance);
        set("thirdPartPay", duty->thirdPartPay);
        set("vekBalance", duty->vekBalance);
        set("thirdPartCash", duty->thirdPartCash);
        // Only classes in which an account was opened or closed during the duty have an entry; the
        // map yields them in order of class id.
        for (const auto& [classId, counts] : duty->classes) {
            records.push_back({{QStringLiteral("classId"), QString::number(classId)},
                               {QStringLiteral("openQuantity"), QString::number(counts.first)},
                               {QStringLiteral("returnedQuantity"), QString::number(counts.second)}});
        }
    } else {
        return false;
    }
    return true;
}

} // namespace nomi::sim
