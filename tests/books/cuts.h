// Where the books checker cuts a desk's link to the server, and the cut
// armed on a desk's forwarder for one statement.
#pragma once

#include "coverage.h"
#include "cuttingforwarder.h"

#include <QString>

#include <string>

namespace bookstest {

enum class Cut {
    None,
    Before,           // the statement never reaches the server
    AnswerLost,       // the server runs it, its answer is lost
    CommitDropped,    // the COMMIT never reaches the server
    CommitLost,       // the server carries the COMMIT out, its answer is lost
    CommitLostAndAway // as CommitLost, and the server answers nothing more until the desk gives up
};
constexpr int kCutKinds = 6;

// ", cut before the statement" and so on ("" for none).
const char* cutName(Cut c);
// "before", "answer lost" and so on (the coverage table's columns).
const char* cutColumn(Cut c);

// The bytes the cuts look for as the client library sends them: the
// COMMIT goes as a query; every other statement as a prepared statement,
// whose text goes to the server once per connection and whose runs carry
// only the values. A run is known by a value of its own: the member's
// account (net id), which among a list's statements only the write of the
// member's row carries; the cashier's name, which among a credit's
// statements only its credit row carries.
extern const std::string kCommit;
extern const std::string kCreditRow;

// A cut of one statement on a desk's forwarder, from its making until
// disarm() (or its end): aimed at `bytes` (the statement's own value, or
// kCommit for its transaction's COMMIT). The coverage counts the statement
// cut where the aimed bytes came. Cut::CommitLostAndAway is armed by the
// credit itself (it holds the link until the desk gives up).
class ArmedCut {
public:
    ArmedCut(dbtest::CuttingForwarder& forwarder, Cut cut, const std::string& bytes, Statement statement);
    ~ArmedCut() { disarm(); }
    ArmedCut(const ArmedCut&) = delete;
    ArmedCut& operator=(const ArmedCut&) = delete;
    // The aimed bytes came (the cut was made).
    bool made() const;
    // The link passes everything again; the coverage told.
    void disarm();
    // " (the cut's statement never came)" where a cut was asked and its
    // statement did not come.
    QString missed() const;

private:
    dbtest::CuttingForwarder& m_forwarder;
    Cut m_cut;
    Statement m_statement;
    bool m_armed = false;
    mutable bool m_made = false;
};

// The journal's folder made unwritable for its lifetime (a file where the
// folder goes: refused even to the superuser). What the folder holds is
// set aside meanwhile and comes back with it.
class UnwritableJournal {
public:
    UnwritableJournal();
    ~UnwritableJournal();
    bool made() const { return m_made; }

private:
    QString m_folder;
    QString m_aside;
    bool m_made = false;
};

} // namespace bookstest
