#pragma once
// CWebBrowser: the program's web view on Qt WebEngine (the task pane's
// advertising page). The owner creates it in a pane and navigates it; with
// the context menu not allowed, a right click in the page opens no menu.

#include "ui/web/webview.h"

class QWebEngineView;

class CWebBrowser : public nomi::ui::WebView {
    Q_OBJECT
public:
    explicit CWebBrowser(QWidget* parent = nullptr);
    ~CWebBrowser() override;

    void Navigate(const QString& url) override;
    QString GetLocationURL() const override;
    QString GetLocationName() const override;
    void SetContextMenuAllowed(bool allowed) override;

    // The engine's view inside.
    QWebEngineView* EngineView() const { return m_view; }

protected:
    virtual void OnTitleChange(const QString& title);
    virtual void OnDocumentComplete(bool ok);

private:
    QWebEngineView* m_view = nullptr;
    QString m_requested;
};
