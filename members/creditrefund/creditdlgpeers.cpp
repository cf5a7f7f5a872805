#include "members/creditrefund/creditdlgpeers.h"

#include "center/cashier/cashierneighbours.h"
#include "core/voice/tts.h"
#include "members/bundletime/dlgbundletimelist.h"
#include "terminals/localserver.h"

#include <QEventLoop>
#include <QTimer>

#include <mutex>

namespace nomi::members {

namespace {

std::mutex s_openerLock;
std::function<void(const QString&, int)> s_consumeListOpener;

// The program's parts.
class ProgramCreditDlgPeers final : public ICreditDlgPeers {
public:
    std::optional<ChosenBundleOffer> ChooseBundleOffer(QWidget* parent, int classId, bool onlyAvailableNow) override
    {
        CDlgBundleTimeList list(parent);
        list.m_nClassId = classId;
        list.m_bOnlyAvailableNow = onlyAvailableNow;
        if (list.DoModal() != nomi::ui::IDOK)
            return std::nullopt;
        return ChosenBundleOffer{list.m_nBundleId, list.m_nBundleType, list.m_nPrice,
                                 list.m_strStart, list.m_strEnd,       list.m_strDuration};
    }

    void SendBundleTimeNotice(int memberId, int bundleId) override
    {
        CLocalServer::GetInstance()->SendBundleTimeNotice(memberId, bundleId);
    }

    bool ClearTerminalMember(int memberId) override
    {
        CComputerList& terminals = CLocalServer::GetInstance()->GetComputerList();
        const int index = terminals.FindByMemberId(memberId);
        if (index < 0)
            return false;
        CComputerInfo terminal = terminals.GetAt(index);
        terminal.ClearMember();
        terminals.UpdateAt(index, terminal);
        nomi::center::cashierNeighbours().terminals->RefreshViews();
        return true;
    }

    void SpeakBundleTimeResult(int price) override { CTTS::GetInstance()->SpeakBundleTimeResult(price); }

    void SpeakCreditWithBundleTime(int credit, int present, int balance, int price) override
    {
        CTTS::GetInstance()->SpeakCreditWithBundleTime(credit, present, balance, price);
    }

    void ShowConsumeList(const QString& netId, int memberId) override
    {
        std::function<void(const QString&, int)> opener;
        {
            std::lock_guard lock(s_openerLock);
            opener = s_consumeListOpener;
        }
        if (opener) {
            opener(netId, memberId);
            return;
        }
        COperationRecord record;
        record.memberId = memberId;
        record.SetNetId(netId);
        nomi::center::cashierNeighbours().outputBar->ShowConsumeRecords(record, 0);
    }

    void Pause(int milliseconds) override
    {
        // The window keeps painting; keys and clicks wait until the action
        // that paused has gone on, so none of them acts in its middle.
        QEventLoop loop;
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
};

std::mutex s_lock;
std::shared_ptr<ICreditDlgPeers> s_peers;

} // namespace

ICreditDlgPeers& creditDlgPeers()
{
    std::lock_guard lock(s_lock);
    if (!s_peers)
        s_peers = std::make_shared<ProgramCreditDlgPeers>();
    return *s_peers;
}

void SetCreditDlgPeers(std::shared_ptr<ICreditDlgPeers> peers)
{
    std::lock_guard lock(s_lock);
    s_peers = std::move(peers);
}

void SetConsumeListOpener(std::function<void(const QString& netId, int memberId)> opener)
{
    std::lock_guard lock(s_openerLock);
    s_consumeListOpener = std::move(opener);
}

} // namespace nomi::members
