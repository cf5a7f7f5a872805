#pragma once
// Drosk's browser: one memory-only profile of its own (nothing of the
// user's other browsing is changed), whose cookies are the process's cookie
// jar, so the center's login cookie set on a login reaches its pages and
// the pages' cookies reach later requests. The main window shows the pages;
// a window a page opens is a plain browser window on the same profile.

#include "drosk/frmlogin.h"

#include <QMainWindow>
#include <QPointer>

class QWebEngineProfile;
class QWebEngineView;

namespace nomi::drosk {

class frmMain;

// The browser profile of the process, made on the first call.
QWebEngineProfile* PrepareBrowserZone();

// What the manager is told when the browser may not start in this process
// (run as root with the web engine's sandbox on), in Drosk's language.
QString BrowserRefusedText();
// Copies the process's cookie jar into the browser before a page of `url`.
void CopyCookiesToBrowser(const QUrl& url);

// A window a page opens.
class PlainBrowserWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit PlainBrowserWindow(QWidget* parent = nullptr);
    // Loads the home page of the current connection, after the cookie jar
    // has been copied into the browser.
    void GoHome();
    QWebEngineView* view() const { return m_view; }

private:
    QWebEngineView* m_view;
};

class DroskShell final : public ILoginShell {
public:
    // Decides whether the browser may start in this process
    // (platform/toolkit/websandbox.h): the web engine would end Drosk as
    // root with its sandbox on.
    DroskShell(ILoginPrompt& prompt, const QString& programFolder);
    // The window goes before the browser profile, which lives as long as
    // the application.
    ~DroskShell() override;
    DroskShell(const DroskShell&) = delete;
    DroskShell& operator=(const DroskShell&) = delete;
    // The login window the main window's login button and menu open.
    void setLoginWindow(frmLogin* login) { m_login = login; }
    // Before the first window: prepares the browser and gives true; where
    // it may not start, writes why to standard error, tells the manager
    // once and gives false. The login still works; no page is shown.
    bool StartBrowser();
    // Opens the main window at the home page; without the browser, no
    // window (the manager was told at the start).
    void LoginSucceeded() override;
    void OpenUrl(const QUrl& url) override;
    frmMain* mainWindow() const;

private:
    ILoginPrompt& m_prompt;
    QString m_folder;
    QString m_browserRefusal;
    QPointer<frmLogin> m_login;
    QPointer<frmMain> m_main;
};

} // namespace nomi::drosk
