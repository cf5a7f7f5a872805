#pragma once
// The adapters that plug the program's configuration objects and its
// current cashier into the layers below the cashier: the center link's
// settings (ICenterConfig over CNetBarConfig), the database context
// (IDalContext over the cashier, the cashier settings and the café) and the
// cashier state the rights checks read (ICashierState).

#include "center/cashier/cashierneighbours.h"
#include "center/link/centerenv.h"
#include "center/localmode/localmode.h"
#include "core/db/dalcontext.h"
#include "core/rights/cashierstate.h"

#include <memory>

class CCashierConfig;
class CCurrentCashier;
class CNetBarConfig;

namespace nomi::center {

// The center link's settings read from the net-bar configuration at each
// call (the login answer changes the hosts).
class NetBarCenterConfig final : public ICenterConfig {
public:
    explicit NetBarCenterConfig(CNetBarConfig* config = nullptr) : m_config(config) {}
    quint32 NetBarId() const override;
    QString NetBarPsk() const override;
    QString MainHost() const override;
    int MainPort() const override;
    QString MainPath() const override;
    QString BackupHost() const override;
    int BackupPort() const override;
    QString BackupPath() const override;
    QString StandbyHost() const override;
    QString QueryHost() const override;
    QString QueryHost2() const override;
    QString AdapterAddress() const override;
    QString LoginKeyFiller() const override;
    QString AccountPlaceholder() const override;
    QString RetailPlaceholder() const override;

private:
    CNetBarConfig& config() const;
    CNetBarConfig* m_config;
};

// The database context of the program: the café from the net-bar
// configuration, this desk from the cashier settings, the cashier from the
// current cashier.
class CashierDalContext final : public nomi::core::DefaultDalContext {
public:
    explicit CashierDalContext(std::shared_ptr<CCurrentCashier> cashier) : m_cashier(std::move(cashier)) {}
    int GetNetBarId() const override;
    QString GetNetBarPSK() const override;
    int GetStoreId() const override;
    int GetCashRegisterId() const override;
    int GetNextLocalSerialNo() override;
    QString GetCashierName() const override;
    QString GetCashierPassword() const override;
    int GetDutyId() const override;
    QString GetOnDutyTime() const override;

private:
    std::shared_ptr<CCurrentCashier> m_cashier;
};

// What the rights checks read of the cashier and of local mode.
class CurrentCashierState final : public nomi::core::ICashierState {
public:
    explicit CurrentCashierState(std::shared_ptr<CCurrentCashier> cashier) : m_cashier(std::move(cashier)) {}
    QString GetUserId() const override;
    bool IsLoggedInAndOnDuty() const override;
    int GetLocalModeState() const override;

private:
    std::shared_ptr<CCurrentCashier> m_cashier;
};

// The current cashier as local mode reaches it.
class LocalModeCashier final : public ILocalModeCashier {
public:
    explicit LocalModeCashier(std::shared_ptr<CCurrentCashier> cashier) : m_cashier(std::move(cashier)) {}
    bool IsOnDuty() const override;
    QString GetName() const override;
    int GetDutyId() const override;
    bool IsLocalLogin() const override;
    bool LocalConsume(CLocalConsumeMethod& method) override;
    bool IDCheckCard(CCheckCardMethod& method) override;
    bool Checkout2(CCheckout2Method& method) override;
    bool Deregister(CDeregisterMethod& method) override;
    bool Login(CCashRegisterLoginMethod& method, const QString& operatorName) override;

private:
    std::shared_ptr<CCurrentCashier> m_cashier;
};

// Local mode of the program: LocalModeState, EnterLocalMode and the workers
// of CBrokenNetworkResume.
class ProgramLocalModeLink final : public ILocalModeLink {
public:
    int GetLocalModeState() const override;
    void EnterLocalMode() override;
    bool HasCheckOutInfo() override;
    void SetCheckOutPending(int pending) override;
    void StartResume(int arg) override;
    void StartLocalConsumeThread() override;
    void SaveLocalModeAccess(const QString& rights, const QString& controlOption) override;
    // The rights only: the stored control option goes straight to the
    // net-bar configuration.
    bool LoadLocalModeAccess(QString& rights, QString& controlOption) override;
    void StartBundleTimeLoader() override {}
};

} // namespace nomi::center
