/*
 * Gives the member dialogs one place to reach the current cashier's context, the log, the online
 * members and the photo and refund helpers. Most functions pass straight through to those modules;
 * only the online-member list can be replaced, through a pointer kept here.
 */
#include "members/dialogs/memberlookup.h"

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/currentcashier.h"
#include "core/log/applog.h"
#include "core/util/money.h"
#include "realname/photo/photofiles.h"
#include "terminals/activemember.h"
#include "terminals/localserver.h"
#include "terminals/roomcheckout.h"

namespace {

// Returns the pointer by reference, so the setter and the reader share one static variable.
CActiveMemberList*& listSlot()
{
    static CActiveMemberList* list = nullptr;
    return list;
}

} // namespace

namespace nomi::members {

const nomi::center::CashierContext& CurrentCashierContext()
{
    // A current cashier must exist before this or CurrentNetBar is called.
    return nomi::center::currentCashier()->Context();
}

void WriteDialogLog(const QString& text)
{
    CAppLog::GetInstance()->Write(text);
}

CNetBarConfig& CurrentNetBar()
{
    return nomi::center::currentCashier()->Context().NetBar();
}

CActiveMemberList& OnlineMemberList()
{
    if (CActiveMemberList* list = listSlot())
        return *list;
    return CLocalServer::GetInstance()->GetOnlineMembers();
}

void SetOnlineMemberList(CActiveMemberList* list)
{
    // Only the pointer is kept: the list stays the caller's and must outlive its use here, until
    // null is set.
    listSlot() = list;
}

QString MemberPhotoFileName(const QString& account)
{
    return nomi::realname::MemberPhotoFileName(account);
}

QString MemberPhotoPath(const QString& folder, const QString& account)
{
    return nomi::realname::MemberPhotoPath(folder, account);
}

COperationRecord RefundRecordOf(const QString& userName, const QString& netId, int memberId, int balance, int deposit,
                                const CActiveMember* online)
{
    return nomi::terminals::RefundRecordOf(userName, netId, memberId, balance, deposit, online);
}

} // namespace nomi::members
