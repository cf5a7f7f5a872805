#include "mainwnd/programviews.h"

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
    services.selectTerminalByAccount = [](const QString& account, bool activate) {
        if (CNomiView* view = CNomiView::GetInstance())
            view->SelectTerminalByAccount(account, activate);
    };
    services.showPayCard = [] { nomi::center::CCashierOps::ShowPayCardPlatform(); };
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
    services.saveClientMessage = [](const nomi::terminals::CClientShortMsgInfo& m) {
        CClientShortMsgInfo row;
        row.id = m.id;
        row.msgType = m.msgType;
        row.memberId = m.memberId;
        row.ip = m.ip;
        row.termId = m.termId;
        row.msgBody = m.msgBody;
        row.sendTime = m.sendTime;
        return CNomiDAL::GetInstance()->AddClientShortMsg(row);
    };
    services.readClientMessages = [](const QDateTime& from, const QDateTime& to) {
        QList<CClientShortMsgInfo> rows;
        CNomiDAL::GetInstance()->GetClientShortMsg(rows, from.toString(kTimeFormat), to.toString(kTimeFormat));
        QList<nomi::terminals::CClientShortMsgInfo> messages;
        for (const CClientShortMsgInfo& r : rows) {
            nomi::terminals::CClientShortMsgInfo m;
            m.id = r.id;
            m.msgType = r.msgType;
            m.memberId = r.memberId;
            m.ip = r.ip;
            m.termId = r.termId;
            m.msgBody = r.msgBody;
            m.sendTime = r.sendTime;
            messages << m;
        }
        return messages;
    };
}

} // namespace nomi::mainwnd
