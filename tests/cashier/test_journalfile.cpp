// The journal's file when its writer is killed: whatever the point, the
// file holds the old list or the new one, whole. The take-over of an older
// place's files on a file system without hard links.

#include "center/cashier/pendingjournal.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <random>

namespace {

// While set, hard links fail as on a file system that has none.
std::atomic<bool> g_noHardLinks{false};
std::atomic<int> g_linksRefused{0};

} // namespace

// Stands in for the C library's link(2) in this test program, the code
// under test included.
extern "C" int link(const char* from, const char* to) noexcept
{
    if (g_noHardLinks) {
        ++g_linksRefused;
        errno = EPERM;
        return -1;
    }
    using Link = int (*)(const char*, const char*);
    static const Link real = reinterpret_cast<Link>(dlsym(RTLD_NEXT, "link"));
    return real(from, to);
}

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

TEST(JournalFile, TheTakeOverCopiesWhereNoHardLinkCanBeMade)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto write = [](const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    auto read = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    };
    const QByteArray journalBytes = "[{\"kind\": \"credited\", \"refNo\": 1}]";
    const QByteArray sideBytes = "[{\"kind\": \"credited\", \"refNo\": 2, \"refusedReason\": \"x\"}]";
    const QString oldPath = dir.filePath(QStringLiteral("NomiTemp/PendingRows.json"));
    const QString oldSide = dir.filePath(QStringLiteral("NomiTemp/PendingRows.refused-20261201-100000-000.json"));
    ASSERT_TRUE(write(oldPath, journalBytes));
    ASSERT_TRUE(write(oldSide, sideBytes));
    const nomi::center::PendingJournal journal(dir.filePath(QStringLiteral("NomiConfig/PendingRows/PendingRows.json")));

    g_noHardLinks = true;
    const auto over = journal.takeOver(oldPath, QDateTime::currentDateTime());
    g_noHardLinks = false;
    EXPECT_GT(g_linksRefused.load(), 0);
    EXPECT_TRUE(over.ok) << over.lines.join(u'\n').toStdString();
    EXPECT_EQ(read(journal.path()), journalBytes);
    EXPECT_EQ(read(dir.filePath(QStringLiteral("NomiConfig/PendingRows/PendingRows.refused-20261201-100000-000.json"))),
              sideBytes);
    EXPECT_FALSE(QFile::exists(oldPath));
    EXPECT_FALSE(QFile::exists(oldSide));
}

} // namespace
