#include "books.h"
#include "deskprocess.h"

#include "center/cashier/centeradapters.h"
#include "center/cashier/pendingrows.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

using namespace nomi::center;

namespace bookstest {

void Books::SetUp()
{
    ThroughCuttingForwarder::SetUp();
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    ASSERT_TRUE(onDuty());
    // The local ids the registrations draw start again at -1 (the
    // fixture empties the counter's table): an earlier run's users of
    // those ids are gone.
    for (const char* table : {"activemember", "cardopen"})
        ASSERT_EQ(db().exec(QStringLiteral("delete from %1 where memberId between -999 and -1").arg(QLatin1String(table))),
                  QString());
    auto& own = desks.emplace_back(std::make_unique<Desk>());
    own->forwarder = m_forwarder.get();
    own->dal = m_dal.get();
    own->server = server.get();
    own->list = list;
    // The lists' workers try a failed write again soon (the desks' pools
    // look for the server every 200 ms).
    list->DbWorker().SetRetryPause(std::chrono::milliseconds(200));
    ourMembers = cashierNeighbours().members;
    // The center link of the program: the check-out rows go up on the
    // check-out upload's worker, which asks the center as the cashier
    // on duty, its passes soon after each other.
    LocalModeEnvironment env = GetLocalModeEnvironment();
    env.cashier = std::make_shared<nomi::center::LocalModeCashier>(m_cashier);
    env.periods.localConsume = std::chrono::milliseconds(200);
    env.periods.checkOutRow = std::chrono::milliseconds(0);
    SetLocalModeEnvironment(env);
    CashierNeighbours n = cashierNeighbours();
    n.localMode = std::make_shared<nomi::center::ProgramLocalModeLink>();
    setCashierNeighbours(n);
}
void Books::TearDown()
{
    CBrokenNetworkResume::GetInstance().Stop();
    while (desks.size() > 1)
        closeDesk();
    desks.clear();
    ThroughCuttingForwarder::TearDown();
}
// Every seed's temporary user and arriving member are the center's.
void Books::AdjustCenterFixture(QJsonObject& fixture)
{
    ThroughCuttingForwarder::AdjustCenterFixture(fixture);
    QJsonArray members = fixture.value(QStringLiteral("members")).toArray();
    for (quint32 seed : runSeeds()) {
        const int temporary = temporaryUserId(seed);
        const int arriving = arrivingMemberId(seed);
        members.append(QJsonObject{{QStringLiteral("memberId"), temporary},
                                   {QStringLiteral("cardId"), 700000 + int(seed % 100000)},
                                   {QStringLiteral("serialNum"), QStringLiteral("T%1").arg(temporary)},
                                   {QStringLiteral("name"), QStringLiteral("M%1").arg(temporary)},
                                   {QStringLiteral("classId"), 2},
                                   {QStringLiteral("password"), QString()},
                                   {QStringLiteral("cash"), 500},
                                   {QStringLiteral("deposit"), 0},
                                   {QStringLiteral("online"), 1},
                                   {QStringLiteral("termId"), QStringLiteral("B-8")}});
        members.append(QJsonObject{{QStringLiteral("memberId"), arriving},
                                   {QStringLiteral("cardId"), 800000 + int(seed % 100000)},
                                   {QStringLiteral("serialNum"), QStringLiteral("N%1").arg(arriving)},
                                   {QStringLiteral("name"), QStringLiteral("Arriving")},
                                   {QStringLiteral("classId"), 1},
                                   {QStringLiteral("password"), QStringLiteral("1234")},
                                   {QStringLiteral("cash"), 0},
                                   {QStringLiteral("deposit"), 0}});
    }
    fixture.insert(QStringLiteral("members"), members);
    // The cashiers of the desks in processes of their own, each at a cash
    // register of its own.
    QJsonArray cashiers = fixture.value(QStringLiteral("cashiers")).toArray();
    for (int d = 0; d < 4; ++d)
        cashiers.append(QJsonObject{{QStringLiteral("name"), deskCashier(d)},
                                    {QStringLiteral("password"), QStringLiteral("secret")},
                                    {QStringLiteral("rights"), QStringLiteral("credit,refund,register")},
                                    {QStringLiteral("shiftType"), 1}});
    fixture.insert(QStringLiteral("cashiers"), cashiers);
    QJsonArray registers = fixture.value(QStringLiteral("cashRegisters")).toArray();
    for (int d = 0; d < 4; ++d)
        registers.append(QJsonObject{{QStringLiteral("id"), cashiertest::kCashRegister + 1 + d},
                                     {QStringLiteral("adapter"), QStringLiteral("00-1A-2B-3C-4D-5E")}});
    fixture.insert(QStringLiteral("cashRegisters"), registers);
}

// The check-out upload's worker done (or no longer waiting for a reason
// that may pass): what the center took is marked in the rows.
bool Books::settleUploads()
{
    QElapsedTimer waited;
    waited.start();
    while (CBrokenNetworkResume::GetInstance().IsCheckOutRunning()) {
        if (waited.elapsed() > 30000)
            return false;
        QThread::msleep(10);
    }
    return true;
}
// The center answers, refuses or is away from now on, for every desk:
// away, the desks are in local mode; back, the check-out rows that
// waited go up (as after the center's return).
void Books::setCenter(Center c, std::vector<Account>& accounts)
{
    if (!settleUploads())
        noted << QStringLiteral("the check-out upload did not end before the center changed");
    center = c;
    m_sim->clearStatuses();
    m_sim->setDown(c == Center::Away);
    if (c == Center::Refusing) {
        for (const char* command : {"Checkout2", "IDDeregister", "IDCredit"})
            m_sim->setStatus(QLatin1String(command), 3);
    }
    ::SetLocalModeState(c == Center::Away ? 1 : 0);
    if (c != Center::Away) {
        CBrokenNetworkResume::GetInstance().ResumeCheckOutsIfAny();
        for (Account& a : accounts)
            centerTakes(center, a);
    }
    if (!settleUploads())
        noted << QStringLiteral("the check-out upload did not end after the center changed");
}
// The model: the upload of a temporary user's check-out row with the
// center as it is now. Taken, it is kept for his refund, or, refunded,
// its card is returned and the row goes; refused (the check-out, or the
// card return once he is refunded), it is kept for the hand-over.
void Books::openDesk()
{
    auto desk = std::make_unique<Desk>();
    desk->ownForwarder = std::make_unique<dbtest::CuttingForwarder>(
        nomi::platform::parseConnectionString(s_db->connectionString()).port);
    desk->forwarder = desk->ownForwarder.get();
    desk->ownDal = std::make_unique<CNomiDAL>(
        s_db->connectionString() + QStringLiteral("SERVER=127.0.0.1;PORT=%1;").arg(desk->forwarder->port()));
    desk->ownDal->SetReconnectInterval(std::chrono::milliseconds(200));
    desk->dal = desk->ownDal.get();
    desk->ownServer = std::make_unique<CLocalServer>();
    desk->server = desk->ownServer.get();
    desk->list = &desk->server->GetOnlineMembers();
    desk->list->SetDal(desk->dal);
    desk->list->DbWorker().SetRetryPause(std::chrono::milliseconds(200));
    ASSERT_TRUE(desk->list->LoadFromDb());
    desks.push_back(std::move(desk));
}
void Books::closeDesk()
{
    Desk& d = *desks.back();
    d.list->Terminate(CThread::kInfinite);
    d.ownServer.reset();
    d.ownDal.reset();
    d.ownForwarder.reset();
    desks.pop_back();
}

// The cashier's windows at desk `d` book into that desk's list.
void Books::useDesk(int d)
{
    CashierNeighbours n = cashierNeighbours();
    n.members = d == 0 ? ourMembers : std::make_shared<nomi::terminals::ActiveMemberListLink>(*desks[size_t(d)]->list);
    setCashierNeighbours(n);
}

bool Books::settleDesk(Desk& d) { return d.list->WaitForDbWork(std::chrono::seconds(20)); }
bool Books::settleAll()
{
    bool ok = true;
    for (auto& d : desks)
        ok = settleDesk(*d) && ok;
    return ok;
}

QString Books::rowMoney(int memberId)
{
    return db().scalar(
        QStringLiteral("select concat(advancePayment, '|', lastRemainAmount) from activemember where memberId = ?"),
        {memberId});
}
QString Books::creditRows(int memberId)
{
    return db().scalar(
        QStringLiteral("select concat(count(*), '|', ifnull(sum(creditAmount), 0)) from credited where memberId = ?"),
        {memberId});
}
// His check-out rows: count|paid in|spent and returned.
QString Books::checkOutRows(int memberId)
{
    return db().scalar(QStringLiteral("select concat(count(*), '|', ifnull(sum(creditAmount), 0), '|', "
                                      "ifnull(sum(consumeAmount + returnAmount), 0)) from localconsume "
                                      "where memberId = ?"),
                       {memberId});
}
// Check-outs of the member the output bar was given.
int Books::checkOutsTold(int memberId) const
{
    int n = 0;
    for (const COperationRecord& r : m_outputBar->records)
        n += r.operationType == 12 && r.memberId == memberId ? 1 : 0;
    return n;
}
QString Books::listMoney(CActiveMemberList& desk, int memberId)
{
    CActiveMember m;
    if (!desk.FindByMemberId(memberId, m))
        return QStringLiteral("not listed");
    return QStringLiteral("%1|%2").arg(m.advancePayment).arg(m.lastRemainAmount);
}

} // namespace bookstest
