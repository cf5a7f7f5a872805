#pragma once
// The main window: the center's manager pages in Drosk's browser under a
// title band and a row of picture buttons. The pages steer it through META
// tags (breadcrumbs, the message counter, an advert strip in the title
// band, and the switch for rewriting amounts and times); closing it logs
// out at the center.

#include "drosk/pagerules.h"

#include <QDateTime>
#include <QLabel>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class QMenu;
class QTimer;
class QWebEngineProfile;
class QWebEngineView;

namespace nomi::drosk {

class CBusyGuard;
class ILoginPrompt;

// A picture button with its normal and hover pictures ("<tag>1.gif",
// "<tag>2.gif"); without pictures it shows its text.
class ImageButton final : public QLabel {
    Q_OBJECT
public:
    ImageButton(const QString& tag, const QString& text, const QString& imageDir, QWidget* parent);
    void setHover(bool hover);
    bool hovered() const { return m_hover; }

signals:
    void clicked(QPoint at);
    void entered();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    QPixmap m_normal;
    QPixmap m_hoverPicture;
    bool m_hover = false;
};

// What the main window asks of the rest of the program.
struct MainWindowHooks {
    std::function<void(int)> login;            // the login window for server n (0: the last used)
    std::function<bool()> loginWindowOpen;     // the login window is shown
    std::function<void(const QUrl&)> openUrl;  // outside the program
    std::function<void(QWebEngineView*)> printPreview; // the preview over the page
    std::function<void()> changePassword;      // the password window, modal
    std::function<void()> endProgram;          // after the logout, when no login window is open
};

class frmMain final : public QWidget {
    Q_OBJECT
public:
    frmMain(ILoginPrompt& prompt, const QString& programFolder, QWebEngineProfile* profile, MainWindowHooks hooks,
            QWidget* parent = nullptr);
    ~frmMain() override;

    void GoHome();
    // Fills the server menu from the settings file (emptied when `clearOnly`).
    void BuildServerMenu(bool clearOnly);

    // The buttons' actions.
    void LoginClicked(QPoint at);
    void PasswordClicked();
    void PrintClicked();
    void MessageClicked();
    void HoverImage(ImageButton* button);
    void UnhoverImage();
    // One tick of the hover timer.
    void CheckHover();
    // A completed top-level document: the META pass, then the rewriting.
    void PageComplete();
    // A frame of the page has loaded a document of its own: rewritten while
    // the rate switch is on.
    void FrameComplete();

    // Tests: the clock of the time shift and the pointer the hover timer reads.
    void setNow(std::function<QDateTime()> now) { m_now = std::move(now); }
    void setCursorSource(std::function<QPoint()> cursor) { m_cursor = std::move(cursor); }
    // How long the logout of a close may take at most (5 s); tests shorten it.
    void setLogoutTimeout(std::chrono::milliseconds timeout) { m_logoutTimeout = timeout; }
    // The window's busy state while the logout runs.
    CBusyGuard* Busy() const { return m_busy; }

    QWebEngineView* web1() const { return m_web1; }
    QWebEngineView* web2() const { return m_web2; }
    QMenu* serverMenu() const { return m_menu; }
    QTimer* hoverTimer() const { return m_timer; }
    ImageButton* button(const QString& tag) const;
    QLabel* messageLabel() const { return m_lblMsg; }
    // The breadcrumb row: links and separators in order.
    const QList<QLabel*>& links() const { return m_links; }
    bool useExchangeRate() const { return m_useExchangeRate; }
    int messageCount() const { return m_messageCount; }
    QString messageUrl() const { return m_messageUrl; }
    bool advertFailed() const { return m_advertFailed; }

signals:
    // A META pass and, where it applies, the rewriting of a top-level page
    // are done.
    void pageSettled();
    void advertSettled();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void navigate(const QUrl& url);
    void applyMeta(const QList<MetaTag>& tags);
    void rewritePage();
    void advertLoaded(bool ok);
    void clearLinks();

    // Cleared when the window starts to go: its pages, which go after it,
    // hand their scripts' answers still awaited to the callbacks then.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    ILoginPrompt& m_prompt;
    QString m_imageDir;
    MainWindowHooks m_hooks;
    std::function<QDateTime()> m_now;
    std::function<QPoint()> m_cursor;

    QLabel* m_imgTitle;
    QWebEngineView* m_web2;
    QList<ImageButton*> m_buttons;
    ImageButton* m_imgQuessel;
    ImageButton* m_imgMsg;
    ImageButton* m_imgHome;
    ImageButton* m_imgLogin;
    ImageButton* m_imgPwd;
    ImageButton* m_imgPrint;
    ImageButton* m_imgExit;
    QLabel* m_lblMsg;
    QLabel* m_imgShadow;
    QLabel* m_lblLink0;
    QList<QLabel*> m_links;
    QWebEngineView* m_web1;
    QTimer* m_timer;
    QMenu* m_menu;
    CBusyGuard* m_busy;
    std::chrono::milliseconds m_logoutTimeout{5000};

    QPointer<ImageButton> m_hovered;
    QString m_messageUrl;
    int m_messageCount = 0;
    bool m_counterBlack = false;
    bool m_useExchangeRate = false;
    bool m_advertFailed = false;
    bool m_freshLoad = false;
    bool m_topLoading = false;
    bool m_closing = false;
};

} // namespace nomi::drosk
