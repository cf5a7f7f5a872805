// The journal's file when its writer is killed: whatever the point, the
// file holds the old list or the new one, whole.

#include "center/cashier/pendingjournal.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <random>

namespace {

TEST(JournalFile, AKilledWriterLeavesTheOldListOrTheNewOneWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("NomiTemp/PendingRows.json"));
    const nomi::center::PendingJournal journal(path);
    std::mt19937 random(20261214);
    qsizetype before = 0;
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        // The writer runs until it has kept a number of entries, and is
        // killed wherever it is then.
        const int atLeast = std::uniform_int_distribution<int>(1, 40)(random);
        QProcess writer;
        writer.start(QStringLiteral(JOURNAL_WRITER), {path});
        ASSERT_TRUE(writer.waitForStarted());
        int kept = 0;
        while (kept < atLeast) {
            if (!writer.canReadLine() && !writer.waitForReadyRead(60000))
                break;
            while (writer.canReadLine() && kept < atLeast) {
                writer.readLine();
                ++kept;
            }
        }
        ASSERT_EQ(writer.state(), QProcess::Running) << writer.readAllStandardError().toStdString();
        writer.kill();
        writer.waitForFinished();

        const auto contents = journal.read(QDateTime::currentDateTime());
        ASSERT_EQ(contents.problem, QString());
        // Every entry the writer reported kept is there, each in its place;
        // at most the one it was keeping when killed is there too.
        const QJsonArray entries = contents.entries;
        EXPECT_GE(entries.size(), before + atLeast);
        EXPECT_LE(entries.size(), before + atLeast + 1 + writer.readAllStandardOutput().count('\n'));
        for (qsizetype i = 0; i < entries.size(); ++i)
            ASSERT_EQ(entries[i].toObject().value(QStringLiteral("refNo")).toInt(-1), int(i));
        // The next round goes on from this list.
        before = entries.size();
    }
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("NomiTemp")))
                    .entryList({QStringLiteral("PendingRows.unreadable-*")}, QDir::Files)
                    .isEmpty());
}

} // namespace
