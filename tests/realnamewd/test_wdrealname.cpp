// CWDRealName against the stand-ins of the Netshield libraries, the
// simulated center, the real database (WDSTATE) and an audit proxy of the
// test's own on 127.0.0.1.

#include "realnamefixture.h"

#include "core/db/nomidal.h"
#include "core/db/systemconfigitem.h"
#include "core/netbar/netbarconfig.h"
#include "platform/registry/keystore.h"
#include "platform/text/codepage.h"
#include "realname/wd/wdformats.h"
#include "realname/wd/wdrealname.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace realnametest;
using nomi::realname::CWDRealName;

namespace {

// The audit proxy: records every connection's bytes.
class TestProxy {
public:
    TestProxy()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0, so the system picks a free one and getsockname reads it back. Tests
        // running side by side can't collide on a fixed number.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 8);
        socklen_t length = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length);
        m_port = ntohs(a.sin_port);
        // Started last, in the body: by then the socket listens, and the mutex, condition and list
        // declared after m_thread are constructed.
        m_thread = std::thread([this] { run(); });
    }
    // On Linux the shutdown makes a blocked accept fail, which ends run(). Without it the join
    // would wait forever.
    ~TestProxy()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    quint16 port() const { return m_port; }
    // A snapshot that doesn't wait. It proves that nothing was sent only after WaitForUploads has
    // returned.
    QList<QByteArray> packets()
    {
        std::lock_guard lock(m_mutex);
        return m_packets;
    }
    // Waits until `count` connections have ended (the sender closes first).
    QList<QByteArray> waitForPackets(int count)
    {
        std::unique_lock lock(m_mutex);
        // After 20 seconds it gives up and returns what has come, so callers must check the size.
        // The count runs from the proxy's start, not from the last call.
        m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_packets.size() >= count; });
        return m_packets;
    }

private:
    // Serves one connection at a time, so m_packets keeps the order in which they were accepted. A
    // sender that never closes would hold up the ones behind it.
    void run()
    {
        for (;;) {
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                return;
            QByteArray data;
            char buffer[8192];
            for (;;) {
                const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
                // Zero is the sender's orderly close, below zero an error. Both end the packet,
                // and what has arrived so far is kept.
                if (n <= 0)
                    break;
                data.append(buffer, n);
            }
            ::close(c);
            // Taken only once the connection is read to its end, so packets() never waits for the
            // network.
            std::lock_guard lock(m_mutex);
            m_packets << data;
            m_changed.notify_all();
        }
    }
    int m_fd = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QList<QByteArray> m_packets;
};

// A port nothing listens on.
quint16 closedPort()
{
    // Bound but never made to listen, then closed: the system names a port that was free a moment
    // ago, and a connect to it is refused. Nothing reserves it afterwards.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Uses the same offsets as the record test of the formats. Texts go in as ANSI bytes without
// terminators, so each must be shorter than the gap to the next offset for a zero to remain.
QByteArray identityRecord(const QString& name, const QString& idNumber, const QString& sex)
{
    QByteArray record(nomi::realname::wd::kRecordSize, '\0');
    auto put = [&](int offset, const QString& text) {
        const QByteArray bytes = nomi::platform::toAnsi(text);
        std::memcpy(record.data() + offset, bytes.constData(), size_t(bytes.size()));
    };
    put(0, name);
    put(40, sex);
    put(50, QStringLiteral("汉"));
    put(120, QStringLiteral("北京市"));
    put(320, idNumber);
    put(360, QStringLiteral("公安局"));
    return record;
}

// A real, if tiny, bitmap: the upload has to decode it and turn it into a JPEG, which arbitrary
// bytes would not survive.
QByteArray bitmap()
{
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

// Replaces the outer edges of CWDRealName (log, camera, message boxes, proxy port) and gives each
// test its own library folder. The tests create the object themselves, after SetUp, because its
// constructor already loads the libraries and shows the boxes for missing ones.
class WdRealName : public RealNameTest {
protected:
    void SetUp() override
    {
        RealNameTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that function, so it has
        // to be asked for here before its members are used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The worker thread logs too.
        auto e = nomi::realname::realNameEdges();
        e.log = [this](const QString& text) {
            std::lock_guard lock(m_logMutex);
            m_log << text;
        };
        nomi::realname::setRealNameEdges(e);
        // This entry stands for the running management program. Tests that need it stopped take it
        // out again.
        m_programs->mutexes.insert(nomi::realname::kNetshieldMutex);

        m_folder = m_dir.filePath(QStringLiteral("bar/Drv/IDReader"));
        ASSERT_TRUE(QDir().mkpath(m_folder));
        // Each test gets copies at a path of its own, so the loader gives it a fresh instance and
        // no counters or scan answers carry over from another test.
        ASSERT_TRUE(QFile::copy(QStringLiteral(STANDIN_IDREADER), m_folder + QStringLiteral("/libIDReader.so")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(STANDIN_IDRSUCORE), m_folder + QStringLiteral("/libIDRSUCore.so")));
        // Maps to bar/Drv/IDReader, the folder just filled: the program's name is cut off and
        // Drv/IDReader put in its place.
        writeMyName(m_dir.filePath(QStringLiteral("bar/Upgrade.exe")));
        // The reader test expects this 3 to arrive at the library as its port.
        nomi::platform::KeyStore().writeDword(nomi::platform::RegistryRoot::CurrentUser,
                                              QStringLiteral("SOFTWARE\\Netshield5\\IDReader"),
                                              QStringLiteral("OpenPort"), 3);

        // With 2 a scan uploads its pictures; with 1 the upload is skipped and only logged.
        m_netBar->ParseRealNameOptions(QStringLiteral("gintsfreg=2"));
        m_netBar->SetAuditProxyAddr(QStringLiteral("127.0.0.1"));
        nomi::realname::WdEdges wd;
        wd.proxyPort = m_proxy.port();
        wd.connectTimeout = std::chrono::milliseconds(3000);
        wd.messageBox = [this](const QString& text) { m_boxes << text; };
        wd.uploadFailed = [this](const QString& text) { m_notices << text; };
        // Runs off the test's thread, as a scan returns while the camera is still held. It counts
        // the shot and wakes the test, then stays here until m_holdCamera is false.
        wd.shootPicture = [this](int device, const QString& path, std::chrono::milliseconds) {
            {
                std::unique_lock lock(m_cameraMutex);
                ++m_shots;
                m_cameraChanged.notify_all();
                // Waiting releases m_cameraMutex, so the test can take it to clear the flag. The
                // flag is false by default and the wait then ends at once.
                m_cameraChanged.wait(lock, [this] { return !m_holdCamera; });
            }
            m_device = device;
            QFile file(path);
            // A short write counts as a failed shot too.
            return file.open(QIODevice::WriteOnly) && file.write(m_personPhoto) == m_personPhoto.size();
        };
        wd.readSystemConfig = [this](CSystemConfigItem& item) { return m_dal->GetSystemConfig(item); };
        nomi::realname::setWdEdges(wd);
    }
    void TearDown() override
    {
        // The lambdas capture this fixture, so they are taken out before anything they use is torn
        // down.
        nomi::realname::setWdEdges({});
        RealNameTest::TearDown();
    }

    // Call it before creating a CWDRealName: the constructor looks for the libraries in the folder
    // this path leads to.
    void writeMyName(const QString& path)
    {
        nomi::platform::KeyStore().writeString(nomi::platform::RegistryRoot::LocalMachine,
                                               QStringLiteral("SOFTWARE\\BARNAME"), QStringLiteral("MyName"), path);
    }

    // The stand-in scanner's next answers (its instance in this test's folder).
    void setScan(const QByteArray& record, int result = 1)
    {
        // Opening a path that is already loaded returns the same instance, so the answers set here
        // are those the object under test will get.
        void* lib = dlopen(QFile::encodeName(m_folder + QStringLiteral("/libIDRSUCore.so")).constData(), RTLD_NOW);
        ASSERT_NE(lib, nullptr);
        auto set = reinterpret_cast<void (*)(const char*, int, const char*, int, int)>(dlsym(lib, "NetshieldScanner_Set"));
        const QByteArray image = bitmap();
        set(record.constData(), int(record.size()), image.constData(), int(image.size()), result);
        // Drops only this function's reference. The CWDRealName must exist before setScan is
        // called: with no other user the library could be unloaded here and forget the answers.
        dlclose(lib);
    }

    void writeWdState(int value1, const QString& text)
    {
        CSystemConfigItem item;
        item.SetKeyString(QStringLiteral("WDSTATE"));
        // Tells whether the row is there, which decides between update and insert. The lookup
        // works on the same item, so the key is set again before writing.
        const bool exists = m_dal->GetSystemConfig(item);
        item.SetKeyString(QStringLiteral("WDSTATE"));
        item.SetKeyName(QStringLiteral("WDSTATE"));
        item.SetKeyValue1(value1);
        item.SetKeyValue3(text);
        if (exists)
            ASSERT_TRUE(m_dal->SetSystemConfig(item, 0));
        else
            ASSERT_TRUE(m_dal->AddSystemConfig(item));
    }

    // Returns a copy made under the lock, since the upload's worker may be adding lines meanwhile.
    QStringList log()
    {
        std::lock_guard lock(m_logMutex);
        return m_log;
    }
    int count(const QString& line) { return int(log().count(line)); }

    QStringList tempLeftovers() const
    {
        // A folder that doesn't exist lists as empty too, so this shows that nothing was left, not
        // that something was written.
        return QDir(m_dir.filePath(QStringLiteral("NomiTemp"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    }

    TestProxy m_proxy;
    QString m_folder;
    QStringList m_boxes, m_notices;
    std::mutex m_logMutex;
    std::mutex m_cameraMutex;
    std::condition_variable m_cameraChanged;
    // m_holdCamera and m_shots are guarded by m_cameraMutex and announced through m_cameraChanged;
    // m_device is written outside that lock and is atomic instead.
    bool m_holdCamera = false;
    int m_shots = 0;
    std::atomic<int> m_device{-1};
    // 1000 is above 255, so the packet's length field needs more than its low byte.
    QByteArray m_personPhoto = QByteArray(1000, '\x5a');
};

const QString kReaderBox = QStringLiteral("加载网盾刷卡器动态库(IDReader.dll)失败，无法刷卡！");
const QString kScannerBox = QStringLiteral("加载网盾扫描仪动态库(IDRSUCore.dll)失败，无法扫描！");
const QString kNotRunning = QStringLiteral("网盾消息：请选运行“网吧综合管理系统”！");
const QString kPerson = QStringLiteral("110101199001014323");

} // namespace

TEST_F(WdRealName, TheTypeTableHasNetshieldForFive)
{
    auto impl = nomi::realname::CreateRealNameImplementation(5);
    // CreateRealNameImplementation returns the base type; the cast proves which class the table
    // made for 5.
    ASSERT_NE(dynamic_cast<CWDRealName*>(impl.get()), nullptr);
    EXPECT_TRUE(impl->IsScanRequired());
}

TEST_F(WdRealName, LoadsTheLibrariesFromTheMappedFolderAndOpensTheReader)
{
    CWDRealName wd;
    EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join(u'|').toStdString();
    EXPECT_EQ(wd.LibraryFolder(), m_folder);
    EXPECT_TRUE(wd.ReaderLoaded());
    EXPECT_TRUE(wd.ScannerLoaded());
    EXPECT_TRUE(wd.IsScanEnabled());
    ASSERT_TRUE(wd.Open());
    // The same path gives the instance the object has loaded, so the counters read below are the
    // ones its constructor and Open() caused.
    void* lib = dlopen(QFile::encodeName(m_folder + QStringLiteral("/libIDReader.so")).constData(), RTLD_NOW);
    ASSERT_NE(lib, nullptr);
    int inits = 0, port = 0, eventCalls = 0;
    unsigned window = 0;
    reinterpret_cast<void (*)(int*, int*, unsigned*, int*)>(dlsym(lib, "NetshieldReader_State"))(&inits, &port, &window,
                                                                                               &eventCalls);
    dlclose(lib);
    EXPECT_EQ(inits, 1);
    // The OpenPort value that SetUp wrote into the registry.
    EXPECT_EQ(port, 3);
    EXPECT_EQ(window, 77u);
    EXPECT_EQ(eventCalls, 1);
    EXPECT_TRUE(log().contains(QStringLiteral("m_pfnIDRSUCoreInit returm 1")));
}

TEST_F(WdRealName, MissingLibrariesShowTwoBoxesAndTheRestWorks)
{
    const struct {
        QString myName;
        const char* why;
    } cases[] = {
        {m_dir.filePath(QStringLiteral("elsewhere/Upgrade.exe")), "no libraries there"},
        {QStringLiteral("bar/Upgrade.exe"), "a relative folder is never searched"},
    };
    for (const auto& c : cases) {
        // Cleared before the object is created, because the boxes come from its constructor: first
        // the reader's, then the scanner's.
        m_boxes.clear();
        writeMyName(c.myName);
        CWDRealName wd;
        EXPECT_EQ(m_boxes, (QStringList{kReaderBox, kScannerBox})) << c.why;
        EXPECT_FALSE(wd.IsScanEnabled());
        // Without the reader's library Open() still succeeds, so the rest of the program can go
        // on; only scanning fails, with a log line. AllowRegister() needs no library either, just
        // the program's mutex from SetUp.
        EXPECT_TRUE(wd.Open());
        CIdentityInfo out;
        EXPECT_FALSE(wd.ScanIdentity(2, &out, true));
        EXPECT_TRUE(log().contains(QStringLiteral("The m_pfnGetInfoSecondType is Null!")));
        EXPECT_TRUE(wd.AllowRegister());
        EXPECT_TRUE(wd.Close());
    }
}

TEST_F(WdRealName, NetshieldStateFromTheDatabase)
{
    CWDRealName wd;
    // No WDSTATE row exists yet. A failed read is logged and doesn't count as a demand to stop.
    EXPECT_TRUE(wd.CheckAlive());
    EXPECT_TRUE(log().contains(QStringLiteral("Read WDSTATE Error!")));

    writeWdState(3, QStringLiteral("请更新"));
    // The first call finds a new state and shows its text. The second reads the same 3 again, logs
    // that nothing changed and shows no second box.
    EXPECT_TRUE(wd.CheckAlive());
    EXPECT_TRUE(wd.CheckAlive());
    EXPECT_EQ(m_boxes, QStringList{QStringLiteral("网盾消息：请更新")});
    EXPECT_TRUE(log().contains(QStringLiteral("WDState no change: m_nWDState-3, KeyValue1-3")));

    writeWdState(1, QStringLiteral("停止开户"));
    wd.ReadWDState();
    // A stored 0 doesn't replace the state held in the object: the 1 read before it stays and goes
    // on blocking registration.
    writeWdState(0, QString());
    wd.ReadWDState();
    EXPECT_EQ(wd.WDState(), 1) << "0 is no news";
    EXPECT_FALSE(wd.AllowRegister());
    EXPECT_EQ(m_boxes.last(), QStringLiteral("网盾消息：当前不允许开户！"));

    writeWdState(7, QStringLiteral("x"));
    // Counted beforehand because the earlier steps have left boxes of their own.
    const int boxes = int(m_boxes.size());
    wd.ReadWDState();
    EXPECT_EQ(m_boxes.size(), boxes) << "states above 3 are only logged";

    // State 2: the main frame is told to close the program in order.
    writeWdState(2, QStringLiteral("退出"));
    EXPECT_FALSE(wd.CheckAlive());
    EXPECT_TRUE(log().contains(QStringLiteral("网盾要求退出！")));
    EXPECT_TRUE(wd.Close());
}

TEST_F(WdRealName, RegisterAndActivationNeedTheManagementProgramAndAnOpenState)
{
    // State 4 writes no row and skips the read, so it tests the state a new object starts with.
    // State 3 carries a message but blocks nothing.
    const struct {
        bool running;
        int state;
        bool allowed;
    } cases[] = {{true, 4, true}, {true, 1, false}, {false, 4, false}, {false, 1, false}, {true, 3, true}};
    for (const auto& c : cases) {
        if (c.running)
            m_programs->mutexes.insert(nomi::realname::kNetshieldMutex);
        else
            m_programs->mutexes.erase(nomi::realname::kNetshieldMutex);
        CWDRealName wd;
        if (c.state != 4) {
            writeWdState(c.state, QStringLiteral("s"));
            wd.ReadWDState();
        }
        // Reading a state can show its own box, as 3 does, so only those of the two Allow calls
        // are left to compare.
        m_boxes.clear();
        EXPECT_EQ(wd.AllowRegister(), c.allowed) << c.running << c.state;
        EXPECT_EQ(wd.AllowActivation(), c.allowed) << c.running << c.state;
        // The missing program is reported first: with state 1 as well, both boxes still say that
        // it isn't running.
        if (!c.running) {
            EXPECT_EQ(m_boxes, (QStringList{kNotRunning, kNotRunning}));
        } else if (c.state == 1) {
            EXPECT_EQ(m_boxes, (QStringList{QStringLiteral("网盾消息：当前不允许开户！"),
                                            QStringLiteral("网盾消息：当前不允许激活上机！")}));
        }
    }
}

TEST_F(WdRealName, ScanKindsFillTheIdentity)
{
    // Other documents fill no record: the cashier types the person in.
    const struct {
        // Kind 1 gives type 11, kinds 2 and 3 give 12, and the others give 99 with the fields open
        // for typing.
        int kind;
        int idType;
        int editable;
    } cases[] = {{1, 11, 0}, {2, 12, 0}, {3, 12, 0}, {4, 99, 1}, {7, 99, 1}};
    CWDRealName wd;
    for (const auto& c : cases) {
        // The scanner holds a full record for every kind, so the empty name for 4 and 7 shows that
        // CWDRealName ignores it.
        setScan(identityRecord(QStringLiteral("李四"), kPerson, QStringLiteral("女")));
        CIdentityInfo out;
        ASSERT_TRUE(wd.ScanIdentity(c.kind, &out, true)) << c.kind;
        EXPECT_EQ(out.m_nIdType, c.idType);
        EXPECT_EQ(out.m_bEditable, c.editable);
        EXPECT_EQ(out.m_nKind, 2);
        const bool filled = c.idType != 99;
        // Expected for 4 and 7 too, where no record is read, so here it says nothing about the
        // scanned text.
        EXPECT_EQ(out.m_nSex, 1);
        EXPECT_EQ(out.GetName(), filled ? QStringLiteral("李四") : QString());
        EXPECT_EQ(out.GetSerialNum(), filled ? kPerson : QString());
        // The object keeps the last scan itself, equal to what the caller gets;
        // CompareMemberInfo() later works without being handed an identity.
        EXPECT_EQ(wd.Identity().GetName(), out.GetName());
        EXPECT_EQ(wd.Identity().m_nIdType, c.idType);
    }
    setScan(QByteArray(), 0);
    CIdentityInfo out;
    EXPECT_FALSE(wd.ScanIdentity(2, &out, true));
    EXPECT_TRUE(log().contains(QStringLiteral("WD scan failed!")));

    m_programs->mutexes.clear();
    EXPECT_FALSE(wd.ScanIdentity(2, &out, true));
    // The scanner is still set to fail, so the false above would come anyway. This box shows that
    // the missing program was the reason.
    EXPECT_EQ(m_boxes.last(), kNotRunning);
}

TEST_F(WdRealName, AScanUploadsTheDocumentAndThePersonPhoto)
{
    CWDRealName wd;
    setScan(identityRecord(QStringLiteral("张三"), kPerson, QStringLiteral("男")));
    CIdentityInfo out;
    // The last argument is the quiet flag: false lets the scan start an upload, which goes on
    // after the call has returned.
    ASSERT_TRUE(wd.ScanIdentity(2, &out, false));
    wd.WaitForUploads();
    // WaitForUploads covers the sending side only. The proxy's thread may still be reading, so its
    // list is waited for separately.
    const QList<QByteArray> packets = m_proxy.waitForPackets(2);
    ASSERT_EQ(packets.size(), 2) << log().join(u'\n').toStdString();

    // The part both packets share. Byte 3, the picture's kind, and the length at 105 are filled in
    // for each packet below.
    QByteArray header(109, '\0');
    header[0] = 1;
    header[1] = char(0x57);
    header[2] = char(0xF0);
    header[22] = 12;
    std::memcpy(header.data() + 23, "110101199001014323", 18);
    std::memcpy(header.data() + 54, "\xd5\xc5\xc8\xfd", 4);
    for (const QByteArray& p : packets)
        ASSERT_EQ(p.size(), 61549);
    // The document: a JPEG of the scanned image.
    QByteArray document = header;
    document[3] = 8;
    // Stops before the length at 105, because the JPEG's size isn't known beforehand.
    EXPECT_EQ(packets[0].left(105), document.left(105));
    // Put together low byte first. The casts to quint8 keep bytes from 0x80 up from turning
    // negative and spoiling the sum.
    const quint32 length = quint8(packets[0][105]) | quint8(packets[0][106]) << 8 | quint8(packets[0][107]) << 16;
    const QByteArray jpeg = packets[0].mid(109, int(length));
    EXPECT_TRUE(jpeg.startsWith("\xff\xd8"));
    EXPECT_FALSE(QImage::fromData(jpeg, "JPG").isNull());
    // Behind the JPEG the area is zero up to 61440, as in the hand-made packet.
    EXPECT_EQ(packets[0].mid(109 + int(length)), QByteArray(61440 - int(length), '\0'));
    // The person: byte for byte.
    QByteArray person = header;
    person[3] = 7;
    // 1000 is 0x3E8: 0xE8 goes to 105 and 0x03 to 106.
    person[105] = char(1000 & 0xff);
    person[106] = char(1000 >> 8);
    person += m_personPhoto + QByteArray(61440 - 1000, '\0');
    EXPECT_EQ(packets[1], person);

    EXPECT_TRUE(m_notices.isEmpty());
    EXPECT_TRUE(tempLeftovers().isEmpty()) << tempLeftovers().join(u' ').toStdString();
    // The scanned image in the library folder has to go as well once the upload has ended.
    EXPECT_FALSE(QFile::exists(m_folder + QStringLiteral("/21.bmp")));
}

TEST_F(WdRealName, NoUploadForOtherDocumentsQuietScansOrWithoutTheOption)
{
    CWDRealName wd;
    setScan(identityRecord(QStringLiteral("张三"), kPerson, QStringLiteral("男")));
    CIdentityInfo out;
    // Three scans, each with one reason against an upload: a kind other than 1 to 3, the quiet
    // flag, and the option set to 1.
    ASSERT_TRUE(wd.ScanIdentity(4, &out, false));
    ASSERT_TRUE(wd.ScanIdentity(2, &out, true));
    m_netBar->ParseRealNameOptions(QStringLiteral("gintsfreg=1"));
    ASSERT_TRUE(wd.ScanIdentity(2, &out, false));
    EXPECT_TRUE(log().contains(QStringLiteral("中心设置不用上传图片！")));
    EXPECT_FALSE(wd.UploadIdentityPhoto(1, &out, false));
    // Lets any upload that was started run to its end; without this the empty list could simply be
    // too early.
    wd.WaitForUploads();
    EXPECT_TRUE(m_proxy.packets().isEmpty());
}

TEST_F(WdRealName, PersonPhotoSizeLimit)
{
    // 61439 bytes still fit. With 61440 the person's packet is dropped, but the document's is sent
    // all the same.
    const struct {
        int size;
        int packets;
    } cases[] = {{61439, 2}, {61440, 1}};
    for (const auto& c : cases) {
        m_personPhoto = QByteArray(c.size, 'p');
        m_notices.clear();
        CWDRealName wd;
        // The proxy lives through both rounds and keeps its packets, so the second round counts
        // from here.
        const int before = int(m_proxy.packets().size());
        setScan(identityRecord(QStringLiteral("张三"), kPerson, QStringLiteral("男")));
        CIdentityInfo out;
        ASSERT_TRUE(wd.ScanIdentity(1, &out, false));
        wd.WaitForUploads();
        EXPECT_EQ(m_proxy.waitForPackets(before + c.packets).size() - before, c.packets) << c.size;
        if (c.packets == 2) {
            // The largest photo leaves exactly one zero byte of the 61440.
            EXPECT_EQ(m_proxy.packets().last().mid(109), QByteArray(61439, 'p') + QByteArray(1, '\0'));
        } else {
            EXPECT_TRUE(log().contains(QStringLiteral("The image file is too large!")));
            // The notice may arrive after WaitForUploads has returned, so it is waited for.
            EXPECT_TRUE(waitFor([&] { return !m_notices.isEmpty(); }));
        }
        EXPECT_TRUE(tempLeftovers().isEmpty());
    }
}

TEST_F(WdRealName, ProxyDownTellsTheCashierAndLeavesNoFiles)
{
    // Starts from the edges SetUp installed, so only the port differs.
    auto wdEdges = nomi::realname::wdEdges();
    wdEdges.proxyPort = closedPort();
    nomi::realname::setWdEdges(wdEdges);
    CWDRealName wd;
    setScan(identityRecord(QStringLiteral("张三"), kPerson, QStringLiteral("男")));
    CIdentityInfo out;
    ASSERT_TRUE(wd.ScanIdentity(2, &out, false));
    wd.WaitForUploads();
    EXPECT_TRUE(waitFor([&] { return m_notices.size() == 1; }));
    EXPECT_TRUE(log().contains(QStringLiteral("Can't connect to 127.0.0.1(%1)!").arg(wdEdges.proxyPort)));
    EXPECT_TRUE(tempLeftovers().isEmpty());
    // A failed connection must clean up like a successful upload: neither temporary files nor the
    // scanned bitmap remain.
    EXPECT_FALSE(QFile::exists(m_folder + QStringLiteral("/21.bmp")));
}

TEST_F(WdRealName, ASecondScanDuringAnUploadKeepsTheFirstIdentity)
{
    CWDRealName wd;
    {
        // Set before the scan, so the first upload is sure to stop at the camera.
        std::lock_guard lock(m_cameraMutex);
        m_holdCamera = true;
    }
    setScan(identityRecord(QStringLiteral("张三"), kPerson, QStringLiteral("男")));
    CIdentityInfo first;
    ASSERT_TRUE(wd.ScanIdentity(2, &first, false));
    {
        std::unique_lock lock(m_cameraMutex);
        // Proves that the first upload has reached the camera and is still under way when the
        // second scan begins.
        m_cameraChanged.wait(lock, [this] { return m_shots == 1; });
    }
    setScan(identityRecord(QStringLiteral("王五"), QStringLiteral("220101198001010011"), QStringLiteral("男")));
    CIdentityInfo second;
    // Another number and another kind, 11 instead of 12, so a packet built from the wrong identity
    // would show in both fields.
    ASSERT_TRUE(wd.ScanIdentity(1, &second, false));
    {
        std::lock_guard lock(m_cameraMutex);
        m_holdCamera = false;
    }
    m_cameraChanged.notify_all();
    wd.WaitForUploads();
    const QList<QByteArray> packets = m_proxy.waitForPackets(4);
    ASSERT_EQ(packets.size(), 4);
    // The uploads keep the order of the scans: the first two packets carry the first identity
    // although the second scan came before they were finished.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(packets[i].mid(23, 18), QByteArray("110101199001014323"));
        EXPECT_EQ(packets[i][22], char(12));
    }
    for (int i = 2; i < 4; ++i) {
        EXPECT_EQ(packets[i].mid(23, 18), QByteArray("220101198001010011"));
        EXPECT_EQ(packets[i][22], char(11));
    }
}

TEST_F(WdRealName, SwipedAccountsOpenTheMemberDialogs)
{
    CWDRealName wd;
    // 100 bytes: only the first 39 count (the card number and blanks).
    QByteArray swipe = QByteArray(kCardNumber) + QByteArray(39 - 13, ' ') + QByteArray(61, 'x');
    ASSERT_EQ(swipe.size(), 100);
    EXPECT_EQ(wd.OnRealNameMsg(0, swipe.constData(), int(swipe.size())), 0);
    EXPECT_TRUE(m_dialogs->opened.isEmpty()) << "the dialog opens after the message is answered";
    ASSERT_TRUE(waitFor([&] { return !m_dialogs->opened.isEmpty(); }));
    EXPECT_EQ(m_dialogs->opened, QStringList{QStringLiteral("162:") + QLatin1String(kCardNumber)});

    m_dialogs->opened.clear();
    const QByteArray blank(20, ' ');
    wd.OnRealNameMsg(0, blank.constData(), int(blank.size()));
    EXPECT_TRUE(m_dialogs->opened.isEmpty());
    wd.OnRealNameMsg(1, kUnknownCard, 13);
    // Gives a dialog that was wrongly queued the chance to open; without it the check below would
    // pass in any case.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_dialogs->opened.isEmpty()) << "blank, or not type 0: no swipe";

    wd.OnRealNameMsg(0, kUnknownCard, 13);
    ASSERT_TRUE(waitFor([&] { return m_dialogs->registered.size() == 1; }));
    // An unknown card goes to registration with its number as both serial and ID number and a
    // fixed name. Kind 1 marks a swipe, where a scan gives 2.
    const CIdentityInfo& person = m_dialogs->registered.first();
    EXPECT_EQ(person.GetSerialNum(), QLatin1String(kUnknownCard));
    EXPECT_EQ(person.GetIdNumber(), QLatin1String(kUnknownCard));
    EXPECT_EQ(person.GetName(), QStringLiteral("网吧用户"));
    EXPECT_EQ(person.m_nIdType, 99);
    EXPECT_EQ(person.m_nKind, 1);
}

TEST_F(WdRealName, ComparisonCorrectsTheIdTypeAndAnswersByTheStatus)
{
    CWDRealName wd;
    setScan(identityRecord(QStringLiteral("卡会员"), QLatin1String(kCardNumber), QStringLiteral("男")));
    CIdentityInfo out;
    // The comparison needs the scanned identity, here with type 12, and the member and balance
    // from the center, so these three steps come first.
    ASSERT_TRUE(wd.ScanIdentity(2, &out, true));
    ASSERT_TRUE(wd.QueryMemberByIdNumber(QLatin1String(kCardNumber)));
    ASSERT_TRUE(wd.QueryBalance());
    EXPECT_FALSE(wd.CompareMemberInfo()) << "option off";
    // With the option off the answer is false before any request leaves.
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("IDModifyMemberNew")), 0);

    m_netBar->ParseRealNameOptions(QStringLiteral("gintnomodifymember=1"));
    // Status 5 holds for one request only: the first comparison is refused, the second goes
    // through, which makes two requests in all.
    m_sim->setStatus(QStringLiteral("IDModifyMemberNew"), 5, 1);
    EXPECT_FALSE(wd.CompareMemberInfo()) << "refused";
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("IDModifyMemberNew")), 1);
    const QStringList lines = log();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const QString& l) { return l.startsWith(QStringLiteral("ModifyMemberNew failed: status 5")); }))
        << log().join(u'\n').toStdString();
    EXPECT_TRUE(wd.CompareMemberInfo());
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("IDModifyMemberNew")), 2);
    EXPECT_TRUE(m_dialogs->opened.isEmpty()) << "no comparison dialog for this vendor";
}

TEST_F(WdRealName, ScanAndProcessOpensTheDialogsAndUploadsForAKnownMember)
{
    CWDRealName wd;
    // Unknown person: the open-account dialog, no upload from the quiet scan.
    setScan(identityRecord(QStringLiteral("张三"), QStringLiteral("220101198001010011"), QStringLiteral("男")));
    ASSERT_TRUE(wd.ScanAndProcess(2));
    ASSERT_EQ(m_dialogs->registered.size(), 1);
    EXPECT_EQ(m_dialogs->registered.first().GetName(), QStringLiteral("张三"));
    EXPECT_EQ(m_dialogs->registered.first().m_nIdType, 12);
    // Waits first, so the empty list means that no upload was started rather than one not yet
    // finished.
    wd.WaitForUploads();
    EXPECT_TRUE(m_proxy.packets().isEmpty());

    // Known member: the member dialog and one upload of two packets.
    setScan(identityRecord(QStringLiteral("卡会员"), QLatin1String(kCardNumber), QStringLiteral("男")));
    ASSERT_TRUE(wd.ScanAndProcess(2));
    // Asks only whether the member dialog is among those opened, since the list also covers the
    // scan before.
    EXPECT_TRUE(m_dialogs->opened.contains(QStringLiteral("162:") + QLatin1String(kCardNumber)))
        << m_dialogs->opened.join(u',').toStdString();
    wd.WaitForUploads();
    const QList<QByteArray> packets = m_proxy.waitForPackets(2);
    ASSERT_EQ(packets.size(), 2);
    // The card number was scanned as the ID number, so its 13 characters start at byte 23.
    EXPECT_EQ(packets[0].mid(23, 13), QByteArray(kCardNumber));

    setScan(QByteArray(), 0);
    EXPECT_FALSE(wd.ScanAndProcess(2));
}
