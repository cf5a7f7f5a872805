#pragma once
// The program's web view, as the dialogs and panes see it.
//
// WebView is the small interface: navigate to a page, tell which page was
// asked for, and whether the page may open its context menu. The real view
// (CWebBrowser, in libNomiWeb.so) runs on Qt WebEngine; code that
// only needs to know which page was asked for can use RecordingWebView,
// which shows nothing and records every navigation.
//
// Panes create their view with CreateWebView: the program installs the
// real view's factory at start-up (InstallWebViewLibrary, webloader.h: the
// library is loaded when the first view is made); without one a
// RecordingWebView is made. This interface is the shared library
// libNomiWebView.so, one copy for the program and the loaded view.

#include <QStringList>
#include <QWidget>

#include <functional>

namespace nomi::ui {

class WebView : public QWidget {
    Q_OBJECT
public:
    explicit WebView(QWidget* parent = nullptr);
    ~WebView() override;

    virtual void Navigate(const QString& url) = 0;
    // The page asked for last (empty before the first navigation).
    virtual QString GetLocationURL() const = 0;
    // The page's title.
    virtual QString GetLocationName() const = 0;

    // Whether a right click in the page may open the browser's context
    // menu (allowed by default).
    virtual void SetContextMenuAllowed(bool allowed) { m_contextMenuAllowed = allowed; }
    bool IsContextMenuAllowed() const { return m_contextMenuAllowed; }

signals:
    void TitleChange(const QString& title);
    // A page finished loading (ok false when it could not be loaded).
    void DocumentComplete(const QString& url, bool ok);

private:
    bool m_contextMenuAllowed = true;
};

// Shows nothing; records what was asked for.
class RecordingWebView : public WebView {
    Q_OBJECT
public:
    explicit RecordingWebView(QWidget* parent = nullptr);
    ~RecordingWebView() override;

    void Navigate(const QString& url) override;
    QString GetLocationURL() const override;
    QString GetLocationName() const override { return m_title; }

    // Every page asked for, in order.
    const QStringList& Navigations() const { return m_navigations; }
    // Completes the last navigation as a page would: the title and
    // DocumentComplete.
    void CompleteNavigation(const QString& title, bool ok = true);

private:
    QStringList m_navigations;
    QString m_title;
};

using WebViewFactory = std::function<WebView*(QWidget* parent)>;
// Installs the factory CreateWebView uses; an empty one restores the
// recording view.
void SetWebViewFactory(WebViewFactory factory);
WebView* CreateWebView(QWidget* parent);

} // namespace nomi::ui
