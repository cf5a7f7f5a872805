// A whole desk of the café in a process of its own: its own work folder
// (journal, credit keys), cashier, center link, database access (through
// the checker's forwarder, which cuts it), online-member list with its
// worker and terminal server. The checker starts one per desk (the test
// program run again with the desk's test alone, deskprocess.cpp) and
// drives it over its standard input and output, one command a line, one
// answer a line:
//   credit <member> <cents>   the credit window's credit: booked, failed,
//                             checking (in the journal), not-kept, refused
//   sale <member> <cents>     the goods window's sale into the list, its
//                             write done: written, unwritten
//   checkout <member>         the check-out window's check-out of a local
//                             user: done, checking, refused, not-listed
//   pass                      the list's pass over the stored money
//   settle                    the list's worker done, the journal's pass
//                             until it is empty: the rows left
//   money <member>            the list's figures: advance|remain, or
//                             not-listed
//   told <member>             the check-outs of him in the output bar
//   quit
#pragma once

#include <QProcess>
#include <QString>

#include <memory>

namespace bookstest {

// The cashier of desk `desk` in a process of its own (its name goes into
// his credit rows: a cut of a credit row aims at it).
QString deskCashier(int desk);

// The checker's end of a desk process.
class DeskProcess {
public:
    // Starts the desk on the database at `connection` (the forwarder's
    // address included) and the center at `centerPort`; false when it did
    // not answer it is ready.
    bool start(const QString& connection, int centerPort, int desk);
    ~DeskProcess();
    // Sends a command (the answer read by answer()).
    void send(const QString& command);
    // The answer of the command sent ("<gone>" when the desk ended or did
    // not answer in 60 s).
    QString answer();
    QString ask(const QString& command)
    {
        send(command);
        return answer();
    }
    // What the desk wrote to its error output (its log, a failure).
    QString errors();

private:
    std::unique_ptr<QProcess> m_process;
    // The lines of the desk's output that were no answer (its test's
    // report: why it stopped).
    QStringList m_output;
};

} // namespace bookstest
