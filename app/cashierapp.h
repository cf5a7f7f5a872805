#pragma once
// CCashierApp: the application object of the cashier program. It owns the
// start-up sequence (single instance, work folder, settings, schema update,
// texts, companion programs, main window (for the program: once its login
// window is drawn), local-mode state, login), the
// services every part reaches through it (work folder, message box, current
// account, local-mode notice, photo transfer, restart) and the orderly exit
// that stops every thread it started.
//
// The edges of the start-up (login dialog, system message boxes, the
// center report, companion programs, the database) are functions that the
// tests replace.

#include "core/photo/phototransfer.h"
#include "platform/sysobj/qelinstance.h"
#include "ui/base/appservices.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <sys/types.h>

namespace nomi::mainwnd {
class CMainFrame;
}
namespace nomi::platform {
class Profile;
}
namespace nomi::realname {
class CRealName;
}

// The name of an operation kind 0..16 (text 529); empty for other indexes.
QString GetOperationTypeName(int index);

class CCashierApp : public nomi::ui::AppServices {
public:
    struct Edges {
        // The program file (its folder's parent is the work folder).
        QString programPath;
        // The name of the single-instance object (tests use their own, so
        // that a running copy of the program is not theirs).
        QString instanceName = QStringLiteral("Global\\CORVANNE_NOMI");
        // The login dialog; true on OK.
        std::function<bool()> login;
        // A system message box without owner (text, MB_* icon).
        std::function<void(const QString&, unsigned)> systemMessage;
        // The schema update and the settings from the database; false skips
        // the database (tests without one).
        bool useDatabase = true;
        // The machine report to the center after the login.
        std::function<void()> reportMachine;
        // Starts a companion program; -1 when it could not be started.
        std::function<pid_t(const QString& program)> startProgram;
        // Creates the main window; null: the program's.
        std::function<nomi::mainwnd::CMainFrame*()> createFrame;
        // When the hidden main window is built. False: before the login. True
        // (the program's): once the login window has been drawn, so that
        // the login window does not wait for it (the login hands its window
        // to BuildFrameOnceDrawn); at the latest when the login succeeded.
        bool frameAfterLoginWindow = false;
        // Starts the photo upload thread after login.
        bool startPhotoThread = true;
        // Connects the terminal link and starts the online-member checks.
        bool startTerminalLink = true;
        // Runs the program file in place of this process (the restart).
        // The program's own never returns when it succeeded and gives false
        // when it failed; a fake records the call and returns true.
        std::function<bool(const QString& program)> execProgram;
        // The libraries loaded when first needed, beside the program: the
        // web view of the panes (libNomiWeb.so) and the pay-card platform
        // (libVekPcp.so). Empty: the recording web view and no platform.
        QString webViewLibrary;
        QString payCardLibrary;
        // The speech engine (libNomiSpeech.so) and the sound player
        // (libNomiSound.so). Empty: those beside the running program.
        QString speechLibrary;
        QString soundLibrary;

        static Edges program(const QString& programPath);
    };

    explicit CCashierApp(Edges edges);
    ~CCashierApp() override;

    static CCashierApp* GetInstance();

    // The start-up; true only after a successful login.
    bool InitInstance();
    // Builds the hidden main window as soon as the window has been drawn
    // for the first time (the login window), unless it exists by then.
    void BuildFrameOnceDrawn(QWidget* window);
    // The start-up measurement (bench/bench_startup, NOMI_EXIT_AT_MAIN_WINDOW):
    // after a successful InitInstance, ends the program with its report as
    // soon as the event loop runs with the main window up.
    static void ReportMainWindowForMeasurement();
    // The exit; stops everything started. Safe to call more than once.
    int ExitInstance();

    // Why InitInstance ended: "second", "login", "" (started).
    QString StopReason() const { return m_stopReason; }

    QString GetWorkPath() const { return m_workPath; }
    nomi::mainwnd::CMainFrame* MainFrame() const { return m_frame; }

    // AppServices.
    QWidget* GetMainWnd() const override;
    bool PostToMainWindow(nomi::ui::UINT msg, nomi::ui::WPARAM wParam, nomi::ui::LPARAM lParam) override;
    bool PostToMainTabView(nomi::ui::UINT msg, nomi::ui::WPARAM wParam, nomi::ui::LPARAM lParam) override;

    // The real-name facade, created on first use (after the login, which
    // brings the café's real-name type); deleted by ExitInstance.
    nomi::realname::CRealName* GetRealName();

    QString GetCurrentNetId() const;
    nomi::platform::LRESULT SetCurrentNetId(const QString& netId, bool force);
    void QueuePhotoUpload(const QString& memberNo);
    bool DownloadPhoto(const QString& memberNo);
    void StartHelperPrograms();
    // Re-executes the program after releasing the single-instance lock,
    // stopping the photo thread and ending the hot-key program; the running
    // copy ends. False (and nothing else) when the program file is not
    // executable.
    bool RestartProgram();

    pid_t HotKeyProcess() const { return m_hotKeyPid; }
    bool PhotoThreadRunning() const { return m_photos && m_photos->IsRunning(); }

private:
    void wireServices();
    // The voice's libraries: the edges', else those beside the running
    // program.
    QString speechLibrary() const;
    QString soundLibrary() const;
    // Builds the hidden main window unless it exists; false when it could
    // not be built.
    bool buildFrame();
    void loadTexts();
    // Reads from disk what the first window needs before it can be laid
    // out: the font database with the fonts its Chinese and Latin texts
    // fall back to, and the list of image readers.
    void loadWindowResources();
    void startTerminalLink();
    // Stops the photo and check threads and deletes the main window with
    // its views; at the end of the event loop and in ExitInstance.
    void closeWindows();
    void stopHotKeyProgram();

    Edges m_edges;
    QString m_workPath;
    QString m_stopReason;
    std::unique_ptr<CQelInstance> m_instance;
    nomi::mainwnd::CMainFrame* m_frame = nullptr;
    std::unique_ptr<nomi::core::CPhotoTransfer> m_photos;
    std::unique_ptr<nomi::platform::Profile> m_profile;
    std::unique_ptr<nomi::realname::CRealName> m_realName;
    std::unique_ptr<QObject> m_quitWatch;
    pid_t m_hotKeyPid = -1;
    bool m_exited = false;
    bool m_linkStarted = false;
};
