#pragma once
// Small operations on the center commands and the current cashier that
// several dialogs, views and workers share: identifying a member by card
// serial or account, activating an account, the last money transaction,
// closing an account with its local consequences, the automatic-refund
// test, the fast-lane quick credit and the synchronisation request to the
// terminal server's web application.

#include "center/commands/commands.h"
#include "core/db/accountrecords.h"
#include "center/link/centerenv.h"

#include <QDateTime>
#include <QString>

#include <optional>

class CNetBarConfig;

namespace nomi::center {

// The last money transaction of this cash register, kept in the profile
// (NetBarInfo\LastTran: LastTranType, LastRefNo, LastTranTime).
class CLastTranInfo {
public:
    QString LastTranTime; // 14 digits
    int LastTranType = 0; // 1 registration, 2 credit, 3 account closing
    int LastRefNo = 0;

    void Load();
    bool Save() const;
};

// The quick-credit request of the fast-lane bar.
struct CQuickCreditRequest {
    QString account;
    int memberId = 0;
    int amount = 0; // cents
};

// Serial text -> member id (0 when the center refuses it); the card id is
// written only on success.
int CheckCardSerial(const QString& serial, int& cardId);
int GetCardMemberId(const QString& serial);
int ActivateMember(int memberId);

class CDeregisterHelpper {
public:
    // Closes the account of the member of a completed BalanceNew answer.
    static int DeregisterUser(CBalanceNewMethod& balance);
};

// Whether a temporary user may be refunded automatically now.
bool CanAutoRefund(const CBalanceNewMethod& balance, const QDateTime& now);

// The `returned` row of an account the center has closed (its Deregister
// answer), written by the logged-in cashier at this desk: `returnAmount` is
// the whole amount paid out, deposit included.
CReturnedInfo ReturnedRowOf(const CDeregisterMethod& deregister, int memberId, int returnAmount, int deposit,
                            int classId, int cardId = 0);

// The fast lane: "<account> <amount>".
int FastLaneQuickCredit(CQuickCreditRequest& request, const QString& text);
int CreditOnline(CQuickCreditRequest& request);
void RecordOnlineCredit(const CQuickCreditRequest& request, CCreditMethod& credit);

// The amount of a fast-lane text in cents, read exactly from the decimal
// text and cut after the second decimal ("10.555" gives 1055); nothing for
// a text that is no plain non-negative decimal number or is too large.
std::optional<int> FastLaneAmount(const QString& text);

// The request to the terminal server's web application: 1 when it confirmed
// the center settings. Null: the current cashier's net-bar configuration.
int SynchronizeCashRegister(const CNetBarConfig* netBar = nullptr);
// Its address (with the café's key) and the same for the log (without it);
// every value percent-encoded as GBK bytes.
QString SynchronizeUrl(bool forLog, const CNetBarConfig* netBar = nullptr);
// The web port of the local server: 8080, or NOMI_SYNC_PORT when set.
int SynchronizePort();
// Whether the answer confirms the check: HTTP 200, a non-empty (trimmed)
// text and no "失败" starting within its first 20 characters.
bool IsSynchronizeSuccess(int httpStatus, const QString& answer);

// The center link's hooks of the program: the last transaction goes to the
// profile, the clock through the desktop, the texts from the container,
// local mode through the local-mode link.
class CashierCenterHooks : public ICenterHooks {
public:
    void NotifyLocalModeState(bool centerDown) override;
    void EnterLocalMode() override;
    void SaveLastTran(int type, int refNo, const QString& tranTime) override;
    bool SetLocalTime(const QDateTime& time) override;
    QString LoadText(int id) override;
};

} // namespace nomi::center
