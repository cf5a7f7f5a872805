#include "center/cashier/cashierops.h"

#include "center/cashier/cashiertexts.h"
#include "center/cashier/currentcashier.h"
#include "center/cashier/pendingrows.h"
#include "center/link/centerenv.h"
#include "core/config/cashierconfig.h"
#include "core/crypto/crypto.h"
#include "core/db/columnfit.h"
#include "center/cashier/pendingrows.h"
#include "core/db/nomidal.h"
#include "core/netbar/netbarconfig.h"
#include "core/util/helpers.h"
#include "core/util/money.h"
#include "platform/text/codepage.h"
#include "platform/toolkit/clock.h"
#include "core/util/textformat.h"

#include <QHash>

#include <functional>
#include <mutex>
#include <optional>

namespace nomi::center {

namespace {

QDateTime now()
{
    return currentCashier()->Context().Clock().now();
}

QString dateTimeText(const QDateTime& when)
{
    return nomi::core::GetDateTimeText(when, true);
}

// Text that goes into an XML attribute value or element content.
QString xmlEscaped(const QString& text)
{
    QString out = text.toHtmlEscaped(); // & < > "
    out.replace(QLatin1Char('\''), QStringLiteral("&apos;"));
    return out;
}

void sendOperation(const COperationRecord& record)
{
    cashierNeighbours().outputBar->AddOperation(record);
}

// Widths of the local gbk columns that keep a name the center holds, in
// characters (as MariaDB counts a varchar): LocalConsume.name varchar(20),
// CheckOutInfo.userName varchar(10).
constexpr int kLocalConsumeNameLength = 20;
constexpr int kCheckOutUserNameLength = 10;

// The longest start of a text the center holds that a gbk column of
// `length` characters takes; a character GBK cannot write is left out, as
// the column could not store it. The local row is a copy, so a longer text
// is cut rather than the row refused; the whole text goes to the log.
QString fitGbkColumn(const QString& text, int length, const char* column)
{
    QString fitted;
    int used = 0;
    for (qsizetype i = 0; i < text.size() && used < length;) {
        const qsizetype units =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        const QString character = text.mid(i, units);
        i += units;
        if (nomi::platform::toAnsi(character) == "?" && character != QLatin1String("?"))
            continue;
        ++used;
        fitted += character;
    }
    if (fitted != text)
        centerLog(QStringLiteral("%1 keeps \"%2\" of \"%3\"").arg(QLatin1String(column), fitted, text));
    return fitted;
}

} // namespace

QString CCashierOps::CreditStepText(int amount)
{
    return u'+' + nomi::core::Money::FromCents(amount).ToShortText();
}

void CCashierOps::FillCheckOutInfo(const CActiveMemberRecord& member, CCheckOutInfo& out)
{
    const auto cashier = currentCashier();
    out.checkOutTime = dateTimeText(now());
    out.SerialNum = member.netId;
    out.ClassName = member.userClassName;
    out.TerminalId = member.termId;
    out.UserName = fitGbkColumn(member.GetDisplayName(false), kCheckOutUserNameLength, "checkoutinfo.userName");
    out.PersonalId = member.idNumber;
    out.classState = cashier->Context().NetBar().IsMemberClass(member.userClassId) ? 1 : 0;
    out.MemberId = member.memberId;
    out.ClassId = member.userClassId;
    out.BalanceMoney = member.lastRemainAmount;
}

void CCashierOps::FillLocalConsumeInfo(const CActiveMemberRecord& member, CLocalConsumeInfo& out)
{
    const auto n = cashierNeighbours();
    const int cost = n.members->CalcLocalCost(member, false);
    int consume = 0;
    int returned = 0;
    if (member.advancePayment < cost) {
        consume = member.advancePayment;
    } else {
        consume = cost;
        returned = member.advancePayment - cost;
    }
    const QDateTime at = now();
    out.SubmitTime = dateTimeText(at);
    if (member.termId.isEmpty()) {
        out.CheckinTime = out.CheckoutTime = dateTimeText(member.activationTime);
    } else if (nomi::core::IsDateTimeSet(member.checkinTime)) {
        out.CheckinTime = dateTimeText(member.checkinTime);
        out.CheckoutTime = dateTimeText(at);
    } else {
        out.CheckinTime = out.CheckoutTime = dateTimeText(at);
    }
    out.MemberId = member.memberId;
    out.CreditAmount = member.advancePayment;
    out.ConsumeAmount = consume;
    out.ReturnAmount = returned;
    out.IdNumber = member.idNumber;
    out.Name = fitGbkColumn(member.GetDisplayName(true), kLocalConsumeNameLength, "localconsume.name");
    out.Operator = currentCashier()->GetName();
    out.SerialNum = member.netId;
    out.TermId = member.termId;
    out.ClassId = member.userClassId;
    out.PayType = member.payType;
    out.PCClass = member.pcClass;
    out.MakeCheckData();
}

namespace {

// A check-out begun and not yet shown done, by the member its row names:
// its row, made once when it began, is the row of every further try (the
// same button again, a retry after a failure, the automatic check's next
// pass), so that the row lands once however often it is tried. It goes
// once the check-out is done.
struct OpenCheckOut {
    QDateTime stay;  // the member's activation time: a later stay is a new check-out
    CActiveMemberRecord member;
    std::optional<CCheckOutInfo> checkOut;
    std::optional<CLocalConsumeInfo> localConsume;
    bool unknown = false;    // a try's COMMIT was sent and its answer never came
    QStringList toldByCheck; // faults the automatic check has told for it
};

std::mutex g_openMutex;
QHash<int, OpenCheckOut> g_openCheckOuts;

// The row of the member's check-out: the open one's while the member is in
// the same stay; else `given` or `fill`'s, kept as the open check-out's.
template <class Row>
Row openRow(const CActiveMemberRecord& member, const Row* given, std::optional<Row> OpenCheckOut::*slot,
            const std::function<void(Row&)>& fill, int memberId)
{
    {
        std::lock_guard lock(g_openMutex);
        const auto it = g_openCheckOuts.constFind(memberId);
        if (it != g_openCheckOuts.constEnd() && ((*it).*slot) && it->stay == member.activationTime)
            return *((*it).*slot);
    }
    Row row = given ? *given : Row{};
    if (!given)
        fill(row);
    std::lock_guard lock(g_openMutex);
    OpenCheckOut& open = g_openCheckOuts[memberId];
    open = OpenCheckOut{};
    open.stay = member.activationTime;
    open.member = member;
    open.*slot = row;
    return row;
}

// The check-out is done: it is no longer open. True when its row's fate
// had not been known (the cashier is told it is settled).
bool closeCheckOut(int memberId)
{
    std::lock_guard lock(g_openMutex);
    const auto it = g_openCheckOuts.find(memberId);
    if (it == g_openCheckOuts.end())
        return false;
    const bool unknown = it->unknown;
    g_openCheckOuts.erase(it);
    return unknown;
}

// Tells the cashier; the automatic check tells each text of a member's
// check-out once, not on every pass, and a settling pass tells nothing but
// how it ended.
void tellOfCheckOut(int memberId, const QString& text, CCashierOps::CheckOutBy by)
{
    if (by == CCashierOps::CheckOutBy::Settling)
        return;
    if (by == CCashierOps::CheckOutBy::AutomaticCheck) {
        std::lock_guard lock(g_openMutex);
        OpenCheckOut& open = g_openCheckOuts[memberId];
        if (open.toldByCheck.contains(text))
            return;
        open.toldByCheck << text;
    }
    CPendingRows::Tell(text);
}

// A row of a check-out the database did not take (its error and kind are
// the DAL's last). True when the check-out goes on: the row is refused for
// good and set aside with the journal's way back (the cashier told which
// column keeps it out, or the server's reason, and what to do). Otherwise
// the check-out stays open and the cashier is told why: the row's fate is
// being checked (its COMMIT's answer never came), or the fault in the
// desk's words.
bool rowNotStored(int memberId, const QString& row, CCashierOps::CheckOutBy by,
                  const std::function<QString(const QString& reason)>& setAside)
{
    const QString error = CNomiDAL::LastError();
    const int failure = CNomiDAL::LastFailure();
    bool unknown = false;
    {
        std::lock_guard lock(g_openMutex);
        OpenCheckOut& open = g_openCheckOuts[memberId];
        open.unknown = open.unknown || CNomiDAL::LastOutcomeUnknown();
        unknown = open.unknown;
    }
    if (failure == CNomiDAL::PermanentFailure) {
        const nomi::core::dal::RefusedColumn column = nomi::core::dal::lastRefusedColumn();
        const QString path = setAside(error);
        if (!path.isEmpty()) {
            centerLog(QStringLiteral("Local check-out: %1 refused for good (%2); set aside in %3, the check-out goes on")
                          .arg(row, error, path));
            const QString text =
                column.isEmpty()
                    ? nomi::util::formatText(cashierFormat(kTextCheckOutRefused), row, ServerReason(error), path)
                    : nomi::util::formatText(cashierFormat(kTextCheckOutColumnRefused), column.table, column.column,
                                             row, path);
            // Told whoever began it: the automatic check does not meet it again.
            CPendingRows::Tell(text);
            return true;
        }
    }
    if (unknown) {
        // Still not known whether it landed (its answer was lost now or on
        // an earlier try): being checked, not failed.
        centerLog(QStringLiteral("Local check-out: %1 sent, its answer lost (%2); being checked by its key").arg(row, error));
        tellOfCheckOut(memberId, nomi::util::formatText(cashierFormat(kTextCheckOutUnknown), row), by);
        return false;
    }
    centerLog(QStringLiteral("Local check-out: %1 not stored: %2").arg(row, error));
    tellOfCheckOut(memberId,
                   nomi::util::formatText(cashierFormat(kTextCheckOutFailed), row, DatabaseFaultWords(error, failure)),
                   by);
    return false;
}

// The check-out whose row had not been known is done: said once.
void tellSettled(bool wasUnknown, const QString& row)
{
    if (!wasUnknown)
        return;
    centerLog(QStringLiteral("Local check-out: %1 settled by its key; the check-out is done").arg(row));
    CPendingRows::Tell(nomi::util::formatText(cashierFormat(kTextCheckOutSettled), row));
}

} // namespace

int CCashierOps::LocalCheckOutLocalUser(const CActiveMemberRecord& member, const CLocalConsumeInfo* given, CheckOutBy by)
{
    const auto cashier = currentCashier();
    const auto n = cashierNeighbours();
    const CLocalConsumeInfo info = openRow<CLocalConsumeInfo>(
        member, given, &OpenCheckOut::localConsume, [&](CLocalConsumeInfo& row) { FillLocalConsumeInfo(member, row); },
        given ? given->MemberId : member.memberId);
    const QString row = CPendingRows::DescribeLocalConsume(info);
    CNomiDAL::ClearLastError();
    if (!cashier->Context().Dal().SaveLocalConsume(info)
        && !rowNotStored(info.MemberId, row, by,
                         [&info](const QString& reason) { return CPendingRows::SetAsideLocalConsume(info, reason); }))
        return 0;
    const bool wasUnknown = closeCheckOut(info.MemberId);

    COperationRecord record;
    record.operationType = 12;
    record.userName = info.Name;
    record.netId = info.SerialNum;
    record.memberId = info.MemberId;
    record.amount = info.ReturnAmount;
    record.refundTotal = info.ReturnAmount;
    record.remark = cashierText(kTextLocalUser);
    sendOperation(record);

    cashier->Context().Dal().DeleteLastUserInfoByTermId(info.TermId);
    // The record names the member: a caller that gives one may pass a
    // member without an id (the all check-out does).
    const int memberId = info.MemberId;
    QString termId, ip;
    if (n.terminals->FindByMemberId(memberId, termId, ip))
        n.terminals->SendLogoff(termId, ip, 0);
    n.members->RemoveMember(memberId);
    n.members->RefreshGrid();
    tellSettled(wasUnknown, row);
    return 1;
}

int CCashierOps::LocalCheckOut(const CActiveMemberRecord& member, const CCheckOutInfo* given, CheckOutBy by)
{
    const auto cashier = currentCashier();
    const auto n = cashierNeighbours();
    const CCheckOutInfo info = openRow<CCheckOutInfo>(
        member, given, &OpenCheckOut::checkOut, [&](CCheckOutInfo& row) { FillCheckOutInfo(member, row); },
        given ? given->MemberId : member.memberId);
    const QString row = CPendingRows::DescribeCheckOut(info);
    CNomiDAL::ClearLastError();
    if (!cashier->Context().Dal().AddCheckOutInfo(info)
        && !rowNotStored(info.MemberId, row, by,
                         [&info](const QString& reason) { return CPendingRows::SetAsideCheckOut(info, reason); }))
        return 0;
    const bool wasUnknown = closeCheckOut(info.MemberId);
    QString termId, ip;
    if (n.terminals->FindByMemberId(member.memberId, termId, ip))
        n.terminals->SendLogoff(termId, ip, 0);
    cashier->Context().Dal().DeleteLastUserInfoByTermId(info.TerminalId);

    COperationRecord record;
    const bool isMember = cashier->Context().NetBar().IsMemberClass(member.userClassId) != 0;
    record.operationType = isMember ? 15 : 14;
    record.userName = member.GetDisplayName(false);
    record.netId = member.netId;
    record.memberId = member.memberId;
    record.amount = member.lastRemainAmount;
    record.refundTotal = member.lastRemainAmount;
    record.remark = cashierText(kTextOfflineCheckOut);
    sendOperation(record);

    tellSettled(wasUnknown, row);
    if (!n.members->RemoveMember(member.memberId))
        return 0;
    n.terminals->RefreshViews();
    return 1;
}

bool CCashierOps::IsCheckOutBeingChecked(int memberId)
{
    std::lock_guard lock(g_openMutex);
    const auto it = g_openCheckOuts.constFind(memberId);
    return it != g_openCheckOuts.constEnd() && it->unknown;
}

int CCashierOps::SettleCheckOuts()
{
    QList<OpenCheckOut> unsettled;
    {
        std::lock_guard lock(g_openMutex);
        for (const OpenCheckOut& open : std::as_const(g_openCheckOuts)) {
            if (open.unknown)
                unsettled << open;
        }
    }
    int left = 0;
    for (const OpenCheckOut& open : unsettled) {
        const bool done = open.localConsume
                              ? LocalCheckOutLocalUser(open.member, &*open.localConsume, CheckOutBy::Settling) != 0
                              : open.checkOut && LocalCheckOut(open.member, &*open.checkOut, CheckOutBy::Settling) != 0;
        if (!done && IsCheckOutBeingChecked(open.localConsume ? open.localConsume->MemberId : open.checkOut->MemberId))
            ++left;
    }
    return left;
}

void CCashierOps::ForgetOpenCheckOuts()
{
    std::lock_guard lock(g_openMutex);
    g_openCheckOuts.clear();
}

nomi::core::db::MoneyIntentKey CCashierOps::NewIntentKey()
{
    auto& settings = currentCashier()->Context().Settings();
    nomi::core::db::MoneyIntentKey key;
    key.time = dateTimeText(now());
    key.serialNo = settings.GetNextLocalSerialNo();
    key.cashRegisterId = settings.GetCashRegisterID();
    return key;
}

nomi::core::db::MoneyIntentKey CCashierOps::CreditKey(nomi::core::db::MoneyIntent& intent, int memberId, int amount)
{
    return intent.KeyFor(QStringLiteral("credit %1 %2").arg(memberId).arg(amount), &CCashierOps::NewIntentKey);
}

namespace {

// The same change on the member as a local credit makes in its row.
void addCredit(CActiveMemberRecord& m, int amount, const QString& step)
{
    m.advancePayment += amount;
    m.lastRemainAmount += amount;
    m.creditProcess += step;
}

COperationRecord localCreditRecord(const CActiveMemberRecord& member, int amount)
{
    COperationRecord record;
    record.operationType = 13;
    record.userName = member.GetDisplayName(true);
    record.netId = member.netId;
    record.amount = amount;
    record.memberId = member.memberId;
    record.remark = cashierText(kTextLocalCredit) + member.termId;
    return record;
}

} // namespace

CCashierOps::CreditResult CCashierOps::ApplyCredit(CActiveMemberRecord& member, int amount,
                                                   const nomi::core::db::MoneyIntentKey& key)
{
    if (member.memberId == 0 || amount == 0 || !key.IsSet())
        return CreditResult::Failed;
    const auto cashier = currentCashier();
    const auto n = cashierNeighbours();
    const auto& ctx = cashier->Context();
    const auto money = nomi::core::Money::FromCents(amount);

    // An earlier try of this intent whose outcome is not known yet: nothing
    // more is written until the desk has settled it.
    if (CPendingRows::IsUnsettled(key)) {
        centerLog(QStringLiteral("ApplyCredit: MemberID=%1, the credit of %2 (intent %3) is still being checked")
                      .arg(member.memberId)
                      .arg(amount)
                      .arg(key.Text()));
        n.desktop->MsgBox(cashierText(kTextCreditBeingChecked));
        return CreditResult::BeingChecked;
    }

    // The caller's copy may be old: the member may have been checked out
    // since it was taken. Such a member is reported, not credited.
    CActiveMemberRecord current;
    const bool listed = n.members->FindByMemberId(member.memberId, current);

    // Settled by the desk already (the member's list row holds it): booked,
    // nothing more written.
    if (CPendingRows::IsSettled(key)) {
        centerLog(QStringLiteral("ApplyCredit: MemberID=%1, the credit of %2 (intent %3) was booked before")
                      .arg(member.memberId)
                      .arg(amount)
                      .arg(key.Text()));
        if (listed)
            member = current;
        return CreditResult::Booked;
    }
    if (!listed) {
        centerLog(QStringLiteral("ApplyCredit: MemberID=%1 is no longer online").arg(member.memberId));
        n.desktop->MsgBox(cashierText(kTextMemberGone));
        return CreditResult::Failed;
    }

    const QString step = CreditStepText(amount);
    CCreditedInfo credited;
    credited.creditDate = key.time;
    credited.netBarId = ctx.NetBar().GetNetBarId();
    credited.refNo = 0;
    credited.serialNo = key.serialNo;
    credited.memberId = member.memberId;
    credited.creditAmount = amount;
    credited.operatorName = cashier->GetName();
    credited.cardSerial = current.netId;
    credited.CashRegisterID = key.cashRegisterId;
    credited.classId = current.userClassId;
    // The member's row and the credit row land together or not at all.
    CNomiDAL::ClearLastError();
    bool storedBefore = false;
    if (!ctx.Dal().AddLocalCredit(member.memberId, amount, step, credited, &storedBefore)) {
        const QString error = CNomiDAL::LastError();
        if (CNomiDAL::LastOutcomeUnknown()) {
            // Not failed: whether it landed is not known. The journal
            // settles it by its key once the server answers; until then a
            // try of this intent writes nothing.
            centerLog(QStringLiteral("ApplyCredit: MemberID=%1, the credit of %2 (intent %3) is not known yet: %4")
                          .arg(member.memberId)
                          .arg(amount)
                          .arg(key.Text(), error));
            const bool kept = CPendingRows::KeepUnsettledLocalCredit(credited, step);
            n.desktop->MsgBox(nomi::util::formatText(
                cashierFormat(kept ? kTextCreditNotKnown : kTextCreditNotKnownNotKept), member.memberId, money));
            return CreditResult::BeingChecked;
        }
        centerLog(QStringLiteral("ApplyCredit: MemberID=%1 not credited: %2").arg(member.memberId).arg(error));
        n.desktop->MsgBox(nomi::util::formatText(cashierFormat(kTextDbWriteFailed),
                                                 DatabaseFaultWords(error, CNomiDAL::LastFailure())));
        return CreditResult::Failed;
    }

    if (storedBefore) {
        // An earlier try of this intent had landed: its booking (that try's,
        // the journal's settling, or the list read from the member's row at
        // start) holds the credit in the list already. Raising the list
        // again, and writing its row from it, would book it twice.
        centerLog(QStringLiteral("ApplyCredit: MemberID=%1, the credit of %2 (intent %3) was stored before")
                      .arg(member.memberId)
                      .arg(amount)
                      .arg(key.Text()));
        member = current;
        return CreditResult::Booked;
    }

    // The same change on the member as the list holds it now; the row is
    // written again from it, so a save of an older copy in between is
    // overwritten.
    if (!n.members->UpdateIfPresent(member.memberId, [&](CActiveMemberRecord& m) { addCredit(m, amount, step); current = m; }, true)) {
        // Checked out while the rows were written: the credit row stays (the
        // money was taken) and the cashier settles it by hand.
        centerLog(QStringLiteral("ApplyCredit: MemberID=%1 was checked out during the credit of %2")
                      .arg(member.memberId)
                      .arg(amount));
        n.desktop->MsgBox(cashierText(kTextMemberLeftDuringCredit));
        addCredit(member, amount, step);
        return CreditResult::Failed;
    }
    member = current;
    n.members->RefreshGrid();

    sendOperation(localCreditRecord(member, amount));

    if (member.isOnline)
        n.terminals->SendMessageToMember(member.memberId,
                                         nomi::util::formatText(cashierFormat(kTextOnlineCredit), money, 0.0));
    n.voice->SpeakCreditResult(amount, 0, member.lastRemainAmount);
    return CreditResult::Booked;
}

QString CCashierOps::SettleLocalCredit(const CCreditedInfo& credited, const QString& creditStep, bool toList)
{
    const auto n = cashierNeighbours();
    const int memberId = credited.memberId;
    const int amount = credited.creditAmount;
    const auto money = nomi::core::Money::FromCents(amount);
    CActiveMemberRecord member;
    const bool listed =
        toList ? n.members->UpdateIfPresent(memberId, [&](CActiveMemberRecord& m) { addCredit(m, amount, creditStep); member = m; }, true)
               : n.members->FindByMemberId(memberId, member);
    if (!listed) {
        // Checked out before the credit was settled: the credit row stays
        // (the money was taken) and the cashier settles it by hand.
        centerLog(QStringLiteral("SettleLocalCredit: MemberID=%1 was checked out before the credit of %2 was settled")
                      .arg(memberId)
                      .arg(amount));
        return nomi::util::formatText(cashierFormat(kTextCreditSettledMemberGone), memberId, money, credited.creditDate);
    }
    if (toList)
        sendOperation(localCreditRecord(member, amount));
    return nomi::util::formatText(cashierFormat(kTextCreditSettled), memberId, money, credited.creditDate);
}

QString CCashierOps::BuildPayCardElement()
{
    const auto cashier = currentCashier();
    const auto& ctx = cashier->Context();
    const CNetBarConfig& cfg = ctx.NetBar();
    auto attr = [](const char* name, const QString& value) {
        return QLatin1String(name) + QStringLiteral("=\"") + xmlEscaped(value) + QStringLiteral("\" ");
    };
    QString element = QStringLiteral("<VekPayCard Version=\"1\" ");
    element += attr("CashId", QString::number(ctx.Settings().GetCashRegisterID()));
    element += attr("DomainId", QString::number(cfg.GetDomainId()));
    element += attr("NetbarId", QString::number(cfg.GetNetBarId()));
    element += attr("Cashier", cashier->GetName());
    element += attr("DutyId", QString::number(cashier->GetDutyId()));
    // The platform checks the cashier by the digest; the typed password
    // itself never leaves the desk.
    element += attr("CasherPwd", nomi::core::MD5Hex(cashier->GetPassword()).toLower());
    element += QStringLiteral("VekServer=\"") + xmlEscaped(cfg.GetQuesselHost()) + QStringLiteral("\">");
    const QString main = QStringLiteral("http://%1:%2/netbar/common/pointcard.jsp").arg(cfg.GetMainCenterIP()).arg(cfg.GetMainPort());
    const QString backup =
        QStringLiteral("http://%1:%2/netbar/common/pointcard.jsp").arg(cfg.GetBackupCenterIP()).arg(cfg.GetBackupPort());
    element += xmlEscaped(main + QLatin1Char('|') + backup) + QStringLiteral("</VekPayCard>");
    return element;
}

int CCashierOps::InitPayCardPlatform()
{
    if (!currentCashier()->IsOnDuty())
        return 0;
    cashierNeighbours().payCard->Initialize(BuildPayCardElement());
    return 1;
}

int CCashierOps::ShowPayCardPlatform()
{
    cashierNeighbours().payCard->Show();
    return 1;
}

int CCashierOps::TerminatePayCardPlatform()
{
    cashierNeighbours().payCard->Terminate();
    return 1;
}

bool CCashierOps::ForwardPointCardRequest(const QString& text)
{
    const auto payCard = cashierNeighbours().payCard;
    if (!payCard->OpenRequestChannel()) {
        centerLog(QStringLiteral("处理客户端发送过来的现金购买点卡的请求失败"));
        return false;
    }
    // The sender opens nothing: a platform that does not run shows here.
    const int result = payCard->SendRequest(nomi::platform::toAnsi(text));
    if (result < 0) {
        centerLog(QStringLiteral("处理客户端发送过来的现金购买点卡的请求失败"));
        return false;
    }
    centerLog(QStringLiteral("弹出客户端请求现金购点卡的tip"));
    return true;
}

} // namespace nomi::center
