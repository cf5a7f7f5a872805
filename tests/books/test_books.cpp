// The books checker: two or three desks of a café on one database (each its
// own database access, online-member list and list worker, each reaching
// the server through a cutting forwarder of its own) run a seeded random
// sequence of the cashier's money operations, each through the desk's own
// path (the credit as the credit window makes it, a center member's credit
// as the credit window makes it with the center answering, a local user's
// registration as the register window makes it in local mode, a sale as
// the goods window books it into the list, a terminal's balance report as
// the terminal server delivers it to every desk, a local user's check-out
// as the check-out window makes it, the all-checkout as its window runs it
// with the window's refund clicks (local users, and a temporary user's
// refund mark) beside another desk's check-out, a member's check-in as his
// terminal reports it, the list's pass over the stored money), while the
// billing center answers, refuses or is away (switching at random points
// of the sequence, for the whole café) and a link is cut at random points
// of random statements: before the statement reaches the server, after the
// server ran it (its answer lost), at the COMMIT (dropped, carried out with
// its answer lost, or carried out while the server then stops answering so
// that the desk cannot tell). Then the books are checked against the
// test's own arithmetic: every operation booked exactly once, or told
// failed and booked never, or told "not known" and settled once (by the
// journal's pass, or by the cashier making it again as the box asks);
// every member's row what the model says; every credit row there once;
// every desk's list equal to the row after one pass; each stay checked out
// once, its check-out row of what his row held then; each refund marked
// once; a temporary user's check-out and card return each taken by the
// center at most once (counted at the center), his row kept until then, or
// kept for the hand-over where the center refused it; each registration
// kept once with its deposit and card fee in the shift's cash, or told
// failed and kept never.
//
// A failure prints the seed and the sequence with each operation's outcome.
// NOMI_BOOKS_SEED=<n> replays one seed; NOMI_BOOKS_SEEDS (how many seeds,
// from NOMI_BOOKS_FIRST_SEED), NOMI_BOOKS_DESKS (1 to 3) and NOMI_BOOKS_OPS
// (operations per sequence) make the run longer (scripts/books). Operations
// whose fault is known and not mended yet are left out unless named in
// NOMI_BOOKS_FAULTS ("all", or a comma list of the names below).

#include "checkwiring.h"
#include "forwardedcashier.h"

#include "center/cashier/cashierops.h"
#include "center/cashier/centeradapters.h"
#include "center/cashier/pendingrows.h"
#include "core/db/localconsumeinfo.h"
#include "core/db/moneyintent.h"
#include "members/checkout/allcheckout.h"
#include "members/credit/creditsteps.h"
#include "terminals/lantorpacket.h"
#include "terminals/lantorrecords.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <atomic>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

using namespace nomi::center;
using nomi::terminals::StatusRecordFields;

namespace {

// ---- the faults the checker knows --------------------------------------

// The operations or cuts that meet a known fault of the program. A fault
// in kKnownOpen is left out of a run unless NOMI_BOOKS_FAULTS names it;
// once its mend is in, it leaves the set and every run sweeps it.
enum class Fault {
    // The list's write of a member's money as a change
    // (advancePayment = advancePayment + ?) whose answer is lost is run
    // again by the list's worker: the change lands twice (a 2.00 sale of
    // 10.00 leaves 6.00 in the row and in every list).
    ListChangeRerun,
    // A credit whose COMMIT's answer is lost while the journal cannot keep
    // it ("not kept": make it again) loses its key to the member's next
    // credit of another amount: made again, it is booked a second time.
    CreditKeyReplaced,
    // One balance report of a terminal reaches every desk; each desk writes
    // its change on top of the row: the row is off by the report's change
    // once per extra desk.
    ReportAtTwoDesks,
    // A local user's check-out at a desk whose list still holds him after
    // another desk checked him out: he is checked out a second time, the
    // other desk's check-out row edited with this desk's copy.
    CheckOutTwice,
    // A local user's check-out at a desk books what that desk's list holds
    // of him, not his row as it is: a credit or sale another desk made
    // since the list's last pass is missing from his check-out row (paid
    // in 7.00 where his row holds 11.00).
    CheckOutFromListCopy,
    // A credit made again as the "not kept" box asks, after another desk
    // checked the member out, from a desk whose list still holds him: it
    // is booked (the credit row written, his row's update finding no row),
    // and the money is on no stay: his check-out row lacks it. (Seed 18,
    // three desks, twenty operations.)
    CreditAfterCheckOut,
};

struct FaultName {
    Fault fault;
    const char* name;
};
constexpr FaultName kFaultNames[] = {
    {Fault::ListChangeRerun, "list-change-rerun"},
    {Fault::CreditKeyReplaced, "credit-key-replaced"},
    {Fault::ReportAtTwoDesks, "report-at-two-desks"},
    {Fault::CheckOutTwice, "checkout-twice"},
    {Fault::CheckOutFromListCopy, "checkout-from-list-copy"},
    {Fault::CreditAfterCheckOut, "credit-after-checkout"},
};

// Not mended on this code yet (see each fault above): left out by default.
// The others were mended and are swept by every run; their names stay so
// that a replay printed before the mend still names them.
const std::set<Fault> kKnownOpen = {};

int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

// The faults this run sweeps.
std::set<Fault> sweptFaults()
{
    std::set<Fault> swept;
    const QString asked = qEnvironmentVariable("NOMI_BOOKS_FAULTS");
    const QStringList names = asked.split(u',', Qt::SkipEmptyParts);
    for (const FaultName& f : kFaultNames) {
        if (!kKnownOpen.contains(f.fault) || asked == QLatin1String("all")
            || names.contains(QLatin1String(f.name)))
            swept.insert(f.fault);
    }
    return swept;
}

// ---- the operations ------------------------------------------------------

enum class Kind {
    Credit,
    CreditAgain,
    Sale,
    Report,
    CheckOut,
    AllCheckOut,
    CheckIn,
    Pass,
    Register,
    CenterCredit,
    CenterSwitch
};
// The billing center as the café sees it: answering, refusing (each
// check-out, card return and credit answered with a refusal), or away (the
// desks in local mode).
enum class Center { Away, Answering, Refusing };
const char* centerName(Center c)
{
    switch (c) {
    case Center::Away: return "is away";
    case Center::Answering: return "answers";
    case Center::Refusing: return "refuses";
    }
    return "?";
}
// Where a statement's link is cut.
enum class Cut {
    None,
    Before,           // the statement never reaches the server
    AnswerLost,       // the server runs it, its answer is lost
    CommitDropped,    // the COMMIT never reaches the server
    CommitLost,       // the server carries the COMMIT out, its answer is lost
    CommitLostAndAway // as CommitLost, and the server answers nothing more until the desk gives up
};

const char* kindName(Kind k)
{
    switch (k) {
    case Kind::Credit: return "credit";
    case Kind::CreditAgain: return "credit again";
    case Kind::Sale: return "sale";
    case Kind::Report: return "balance report";
    case Kind::CheckOut: return "check-out";
    case Kind::AllCheckOut: return "all-checkout";
    case Kind::CheckIn: return "check-in report";
    case Kind::Pass: return "pass";
    case Kind::Register: return "registration";
    case Kind::CenterCredit: return "center credit";
    case Kind::CenterSwitch: return "the center";
    }
    return "?";
}
const char* cutName(Cut c)
{
    switch (c) {
    case Cut::None: return "";
    case Cut::Before: return ", cut before the statement";
    case Cut::AnswerLost: return ", cut after the server ran it";
    case Cut::CommitDropped: return ", COMMIT dropped";
    case Cut::CommitLost: return ", COMMIT's answer lost";
    case Cut::CommitLostAndAway: return ", COMMIT's answer lost and the server away";
    }
    return "";
}

struct Op {
    Kind kind = Kind::Pass;
    int desk = 0;
    int member = 0; // index into the seed's members
    int amount = 0; // cents; a report: what the terminal uses up
    Cut cut = Cut::None;
    bool journalWritable = true;
    // The all-checkout: another desk (-1: none) checks out member
    // `otherMember` before the run (`otherAfterRun` false) or after it,
    // before the cashier clicks the refunds.
    int otherDesk = -1;
    int otherMember = 0;
    bool otherAfterRun = false;
    // The all-checkout: the temporary user's refund mark's COMMIT perhaps
    // cut (in the first window's first try).
    Cut markCut = Cut::None;
    // The center's switch: what it does from now on.
    Center center = Center::Away;
    QString outcome; // filled as it runs
    QString Text() const
    {
        if (kind == Kind::CenterSwitch)
            return QStringLiteral("the center %1").arg(QLatin1String(centerName(center)))
                   + (outcome.isEmpty() ? QString() : QStringLiteral(" -> ") + outcome);
        QString t = QStringLiteral("desk %1: %2").arg(desk).arg(QLatin1String(kindName(kind)));
        if (kind == Kind::CheckOut)
            t += QStringLiteral(" of member #%1").arg(member);
        else if (kind == Kind::AllCheckOut) {
            if (otherDesk >= 0)
                t += QStringLiteral(", desk %1 checking out member #%2 %3")
                         .arg(otherDesk)
                         .arg(otherMember)
                         .arg(QLatin1String(otherAfterRun ? "after the run, before the refund clicks" : "before the run"));
            if (cut != Cut::None)
                t += QStringLiteral(", the first refund click's write of member #%1%2")
                         .arg(member)
                         .arg(QLatin1String(cutName(cut)));
            if (markCut != Cut::None)
                t += QStringLiteral(", the temporary user's refund mark%1").arg(QLatin1String(cutName(markCut)));
        } else if (kind == Kind::CheckIn || kind == Kind::CenterCredit)
            t += QStringLiteral(" of the arriving member, %1").arg(amount);
        else if (kind == Kind::Register)
            t += QStringLiteral(" of a local user paying %1").arg(amount);
        else if (kind != Kind::Pass)
            t += QStringLiteral(" of member #%1, %2").arg(member).arg(amount);
        if (kind != Kind::AllCheckOut)
            t += QLatin1String(cutName(cut));
        if (!journalWritable)
            t += QStringLiteral(", the journal unwritable");
        if (!outcome.isEmpty())
            t += QStringLiteral(" -> ") + outcome;
        return t;
    }
};

// The seed's sequence: a few members, random operations at random desks,
// after the center's state at the start.
std::vector<Op> makeSequence(quint32 seed, int desks, int members, int length, const std::set<Fault>& swept)
{
    std::mt19937 rng(seed);
    const auto pick = [&rng](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
    std::vector<Op> ops;
    {
        Op start;
        start.kind = Kind::CenterSwitch;
        start.center = Center(pick(3));
        ops.push_back(start);
    }
    for (int i = 0; i < length; ++i) {
        Op op;
        op.member = pick(members);
        const int extra = pick(100);
        const int roll = pick(100);
        if (extra < 7) {
            // The all-checkout at one desk, perhaps beside another desk's
            // check-out of one of its members; the first refund click's
            // write perhaps cut.
            op.kind = Kind::AllCheckOut;
            op.desk = pick(desks);
            const int cut = pick(4);
            op.cut = cut == 0 ? Cut::Before : cut == 1 ? Cut::AnswerLost : Cut::None;
            const int other = pick(3);
            const int otherDesk = (op.desk + 1 + pick(std::max(1, desks - 1))) % desks;
            op.otherMember = pick(members);
            if (other != 0 && desks > 1) {
                op.otherDesk = otherDesk;
                op.otherAfterRun = other == 2;
            }
            const int mark = pick(4);
            op.markCut = mark == 0 ? Cut::CommitDropped : mark == 1 ? Cut::CommitLost : Cut::None;
            ops.push_back(op);
            continue;
        }
        if (extra < 14) {
            // The arriving member's terminal reports his check-in (then his
            // balance) to every desk; desk 0's write of his row perhaps cut.
            op.kind = Kind::CheckIn;
            op.member = members + 1; // the arriving member (after the temporary user)
            op.amount = 10 * (1 + pick(10));
            const int cut = pick(3);
            op.cut = cut == 0 ? Cut::None : cut == 1 ? Cut::Before : Cut::AnswerLost;
            ops.push_back(op);
            continue;
        }
        if (extra < 20) {
            // The center starts answering, refusing or is away.
            op.kind = Kind::CenterSwitch;
            op.center = Center(pick(3));
            ops.push_back(op);
            continue;
        }
        if (extra < 25) {
            // A local user registered at one desk as the register window
            // makes him in local mode (with the center there it opens a
            // center account: left out then), the write of his opening
            // perhaps cut.
            op.kind = Kind::Register;
            op.desk = pick(desks);
            op.amount = 100 * (1 + pick(10));
            const int cut = pick(5);
            op.cut = cut == 0 ? Cut::Before
                     : cut == 1 ? Cut::AnswerLost
                     : cut == 2 ? Cut::CommitDropped
                     : cut == 3 ? Cut::CommitLost
                                : Cut::None;
            ops.push_back(op);
            continue;
        }
        if (extra < 31) {
            // The arriving member credited at the center by the cashier's
            // desk, the credit row perhaps cut.
            op.kind = Kind::CenterCredit;
            op.member = members + 1;
            op.amount = 100 * (1 + pick(5));
            const int cut = pick(3);
            op.cut = cut == 0 ? Cut::Before : cut == 1 ? Cut::AnswerLost : Cut::None;
            ops.push_back(op);
            continue;
        }
        if (roll < 30) {
            op.kind = Kind::Credit;
            op.desk = 0; // the cashier's desk of this run
            op.amount = 100 * (1 + pick(10));
            const int cut = pick(100);
            if (cut < 45)
                op.cut = Cut::None;
            else if (cut < 55)
                op.cut = Cut::Before;
            else if (cut < 62)
                op.cut = Cut::AnswerLost;
            else if (cut < 70)
                op.cut = Cut::CommitDropped;
            else if (cut < 80)
                op.cut = Cut::CommitLost;
            else
                op.cut = Cut::CommitLostAndAway;
            // A credit the journal cannot keep is made again by the cashier;
            // another of the member's credits may come between.
            // (Every roll is made whatever the run leaves out, so that a
            // seed's sequence changes only where a left-out fault is.)
            const bool unwritable = pick(2) == 0;
            const int nextAmount = op.amount + 100 * (1 + pick(3));
            op.journalWritable =
                !(op.cut == Cut::CommitLostAndAway && swept.contains(Fault::CreditKeyReplaced) && unwritable);
            // The member's next credit, another amount.
            if (!op.journalWritable && i + 1 < length) {
                ops.push_back(op);
                Op next;
                next.kind = Kind::Credit;
                next.member = op.member;
                next.amount = nextAmount;
                ops.push_back(next);
                ++i;
                continue;
            }
        } else if (roll < 65) {
            op.kind = Kind::Sale;
            op.desk = pick(desks);
            op.amount = 50 * (1 + pick(6));
            const int cut = pick(3);
            op.cut = cut == 0 ? Cut::None : cut == 1 ? Cut::Before : Cut::AnswerLost;
            if (op.cut == Cut::AnswerLost && !swept.contains(Fault::ListChangeRerun))
                op.cut = Cut::Before;
        } else if (roll < 80 && swept.contains(Fault::ReportAtTwoDesks)) {
            op.kind = Kind::Report;
            op.amount = 10 * (1 + pick(10));
        } else if (roll >= 80 && roll < 88) {
            op.kind = Kind::CheckOut;
            op.desk = pick(desks);
            const int cut = pick(4);
            op.cut = cut == 0 ? Cut::Before : cut == 1 ? Cut::AnswerLost : Cut::None;
            // The cashier of another desk, whose list has not seen it yet,
            // checks him out too.
            const bool again = pick(2) == 0;
            const int otherDesk = (op.desk + 1 + pick(std::max(1, desks - 1))) % desks;
            if (again && desks > 1 && swept.contains(Fault::CheckOutTwice) && i + 1 < length) {
                op.cut = Cut::None;
                ops.push_back(op);
                Op next = op;
                next.desk = otherDesk;
                next.cut = Cut::None;
                ops.push_back(next);
                ++i;
                continue;
            }
        } else {
            op.kind = Kind::Pass;
            op.desk = pick(desks);
        }
        ops.push_back(op);
    }
    return ops;
}

// The journal's folder made unwritable for its lifetime (a file where the
// folder goes: refused even to the superuser). What the folder holds is
// set aside meanwhile and comes back with it.
class UnwritableJournal {
public:
    UnwritableJournal()
        : m_folder(QFileInfo(CPendingRows::FilePath()).absolutePath()), m_aside(m_folder + QStringLiteral(".aside"))
    {
        QDir(m_aside).removeRecursively();
        QDir().mkpath(QFileInfo(m_folder).absolutePath());
        if (QFileInfo(m_folder).isDir() && !QDir().rename(m_folder, m_aside))
            return;
        QFile blocker(m_folder);
        m_made = blocker.open(QIODevice::WriteOnly);
    }
    ~UnwritableJournal()
    {
        QFile::remove(m_folder);
        if (QFileInfo(m_aside).isDir())
            QDir().rename(m_aside, m_folder);
    }
    bool made() const { return m_made; }

private:
    QString m_folder;
    QString m_aside;
    bool m_made = false;
};

// The bytes the cuts look for as the client library sends them: the
// COMMIT goes as a query; every other statement as a prepared statement,
// whose text goes to the server once per connection and whose runs carry
// only the values. A run is known by a value of its own: the member's
// account (net id), which among a list's statements only the write of the
// member's row carries; the cashier's name, which among a credit's
// statements only its credit row carries.
const std::string kCommit = std::string("\x03") + "COMMIT";
const std::string kCreditRow = "alice";

// A member's money in the model and in the books.
struct Account {
    int id = 0;
    QString netId;
    QString termId;
    qint64 advance = 0;
    qint64 remain = 0;
    qint64 credited = 0; // sum of his credit rows
    int creditRows = 0;
    // Checked out (or his check-out being checked, settled by the journal's
    // pass): what his check-out row must hold as paid in.
    bool checkedOut = false;
    qint64 checkOutPaidIn = 0;
    // His check-out told done (not only being checked).
    bool checkOutDone = false;
    // Online (the arriving member: once his check-in has been reported).
    bool online = true;
    // A local user of the seed (the arriving member and the temporary user
    // are center members).
    bool local = true;
    // The temporary user: checked out by the all-checkout only, his
    // check-out row refunded by the window's click (marked once).
    bool temporary = false;
    int refundsMarked = 0;
    // Where his check-out row stands with the center: not checked out;
    // waiting for the center; taken by the center and kept for his refund
    // (or, refunded, for his card return); card returned and the row gone;
    // refused by the center and kept for the hand-over.
    enum class Upload { None, Waiting, Kept, Done, Refused };
    Upload upload = Upload::None;
    QDateTime checkInTime;
    // The arriving member: his cash at the center.
    qint64 centerCash = 0;
    // A local user registered during the seed: his deposit and card fee.
    bool registered = false;
    qint64 deposit = 0;
    qint64 cardFee = 0;
};

const char* uploadName(Account::Upload u)
{
    switch (u) {
    case Account::Upload::None: return "not checked out";
    case Account::Upload::Waiting: return "waiting for the center";
    case Account::Upload::Kept: return "taken by the center, kept for its refund";
    case Account::Upload::Done: return "card returned at the center, row gone";
    case Account::Upload::Refused: return "refused by the center, kept for the hand-over";
    }
    return "?";
}

// The seeds of this run: one replayed, a range, or the short run of
// scripts/test.
std::vector<quint32> runSeeds()
{
    std::vector<quint32> seeds;
    if (qEnvironmentVariableIsSet("NOMI_BOOKS_SEED")) {
        seeds.push_back(quint32(envInt("NOMI_BOOKS_SEED", 1)));
    } else if (qEnvironmentVariableIsSet("NOMI_BOOKS_FIRST_SEED") || qEnvironmentVariableIsSet("NOMI_BOOKS_SEEDS")) {
        const int first = envInt("NOMI_BOOKS_FIRST_SEED", 1);
        const int count = std::max(1, envInt("NOMI_BOOKS_SEEDS", 6));
        for (int i = 0; i < count; ++i)
            seeds.push_back(quint32(first + i));
    } else {
        // The short run of scripts/test (two desks, ten operations): seeds
        // whose sequences meet every kind of operation (the all-checkout
        // with another desk's check-out before its run and after it, the
        // check-in report, a credit made again as the box asks, a
        // registration kept and one told failed, a center credit taken,
        // refused and refused by the window, the temporary user's refund
        // mark with its COMMIT dropped and with its answer lost), the
        // center answering, refusing and away, and the temporary user's
        // row card returned and refused by the center.
        seeds = {3, 9, 10, 30, 33, 35, 47};
    }
    return seeds;
}

// The seed's members known to the center: the temporary user (5.00 left)
// and the arriving member (a member of class 1, no cash yet).
int temporaryUserId(quint32 seed) { return 2000000 + int(seed % 100000) * 10; }
int arrivingMemberId(quint32 seed) { return 1000000 + int(seed % 100000) * 10; }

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

    void SetUp() override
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
    void TearDown() override
    {
        CBrokenNetworkResume::GetInstance().Stop();
        while (desks.size() > 1)
            closeDesk();
        desks.clear();
        ThroughCuttingForwarder::TearDown();
    }
    // Every seed's temporary user and arriving member are the center's.
    void AdjustCenterFixture(QJsonObject& fixture) override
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
    }

    // The check-out upload's worker done (or no longer waiting for a reason
    // that may pass): what the center took is marked in the rows.
    bool settleUploads()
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
    void setCenter(Center c, std::vector<Account>& accounts)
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
                centerTakes(a);
        }
        if (!settleUploads())
            noted << QStringLiteral("the check-out upload did not end after the center changed");
    }
    // The model: the upload of a temporary user's check-out row with the
    // center as it is now. Taken, it is kept for his refund, or, refunded,
    // its card is returned and the row goes; refused (the check-out, or the
    // card return once he is refunded), it is kept for the hand-over.
    void centerTakes(Account& a) const
    {
        if (center == Center::Away || a.upload == Account::Upload::None || a.upload == Account::Upload::Done
            || a.upload == Account::Upload::Refused)
            return;
        if (center == Center::Refusing) {
            if (a.upload == Account::Upload::Waiting || a.refundsMarked > 0)
                a.upload = Account::Upload::Refused;
            return;
        }
        a.upload = a.refundsMarked > 0 ? Account::Upload::Done : Account::Upload::Kept;
    }

    void openDesk()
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
    void closeDesk()
    {
        Desk& d = *desks.back();
        d.list->Terminate(CThread::kInfinite);
        d.ownServer.reset();
        d.ownDal.reset();
        d.ownForwarder.reset();
        desks.pop_back();
    }

    // The cashier's windows at desk `d` book into that desk's list.
    void useDesk(int d)
    {
        CashierNeighbours n = cashierNeighbours();
        n.members = d == 0 ? ourMembers : std::make_shared<nomi::terminals::ActiveMemberListLink>(*desks[size_t(d)]->list);
        setCashierNeighbours(n);
    }

    bool settleDesk(Desk& d) { return d.list->WaitForDbWork(std::chrono::seconds(20)); }
    bool settleAll()
    {
        bool ok = true;
        for (auto& d : desks)
            ok = settleDesk(*d) && ok;
        return ok;
    }

    QString rowMoney(int memberId)
    {
        return db().scalar(
            QStringLiteral("select concat(advancePayment, '|', lastRemainAmount) from activemember where memberId = ?"),
            {memberId});
    }
    QString creditRows(int memberId)
    {
        return db().scalar(
            QStringLiteral("select concat(count(*), '|', ifnull(sum(creditAmount), 0)) from credited where memberId = ?"),
            {memberId});
    }
    // His check-out rows: count|paid in|spent and returned.
    QString checkOutRows(int memberId)
    {
        return db().scalar(QStringLiteral("select concat(count(*), '|', ifnull(sum(creditAmount), 0), '|', "
                                          "ifnull(sum(consumeAmount + returnAmount), 0)) from localconsume "
                                          "where memberId = ?"),
                           {memberId});
    }
    // Check-outs of the member the output bar was given.
    int checkOutsTold(int memberId) const
    {
        int n = 0;
        for (const COperationRecord& r : m_outputBar->records)
            n += r.operationType == 12 && r.memberId == memberId ? 1 : 0;
        return n;
    }
    static QString listMoney(CActiveMemberList& desk, int memberId)
    {
        CActiveMember m;
        if (!desk.FindByMemberId(memberId, m))
            return QStringLiteral("not listed");
        return QStringLiteral("%1|%2").arg(m.advancePayment).arg(m.lastRemainAmount);
    }

    // ---- the operations, each through the desk's own path ----

    // The credit window's credit: the desk's key for this member and
    // amount, then the booking.
    void credit(Op& op, Account& a, std::map<int, std::vector<int>>& toMakeAgain)
    {
        std::unique_ptr<UnwritableJournal> journal;
        if (!op.journalWritable) {
            // The journal's pass has run before: nothing it holds is being
            // checked while its folder cannot be written.
            settleAll();
            if (completeJournal() != 0)
                noted << QStringLiteral("the journal did not empty before it was made unwritable");
            journal = std::make_unique<UnwritableJournal>();
            ASSERT_TRUE(journal->made());
        }
        Desk& d = *desks[0];
        std::atomic<bool> stop{false};
        std::thread holder;
        using After = dbtest::CuttingForwarder::AfterStall;
        switch (op.cut) {
        case Cut::None: break;
        case Cut::Before:
            d.forwarder->stallWhenClientSends(kCreditRow, std::chrono::milliseconds(0), After::Drop);
            break;
        case Cut::AnswerLost:
            d.forwarder->stallWhenClientSends(kCreditRow, std::chrono::milliseconds(0), After::DeliverAndCut);
            break;
        case Cut::CommitDropped: d.forwarder->stallWhenClientSends(kCommit, std::chrono::milliseconds(0), After::Drop); break;
        case Cut::CommitLost:
            d.forwarder->stallWhenClientSends(kCommit, std::chrono::milliseconds(0), After::DeliverAndCut);
            break;
        case Cut::CommitLostAndAway:
            // Once the COMMIT has gone out, nothing passes until the desk
            // has given the credit up as not known.
            holder = std::thread([&] {
                while (!stop && d.forwarder->stalls() == 0)
                    QThread::msleep(5);
                d.forwarder->holdAll(true);
            });
            d.forwarder->stallWhenClientSends(kCommit, std::chrono::milliseconds(0), After::DeliverAndHoldAnswers);
            break;
        }
        CActiveMemberRecord m;
        ASSERT_TRUE(cashierNeighbours().members->FindByMemberId(a.id, m));
        const qsizetype rowBoxes = m_desktop->rowBoxes.size();
        nomi::core::db::MoneyIntent window;
        const auto key = CCashierOps::CreditKey(window, a.id, op.amount);
        const CCashierOps::CreditResult result = CCashierOps::ApplyCredit(m, op.amount, key);
        const bool cutMade = d.forwarder->stalls() > 0;
        stop = true;
        if (holder.joinable())
            holder.join();
        d.forwarder->holdAll(false);
        d.forwarder->stallWhenClientSends(std::string(), std::chrono::milliseconds(0), After::Deliver);
        journal.reset();
        switch (result) {
        case CCashierOps::CreditResult::Booked:
            op.outcome = QStringLiteral("booked");
            a.advance += op.amount;
            a.remain += op.amount;
            a.credited += op.amount;
            ++a.creditRows;
            break;
        case CCashierOps::CreditResult::Failed: op.outcome = QStringLiteral("told failed"); break;
        case CCashierOps::CreditResult::BeingChecked:
            if (m_desktop->rowBoxes.size() == rowBoxes) {
                // Refused: another credit of the member is being checked.
                op.outcome = QStringLiteral("refused while another is checked");
                break;
            }
            // Not known: settled once, by the journal's pass or by the
            // cashier making it again.
            a.advance += op.amount;
            a.remain += op.amount;
            a.credited += op.amount;
            ++a.creditRows;
            if (CPendingRows::IsUnsettled(key)) {
                op.outcome = QStringLiteral("not known, in the journal");
            } else {
                op.outcome = QStringLiteral("not known, not kept: to be made again");
                toMakeAgain[a.id].push_back(op.amount);
            }
            break;
        }
        if (op.cut != Cut::None && !cutMade)
            op.outcome += QStringLiteral(" (the cut's statement never came)");
        if (op.cut != Cut::None)
            ASSERT_TRUE(databaseAnswers());
    }

    // The cashier makes a credit again as the "not kept" box asks, from a
    // new window: true when it is settled (booked).
    bool creditAgain(Op& op, Account& a)
    {
        CActiveMemberRecord m;
        if (!cashierNeighbours().members->FindByMemberId(a.id, m))
            return false;
        nomi::core::db::MoneyIntent window;
        const auto key = CCashierOps::CreditKey(window, a.id, op.amount);
        const auto result = CCashierOps::ApplyCredit(m, op.amount, key);
        op.outcome = result == CCashierOps::CreditResult::Booked ? QStringLiteral("booked")
                     : result == CCashierOps::CreditResult::Failed ? QStringLiteral("told failed")
                                                                   : QStringLiteral("being checked");
        return result == CCashierOps::CreditResult::Booked;
    }

    // A sale paid from the member's account, as the goods window books it:
    // into the list of the desk, whose worker writes the row.
    void sale(Op& op, Account& a)
    {
        Desk& d = *desks[size_t(op.desk)];
        using After = dbtest::CuttingForwarder::AfterStall;
        if (op.cut == Cut::Before)
            d.forwarder->stallWhenClientSends(a.netId.toStdString(), std::chrono::milliseconds(0), After::Drop);
        else if (op.cut == Cut::AnswerLost)
            d.forwarder->stallWhenClientSends(a.netId.toStdString(), std::chrono::milliseconds(0), After::DeliverAndCut);
        useDesk(op.desk);
        cashierNeighbours().members->UpdateBalance(a.id, 0, 0, op.amount);
        useDesk(0);
        a.advance -= op.amount;
        a.remain -= op.amount;
        const bool settled = settleDesk(d);
        op.outcome = QLatin1String(settled ? "written" : "not written in 20 s");
        if (op.cut != Cut::None && d.forwarder->stalls() == 0)
            op.outcome += QStringLiteral(" (the cut's statement never came)");
        d.forwarder->stallWhenClientSends(std::string(), std::chrono::milliseconds(0), After::Deliver);
    }

    // The terminal reports the member's balance (what he used up taken
    // off); the terminal server hands the report to every desk.
    void report(Op& op, Account& a)
    {
        CActiveMember listed;
        ASSERT_TRUE(list->FindByMemberId(a.id, listed));
        StatusRecordFields f;
        f.termId = a.termId;
        f.ip = QStringLiteral("192.168.0.%1").arg(10 + op.member);
        f.terminalState = 2;
        f.clientVersion = QStringLiteral("2.0");
        f.memberId = a.id;
        f.userName = listed.name;
        // A terminal that knows the account reports its class: a balance
        // of 0 is then his balance (without it, a terminal that has not
        // learnt the account yet).
        f.userClassName = listed.userClassName.isEmpty() ? QStringLiteral("本地用户") : listed.userClassName;
        f.netId = a.netId;
        f.checkInTime = listed.checkinTime;
        a.remain -= op.amount;
        f.balance = qint32(a.remain);
        const QByteArray packet = nomi::terminals::buildPacket(nomi::terminals::cmd::MemberCheckIn, f.Build());
        for (auto& d : desks)
            d->server->GetDispatcher().Process(packet.constData(), int(packet.size()));
        op.outcome = settleAll() ? QStringLiteral("written") : QStringLiteral("not written in 20 s");
    }

    // The local user's check-out as the check-out window makes it at desk
    // `op.desk`, from the member as that desk's list holds him.
    void checkOut(Op& op, Account& a)
    {
        Desk& d = *desks[size_t(op.desk)];
        CActiveMember listed;
        if (!d.list->FindByMemberId(a.id, listed)) {
            op.outcome = QStringLiteral("not listed at this desk");
            return;
        }
        // Left out while its fault is open: the desk's list has seen the
        // other desks' changes (its pass) before the check-out.
        if (!swept.contains(Fault::CheckOutFromListCopy))
            d.list->FollowStoredMoney();
        useDesk(op.desk);
        CActiveMemberRecord m;
        const bool found = cashierNeighbours().members->FindByMemberId(a.id, m);
        useDesk(0);
        if (!found) {
            op.outcome = QStringLiteral("not found in the desk's list");
            return;
        }
        bookLocalCheckOut(op, a, [&] { return CCashierOps::LocalCheckOutLocalUser(m) == 1; });
    }

    // The all-checkout's 退款 click on a local user's row, as the window's
    // click makes it: his LocalConsume record of the run, booked against his
    // rows as they are now (one checked out and refunded meanwhile is
    // refused as such and his row shows refunded; one whose money changed
    // is refused and stays online).
    void refundClick(Op& op, Account& a, const CLocalConsumeInfo& record)
    {
        CNomiDAL::StayRefusal refusal = CNomiDAL::StayRefusal::None;
        bookLocalCheckOut(op, a, [&] {
            CActiveMemberRecord member;
            member.isLocal = 1;
            return CCashierOps::LocalCheckOutLocalUser(member, &record, CCashierOps::CheckOutBy::Cashier, &refusal) != 0;
        });
        if (refusal == CNomiDAL::StayRefusal::CheckedOut)
            op.outcome = QStringLiteral("refused: checked out already (shown refunded)");
        else if (refusal == CNomiDAL::StayRefusal::MoneyChanged)
            op.outcome = QStringLiteral("refused: his money changed");
    }

    // A local user's check-out booked by `book` at desk `op.desk` (its write
    // through desk 0's database access, as every desk's cashier writes
    // through his own), the write of his row perhaps cut: checked out once
    // (or being checked, settled by the journal's pass), of what his row
    // holds then.
    void bookLocalCheckOut(Op& op, Account& a, const std::function<bool()>& book)
    {
        using After = dbtest::CuttingForwarder::AfterStall;
        useDesk(op.desk);
        if (op.cut == Cut::Before)
            desks[0]->forwarder->stallWhenClientSends(a.netId.toStdString(), std::chrono::milliseconds(0), After::Drop);
        else if (op.cut == Cut::AnswerLost)
            desks[0]->forwarder->stallWhenClientSends(a.netId.toStdString(), std::chrono::milliseconds(0),
                                                     After::DeliverAndCut);
        const bool done = book();
        const bool cutMade = desks[0]->forwarder->stalls() > 0;
        desks[0]->forwarder->stallWhenClientSends(std::string(), std::chrono::milliseconds(0), After::Deliver);
        const bool checking = CPendingRows::LocalConsumeBeingChecked(a.id).has_value();
        useDesk(0);
        if (done || checking) {
            op.outcome = done ? QStringLiteral("checked out") : QStringLiteral("being checked");
            if (!a.checkedOut) {
                a.checkedOut = true;
                a.checkOutPaidIn = a.advance;
            }
            a.checkOutDone = a.checkOutDone || done;
        } else {
            op.outcome = QStringLiteral("not checked out");
        }
        if (op.cut != Cut::None && !cutMade)
            op.outcome += QStringLiteral(" (the cut's statement never came)");
        if (op.cut != Cut::None)
            (void)databaseAnswers();
        settleAll();
    }

    // The all-checkout at desk `op.desk` as its window runs it: the online
    // table read as the cashier confirms (the seed's local users), perhaps
    // another desk's check-out of one of them before the run or after it,
    // the run (RunAllCheckOut, which bills each local user against his rows
    // as they are), then the cashier's 退款 click on every local user's row
    // in the window's order, the first click's write perhaps cut.
    void allCheckOut(Op& op, std::vector<Account>& accounts)
    {
        Desk& d = *desks[size_t(op.desk)];
        if (!swept.contains(Fault::CheckOutFromListCopy))
            d.list->FollowStoredMoney();
        QList<CActiveMember> table;
        CNomiDAL::ClearLastError();
        ASSERT_TRUE(nomi::members::LoadOnlineMembers(*m_dal, table)) << CNomiDAL::LastError().toStdString();
        QList<CActiveMember> online;
        for (const CActiveMember& m : table) {
            for (const Account& a : accounts) {
                if ((a.local || a.temporary) && m.memberId == a.id)
                    online << m;
            }
        }
        QStringList told;
        const auto otherCheckOut = [&] {
            Op other;
            other.kind = Kind::CheckOut;
            other.desk = op.otherDesk;
            other.member = op.otherMember;
            Account& a = accounts[size_t(op.otherMember)];
            if (a.checkedOut) {
                told << QStringLiteral("desk %1: #%2 checked out already").arg(other.desk).arg(other.member);
                return;
            }
            checkOut(other, a);
            told << QStringLiteral("desk %1's check-out of #%2: %3").arg(other.desk).arg(other.member).arg(other.outcome);
        };
        if (op.otherDesk >= 0 && !op.otherAfterRun)
            otherCheckOut();
        // The local users whose check-out is done before the run: billed by
        // it, each would show a refund of a stay another desk has paid.
        std::set<int> outBefore;
        for (const Account& a : accounts) {
            if (a.local && a.checkOutDone)
                outBefore.insert(a.id);
        }
        QList<nomi::members::CAllCheckOutRow> rows;
        useDesk(op.desk);
        const nomi::members::AllCheckOutCounts counts = nomi::members::RunAllCheckOut(online, rows, {});
        useDesk(0);
        for (const nomi::members::CAllCheckOutRow& row : rows) {
            if (row.bLocalUser && row.localConsumeInfo && outBefore.contains(row.localConsumeInfo->MemberId))
                noted << QStringLiteral("the all-checkout billed member %1, checked out before its run")
                             .arg(row.localConsumeInfo->MemberId);
        }
        told << QStringLiteral("the run: %1 local users billed, %2 temporary users checked out, of %3")
                    .arg(counts.localUsers)
                    .arg(counts.temporaryUsers)
                    .arg(online.size());
        if (counts.members != 0)
            noted << QStringLiteral("%1 members checked out").arg(counts.members);
        settleAll();
        if (op.otherDesk >= 0 && op.otherAfterRun)
            otherCheckOut();
        bool first = true;
        for (nomi::members::CAllCheckOutRow& row : rows) {
            if (!row.bLocalUser && row.checkOutInfo.classState == 0) {
                temporaryRefund(op, row, accounts, told);
                continue;
            }
            if (!row.bLocalUser || !row.localConsumeInfo)
                continue;
            int k = -1;
            for (size_t i = 0; i < accounts.size(); ++i) {
                if (accounts[i].id == row.localConsumeInfo->MemberId)
                    k = int(i);
            }
            if (k < 0) {
                noted << QStringLiteral("a row of member %1, not of the run").arg(row.localConsumeInfo->MemberId);
                continue;
            }
            Op click;
            click.desk = op.desk;
            click.member = k;
            click.cut = first ? op.cut : Cut::None;
            if (first)
                op.member = k;
            first = false;
            refundClick(click, accounts[size_t(k)], *row.localConsumeInfo);
            told << QStringLiteral("refund click of #%1: %2").arg(k).arg(click.outcome);
            if (click.outcome.startsWith(QLatin1String("not checked out"))) {
                // Failed: the row keeps its button, and the cashier clicks
                // it again.
                click.cut = Cut::None;
                refundClick(click, accounts[size_t(k)], *row.localConsumeInfo);
                told << QStringLiteral("clicked again: %1").arg(click.outcome);
            }
        }
        if (first)
            op.cut = Cut::None; // no row to click
        op.outcome = told.join(QStringLiteral("; "));
    }

    // The temporary user's check-out row of the run: the window's 退款
    // click (confirmed) marks its refund by the table's key under his turn;
    // then the same row clicked in another desk's window opened before the
    // mark: refused as refunded already, nothing paid again.
    void temporaryRefund(const Op& op, nomi::members::CAllCheckOutRow& row, std::vector<Account>& accounts,
                         QStringList& told)
    {
        Account* a = nullptr;
        for (Account& each : accounts) {
            if (each.id == row.checkOutInfo.MemberId)
                a = &each;
        }
        if (a == nullptr || !a->temporary) {
            noted << QStringLiteral("a temporary user's row of member %1, not of the run").arg(row.checkOutInfo.MemberId);
            return;
        }
        a->checkedOut = true;
        a->checkOutPaidIn = a->advance;
        // The run's check-out row went up at once with the center there.
        a->upload = Account::Upload::Waiting;
        centerTakes(*a);
        for (int window = 0; window < 2; ++window) {
            // As the window's click: a mark whose answer was lost is this
            // window's own when the next click finds the row marked.
            bool markUnknown = false;
            int marked = 0;
            bool cutMade = false;
            for (int tries = 0; tries < 2 && marked == 0; ++tries) {
                using After = dbtest::CuttingForwarder::AfterStall;
                const bool cut = window == 0 && tries == 0 && op.markCut != Cut::None;
                if (cut) {
                    // Nothing else of desk 0's database access is under way:
                    // the next COMMIT is the mark's.
                    settleAll();
                    settleUploads();
                    desks[0]->forwarder->stallWhenClientSends(
                        kCommit, std::chrono::milliseconds(0),
                        op.markCut == Cut::CommitDropped ? After::Drop : After::DeliverAndCut);
                }
                CNomiDAL::ClearLastError();
                const bool ran = m_dal->MarkCheckOutRefunded(row.checkOutInfo, marked);
                if (!ran && CNomiDAL::LastOutcomeUnknown())
                    markUnknown = true;
                if (cut) {
                    cutMade = desks[0]->forwarder->stalls() > 0;
                    desks[0]->forwarder->stallWhenClientSends(std::string(), std::chrono::milliseconds(0), After::Deliver);
                    // The cashier clicks again once the database answers.
                    (void)databaseAnswers();
                }
                if (marked == 2 && markUnknown)
                    marked = 1;
                if (!ran)
                    marked = 0;
            }
            if (marked == 1) {
                ++a->refundsMarked;
                // As the window: with the center there, the card return
                // goes up now.
                const auto localMode = cashierNeighbours().localMode;
                if (localMode->GetLocalModeState() != 1) {
                    localMode->SetCheckOutPending(1);
                    localMode->StartResume(0);
                }
                centerTakes(*a);
            }
            told << QStringLiteral("refund of the temporary user in window %1: %2%3")
                        .arg(window)
                        .arg(QLatin1String(marked == 1 ? "marked" : marked == 2 ? "refunded already" : "not marked"))
                        .arg(QLatin1String(window == 0 && op.markCut != Cut::None && !cutMade
                                               ? " (the cut's COMMIT never came)"
                                               : ""));
        }
    }

    // A local user's registration at desk `op.desk` as the register window
    // makes it in local mode: an id drawn, his member row and opening (the
    // deposit and card fee taken) in one write, then his online row by the
    // desk's list. Told failed, the cashier makes it again (a new id); the
    // opening told failed must be kept nowhere.
    void registerUser(Op& op, std::vector<Account>& accounts, quint32 seed)
    {
        if (center != Center::Away) {
            op.outcome = QStringLiteral("not made: with the center there the window opens a center account");
            return;
        }
        Desk& d = *desks[size_t(op.desk)];
        using After = dbtest::CuttingForwarder::AfterStall;
        QStringList told;
        for (int attempt = 0; attempt < 3; ++attempt) {
            settleDesk(d);
            int memberId = 0;
            CNomiDAL::ClearLastError();
            if (!d.dal->DrawLocalMemberId(memberId)) {
                told << QStringLiteral("no id drawn: %1").arg(CNomiDAL::LastError());
                continue;
            }
            CLocalRegisterInfo info;
            info.netBarId = cashiertest::kNetBarId;
            info.memberId = memberId;
            info.userClassId = 2;
            info.netId = info.serialNum = QString::number(8000000000LL + qint64(seed % 100000) * 100 + registrations++);
            info.name = QStringLiteral("R%1").arg(-memberId);
            info.balance = op.amount;
            info.password = QStringLiteral("1111");
            info.deposit = 500;
            info.costExpense = 200;
            const Cut cut = attempt == 0 ? op.cut : Cut::None;
            const std::string commit = kCommit;
            const std::string aim = cut == Cut::CommitDropped || cut == Cut::CommitLost ? commit : info.netId.toStdString();
            if (cut == Cut::Before || cut == Cut::CommitDropped)
                d.forwarder->stallWhenClientSends(aim, std::chrono::milliseconds(0), After::Drop);
            else if (cut == Cut::AnswerLost || cut == Cut::CommitLost)
                d.forwarder->stallWhenClientSends(aim, std::chrono::milliseconds(0), After::DeliverAndCut);
            const bool kept = d.list->AddLocalMember(info);
            const bool cutMade = d.forwarder->stalls() > 0;
            d.forwarder->stallWhenClientSends(std::string(), std::chrono::milliseconds(0), After::Deliver);
            QString outcome = kept ? QStringLiteral("kept as %1 (member #%2)").arg(memberId).arg(accounts.size())
                                   : QStringLiteral("told failed (%1)").arg(memberId);
            if (cut != Cut::None && !cutMade)
                outcome += QStringLiteral(" (the cut's statement never came)");
            told << outcome;
            if (!kept) {
                refusedOpenings.push_back(memberId);
                continue;
            }
            Account a;
            a.id = memberId;
            a.netId = info.netId;
            a.advance = a.remain = op.amount;
            a.registered = true;
            a.deposit = info.deposit;
            a.cardFee = info.costExpense;
            accounts.push_back(a);
            op.member = int(accounts.size()) - 1;
            break;
        }
        if (!settleDesk(d))
            told << QStringLiteral("his online row not written in 20 s");
        op.outcome = told.join(QStringLiteral("; made again: "));
    }

    // The credit window's credit of the arriving member (a center member)
    // at the cashier's desk: refused by the window with the center away;
    // else the center's credit, then (taken) his balance as the center
    // answers it into the list and his credit row through the journal, the
    // credit row's write perhaps cut.
    void centerCredit(Op& op, Account& a)
    {
        if (center == Center::Away) {
            op.outcome = QStringLiteral("refused by the window: the center is away");
            return;
        }
        if (!CCashierOps::CreditBeingCheckedWords(a.id).isEmpty()) {
            op.outcome = QStringLiteral("refused: another credit is being checked");
            return;
        }
        Desk& d = *desks[0];
        settleAll();
        CCreditMethod credit;
        nomi::members::CreditAtCenter(credit, unsigned(a.id), op.amount, true);
        if (credit.GetStatus() != 0) {
            op.outcome = QStringLiteral("refused by the center (%1)").arg(credit.GetStatus());
            if (center == Center::Answering)
                noted << QStringLiteral("the center answering refused a credit of %1: %2").arg(a.id).arg(credit.GetStatus());
            return;
        }
        const int available = credit.GetInt(QStringLiteral("availableBalance"));
        const int present = credit.GetInt(QStringLiteral("creditPresent"));
        a.centerCash += op.amount + present;
        if (available != a.centerCash)
            noted << QStringLiteral("member %1: the center's balance %2 after a credit, the model %3")
                         .arg(a.id)
                         .arg(available)
                         .arg(a.centerCash);
        using After = dbtest::CuttingForwarder::AfterStall;
        if (op.cut == Cut::Before)
            d.forwarder->stallWhenClientSends(kCreditRow, std::chrono::milliseconds(0), After::Drop);
        else if (op.cut == Cut::AnswerLost)
            d.forwarder->stallWhenClientSends(kCreditRow, std::chrono::milliseconds(0), After::DeliverAndCut);
        const auto members = cashierNeighbours().members;
        if (members->UpdateIfPresent(a.id, [available](CActiveMemberRecord& m) { m.lastRemainAmount = available; }, true))
            members->RefreshGrid();
        CPendingRows::StoreCredited(nomi::members::CreditedRowOf(credit, a.id, op.amount, present, 1));
        const bool cutMade = d.forwarder->stalls() > 0;
        d.forwarder->stallWhenClientSends(std::string(), std::chrono::milliseconds(0), After::Deliver);
        // Online, his row takes the payment as the desk's change and his
        // balance as the center's figure.
        if (a.online) {
            a.advance += op.amount;
            a.remain = available;
        }
        a.credited += op.amount;
        ++a.creditRows;
        op.outcome = QStringLiteral("taken by the center");
        if (op.cut != Cut::None && !cutMade)
            op.outcome += QStringLiteral(" (the cut's statement never came)");
        if (op.cut != Cut::None)
            (void)databaseAnswers();
        settleAll();
    }

    // The arriving member's terminal reports his check-in (his first
    // report) or his balance (a later one); the terminal server hands the
    // report to every desk, desk 0's write of his row perhaps cut.
    void checkIn(Op& op, Account& a)
    {
        if (!a.online) {
            a.online = true;
            a.checkInTime = m_clock->now().addSecs(-60);
            a.advance = a.remain = 2000 - op.amount;
        } else {
            a.remain -= op.amount;
        }
        StatusRecordFields f;
        f.termId = a.termId;
        f.ip = QStringLiteral("192.168.0.40");
        f.terminalState = 2;
        f.clientVersion = QStringLiteral("2.0");
        f.memberId = a.id;
        f.userName = QStringLiteral("Arriving");
        f.userClassName = QStringLiteral("会员");
        f.netId = a.netId;
        f.checkInTime = a.checkInTime;
        f.balance = qint32(a.remain);
        using After = dbtest::CuttingForwarder::AfterStall;
        Desk& d = *desks[0];
        if (op.cut == Cut::Before)
            d.forwarder->stallWhenClientSends(a.netId.toStdString(), std::chrono::milliseconds(0), After::Drop);
        else if (op.cut == Cut::AnswerLost)
            d.forwarder->stallWhenClientSends(a.netId.toStdString(), std::chrono::milliseconds(0), After::DeliverAndCut);
        const QByteArray packet = nomi::terminals::buildPacket(nomi::terminals::cmd::MemberCheckIn, f.Build());
        for (auto& desk : desks)
            desk->server->GetDispatcher().Process(packet.constData(), int(packet.size()));
        const bool settled = settleAll();
        op.outcome = QLatin1String(settled ? "written" : "not written in 20 s");
        if (op.cut != Cut::None && d.forwarder->stalls() == 0)
            op.outcome += QStringLiteral(" (the cut's statement never came)");
        d.forwarder->stallWhenClientSends(std::string(), std::chrono::milliseconds(0), After::Deliver);
    }

    // One seed: its own members, sequence and checks. Empty: the books are
    // right; else what is wrong.
    QStringList runSeed(quint32 seed, int deskCount, int length, std::vector<Op>& ops)
    {
        QStringList wrong;
        // Members of this seed only: nothing of an earlier seed's credits
        // (the desk's keys, the journal) meets them.
        const int base = -int(1000 + (seed % 100000) * 10);
        std::vector<Account> accounts;
        // The registered users join them (an operation's reference to its
        // member stays good).
        accounts.reserve(size_t(5 + length));
        for (int i = 0; i < 3; ++i) {
            Account a;
            a.id = base - i;
            a.termId = QStringLiteral("B-%1").arg(i + 1);
            CActiveMember m = localUser(a.id, "0100", a.termId);
            a.netId = m.netId;
            m.lastRemainAmount = 1000;
            m.advancePayment = 1000;
            a.advance = a.remain = 1000;
            list->AddOrUpdate(m, true);
            accounts.push_back(a);
        }
        {
            // The temporary user (a center member of the temporary class),
            // online at desk 0 with 5.00 left.
            Account a;
            a.id = temporaryUserId(seed);
            a.termId = QStringLiteral("B-8");
            CActiveMember m = member(a.id, QStringLiteral("T%1").arg(a.id), 2, 500, a.termId);
            a.netId = m.netId;
            a.advance = a.remain = 500;
            a.local = false;
            a.temporary = true;
            list->AddOrUpdate(m, true);
            accounts.push_back(a);
        }
        {
            // The member who arrives during the seed: a center member whose
            // terminal reports his check-in.
            Account a;
            a.id = arrivingMemberId(seed);
            a.termId = QStringLiteral("B-9");
            a.netId = QStringLiteral("N%1").arg(a.id);
            a.advance = a.remain = 0;
            a.online = false;
            a.local = false;
            accounts.push_back(a);
        }
        if (!list->WaitForDbWork(std::chrono::seconds(20)))
            return {QStringLiteral("the members' rows were not written")};
        // The other desks start now, reading the online members from the
        // table as a desk starts.
        while (desks.size() > 1)
            closeDesk();
        while (int(desks.size()) < deskCount) {
            openDesk();
            if (HasFatalFailure())
                return {QStringLiteral("a desk could not open")};
        }

        noted.clear();
        refusedOpenings.clear();
        registrations = 0;
        // The cash of the shift's local registrations before the seed.
        const auto cashBefore = CCashierOps::LocalCashOfShift();
        if (!cashBefore)
            return {QStringLiteral("the local registrations could not be read")};
        ops = makeSequence(seed, deskCount, 3, length, swept);
        std::map<int, std::vector<int>> toMakeAgain; // member id -> amounts
        // The credits of the member the cashier was asked to make again,
        // made now (another credit being checked waits for the pass).
        // (`only`: the credit of that amount alone.)
        const auto makeAgain = [&](int memberId, std::vector<Op>& made, int only = 0) {
            const auto pending = toMakeAgain.find(memberId);
            if (pending == toMakeAgain.end())
                return;
            std::vector<int> amounts = pending->second;
            if (only != 0) {
                const auto it = std::find(pending->second.begin(), pending->second.end(), only);
                if (it == pending->second.end())
                    return;
                pending->second.erase(it);
                amounts = {only};
            }
            for (int amount : amounts) {
                Op again;
                again.kind = Kind::CreditAgain;
                again.amount = amount;
                for (size_t k = 0; k < accounts.size(); ++k) {
                    if (accounts[k].id == memberId)
                        again.member = int(k);
                }
                Account& owner = accounts[size_t(again.member)];
                bool booked = false;
                for (int tries = 0; tries < 3 && !booked; ++tries) {
                    booked = creditAgain(again, owner);
                    if (!booked)
                        completeJournal();
                }
                // Checked out before it was made again (by another desk):
                // refused, as no stay is left for it; the credit counted
                // when its answer was lost never landed, in his row, his
                // credit rows or his check-out row.
                if (!booked && owner.checkedOut && again.outcome == QLatin1String("told failed")) {
                    owner.advance -= amount;
                    owner.remain -= amount;
                    owner.credited -= amount;
                    --owner.creditRows;
                    owner.checkOutPaidIn -= amount;
                    again.outcome = QStringLiteral("refused: checked out before it was made again");
                }
                made.push_back(again);
            }
            if (only == 0 || pending->second.empty())
                toMakeAgain.erase(pending);
        };
        for (size_t i = 0; i < ops.size(); ++i) {
            Op& op = ops[i];
            Account& a = accounts[size_t(op.member)];
            // A member checked out takes no more money (a second desk's
            // check-out of him is the one operation left).
            if (a.checkedOut && op.kind != Kind::Pass && op.kind != Kind::AllCheckOut && op.kind != Kind::CheckIn
                && op.kind != Kind::Register && op.kind != Kind::CenterSwitch
                && (op.kind != Kind::CheckOut || !swept.contains(Fault::CheckOutTwice))) {
                op.outcome = QStringLiteral("skipped: checked out");
                continue;
            }
            // Left out while its fault is open: the cashier makes the
            // credits the box asked for before the member is checked out.
            QString madeFirst;
            if (!swept.contains(Fault::CreditAfterCheckOut) && (op.kind == Kind::CheckOut || op.kind == Kind::AllCheckOut)) {
                std::vector<Op> made;
                for (const Account& each : accounts) {
                    if (!each.checkedOut && (op.kind == Kind::AllCheckOut || each.id == a.id)
                        && toMakeAgain.contains(each.id)) {
                        settleAll();
                        completeJournal();
                        makeAgain(each.id, made);
                    }
                }
                for (const Op& m : made)
                    madeFirst += QStringLiteral("[made again first: %1] ").arg(m.Text());
            }
            QElapsedTimer took;
            took.start();
            switch (op.kind) {
            case Kind::Credit: {
                // A credit of the member and amount the cashier was asked to
                // make again is that credit made again: the desk gives it
                // that credit's key.
                std::vector<Op> made;
                makeAgain(a.id, made, op.amount);
                if (!made.empty()) {
                    op.outcome = QStringLiteral("taken as the credit asked for again: %1").arg(made.front().outcome);
                    break;
                }
                credit(op, a, toMakeAgain);
                break;
            }
            case Kind::CreditAgain: creditAgain(op, a); break;
            case Kind::Sale: sale(op, a); break;
            case Kind::Report: report(op, a); break;
            case Kind::CheckOut: checkOut(op, a); break;
            case Kind::AllCheckOut: allCheckOut(op, accounts); break;
            case Kind::CheckIn: checkIn(op, a); break;
            case Kind::Register: registerUser(op, accounts, seed); break;
            case Kind::CenterCredit: centerCredit(op, a); break;
            case Kind::CenterSwitch:
                setCenter(op.center, accounts);
                op.outcome = QStringLiteral("done");
                break;
            case Kind::Pass:
                desks[size_t(op.desk)]->list->FollowStoredMoney();
                op.outcome = QStringLiteral("done");
                break;
            }
            if (HasFatalFailure())
                return {QStringLiteral("operation %1 could not run").arg(i)};
            op.outcome = madeFirst + op.outcome + QStringLiteral(" [%1 ms]").arg(took.elapsed());
        }

        // The end of the day: every desk's worker done, the journal's pass
        // until it is empty, the credits the cashier was asked to make
        // again made (another credit being checked waits for the pass).
        wrong << noted;
        if (!settleAll())
            wrong << QStringLiteral("a desk's list worker did not finish");
        if (completeJournal() != 0)
            wrong << QStringLiteral("the journal did not empty");
        while (!toMakeAgain.empty())
            makeAgain(toMakeAgain.begin()->first, ops);
        if (!settleAll())
            wrong << QStringLiteral("a desk's list worker did not finish");
        // The arriving member's terminal reports his balance (the center's
        // figure after a credit) to every desk, as it does every minute.
        for (Account& a : accounts) {
            if (a.id == arrivingMemberId(seed) && a.online) {
                Op report;
                report.kind = Kind::CheckIn;
                report.member = int(&a - accounts.data());
                checkIn(report, a);
                ops.push_back(report);
            }
        }
        // The center answers again: what waited for it goes up.
        const qsizetype notedBefore = noted.size();
        setCenter(Center::Answering, accounts);
        wrong << noted.mid(notedBefore);
        for (const Account& a : accounts) {
            if (a.temporary) {
                Op end;
                end.kind = Kind::CenterSwitch;
                end.center = Center::Answering;
                end.outcome = QStringLiteral("at the day's end; the temporary user: %1").arg(QLatin1String(uploadName(a.upload)));
                ops.push_back(end);
            }
        }
        // One pass of every desk.
        for (auto& d : desks)
            d->list->FollowStoredMoney();

        for (const Account& a : accounts) {
            const QString credits = creditRows(a.id);
            const QString expectedCredits = QStringLiteral("%1|%2").arg(a.creditRows).arg(a.credited);
            if (credits != expectedCredits)
                wrong << QStringLiteral("member %1: credit rows (count|sum) %2, the model %3")
                             .arg(a.id)
                             .arg(credits, expectedCredits);
            if (a.temporary) {
                // Checked out once by an all-checkout (his online row gone,
                // one check-out row of his stay), its refund marked once.
                // The center answering at the end: his row went up once;
                // taken, his card was returned once (its returned row
                // written once, of what he had left) and his row went;
                // refused, the row is kept for the hand-over with no card
                // returned.
                using Upload = Account::Upload;
                const QString rows = db().scalar(
                    QStringLiteral("select concat(count(*), '|', ifnull(sum(returnState), 0), '|', ifnull(sum(BalanceMoney), 0), "
                                   "'|', ifnull(max(uploadState), '-')) from checkoutinfo where MemberId = ?"),
                    {a.id});
                const bool rowKept = a.upload == Upload::Kept || a.upload == Upload::Refused;
                const QString expectedRows =
                    rowKept ? QStringLiteral("1|%1|%2|%3")
                                  .arg(a.refundsMarked > 0 ? 1 : 0)
                                  .arg(a.checkOutPaidIn)
                                  .arg(a.upload == Upload::Kept ? int(kCheckOutAccepted) : int(kCheckOutRejected))
                            : QStringLiteral("0|0|0|-");
                if (rows != expectedRows)
                    wrong << QStringLiteral("temporary user %1 (%2): check-out rows (count|refunded|balance|upload) %3, "
                                            "the model %4")
                                 .arg(a.id)
                                 .arg(QLatin1String(uploadName(a.upload)), rows, expectedRows);
                const QString returned = db().scalar(
                    QStringLiteral("select concat(count(*), '|', ifnull(sum(returnAmount), 0), '|', ifnull(sum(pending), 0)) "
                                   "from returned where memberId = ?"),
                    {a.id});
                const QString expectedReturned =
                    a.upload == Upload::Done ? QStringLiteral("1|%1|0").arg(a.checkOutPaidIn) : QStringLiteral("0|0|0");
                if (returned != expectedReturned)
                    wrong << QStringLiteral("temporary user %1 (%2): card returns (count|amount|pending) %3, the model %4")
                                 .arg(a.id)
                                 .arg(QLatin1String(uploadName(a.upload)), returned, expectedReturned);
                const int checkOutsTaken = m_sim->acceptedCount(QStringLiteral("Checkout2"), QString::number(a.id));
                const int returnsTaken = m_sim->acceptedCount(QStringLiteral("IDDeregister"), QString::number(a.id));
                const bool wentUp = a.upload == Upload::Kept || a.upload == Upload::Done;
                if (checkOutsTaken > 1 || (wentUp && checkOutsTaken != 1))
                    wrong << QStringLiteral("temporary user %1 (%2): his check-out taken by the center %3 times")
                                 .arg(a.id)
                                 .arg(QLatin1String(uploadName(a.upload)))
                                 .arg(checkOutsTaken);
                if (returnsTaken != (a.upload == Upload::Done ? 1 : 0))
                    wrong << QStringLiteral("temporary user %1 (%2): his card return taken by the center %3 times")
                                 .arg(a.id)
                                 .arg(QLatin1String(uploadName(a.upload)))
                                 .arg(returnsTaken);
                if (a.checkedOut && a.refundsMarked != 1)
                    wrong << QStringLiteral("temporary user %1: his refund marked %2 times").arg(a.id).arg(a.refundsMarked);
                if (a.checkedOut) {
                    const QString row = rowMoney(a.id);
                    if (row != QLatin1String("<none>"))
                        wrong << QStringLiteral("temporary user %1: checked out, his online row %2").arg(a.id).arg(row);
                    continue;
                }
            }
            if (a.registered) {
                // Registered once: one member row and one opening, of his
                // deposit and card fee.
                const QString opened = db().scalar(
                    QStringLiteral("select concat((select count(*) from member where memberId = ?), '|', count(*), '|', "
                                   "ifnull(sum(deposit), 0), '|', ifnull(sum(costExpense), 0)) from cardopen where memberId = ?"),
                    {a.id, a.id});
                const QString expectedOpened = QStringLiteral("1|1|%1|%2").arg(a.deposit).arg(a.cardFee);
                if (opened != expectedOpened)
                    wrong << QStringLiteral("registered user %1: member rows|openings|deposit|card fee %2, the model %3")
                                 .arg(a.id)
                                 .arg(opened, expectedOpened);
            }
            if (!a.local && !a.temporary && a.id == arrivingMemberId(seed)) {
                const qint64 cash = m_sim->stateValue(QStringLiteral("member:%1:cash").arg(a.id));
                if (cash != a.centerCash)
                    wrong << QStringLiteral("member %1: his cash at the center %2, the model %3").arg(a.id).arg(cash).arg(a.centerCash);
            }
            const QString stays = checkOutRows(a.id);
            const int told = checkOutsTold(a.id);
            if (a.checkedOut) {
                // Checked out once: his row gone, one check-out row of what
                // his row held then (spent and returned adding up to it),
                // one check-out in the output bar.
                const QString row = rowMoney(a.id);
                if (row != QLatin1String("<none>"))
                    wrong << QStringLiteral("member %1: checked out, his online row %2").arg(a.id).arg(row);
                const QString expectedStay = QStringLiteral("1|%1|%1").arg(a.checkOutPaidIn);
                if (stays != expectedStay)
                    wrong << QStringLiteral("member %1: check-out rows (count|paid in|spent+returned) %2, the model %3")
                                 .arg(a.id)
                                 .arg(stays, expectedStay);
                if (told != 1)
                    wrong << QStringLiteral("member %1: checked out %2 times in the output bar").arg(a.id).arg(told);
                continue;
            }
            if (!a.online) {
                const QString row = rowMoney(a.id);
                if (row != QLatin1String("<none>"))
                    wrong << QStringLiteral("member %1: not checked in, his online row %2").arg(a.id).arg(row);
                continue;
            }
            if (stays != QLatin1String("0|0|0") || told != 0)
                wrong << QStringLiteral("member %1: not checked out, check-out rows %2, told %3").arg(a.id).arg(stays).arg(told);
            const QString expected = QStringLiteral("%1|%2").arg(a.advance).arg(a.remain);
            const QString row = rowMoney(a.id);
            if (row != expected)
                wrong << QStringLiteral("member %1: row %2, the model %3").arg(a.id).arg(row, expected);
            for (size_t d = 0; d < desks.size(); ++d) {
                const QString listed = listMoney(*desks[d]->list, a.id);
                // A user registered at another desk is listed here once
                // his terminal reports him (the registrations seat nobody).
                if (a.registered && listed == QLatin1String("not listed"))
                    continue;
                if (listed != row)
                    wrong << QStringLiteral("member %1: desk %2's list %3 after its pass, the row %4")
                                 .arg(a.id)
                                 .arg(d)
                                 .arg(listed, row);
            }
        }
        // The openings told failed are kept nowhere.
        for (int id : refusedOpenings) {
            const QString kept = db().scalar(
                QStringLiteral("select concat((select count(*) from member where memberId = ?), '|', count(*)) "
                               "from cardopen where memberId = ?"),
                {id, id});
            if (kept != QLatin1String("0|0"))
                wrong << QStringLiteral("a registration told failed (%1): member rows|openings %2").arg(id).arg(kept);
        }
        // The shift's cash of the local registrations: the deposits and card
        // fees of the registrations kept. (The deposits paid back are told
        // by the desk's list, which lets a user go when his terminal reports
        // him gone: the desks of the checker seat nobody.)
        qint64 deposits = 0, fees = 0;
        for (const Account& a : accounts) {
            if (!a.registered)
                continue;
            deposits += a.deposit;
            fees += a.cardFee;
        }
        const auto cashAfter = CCashierOps::LocalCashOfShift();
        if (!cashAfter) {
            wrong << QStringLiteral("the local registrations could not be read");
        } else {
            const QString cash = QStringLiteral("%1|%2")
                                     .arg(cashAfter->depositsTaken - cashBefore->depositsTaken)
                                     .arg(cashAfter->cardFees - cashBefore->cardFees);
            const QString expectedCash = QStringLiteral("%1|%2").arg(deposits).arg(fees);
            if (cash != expectedCash)
                wrong << QStringLiteral("the shift's local registrations (deposits|card fees) %1, the model %2")
                             .arg(cash, expectedCash);
        }
        return wrong;
    }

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

QString describe(quint32 seed, int desks, int length, const QString& faults, const std::vector<Op>& ops,
                 const QStringList& wrong)
{
    QString text = QStringLiteral("seed %1 (%2 desks; replay: NOMI_BOOKS_SEED=%1 NOMI_BOOKS_DESKS=%2 "
                                  "NOMI_BOOKS_OPS=%3 NOMI_BOOKS_FAULTS=%4)\n")
                       .arg(seed)
                       .arg(desks)
                       .arg(length)
                       .arg(faults.isEmpty() ? QStringLiteral("none") : faults);
    for (const QString& w : wrong)
        text += QStringLiteral("  WRONG: ") + w + u'\n';
    for (size_t i = 0; i < ops.size(); ++i)
        text += QStringLiteral("  %1. %2\n").arg(i + 1).arg(ops[i].Text());
    return text;
}

} // namespace

TEST_F(Books, SeededSequencesKeepTheBooks)
{
    swept = sweptFaults();
    const int deskCount = std::clamp(envInt("NOMI_BOOKS_DESKS", 2), 1, 3);
    const int length = std::max(1, envInt("NOMI_BOOKS_OPS", 10));
    const std::vector<quint32> seeds = runSeeds();
    QStringList sweptNames;
    for (const FaultName& f : kFaultNames) {
        if (swept.contains(f.fault))
            sweptNames << QLatin1String(f.name);
    }
    std::printf("[books] %d seeds, %d desks, %d operations each; known faults swept: %s\n", int(seeds.size()),
                deskCount, length, sweptNames.isEmpty() ? "none" : qPrintable(sweptNames.join(u',')));
    int failed = 0;
    QElapsedTimer timer;
    timer.start();
    for (quint32 seed : seeds) {
        std::vector<Op> ops;
        const QStringList wrong = runSeed(seed, deskCount, length, ops);
        if (HasFatalFailure()) {
            ADD_FAILURE() << describe(seed, deskCount, length, sweptNames.join(u','), ops, {QStringLiteral("stopped")}).toStdString();
            return;
        }
        if (!wrong.isEmpty()) {
            ++failed;
            ADD_FAILURE() << describe(seed, deskCount, length, sweptNames.join(u','), ops, wrong).toStdString();
        } else if (qEnvironmentVariableIsSet("NOMI_BOOKS_VERBOSE")) {
            std::printf("%s", qPrintable(describe(seed, deskCount, length, sweptNames.join(u','), ops, {})));
        }
    }
    std::printf("[books] %d of %d seeds kept the books, %.1f s\n", int(seeds.size()) - failed, int(seeds.size()),
                timer.elapsed() / 1000.0);
}
