#include "members/dialogs/memberlookup.h"

#include "center/cashier/currentcashier.h"
#include "core/log/applog.h"
#include "core/util/money.h"
#include "core/photo/photoaddress.h"
#include "terminals/localserver.h"

namespace {

CActiveMemberList*& listSlot()
{
    static CActiveMemberList* list = nullptr;
    return list;
}

} // namespace

namespace nomi::members {

const nomi::center::CashierContext& CurrentCashierContext()
{
    return nomi::center::currentCashier()->Context();
}

QString YuanText(qint64 cents)
{
    return nomi::core::Money::FromCents(cents).ToText();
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
    listSlot() = list;
}

QString MemberPhotoFileName(const QString& account)
{
    if (!nomi::core::IsValidPhotoMemberNo(account))
        return {};
    return account.rightJustified(10, QLatin1Char('0')) + QStringLiteral(".jpg");
}

QString MemberPhotoPath(const QString& folder, const QString& account)
{
    const QString name = MemberPhotoFileName(account);
    return name.isEmpty() ? QString() : folder + name;
}

} // namespace nomi::members
