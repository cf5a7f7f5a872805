#pragma once
// What the table operations of CNomiDAL take from the rest of the program:
// the café's id and pre-shared key (net-bar configuration), the store and
// cash register of this desk and its serial numbers (cashier settings), the
// cashier on duty (the center link's current cashier, which sits above
// core), the local IP address and the time now.
//
// The program plugs in a context that reads its configuration objects and
// current cashier at start-up; tests plug in fixed values. Until then the
// default context answers: store, cash register and serial numbers from
// CCashierConfig, the adapter address and the local time from the helpers,
// café id 0, no key and nobody on duty.

#include <QString>

#include <memory>

namespace nomi::core {

class IDalContext {
public:
    virtual ~IDalContext() = default;

    virtual int GetNetBarId() const = 0;
    // The café's pre-shared key, the secret of the LocalConsume check value.
    virtual QString GetNetBarPSK() const = 0;

    virtual int GetStoreId() const = 0;
    virtual int GetCashRegisterId() const = 0;
    // Draws the next local serial number (advances the counter).
    virtual int GetNextLocalSerialNo() = 0;

    // The cashier on duty: login name, clear password (only its MD5 digest
    // is stored), duty id and on-duty time ("%Y-%m-%d %H:%M:%S").
    virtual QString GetCashierName() const = 0;
    virtual QString GetCashierPassword() const = 0;
    virtual int GetDutyId() const = 0;
    virtual QString GetOnDutyTime() const = 0;

    virtual QString GetLocalIp() const = 0;
    // Now as "%Y-%m-%d %H:%M:%S" in local time.
    virtual QString GetNowText() const = 0;
};

// The default described above.
class DefaultDalContext : public IDalContext {
public:
    int GetNetBarId() const override { return 0; }
    QString GetNetBarPSK() const override { return {}; }
    int GetStoreId() const override;
    int GetCashRegisterId() const override;
    int GetNextLocalSerialNo() override;
    QString GetCashierName() const override { return {}; }
    QString GetCashierPassword() const override { return {}; }
    int GetDutyId() const override { return 0; }
    QString GetOnDutyTime() const override { return {}; }
    QString GetLocalIp() const override;
    QString GetNowText() const override;
};

// The process-wide context; null restores the default.
void setDalContext(std::shared_ptr<IDalContext> context);
std::shared_ptr<IDalContext> dalContext();

}  // namespace nomi::core
