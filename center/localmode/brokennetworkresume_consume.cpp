// CBrokenNetworkResume: the upload of the consumption recorded in local
// mode once the center is back.

#include "center/localmode/brokennetworkresume_p.h"

using namespace nomi::center::localmode;
using namespace nomi::center::localmode::resume;
using nomi::center::centerLog;

bool CBrokenNetworkResume::RunLocalConsumePass()
{
    std::lock_guard lock(d->consumeLock);
    const LocalModeEnvironment env = GetLocalModeEnvironment();
    if (GetLocalModeState() == 1)
        return false;
    CNomiDAL* dal = dalOf(env);
    QList<CLocalConsumeInfo> rows;
    if (!dal->GetLocalConsume(rows)) {
        // Not "no rows": the state stays and the next pass reads again.
        centerLog(QStringLiteral("补传本地消费: 读取LocalConsume失败,稍后重试"));
        return false;
    }
    const auto refused = [&](const CLocalConsumeInfo& row) {
        std::lock_guard memory(d->memoryMutex);
        return row.UploadState == kLocalUploadRejected || d->consumeRejected.contains(row.MemberId);
    };
    const bool nothingOpen = std::all_of(rows.begin(), rows.end(), refused);
    if (!hasLocalUser(env) && GetLocalModeState() == 2 && nothingOpen) {
        SetLocalModeState(0);
        notifyMainWindow(env, false);
    }

    int left = 0;
    for (const CLocalConsumeInfo& row : rows) {
        if (t_pacer.stopRequested())
            return true;
        const QString serial = row.SerialNum;
        const QString key = QStringLiteral("L:%1").arg(row.MemberId);
        // A check-out whose row's fate the desk is still checking: its row
        // is uploaded once it is settled, never before (the settling would
        // otherwise write it again after the upload removed it).
        if (row.UploadState != kLocalUploadAccepted && nomi::center::CPendingRows::HoldsCheckOutRowOf(row.MemberId)) {
            ++left;
            centerLog(QStringLiteral("补传本地消费: memberID=%1 的结账记录正在核实,核实后再上传").arg(row.MemberId));
            continue;
        }
        if (row.UploadState == kLocalUploadRejected) {
            // Kept aside once; tried again while the file could not take it.
            KeepRefusedUpload(row, row.UploadStatus, QString());
            std::lock_guard memory(d->memoryMutex);
            listRejected(d->listed, key,
                         QStringLiteral("本地消费记录被中心拒绝,保留待处理,memberID=%1, netID=%2, status=%3, time=%4")
                             .arg(row.MemberId)
                             .arg(serial)
                             .arg(row.UploadStatus)
                             .arg(row.UploadTime));
            continue;
        }
        {
            // Decided earlier while its mark could not be written.
            std::lock_guard memory(d->memoryMutex);
            if (d->consumeRejected.contains(row.MemberId)) {
                KeepRefusedUpload(row, d->consumeRejected.value(row.MemberId), QString());
                if (dal->MarkLocalConsume(row.MemberId, kLocalUploadRejected, d->consumeRejected.value(row.MemberId)))
                    d->consumeRejected.remove(row.MemberId);
                continue;
            }
        }
        int centerId = 0;
        bool accepted = row.UploadState == kLocalUploadAccepted;
        if (accepted) {
            centerId = row.CenterMemberId;
        } else {
            std::lock_guard memory(d->memoryMutex);
            accepted = d->consumeAccepted.contains(row.MemberId);
            centerId = d->consumeAccepted.value(row.MemberId);
        }
        if (accepted) {
            // Taken by the center before: never sent again, only finished.
            if (!finishAcceptedConsume(dal, row, centerId))
                ++left;
            continue;
        }
        if (!env.cashier || !env.cashier->IsOnDuty()) {
            ++left;
            continue;
        }
        const bool unanswered = row.UploadState == kLocalUploadSent;
        if (!dal->MarkLocalConsume(row.MemberId, kLocalUploadSent, 0)) {
            // Unmarked it is not sent: a repeat could not be told.
            ++left;
            centerLog(QStringLiteral("补传本地消费记录失败,无法标记记录,memberID=%1, netID=%2").arg(row.MemberId).arg(serial));
            continue;
        }

        Answered<CLocalConsumeMethod> upload;
        upload.SetMemberId(row.MemberId);
        // The café of this desk's configuration: the row's own column is
        // the table's, and a table of an older layout may hold it altered.
        upload.SetNetBarId(quint32(netBarConfigOf(env)->GetNetBarId()));
        upload.SetInt(QStringLiteral("classId"), row.ClassId);
        upload.SetText(QStringLiteral("serialNum"), row.SerialNum);
        upload.SetText(QStringLiteral("userName"), row.Name);
        upload.SetText(QStringLiteral("idNumber"), row.IdNumber);
        upload.SetInt(QStringLiteral("creditAmount"), row.CreditAmount);
        upload.SetInt(QStringLiteral("consumeAmount"), row.ConsumeAmount);
        upload.SetInt(QStringLiteral("returnAmount"), row.ReturnAmount);
        upload.SetText(QStringLiteral("checkinTime"), nomi::core::MakeCompactTime(row.GetCheckinTime()));
        upload.SetText(QStringLiteral("checkoutTime"), nomi::core::MakeCompactTime(row.GetCheckoutTime()));
        upload.SetText(QStringLiteral("termId"), row.TermId);
        upload.SetInt(QStringLiteral("pcClass"), row.PCClass);
        upload.SetInt(QStringLiteral("payType"), row.PayType);
        upload.SetInt(QStringLiteral("dataStatus"), row.DataStatus);
        upload.SetOperator(env.cashier->GetName());
        upload.SetCashRegisterId(quint32(cashierConfigOf(env)->GetCashRegisterID()));
        upload.SetDutyId(quint32(env.cashier->GetDutyId()));

        const bool ran = env.cashier->LocalConsume(upload);
        const int status = upload.GetStatus();
        const Outcome outcome = outcomeOf(ran, upload);
        if (outcome == Outcome::Accepted) {
            if (unanswered)
                countRepeat(d->repeats, QStringLiteral("LocalConsume memberID=%1, netID=%2").arg(row.MemberId).arg(serial));
            centerId = upload.GetInt(QStringLiteral("memberId"));
            // Marked at once: from here on the row is never sent again.
            if (!dal->MarkLocalConsume(row.MemberId, kLocalUploadAccepted, 0, centerId)) {
                std::lock_guard memory(d->memoryMutex);
                d->consumeAccepted.insert(row.MemberId, centerId);
            }
            COperationRecord record;
            record.operationType = 12;
            record.netId = row.SerialNum;
            record.userName = row.Name;
            record.memberId = row.MemberId;
            record.amount = row.ReturnAmount;
            record.refundTotal = row.ReturnAmount;
            record.remark = localModeText(env, 631);
            record.noConsumeRefresh = 1;
            record.uploadNotice = 1;
            sendRecord(env, record);
            if (!finishAcceptedConsume(dal, row, centerId))
                ++left;
        } else if (outcome == Outcome::Rejected) {
            centerLog(QStringLiteral("补传本地消费记录被中心拒绝,memberID=%1, netID=%2, status=%3,记录保留")
                          .arg(row.MemberId)
                          .arg(serial)
                          .arg(status));
            // A copy for the owner, with the center's words: the row no
            // longer keeps the cashier on duty.
            KeepRefusedUpload(row, status, upload.GetStatusText());
            if (!dal->MarkLocalConsume(row.MemberId, kLocalUploadRejected, status)) {
                std::lock_guard memory(d->memoryMutex);
                d->consumeRejected.insert(row.MemberId, status);
            }
            std::lock_guard memory(d->memoryMutex);
            listRejected(d->listed, key,
                         QStringLiteral("本地消费记录被中心拒绝,保留待处理,memberID=%1, netID=%2, status=%3")
                             .arg(row.MemberId)
                             .arg(serial)
                             .arg(status));
        } else if (status == kStatusForcedOffDuty) {
            ++left;
            centerLog(QStringLiteral("补传本地消费记录失败，原因:收银员被强制下班"));
            dal->MarkLocalConsume(row.MemberId, kLocalUploadNew, 0); // answered: not taken
            continue;
        } else {
            ++left;
            if (!ran)
                centerLog(QStringLiteral("补传本地消费记录失败,memberID=%1, netID=%2").arg(row.MemberId).arg(serial));
            else if (status < 0)
                centerLog(QStringLiteral("补传本地消费信息时，网络又中断了"));
        }
        if (t_pacer.pause(env.periods.consumeRow))
            return true;
    }

    const int state = GetLocalModeState();
    // The center went down again during the pass: local mode goes on.
    if (state == 1)
        return false;
    // Rows that wait are tried again on the worker's period.
    if (left > 0)
        return false;
    // Recovery ends only from state 2, and only when nothing is left.
    if (state == 2) {
        if (hasLocalUser(env))
            return false;
        SetLocalModeState(0);
        notifyMainWindow(env, false);
    }
    return true;
}

bool CBrokenNetworkResume::finishAcceptedConsume(CNomiDAL* dal, const CLocalConsumeInfo& row, int centerId)
{
    // The re-key and the delete land together or not at all.
    if (dal->CompleteLocalConsume(row.MemberId, centerId)) {
        std::lock_guard memory(d->memoryMutex);
        d->consumeAccepted.remove(row.MemberId);
        return true;
    }
    centerLog(QStringLiteral("从数据库中清除本地消费记录失败,memberID=%1, netID=%2, 中心ID=%3,稍后重试")
                  .arg(row.MemberId)
                  .arg(row.SerialNum)
                  .arg(centerId));
    std::lock_guard memory(d->memoryMutex);
    d->consumeAccepted.insert(row.MemberId, centerId);
    return false;
}
