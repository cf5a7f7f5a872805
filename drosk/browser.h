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
    DroskShell(ILoginPrompt& prompt, const QString& programFolder);
    // The window goes before the browser profile, which lives as long as
    // the application.
    ~DroskShell() override;
    DroskShell(const DroskShell&) = delete;
    DroskShell& operator=(const DroskShell&) = delete;
    // The login window the main window's login button and menu open.
    void setLoginWindow(frmLogin* login) { m_login = login; }
    void LoginSucceeded() override;
    void OpenUrl(const QUrl& url) override;
    frmMain* mainWindow() const;

private:
    ILoginPrompt& m_prompt;
    QString m_folder;
    QPointer<frmLogin> m_login;
    QPointer<frmMain> m_main;
};

} // namespace nomi::drosk
