// Member photo upload and download against the simulated center's photo
// pages on 127.0.0.1: address parsing, the upload queue with its three
// attempts, and downloads that must never replace a good photo with an
// error page or a cut answer.

#include "core/photo/photoaddress.h"
#include "core/photo/phototransfer.h"
#include "sim/center/simcenter.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace nomi::core;

TEST(PhotoAddress, ParsesHostPortAndPath)
{
    struct Case {
        const char* address;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        {"http://10.1.2.3:8088/photo/", "10.1.2.3", 8088, "/photo"},
        {"10.1.2.3:8088", "10.1.2.3", 8088, ""},
        {"  http://h:81//", "h", 81, ""},
        {"http://h:81/a/b", "h", 81, "/a/b"},
        {"photo.example", "photo.example", 80, ""},
        {"photo.example/p", "photo.example", 80, "/p"},
        {"h:0/p", "h:0", 80, "/p"},
    };
    for (const Case& c : cases) {
        const PhotoServerAddress a = ParsePhotoServerAddress(QString::fromLatin1(c.address));
        EXPECT_EQ(a.host, QString::fromLatin1(c.host)) << c.address;
        EXPECT_EQ(a.port, c.port) << c.address;
        EXPECT_EQ(a.path, QString::fromLatin1(c.path)) << c.address;
    }
    // The parsed path goes in front unchanged, and the page part brings its own leading slash.
    // That is why the parser must strip trailing ones: "/p/" would give "/p//interface".
    EXPECT_EQ(PhotoRequestPath(PhotoPage::Upload, QStringLiteral("/p"), 12345, 1, QStringLiteral("A1")),
              QStringLiteral("/p/interface/uploadPhoto.jsp?netBarId=12345&domainId=1&memberNo=A1"));
}

TEST(PhotoAddress, MemberNumbersAreFileNameSafe)
{
    for (const char* ok : {"1001", "A1000001", "net_id-7"})
        EXPECT_TRUE(IsValidPhotoMemberNo(QString::fromLatin1(ok))) << ok;
    // The number becomes a file name in the capture folder and the memberNo value of the request.
    // Slashes, backslashes and dots could change the file, and "1001&memberNo=2" would add a
    // second parameter to the query.
    for (const char* bad : {"", "../x", "a/b", "a b", "a.jpg", "1001&memberNo=2", "x\\y"})
        EXPECT_FALSE(IsValidPhotoMemberNo(QString::fromLatin1(bad))) << bad;
    // Qt counts this character as a letter, so a check built on QChar::isLetterOrNumber would
    // wrongly accept it.
    EXPECT_FALSE(IsValidPhotoMemberNo(QStringLiteral("王")));
}

class PhotoTransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        center = std::make_unique<nomi::sim::SimCenter>(QJsonObject{{QStringLiteral("netBarId"), 12345}});
        ASSERT_TRUE(center->start());
        // The trailing slash is needed, as file names are appended to the folder directly.
        folder = dir.path() + QStringLiteral("/CaptureImages/");
        QDir().mkpath(folder);
    }

    // The callbacks capture the fixture, so a transfer built from them must not outlive the test.
    // The center must be running before serverAddress is called, because the port is read at that
    // moment.
    PhotoTransferEnv env()
    {
        PhotoTransferEnv e;
        e.captureFolder = [this] { return folder; };
        e.serverAddress = [this] { return QStringLiteral("http://127.0.0.1:%1/").arg(center->port()); };
        e.netBarId = [] { return 12345; };
        e.domainId = [] { return 1; };
        // The upload thread may log while the test thread searches the lines, hence the lock here
        // and in logged().
        e.log = [this](const QString& line) {
            std::lock_guard lock(logMutex);
            logLines << line;
        };
        e.retryPause = std::chrono::milliseconds(1);
        // 65536 bytes: the 40000-byte photos of the download test fit, the one of 70 * 1024 =
        // 71680 does not.
        e.maxDownloadBytes = 64 * 1024;
        return e;
    }

    // Replaces an existing photo. A failed ASSERT leaves only this helper, and the calling test
    // goes on.
    void writePhoto(const QString& member, const QByteArray& bytes)
    {
        QFile f(folder + member + QStringLiteral(".jpg"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A missing file and an empty one both give an empty array.
    QByteArray readPhoto(const QString& member)
    {
        QFile f(folder + member + QStringLiteral(".jpg"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool logged(const QString& part)
    {
        std::lock_guard lock(logMutex);
        for (const QString& l : logLines)
            if (l.contains(part))
                return true;
        return false;
    }

    QTemporaryDir dir;
    QString folder;
    std::unique_ptr<nomi::sim::SimCenter> center;
    std::mutex logMutex;
    QStringList logLines;
};

// Runs the upload thread until `attempts` attempts were made.
struct AttemptLog {
    std::mutex m;
    std::condition_variable cv;
    QList<QPair<QString, bool>> attempts;
    bool waitFor(int count)
    {
        // The condition is checked before waiting, so attempts made earlier count. After 20
        // seconds without enough of them the result is false.
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(20), [&] { return attempts.size() >= count; });
    }
};

TEST_F(PhotoTransferTest, UploadSendsThePhotoAndEmptiesTheQueue)
{
    const QByteArray jpeg = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(50000, 'j');
    writePhoto(QStringLiteral("1001"), jpeg);
    CPhotoTransfer transfer(env());
    AttemptLog attempts;
    // Set before Start() so that the first attempt is recorded too.
    transfer.SetAttemptObserver([&](const QString& m, bool ok) {
        std::lock_guard lock(attempts.m);
        attempts.attempts.append({m, ok});
        attempts.cv.notify_all();
    });
    // Queued before the thread starts: waits for it.
    EXPECT_TRUE(transfer.QueuePhotoUpload(QStringLiteral("1001")));
    EXPECT_TRUE(transfer.QueuePhotoUpload(QStringLiteral("1001")));
    EXPECT_FALSE(transfer.QueuePhotoUpload(QStringLiteral("../../etc/passwd")));
    ASSERT_TRUE(transfer.Start());
    ASSERT_TRUE(attempts.waitFor(2));
    // The list is read without its lock below, so the upload thread has to be stopped first.
    transfer.Stop();
    EXPECT_TRUE(attempts.attempts[0].second);
    EXPECT_TRUE(attempts.attempts[1].second);
    EXPECT_EQ(center->photoUploads(), 2); // queued twice, uploaded twice
    EXPECT_EQ(center->photo(QStringLiteral("1001")), jpeg);
    EXPECT_TRUE(transfer.Queue().isEmpty());
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("temp_nomi.data")));
}

TEST_F(PhotoTransferTest, FailingPhotoIsGivenUpAfterThreeAttemptsAndTheNextGoesOn)
{
    writePhoto(QStringLiteral("2002"), QByteArray(1000, 'p'));
    CPhotoTransfer transfer(env());
    AttemptLog attempts;
    transfer.SetAttemptObserver([&](const QString& m, bool ok) {
        std::lock_guard lock(attempts.m);
        attempts.attempts.append({m, ok});
        attempts.cv.notify_all();
        // Attempts 1 to 3 belong to the missing file and 4 to 6 to the first 2002. Switching the
        // server back inside the observer puts the change between the sixth and seventh attempts;
        // from the test thread it would race with the seventh.
        if (attempts.attempts.size() == 6)
            center->setPhotoHttpStatus(200);
    });
    center->setPhotoHttpStatus(500);
    transfer.QueuePhotoUpload(QStringLiteral("missing")); // no file: fails at the temp file
    transfer.QueuePhotoUpload(QStringLiteral("2002"));    // server answers 500 three times
    transfer.QueuePhotoUpload(QStringLiteral("2002"));    // then the server is back
    ASSERT_TRUE(transfer.Start());
    // 3 for the missing file, 3 for the first 2002 and 1 for the second make 7.
    ASSERT_TRUE(attempts.waitFor(7));
    transfer.Stop();
    // The order also shows that an entry uses up its attempts before the next one starts.
    const QList<QPair<QString, bool>> expected = {
        {QStringLiteral("missing"), false}, {QStringLiteral("missing"), false}, {QStringLiteral("missing"), false},
        {QStringLiteral("2002"), false},    {QStringLiteral("2002"), false},    {QStringLiteral("2002"), false},
        {QStringLiteral("2002"), true}};
    EXPECT_EQ(attempts.attempts, expected);
    EXPECT_TRUE(logged(QStringLiteral("连续3次上传照片失败")));
    EXPECT_TRUE(logged(QStringLiteral("打开图片临时文件")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("2002.jpg"))); // the photo itself stays
    // Entries given up leave the queue just as uploaded ones do.
    EXPECT_TRUE(transfer.Queue().isEmpty());
}

TEST_F(PhotoTransferTest, DownloadWritesOnlyCompleteAnswers)
{
    const QByteArray good = QByteArray(40000, 'g'); // above the old 30720-byte cut
    // As long as the good photo but with other bytes, so only the content tells which one is on
    // disk.
    const QByteArray remote = QByteArray(40000, 'r');
    center->setPhoto(QStringLiteral("1001"), remote);
    CPhotoTransfer transfer(env());

    // The cut row delivers 30720 of 40000 announced bytes and must fail. Without a length there is
    // nothing to compare with, so the close of the connection counts as the end.
    struct Case {
        const char* name;
        int http;
        int cut;
        bool noLength;
        bool ok;
    } cases[] = {
        {"error page", 500, 0, false, false},
        {"cut under its length", 200, 30720, false, false},
        {"complete", 200, 0, false, true},
        {"no length, until close", 200, 0, true, true},
    };
    for (const Case& c : cases) {
        // Put back for each row, since a successful download replaces it.
        writePhoto(QStringLiteral("1001"), good);
        center->setPhotoHttpStatus(c.http);
        center->setPhotoCut(c.cut);
        center->setPhotoNoLength(c.noLength);
        EXPECT_EQ(transfer.DownloadPhoto(QStringLiteral("1001")), c.ok) << c.name;
        EXPECT_EQ(readPhoto(QStringLiteral("1001")), c.ok ? remote : good) << c.name;
        EXPECT_FALSE(QFile::exists(folder + QStringLiteral("temp_1001.data"))) << c.name;
    }
    // The last row leaves the length switched off; the checks below need normal answers.
    center->resetSwitches();

    // Unknown member: 404, nothing written.
    EXPECT_FALSE(transfer.DownloadPhoto(QStringLiteral("9999")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("9999.jpg")));
    // Larger than the limit: refused, not cut.
    center->setPhoto(QStringLiteral("big"), QByteArray(70 * 1024, 'b'));
    EXPECT_FALSE(transfer.DownloadPhoto(QStringLiteral("big")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("big.jpg")));
    // A member number that is not a file name never reaches the disk or the server.
    EXPECT_FALSE(transfer.DownloadPhoto(QStringLiteral("../x")));
    // Nobody listening.
    PhotoTransferEnv down = env();
    down.serverAddress = [] { return QStringLiteral("127.0.0.1:1"); };
    CPhotoTransfer unreachable(down);
    // The center does hold a photo for 1001, so the failure comes from the address alone.
    EXPECT_FALSE(unreachable.DownloadPhoto(QStringLiteral("1001")));
    // The copied environment keeps the fixture's log callback, so this transfer's lines arrive in
    // the same list.
    EXPECT_TRUE(logged(QStringLiteral("error: invalid socket")));
}
