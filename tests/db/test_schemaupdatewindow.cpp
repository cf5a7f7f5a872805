// The start-up's wait for the schema update, offscreen: after the period it
// offers to start without the rest of the update, says what that means, and
// the button stops the update and ends the wait once the update has ended.
// Drawn in Chinese and English (build/tests/screenshots/database).

#include "app/schemaupdatewindow.h"
#include "platform/toolkit/thread.h"
#include "shots.h"

#include <gtest/gtest.h>

#include "../support/programapplication.h"
#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

int argc = 1;
char arg0[] = "db_schemaupdatewindow";
char* argv[] = {arg0, nullptr};

QApplication& app()
{
    static QApplication* a = new testsupport::ProgramApplication(argc, argv);
    return *a;
}

// An update that runs until it is told to stop.
class EndlessUpdate : public CThread {
public:
    std::atomic<bool> stop{false};

protected:
    void Run() override
    {
        while (!stop)
            std::this_thread::sleep_for(10ms);
    }
};

TEST(SchemaUpdateWindow, OffersToStartAfterThePeriodAndTheButtonStopsTheUpdate)
{
    app();
    shots::UseProgramLook();
    for (shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        ASSERT_TRUE(shots::LoadLanguage(language));
        EndlessUpdate update;
        ASSERT_TRUE(update.Start());
        int stops = 0;
        bool offeredEarly = false;
        const auto started = std::chrono::steady_clock::now();
        nomi::app::WaitForSchemaUpdate(
            update, 10ms,
            [&] {
                ++stops;
                update.stop = true;
            },
            300ms,
            [&](nomi::app::SchemaUpdateWindow& window) {
                if (!window.IsOffering())
                    return;
                offeredEarly = offeredEarly || std::chrono::steady_clock::now() - started < 300ms;
                if (!window.StartButton()->isEnabled() || window.StartWanted())
                    return;
                shots::Check(&window, QStringLiteral("database"), QStringLiteral("schemaupdate-offer"), language);
                window.StartButton()->click();
            });
        EXPECT_EQ(stops, 1);
        EXPECT_FALSE(update.IsRunning());
        EXPECT_FALSE(offeredEarly);
    }
}

TEST(SchemaUpdateWindow, WithoutAStopNothingIsOffered)
{
    app();
    EndlessUpdate update;
    ASSERT_TRUE(update.Start());
    std::thread end([&update] {
        std::this_thread::sleep_for(400ms);
        update.stop = true;
    });
    bool offered = false;
    nomi::app::WaitForSchemaUpdate(update, 10ms, {}, 50ms,
                                   [&](nomi::app::SchemaUpdateWindow& window) { offered = offered || window.IsOffering(); });
    end.join();
    EXPECT_FALSE(offered);
}

} // namespace
