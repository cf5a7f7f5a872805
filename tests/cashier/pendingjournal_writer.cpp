// Keeps entries in a journal file without end: each round reads the list,
// appends one entry numbered by its place and saves the list, then prints
// the number. The test kills it at any point of a round.

#include "center/cashier/pendingjournal.h"

#include <QDateTime>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const nomi::center::PendingJournal journal(QString::fromLocal8Bit(argv[1]));
    for (;;) {
        const auto contents = journal.read(QDateTime::currentDateTime());
        if (!contents.problem.isEmpty()) {
            std::fprintf(stderr, "unreadable: %s\n", qPrintable(contents.problem));
            return 1;
        }
        QJsonArray entries = contents.entries;
        const int number = int(entries.size());
        entries.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("credited")},
                                   {QStringLiteral("refNo"), number},
                                   {QStringLiteral("operator"), QString(200, u'x')}});
        if (!journal.write(entries))
            return 1;
        std::printf("%d\n", number);
        std::fflush(stdout);
    }
}
