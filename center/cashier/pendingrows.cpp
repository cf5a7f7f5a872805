// Storing a row of work the center has done (see pendingrows.h), how a
// stored row ended, said in one place, and the journal's public face. The
// entries, the files and the pass are parts of their own
// (pendingrowsparts.h).

#include "center/cashier/pendingrowsparts.h"

#include "center/cashier/cashiertexts.h"
#include "center/link/centerenv.h"
#include "core/db/nomidal.h"
#include "core/util/workfolder.h"

#include <atomic>

namespace nomi::center {

namespace pending {

std::mutex g_fileMutex;
bool g_passRunning = false;
std::condition_variable g_passEnded;
QHash<int, int> g_busyMembers;
QHash<int, Held> g_heldErrors;

namespace {

enum class Kept {
    Added,       // in the journal
    Superseded,  // a newer member row of the member is kept already
    Failed,      // the journal could not be written
};

// Keeps the row for a later pass (the mutex held). A member row replaces
// older ones of that member, which it supersedes. With `beforeMember` the
// row goes before the first entry of its member: those were kept while the
// row itself was on its way to the database, so they came after it.
Kept keep(const QJsonObject& row, bool beforeMember, Notices& notices)
{
    bool writable = true;
    QJsonArray rows = readEntries(notices, &writable);
    if (!writable)
        return Kept::Failed;
    const int member = memberOf(row);
    const bool memberRow = row.value(kKind).toString() == kMember;
    qsizetype at = rows.size();
    if (beforeMember && member != 0) {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (memberOf(rows.at(i)) != member)
                continue;
            // A newer member row of that member is kept already.
            if (memberRow && kindOf(rows.at(i)) == kMember)
                return Kept::Superseded;
            at = qMin(at, i);
        }
    }
    if (memberRow) {
        for (qsizetype i = rows.size() - 1; i >= 0; --i) {
            if (kindOf(rows.at(i)) == kMember && memberOf(rows.at(i)) == member) {
                rows.removeAt(i);
                if (i < at)
                    --at;
            }
        }
    }
    rows.insert(at, row);
    return saveEntries(rows) ? Kept::Added : Kept::Failed;
}

// How a stored row ended. Each ending has its line in the log and, where
// the cashier is to hear of it, a box; both are said by tellEnding.
enum class Ending {
    Written,        // in the database
    SetAside,       // refused for good, moved to a file of its own
    SetAsideAgain,  // refused for good, set aside already before
    NotKept,        // neither written nor kept
    KeptRefused,    // refused for good, kept: no file of its own could be written
    Superseded,     // not written, a newer member row of its member is kept
    Waits,          // kept, it waits for a fault of the database
    Checking,       // kept, its COMMIT's answer never came: the next pass settles it
};

struct Ended {
    Ending ending = Ending::Written;
    int failure = CNomiDAL::NoFailure;
    QString error;       // the fault, as faultText gives it (the log)
    QString words;       // the fault in the desk's words (the cashier)
    QString aside;       // the file it was set aside in
    bool tellCashier = true;
    bool faultNew = false;  // a fault the cashier is to be told of now (Waits)
    bool outageTold = false;  // the database's outage is told by its notice
};

// The DAL whose outage a notice of its own tells (SetOutageNotice).
std::atomic<const CNomiDAL*> g_outageNotice{nullptr};

bool outageNoticeSpeaks()
{
    const CNomiDAL* dal = g_outageNotice.load();
    return dal && dal->GetDBState() == CNomiDAL::DBUnreachable;
}

CPendingRows::Outcome outcomeOf(Ending ending)
{
    switch (ending) {
    case Ending::Written:
        return CPendingRows::Outcome::Written;
    case Ending::SetAside:
    case Ending::SetAsideAgain:
        return CPendingRows::Outcome::SetAside;
    case Ending::NotKept:
        return CPendingRows::Outcome::NotKept;
    case Ending::Checking:
        return CPendingRows::Outcome::Checking;
    case Ending::KeptRefused:
    case Ending::Superseded:
    case Ending::Waits:
        break;
    }
    return CPendingRows::Outcome::Waiting;
}

// The one place that says how a stored row ended: its line in the log and
// the cashier's box, if any.
void tellEnding(const QJsonObject& row, const Ended& e, const RefusedNotice& ownNotice, Notices& notices)
{
    const QString name = logName(row);
    auto dbWriteFailed = [&](int followUp) {
        return nomi::util::formatText(cashierFormat(kTextDbWriteFailed), e.words) + u'\n' + cashierText(followUp);
    };
    switch (e.ending) {
    case Ending::Written:
        return;
    case Ending::SetAside: {
        centerLog(QStringLiteral("PendingRows: %1 refused for good (%2); moved to %3").arg(name, e.error, e.aside));
        const QString own = ownNotice ? ownNotice(e.aside) : QString();
        notices << (own.isEmpty() ? refusedNotice(row, e.error, e.aside) : own);
        return;
    }
    case Ending::SetAsideAgain:
        centerLog(QStringLiteral("PendingRows: %1 refused for good again (%2)").arg(name, e.error));
        return;
    case Ending::NotKept:
        centerLog(QStringLiteral("PendingRows: %1 not stored (%2); could not be kept").arg(name, e.error));
        if (e.tellCashier)
            notices << dbWriteFailed(kTextPendingLost);
        return;
    case Ending::KeptRefused:
        // It stays in the journal, and the cashier is told of it as of a
        // row refused for good.
        centerLog(QStringLiteral("PendingRows: %1 refused for good (%2); kept, no file of its own could be written")
                      .arg(name, e.error));
        if (e.tellCashier)
            notices << dbWriteFailed(kTextPendingKept);
        return;
    case Ending::Superseded:
        centerLog(QStringLiteral("PendingRows: %1 not stored (%2); a newer one is kept").arg(name, e.error));
        return;
    case Ending::Checking:
        // Not a fault of the row: its fate is not known yet. Told for
        // every such row, whatever else tells the outage.
        centerLog(QStringLiteral("PendingRows: %1 sent, but the answer to its COMMIT never came (%2); "
                                 "kept, the next pass looks for it by its key")
                      .arg(name, e.error));
        if (e.tellCashier)
            notices << Notice{checkingNotice(row), topicOf(row), false};
        return;
    case Ending::Waits:
        // A fault of the database, told once for all its rows.
        centerLog(QStringLiteral("PendingRows: %1 not stored, %2 (%3); kept for a later pass")
                      .arg(name, waitReason(e.failure), e.error));
        if (e.faultNew && e.outageTold)
            centerLog(QStringLiteral("PendingRows: the cashier is told of the fault by the database's notice"));
        else if (e.faultNew)
            notices << (e.failure == CNomiDAL::MisSet     ? misSetNotice(row, e.error)
                        : e.failure == CNomiDAL::LinkLost ? dbWriteFailed(kTextPendingKeptLinkBroke)
                                                          : dbWriteFailed(kTextPendingKept));
        return;
    }
}

// The keys of the rows kept unsettled in this run, and of those a pass
// has settled, for the journal of one work folder (the mutex held).
struct Intents {
    QString journal;
    QSet<QString> unsettled;
    QSet<QString> settled;
};
Intents& intents()
{
    static Intents g;
    const QString journal = CPendingRows::FilePath();
    if (g.journal != journal)
        g = Intents{journal, {}, {}};
    return g;
}

} // namespace

bool keepUnsettled(const QJsonObject& row)
{
    Notices notices;
    Kept kept = Kept::Failed;
    {
        std::lock_guard lock(g_fileMutex);
        // Behind the member's rows kept already: it is the newest work.
        kept = keep(row, false, notices);
        if (kept == Kept::Added)
            intents().unsettled.insert(intentOf(row));
    }
    if (kept == Kept::Added)
        centerLog(QStringLiteral("PendingRows: %1 kept until the database tells whether it is stored (intent %2)")
                      .arg(logName(row), intentOf(row)));
    else
        centerLog(QStringLiteral("PendingRows: %1, whose outcome is not known, could not be kept").arg(logName(row)));
    showNotices(notices);
    return kept == Kept::Added;
}

bool settleKey(const QString& key, bool* ofThisRun)
{
    std::lock_guard lock(g_fileMutex);
    Intents& in = intents();
    *ofThisRun = in.unsettled.remove(key);
    if (in.settled.contains(key))
        return false;
    in.settled.insert(key);
    return true;
}

bool isSettledKey(const QString& key)
{
    return intents().settled.contains(key);
}

void forgetUnsettled(const QString& key)
{
    std::lock_guard lock(g_fileMutex);
    intents().unsettled.remove(key);
}

bool store(const QJsonObject& row, bool tellCashier, CPendingRows::Outcome* outcome, const RefusedNotice& ownNotice)
{
    Notices notices;
    // No pass runs here: the pass writes every kept row, a statement bound
    // each, and runs on the online-member check's worker. This row is
    // written at once unless earlier rows of its member wait (in the
    // journal, in a pass of another thread, or on their way to the
    // database): then it is kept behind them, so that the file keeps the
    // order in which the center did the work (a member row before the
    // closing of that member).
    const int member = memberOf(row);
    bool direct = false;
    bool behind = false;
    QString error;
    int failure = CNomiDAL::TransientFailure;
    {
        std::lock_guard lock(g_fileMutex);
        const QJsonArray entries = readEntries(notices);
        const bool waits = member != 0 && (holdsMember(entries, member) || g_busyMembers.contains(member));
        if (recentlyUnreachable(&error)) {
            failure = CNomiDAL::Unreachable;
        } else if (waits) {
            behind = true;
            // What the member's rows wait for, unless it is an outage the
            // database has come back from: then they only wait for the next
            // pass, which meets what holds them now (another session's
            // lock, a refusal) and leaves it for the member's next row to
            // tell.
            const Held held = g_heldErrors.value(member);
            if (!held.error.isEmpty() && !outagePassed(held.failure)) {
                error = held.error;
                failure = held.failure;
            }
        } else {
            direct = true;
            if (member != 0)
                ++g_busyMembers[member];
        }
    }

    // The write's COMMIT was sent and its answer never came: the row may
    // be stored. It is not a failure, and it is not written again here.
    bool unknown = false;
    if (direct) {
        CNomiDAL::ClearLastError();
        const bool done = writeRow(row);
        failure = failureOf(done);
        error = CNomiDAL::LastError();
        unknown = !done && CNomiDAL::LastOutcomeUnknown();
    }

    Ended ended;
    ended.failure = failure;
    ended.error = faultText(error);
    ended.words = error.isEmpty() ? ended.error : DatabaseFaultWords(error, failure);
    ended.tellCashier = tellCashier;
    // A row kept behind its member's rows with no fault known for them
    // only waits its turn: nothing to tell.
    const bool tellsFault = tellCashier && !(behind && error.isEmpty());
    // While the notice tells the outage, a row that waits for it adds no
    // box of its own.
    ended.outageTold = outageNoticeSpeaks();
    {
        std::lock_guard lock(g_fileMutex);
        if (direct) {
            noteOutcome(failure, error);
            if (member != 0 && --g_busyMembers[member] == 0)
                g_busyMembers.remove(member);
            // What the member's later rows, kept behind this one, wait for.
            if (member != 0 && failure != CNomiDAL::NoFailure && failure != CNomiDAL::PermanentFailure)
                g_heldErrors.insert(member, Held{error, failure});
            else if (member != 0)
                g_heldErrors.remove(member);
        }
        if (failure == CNomiDAL::NoFailure) {
            ended.ending = Ending::Written;
        } else if (unknown) {
            // Kept marked, in the same hold of the mutex that ends the
            // member's write; the pass that settles it tells the cashier.
            const Kept kept = keep(markedChecking(row), direct, notices);
            ended.ending = kept == Kept::Added ? Ending::Checking : Ending::NotKept;
        } else if (failure == CNomiDAL::PermanentFailure) {
            ended.aside = setAside(row, error);
            if (ended.aside == kSetAsideBefore)
                ended.ending = Ending::SetAsideAgain;
            else if (!ended.aside.isEmpty())
                ended.ending = Ending::SetAside;
            else
                ended.ending = keep(row, direct, notices) == Kept::Failed ? Ending::NotKept : Ending::KeptRefused;
        } else {
            // Kept in the same hold of the mutex that ends the member's
            // write, so that no later row of the member passes it.
            const Kept kept = keep(row, direct, notices);
            ended.ending = kept == Kept::Added        ? Ending::Waits
                           : kept == Kept::Superseded ? Ending::Superseded
                                                      : Ending::NotKept;
            // The member row's other faults are not told: the next balance
            // query writes it anyway. What the administrator must mend is.
            if (kept == Kept::Added)
                ended.faultNew =
                    noteFault(row, faultText(error), tellsFault || failure == CNomiDAL::MisSet).tell;
        }
    }
    if (outcome)
        *outcome = outcomeOf(ended.ending);
    tellEnding(row, ended, ownNotice, notices);
    showNotices(notices);
    return ended.ending == Ending::Written;
}

} // namespace pending

using namespace pending;

QString CPendingRows::FilePath()
{
    return nomi::core::workPath(QStringLiteral("NomiConfig/PendingRows/PendingRows.json"));
}

void CPendingRows::SetOutageNotice(const CNomiDAL* dal)
{
    g_outageNotice.store(dal);
}

void CPendingRows::SetUnreachablePause(std::chrono::milliseconds pause)
{
    std::lock_guard lock(g_fileMutex);
    setUnreachablePause(pause);
}

bool CPendingRows::IsUnsettled(const nomi::core::db::MoneyIntentKey& key)
{
    // The journal is the record (it outlives the run that kept the row).
    Notices notices;
    bool held = false;
    {
        std::lock_guard lock(g_fileMutex);
        for (const QJsonValue& entry : readEntries(notices))
            held = held || intentOf(entry) == key.Text();
    }
    showNotices(notices);
    return held;
}

bool CPendingRows::IsSettled(const nomi::core::db::MoneyIntentKey& key)
{
    std::lock_guard lock(g_fileMutex);
    return intents().settled.contains(key.Text());
}

int CPendingRows::Count()
{
    Notices notices;
    int count = 0;
    {
        std::lock_guard lock(g_fileMutex);
        count = int(readEntries(notices).size());
    }
    showNotices(notices);
    return count;
}

int CPendingRows::Complete()
{
    Notices notices;
    const int left = pass(notices, false);
    showNotices(notices);
    return left;
}

} // namespace nomi::center
