// CBrokenNetworkResume: the upload of the check-outs made while the center
// could not be reached, and the card returns that complete them.

#include "center/localmode/brokennetworkresume_p.h"

#include "core/log/logmask.h"

using namespace nomi::center::localmode;
using namespace nomi::center::localmode::resume;
using nomi::center::centerLog;

namespace {

constexpr unsigned kMbIconInformation = 0x40;

QDateTime parseLocalTime(const QString& text)
{
    for (const QString& form : {QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("yyyy-MM-ddTHH:mm:ss"),
                                QStringLiteral("yyyyMMddHHmmss")}) {
        const QDateTime t = QDateTime::fromString(text.trimmed(), form);
        if (t.isValid())
            return t;
    }
    return {};
}

// The output-bar line of a check-out row the center took (checked out or
// card returned): the row's user; remark text 592 for a row uploaded after
// an outage, else the words of one the center took as it was written.
COperationRecord checkOutRecord(const LocalModeEnvironment& env, const CCheckOutInfo& row, int kind, bool afterOutage)
{
    COperationRecord record;
    record.operationType = kind;
    record.netId = row.SerialNum;
    record.userName = row.UserName;
    record.memberId = row.MemberId;
    record.remark = localModeText(env, afterOutage ? 592 : kTextSentAtOnce);
    return record;
}

QString checkOutKey(const CCheckOutInfo& row)
{
    return row.SerialNum + QLatin1Char('\x1f') + row.TerminalId;
}

// A temporary user's row whose cash refund is still open at the desk: its
// check-out goes up, the row stays until the refund is marked (which makes
// its card return due), so that the refund is booked and the card returned
// once, whenever the cashier pays it.
bool refundOpen(const CCheckOutInfo& row)
{
    return row.classState == 0 && row.returnState == 0;
}

} // namespace

bool CBrokenNetworkResume::UploadedAfterOutage(const CCheckOutInfo& row)
{
    // Written while the center was away (or before this program ran, when
    // nobody here knows), or held up on its way since: after the outage.
    if (GetLocalModeState() == 1 || !(parseLocalTime(row.checkOutTime) > centerLastKnownAway()))
        return true;
    std::lock_guard memory(d->memoryMutex);
    return d->checkOutsDelayed.contains(checkOutKey(row));
}

void CBrokenNetworkResume::NoteCheckOutDelayed(const CCheckOutInfo& row)
{
    std::lock_guard memory(d->memoryMutex);
    d->checkOutsDelayed.insert(checkOutKey(row));
}

bool CBrokenNetworkResume::HasCheckOutInfo()
{
    QList<CCheckOutInfo> rows;
    // A table that cannot be read may hold rows: the upload starts and
    // reads again on its period.
    return !dalOf(GetLocalModeEnvironment())->ReadCheckOutInfo(rows) || !rows.isEmpty();
}

void CBrokenNetworkResume::SetCheckOutPending(int pending)
{
    d->checkOutPending = pending;
}

void CBrokenNetworkResume::StartResume(int arg)
{
    if (arg == -1 || d->checkOutPending.load() == 0)
        return;
    centerLog(QStringLiteral("CBrokenNetworkResume::StartResume"));
    // A pass that is running takes the pending flag at its end and runs
    // once more; otherwise a new pass starts now.
    if (!d->checkOut->IsActive())
        d->checkOutPending = 0;
    d->checkOut->Request();
}

void CBrokenNetworkResume::ResumeCheckOutsIfAny()
{
    if (HasCheckOutInfo()) {
        SetCheckOutPending(1);
        StartResume(0);
    }
}

void CBrokenNetworkResume::ResumeCheckOuts()
{
    std::lock_guard lock(d->checkOutLock);
    // On its worker, a pass that leaves rows for a reason that may pass
    // (the database or the center) is run again after the upload period;
    // called directly it runs once.
    for (;;) {
        const LocalModeEnvironment env = GetLocalModeEnvironment();
        if (!ResumeCheckOutsPass(env) || !t_pacer.worker || GetLocalModeState() == 1)
            return;
        if (t_pacer.pause(env.periods.localConsume))
            return;
    }
}

bool CBrokenNetworkResume::ResumeCheckOutsPass(const LocalModeEnvironment& env)
{
    CNomiDAL* dal = dalOf(env);
    QList<CCheckOutInfo> rows;
    if (!dal->ReadCheckOutInfo(rows)) {
        centerLog(QStringLiteral("补传断网结账: 读取CheckOutInfo失败,稍后重试"));
        return true;
    }
    int left = 0;
    bool allRemoved = true;
    // A row gone from the table: its key may come again with another row.
    const auto forgetCheckOut = [this](const QString& key) {
        std::lock_guard memory(d->memoryMutex);
        d->checkOutsDelayed.remove(key);
    };
    for (const CCheckOutInfo& row : rows) {
        if (t_pacer.stopRequested())
            return false;
        const QString key = checkOutKey(row);
        // A check-out whose row's fate the desk is still checking: its row
        // is uploaded once it is settled, never before (the settling would
        // otherwise write it again after the upload removed it).
        if (nomi::center::CPendingRows::HoldsCheckOutRowOf(row.MemberId)) {
            allRemoved = false;
            ++left;
            centerLog(QStringLiteral("补传断网结账: netID=%1 的结账记录正在核实,核实后再上传").arg(row.SerialNum));
            continue;
        }
        int state = row.uploadState;
        int status = row.uploadStatus;
        {
            std::lock_guard memory(d->memoryMutex);
            if (d->checkOutReached.contains(key)) {
                auto reached = d->checkOutReached.value(key);
                // A check-out taken while its refund was open, refunded
                // since: its card return is next.
                if (reached.first == kCheckOutAccepted && row.classState == 0 && row.returnState == 1)
                    reached = {kCheckOutReturnDue, 0};
                if (dal->MarkCheckOutInfo(row, reached.first, reached.second))
                    d->checkOutReached.remove(key);
                state = reached.first;
                status = reached.second;
            }
        }
        if (state == kCheckOutRejected) {
            allRemoved = false;
            // Kept aside once; tried again while the file could not take it.
            KeepRefusedUpload(row, status, QString());
            std::lock_guard memory(d->memoryMutex);
            listRejected(d->listed, QStringLiteral("C:") + key,
                         QStringLiteral("断网结账记录被中心拒绝,保留待处理,netID=%1, terminal=%2, status=%3, time=%4")
                             .arg(row.SerialNum, row.TerminalId)
                             .arg(status)
                             .arg(row.uploadTime));
            continue;
        }
        if (state == kCheckOutAccepted && refundOpen(row)) {
            // Taken by the center; kept for its refund at the desk.
            allRemoved = false;
            continue;
        }
        if (state == kCheckOutAccepted) {
            if (!dal->DeleteCheckOutInfo(row)) {
                ++left;
                allRemoved = false;
                centerLog(QStringLiteral("从数据库中清除断网结账记录失败,netID=%1").arg(row.SerialNum));
            } else {
                forgetCheckOut(key);
            }
            continue;
        }
        if (!env.cashier || !env.cashier->IsOnDuty()) {
            if (env.ui)
                env.ui->PostMessageBox(localModeText(env, 326), kMbIconInformation);
            return false;
        }
        centerLog(QStringLiteral("补传断网结账的用户 %1 ").arg(nomi::core::cutIdNumber(row.SerialNum)));
        const bool cardReturn = row.classState == 0 && row.returnState == 1;

        // Reaches a state: marked in the row, else kept in memory.
        const auto reach = [&](int next, int nextStatus) {
            state = next;
            if (dal->MarkCheckOutInfo(row, next, nextStatus))
                return;
            centerLog(QStringLiteral("断网结账记录标记失败,netID=%1, state=%2").arg(row.SerialNum).arg(next));
            std::lock_guard memory(d->memoryMutex);
            d->checkOutReached.insert(key, {next, nextStatus});
        };

        if (state == kCheckOutNew || state == kCheckOutSent) {
            const bool unanswered = state == kCheckOutSent;
            if (unanswered)
                NoteCheckOutDelayed(row);
            if (!dal->MarkCheckOutInfo(row, kCheckOutSent, 0)) {
                // Unmarked it is not sent: a repeat could not be told.
                ++left;
                allRemoved = false;
                centerLog(QStringLiteral("补传断网结账失败,无法标记记录,netID=%1").arg(row.SerialNum));
                continue;
            }
            Answered<CCheckout2Method> checkout;
            checkout.SetUInt(QStringLiteral("safeLogout"), 0);
            checkout.SetMemberId(quint32(row.MemberId));
            checkout.SetText(QStringLiteral("endUsingTime"),
                             nomi::core::GetDateTimeText(parseLocalTime(row.checkOutTime), false));
            const Outcome outcome = outcomeOf(env.cashier->Checkout2(checkout), checkout);
            if (outcome == Outcome::Retry) {
                NoteCheckOutDelayed(row);
                ++left;
                allRemoved = false;
                centerLog(QStringLiteral("补传断网结账失败,保留记录,netID=%1, status=%2").arg(row.SerialNum).arg(checkout.GetStatus()));
                if (checkout.GetStatus() == kStatusForcedOffDuty)
                    dal->MarkCheckOutInfo(row, kCheckOutNew, 0); // answered: not taken
                if (t_pacer.pause(env.periods.checkOutRow))
                    return false;
                continue;
            }
            if (unanswered && outcome == Outcome::Accepted)
                countRepeat(d->repeats, QStringLiteral("Checkout2 netID=%1").arg(row.SerialNum));
            if (outcome == Outcome::Rejected)
                centerLog(QStringLiteral("补传断网结账被中心拒绝,netID=%1, status=%2").arg(row.SerialNum).arg(checkout.GetStatus()));
            if (cardReturn) {
                // The card is returned whatever the center said of the
                // check-out itself.
                reach(kCheckOutReturnDue, 0);
            } else if (outcome == Outcome::Rejected) {
                KeepRefusedUpload(row, checkout.GetStatus(), checkout.GetStatusText());
                reach(kCheckOutRejected, checkout.GetStatus());
                allRemoved = false;
                std::lock_guard memory(d->memoryMutex);
                listRejected(d->listed, QStringLiteral("C:") + key,
                             QStringLiteral("断网结账记录被中心拒绝,保留待处理,netID=%1, terminal=%2, status=%3")
                                 .arg(row.SerialNum, row.TerminalId)
                                 .arg(checkout.GetStatus()));
            } else if (refundOpen(row)) {
                // Refunded meanwhile (the mark found the row not taken yet):
                // the card return is due now; else the row is kept, taken,
                // for its refund.
                state = kCheckOutAccepted;
                if (!dal->ExecuteSQL(QStringLiteral("update checkoutinfo set uploadState = if(returnState = 1, ?, ?), "
                                                    "uploadStatus = 0, uploadTime = now() "
                                                    "where serialNum = ? and terminalId = ?"),
                                     {int(kCheckOutReturnDue), int(kCheckOutAccepted), row.SerialNum, row.TerminalId})) {
                    centerLog(QStringLiteral("断网结账记录标记失败,netID=%1, state=%2").arg(row.SerialNum).arg(state));
                    std::lock_guard memory(d->memoryMutex);
                    d->checkOutReached.insert(key, {kCheckOutAccepted, 0});
                }
                COperationRecord record = checkOutRecord(env, row, 6, UploadedAfterOutage(row));
                record.userClassId = row.ClassId;
                record.noConsumeRefresh = 1;
                sendRecord(env, record);
            } else {
                reach(kCheckOutAccepted, 0);
                COperationRecord record = checkOutRecord(env, row, 6, UploadedAfterOutage(row));
                record.userClassId = row.ClassId;
                record.noConsumeRefresh = 1;
                sendRecord(env, record);
            }
        }
        if (state == kCheckOutReturnDue || state == kCheckOutReturnSent)
            state = returnCheckedOutCard(env, row, state);
        if (state == kCheckOutAccepted && refundOpen(row)) {
            // Kept for its refund (or, refunded meanwhile, its card return
            // due: the refund's mark asks for the next pass).
            allRemoved = false;
        } else if (state == kCheckOutAccepted) {
            if (!dal->DeleteCheckOutInfo(row)) {
                ++left;
                allRemoved = false;
                centerLog(QStringLiteral("从数据库中清除断网结账记录失败,netID=%1").arg(row.SerialNum));
            } else {
                forgetCheckOut(key);
            }
        } else if (state != kCheckOutRejected) {
            ++left;
            allRemoved = false;
        } else {
            allRemoved = false;
        }
        if (t_pacer.pause(env.periods.checkOutRow))
            return false;
    }
    // Every row of the pass is through: the upload file goes too. The table
    // is not emptied as a whole, so that a check-out recorded meanwhile
    // stays.
    if (!rows.isEmpty() && allRemoved)
        QFile::remove(nomi::core::workPath(QStringLiteral("NomiConfig/UploadInfo.dat")));
    return left > 0;
}

int CBrokenNetworkResume::returnCheckedOutCard(const LocalModeEnvironment& env, const CCheckOutInfo& row, int state)
{
    CNomiDAL* dal = dalOf(env);
    ILocalModeCashier& cashier = *env.cashier;
    const QString key = checkOutKey(row);
    {
        // The center took the return; only its row is still to be written.
        std::lock_guard memory(d->memoryMutex);
        if (d->returnsToComplete.contains(key)) {
            if (!dal->CompleteReturned(d->returnsToComplete.value(key), row, kCheckOutAccepted))
                return state;
            d->returnsToComplete.remove(key);
            d->checkOutReached.remove(key);
            return kCheckOutAccepted;
        }
    }

    // The return's row is written before the request, as pending, with what
    // is known here; the answer completes it.
    CReturnedInfo returned;
    returned.returnDate = nomi::core::GetDateTimeText(clockOf(env).now(), true);
    returned.netBarId = netBarConfigOf(env)->GetNetBarId();
    returned.memberId = row.MemberId;
    returned.returnAmount = row.BalanceMoney + row.GuarantyMoney;
    returned.deposit = row.GuarantyMoney;
    returned.operatorName = cashier.GetName();
    returned.CashRegisterID = cashierConfigOf(env)->GetCashRegisterID();
    returned.classId = row.ClassId;
    const bool unanswered = state == kCheckOutReturnSent;
    if (!dal->AddPendingReturned(returned)) {
        centerLog(QStringLiteral("补传断网退卡: 退卡记录无法预先保存,稍后重试,netID=%1").arg(row.SerialNum));
        return state;
    }

    const auto reject = [&](int status, const QString& words, const char* step) {
        centerLog(QStringLiteral("补传断网退卡被中心拒绝(%1),netID=%2, status=%3,记录保留")
                      .arg(QLatin1String(step), row.SerialNum)
                      .arg(status));
        KeepRefusedUpload(row, status, words);
        // A return that may have gone through before keeps its row.
        if (!dal->RejectReturned(row, status, !unanswered)) {
            std::lock_guard memory(d->memoryMutex);
            d->checkOutReached.insert(key, {kCheckOutRejected, status});
        }
        std::lock_guard memory(d->memoryMutex);
        listRejected(d->listed, QStringLiteral("C:") + key,
                     QStringLiteral("断网退卡记录被中心拒绝,保留待处理,netID=%1, terminal=%2, status=%3")
                         .arg(row.SerialNum, row.TerminalId)
                         .arg(status));
        return int(kCheckOutRejected);
    };

    Answered<CCheckCardMethod> check;
    check.SetSerialNum(row.SerialNum);
    Outcome checked = outcomeOf(cashier.IDCheckCard(check), check);
    // The center answers a card that no member holds (any more) with
    // Status 0 and no member id: there is no account left to return.
    if (checked == Outcome::Accepted && check.GetMemberId() == 0)
        checked = Outcome::Rejected;
    if (unanswered)
        NoteCheckOutDelayed(row);
    if (checked == Outcome::Retry) {
        NoteCheckOutDelayed(row);
        centerLog(QStringLiteral("补传断网退卡失败(IDCheckCard),netID=%1, status=%2").arg(row.SerialNum).arg(check.GetStatus()));
        return state;
    }
    if (checked == Outcome::Rejected) {
        if (!unanswered)
            return reject(check.GetStatus(), check.GetStatusText(), "IDCheckCard");
        // The return sent before was never answered and the center no
        // longer knows the card: it took that return. The row is written
        // with the amounts known here.
        centerLog(QStringLiteral("补传断网退卡: 上次退卡请求未见回答,中心已无此卡(status=%1),按本地金额记录退卡,请与中心核对,netID=%2")
                      .arg(check.GetStatus())
                      .arg(row.SerialNum));
        if (!dal->CompleteReturned(returned, row, kCheckOutAccepted)) {
            std::lock_guard memory(d->memoryMutex);
            d->returnsToComplete.insert(key, returned);
            return state;
        }
        return kCheckOutAccepted;
    }

    if (!dal->MarkCheckOutInfo(row, kCheckOutReturnSent, 0)) {
        // Unmarked it is not sent: a repeat could not be told.
        centerLog(QStringLiteral("补传断网退卡失败,无法标记记录,netID=%1").arg(row.SerialNum));
        return state;
    }
    Answered<CDeregisterMethod> deregister;
    deregister.SetMemberId(quint32(check.GetMemberId()));
    deregister.SetCardId(quint32(check.GetCardId()));
    deregister.SetText(QStringLiteral("personalId"), row.PersonalId);
    deregister.SetMemberName(row.UserName);
    const auto config = nomi::center::CenterLink::instance().config();
    deregister.SetPassword(config ? config->AccountPlaceholder() : QString());
    deregister.SetUInt(QStringLiteral("returnMode"), 0);
    const Outcome done = outcomeOf(cashier.Deregister(deregister), deregister);
    if (done == Outcome::Retry) {
        NoteCheckOutDelayed(row);
        centerLog(QStringLiteral("补传断网退卡失败(Deregister),netID=%1, status=%2").arg(row.SerialNum).arg(deregister.GetStatus()));
        if (deregister.GetStatus() == kStatusForcedOffDuty && dal->MarkCheckOutInfo(row, kCheckOutReturnDue, 0))
            return kCheckOutReturnDue; // answered: not taken
        return kCheckOutReturnSent;
    }
    if (done == Outcome::Rejected)
        return reject(deregister.GetStatus(), deregister.GetStatusText(), "Deregister");
    if (unanswered)
        countRepeat(d->repeats, QStringLiteral("Deregister netID=%1").arg(row.SerialNum));

    const int balance = deregister.GetInt(QStringLiteral("balance"));
    const int guaranty = deregister.GetInt(QStringLiteral("guarantyMoney"));
    const QDateTime tranTime = parseLocalTime(deregister.GetText(QStringLiteral("tranTime")));
    if (tranTime.isValid())
        returned.returnDate = nomi::core::GetDateTimeText(tranTime, true);
    returned.refNo = deregister.GetInt(QStringLiteral("refNo"));
    returned.serialNo = deregister.GetRequestSerialNo();
    returned.CardId = check.GetCardId();
    returned.returnAmount = balance + guaranty;
    returned.deposit = guaranty;
    int reached = kCheckOutAccepted;
    if (!dal->CompleteReturned(returned, row, kCheckOutAccepted)) {
        centerLog(QStringLiteral("补传断网退卡: 退卡记录保存失败,稍后重试,netID=%1").arg(row.SerialNum));
        std::lock_guard memory(d->memoryMutex);
        d->returnsToComplete.insert(key, returned);
        reached = kCheckOutReturnSent;
    }

    COperationRecord record = checkOutRecord(env, row, 2, UploadedAfterOutage(row));
    record.amount = balance;
    record.deposit = guaranty;
    record.refundTotal = balance + guaranty;
    sendRecord(env, record);
    if (row.ClassId != netBarConfigOf(env)->GetReturnOnlyClassId() && env.ui)
        env.ui->InvokeRealName(100, row.SerialNum, 0);
    return reached;
}
