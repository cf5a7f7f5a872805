#include "members/checkout/allcheckout.h"

#include "center/cashier/cashierops.h"
#include "center/cashier/currentcashier.h"
#include "center/cashier/pendingrows.h"
#include "core/db/actiondeadline.h"
#include "core/db/nomidal.h"
#include "core/text/stringcontainer.h"
#include "core/util/helpers.h"
#include "terminals/activememberlist.h"
#include "terminals/cashierlinks.h"
#include "terminals/localserver.h"
#include "terminals/neighbours.h"
#include "core/util/money.h"

#include <QCoreApplication>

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

AllCheckOutCounts RunAllCheckOut(const QList<CActiveMember>& online, QList<CAllCheckOutRow>& rows,
                                 const AllCheckOutTerminals& terminals)
{
    using nomi::center::CCashierOps;
    // What the check-outs tell is shown once the run has ended, and a fault
    // that many of them met (the database away) once.
    nomi::center::CPendingRows::HeldNotices held;
    // Their words keep the key of a row being checked: its outcome follows.
    QList<nomi::center::CPendingRows::HeldNotices::Word> shown;
    int failed = 0;
    AllCheckOutCounts counts;
    {
        DeferViewRefresh deferred;
        const auto n = nomi::center::cashierNeighbours();
        // One member's check-out: its row and its count when it is done (a
        // local user is only billed here).
        auto checkOutOne = [&](const CActiveMember& m) {
            const CActiveMemberRecord record = nomi::terminals::ToCashierRecord(m);
            CAllCheckOutRow row;
            if (m.isLocal != 0) {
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
            const bool done = CCashierOps::LocalCheckOut(record, &row.checkOutInfo) != 0;
            // A check-out that failed tells its fault; the first is shown
            // with how many more failed, one being checked is shown itself.
            const auto told = held.TakeWords();
            if (done || CCashierOps::IsCheckOutBeingChecked(m.memberId))
                shown << told;
            else if (failed++ == 0)
                shown << told;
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
        shown << nomi::center::CPendingRows::HeldNotices::Word{nomi::util::formatText(
            LoadFormat(9768, QStringLiteral("另有 %d 位用户的结账同样未完成，他们仍在在线列表中。")), failed - 1)};
    held.Hold(shown);
    return counts;
}

QString RefundAmountText(int cents, int roundType)
{
    const unsigned rounded = cents > 0 ? nomi::core::RoundAmount(unsigned(cents), roundType) : 0U;
    return nomi::core::MoneyText(rounded);
}

} // namespace nomi::members
