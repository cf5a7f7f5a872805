// The desk's files are its user's alone: started under umask 022, the
// program keeps what it makes private and narrows what an earlier version
// left open in its work folder.

#include "core/config/cashierconfig.h"
#include "core/log/applog.h"
#include "core/util/helpers.h"
#include "core/util/workfolder.h"
#include "platform/process/filemode.h"
#include "platform/text/ini.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSaveFile>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace nomi::core;

namespace {

// One fixed folder under the build tree, not a fresh one per run, so whatever an earlier run left
// is still there until the test removes it.
QString work() { return QStringLiteral(NOMI_TEST_BINARY_DIR "/work-privatefiles"); }

// Uses lstat, so a symbolic link is judged by itself and not by its target. A path that cannot be
// read yields 07777, which has every bit set and therefore fails the privacy check instead of
// slipping through it.
mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

// The modes are set with chmod after the write, so the files start open whatever umask is in
// force. The ASSERT leaves only this helper: a failed open is reported, but the test that called
// it goes on.
void writeOpen(const QString& relative, const QByteArray& bytes) {
    const QString path = work() + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    file.close();
    ::chmod(QFile::encodeName(path).constData(), 0644);
    ::chmod(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), 0755);
}

// QSaveFile writes to a temporary file and moves it into place on commit, so this covers files
// that are replaced by a rename. A short write returns false before the commit and leaves the old
// file as it was.
bool saveFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace

TEST(PrivateFiles, WhatTheDeskMakesAndKeepsIsItsUsersAlone) {
    // Leftovers of an earlier run would count towards the number of entries checked at the end.
    QDir(work()).removeRecursively();
    ::umask(022);
    // As an earlier version left it: everything readable by all.
    writeOpen(QStringLiteral("NomiConfig/Nomi.ini"), "[Log]\r\nLogLevel=255\r\n");
    writeOpen(QStringLiteral("NomiConfig/cards.txt"), "card 1 password\r\n");
    writeOpen(QStringLiteral("NomiLog/20240101.log"), "old log\n");
    writeOpen(QStringLiteral("CaptureImages/440301198507231455.jpg"), "photo");
    writeOpen(QStringLiteral("NomiConfig/operateInfo/boss_shift.dat"), "swipes");
    writeOpen(QStringLiteral("NomiTemp/Receipts/receipt-1.pdf"), "receipt");
    writeOpen(QStringLiteral("NomiScan/scan.bmp"), "scan");
    writeOpen(QStringLiteral("NomiScreen/term1.jpg"), "screen");
    writeOpen(QStringLiteral("NomiTermLog/term1.log"), "terminal log");

    // The program's start: its umask, then the narrowing.
    nomi::platform::keepNewFilesPrivate();
    // workPath() and the writers below must resolve into the test's folder, so this comes before
    // any of them runs.
    setWorkFolder(work());
    EXPECT_TRUE(narrowWorkFolder(work()).isEmpty());

    // The desk's writers, into the same work folder.
    struct Writer {
        // A writer reports whether it succeeded; one that failed and made nothing would otherwise
        // leave no file with a wrong mode to find.
        const char* what;
        std::function<bool()> write;
    } writers[] = {
        {"settings", [] { return nomi::platform::writePrivateProfileString(QStringLiteral("Log"), QStringLiteral("LogLevel"),
                                                                          QStringLiteral("255"), workPath(QStringLiteral("NomiConfig/Nomi.ini"))); }},
        {"a new settings file", [] { return nomi::platform::writePrivateProfileString(QStringLiteral("a"), QStringLiteral("b"),
                                                                          QStringLiteral("c"), workPath(QStringLiteral("NomiConfig/NomiTTS.ini"))); }},
        {"a new folder", [] {
             // Neither PendingRows nor Retry exists yet, so two levels are created at once, and
             // the walk below checks the mode of both.
             return CreateDirectoryIfMissing(workPath(QStringLiteral("NomiConfig/PendingRows/Retry"))) &&
                    saveFile(workPath(QStringLiteral("NomiConfig/PendingRows/Retry/a.json")), "[]");
         }},
        {"the program log", [] { CAppLog::GetInstance()->Write(QStringLiteral("a line")); return true; }},
        {"photos", [] { return saveFile(CCashierConfig::GetInstance()->GetCaptureImagePath() + QStringLiteral("1.jpg"), "p"); }},
        {"card swipes", [] {
             return CreateDirectoryIfMissing(workPath(QStringLiteral("NomiConfig/operateInfo/"))) &&
                    saveFile(workPath(QStringLiteral("NomiConfig/operateInfo/cashier.dat")), "s");
         }},
        {"receipts", [] {
             // Not the seeded Receipts folder: this one has to be private from its creation, not
             // through the narrowing.
             return CreateDirectoryIfMissing(workPath(QStringLiteral("NomiTemp/Receipts2"))) &&
                    saveFile(workPath(QStringLiteral("NomiTemp/Receipts2/receipt-2.pdf")), "r");
         }},
        {"the card list", [] { return saveFile(workPath(QStringLiteral("NomiConfig/cards.txt")), "new list"); }},
    };
    for (const Writer& w : writers)
        EXPECT_TRUE(w.write()) << w.what;

    int seen = 0;
    // Hidden and System bring in dot files and special entries, which the walk would otherwise
    // pass over with any mode.
    QDirIterator it(work(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        ++seen;
        // The mask 077 keeps the bits of group and others: 0644 leaves 044 and fails, 0600 and
        // 0700 leave 0.
        EXPECT_EQ(modeOf(path) & 077, 0u) << path.toStdString() << " has mode " << std::oct << modeOf(path);
    }
    // The nine seeded files lie in nine folders, 18 entries in all, so 20 is reached only when the
    // writers really added to this tree.
    EXPECT_GE(seen, 20);
}
