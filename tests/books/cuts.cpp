/*
 * Arms a desk's forwarder to break the link when chosen bytes pass, and puts a file in the place
 * of the journal's folder to make it unwritable. Both are undone when their object ends; an
 * ArmedCut also reports its statement to the coverage then.
 */
#include "cuts.h"

#include "center/cashier/pendingrows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace bookstest {

// The byte 3 marks a query in the client protocol. The literal is split because C is a hex digit
// and would be read into the escape.
const std::string kCommit = std::string("\x03") + "COMMIT";
// Must stay the name Books::SetUp logs in with, or cuts aimed at a credit row never come.
const std::string kCreditRow = "alice";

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

const char* cutColumn(Cut c)
{
    switch (c) {
    case Cut::None: return "uncut";
    case Cut::Before: return "before";
    case Cut::AnswerLost: return "answer lost";
    case Cut::CommitDropped: return "COMMIT dropped";
    case Cut::CommitLost: return "COMMIT lost";
    case Cut::CommitLostAndAway: return "server silent";
    }
    return "?";
}

ArmedCut::ArmedCut(dbtest::CuttingForwarder& forwarder, Cut cut, const std::string& bytes, Statement statement)
    : m_forwarder(forwarder), m_cut(cut), m_statement(statement)
{
    using After = dbtest::CuttingForwarder::AfterStall;
    m_armed = true;
    switch (cut) {
    case Cut::None: break;
    case Cut::Before:
    // The same action for both; what is lost depends on the bytes the caller passes.
    case Cut::CommitDropped: m_forwarder.stallWhenClientSends(bytes, std::chrono::milliseconds(0), After::Drop); break;
    case Cut::AnswerLost:
    case Cut::CommitLost:
        m_forwarder.stallWhenClientSends(bytes, std::chrono::milliseconds(0), After::DeliverAndCut);
        break;
    case Cut::CommitLostAndAway:
        m_forwarder.stallWhenClientSends(bytes, std::chrono::milliseconds(0), After::DeliverAndHoldAnswers);
        break;
    }
}

bool ArmedCut::made() const
{
    if (m_armed && m_cut != Cut::None)
        m_made = m_forwarder.stalls() > 0;
    return m_made;
}

void ArmedCut::disarm()
{
    if (!m_armed)
        return;
    // Asked while still armed: afterwards made() returns the stored answer and no longer looks at
    // the forwarder. The early return above keeps the destructor from counting the run twice.
    made();
    m_armed = false;
    Coverage::instance().ran(m_statement, int(m_cut), m_made);
    if (m_cut == Cut::None)
        return;
    m_forwarder.holdAll(false);
    m_forwarder.stallWhenClientSends(std::string(), std::chrono::milliseconds(0),
                                     dbtest::CuttingForwarder::AfterStall::Deliver);
}

QString ArmedCut::missed() const
{
    return m_cut != Cut::None && !made() ? QStringLiteral(" (the cut's statement never came)") : QString();
}

UnwritableJournal::UnwritableJournal()
    : m_folder(QFileInfo(nomi::center::CPendingRows::FilePath()).absolutePath()), m_aside(m_folder + QStringLiteral(".aside"))
{
    // A folder left aside earlier would make the rename fail. Two of these objects must not live
    // at once, as the second would delete what the first set aside.
    QDir(m_aside).removeRecursively();
    QDir().mkpath(QFileInfo(m_folder).absolutePath());
    // On failure the folder stays in place and made() tells false.
    if (QFileInfo(m_folder).isDir() && !QDir().rename(m_folder, m_aside))
        return;
    QFile blocker(m_folder);
    m_made = blocker.open(QIODevice::WriteOnly);
}

UnwritableJournal::~UnwritableJournal()
{
    // The blocking file has to go first, since the rename needs the name free.
    QFile::remove(m_folder);
    if (QFileInfo(m_aside).isDir())
        QDir().rename(m_aside, m_folder);
}

} // namespace bookstest
