#pragma once
// The parts of the pending rows (pendingrows.h) and what they share; not
// for use outside center/cashier/pendingrows*.cpp.
//
// - pendingentries.cpp: the rows as the journal keeps them (entries, their
//   kinds and members), writing an entry to the database, naming it;
// - pendingrowsfiles.cpp: the journal's file and the files beside it: the
//   entries read and saved, the way back of set-aside rows (the Retry
//   folder, an older place's files), rows set aside;
// - pendingrowspass.cpp: the faults rows wait for, the unreachable
//   database, and the pass that writes the kept rows;
// - pendingrows.cpp: storing a row, and how a stored row ended, said in
//   one place.
//
// The state below is guarded by g_fileMutex unless said otherwise.

#include "center/cashier/pendingjournal.h"
#include "center/cashier/pendingrows.h"
#include "core/db/nomidal.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace nomi::center::pending {

// ---- shared state (pendingrows.cpp) --------------------------------------------

// The journal is used by the GUI thread and the online-member check
// thread. The mutex is held only while the file is read or written and the
// state below is looked at; the database is written without it and the
// cashier is told after it is released.
extern std::mutex g_fileMutex;
// A pass is writing the journal's entries to the database (one at a time).
extern bool g_passRunning;
extern std::condition_variable g_passEnded;
// Members whose row is being written straight to the database by a store:
// their later rows wait in the journal behind it.
extern QHash<int, int> g_busyMembers;
// Members whose entries a pass left in the journal after a refusal, with
// the database's error and its kind: what a later row of theirs, waiting
// behind them, tells the cashier.
struct Held {
    QString error;
    int failure = CNomiDAL::TransientFailure;
};
extern QHash<int, Held> g_heldErrors;

// What the cashier is to be told once the mutex is released: a text, and
// for a row whose fate is being checked the row's key (its topic) and
// whether the text is how it ended (IDesktop::RowBox).
struct Notice {
    QString text;
    QString row;
    bool outcome = false;
};
class Notices : public QList<Notice> {
public:
    Notices() = default;
    Notices(std::initializer_list<QString> texts)
    {
        for (const QString& text : texts)
            append(Notice{text});
    }
    Notices& operator<<(const QString& text)
    {
        append(Notice{text});
        return *this;
    }
    Notices& operator<<(const Notice& notice)
    {
        append(notice);
        return *this;
    }
    QStringList texts() const
    {
        QStringList all;
        for (const Notice& n : *this)
            all << n.text;
        return all;
    }
};
// The topic of an entry's boxes: its intent's key, or the row as the
// cashier is told of it.
QString topicOf(const QJsonObject& row);

// A caller's own words for a row refused for good: given the file it was
// set aside in, the text of the box (empty: the database's reason).
using RefusedNotice = std::function<QString(const QString& setAsideIn)>;

// Stores the row (an entry) as CPendingRows' Store functions say; with
// `tellCashier` false only what the administrator must mend is told.
bool store(const QJsonObject& row, bool tellCashier, CPendingRows::Outcome* outcome,
           const RefusedNotice& ownNotice = {});

// ---- the entries (pendingentries.cpp) ------------------------------------------

extern const QString kKind;
extern const QString kMember;

bool isKnownKind(const QString& kind);
QString kindOf(const QJsonValue& entry);
// The member whose rows must land in order; 0 for an entry whose order does
// not matter (a shift, a stock-in, a cash sale) or of a kind this build
// does not know (kept for a build that does, and waited for by nothing).
int memberOf(const QJsonValue& entry);
bool holdsMember(const QJsonArray& entries, int member);
// Writes one entry of a known kind (a false result leaves the database's
// error in CNomiDAL::LastError and LastFailure). `storedBefore`, where the
// kind's once-only check tells it: the row was found stored, nothing was
// written.
// `closedElsewhere`: a check-out row not written because its stay was
// closed by another action (another desk's check-out): settled so.
bool writeRow(const QJsonObject& row, bool* storedBefore = nullptr, bool* closedElsewhere = nullptr);

// ---- rows kept unsettled (pendingentries.cpp, pendingrows.cpp) ------------------

// The key of the intent an entry kept unsettled belongs to; empty for any
// other entry.
extern const QString kIntent;
QString intentOf(const QJsonValue& entry);
// Keeps an entry whose COMMIT's answer never came, without an attempt,
// and notes its intent's key as unsettled. False when the journal could
// not be written.
bool keepUnsettled(const QJsonObject& row);
// An entry kept unsettled was written (settled) or set aside by a pass:
// true when this is the first settling of its key in this run (the caller
// then does what its success brings about); `ofThisRun` whether this run
// kept it (the desk then never did any of it).
bool settleKey(const QString& key, bool* ofThisRun);
void forgetUnsettled(const QString& key);
// Whether a pass or a further try of this run has settled that key (the
// mutex held).
bool isSettledKey(const QString& key);
// What the desk does once a row kept unsettled is booked, and the
// cashier's notice of it. `storedBefore`: the first try had landed;
// `ofThisRun`: this run kept the row (its effect on the desk is still to
// come; a row kept by an earlier run that had landed was read back with
// the member's row at start).
QString settled(const QJsonObject& row, bool storedBefore, bool ofThisRun);
// How a write ended: a failure without a database error of its own counts
// as one that may pass.
int failureOf(bool done);
// The entry as the cashier is told of it: what it is, whose, how much, when.
QString describe(const QJsonObject& row);
// The entry as the log names it.
QString logName(const QJsonObject& row);
// An entry whose write's COMMIT was sent without an answer is kept marked:
// whether it is stored is being checked (the pass settles it by its key).
QJsonObject markedChecking(const QJsonObject& row);
bool isChecking(const QJsonObject& row);
QByteArray entryKey(const QJsonObject& entry);

// ---- the files (pendingrowsfiles.cpp) ------------------------------------------

PendingJournal journal();
// The journal's entries (the mutex held), after taking over what the
// journal's first look in this run and the Retry folder give. An unreadable
// file is moved aside, logged, and the cashier told; `writable` false when
// it could not even be moved.
QJsonArray readEntries(Notices& notices, bool* writable = nullptr);
// Saves the journal's entries (the mutex held); entries no longer among
// them leave the record of faults.
bool saveEntries(const QJsonArray& rows);
// What setAside answers for an entry set aside already.
extern const QString kSetAsideBefore;
// Moves an entry the database refuses for good to a file of its own (the
// mutex held): its path, kSetAsideBefore for an entry set aside already,
// empty when no file could be written.
QString setAside(const QJsonObject& entry, const QString& reason);

// ---- the faults and the pass (pendingrowspass.cpp) -----------------------------

struct Noted {
    bool newFault = false;  // no entry waited for it before
    bool tell = false;      // the cashier is to be told of it now
};
// Notes that an entry of the journal waits for a fault (the mutex held).
// With `tells` the cashier is to be told of the fault unless told already.
Noted noteFault(const QJsonObject& row, const QString& fault, bool tells);
// The entry of that key waits for no fault any more (the mutex held).
void forgetEntry(const QByteArray& key);
// Forgets the entries that are not among `entries` (the mutex held).
void forgetGone(const QJsonArray& entries);
// Forgets every fault and what members' rows wait for (a journal of
// another work folder).
void forgetFaults();

// A database that could not be reached a moment ago is not tried again
// (the mutex held): true, with its error, while that lasts.
bool recentlyUnreachable(QString* error);
// Notes how a write failed (the mutex held): a database that cannot be
// reached is remembered for a while, anything else forgets it.
void noteOutcome(int failure, const QString& error);
// True for a failure of a database that could not be reached (or whose
// link was lost) when the DAL, whose worker looks for the server, finds it
// answering now: the outage has passed.
bool outagePassed(int failure);
void setUnreachablePause(std::chrono::milliseconds pause);

// The fault a row waits for: the database's error, or why the row waits
// without one of its own.
QString faultText(const QString& error);
// Why rows wait, for the log.
QString waitReason(int failure);
QString refusedNotice(const QJsonObject& row, const QString& reason, const QString& path);
QString misSetNotice(const QJsonObject& row, const QString& fault);
// The cashier's word of a row being checked, and of one the check found
// (or made) stored.
QString checkingNotice(const QJsonObject& row);
QString checkedNotice(const QJsonObject& row);
void showNotices(const Notices& notices);

// Writes the journal's entries in the order they were kept. With `wait`, a
// pass running on another thread is waited for and this one runs after it;
// without, this one is left out. The entries left.
int pass(Notices& notices, bool wait);

} // namespace nomi::center::pending
