#pragma once
// Drosk's browser: one memory-only profile of its own (nothing of the
// user's other browsing is changed), whose cookies are the process's cookie
// jar, so the center's login cookie set on a login reaches its pages and
// the pages' cookies reach later requests. Until the main window with its
// server menu is built, a plain browser window shows the home page after a
// login.

#include "drosk/frmlogin.h"

#include <QMainWindow>
#include <QPointer>

class QWebEngineProfile;
class QWebEngineView;

namespace nomi::drosk {

// The browser profile of the process, made on the first call.
QWebEngineProfile* PrepareBrowserZone();

// The seam where the main window comes in: today a plain browser window.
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
    DroskShell() = default;
    // The page goes before the browser profile, which lives as long as the
    // application.
    ~DroskShell() override { delete m_main.data(); }
    DroskShell(const DroskShell&) = delete;
    DroskShell& operator=(const DroskShell&) = delete;
    void LoginSucceeded() override;
    void OpenUrl(const QUrl& url) override;
    PlainBrowserWindow* mainWindow() const { return m_main; }

private:
    QPointer<PlainBrowserWindow> m_main;
};

} // namespace nomi::drosk
