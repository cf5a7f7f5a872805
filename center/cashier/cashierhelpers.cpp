#include "center/cashier/cashierhelpers.h"

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/cashierops.h"
#include "center/cashier/cashiertexts.h"
#include "center/cashier/currentcashier.h"
#include "center/cashier/pendingrows.h"
#include "core/config/cashierconfig.h"
#include "core/db/nomidal.h"
#include "core/netbar/netbarconfig.h"
#include "core/util/helpers.h"
#include "platform/registry/keystore.h"
#include "platform/text/codepage.h"
#include "platform/toolkit/clock.h"
#include "core/util/textformat.h"
#include "core/util/money.h"

namespace nomi::center {

namespace {

const QString kLastTranSection = QStringLiteral("NetBarInfo\\LastTran");

std::shared_ptr<CCurrentCashier> cashier()
{
    return currentCashier();
}

void msgBox(const QString& text)
{
    cashierNeighbours().desktop->MsgBox(text);
}

// The credited row of a credit the center has taken.
void storeCreditRow(const CQuickCreditRequest& request, CCreditMethod& credit, const QString& cardSerial, int classId)
{
    const auto c = cashier();
    const auto& ctx = c->Context();
    CCreditedInfo row;
    row.cardSerial = cardSerial;
    row.creditDate = nomi::core::CompactTimeToText(credit.GetText(QStringLiteral("Trantime")).trimmed());
    row.refNo = credit.GetInt(QStringLiteral("refNo"));
    row.memberId = request.memberId;
    row.creditPresent = credit.GetInt(QStringLiteral("creditPresent"));
    row.creditAmount = request.amount;
    row.operatorName = c->GetName();
    row.netBarId = ctx.NetBar().GetNetBarId();
    row.CashRegisterID = ctx.Settings().GetCashRegisterID();
    row.serialNo = credit.GetRequestSerialNo();
    row.classId = classId;
    CPendingRows::StoreCredited(row);
}

} // namespace

// ---- Last transaction ------------------------------------------------------------------

void CLastTranInfo::Load()
{
    auto& profile = cashier()->Context().Profile();
    LastTranType = profile.getProfileInt(kLastTranSection, QStringLiteral("LastTranType"), 0);
    LastRefNo = profile.getProfileInt(kLastTranSection, QStringLiteral("LastRefNo"), 0);
    LastTranTime = profile.getProfileString(kLastTranSection, QStringLiteral("LastTranTime"));
}

bool CLastTranInfo::Save() const
{
    auto& profile = cashier()->Context().Profile();
    return profile.writeProfileInt(kLastTranSection, QStringLiteral("LastTranType"), LastTranType) &&
           profile.writeProfileInt(kLastTranSection, QStringLiteral("LastRefNo"), LastRefNo) &&
           profile.writeProfileString(kLastTranSection, QStringLiteral("LastTranTime"), LastTranTime);
}

// ---- Member identification and activation ------------------------------------------------

int CheckCardSerial(const QString& serial, int& cardId)
{
    CCheckCardMethod check;
    check.SetSerialNum(serial);
    cashier()->IDCheckCard(check);
    if (check.GetStatus() != 0)
        return 0;
    cardId = check.GetCardId();
    return check.GetMemberId();
}

int GetCardMemberId(const QString& serial)
{
    int cardId = 0;
    return CheckCardSerial(serial, cardId);
}

int ActivateMember(int memberId)
{
    const auto c = cashier();
    if (!c->Context().NetBar().GetGintNeedActivation() || !cashierNeighbours().realName->AllowActivation())
        return 0;
    CActivationMethod activation;
    activation.SetMemberId(quint32(memberId));
    activation.SetUInt(QStringLiteral("Mode"), 1);
    c->Activation(activation);
    if (activation.GetStatus() == 0)
        return 1;
    msgBox(activation.GetStatusText());
    return 0;
}

// ---- Account closing ----------------------------------------------------------------------

int CDeregisterHelpper::DeregisterUser(CBalanceNewMethod& b)
{
    const auto c = cashier();
    const auto n = cashierNeighbours();
    const auto& ctx = c->Context();
    const int memberId = int(b.GetMemberIdSet());

    CDeregisterMethod dereg;
    dereg.SetText(QStringLiteral("personalId"), b.GetText(QStringLiteral("personalId")).trimmed());
    dereg.SetMemberName(b.GetText(QStringLiteral("memberName")).trimmed());
    dereg.SetCardId(b.GetParam(QStringLiteral("Cardid")));
    dereg.SetMemberId(quint32(memberId));
    dereg.SetUInt(QStringLiteral("returnMode"), 0);
    dereg.SetPassword(ctx.NetBar().GetAccountPlaceholder());
    // Take the online member's check-in time and advance before the closing
    // removes the member from the list.
    CActiveMemberRecord member;
    const bool found = n.members->FindByMemberId(memberId, member);
    c->Deregister(dereg);
    if (dereg.GetStatus() != 0) {
        centerLog(QStringLiteral("CDeregisterHelpper::DeregisterUser:%1").arg(dereg.GetStatusText()));
        return 0;
    }

    const int balance = dereg.GetInt(QStringLiteral("balance"));
    const int guaranty = dereg.GetInt(QStringLiteral("guarantyMoney"));
    const int returned = balance + guaranty;
    if (ctx.NetBar().GetReminderAutoReturn())
        n.voice->SpeakReturnResult(returned);

    COperationRecord record;
    record.operationType = 5;
    record.userName = b.GetText(QStringLiteral("username")).trimmed();
    record.netId = b.GetText(QStringLiteral("serailNum")).trimmed();
    record.memberId = memberId;
    record.amount = balance;
    record.deposit = guaranty;
    record.refundTotal = returned;
    record.userClassId = b.GetInt(QStringLiteral("userClass"));
    record.idNumber = b.GetText(QStringLiteral("personalId")).trimmed();
    record.termId = b.GetText(QStringLiteral("termId")).trimmed();
    if (found) {
        record.checkinTime = member.checkinTime;
        record.checkOutAmount = member.advancePayment - returned;
    }
    n.outputBar->AddOperation(record);

    const CReturnedInfo row = ReturnedRowOf(dereg, memberId, returned, guaranty, b.GetInt(QStringLiteral("userClass")));
    CPendingRows::StoreReturned(row);

    if (row.classId != ctx.NetBar().GetReturnOnlyClassId())
        n.realName->InvokeRealName(100, record.netId, 0);
    return 1;
}

CReturnedInfo ReturnedRowOf(const CDeregisterMethod& deregister, int memberId, int returnAmount, int deposit,
                            int classId, int cardId)
{
    const auto c = cashier();
    const auto& ctx = c->Context();
    CReturnedInfo row;
    row.returnDate = nomi::core::CompactTimeToText(deregister.GetText(QStringLiteral("tranTime")).trimmed());
    row.netBarId = ctx.NetBar().GetNetBarId();
    row.refNo = deregister.GetInt(QStringLiteral("refNo"));
    row.serialNo = deregister.GetRequestSerialNo();
    row.memberId = memberId;
    row.CardId = cardId;
    row.returnAmount = returnAmount;
    row.deposit = deposit;
    row.operatorName = c->GetName();
    row.CashRegisterID = ctx.Settings().GetCashRegisterID();
    row.classId = classId;
    return row;
}

bool CanAutoRefund(const CBalanceNewMethod& a, const QDateTime& now)
{
    const auto& ctx = cashier()->Context();
    if (a.GetInt(QStringLiteral("isMember")) != 0)
        return false;
    const int allowReturn = a.GetInt(QStringLiteral("allowReturn"));
    if (allowReturn == 1) {
        if (a.GetInt(QStringLiteral("returnAmount")) > 0)
            return false;
    } else if (allowReturn == 2) {
        if (a.GetTotalBalance() > 0)
            return false;
    } else {
        return false;
    }
    if (a.GetInt(QStringLiteral("guarantyMoney")) != 0 || a.GetInt(QStringLiteral("Online")) == 1 ||
        a.GetInt(QStringLiteral("payType")) != 0)
        return false;
    const QString logout = a.GetText(QStringLiteral("logoutTime")).trimmed();
    if (logout.compare(QLatin1String("19700101080000"), Qt::CaseInsensitive) == 0)
        return false;
    const QDateTime logoutTime = nomi::core::ParseCompactTime(logout);
    if (!logoutTime.isValid())
        return false;
    const unsigned waitMinutes =
        ctx.NetBar().GetGintMustAutoReturn() == 1 ? 0u : unsigned(ctx.Settings().GetRefundmentTime());
    const qint64 minutes = logoutTime.secsTo(now) / 60;
    return minutes >= qint64(waitMinutes);
}

// ---- Fast lane --------------------------------------------------------------------------------

std::optional<int> FastLaneAmount(const QString& text)
{
    QString t = text.trimmed();
    const qsizetype dot = t.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        const QString fraction = t.mid(dot + 1);
        for (QChar ch : fraction) {
            if (!ch.isDigit() || ch.unicode() > 0x7f)
                return std::nullopt;
        }
        t = t.left(dot + 1) + fraction.left(2);
        if (t.endsWith(QLatin1Char('.')))
            t.chop(1);
    }
    return nomi::core::ParseMoneyText(t);
}

int FastLaneQuickCredit(CQuickCreditRequest& request, const QString& text)
{
    centerLog(QStringLiteral("便捷通道快速充值"));
    const QStringList parts = text.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const std::optional<int> amount = parts.size() >= 2 ? FastLaneAmount(parts[1]) : std::nullopt;
    if (!amount) {
        msgBox(cashierText(kTextBadCommand));
        return 0;
    }
    const QString account = parts[0];
    const auto n = cashierNeighbours();
    const int state = n.localMode->GetLocalModeState();
    if (state == 0) {
        request.account = account;
        request.amount = *amount;
        return CreditOnline(request);
    }
    CActiveMemberRecord member;
    if (!n.members->FindByNetId(account, member))
        return 0;
    if (!member.isLocal) {
        if (state != 2)
            return 0;
        request.account = account;
        request.amount = *amount;
        return CreditOnline(request);
    }
    if (*amount <= 0)
        return 0;
    // The command typed again after a failure, or while the credit is
    // being checked, is the same intent: it carries the same key until a
    // credit is booked.
    static nomi::core::db::MoneyIntent intent;
    const auto key = CCashierOps::CreditKey(intent, member.memberId, *amount);
    if (CCashierOps::ApplyCredit(member, *amount, key) != CCashierOps::CreditResult::Booked)
        return 0;
    intent.Succeeded();
    return 1;
}

int CreditOnline(CQuickCreditRequest& request)
{
    const auto c = cashier();
    const auto n = cashierNeighbours();
    request.memberId = GetCardMemberId(request.account);
    if (request.memberId == 0) {
        msgBox(request.account + cashierText(kTextNotRegistered));
        return 0;
    }
    if (!n.members->IsCreditAllowed(request.memberId))
        return 0;
    if (request.amount <= 0) {
        msgBox(cashierText(kTextNeedAmount));
        return 0;
    }
    ActivateMember(request.memberId);

    CCreditMethod credit;
    credit.SetMemberId(quint32(request.memberId));
    credit.SetText(QStringLiteral("termTime"), nomi::core::GetDateTimeText(c->Context().Clock().now(), false));
    credit.SetUInt(QStringLiteral("activityId"), 0);
    credit.SetUInt(QStringLiteral("noPresent"), 0);
    credit.SetAmount(quint32(request.amount));
    c->Credit(credit);
    if (credit.GetStatus() != 0) {
        msgBox(credit.GetStatusText());
        return 0;
    }
    const int present = credit.GetInt(QStringLiteral("creditPresent"));
    n.voice->SpeakCreditResult(request.amount, present, credit.GetInt(QStringLiteral("availableBalance")));
    RecordOnlineCredit(request, credit);
    msgBox(nomi::util::formatText(cashierFormat(kTextCreditDone), request.account, nomi::core::Money::FromCents(request.amount), nomi::core::Money::FromCents(present)));
    return 1;
}

void RecordOnlineCredit(const CQuickCreditRequest& request, CCreditMethod& credit)
{
    const auto c = cashier();
    const auto n = cashierNeighbours();
    CBalanceNewMethod balance;
    balance.SetMemberId(quint32(request.memberId));
    c->BalanceNew(balance);
    if (balance.GetStatus() != 0) {
        // The center took the credit: its row is stored all the same, with
        // the account as typed and without the class the query would give.
        storeCreditRow(request, credit, request.account, 0);
        return;
    }
    const int present = credit.GetInt(QStringLiteral("creditPresent"));
    if (balance.GetInt(QStringLiteral("Online")) == 1)
        n.terminals->SendMessageToMember(
            request.memberId, nomi::util::formatText(cashierFormat(kTextOnlineCredit), nomi::core::Money::FromCents(request.amount), nomi::core::Money::FromCents(present)));

    COperationRecord record;
    record.operationType = 1;
    record.userName = balance.GetText(QStringLiteral("username")).trimmed();
    record.netId = balance.GetText(QStringLiteral("serailNum")).trimmed();
    record.memberId = request.memberId;
    record.amount = request.amount;
    record.present = present;
    n.outputBar->AddOperation(record);

    storeCreditRow(request, credit, record.netId, balance.GetInt(QStringLiteral("userClass")));
}

// ---- Synchronisation -------------------------------------------------------------------------------

namespace {

// A query value as the servlet container reads it: the GBK bytes, each
// byte outside the unreserved set as %XX (so '&', '%', '=' and '+' in a key
// or path arrive as typed).
QString urlValue(const QString& value)
{
    return QString::fromLatin1(nomi::platform::toAnsi(value).toPercentEncoding());
}

} // namespace

int SynchronizePort()
{
    // Tests and the demo may move the local server's web port.
    const int port = qEnvironmentVariableIntValue("NOMI_SYNC_PORT");
    return port >= 1 && port <= 65535 ? port : 8080;
}

QString SynchronizeUrl(bool forLog, const CNetBarConfig* netBar)
{
    const CNetBarConfig& cfg = netBar ? *netBar : cashier()->Context().NetBar();
    // Put together piece by piece: an encoded value holds '%' signs that a
    // later QString::arg would take for its own markers.
    const QString path = QStringLiteral("http://") + cfg.GetMainCenterIP() + QLatin1Char(':') +
                         QString::number(cfg.GetMainPort()) + QLatin1Char('/') + cfg.GetMainPath();
    return QStringLiteral("http://") + cfg.GetLocalServerIP() + QLatin1Char(':') +
           QString::number(SynchronizePort()) + QStringLiteral("/netbar/synchronize/cashregister.jsp?mode=1&psk=") +
           (forLog ? QString() : urlValue(cfg.GetNetBarPSK())) + QStringLiteral("&netBarId=") +
           QString::number(cfg.GetNetBarId()) + QStringLiteral("&path=") + urlValue(path);
}

bool IsSynchronizeSuccess(int httpStatus, const QString& answer)
{
    // An error page or an empty answer is no confirmation; the failure
    // word counts when it starts within the first 20 characters.
    if (httpStatus != 200 || answer.isEmpty())
        return false;
    const qsizetype at = answer.indexOf(QStringLiteral("失败"));
    return at < 0 || at >= 20;
}

int SynchronizeCashRegister(const CNetBarConfig* netBar)
{
    centerLog(QStringLiteral("Synchronize URL = %1").arg(SynchronizeUrl(true, netBar)));
    auto transport = CenterLink::instance().transport();
    if (!transport)
        transport = std::make_shared<CurlHttpTransport>();
    const HttpResult result = transport->Get(SynchronizeUrl(false, netBar).toLatin1(), {5000, 5000, 5000, 60000});
    if (!result.answered) {
        centerLog(QStringLiteral("Synchronize failed: %1").arg(result.error));
        return 0;
    }
    const QString answer = nomi::platform::fromAnsi(result.body).trimmed();
    centerLog(QStringLiteral("Synchronize answer (HTTP %1): %2").arg(result.httpStatus).arg(answer));
    return IsSynchronizeSuccess(result.httpStatus, answer) ? 1 : 0;
}

// ---- Hooks ------------------------------------------------------------------------------------------

void CashierCenterHooks::NotifyLocalModeState(bool) {}

void CashierCenterHooks::EnterLocalMode()
{
    cashierNeighbours().localMode->EnterLocalMode();
}

void CashierCenterHooks::SaveLastTran(int type, int refNo, const QString& tranTime)
{
    CLastTranInfo info;
    info.LastTranType = type;
    info.LastRefNo = refNo;
    info.LastTranTime = tranTime;
    info.Save();
}

bool CashierCenterHooks::SetLocalTime(const QDateTime& time)
{
    return cashierNeighbours().desktop->SetLocalTime(time);
}

QString CashierCenterHooks::LoadText(int id)
{
    return cashierText(id);
}

} // namespace nomi::center
