#include "mainwnd/programviews.h"

#include "mainwnd/fastlane/programfastlanehost.h"

#include "center/cashier/cashierops.h"
#include "center/commands/commands.h"
#include "core/db/nomidal.h"
#include "terminals/localserver.h"
#include "terminals/views/activememberview.h"
#include "terminals/views/computerlistview.h"
#include "terminals/views/seatlayout.h"
#include "terminals/views/shortmsg.h"

namespace nomi::mainwnd {

namespace {

const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QWidget* onDemandView(CLocalServer* server, CNomiView::Slot slot, QWidget* parent)
{
    switch (slot) {
    case CNomiView::Slot::SeatLayout: {
        CNomiView* view = CNomiView::GetInstance();
        auto* terminals = view ? qobject_cast<CComputerListView*>(view->TerminalView()) : nullptr;
        return new CSeatLayoutView(&server->GetComputerList(), terminals, parent);
    }
    case CNomiView::Slot::ShortMsg:
        return new CShortMsgView(server, parent);
    default:
        // The query views come with their parts of the program.
        return nullptr;
    }
}

} // namespace

CNomiView::Factories ProgramViews(CLocalServer* server)
{
    CNomiView::Factories views;
    views.terminals = [server](QWidget* parent) -> QWidget* { return new CComputerListView(server, parent); };
    views.onlineMembers = [server](QWidget* parent) -> QWidget* {
        return new CActiveMemberView(server, parent, false);
    };
    views.onDemand = [server](CNomiView::Slot slot, QWidget* parent) { return onDemandView(server, slot, parent); };
    return views;
}

void AddProgramServices(MainFrameServices& services, CLocalServer* server)
{
    services.sendMessageDialog = [server](int mode, int terminal) {
        CShortMsgDlg dialog(server, CNomiView::GetInstance());
        // Mode 1: the terminal at that index of the terminal list.
        if (mode == 1) {
            const CComputerList& list = server->GetComputerList();
            if (terminal < 0 || terminal >= list.GetCount())
                return;
            dialog.AddTarget(list.GetAt(terminal).GetTermId(), list.GetAt(terminal).GetIP());
        }
        dialog.SetTargetMode(mode);
        dialog.DoModal();
    };
    services.findTerminal = [server](const QString& text) {
        return server->GetComputerList().FindByText(0, text);
    };
    services.selectTerminalByAccount = [](const QString& account, bool activate) {
        if (CNomiView* view = CNomiView::GetInstance())
            view->SelectTerminalByAccount(account, activate);
    };
    services.showPayCard = [] { nomi::center::CCashierOps::ShowPayCardPlatform(); };
    services.onlineMembers = [server] { return &server->GetOnlineMembers(); };
    services.fetchTickerText = [server] {
        return FetchProgramTickerText([server](int memberId, CActiveMember& out) {
            return server->GetOnlineMembers().FindByMemberId(memberId, out);
        });
    };
    services.settingsSaved = [server] {
        server->GetComputerList().UpdateAllDisplayStatus();
        if (nomi::terminals::ITerminalView* view = server->GetView())
            view->RefreshView(true);
    };
    services.forwardPointCardRequest = [](const QString& url) {
        return nomi::center::CCashierOps::ForwardPointCardRequest(url);
    };
    services.syncCenterTime = [] {
        CGetTimeMethod time;
        time.Execute();
        const int status = time.GetStatus();
        if (status == 0)
            time.SyncLocalTime();
        return status;
    };
    // The link's message record is the database's row, stored by the
    // online-member list's database worker: a message from the terminal
    // server's stream never waits on the database.
    services.saveClientMessage = [server](const CClientShortMsgInfo& message) {
        server->GetOnlineMembers().QueueClientShortMsg(message);
        return true;
    };
    // The messages the worker could not store before the last exit are sent
    // now; those left at this exit are kept for the next start.
    server->GetOnlineMembers().DbWorker().KeepUnsentMessagesIn(CMemberDbWorker::ProgramMessageFile(),
                                                                nomi::terminals::neighbours().data);
    // On the message view's worker: a period may hold many messages, read on
    // a connection of their own that the view's Stop ends.
    services.readClientMessages = [](const QDateTime& from, const QDateTime& to, QList<CClientShortMsgInfo>& messages,
                                     nomi::core::ReadFailure& failure) {
        const std::shared_ptr<CNomiDAL> dal = nomi::core::NewReadDal(*CNomiDAL::GetInstance());
        CNomiDAL::ClearLastError();
        // No message: none in the period, or the read did not run.
        if (dal->GetClientShortMsg(messages, from.toString(kTimeFormat), to.toString(kTimeFormat)))
            return true;
        failure = nomi::core::ReadFailureOf(*dal);
        return !failure.Failed();
    };
}

} // namespace nomi::mainwnd
