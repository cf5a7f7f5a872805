/*
 * Answers the lower layers' questions about the café, this desk and the cashier by forwarding each
 * call to the live configuration object or cashier, so the adapters hold pointers and no copies of
 * values. The local mode adapters also pass work on, such as check-outs, logins and the resume, to
 * the cashier or to CBrokenNetworkResume. installCashierServices builds the adapters around one
 * shared cashier and registers them with the layers that ask.
 */
#include "center/cashier/centeradapters.h"

#include "center/cashier/cashierhelpers.h"
#include "center/cashier/cashierneighbours.h"
#include "center/cashier/currentcashier.h"
#include "core/config/cashierconfig.h"
#include "core/rights/operatorrights.h"
#include "core/netbar/netbarconfig.h"

namespace nomi::center {

// A null pointer means the program's own configuration, looked up anew at each call; a given one
// is not owned and must outlive this adapter.
CNetBarConfig& NetBarCenterConfig::config() const
{
    return m_config ? *m_config : *CNetBarConfig::GetInstance();
}

quint32 NetBarCenterConfig::NetBarId() const { return quint32(config().GetNetBarId()); }
QString NetBarCenterConfig::NetBarPsk() const { return config().GetNetBarPSK(); }
QString NetBarCenterConfig::MainHost() const { return config().GetMainCenterIP(); }
int NetBarCenterConfig::MainPort() const { return config().GetMainPort(); }
QString NetBarCenterConfig::MainPath() const { return config().GetMainPath(); }
QString NetBarCenterConfig::BackupHost() const { return config().GetBackupCenterIP(); }
int NetBarCenterConfig::BackupPort() const { return config().GetBackupPort(); }
QString NetBarCenterConfig::BackupPath() const { return config().GetBackupPath(); }
QString NetBarCenterConfig::StandbyHost() const { return config().GetStandbyHost(); }
QString NetBarCenterConfig::QueryHost() const { return config().GetQueryHost(); }
QString NetBarCenterConfig::QueryHost2() const { return config().GetQueryHost2(); }
QString NetBarCenterConfig::AdapterAddress() const { return config().GetAdapterAddress(); }
QString NetBarCenterConfig::LoginKeyFiller() const { return config().GetLoginKeyFiller(); }
QString NetBarCenterConfig::AccountPlaceholder() const { return config().GetAccountPlaceholder(); }
QString NetBarCenterConfig::RetailPlaceholder() const { return config().GetRetailPlaceholder(); }

// Café and desk values come through the cashier's context, so a cashier built with its own
// configuration objects also decides what the database layer sees.
int CashierDalContext::GetNetBarId() const
{
    return m_cashier->Context().NetBar().GetNetBarId();
}

QString CashierDalContext::GetNetBarPSK() const
{
    return m_cashier->Context().NetBar().GetNetBarPSK();
}

int CashierDalContext::GetStoreId() const
{
    return m_cashier->Context().Settings().GetStoreID();
}

int CashierDalContext::GetCashRegisterId() const
{
    return m_cashier->Context().Settings().GetCashRegisterID();
}

int CashierDalContext::GetNextLocalSerialNo()
{
    return m_cashier->Context().Settings().GetNextLocalSerialNo();
}

QString CashierDalContext::GetCashierName() const { return m_cashier->GetName(); }
QString CashierDalContext::GetCashierPassword() const { return m_cashier->GetPassword(); }
int CashierDalContext::GetDutyId() const { return m_cashier->GetDutyId(); }
QString CashierDalContext::GetOnDutyTime() const { return m_cashier->GetOnDutyTimeText(); }

QString CurrentCashierState::GetUserId() const { return m_cashier->GetName(); }
bool CurrentCashierState::IsLoggedInAndOnDuty() const { return m_cashier->IsOnDuty(); }
int CurrentCashierState::GetLocalModeState() const
{
    return cashierNeighbours().localMode->GetLocalModeState();
}

bool LocalModeCashier::IsOnDuty() const { return m_cashier->IsOnDuty(); }
QString LocalModeCashier::GetName() const { return m_cashier->GetName(); }
int LocalModeCashier::GetDutyId() const { return m_cashier->GetDutyId(); }
bool LocalModeCashier::IsLocalLogin() const { return m_cashier->IsLocalLogin(); }
bool LocalModeCashier::LocalConsume(CLocalConsumeMethod& method) { return m_cashier->LocalConsume(method); }
bool LocalModeCashier::IDCheckCard(CCheckCardMethod& method) { return m_cashier->IDCheckCard(method); }
// This runs the cashier's whole operation: after an accepted check-out he also removes the member
// from the online list and reports the terminal's logout.
bool LocalModeCashier::Checkout2(CCheckout2Method& method) { return m_cashier->Checkout2(method); }
bool LocalModeCashier::Deregister(CDeregisterMethod& method) { return m_cashier->Deregister(method); }
bool LocalModeCashier::Login(CCashRegisterLoginMethod& method, const QString& operatorName)
{
    return m_cashier->Login(method, operatorName);
}

// The leading :: picks the global function, here and in EnterLocalMode; without it the method
// would call itself without end.
int ProgramLocalModeLink::GetLocalModeState() const { return ::GetLocalModeState(); }
void ProgramLocalModeLink::EnterLocalMode() { ::EnterLocalMode(); }
bool ProgramLocalModeLink::HasCheckOutInfo() { return CBrokenNetworkResume::GetInstance().HasCheckOutInfo(); }
void ProgramLocalModeLink::SetCheckOutPending(int pending)
{
    CBrokenNetworkResume::GetInstance().SetCheckOutPending(pending);
}
void ProgramLocalModeLink::StartResume(int arg) { CBrokenNetworkResume::GetInstance().StartResume(arg); }
void ProgramLocalModeLink::StartLocalConsumeThread() { CBrokenNetworkResume::GetInstance().StartLocalConsume(); }
void ProgramLocalModeLink::SaveLocalModeAccess(const QString& rights, const QString& controlOption)
{
    CBrokenNetworkResume::GetInstance().SaveLocalModeAccess(rights, controlOption);
}
// The second parameter has no name because it is not written: with this link LoginOffline's
// control text stays empty, and it skips parsing the options.
bool ProgramLocalModeLink::LoadLocalModeAccess(QString& rights, QString&)
{
    return CBrokenNetworkResume::GetInstance().LoadLocalModeAccess(rights) != 0;
}

void installCashierServices()
{
    // The adapters keep the cashier they are built with and do not follow a later
    // setCurrentCashier; this function has to run again for that.
    const auto cashier = currentCashier();
    // Changes one field of the present environment and sets it back, so that its other parts
    // survive.
    LocalModeEnvironment env = GetLocalModeEnvironment();
    env.cashier = std::make_shared<LocalModeCashier>(cashier);
    SetLocalModeEnvironment(env);
    nomi::core::setCashierState(std::make_shared<CurrentCashierState>(cashier));
    nomi::core::setDalContext(std::make_shared<CashierDalContext>(cashier));
    CenterLink::instance().setHooks(std::make_shared<LocalModeCenterHooks>(std::make_shared<CashierCenterHooks>()));
    // netBar may be null here; NetBarCenterConfig then falls back on the program's configuration.
    CenterLink::instance().setConfig(std::make_shared<NetBarCenterConfig>(cashier->Context().netBar));
}

} // namespace nomi::center
