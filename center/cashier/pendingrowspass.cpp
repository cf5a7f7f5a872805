// The faults kept rows wait for, the database that could not be reached a
// moment ago, what the cashier is told of them, and the pass that writes
// the kept rows.

#include "center/cashier/pendingrowsparts.h"

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/cashierops.h"
#include "center/cashier/cashiertexts.h"
#include "center/cashier/currentcashier.h"
#include "center/link/centerenv.h"
#include "core/db/nomidal.h"

#include <utility>

namespace nomi::center::pending {

namespace {

// Entries of the journal that wait for a fault of the database (its
// error), by their key, and the faults the cashier has been told of. A
// fault is told once, when the first row that tells waits for it; once no
// entry waits for it any more it has passed, and should it come back it is
// told again. An entry that leaves the journal in any way (written, set
// aside, replaced by a newer member row, in a file that could not be read)
// leaves the record with it.
QHash<QByteArray, QString> g_waitingFor;
QHash<QString, int> g_faultRows;  // how many entries wait for each fault
QSet<QString> g_toldFaults;

// The last time the database could not be reached, and the error then:
// for a short while after it, rows are kept without a new attempt, so that
// not every balance answer waits for the connect time-out.
std::optional<std::chrono::steady_clock::time_point> g_unreachableAt;
QString g_unreachableError;
std::chrono::milliseconds g_unreachablePause{20000};

// The kinds this build does not know that were logged already.
QSet<QString> g_unknownKindsLogged;

// ---- the faults rows wait for (the mutex held) -----------------------------

bool faultHeld(const QString& fault)
{
    return g_faultRows.contains(fault);
}

// The entry of that key waits for no fault any more; a fault no other
} // namespace

// entry waits for has passed.
void forgetEntry(const QByteArray& key)
{
    const auto it = g_waitingFor.constFind(key);
    if (it == g_waitingFor.constEnd())
        return;
    const QString fault = it.value();
    g_waitingFor.erase(it);
    if (--g_faultRows[fault] > 0)
        return;
    g_faultRows.remove(fault);
    g_toldFaults.remove(fault);
    centerLog(QStringLiteral("PendingRows: no kept row waits any more for: %1").arg(fault));
}

// Forgets the entries that are not among `entries` (the journal as it is).
void forgetGone(const QJsonArray& entries)
{
    if (g_waitingFor.isEmpty())
        return;
    QSet<QByteArray> present;
    for (const QJsonValue& entry : entries)
        present.insert(entryKey(entry.toObject()));
    const QList<QByteArray> keys = g_waitingFor.keys();
    for (const QByteArray& key : keys) {
        if (!present.contains(key))
            forgetEntry(key);
    }
}

// Notes that an entry of the journal waits for a fault. With `tells` the
// cashier is to be told of the fault unless told already.
Noted noteFault(const QJsonObject& row, const QString& fault, bool tells)
{
    const QByteArray key = entryKey(row);
    Noted noted;
    noted.newFault = !faultHeld(fault);
    if (g_waitingFor.value(key) != fault) {
        forgetEntry(key);
        g_waitingFor.insert(key, fault);
        ++g_faultRows[fault];
    }
    if (tells && !g_toldFaults.contains(fault)) {
        g_toldFaults.insert(fault);
        noted.tell = true;
    }
    return noted;
}

void forgetFaults()
{
    g_heldErrors.clear();
    g_waitingFor.clear();
    g_faultRows.clear();
    g_toldFaults.clear();
}

// ---- the unreachable database ----------------------------------------------

bool recentlyUnreachable(QString* error)
{
    if (!g_unreachableAt)
        return false;
    // The DAL, whose worker looks for the server, found it answering: the
    // pause is over.
    const bool answers = currentCashier()->Context().Dal().GetDBState() == CNomiDAL::DBReachable;
    if (answers || std::chrono::steady_clock::now() - *g_unreachableAt >= g_unreachablePause) {
        g_unreachableAt.reset();
        return false;
    }
    if (error)
        *error = g_unreachableError;
    return true;
}

// Notes how a write failed (the mutex held): a database that cannot be
// reached is remembered for a while, anything else forgets it.
void noteOutcome(int failure, const QString& error)
{
    if (failure == CNomiDAL::Unreachable || failure == CNomiDAL::LinkLost) {
        g_unreachableAt = std::chrono::steady_clock::now();
        g_unreachableError = error;
    } else {
        g_unreachableAt.reset();
    }
}

bool outagePassed(int failure)
{
    return (failure == CNomiDAL::Unreachable || failure == CNomiDAL::LinkLost)
           && currentCashier()->Context().Dal().GetDBState() == CNomiDAL::DBReachable;
}

void setUnreachablePause(std::chrono::milliseconds pause)
{
    g_unreachablePause = pause;
    g_unreachableAt.reset();
}

QString refusedNotice(const QJsonObject& row, const QString& reason, const QString& path)
{
    return nomi::util::formatText(cashierFormat(kTextPendingRefused), describe(row), ServerReason(reason), path);
}

QString misSetNotice(const QJsonObject& row, const QString& fault)
{
    return nomi::util::formatText(cashierFormat(kTextPendingMisSet), describe(row), ServerReason(fault),
                                  CPendingRows::FilePath());
}

QString checkingNotice(const QJsonObject& row)
{
    return nomi::util::formatText(cashierFormat(kTextPendingChecking), describe(row));
}

QString checkedNotice(const QJsonObject& row)
{
    return nomi::util::formatText(cashierFormat(kTextPendingChecked), describe(row));
}

namespace {

// The held notices of this thread (CPendingRows::HeldNotices), innermost.
thread_local CPendingRows::HeldNotices* t_heldNotices = nullptr;

} // namespace

void showNotices(const Notices& notices)
{
    if (t_heldNotices != nullptr) {
        QList<CPendingRows::HeldNotices::Word> words;
        for (const Notice& notice : notices)
            words << CPendingRows::HeldNotices::Word{notice.text, notice.row, notice.outcome};
        t_heldNotices->Hold(words);
        return;
    }
    const auto desktop = cashierNeighbours().desktop;
    if (!desktop)
        return;
    for (const Notice& notice : notices) {
        if (notice.row.isEmpty())
            desktop->MsgBox(notice.text);
        else
            desktop->RowBox(notice.row, notice.text, notice.outcome);
    }
}

// The fault a row waits for: the database's error, or why the row waits
// without one of its own.
QString faultText(const QString& error)
{
    return error.isEmpty() ? cashierText(kTextPendingWaitsBehind) : error;
}

// Why rows wait, for the log.
QString waitReason(int failure)
{
    switch (failure) {
    case CNomiDAL::MisSet:
        return QStringLiteral("the database is not set up right");
    case CNomiDAL::Unreachable:
        return QStringLiteral("the database cannot be reached");
    case CNomiDAL::LinkLost:
        return QStringLiteral("the link to the database broke");
    default:
        return QStringLiteral("a fault of the database");
    }
}

// ---- the pass --------------------------------------------------------------

// Writes the journal's entries in the order they were kept, the database
// unlocked. Written entries leave the file; one the database refuses for
// good moves to a file of its own (the cashier told) and stops nothing;
// after any other failure the entry stays, and so do the later entries of
// its member; an unreachable database ends the pass. Entries of a kind
// this build does not know stay. With `wait`, a pass running on another
// thread is waited for and this one runs after it; without, this one is
// left out. The entries left.
int pass(Notices& notices, bool wait)
{
    QJsonArray entries;
    {
        std::unique_lock lock(g_fileMutex);
        if (g_passRunning) {
            if (!wait)
                return int(readEntries(notices).size());
            g_passEnded.wait(lock, [] { return !g_passRunning; });
        }
        entries = readEntries(notices);
        if (entries.isEmpty() || recentlyUnreachable(nullptr))
            return int(entries.size());
        for (const QJsonValue& entry : entries) {
            const QString kind = kindOf(entry);
            if (!isKnownKind(kind) && !g_unknownKindsLogged.contains(kind)) {
                g_unknownKindsLogged.insert(kind);
                centerLog(QStringLiteral("PendingRows: rows of kind \"%1\" are kept for a program that knows them")
                              .arg(kind));
            }
        }
        g_passRunning = true;
    }

    struct Refused {
        QJsonObject entry;
        QString reason;
    };
    QList<QJsonValue> written;
    // Written entries whose earlier COMMIT had no answer: the check is
    // over, the cashier is told once.
    QList<QJsonObject> checked;
    QList<Refused> refused;
    QSet<int> held;
    // The faults this pass met first, with their kind and rows: one line
    // each in the log.
    struct Met {
        int failure = CNomiDAL::TransientFailure;
        int rows = 0;
    };
    QHash<QString, Met> newFaults;
    // The fault an entry of each held member waits for: the member's later
    // entries wait for it too.
    QHash<int, QString> heldFor;
    for (const QJsonValue& entry : entries) {
        if (!isKnownKind(kindOf(entry)))
            continue;
        const int member = memberOf(entry);
        if (member != 0 && held.contains(member)) {
            if (heldFor.contains(member)) {
                const QString fault = heldFor.value(member);
                std::lock_guard lock(g_fileMutex);
                noteFault(entry.toObject(), fault, false);
                if (newFaults.contains(fault))
                    ++newFaults[fault].rows;
            }
            continue;
        }
        {
            std::lock_guard lock(g_fileMutex);
            if (member != 0 && g_busyMembers.contains(member)) {
                held.insert(member);
                continue;
            }
        }
        const QJsonObject row = entry.toObject();
        // Settled by a further try meanwhile (its entry read before):
        // written already, not written again.
        if (!intentOf(entry).isEmpty()) {
            bool settledNow = false;
            {
                std::lock_guard lock(g_fileMutex);
                settledNow = isSettledKey(intentOf(entry));
            }
            if (settledNow) {
                written << entry;
                continue;
            }
        }
        CNomiDAL::ClearLastError();
        bool storedBefore = false;
        bool closedElsewhere = false;
        const bool done = writeRow(row, &storedBefore, &closedElsewhere);
        const int failure = failureOf(done);
        const QString error = CNomiDAL::LastError();
        // A row kept unsettled is booked now: the desk does what its
        // success brings about, and the cashier is told once.
        const QString intent = intentOf(entry);
        if (done && !intent.isEmpty()) {
            bool ofThisRun = false;
            if (settleKey(intent, &ofThisRun)) {
                centerLog(QStringLiteral("PendingRows: %1 settled: %2 (intent %3)")
                              .arg(logName(row),
                                   storedBefore ? QStringLiteral("the first try had landed")
                                                : QStringLiteral("it did not land before and is written now"),
                                   intent));
                const QString notice =
                    closedElsewhere
                        ? CCashierOps::CheckOutClosedElsewhere(row.value(QStringLiteral("memberId")).toInt(),
                                                               describe(row))
                        : settled(row, storedBefore, ofThisRun);
                if (!notice.isEmpty())
                    notices << Notice{notice, intent, true};
            }
        } else if (failure == CNomiDAL::PermanentFailure && !intent.isEmpty()) {
            // Set aside below, the cashier told: it no longer waits.
            forgetUnsettled(intent);
        }
        {
            std::lock_guard lock(g_fileMutex);
            noteOutcome(failure, error);
            if (member != 0 && !done && failure != CNomiDAL::PermanentFailure)
                g_heldErrors.insert(member, Held{error, failure});
            else if (member != 0)
                g_heldErrors.remove(member);
            if (done || failure == CNomiDAL::PermanentFailure) {
                forgetEntry(entryKey(row));
            } else {
                // A pass tells the cashier only what the administrator must
                // mend; any other fault is told with the next row the
                // cashier makes that waits for it.
                const QString fault = faultText(error);
                const Noted noted = noteFault(row, fault, failure == CNomiDAL::MisSet);
                if (member != 0)
                    heldFor.insert(member, fault);
                if (noted.newFault || newFaults.contains(fault)) {
                    Met& met = newFaults[fault];
                    met.failure = failure;
                    ++met.rows;
                }
                if (noted.tell)
                    notices << misSetNotice(row, fault);
            }
        }
        if (done) {
            written << entry;
            if (isChecking(row))
                checked << row;
        } else if (failure == CNomiDAL::PermanentFailure) {
            refused << Refused{row, error};
        } else if (failure == CNomiDAL::Unreachable || failure == CNomiDAL::LinkLost) {
            break;
        } else if (member != 0) {
            held.insert(member);
        }
    }

    for (auto it = newFaults.cbegin(); it != newFaults.cend(); ++it)
        centerLog(QStringLiteral("PendingRows: %1 kept rows wait, %2 (%3)")
                      .arg(it.value().rows)
                      .arg(waitReason(it.value().failure), it.key()));

    std::lock_guard lock(g_fileMutex);
    g_passRunning = false;
    g_passEnded.notify_all();
    if (written.isEmpty() && refused.isEmpty())
        return int(entries.size());
    // The file as it is now: rows kept meanwhile follow the ones read.
    bool writable = true;
    QJsonArray rows = readEntries(notices, &writable);
    auto drop = [&rows](const QJsonValue& entry) {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows.at(i) == entry) {
                rows.removeAt(i);
                return;
            }
        }
    };
    for (const QJsonValue& entry : written)
        drop(entry);
    for (const Refused& r : refused) {
        const QString path = setAside(r.entry, r.reason);
        if (path == kSetAsideBefore) {
            drop(r.entry);
            continue;
        }
        if (path.isEmpty()) {
            centerLog(QStringLiteral("PendingRows: %1 refused for good (%2); it stays, no file of its own could be written")
                          .arg(logName(r.entry), r.reason));
            continue;
        }
        drop(r.entry);
        centerLog(QStringLiteral("PendingRows: %1 refused for good (%2); moved to %3").arg(logName(r.entry), r.reason, path));
        notices << refusedNotice(r.entry, r.reason, path);
    }
    if (!writable || !saveEntries(rows)) {
        centerLog(QStringLiteral("PendingRows: %1 rows written but the file could not be updated").arg(written.size()));
        return int(rows.size());
    }
    centerLog(QStringLiteral("PendingRows: %1 kept rows written, %2 left").arg(written.size()).arg(rows.size()));
    for (const QJsonObject& row : checked) {
        centerLog(QStringLiteral("PendingRows: %1 whose COMMIT had no answer is stored now (found by its key or "
                                 "written once)")
                      .arg(logName(row)));
        notices << Notice{checkedNotice(row), topicOf(row), true};
    }
    return int(rows.size());
}


} // namespace nomi::center::pending

namespace nomi::center {

CPendingRows::HeldNotices::HeldNotices() : m_outer(pending::t_heldNotices)
{
    pending::t_heldNotices = this;
}

CPendingRows::HeldNotices::~HeldNotices()
{
    pending::t_heldNotices = m_outer;
    pending::Notices notices;
    for (const Word& word : std::as_const(m_words))
        notices << pending::Notice{word.text, word.row, word.outcome};
    pending::showNotices(notices);
}

QList<CPendingRows::HeldNotices::Word> CPendingRows::HeldNotices::TakeWords()
{
    return std::exchange(m_words, {});
}

QStringList CPendingRows::HeldNotices::Take()
{
    QStringList texts;
    for (const Word& word : TakeWords())
        texts << word.text;
    return texts;
}

QStringList CPendingRows::HeldNotices::TakeUnkeyed()
{
    QStringList texts;
    QList<Word> keyed;
    for (const Word& word : TakeWords()) {
        if (word.row.isEmpty())
            texts << word.text;
        else
            keyed << word;
    }
    m_words = keyed;
    return texts;
}

void CPendingRows::HeldNotices::Hold(const QStringList& texts)
{
    for (const QString& text : texts)
        m_words << Word{text};
}

void CPendingRows::TellHeld(const QString& said, const QList<HeldNotices::Word>& words)
{
    const auto desktop = cashierNeighbours().desktop;
    if (!desktop)
        return;
    QStringList parts;
    if (!said.isEmpty())
        parts << said;
    QList<IDesktop::RowWords> rows;
    for (const HeldNotices::Word& word : words) {
        parts << word.text;
        if (!word.row.isEmpty())
            rows << IDesktop::RowWords{word.row, word.text, word.outcome};
    }
    if (parts.isEmpty())
        return;
    const QString text = parts.join(QStringLiteral("\n\n"));
    if (rows.isEmpty())
        desktop->MsgBox(text);
    else
        desktop->HeldBox(text, rows);
}

} // namespace nomi::center
