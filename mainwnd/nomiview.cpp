/*
 * Hosts the main window's views as tabs: terminals at index 0, members at index 1, and behind them
 * pages opened on demand, one per slot. open() brings a slot's page to the front or builds it
 * first, and the Show functions then hand that page its query. Closing takes the tab out at once
 * and deletes the page later, so a slot's pointer counts only while its page is still among the
 * tabs. The seat layout's open state is kept in the cashier configuration, which the constructor
 * reads. Member requests go through m_opening, which finds the member and opens the matching
 * window.
 */
#include "mainwnd/nomiview.h"

#include "core/config/cashierconfig.h"
#include "mainwnd/commandids.h"
#include "platform/registry/keystore.h"
#include "terminals/views/computerlistview.h"
#include "core/text/stringcontainer.h"
#include "mainwnd/queryviews/cardopenconsumeview.h"
#include "mainwnd/queryviews/comsumelistview.h"
#include "mainwnd/queryviews/operationview.h"
#include "mainwnd/queryviews/shiftcashview.h"
#include "mainwnd/queryviews/termconsumeview.h"
#include "mainwnd/smallwindows.h"
#include "terminals/localserver.h"
#include "terminals/views/activememberview.h"

#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

CNomiView* g_view = nullptr;

struct SlotInfo {
    int captionId;
    const char16_t* caption;
};
// Indexed by the numeric value of Slot, so the rows must keep the order of that enum, and a new
// slot needs a row here. The caption is the fallback for its text id.
const SlotInfo kSlots[] = {
    {238, u"终端消费查询"}, {243, u"用户消费查询"}, {240, u"操作查询"}, {242, u"交款查询"},
    {130, u"场景视图"},     {159, u"客户端消息"},   {283, u"开户未消费查询"}, {338, u"Zantle"},
};

const QString kWorkspace = QStringLiteral("BCGUI\\Workspace");

} // namespace

CNomiView::CNomiView(QWidget* parent, Factories factories, nomi::platform::Profile* profile)
    : QWidget(parent), m_factories(std::move(factories)), m_profile(profile)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabWidget(this);
    m_tabs->setDocumentMode(true);
    m_tabs->setMovable(false);
    // Every caption stays whole, so that each tab is told apart: with more
    // views open than a narrow screen shows, the bar scrolls its tabs with
    // its arrow buttons rather than cutting the captions short.
    m_tabs->setElideMode(Qt::ElideNone);
    m_tabs->setUsesScrollButtons(true);
    layout->addWidget(m_tabs);
    g_view = this;
    attachWindow(this);

    m_terminals = m_factories.terminals ? m_factories.terminals(m_tabs) : new QWidget(m_tabs);
    m_members = m_factories.onlineMembers ? m_factories.onlineMembers(m_tabs) : new QWidget(m_tabs);
    // These two must be added first and in this order: the rest of the class takes index 0 for
    // terminals, 1 for members and anything above for closable pages.
    addTab(m_terminals, LoadTextOr(129, QStringLiteral("机器视图")));
    addTab(m_members, LoadTextOr(307, QStringLiteral("用户视图")));
    if (CCashierConfig::GetInstance()->GetDisplayType() != 0)
        open(Slot::SeatLayout);

    // Connected after the seat layout is opened, so that opening does not run onActivated; the
    // selection below does run it when it changes the current tab.
    connect(m_tabs, &QTabWidget::currentChanged, this, &CNomiView::onActivated);
    connect(m_tabs, &QTabWidget::tabCloseRequested, this, &CNomiView::closeTab);
    // A stored 0 selects the terminals; any other value, or no profile, selects the members.
    const int current = m_profile ? m_profile->getProfileInt(kWorkspace, QStringLiteral("CurrentView"), 1) : 1;
    m_tabs->setCurrentIndex(current == 0 ? 0 : 1);
}

CNomiView::~CNomiView()
{
    // Cleared just when it still points here, so destroying an older view does not drop a newer
    // one.
    if (g_view == this)
        g_view = nullptr;
}

CNomiView* CNomiView::GetInstance()
{
    return g_view;
}

int CNomiView::SlotCaptionId(Slot slot)
{
    return kSlots[int(slot)].captionId;
}

// closeTab leaves the slot's entry in place, and the page lives on until its deferred deletion.
// The indexOf test makes such a page count as closed, so open() builds a new one.
QWidget* CNomiView::SlotWindow(Slot slot) const
{
    QWidget* w = m_slots[int(slot)];
    return w && m_tabs->indexOf(w) >= 0 ? w : nullptr;
}

bool CNomiView::IsTerminalListActive() const
{
    return m_tabs->currentIndex() == 0;
}

// The mode is passed on to FindAndSelect: 0, 1 or 2 from the three wrappers below. False when the
// first tab is not a CComputerListView or nothing matches; the tab is switched after a match, so a
// failed search leaves the user where they were.
bool CNomiView::selectTerminal(int mode, const QString& text, bool activate)
{
    auto* terminals = qobject_cast<CComputerListView*>(m_terminals);
    if (!terminals || !terminals->FindAndSelect(mode, text))
        return false;
    if (activate)
        m_tabs->setCurrentIndex(0);
    return true;
}

bool CNomiView::SelectTerminalById(const QString& text, bool activate)
{
    return !text.isEmpty() && selectTerminal(0, text, activate);
}

bool CNomiView::SelectTerminalByAccount(const QString& text, bool activate)
{
    return selectTerminal(1, text, activate);
}

bool CNomiView::SelectTerminalByIp(const QString& text, bool activate)
{
    return selectTerminal(2, text, activate);
}

void CNomiView::open(Slot slot)
{
    QWidget* w = SlotWindow(slot);
    if (!w) {
        // The factory is asked first, then the built-in views, and last a label saying that the
        // function is not available, so the request ends with a page in every case.
        w = m_factories.onDemand ? m_factories.onDemand(slot, m_tabs) : nullptr;
        if (!w)
            w = createQueryView(slot);
        if (!w) {
            auto* page = new QLabel(LoadTextOr(410, QStringLiteral("此功能尚未提供。")), m_tabs);
            page->setAlignment(Qt::AlignCenter);
            w = page;
        }
        const SlotInfo& info = kSlots[int(slot)];
        addTab(w, LoadTextOr(info.captionId, QString::fromUtf16(info.caption)));
        m_slots[int(slot)] = w;
    }
    m_tabs->setCurrentWidget(w);
}

// The page is appended, which keeps the two fixed indexes valid. addTab returns the new index, and
// the full caption becomes its tooltip.
void CNomiView::addTab(QWidget* view, const QString& caption)
{
    m_tabs->setTabToolTip(m_tabs->addTab(view, caption), caption);
}

QWidget* CNomiView::createQueryView(Slot slot)
{
    switch (slot) {
    case Slot::ConsumeList:
        return new CComsumeListView(m_tabs);
    case Slot::TermConsume: {
        // The function is kept by the new view and may run after the terminal view is gone; the
        // guarded pointer is then null and the list comes back empty. The ids are read at each
        // call, so they follow the current computer list.
        QPointer<QWidget> terminals = m_terminals;
        return new CNDTermConsumeView(m_tabs, [terminals]() {
            QStringList ids;
            auto* view = qobject_cast<CComputerListView*>(terminals.data());
            if (!view || !view->Server())
                return ids;
            const CComputerList& list = view->Server()->GetComputerList();
            for (int i = 0; i < list.GetCount(); ++i)
                ids << list.GetAt(i).GetTermId();
            return ids;
        });
    }
    case Slot::Operation:
        return new COperationView(m_tabs);
    case Slot::ShiftCash:
        return new CShiftCashView(m_tabs);
    case Slot::CardopenConsume:
        return new CCardopenConsumeView(m_tabs);
    case Slot::Portal: {
        // The portal's page in the program's web view, opened at once.
        auto* portal = new CQuesselView(m_tabs);
        portal->OnInitialUpdate();
        return portal;
    }
    // Null sends open() on to its placeholder label.
    default:
        return nullptr;
    }
}

void CNomiView::ShowTermConsume(const QString& termId)
{
    open(Slot::TermConsume);
    // The cast fails when a factory or the placeholder supplied another kind of page; the tab is
    // then open but no query runs.
    if (auto* view = qobject_cast<CNDTermConsumeView*>(SlotWindow(Slot::TermConsume)))
        view->QueryTerminal(termId);
}

void CNomiView::ShowConsumeList(const QString& netId, int memberId)
{
    open(Slot::ConsumeList);
    if (auto* view = qobject_cast<CComsumeListView*>(SlotWindow(Slot::ConsumeList)))
        view->QueryAccount(netId, memberId);
}

void CNomiView::ShowSeatLayoutView()
{
    open(Slot::SeatLayout);
    // Recorded so that the constructor opens the layout again; closeTab sets it back to 0.
    CCashierConfig::GetInstance()->SetDisplayType(1);
}

void CNomiView::onActivated(int index)
{
    if (index > 1) {
        // This gives every tab a close button, so those of the two fixed tabs are taken off again
        // each time, on both sides because the style decides where the button sits.
        m_tabs->setTabsClosable(true);
        // Only the added tabs carry a close button.
        for (int i = 0; i < 2; ++i) {
            m_tabs->tabBar()->setTabButton(i, QTabBar::RightSide, nullptr);
            m_tabs->tabBar()->setTabButton(i, QTabBar::LeftSide, nullptr);
        }
        return;
    }
    if (index < 0)
        return;
    // Reached for index 0 or 1, so activating an added page does not replace the remembered start
    // view.
    if (m_profile)
        m_profile->writeProfileInt(kWorkspace, QStringLiteral("CurrentView"), index);
    m_tabs->setTabsClosable(false);
}

void CNomiView::closeTab(int index)
{
    if (index <= 1)
        return;
    // Fetched before the removal, after which the same index would name the next tab. removeTab
    // does not delete the page, hence the deleteLater below.
    QWidget* w = m_tabs->widget(index);
    m_tabs->removeTab(index);
    if (w == m_slots[int(Slot::SeatLayout)])
        CCashierConfig::GetInstance()->SetDisplayType(0);
    if (w)
        w->deleteLater();
}

nomi::platform::LRESULT CNomiView::windowProc(nomi::platform::UINT msg, nomi::platform::WPARAM,
                                              nomi::platform::LPARAM lParam)
{
    if (msg == nomi::mainwnd::WM_APP_REMOVETAB) {
        // Starts at 2, so a message naming a fixed view's window removes nothing. The loop ends at
        // the first match, as the removal shifts the later indexes, and the deferred deletion lets
        // a page still handling an event finish.
        for (int i = 2; i < m_tabs->count(); ++i) {
            QWidget* w = m_tabs->widget(i);
            if (nomi::platform::WindowFromObject(w) == nomi::platform::HWND(lParam)) {
                m_tabs->removeTab(i);
                w->deleteLater();
                break;
            }
        }
    }
    return 0;
}

// True means the account was dealt with, even if the credit right was refused and no window
// opened. False means that there is no m_opening, or that the member was not settled locally and
// the center query returned none.
bool CNomiView::OpenMemberByAccount(const QString& account, bool activate)
{
    if (!m_opening)
        return false;
    nomi::mainwnd::IMemberOpening& o = *m_opening;
    if (activate)
        m_tabs->setCurrentIndex(1);
    if (auto* members = qobject_cast<CActiveMemberView*>(m_members))
        members->SelectRow(members->FindRow(0, account), true);
    // A local member, or any member in local mode, is settled here without
    // the center.
    if (const auto found = o.FindOnlineByNetId(account); found && (found->isLocal || o.LocalModeState() == 1)) {
        if (o.CheckCreditRight())
            o.OpenReturn(found->netId);
        return true;
    }
    const std::optional<nomi::mainwnd::CenterMemberRef> member = o.QueryCenterMember(account);
    if (!member)
        return false;
    if (!o.CheckCreditRight())
        return true;
    // A member who is not online gets the credit window; one who is online, or an account that is
    // not a member, gets the return window.
    if (member->isMember && !o.IsOnline(member->memberId))
        o.OpenCredit(account);
    else
        o.OpenReturn(account);
    return true;
}

bool CNomiView::OpenMemberAtTerminal(const QString& text, QString* terminalOut)
{
    if (!m_opening)
        return false;
    const std::optional<nomi::mainwnd::OnlineMemberRef> found = m_opening->FindOnlineByTerminal(text);
    if (!found)
        return false;
    // Written as soon as the terminal's user is found, even if opening the member then fails;
    // untouched when no one is found.
    if (terminalOut)
        *terminalOut = found->termId;
    return OpenMemberByAccount(found->netId, false);
}
