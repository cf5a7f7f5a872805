#include "vekpcp/webbrowser.h"

#include <QEvent>
#include <QFile>
#include <QMetaMethod>
#include <QWebChannel>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

namespace nomi::vekpcp {

namespace {

const QString kExternalScript = QStringLiteral("nomiPcpExternal");
const QString kLinkScript = QStringLiteral("nomiPcpOwnLinks");
// How long a noted click or submit stays the main document's request.
constexpr int kAskedForMs = 10000;

// Run in the main frame only, in the view's own world, from the creation of
// each document: notes the last click on a link of the document (or an
// area of an image map) and the last submit of one of its forms, made by a
// person (the event is trusted: a page's script that calls click() on a
// link or requestSubmit() on a form makes an untrusted one, and submit()
// fires no event at all); nomiTakeOwnLink() gives its address once,
// within the time above (a form sent by GET puts its fields in the query:
// any query counts then). Clicks inside a frame are events of the frame's
// document and never reach these listeners.
QString linkScript()
{
    return QStringLiteral(
               "(function () {\n"
               "  var asked = null;\n"
               "  function note(address, anyQuery) {\n"
               "    asked = { address: String(address), anyQuery: anyQuery, at: performance.now() };\n"
               "  }\n"
               "  window.addEventListener('click', function (event) {\n"
               "    if (!event.isTrusted) return;\n"
               "    var path = event.composedPath();\n"
               "    for (var i = 0; i < path.length; ++i) {\n"
               "      var node = path[i];\n"
               "      if ((node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement) &&\n"
               "          node.hasAttribute('href')) {\n"
               "        note(node.href, false);\n"
               "        return;\n"
               "      }\n"
               "    }\n"
               "  }, true);\n"
               "  window.addEventListener('submit', function (event) {\n"
               "    if (!event.isTrusted) return;\n"
               "    var form = event.target, by = event.submitter;\n"
               "    var action = by && by.hasAttribute('formaction') ? by.formAction : form.action;\n"
               "    var method = by && by.hasAttribute('formmethod') ? by.formMethod : form.method;\n"
               "    note(action, String(method).toLowerCase() !== 'post');\n"
               "  }, true);\n"
               "  window.nomiTakeOwnLink = function () {\n"
               "    var taken = asked && performance.now() - asked.at <= %1 ? asked : null;\n"
               "    asked = null;\n"
               "    return taken && { address: taken.address, anyQuery: taken.anyQuery };\n"
               "  };\n"
               "})();\n")
        .arg(kAskedForMs);
}

// The functions of window.external: every public slot or invokable method
// of the object's own classes.
QStringList externalMethods(const QObject* object)
{
    QStringList names;
    const QMetaObject* meta = object->metaObject();
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.access() != QMetaMethod::Public || method.methodType() == QMetaMethod::Signal ||
            method.methodType() == QMetaMethod::Constructor)
            continue;
        const QString name = QString::fromLatin1(method.name());
        if (!names.contains(name))
            names << name;
    }
    return names;
}

QString externalShim(const QStringList& methods, const QStringList& origins)
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString script;
    if (file.open(QIODevice::ReadOnly))
        script = QString::fromUtf8(file.readAll());
    QString list;
    for (const QString& name : methods)
        list += QLatin1Char('"') + name + QStringLiteral("\",");
    QString originList;
    for (const QString& origin : origins)
        originList += QLatin1Char('"') + QString(origin).remove(QLatin1Char('"')).remove(QLatin1Char('\\')) +
                      QStringLiteral("\",");
    script += QStringLiteral(
                  "\n(function () {\n"
                  "  if (!window.qt || !qt.webChannelTransport) return;\n"
                  "  var origins = [%2];\n"
                  "  if (origins.length) {\n"
                  "    var port = location.port || (location.protocol === 'https:' ? '443' : '80');\n"
                  "    var here = location.protocol + '//' + location.hostname.toLowerCase() + ':' + port;\n"
                  "    if (origins.indexOf(here) < 0) return;\n"
                  "  }\n"
                  "  var target = null, waiting = [], external = {};\n"
                  "  [%1].forEach(function (name) {\n"
                  "    external[name] = function () {\n"
                  "      var args = Array.prototype.slice.call(arguments);\n"
                  "      return new Promise(function (resolve) {\n"
                  "        var call = function () { target[name].apply(target, args.concat([resolve])); };\n"
                  "        if (target) call(); else waiting.push(call);\n"
                  "      });\n"
                  "    };\n"
                  "  });\n"
                  "  Object.defineProperty(window, 'external', { value: external, configurable: true });\n"
                  "  new QWebChannel(qt.webChannelTransport, function (channel) {\n"
                  "    target = channel.objects.external;\n"
                  "    waiting.forEach(function (call) { call(); });\n"
                  "    waiting = [];\n"
                  "  });\n"
                  "})();\n")
                  .arg(list, originList);
    return script;
}

} // namespace

// The page: reports navigation requests and new windows to the view.
class PcpPage : public QWebEnginePage {
public:
    PcpPage(CWebBrowser* view) : QWebEnginePage(view), m_view(view) {}
    PcpPage(QWebEngineProfile* profile, CWebBrowser* view) : QWebEnginePage(profile, view), m_view(view) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        const bool accept = QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
        return accept && m_view->OnNavigationRequest(url, int(type), isMainFrame);
    }
    QWebEnginePage* createWindow(WebWindowType) override
    {
        m_view->OnNewWindow();
        return nullptr;
    }

private:
    CWebBrowser* m_view;
};

CWebBrowser::CWebBrowser(QWidget* parent) : QWebEngineView(parent)
{
    setPage(new PcpPage(this));
    ConnectPage();
}

void CWebBrowser::ConnectPage()
{
    connect(this, &QWebEngineView::titleChanged, this, [this](const QString& text) {
        // A document without a title of its own is shown by its address:
        // that is no title.
        const QUrl address = url();
        const QString title =
            (text == address.toString() || text == address.toDisplayString() ||
             text == address.toString(QUrl::RemoveScheme | QUrl::RemoveUserInfo).mid(2))
                ? QString()
                : text;
        if (m_handler)
            m_handler->TitleChange(this, title);
        emit TitleChanged(title);
    });
    connect(page(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        const QString url = info.url().toString();
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
            if (m_handler)
                m_handler->DocumentComplete(this, url);
            emit DocumentCompleted(url);
        } else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
            bool cancel = false;
            if (m_handler)
                m_handler->NavigateError(this, url, QString(), info.errorCode(), &cancel);
        }
    });
}

CWebBrowser::~CWebBrowser()
{
    // No page event reaches the handler once the view goes.
    *m_alive = false;
    m_handler = nullptr;
    disconnect(page(), nullptr, this, nullptr);
}

void CWebBrowser::SetEventHandler(IBrowserEventHandler* handler)
{
    m_handler = handler;
    UpdateExternal();
}

void CWebBrowser::SetContextMenu(bool allowed)
{
    m_contextMenu = allowed;
    setContextMenuPolicy(allowed ? Qt::DefaultContextMenu : Qt::NoContextMenu);
}

void CWebBrowser::SetPlainHost(bool plain)
{
    m_plainHost = plain;
    page()->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, !plain);
}

void CWebBrowser::Navigate(const QString& url)
{
    UpdateExternal();
    load(QUrl(url));
}

void CWebBrowser::NavigatePost(const QString& url, const QByteArray& body, const QString& headers)
{
    UpdateExternal();
    QWebEngineHttpRequest request(QUrl(url), QWebEngineHttpRequest::Post);
    for (const QString& line : headers.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0)
            request.setHeader(line.left(colon).trimmed().toLatin1(), line.mid(colon + 1).trimmed().toLatin1());
    }
    request.setPostData(body);
    load(request);
}

void CWebBrowser::UseProfile(QWebEngineProfile* profile)
{
    QWebEnginePage* old = page();
    disconnect(old, nullptr, this, nullptr);
    auto* fresh = new PcpPage(profile, this);
    fresh->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, !m_plainHost);
    setPage(fresh);
    delete old;
    QObject* external = m_external;
    m_external = nullptr;
    delete m_channel;
    m_channel = nullptr;
    ConnectPage();
    UpdateLinkScript();
    if (external)
        UpdateExternal();
}

void CWebBrowser::SetNotesOwnLinks(bool notes)
{
    m_notesOwnLinks = notes;
    WatchPersonInput();
    UpdateLinkScript();
}

void CWebBrowser::WatchPersonInput()
{
    if (!m_notesOwnLinks)
        return;
    // The view and its widgets (the page's own comes and goes with the
    // page's process), never the application's events: the engine's inner
    // objects are of classes without type information, on which no member
    // may be called here. Installing twice keeps one filter.
    installEventFilter(this);
    for (QWidget* widget : findChildren<QWidget*>())
        widget->installEventFilter(this);
}

bool CWebBrowser::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_notesOwnLinks)
        return false;
    switch (event->type()) {
    case QEvent::ChildAdded:
    case QEvent::ChildPolished:
        // A widget the engine gives the view for a new page.
        if (watched == this)
            WatchPersonInput();
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        // Seen here before the widget hands it on to the page.
        emit PersonInput();
        break;
    default:
        break;
    }
    return false;
}

void CWebBrowser::UpdateLinkScript()
{
    QWebEngineScriptCollection& scripts = page()->scripts();
    for (const QWebEngineScript& script : scripts.find(kLinkScript))
        scripts.remove(script);
    if (!m_notesOwnLinks)
        return;
    QWebEngineScript script;
    script.setName(kLinkScript);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(linkScript());
    scripts.insert(script);
}

void CWebBrowser::SetExternalOrigins(const QStringList& origins)
{
    m_origins = origins;
    // The script is made again with the new list.
    QObject* external = m_external;
    m_external = nullptr;
    QWebEngineScriptCollection& scripts = page()->scripts();
    for (const QWebEngineScript& script : scripts.find(kExternalScript))
        scripts.remove(script);
    page()->setWebChannel(nullptr);
    delete m_channel;
    m_channel = nullptr;
    if (external)
        UpdateExternal();
}

void CWebBrowser::WriteHtml(const QString& html)
{
    UpdateExternal();
    setHtml(html, QUrl(QStringLiteral("about:blank")));
}

QString CWebBrowser::GetLocationURL() const
{
    return url().toString();
}

QUrl CWebBrowser::GetCommittedURL() const
{
    // The history's current entry is the last committed one while a new
    // load is pending (a step in the history is pending in it: the owners
    // treat such a step as a load under way).
    const QWebEngineHistory* history = page()->history();
    const int current = history->currentItemIndex();
    if (current < 0 || current >= history->count())
        return QUrl();
    return history->currentItem().url();
}

void CWebBrowser::UpdateExternal()
{
    QObject* external = nullptr;
    if (!m_handler || m_handler->GetExternal(this, &external) != kS_OK)
        external = nullptr;
    if (external == m_external)
        return;
    QWebEngineScriptCollection& scripts = page()->scripts();
    for (const QWebEngineScript& script : scripts.find(kExternalScript))
        scripts.remove(script);
    page()->setWebChannel(nullptr);
    delete m_channel;
    m_channel = nullptr;
    m_external = external;
    if (!external)
        return;
    m_channel = new QWebChannel(this);
    m_channel->registerObject(QStringLiteral("external"), external);
    page()->setWebChannel(m_channel);
    QWebEngineScript script;
    script.setName(kExternalScript);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(externalShim(externalMethods(external), m_origins));
    scripts.insert(script);
}

bool CWebBrowser::OnNavigationRequest(const QUrl& url, int type, bool isMainFrame)
{
    bool cancel = false;
    if (m_handler)
        m_handler->BeforeNavigate2(this, url.toString(), type, isMainFrame ? QString() : QStringLiteral("_frame"),
                                   QByteArray(), QString(), &cancel);
    return !cancel;
}

void CWebBrowser::AskWhetherDocumentAsked(const QUrl& url, std::function<void(bool)> answered)
{
    // The document that holds the main frame when the script runs: the one
    // that was asked, unless another load committed meanwhile (whose
    // document asked for nothing).
    page()->runJavaScript(
        QStringLiteral("typeof nomiTakeOwnLink === 'function' ? nomiTakeOwnLink() : null"),
        QWebEngineScript::ApplicationWorld,
        [alive = m_alive, url, answered = std::move(answered)](const QVariant& answer) {
            if (!*alive)
                return;
            const QVariantMap asked = answer.toMap();
            const QUrl address(asked.value(QStringLiteral("address")).toString());
            const auto options = asked.value(QStringLiteral("anyQuery")).toBool()
                                     ? QUrl::RemoveQuery | QUrl::RemoveFragment
                                     : QUrl::FormattingOptions(QUrl::None);
            answered(!address.isEmpty() && address.adjusted(options) == url.adjusted(options));
        });
}

void CWebBrowser::OnNewWindow()
{
    QObject* window = nullptr;
    bool cancel = false;
    if (m_handler)
        m_handler->NewWindow2(this, &window, &cancel);
}

} // namespace nomi::vekpcp
