#include "members/checkout/allcheckout.h"

#include "center/cashier/cashierops.h"
#include "center/cashier/cashiertexts.h"
#include "center/cashier/currentcashier.h"
#include "center/cashier/pendingrows.h"
#include "core/db/actiondeadline.h"
#include "core/db/backgroundread.h"
#include "core/db/readcheck.h"
#include "core/log/applog.h"
#include "core/db/nomidal.h"
#include "core/text/stringcontainer.h"
#include "core/util/helpers.h"
#include "terminals/activememberlist.h"
#include "terminals/cashierlinks.h"
#include "terminals/localserver.h"
#include "terminals/neighbours.h"
#include "core/util/money.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <optional>

namespace nomi::members {

using nomi::core::db::ActionDeadline;

namespace {

// The terminal link of the run: everything passes through but the view
// refreshes, which the run makes once at its end.
class RefreshDeferringLink final : public nomi::center::ITerminalLink {
public:
    explicit RefreshDeferringLink(std::shared_ptr<nomi::center::ITerminalLink> inner) : m_inner(std::move(inner)) {}
    bool FindByMemberId(int memberId, QString& termId, QString& ip) const override
    {
        return m_inner->FindByMemberId(memberId, termId, ip);
    }
    void SendLogoff(const QString& termId, const QString& ip, int mode) override
    {
        m_inner->SendLogoff(termId, ip, mode);
    }
    void SendMessageToMember(int memberId, const QString& text) override
    {
        m_inner->SendMessageToMember(memberId, text);
    }
    void RefreshViews() override {}

private:
    std::shared_ptr<nomi::center::ITerminalLink> m_inner;
};

// Puts the deferring link in place for its lifetime.
class DeferViewRefresh {
public:
    DeferViewRefresh()
    {
        nomi::center::CashierNeighbours n = nomi::center::cashierNeighbours();
        m_saved = n.terminals;
        n.terminals = std::make_shared<RefreshDeferringLink>(m_saved);
        nomi::center::setCashierNeighbours(n);
    }
    ~DeferViewRefresh()
    {
        nomi::center::CashierNeighbours n = nomi::center::cashierNeighbours();
        n.terminals = m_saved;
        nomi::center::setCashierNeighbours(n);
    }
    DeferViewRefresh(const DeferViewRefresh&) = delete;
    DeferViewRefresh& operator=(const DeferViewRefresh&) = delete;

private:
    std::shared_ptr<nomi::center::ITerminalLink> m_saved;
};

} // namespace

AllCheckOutTerminals AllCheckOutTerminals::Program()
{
    AllCheckOutTerminals t;
    t.logoffAll = [] { CLocalServer::GetInstance()->SendLogoffAll(); };
    t.refreshViews = [] {
        if (nomi::terminals::ITerminalView* view = CLocalServer::GetInstance()->GetView())
            view->RefreshView(true);
        nomi::center::cashierNeighbours().members->RefreshGrid();
    };
    return t;
}

bool LoadOnlineMembers(CNomiDAL& dal, QList<CActiveMember>& members)
{
    if (!ReadActiveMemberTable(dal, members)) {
        members.clear();
        return false;
    }
    // Here a member counts as online while it holds a reference number.
    for (CActiveMember& m : members)
        m.isOnline = m.refNo > 0 ? 1 : 0;
    return true;
}

namespace {

using Word = nomi::center::CPendingRows::HeldNotices::Word;

// The accounts named in a box, at most this many, so many to a line.
constexpr int kAccountsNamed = 10;
constexpr int kAccountsInLine = 5;

// Rows the database refused for good (set aside, the check-out done),
// gathered by reason: the first row's words in full (what was refused,
// why, where it is kept, what brings it back), the others of the same
// reason by their accounts.
class RefusedRows {
public:
    // The words told of a check-out that went on with its row set aside.
    void add(const QString& account, const QString& row, const QString& words)
    {
        ++m_count;
        const QString reason = reasonOf(row, words);
        for (Group& group : m_groups) {
            if (group.reason == reason) {
                group.others << account;
                return;
            }
        }
        m_groups << Group{reason, words, {}};
    }
    // One text: how many, then each reason once.
    QString text() const
    {
        if (m_count == 0)
            return {};
        QStringList parts{nomi::util::formatText(
            LoadFormat(9987, QStringLiteral("全场结账时，%d 位用户的结账记录被数据库拒绝写入。\n他们的结账都已完成，"
                                            "每条记录都已另存，可按下面的说明补写。")),
            m_count)};
        const QString separator = LoadTextOr(9720, QStringLiteral(","));
        for (const Group& group : m_groups) {
            QString part = group.first;
            if (!group.others.isEmpty()) {
                // The accounts a few to a line: the box shows its lines as
                // they are.
                QStringList lines;
                for (qsizetype i = 0; i < std::min<qsizetype>(group.others.size(), kAccountsNamed); i += kAccountsInLine)
                    lines << group.others.mid(i, std::min<qsizetype>(kAccountsInLine, kAccountsNamed - i)).join(separator);
                if (group.others.size() > kAccountsNamed)
                    lines.last() += separator + QStringLiteral("…");
                part += QStringLiteral("\n")
                        + nomi::util::formatText(LoadFormat(9988, QStringLiteral("同样原因的还有 %d 位：\n%s")),
                                                 int(group.others.size()), lines.join(u'\n'));
            }
            parts << part;
        }
        return parts.join(QStringLiteral("\n\n"));
    }

private:
    struct Group {
        QString reason;
        QString first;
        QStringList others;
    };
    // The words without what is the row's own (the row, the file it is
    // kept in): what is left says why.
    static QString reasonOf(const QString& row, const QString& words)
    {
        QString reason = QString(words).remove(row);
        const QString folder = QFileInfo(nomi::center::CPendingRows::FilePath()).absolutePath();
        for (const QString& f : {folder, QDir::toNativeSeparators(folder)})
            reason.remove(QRegularExpression(QRegularExpression::escape(f) + QStringLiteral("[/\\\\][^\\s，。；]*")));
        return reason;
    }

    int m_count = 0;
    QList<Group> m_groups;
};

} // namespace

AllCheckOutCounts RunAllCheckOut(const QList<CActiveMember>& online, QList<CAllCheckOutRow>& rows,
                                 const AllCheckOutTerminals& terminals)
{
    using nomi::center::CCashierOps;
    // What the check-outs tell is shown once the run has ended, in one box:
    // a fault that many of them met (the database away) once, the rows the
    // database refused for good gathered by reason.
    nomi::center::CPendingRows::HeldNotices held;
    // Their words keep the key of a row being checked: its outcome follows.
    QList<Word> shown;
    RefusedRows refused;
    int failed = 0;
    // The members another desk or the terminal had checked out meanwhile:
    // named at the end, not checked out again.
    QStringList alreadyOut;
    AllCheckOutCounts counts;
    {
        DeferViewRefresh deferred;
        const auto n = nomi::center::cashierNeighbours();
        // Who the list held when the run began: one of them who is no
        // longer listed has left since (checked out at his terminal, by the
        // online-member check, from another window).
        QSet<int> listedAtStart;
        for (const CActiveMember& m : online) {
            CActiveMemberRecord listed;
            if (n.members->FindByMemberId(m.memberId, listed))
                listedAtStart.insert(m.memberId);
        }
        // The member as he is now, never as the run's first read had him: the
        // list's record, or (one of the table the list lacks) his row read
        // again. Nullopt, logged, when he has left meanwhile; a row that
        // cannot be read again is told and the member stays.
        auto memberNow = [&](const CActiveMember& m) -> std::optional<CActiveMemberRecord> {
            CActiveMemberRecord listed;
            if (n.members->FindByMemberId(m.memberId, listed)) {
                // His money as his row holds it (another desk's credit or
                // sale since the list's last pass), this desk's own change
                // not written yet kept: what his check-out row books and a
                // temporary or local user's refund pays.
                std::optional<int> rowAdvance;
                CNomiDAL::ClearLastError();
                if (n.members->RefreshFromStoredRow(m.memberId, listed, rowAdvance))
                    return listed;
                if (n.members->FindByMemberId(m.memberId, listed)) {
                    CAppLog::GetInstance()->Write(
                        QStringLiteral("All check-out: the money of MemberID=%1 (%2) could not be taken from his row "
                                       "(%3); not checked out")
                            .arg(m.memberId)
                            .arg(m.netId, CNomiDAL::LastError()));
                    nomi::center::CPendingRows::Tell(nomi::util::formatText(
                        nomi::center::cashierFormat(nomi::center::kTextCheckOutMoneyUnread), listed.netId));
                    return std::nullopt;
                }
            }
            if (!listedAtStart.contains(m.memberId)) {
                CNomiDAL& dal = nomi::center::currentCashier()->Context().Dal();
                QList<CActiveMember> rows;
                CNomiDAL::ClearLastError();
                if (!ReadActiveMemberTable(dal, rows, m.memberId)) {
                    nomi::center::CPendingRows::Tell(nomi::core::ReadFailureText(nomi::core::FailedRead(dal)));
                    return std::nullopt;
                }
                if (!rows.isEmpty())
                    return nomi::terminals::ToCashierRecord(rows.first());
            }
            CAppLog::GetInstance()->Write(
                QStringLiteral("All check-out: MemberID=%1 (%2) left while the run went on; not checked out again")
                    .arg(m.memberId)
                    .arg(m.netId));
            return std::nullopt;
        };
        // One member's check-out: its row and its count when it is done (a
        // local user is only billed here).
        auto checkOutOne = [&](const CActiveMember& snapshot) {
            CNomiDAL::ClearLastError();
            const std::optional<CActiveMemberRecord> now = memberNow(snapshot);
            if (!now) {
                // Told when his row could not be read: the first such is
                // shown, the others counted.
                const auto told = held.TakeWords();
                if (!told.isEmpty() && failed++ == 0)
                    shown << told;
                return;
            }
            const CActiveMemberRecord& record = *now;
            const CActiveMember& m = snapshot;
            CAllCheckOutRow row;
            if (m.isLocal != 0) {
                // Billed only if his stay is still open as his rows are now
                // (read under his turn): not checked out and refunded by
                // another desk or his terminal meanwhile.
                CNomiDAL& dal = nomi::center::currentCashier()->Context().Dal();
                bool open = false;
                CNomiDAL::ClearLastError();
                if (!dal.ReadLocalStayOpen(m.memberId, open)) {
                    // Told as a row that cannot be read again: he stays.
                    CAppLog::GetInstance()->Write(
                        QStringLiteral("All check-out: the rows of local user MemberID=%1 (%2) could not be read: %3")
                            .arg(m.memberId)
                            .arg(m.netId, CNomiDAL::LastError()));
                    nomi::center::CPendingRows::Tell(nomi::core::ReadFailureText(nomi::core::FailedRead(dal)));
                    const auto told = held.TakeWords();
                    if (failed++ == 0)
                        shown << told;
                    return;
                }
                if (!open) {
                    CAppLog::GetInstance()->Write(
                        QStringLiteral("All check-out: local user MemberID=%1 (%2) was checked out meanwhile; not "
                                       "billed again")
                            .arg(m.memberId)
                            .arg(m.netId));
                    alreadyOut << record.netId;
                    n.members->RemoveMember(m.memberId);
                    return;
                }
                row.localConsumeInfo.emplace();
                CCashierOps::FillLocalConsumeInfo(record, *row.localConsumeInfo);
                row.bLocalUser = true;
                ++counts.localUsers;
                rows << row;
                return;
            }
            CCashierOps::FillCheckOutInfo(record, row.checkOutInfo);
            // A member has nothing left to refund; a temporary user's money is
            // paid out at the desk later: the row is stored refund-open at once.
            row.checkOutInfo.returnState = row.checkOutInfo.classState != 0 ? 1 : 0;
            // A member of the table that the list in memory lacks is still
            // online: the check-out takes it off both.
            CActiveMemberRecord listed;
            if (!n.members->FindByMemberId(m.memberId, listed))
                n.members->AddOrUpdate(record, false);
            // Against his rows as they are now: a stay another desk or the
            // terminal has checked out is not checked out again.
            CNomiDAL::StayRefusal refusal = CNomiDAL::StayRefusal::None;
            const bool done = CCashierOps::LocalCheckOut(record, &row.checkOutInfo, CCashierOps::CheckOutBy::Cashier,
                                                         &refusal) != 0;
            // A check-out that failed tells its fault; the first is shown
            // with how many more failed, one being checked is shown itself.
            const auto told = held.TakeWords();
            if (refusal != CNomiDAL::StayRefusal::None) {
                CAppLog::GetInstance()->Write(
                    QStringLiteral("All check-out: MemberID=%1 (%2) was checked out meanwhile by another desk or "
                                   "his terminal; not checked out again")
                        .arg(m.memberId)
                        .arg(m.netId));
                alreadyOut << record.netId;
                shown << told;
                return;
            }
            if (done) {
                // Done with its row set aside: its words name the row.
                const QString described = nomi::center::CPendingRows::DescribeCheckOut(row.checkOutInfo);
                for (const Word& word : told) {
                    if (word.row.isEmpty() && word.text.contains(described))
                        refused.add(row.checkOutInfo.SerialNum, described, word.text);
                    else
                        shown << word;
                }
            } else if (CCashierOps::IsCheckOutBeingChecked(m.memberId)) {
                shown << told;
            } else if (failed++ == 0) {
                shown << told;
            }
            if (!done)
                return; // not checked out: no row, not counted
            if (row.checkOutInfo.classState != 0) {
                ++counts.members;
            } else {
                ++counts.temporaryUsers;
            }
            rows << row;
        };
        for (const CActiveMember& m : online) {
            // The members' check-outs are independent of each other: each
            // is an action of its own with the database's whole bound, and
            // the window's thread handles its other events (drawing, timers;
            // the cashier's input waits) between two of them.
            ActionDeadline::End();
            checkOutOne(m);
            ActionDeadline::End();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    }
    if (terminals.logoffAll)
        terminals.logoffAll();
    if (terminals.refreshViews)
        terminals.refreshViews();
    if (failed > 1)
        shown << Word{nomi::util::formatText(
            LoadFormat(9768, QStringLiteral("另有 %d 位用户的结账同样未完成，他们仍在在线列表中。")), failed - 1)};
    shown << held.TakeWords();
    if (!alreadyOut.isEmpty()) {
        // The accounts a few to a line.
        QStringList lines;
        for (qsizetype i = 0; i < alreadyOut.size(); i += kAccountsInLine)
            lines << alreadyOut.mid(i, kAccountsInLine).join(LoadTextOr(9720, QStringLiteral(",")));
        shown << Word{nomi::util::formatText(nomi::center::cashierFormat(nomi::center::kTextAllCheckOutAlreadyOut),
                                             int(alreadyOut.size()), lines.join(u'\n'))};
    }
    // The one box: the refused rows first, then the rest as told.
    nomi::center::CPendingRows::TellHeld(refused.text(), shown);
    return counts;
}

QString RefundAmountText(int cents, int roundType)
{
    const unsigned rounded = cents > 0 ? nomi::core::RoundAmount(unsigned(cents), roundType) : 0U;
    return nomi::core::MoneyText(rounded);
}

} // namespace nomi::members
