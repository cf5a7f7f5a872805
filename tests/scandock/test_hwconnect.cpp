// CScan4 against the stand-in HWConnect program: commands by window title,
// the two events, the result file, and ending only the program it started.

#include "devices/scandock/scan4.h"
#include "platform/process/process.h"
#include "platform/sysobj/objectname.h"
#include "sim/scandock/hwconnectsim.h"
#include "tests/scandock/fakeenvironment.h"
#include "tests/scandock/scandockcopy.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace scandocktest;
using namespace nomi::scandock;

namespace {

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "scandock_drivers";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

class HwConnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        // A link keeps the program beside its libraries.
        ASSERT_EQ(symlink(staged("HWConnect").c_str(), folder.path("HWConnect").c_str()), 0);
        ASSERT_TRUE(ready.create(QString::fromLatin1(nomi::sim::scandock::kHwConnectReadyEvent), true, false));
        ready.reset();
    }

    ScanPlace place() {
        ScanPlace p;
        p.folder = QString::fromStdString(folder.dir);
        p.iniPath = p.folder + QStringLiteral("/Scandock.ini");
        p.environment = &env;
        return p;
    }

    // The program is up (with its window, unless told to show none).
    bool programReady() { return ready.wait(30000); }

    CaseFolder folder{"", {}};
    NoWaitEnvironment env;
    nomi::platform::NamedEvent ready;
};

} // namespace

TEST_F(HwConnectTest, ScansAndRecognisesThroughTheProgramAndNeverReadsAStaleResult) {
    folder.write("scandock-sim.json", R"({"record": {"name": "王五", "number": "110101199001011234",
        "signDate": "2012.03.04-2032.03.04"}})");
    CScan4 scanner(place());
    ScanIdentityRecord record{};
    EXPECT_EQ(scanner.ScanImage(11, folder.path("img.jpg").c_str()), 3u);
    EXPECT_EQ(scanner.RecogniseImage(11, &record, ""), 3u);
    ASSERT_EQ(scanner.OpenDevice(), 1u);
    EXPECT_EQ(env.pauses, std::vector<int>{500});
    ASSERT_TRUE(programReady());
    EXPECT_EQ(scanner.OpenDevice(), 0u);

    ASSERT_EQ(scanner.ScanImage(11, folder.path("img.jpg").c_str()), 1u);
    EXPECT_TRUE(isJpeg(folder.path("img.jpg")));
    const std::string calls = folder.calls();
    EXPECT_NE(calls.find("HWConnect 17 " + folder.path("img.jpg")), std::string::npos);
    EXPECT_NE(calls.find("HWConnect 18 11"), std::string::npos);
    EXPECT_EQ(env.pauses, (std::vector<int>{500, 100, 4000}));
    ASSERT_EQ(scanner.RecogniseImage(11, &record, ""), 1u);
    EXPECT_EQ(field(record.name, 20), gbk("王五"));
    EXPECT_EQ(field(record.number, 40), "110101199001011234");
    EXPECT_EQ(field(record.validFrom, 10), "2012.03.04");
    EXPECT_EQ(field(record.validTo, 30), "2012.03.04-2032.03.04");
    EXPECT_EQ(field(record.authority, 40), "");
    // The person's data went through a folder of this user's alone, and is
    // gone from it once read; the library's folder holds none of it.
    const std::string results = nomi::platform::privateRuntimeFolder("scandock");
    ASSERT_FALSE(results.empty());
    struct stat st {};
    ASSERT_EQ(::stat(results.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(results + "/HWConnect.INI")));
    EXPECT_FALSE(folder.exists("HWConnect.INI"));

    // The program stops answering: the next person's scan fails and the
    // previous person's fields are gone from the result file.
    folder.write("scandock-sim.json", R"({"hwconnect": "silent"})");
    ScanIdentityRecord next{};
    EXPECT_EQ(scanner.ScanImage(10, folder.path("img2.jpg").c_str()), 0u);
    EXPECT_EQ(scanner.RecogniseImage(10, &next, ""), 0u);
    EXPECT_EQ(field(next.number, 40), "");
    QFile result(QString::fromStdString(results + "/HWConnect.INI"));
    EXPECT_TRUE(!result.open(QIODevice::ReadOnly) || !result.readAll().contains("110101199001011234"));
    EXPECT_EQ(env.waits.back(), 20000);

    const pid_t program = scanner.programId();
    EXPECT_TRUE(nomi::platform::isChildRunning(program));
    EXPECT_EQ(scanner.CloseDevice(), 1u);
    EXPECT_FALSE(nomi::platform::isChildRunning(program));
    EXPECT_EQ(scanner.ScanImage(11, folder.path("img.jpg").c_str()), 3u);
}

TEST_F(HwConnectTest, WithoutTheProgramsWindowAScanFails) {
    folder.write("scandock-sim.json", R"({"hwconnect": "nowindow"})");
    CScan4 scanner(place());
    ASSERT_EQ(scanner.OpenDevice(), 1u);
    ASSERT_TRUE(programReady());
    EXPECT_EQ(scanner.ScanImage(11, folder.path("img.jpg").c_str()), 0u);
    EXPECT_FALSE(folder.exists("img.jpg"));
    EXPECT_EQ(scanner.ScanImage(11, ("/" + std::string(259, 'p')).c_str()), 5u);
    EXPECT_EQ(scanner.CloseDevice(), 1u);
}

TEST_F(HwConnectTest, CloseEndsOnlyTheProgramItStarted) {
    // Another process's window holds the title: here, this test program's.
    nomi::sim::scandock::HwConnectStandIn other(QString::fromStdString(folder.dir));
    ASSERT_TRUE(other.start());
    ASSERT_NE(other.window(), 0u);
    ready.reset();
    folder.write("scandock-sim.json", R"({"hwconnect": "nowindow"})");
    CScan4 scanner(place());
    ASSERT_EQ(scanner.OpenDevice(), 1u);
    ASSERT_TRUE(programReady());
    EXPECT_EQ(scanner.ScanImage(94, folder.path("img.jpg").c_str()), 1u);  // the window found by its title
    const pid_t program = scanner.programId();
    EXPECT_EQ(scanner.CloseDevice(), 1u);
    EXPECT_FALSE(nomi::platform::isChildRunning(program));
    EXPECT_TRUE(nomi::platform::IsWindow(other.window()));
}

TEST_F(HwConnectTest, WithoutItsEventsTheDeviceDoesNotOpen) {
    // A runtime folder where the named objects cannot live.
    CaseFolder broken("", {});
    broken.write("nomi", "not a folder");
    const std::string saved = std::getenv("XDG_RUNTIME_DIR");
    setenv("XDG_RUNTIME_DIR", broken.dir.c_str(), 1);
    ScanLog::instance().open(QString::fromStdString(folder.path("host.LOG")));
    CScan4 scanner(place());
    EXPECT_EQ(scanner.OpenDevice(), 0u);
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    EXPECT_NE(folder.read("host.LOG").find("Create Event falied!"), std::string::npos);
    EXPECT_EQ(scanner.programId(), -1);
    // Once the events can be made the device opens.
    ASSERT_EQ(scanner.OpenDevice(), 1u);
    ASSERT_TRUE(programReady());
    EXPECT_EQ(scanner.CloseDevice(), 1u);
}
