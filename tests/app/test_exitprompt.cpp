// The exit while a worker waits for the cashier: the center is down, the
// watchdog's probe fails and local mode asks the boss password through the
// program's windows (ProgramLocalModeUi) on the GUI thread. The GUI thread
// is in the exit and stops the workers instead of showing the prompt: the
// worker's wait ends as a "no", the exit returns, local mode is not entered
// and the prompt given up on never shows later.

#include "app/programneighbours.h"
#include "localmodefixture.h"

#include "../support/programapplication.h"
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <condition_variable>

namespace {

int argc = 1;
char arg0[] = "app_exitprompt";
char* argv[] = {arg0, nullptr};

QApplication& app()
{
    static QApplication* a = new testsupport::ProgramApplication(argc, argv);
    return *a;
}

// The program's windows, with the notices kept off the GUI thread (this
// test's GUI thread does not run its event loop while the worker works) and
// the boss-password prompt watched.
class WatchedUi final : public ILocalModeUi {
public:
    explicit WatchedUi(std::shared_ptr<ILocalModeUi> program) : program_(std::move(program)) {}

    void NotifyLocalModeState(bool) override {}
    bool AskBossPassword() override
    {
        {
            std::lock_guard lock(mutex_);
            asking_ = true;
        }
        changed_.notify_all();
        const bool answer = program_->AskBossPassword();
        std::lock_guard lock(mutex_);
        answers_.push_back(answer);
        return answer;
    }
    void ShowLocalModeNotice(const QString& text) override { program_->ShowLocalModeNotice(text); }
    void PostMessageBox(const QString&, unsigned) override {}
    void SendOperationRecord(const COperationRecord&) override {}
    void InvokeRealName(int, const QString&, int) override {}
    QString LoadText(int) override { return {}; }

    void waitUntilAsking()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return asking_; });
    }
    std::vector<bool> answers() const
    {
        std::lock_guard lock(mutex_);
        return answers_;
    }

private:
    std::shared_ptr<ILocalModeUi> program_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool asking_ = false;
    std::vector<bool> answers_;
};

class ExitPromptTest : public LocalModeTest {};

} // namespace

TEST_F(ExitPromptTest, AWorkerWaitingInTheBossPasswordPromptLetsTheExitReturn)
{
    app();
    m_netBar->SetLocalModeStartKind(1); // ask the boss password first
    auto ui = std::make_shared<WatchedUi>(std::make_shared<nomi::app::ProgramLocalModeUi>());
    m_env.ui = ui;
    SetLocalModeEnvironment(m_env);
    m_center->stop();

    ASSERT_TRUE(CBrokenNetworkResume::GetInstance().StartWatchdog());
    ui->waitUntilAsking();
    // The exit's part for these workers; without a bounded hand-over this
    // waits for ever.
    CBrokenNetworkResume::GetInstance().Stop();

    EXPECT_EQ(ui->answers(), std::vector<bool>{false});
    EXPECT_EQ(GetLocalModeState(), 0);
    EXPECT_FALSE(CBrokenNetworkResume::GetInstance().IsWatchdogRunning());

    // The prompt given up on is not shown when the events run again (were
    // it shown, it is closed here and counted).
    bool shown = false;
    QTimer::singleShot(0, [&shown] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            shown = true;
            modal->close();
        }
    });
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown);
    m_env.ui = m_ui;
    SetLocalModeEnvironment(m_env);
}
