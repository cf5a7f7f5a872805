// No file a desk run writes holds an ID number whole: a registration of a
// foreign guest with a passport and one of a 13-digit number, then, after
// a restart, the first lookups of a member whose account is his ID
// document and of the guest, every request and answer logged (all the log
// options on) by the program's own log set-up.

#include "sim/center/simcenter.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using nomi::sim::SimCenter;

namespace {

// One desk run to its end; its exit code, or -1.
int runDesk(const QString& work, quint16 port, const char* what)
{
    QProcess desk;
    desk.setProcessChannelMode(QProcess::ForwardedChannels);
    desk.start(QStringLiteral(NOMI_IDLOG_DESK), {work, QString::number(port), QString::fromLatin1(what)});
    if (!desk.waitForFinished(120000) || desk.exitStatus() != QProcess::NormalExit)
        return -1;
    return desk.exitCode();
}

} // namespace

TEST(IdNumbersInFiles, NoWholeNumberInAnyFileOfARunAcrossRestarts)
{
    const std::unique_ptr<SimCenter> center = SimCenter::fromFile(QStringLiteral(NOMI_TEST_SOURCE_DIR "/fixture.json"));
    ASSERT_TRUE(center && center->start());
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());

    ASSERT_EQ(runDesk(work.path(), center->port(), "register"), 0);
    // Each start of the desk begins with nothing learnt: twice.
    ASSERT_EQ(runDesk(work.path(), center->port(), "lookup"), 0);
    ASSERT_EQ(runDesk(work.path(), center->port(), "lookup"), 0);
    center->stop();

    QString all;
    QStringList files;
    QDirIterator it(work.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(file.fileName());
        const QString text = QString::fromUtf8(file.readAll());
        files << file.fileName();
        all += text;
        // The numbers, and the 13-digit one's head (its audit id).
        for (const char* number : {"E12345678", "4403011985072", "0050000066051", "440301198507"}) {
            // Whole, or with the blanks and dashes of a grouped number.
            QString plain = text;
            plain.remove(QLatin1Char(' ')).remove(QLatin1Char('-'));
            EXPECT_FALSE(plain.contains(QLatin1String(number), Qt::CaseInsensitive))
                << number << " in " << qPrintable(file.fileName()) << ":\n" << qPrintable(text);
        }
    }
    ASSERT_FALSE(files.isEmpty());
    // The requests and answers are in the files, cut to their last four
    // characters: the account checks, the registrations, the balances,
    // the real-name checks and the member records, each kind of line.
    for (const char* line : {"P-serialNum:", "P-PersonalId:", "P-auditId:", "R-serialNum:", "R-personalId:",
                             "R-serailNum:", "R-SerailNum:", "Params:", "Resp:"})
        EXPECT_TRUE(all.contains(QLatin1String(line))) << line;
    for (const char* cut : {"****5678", "****5072", "****6051", "P-serialNum:****6051", "R-personalId:****5678"})
        EXPECT_TRUE(all.contains(QLatin1String(cut))) << cut << "\n" << qPrintable(all);
    // The audit id, the head of the number, masked whole.
    EXPECT_EQ(all.count(QRegularExpression(QStringLiteral("P-auditId:\\*\\*\\*\\*\\s"))), 2) << qPrintable(all);
}
