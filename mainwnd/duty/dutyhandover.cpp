// The duty dialog: going on duty, and the hand-over with its booking (the
// center's OffDuty, the shiftcash row, what follows them).

#include "mainwnd/duty/dlgnomiduty.h"

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/pendingrows.h"
#include "center/localmode/refuseduploads.h"
#include "core/db/nomidal.h"
#include "core/db/readcheck.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "core/util/helpers.h"
#include "core/util/money.h"
#include "core/util/workfolder.h"
#include "mainwnd/duty/dutycommon.h"
#include "mainwnd/outputbar/outputlistfile.h"
#include "ui/base/controlid.h"
#include "ui/msgbox/msgboxdlg.h"

#include <QComboBox>
#include <QHash>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <optional>
#include <utility>

using namespace nomi::ui;
using namespace nomi::mainwnd::duty;
using nomi::center::ShiftEntries;
using nomi::center::ShiftTotals;

namespace {

// The hand-over's own texts.
constexpr int kTextShiftRowWaits = 9753;   // "%s，您已在中心下班。..." (the shift's row waits)
constexpr int kTextShiftRowNotKept = 9754; // "%s，您已在中心下班。..." (the shift's row was not kept)
constexpr int kTextShiftRowChecking = 9742; // "%s，您已在中心下班。" (whether the row is stored is being checked)
constexpr int kTextCheckOutRowsWait = 9738; // "...以下结账记录还没有写入数据库：\n%s" (the rows)
constexpr int kTextLocalConsumeUnread = 9721; // "无法确认本地消费信息...不允许下班。\n%s"
constexpr int kTextCheckOutsUploading = 9743; // "以下结账记录正在上传到中心，上传完成后即可下班...\n%s" (the rows)
constexpr int kTextCheckOutRow = 9747;         // "结账记录（账号%s，%s）" (the account, the check-out time)
constexpr int kTextRefusedRows = 9985;   // "以下断网记录已被中心拒绝...%s...\n%s" (the file, the rows)
constexpr int kTextRefusedRow = 9986;    // "%s（中心拒绝，状态 %d）" (the row, the center's status)
constexpr int kTextRefusedPrinted = 9989; // "中心拒绝的断网记录 %d 条：%s" (how many, the accounts)
// A refused local user's check-out as the drawer paid it: his money and his
// deposit back (the account, the whole amount, the deposit, the time).
constexpr int kTextRefusedLocalPaid = 14102;
// The same where his deposit could not be read (the account, his money, the time).
constexpr int kTextRefusedLocalDepositUnread = 14103;

// The remark typed into a hand-over that was refused, put back when the
// window opens again (the refusal ends the window).
QString g_keptRemark;

// The local rows the center refused by a definite answer, found by the
// hand-over's checks. They are never uploaded, so they do not keep the
// cashier on duty: the upload has kept a copy of each with the center's
// words (refuseduploads.h). The hand-over names them in its box and on the
// printed shift, and takes them out of their tables once the shift is
// handed over (their money was in this shift's drawer; the next shift's
// figures must not count it again).
struct RefusedRows {
    QList<CLocalConsumeInfo> consume;
    QList<CCheckOutInfo> checkOuts;
    // The deposit each local user of `consume` was paid back with his money
    // (by member id); none where it could not be read.
    QHash<int, std::optional<int>> deposits;

    bool isEmpty() const { return consume.isEmpty() && checkOuts.isEmpty(); }
    int size() const { return int(consume.size() + checkOuts.size()); }
    // Takes the local rows and reads the deposits paid back with them.
    void takeConsume(QList<CLocalConsumeInfo> rows, CNomiDAL& dal)
    {
        consume = std::move(rows);
        deposits.clear();
        for (const CLocalConsumeInfo& row : std::as_const(consume)) {
            int deposit = 0;
            CNomiDAL::ClearLastError();
            if (dal.GetLocalDeposit(row.MemberId, deposit))
                deposits.insert(row.MemberId, deposit);
            else
                deposits.insert(row.MemberId, std::nullopt);
        }
    }
    // A local user's row as the drawer paid it: the cashier compares the
    // amount with the cash, so it is his money and his deposit together.
    QString describe(const CLocalConsumeInfo& row) const
    {
        using nomi::core::Money;
        const std::optional<int> deposit = deposits.value(row.MemberId, 0);
        if (!deposit)
            return nomi::util::formatText(
                LoadFormat(kTextRefusedLocalDepositUnread,
                           QStringLiteral("本地用户结账记录（账号%s，退款金额%.2f元另加押金（押金未能读出），%s）")),
                row.SerialNum, Money::FromCents(row.ReturnAmount), row.SubmitTime);
        if (*deposit == 0)
            return nomi::center::CPendingRows::DescribeLocalConsume(row);
        return nomi::util::formatText(
            LoadFormat(kTextRefusedLocalPaid, QStringLiteral("本地用户结账记录（账号%s，退款金额%.2f元（含押金%.2f元），%s）")),
            row.SerialNum, Money::FromCents(row.ReturnAmount + *deposit), Money::FromCents(*deposit), row.SubmitTime);
    }
    // Each row as the cashier is told of it, with the center's status.
    QStringList lines() const
    {
        const nomi::util::TextFormat line = LoadFormat(kTextRefusedRow, QStringLiteral("%s（中心拒绝，状态 %d）"));
        QStringList out;
        for (const CLocalConsumeInfo& row : consume)
            out << nomi::util::formatText(line, describe(row), row.UploadStatus);
        for (const CCheckOutInfo& row : checkOuts)
            out << nomi::util::formatText(line, nomi::center::CPendingRows::DescribeCheckOut(row), row.uploadStatus);
        return out;
    }
    QStringList accounts() const
    {
        QStringList out;
        for (const CLocalConsumeInfo& row : consume)
            out << row.SerialNum;
        for (const CCheckOutInfo& row : checkOuts)
            out << row.SerialNum;
        return out;
    }
};

// Those of the hand-over under way (empty outside it).
RefusedRows g_refused;

// The words of the hand-over's box on them: where they are kept, and each
// row on a line of its own.
QString refusedRowsText()
{
    if (g_refused.isEmpty())
        return {};
    return nomi::util::formatText(
        LoadFormat(kTextRefusedRows,
                   QStringLiteral("以下断网记录已被中心拒绝，不会再上传，不影响下班。它们已另存于：\n%s\n"
                                  "请通知管理员与中心核对：\n%s")),
        QDir::toNativeSeparators(nomi::center::localmode::RefusedUploadsPath()), g_refused.lines().join(u'\n'));
}

// Takes the refused rows of the shift out of their tables once the shift
// is handed over. Only a row whose copy the file holds goes, and only while
// it is still marked refused; any other stays where it is (logged).
void releaseRefusedRows(CNomiDAL& dal)
{
    using nomi::center::localmode::KeepRefusedUpload;
    for (const CLocalConsumeInfo& row : std::as_const(g_refused.consume)) {
        const bool gone =
            KeepRefusedUpload(row, row.UploadStatus, QString()) && dal.DeleteRefusedLocalConsume(row.MemberId);
        dutyLog(QStringLiteral("CDlgNomiDuty: the refused local consumption of member %1 %2")
                    .arg(row.MemberId)
                    .arg(gone ? QStringLiteral("left its table; its copy is kept in the refused rows' file")
                              : QStringLiteral("stays in its table")));
    }
    for (const CCheckOutInfo& row : std::as_const(g_refused.checkOuts)) {
        const bool gone = KeepRefusedUpload(row, row.uploadStatus, QString()) && dal.DeleteRefusedCheckOutInfo(row);
        dutyLog(QStringLiteral("CDlgNomiDuty: the refused check-out of %1 %2")
                    .arg(row.SerialNum)
                    .arg(gone ? QStringLiteral("left its table; its copy is kept in the refused rows' file")
                              : QStringLiteral("stays in its table")));
    }
}

// A box of its own lines, as written: the box wraps a line too long for it
// by the desk's one rule, a path or a date on a line whole.
void showLines(QWidget* parent, const QString& text)
{
    CMsgBoxDlg box(parent);
    box.SetText(text, false);
    box.m_nStyle = MB_OK | MB_ICONINFORMATION;
    box.DoModal();
}

// The hand-over refused because `table`, which says whether local rows
// still wait, could not be read: "could not read" is not "none". The box
// keeps its own lines, not run together into one.
void refuseUnread(QWidget* parent, const QString& table, const nomi::core::ReadFailure& failure)
{
    dutyLog(QStringLiteral("CDlgNomiDuty: the hand-over is refused, table %1 could not be read").arg(table));
    CMsgBoxDlg box(parent);
    box.SetText(nomi::util::formatText(LoadFormat(kTextLocalConsumeUnread,
                                                  QStringLiteral("无法确认本地消费信息是否已全部上传到中心，"
                                                                 "不允许下班。\n%s")),
                                       nomi::core::ReadFailureText(failure)),
                false);
    box.m_nStyle = MB_OK | MB_ICONWARNING;
    box.DoModal();
}

// "yyyyMMddHHmmss" as "yyyy-MM-dd HH:mm:ss"; another text as it came.
QString timeText(const QString& compact)
{
    const QString trimmed = compact.trimmed();
    return trimmed.size() == 14 ? nomi::core::CompactTimeToText(trimmed) : trimmed;
}

} // namespace

QString nomi::mainwnd::duty::takeKeptRemark()
{
    return std::exchange(g_keptRemark, QString());
}

QString nomi::mainwnd::duty::withRefusedRows(const QString& remark)
{
    if (g_refused.isEmpty())
        return remark;
    // A short note: the remark is free text of a column of its own width.
    constexpr int kAccountsNamed = 8;
    QStringList accounts = g_refused.accounts();
    if (accounts.size() > kAccountsNamed) {
        accounts = accounts.mid(0, kAccountsNamed);
        accounts << QStringLiteral("…");
    }
    const QString note = nomi::util::formatText(LoadFormat(kTextRefusedPrinted, QStringLiteral("中心拒绝的断网记录 %d 条：%s")),
                                                g_refused.size(), accounts.join(QStringLiteral(", ")));
    return remark.isEmpty() ? note : remark + QStringLiteral("  ") + note;
}

// Whether every local check-out and consumption row has reached the center,
// judged now (rows can land in their tables after the last upload ran: a
// row brought back from the Retry folder, a check-out settled late). A row
// that waits starts its upload, and the cashier is told which rows wait;
// so is a table that could not be read.
bool CDlgNomiDuty::localRowsUploaded()
{
    CNomiDAL& dal = cashier().Context().Dal();
    const auto localMode = nomi::center::cashierNeighbours().localMode;
    QList<CCheckOutInfo> checkOuts;
    const nomi::core::ReadFailure failure = nomi::core::CheckedRead(dal, [&] { return dal.ReadCheckOutInfo(checkOuts); });
    if (failure.Failed()) {
        refuseUnread(this, QStringLiteral("checkoutinfo"), failure);
        return false;
    }
    QStringList waiting;
    for (const CCheckOutInfo& row : checkOuts) {
        // Refused by the center's answer: never uploaded, named, not waited for.
        if (row.uploadState == kCheckOutRejected)
            g_refused.checkOuts << row;
        // Taken by the center: only its deletion is left.
        else if (row.uploadState != kCheckOutAccepted)
            waiting << nomi::util::formatText(LoadFormat(kTextCheckOutRow, QStringLiteral("结账记录（账号%s，%s）")),
                                              row.SerialNum, row.checkOutTime);
    }
    if (waiting.isEmpty())
        return true;
    dutyLog(QStringLiteral("CDlgNomiDuty: the hand-over is refused, %1 check-out rows are not uploaded; their upload "
                           "starts")
                .arg(waiting.size()));
    if (localMode) {
        localMode->SetCheckOutPending(1);
        localMode->StartResume(0);
    }
    // The center answered the shift's figures: the rows are on their way,
    // not held back by a network.
    showLines(this, nomi::util::formatText(LoadFormat(kTextCheckOutsUploading,
                                                      QStringLiteral("以下结账记录正在上传到中心，上传完成后即可下班，"
                                                                     "请稍候：\n%s")),
                                           waiting.join(u'\n')));
    return false;
}

void CDlgNomiDuty::refuseHandOver()
{
    g_refused = {};
    g_keptRemark = m_remark->text();
    EndDialog(IDCANCEL);
}

void CDlgNomiDuty::OnOK()
{
    m_ok->setEnabled(false);
    g_refused = {};
    if (cashier().IsOnDuty()) {
        // Entries that cannot be handed over are refused before the question.
        if (!checkEntries()) {
            m_ok->setEnabled(true);
            return;
        }
        const QString name = cashier().GetName();
        const nomi::util::TextFormat question = LoadFormat(314, QStringLiteral("%s，您确定要下班吗？"));
        // A negative cash total or money to be put into the drawer is named
        // in the question, which then waits for a deliberate OK.
        const QString edges = drawerEdgeText();
        const bool confirmed = edges.isEmpty()
                                   ? MsgBoxFormat(MB_OKCANCEL | MB_ICONQUESTION, question, name) == IDOK
                                   : confirmDrawerEdges(edges, nomi::util::formatText(question, name));
        if (confirmed) {
            // Local consumption not uploaded forbids the hand-over; so does
            // a check that could not read: "could not read" is not "none".
            CNomiDAL& dal = cashier().Context().Dal();
            QList<CLocalConsumeInfo> pending;
            const nomi::core::ReadFailure failure =
                nomi::core::CheckedRead(dal, [&] { return dal.GetLocalConsume(pending); });
            if (failure.Failed()) {
                refuseUnread(this, QStringLiteral("localconsume"), failure);
                m_ok->setEnabled(true);
                return;
            }
            // A row the center refused by its answer is not waited for:
            // only one that has not had its answer (the network, a
            // time-out, the cashier forced off duty) keeps the shift open.
            const auto refused = std::stable_partition(pending.begin(), pending.end(), IsWaitingForCenter);
            g_refused.takeConsume(QList<CLocalConsumeInfo>(refused, pending.end()), dal);
            pending.erase(refused, pending.end());
            if (!pending.isEmpty()) {
                // Its upload is started now rather than at the worker's next
                // period.
                if (const auto localMode = nomi::center::cashierNeighbours().localMode)
                    localMode->StartLocalConsumeThread();
                MsgBox(LoadTextOr(344, QStringLiteral("本地消费信息没有完全上传到中心，不允许下班")),
                       MB_OK | MB_ICONINFORMATION);
                refuseHandOver();
                return;
            }
            // A check-out's row that has not reached the table (kept in the
            // journal, or refused for good and set aside) is local
            // consumption not uploaded too: the box says which row waits,
            // where, and what brings it back.
            if (const QStringList waiting = nomi::center::CPendingRows::CheckOutRowsNotStored(); !waiting.isEmpty()) {
                dutyLog(QStringLiteral("CDlgNomiDuty: the hand-over is refused, %1 local check-out rows are not stored")
                            .arg(waiting.size()));
                // Each row on lines of its own, each line wrapped.
                showLines(this, nomi::util::formatText(
                                    LoadFormat(kTextCheckOutRowsWait,
                                               QStringLiteral("本地消费信息没有完全上传到中心，不允许下班。"
                                                              "以下结账记录还没有写入数据库：\n%s")),
                                                       waiting.join(u'\n')));
                refuseHandOver();
                return;
            }
            if (!localRowsUploaded()) {
                refuseHandOver();
                return;
            }
            // The local registrations' cash is in the figures handed over.
            if (!localCashShown()) {
                m_ok->setEnabled(true);
                return;
            }
            GoOffDuty();
        }
    } else {
        GoOnDuty();
    }
    if (isVisible())
        m_ok->setEnabled(true);
}

void CDlgNomiDuty::GoOnDuty()
{
    if (settings().GetDynamicReserve() != 0)
        m_standby->setEnabled(false);
    const std::optional<int> reserve = editAmount(IDC_STANDBY, true);
    if (!reserve)
        return;

    COnDutyMethod duty;
    duty.SetShiftName(quint32(m_shift->currentIndex() + 1));
    duty.SetReserveAmount(quint32(std::max(0, *reserve)));
    cashier().OnDuty(duty);
    const int status = duty.GetStatus();
    if (status == 0) {
        MsgBoxFormat(MB_OK | MB_ICONINFORMATION, LoadFormat(189, QStringLiteral("%s，您已成功上班！谢谢！")),
                     cashier().GetName());
        EndDialog(IDOK);
    } else if (status == 74) {
        showTip(IDOK, LoadTextOr(263, QStringLiteral("班次超时，请到Pellu管家强制下班！")), true);
    } else if (status == 72) {
        QString holder;
        cashier().LoadLastDutyInfo(holder);
        showTip(IDOK, nomi::util::formatText(LoadFormat(280, QStringLiteral("%s 已经在这上班了！")), holder), true);
    } else {
        showTip(IDOK, duty.GetStatusText(), true);
    }
}

nomi::center::ShiftContext CDlgNomiDuty::shiftContext(const QString& offDutyTime) const
{
    nomi::center::ShiftContext context;
    context.netBarName = cashier().Context().NetBar().GetNetBarName();
    context.cashierName = cashier().GetName();
    // Stored under the name of the settings, so that the café's shifts keep
    // one name whatever language the desk shows.
    context.shiftName = storedShiftNameOf(cashier().GetShiftType());
    context.onDutyTime = m_strOnDutyTime;
    context.offDutyTime = offDutyTime;
    context.cashRegisterId = settings().GetCashRegisterID();
    return context;
}

void CDlgNomiDuty::GoOffDuty()
{
    if (!checkEntries())
        return;
    m_nPayout = *payoutAmount(false);
    m_nNextRemain = *nextRemainAmount(false);
    m_nHandIn = m_nCashTotal - m_nPayout - m_nNextRemain;
    const QString remark = m_remark->text();
    // The center's own figures, as its ShiftTotal answer gave them: the
    // local registrations' cash, which it never booked, stays at the desk
    // (the hand-in amount holds it, as the drawer does).
    const ShiftTotals t = totals();

    COffDutyMethod offDuty;
    offDuty.SetInt(QStringLiteral("deposit"), t.deposit);
    offDuty.SetInt(QStringLiteral("costExpense"), t.costExpense);
    offDuty.SetInt(QStringLiteral("creditAmount"), t.creditAmount);
    offDuty.SetInt(QStringLiteral("creditCard"), t.creditCard);
    offDuty.SetInt(QStringLiteral("cashPay"), t.cashPay);
    offDuty.SetInt(QStringLiteral("recordCount"), m_ShiftTotal.GetInt(QStringLiteral("recordCount")));
    offDuty.SetText(QStringLiteral("classInfoRecords"), m_ShiftTotal.GetText(QStringLiteral("CardInfoRecords")));
    offDuty.SetInt(QStringLiteral("returnedAmount"), t.returnedAmount);
    offDuty.SetText(QStringLiteral("description"), remark);
    offDuty.SetInt(QStringLiteral("netBarPay"), t.netBarPay);
    offDuty.SetInt(QStringLiteral("storeInAmount"), t.storeInAmount);
    offDuty.SetInt(QStringLiteral("payout"), m_nPayout);
    offDuty.SetInt(QStringLiteral("remainAmount"), m_nNextRemain);
    offDuty.SetInt(QStringLiteral("fetchAmount"), int(m_nHandIn));

    // What the row needs of the cashier, read before the duty ends.
    ShiftEntries entries{m_nPayout, m_nNextRemain, int(m_nHandIn), withRefusedRows(remark)};
    nomi::center::ShiftContext context = shiftContext(QString());
    const QString cashierName = cashier().GetName();

    cashier().OffDuty(offDuty);
    if (offDuty.GetStatus() != 0) {
        showTip(IDOK, offDuty.GetStatusText(), true);
        return;
    }
    // The shift is handed over: its refused rows leave their tables.
    releaseRefusedRows(cashier().Context().Dal());
    const QString refusedText = refusedRowsText();

    context.offDutyTime = timeText(offDuty.GetText(QStringLiteral("offDutyTime")));
    // The center was sent its own figures; the row keeps them, and the
    // local registrations' cash in figures of its own.
    const CShiftCashInfo row = nomi::center::HandOverShiftRow(t, localCash(), entries, context);
    // The center has ended the duty: a row the database refuses now waits
    // in the pending rows. The cashier is always told how the hand-over
    // ended: a success only for a row that was written; else that the duty
    // is ended and whether the row waits to be written automatically (the
    // pending rows may have told their fault for an earlier row already).
    using nomi::center::CPendingRows;
    CPendingRows::Outcome outcome = CPendingRows::Outcome::NotKept;
    // The pending rows' word of the row's fault goes into the hand-over's
    // own box: one box for one fault. (Anything else they have to say is
    // shown after the hand-over's box.)
    CPendingRows::HeldNotices held;
    const bool stored = CPendingRows::StoreShiftCash(row, &outcome);
    // The words of a row being checked keep its key: the box is that row's
    // box, and the row's outcome takes the place of its words there.
    QStringList fault;
    QList<CMsgBoxDlg::TopicPart> rowsInBox;
    if (!stored) {
        for (const CPendingRows::HeldNotices::Word& word : held.TakeWords()) {
            fault << word.text;
            if (!word.row.isEmpty() && !word.outcome)
                rowsInBox << CMsgBoxDlg::TopicPart{word.row, word.text};
        }
    }
    const bool waits = !stored && outcome == CPendingRows::Outcome::Waiting;
    // Its COMMIT had no answer: not a failure. The pending rows' word says
    // that it is being checked, and the next pass settles it.
    const bool checking = !stored && outcome == CPendingRows::Outcome::Checking;
    if (checking)
        dutyLog(QStringLiteral("CDlgNomiDuty: whether the shift is stored in table shiftcash is not known yet; "
                               "the pending rows check it"));
    else if (!stored)
        dutyLog(QStringLiteral("CDlgNomiDuty: the shift could not be stored in table shiftcash; %1")
                    .arg(waits ? QStringLiteral("it waits in the pending rows") : QStringLiteral("it is not kept")));
    settings().SetDynamicReserveMoney(m_nNextRemain);
    // The cashier confirmed the figures before the hand-over: not asked again.
    if (settings().GetPrintShiftReport() != 0 && GetDlgItem(IDC_PRINT_SHIFT)->isEnabled())
        printRunningShift();
    if (stored && refusedText.isEmpty()) {
        MsgBoxFormat(MB_OK | MB_ICONINFORMATION, LoadFormat(188, QStringLiteral("%s，您已成功下班！谢谢！")),
                     cashierName);
    } else if (stored) {
        // The refused rows in the same box, each on a line of its own.
        showLines(this, nomi::util::formatText(LoadFormat(188, QStringLiteral("%s，您已成功下班！谢谢！")), cashierName)
                            + QStringLiteral("\n\n") + refusedText);
    } else {
        // Its own lines: not run together into one.
        CMsgBoxDlg::SetNextTopics(rowsInBox);
        CMsgBoxDlg box(this);
        box.SetText(nomi::util::formatText(
                        checking ? LoadFormat(kTextShiftRowChecking, QStringLiteral("%s，您已在中心下班。"))
                        : waits  ? LoadFormat(kTextShiftRowWaits,
                                           QStringLiteral("%s，您已在中心下班。\n"
                                                          "本班的交班记录暂时无法写入网吧数据库，已暂存在本机，"
                                                          "数据库恢复后将自动写入，无需再做什么。"))
                              : LoadFormat(kTextShiftRowNotKept,
                                           QStringLiteral("%s，您已在中心下班。\n"
                                                          "但本班的交班记录没有写入网吧数据库，也不会自动补写。\n"
                                                          "请记下本班的各项金额，并通知管理员。")),
                        cashierName)
                        + (fault.isEmpty() ? QString() : QStringLiteral("\n\n") + fault.join(QStringLiteral("\n\n")))
                        + (refusedText.isEmpty() ? QString() : QStringLiteral("\n\n") + refusedText),
                    false);
        box.m_nStyle = MB_OK | (waits || checking ? MB_ICONINFORMATION : MB_ICONWARNING);
        box.DoModal();
    }
    deleteOperateInfo(cashierName);
    nomi::center::cashierNeighbours().payCard->Destroy();
    g_keptRemark.clear();
    g_refused = {};
    EndDialog(IDOK);
}

void CDlgNomiDuty::deleteOperateInfo(const QString& cashierName)
{
    // The file is named from the cashier: a name that could leave the
    // folder is refused.
    if (!nomi::mainwnd::IsUsableCashierName(cashierName)) {
        dutyLog(QStringLiteral("CDlgNomiDuty: no operation file for the cashier name \"%1\"").arg(cashierName));
        return;
    }
    const QString path = nomi::core::workPath(QStringLiteral("NomiConfig/operateInfo/%1.dat").arg(cashierName));
    if (QFile::exists(path) && !QFile::remove(path))
        dutyLog(QStringLiteral("CDlgNomiDuty: %1 could not be deleted").arg(path));
}
