// The loader of the parts loaded on first use, with a small library of its
// own: a missing library and a missing function are refused with the
// dynamic loader's reason (or the function's name), logged and reported
// once; a library asked for by two threads at once is loaded once and both
// get its functions.

#include "platform/toolkit/partloader.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <mutex>
#include <thread>

using nomi::platform::PartLibrary;

namespace {

// The loader's log lines and the reports, from any thread.
struct Heard {
    std::mutex mutex;
    QStringList log;
    QStringList reports;

    PartLibrary::Report report()
    {
        return [this](const QString& reason) {
            std::lock_guard lock(mutex);
            reports << reason;
        };
    }
};

class PartLoader : public ::testing::Test {
protected:
    void SetUp() override
    {
        nomi::platform::SetPartLogSink([this](const QString& line) {
            std::lock_guard lock(heard.mutex);
            heard.log << line;
        });
    }
    void TearDown() override { nomi::platform::SetPartLogSink({}); }

    // Runs Load on two threads released together; both results.
    static std::pair<bool, bool> loadFromTwoThreads(PartLibrary& part)
    {
        std::atomic<int> ready{0};
        bool first = false, second = false;
        auto load = [&](bool& result) {
            ++ready;
            while (ready.load() < 2) {
            }
            result = part.Load();
        };
        std::thread a(load, std::ref(first));
        std::thread b(load, std::ref(second));
        a.join();
        b.join();
        return {first, second};
    }

    Heard heard;
};

TEST_F(PartLoader, RefusesAMissingLibraryOrFunctionWithTheReasonLoggedAndReportedOnce)
{
    const QString library = QStringLiteral(NOMI_TEST_PART);
    const struct Case {
        const char* name;
        QString file;
        QList<QByteArray> required;
        QString reason; // what the reason holds
        QByteArray missingFunction;
    } cases[] = {
        {"no library", QStringLiteral("/nonexistent/libNomiNoPart.so"), {"TestPartAnswer"},
         QStringLiteral("/nonexistent/libNomiNoPart.so: cannot open shared object file: No such file or directory"), {}},
        {"no library by name", QStringLiteral("libNomiNoPart.so"), {"TestPartAnswer"},
         QStringLiteral("libNomiNoPart.so: cannot open shared object file"), {}},
        {"no function", library, {"TestPartAnswer", "TestPartMissing"},
         library + QStringLiteral(" lacks the function TestPartMissing"), "TestPartMissing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard.log.clear();
        heard.reports.clear();
        PartLibrary part(QStringLiteral("the test part"), c.file, c.required, {}, heard.report());
        EXPECT_FALSE(part.WasTried());
        QString error;
        EXPECT_FALSE(part.Load(&error));
        EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
        EXPECT_FALSE(part.Load());
        EXPECT_FALSE(part.IsLoaded());
        EXPECT_TRUE(part.WasTried());
        EXPECT_EQ(part.Error(), error);
        EXPECT_EQ(part.MissingFunction(), c.missingFunction);
        EXPECT_EQ(part.Address("TestPartAnswer"), nullptr);
        EXPECT_EQ(heard.reports, QStringList{error});
        EXPECT_EQ(heard.log, QStringList{QStringLiteral("the test part %1 could not be loaded: %2").arg(c.file, error)});
    }
}

// A library named without a folder is found where the program's own
// loader looks (this test program's run path names its folder), although
// the loader itself is code of the platform library, whose run path does
// not.
TEST_F(PartLoader, ABareNameIsFoundOnTheProgramsRunPath)
{
    PartLibrary part(QStringLiteral("the test part"), QStringLiteral(NOMI_TEST_PART_NAME), {"TestPartAnswer"}, {},
                     heard.report());
    QString error;
    ASSERT_TRUE(part.Load(&error)) << error.toStdString();
    EXPECT_EQ(part.Resolve<int (*)()>("TestPartAnswer")(), 42);
    EXPECT_TRUE(heard.reports.isEmpty());
}

TEST_F(PartLoader, TwoThreadsAtOnceLoadTheLibraryOnce)
{
    PartLibrary part(QStringLiteral("the test part"), QStringLiteral(NOMI_TEST_PART),
                     {"TestPartAnswer", "TestPartInitialised"}, {"TestPartOptional"}, heard.report());
    EXPECT_EQ(part.Address("TestPartAnswer"), nullptr); // nothing before the first Load
    const auto [first, second] = loadFromTwoThreads(part);
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_TRUE(part.IsLoaded());
    EXPECT_TRUE(part.Error().isEmpty());
    ASSERT_NE(part.Resolve<int (*)()>("TestPartAnswer"), nullptr);
    EXPECT_EQ(part.Resolve<int (*)()>("TestPartAnswer")(), 42);
    EXPECT_EQ(part.Resolve<int (*)()>("TestPartInitialised")(), 1);
    EXPECT_EQ(part.Address("TestPartOptional"), nullptr); // optional, and absent: still loaded
    EXPECT_EQ(part.Address("NotAsked"), nullptr);
    EXPECT_TRUE(heard.reports.isEmpty());
    EXPECT_TRUE(heard.log.isEmpty());

    // A missing part asked for by two threads at once: reported once.
    PartLibrary missing(QStringLiteral("the test part"), QStringLiteral("/nonexistent/libNomiNoPart.so"),
                        {"TestPartAnswer"}, {}, heard.report());
    const auto [a, b] = loadFromTwoThreads(missing);
    EXPECT_FALSE(a);
    EXPECT_FALSE(b);
    EXPECT_EQ(heard.reports.size(), 1) << heard.reports.join(u'\n').toStdString();
    EXPECT_EQ(heard.log.size(), 1) << heard.log.join(u'\n').toStdString();
}

} // namespace
