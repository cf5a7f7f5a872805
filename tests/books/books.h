// The books checker's fixture: the cashier tests' fixture (desk 0, the
// cashier on duty, the simulated center) with more desks beside it, each a
// forwarder, database access, terminal server and online-member list of
// its own (desk.cpp); the operations run along the desks' own paths
// (operations.cpp); the books are checked against the model at the end of
// each seed (checks.cpp).
#pragma once

#include "checkwiring.h"
#include "forwardedcashier.h"
#include "model.h"
#include "operations.h"

#include "center/cashier/cashierops.h"
#include "center/cashier/pendingrows.h"

#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

class CLocalConsumeInfo;
namespace nomi::members {
struct CAllCheckOutRow;
}

namespace bookstest {

using namespace nomi::center;

// The seed's members known to the center: the temporary user (5.00 left)
// and the arriving member (a member of class 1, no cash yet).
inline int temporaryUserId(quint32 seed) { return 2000000 + int(seed % 100000) * 10; }
inline int arrivingMemberId(quint32 seed) { return 1000000 + int(seed % 100000) * 10; }

// The seeds of this run: one replayed, a range, or the short run of
// scripts/test.
std::vector<quint32> runSeeds();
int envInt(const char* name, int fallback);

class Books : public cashiertest::ThroughCuttingForwarder<CheckWiring, 200> {
protected:
    // A desk beside the fixture's own (desk 0): a forwarder, database
    // access, terminal server and online-member list of its own.
    struct Desk {
        dbtest::CuttingForwarder* forwarder = nullptr;
        CNomiDAL* dal = nullptr;
        CLocalServer* server = nullptr;
        CActiveMemberList* list = nullptr;
        std::unique_ptr<dbtest::CuttingForwarder> ownForwarder;
        std::unique_ptr<CNomiDAL> ownDal;
        std::unique_ptr<CLocalServer> ownServer;
    };

    // ---- the desks (desk.cpp) ----
    void SetUp() override;
    void TearDown() override;
    // Every seed's temporary user and arriving member are the center's.
    void AdjustCenterFixture(QJsonObject& fixture) override;
    bool settleUploads();
    void setCenter(Center c, std::vector<Account>& accounts);
    void openDesk();
    void closeDesk();
    void useDesk(int d);
    bool settleDesk(Desk& d);
    bool settleAll();
    QString rowMoney(int memberId);
    QString creditRows(int memberId);
    QString checkOutRows(int memberId);
    int checkOutsTold(int memberId) const;
    static QString listMoney(CActiveMemberList& desk, int memberId);

    // ---- the operations, each through the desk's own path (operations.cpp) ----
    // The credits of a member the cashier was asked to make again (member
    // id -> amounts).
    using ToMakeAgain = std::map<int, std::vector<int>>;
    void runOperation(Op& op, std::vector<Account>& accounts, ToMakeAgain& toMakeAgain, quint32 seed);
    void credit(Op& op, Account& a, ToMakeAgain& toMakeAgain);
    bool creditAgain(Op& op, Account& a);
    void sale(Op& op, Account& a);
    void report(Op& op, Account& a);
    void checkOut(Op& op, Account& a);
    void refundClick(Op& op, Account& a, const CLocalConsumeInfo& record);
    void bookLocalCheckOut(Op& op, Account& a, const std::function<bool()>& book);
    void allCheckOut(Op& op, std::vector<Account>& accounts);
    void temporaryRefund(const Op& op, nomi::members::CAllCheckOutRow& row, std::vector<Account>& accounts,
                         QStringList& told);
    void registerUser(Op& op, std::vector<Account>& accounts, quint32 seed);
    void centerCredit(Op& op, Account& a);
    void checkIn(Op& op, Account& a);
    void nextStay(Op& op, Account& a);
    // The credits of `memberId` the cashier was asked to make again, made
    // now (`only`: the credit of that amount alone).
    void makeAgain(int memberId, std::vector<Account>& accounts, ToMakeAgain& toMakeAgain, std::vector<Op>& made,
                   int only = 0);

    // ---- a seed (test_books.cpp) and its checks (checks.cpp) ----
    QStringList runSeed(quint32 seed, int deskCount, int length, std::vector<Op>& ops);
    QStringList checkBooks(quint32 seed, const std::vector<Account>& accounts,
                           const CCashierOps::LocalShiftCash& cashBefore);

    std::vector<std::unique_ptr<Desk>> desks;
    // The center as the café sees it now.
    Center center = Center::Away;
    // The registrations told failed in this seed, by the id they drew.
    std::vector<int> refusedOpenings;
    int registrations = 0;
    // What an operation found wrong as it ran (the seed's checks add it).
    QStringList noted;
    std::shared_ptr<nomi::center::IOnlineMembers> ourMembers;
    std::set<Fault> swept;
};

} // namespace bookstest
