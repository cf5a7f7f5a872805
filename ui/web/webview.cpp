#include "ui/web/webview.h"

namespace nomi::ui {

namespace {

WebViewFactory& installedFactory() {
    static WebViewFactory factory;
    return factory;
}

} // namespace

WebView::WebView(QWidget* parent) : QWidget(parent) {}

WebView::~WebView() = default;

RecordingWebView::RecordingWebView(QWidget* parent) : WebView(parent) {}

RecordingWebView::~RecordingWebView() = default;

void RecordingWebView::Navigate(const QString& url) {
    m_navigations.append(url);
    m_title.clear();
}

QString RecordingWebView::GetLocationURL() const {
    return m_navigations.isEmpty() ? QString() : m_navigations.last();
}

void RecordingWebView::CompleteNavigation(const QString& title, bool ok) {
    m_title = title;
    emit TitleChange(title);
    emit DocumentComplete(GetLocationURL(), ok);
}

void SetWebViewFactory(WebViewFactory factory) { installedFactory() = std::move(factory); }

WebView* CreateWebView(QWidget* parent) {
    if (const WebViewFactory& factory = installedFactory())
        return factory(parent);
    return new RecordingWebView(parent);
}

} // namespace nomi::ui
