#include "center/cashier/cashierops.h"

#include "center/cashier/cashieropsparts.h"
#include "center/cashier/cashiertexts.h"
#include "center/cashier/currentcashier.h"
#include "center/cashier/pendingrows.h"
#include "center/link/centerenv.h"
#include "core/config/cashierconfig.h"
#include "core/crypto/crypto.h"
#include "core/db/nomidal.h"
#include "core/netbar/netbarconfig.h"
#include "core/util/helpers.h"
#include "core/util/money.h"
#include "platform/text/codepage.h"
#include "platform/toolkit/clock.h"
#include "core/util/textformat.h"

#include <QHash>
#include <QSet>

#include <mutex>

namespace nomi::center {

namespace opsparts {

QDateTime now()
{
    return currentCashier()->Context().Clock().now();
}

QString dateTimeText(const QDateTime& when)
{
    return nomi::core::GetDateTimeText(when, true);
}

void sendOperation(const COperationRecord& record)
{
    cashierNeighbours().outputBar->AddOperation(record);
}

namespace {

// Windows that follow how a member's rows being checked end.
std::mutex g_listenerMutex;
int g_nextListener = 1;
QHash<int, CCashierOps::SettledListener> g_listeners;

} // namespace

QString tellListeners(int memberId, const QString& notice)
{
    std::lock_guard lock(g_listenerMutex);
    for (const CCashierOps::SettledListener& listener : std::as_const(g_listeners))
        listener(memberId, notice);
    return notice;
}

} // namespace opsparts

using namespace opsparts;

namespace {

// Text that goes into an XML attribute value or element content.
QString xmlEscaped(const QString& text)
{
    QString out = text.toHtmlEscaped(); // & < > "
    out.replace(QLatin1Char('\''), QStringLiteral("&apos;"));
    return out;
}

} // namespace

QString CCashierOps::CreditStepText(int amount)
{
    return u'+' + nomi::core::Money::FromCents(amount).ToShortText();
}

std::optional<CCashierOps::LocalShiftCash> CCashierOps::LocalCashOfShift()
{
    const auto cashier = currentCashier();
    QList<CLocalOpeningInfo> openings;
    CNomiDAL::ClearLastError();
    if (!cashier->Context().Dal().GetLocalOpenings(cashier->GetName(), cashier->Context().Settings().GetCashRegisterID(),
                                                   cashier->GetOnDutyTimeText(), openings))
        return std::nullopt;
    const auto members = cashierNeighbours().members;
    LocalShiftCash cash;
    for (const CLocalOpeningInfo& opening : openings) {
        cash.depositsTaken += opening.deposit;
        cash.cardFees += opening.costExpense;
        CActiveMemberRecord online;
        if (!members->FindByMemberId(opening.memberId, online))
            cash.depositsPaidBack += opening.deposit;
    }
    return cash;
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

namespace {

// The keys of the local credits asked for at this desk whose fate is not
// known yet, by member: held by the desk, not by a window, so that the same
// credit asked for again from another window carries the same key. Each
// credit keeps its own key until it ends, whatever other credits of the
// member are asked for in between (a credit whose answer was lost while
// the journal could not keep it is asked for again by the cashier, maybe
// after another amount was credited). A key leaves when its credit ends
// (booked, or failed whether or not its row was stored): the next credit
// of the member is a new one, with its own date and serial number.
struct DeskCredit {
    QString what;
    nomi::core::db::MoneyIntentKey key;
};
std::mutex g_creditMutex;
QHash<int, QList<DeskCredit>> g_deskCredits;
// The credits this run booked into the list (by their keys): a try that
// finds one of them stored has nothing more to book.
QSet<QString> g_bookedCredits;
// The credits of this run whose try's fate is not known (by their keys):
// asked for again and refused before any write, such a credit keeps its
// key, which finds it stored or not once it is made.
QSet<QString> g_unknownCredits;

void creditEnded(int memberId, const nomi::core::db::MoneyIntentKey& key)
{
    std::lock_guard lock(g_creditMutex);
    g_unknownCredits.remove(key.Text());
    const auto it = g_deskCredits.find(memberId);
    if (it == g_deskCredits.end())
        return;
    it->removeIf([&key](const DeskCredit& credit) { return credit.key == key; });
    if (it->isEmpty())
        g_deskCredits.erase(it);
}

void bookedIntoList(int memberId, const nomi::core::db::MoneyIntentKey& key)
{
    {
        std::lock_guard lock(g_creditMutex);
        g_bookedCredits.insert(key.Text());
    }
    creditEnded(memberId, key);
}

bool isBookedIntoList(const nomi::core::db::MoneyIntentKey& key)
{
    std::lock_guard lock(g_creditMutex);
    return g_bookedCredits.contains(key.Text());
}

void creditNotKnown(const nomi::core::db::MoneyIntentKey& key)
{
    std::lock_guard lock(g_creditMutex);
    g_unknownCredits.insert(key.Text());
}

bool isCreditNotKnown(const nomi::core::db::MoneyIntentKey& key)
{
    std::lock_guard lock(g_creditMutex);
    return g_unknownCredits.contains(key.Text());
}

} // namespace

nomi::core::db::MoneyIntentKey CCashierOps::CreditKey(nomi::core::db::MoneyIntent& intent, int memberId, int amount)
{
    const QString what = QStringLiteral("credit %1 %2").arg(memberId).arg(amount);
    nomi::core::db::MoneyIntentKey key;
    {
        std::lock_guard lock(g_creditMutex);
        for (const DeskCredit& credit : g_deskCredits.value(memberId))
            if (credit.what == what) {
                key = credit.key;
                break;
            }
    }
    // Only the desk's key of a credit whose fate is not known carries over;
    // a window's key of a credit that ended is never used again. A credit
    // of another amount gets a key of its own beside it.
    if (!key.IsSet()) {
        key = NewIntentKey();
        std::lock_guard lock(g_creditMutex);
        g_deskCredits[memberId].append(DeskCredit{what, key});
    }
    // The window holds the desk's key.
    intent.Succeeded();
    intent.KeyFor(what, [&key] { return key; });
    return key;
}

QString CCashierOps::CreditBeingCheckedWords(int memberId)
{
    const QList<CCreditedInfo> checking = CPendingRows::CreditsBeingChecked(memberId);
    if (checking.isEmpty())
        return {};
    const CCreditedInfo& first = checking.first();
    // The member as the cashier knows him: his account (a credit row of the
    // center's may not carry it; the list does).
    QString account = first.cardSerial;
    CActiveMemberRecord listed;
    if (account.isEmpty() && cashierNeighbours().members->FindByMemberId(memberId, listed))
        account = listed.netId;
    if (account.isEmpty())
        account = QString::number(memberId);
    return nomi::util::formatText(cashierFormat(kTextMemberCreditChecking), account,
                                  nomi::core::Money::FromCents(first.creditAmount), first.creditDate);
}

int CCashierOps::AddSettledListener(SettledListener listener)
{
    std::lock_guard lock(g_listenerMutex);
    const int id = g_nextListener++;
    g_listeners.insert(id, std::move(listener));
    return id;
}

void CCashierOps::RemoveSettledListener(int id)
{
    std::lock_guard lock(g_listenerMutex);
    g_listeners.remove(id);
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
    if (member.memberId == 0 || amount == 0 || !key.IsSet()) {
        creditEnded(member.memberId, key);
        return CreditResult::Failed;
    }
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

    // Another credit of the member whose fate is not known yet (made in
    // another window, or before a restart): no new one until it is
    // settled, or the member could be credited twice.
    if (const QString words = CreditBeingCheckedWords(member.memberId); !words.isEmpty()) {
        centerLog(QStringLiteral("ApplyCredit: MemberID=%1, the credit of %2 is refused: another credit of the member "
                                 "is being checked")
                      .arg(member.memberId)
                      .arg(amount));
        n.desktop->MsgBox(words);
        // This credit was not made: a later one is a credit of its own.
        // One asked for again whose earlier try's fate is not known keeps
        // its key: that try may have landed.
        if (!isCreditNotKnown(key))
            creditEnded(member.memberId, key);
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
        creditEnded(member.memberId, key);
        return CreditResult::Booked;
    }
    if (!listed) {
        centerLog(QStringLiteral("ApplyCredit: MemberID=%1 is no longer online").arg(member.memberId));
        n.desktop->MsgBox(cashierText(kTextMemberGone));
        creditEnded(member.memberId, key);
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
    bool memberGone = false;
    if (!ctx.Dal().AddLocalCredit(member.memberId, amount, step, credited, &storedBefore, &memberGone)) {
        if (memberGone) {
            // Checked out meanwhile by another desk or his terminal, his
            // money booked without this credit: nothing is written, and the
            // cashier is told so (the credit's cash is not to be taken).
            centerLog(QStringLiteral("ApplyCredit: MemberID=%1 was checked out before the credit of %2 was written")
                          .arg(member.memberId)
                          .arg(amount));
            n.desktop->MsgBox(cashierText(kTextMemberGone));
            creditEnded(member.memberId, key);
            return CreditResult::Failed;
        }
        const QString error = CNomiDAL::LastError();
        if (CNomiDAL::LastOutcomeUnknown()) {
            // Not failed: whether it landed is not known. The journal
            // settles it by its key once the server answers; until then a
            // try of this intent writes nothing.
            centerLog(QStringLiteral("ApplyCredit: MemberID=%1, the credit of %2 (intent %3) is not known yet: %4")
                          .arg(member.memberId)
                          .arg(amount)
                          .arg(key.Text(), error));
            creditNotKnown(key);
            const bool kept = CPendingRows::KeepUnsettledLocalCredit(credited, step);
            n.desktop->RowBox(key.Text(), nomi::util::formatText(
                cashierFormat(kept ? kTextCreditNotKnown : kTextCreditNotKnownNotKept), credited.cardSerial, money), false);
            return CreditResult::BeingChecked;
        }
        centerLog(QStringLiteral("ApplyCredit: MemberID=%1 not credited: %2").arg(member.memberId).arg(error));
        n.desktop->MsgBox(nomi::util::formatText(cashierFormat(kTextDbWriteFailed),
                                                 DatabaseFaultWords(error, CNomiDAL::LastFailure())));
        creditEnded(member.memberId, key);
        return CreditResult::Failed;
    }

    if (storedBefore && isBookedIntoList(key)) {
        // An earlier try of this intent had landed and was booked into the
        // list (that try's, or the journal's settling): nothing more.
        centerLog(QStringLiteral("ApplyCredit: MemberID=%1, the credit of %2 (intent %3) was stored and booked before")
                      .arg(member.memberId)
                      .arg(amount)
                      .arg(key.Text()));
        member = current;
        creditEnded(member.memberId, key);
        return CreditResult::Booked;
    }

    // The list takes the member's money as his row stores it now (this
    // credit, and what other desks stored meanwhile); nothing is written.
    // A credit found stored that this run never booked (an earlier try whose
    // answer was lost, which the journal could not keep) is booked so here,
    // once.
    if (!n.members->TakeStoredCredit(member.memberId, amount, step)) {
        // Checked out while the rows were written: the credit row stays (the
        // money was taken) and the cashier settles it by hand.
        centerLog(QStringLiteral("ApplyCredit: MemberID=%1 was checked out during the credit of %2")
                      .arg(member.memberId)
                      .arg(amount));
        n.desktop->MsgBox(cashierText(kTextMemberLeftDuringCredit));
        addCredit(member, amount, step);
        creditEnded(member.memberId, key);
        return CreditResult::Failed;
    }
    n.members->FindByMemberId(member.memberId, current);
    member = current;
    n.members->RefreshGrid();

    sendOperation(localCreditRecord(member, amount));
    bookedIntoList(member.memberId, key);
    if (storedBefore) {
        // Told as the journal's settling tells it, in the place of the box
        // that asked for the credit again.
        centerLog(QStringLiteral("ApplyCredit: MemberID=%1, the credit of %2 (intent %3) was found stored; "
                                 "booked into the list now")
                      .arg(member.memberId)
                      .arg(amount)
                      .arg(key.Text()));
        n.desktop->RowBox(key.Text(),
                          tellListeners(member.memberId,
                                        nomi::util::formatText(cashierFormat(kTextCreditSettled), credited.cardSerial,
                                                               money, credited.creditDate)),
                          true);
        return CreditResult::Booked;
    }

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
    const nomi::core::db::MoneyIntentKey key{credited.creditDate, credited.serialNo, credited.CashRegisterID};
    CActiveMemberRecord member;
    bool listed = toList ? n.members->TakeStoredCredit(memberId, amount, creditStep) : true;
    listed = listed && n.members->FindByMemberId(memberId, member);
    if (listed)
        bookedIntoList(memberId, key);
    else
        creditEnded(memberId, key);
    if (!listed) {
        // Checked out before the credit was settled: the credit row stays
        // (the money was taken) and the cashier settles it by hand.
        centerLog(QStringLiteral("SettleLocalCredit: MemberID=%1 was checked out before the credit of %2 was settled")
                      .arg(memberId)
                      .arg(amount));
        return tellListeners(memberId, nomi::util::formatText(cashierFormat(kTextCreditSettledMemberGone), credited.cardSerial,
                                                              money, credited.creditDate));
    }
    if (toList)
        sendOperation(localCreditRecord(member, amount));
    return tellListeners(memberId,
                         nomi::util::formatText(cashierFormat(kTextCreditSettled), credited.cardSerial, money,
                                                credited.creditDate));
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
