#include "ui/web/engine/webbrowser.h"

#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>

CWebBrowser::CWebBrowser(QWidget* parent) : WebView(parent), m_view(new QWebEngineView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    m_view->setContextMenuPolicy(Qt::DefaultContextMenu);
    connect(m_view, &QWebEngineView::titleChanged, this, &CWebBrowser::OnTitleChange);
    connect(m_view, &QWebEngineView::loadFinished, this, &CWebBrowser::OnDocumentComplete);
}

CWebBrowser::~CWebBrowser() = default;

void CWebBrowser::Navigate(const QString& url) {
    m_requested = url;
    m_view->load(QUrl::fromUserInput(url));
}

QString CWebBrowser::GetLocationURL() const {
    const QUrl url = m_view->url();
    return url.isEmpty() ? m_requested : url.toString();
}

QString CWebBrowser::GetLocationName() const { return m_view->title(); }

void CWebBrowser::SetContextMenuAllowed(bool allowed) {
    WebView::SetContextMenuAllowed(allowed);
    m_view->setContextMenuPolicy(allowed ? Qt::DefaultContextMenu : Qt::NoContextMenu);
}

void CWebBrowser::OnTitleChange(const QString& title) { emit TitleChange(title); }

void CWebBrowser::OnDocumentComplete(bool ok) { emit DocumentComplete(GetLocationURL(), ok); }
