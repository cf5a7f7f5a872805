#pragma once
// The platform's embedded page view, on Qt WebEngine (apart from the task
// pane's view in ui/web). It hands page events to an owner through
// IBrowserEventHandler, so that a dialog or a toast reacts to them without
// deriving from the view.
//
// The page's external object (window.external) is the object the handler's
// GetExternal gives, published through Qt WebChannel: a script run at the
// creation of each document defines window.external with one function per
// method of that object; each call returns a Promise of the method's
// result. Without a handler, or when the handler gives none, the page gets
// no such object.
//
// A navigation request names the frame it navigates ("_frame" for one
// that is not the main frame), not the frame that asked for it: a frame of
// another origin may send the whole page to a link (target=_top). Where
// that matters, the owner has the view note the main document's own links
// (SetNotesOwnLinks) and asks, at the request, whether the main document
// asked for that address: a script of the view's own, in a world of its
// own that neither the page's scripts nor its frames reach, notes the last
// click on a link of the main document and the last submit of one of its
// forms, made by a person, not by a script of the page (clicks inside a
// frame are the frame's document's events). While it notes them, the view
// also tells its owner of each input of a person's (a mouse button, a key,
// a touch) at the moment it reaches the page, before the page sees it: the
// link of a click is asked for after that moment, whatever the engine
// reports meanwhile.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QWebEngineView>

#include <functional>
#include <memory>

class QWebChannel;
class QWebEngineProfile;

namespace nomi::vekpcp {

class CWebBrowser;

constexpr long kS_OK = 0;
constexpr long kS_FALSE = 1;

// Page events, in this order; every one receives the view first.
class IBrowserEventHandler {
public:
    virtual ~IBrowserEventHandler() = default;
    virtual void BeforeNavigate2(CWebBrowser*, const QString& /*url*/, int /*flags*/, const QString& /*targetFrame*/,
                                 const QByteArray& /*postData*/, const QString& /*headers*/, bool* /*cancel*/) {}
    virtual void TitleChange(CWebBrowser*, const QString& /*title*/) {}
    virtual void DocumentComplete(CWebBrowser*, const QString& /*url*/) {}
    virtual void NewWindow2(CWebBrowser*, QObject** /*newWindow*/, bool* /*cancel*/) {}
    virtual void NavigateError(CWebBrowser*, const QString& /*url*/, const QString& /*frame*/, int /*statusCode*/,
                               bool* /*cancel*/) {}
    // kS_OK with the object, or kS_FALSE for none.
    virtual long GetExternal(CWebBrowser*, QObject** /*external*/) { return kS_FALSE; }
};

class CWebBrowser : public QWebEngineView {
    Q_OBJECT
public:
    explicit CWebBrowser(QWidget* parent = nullptr);
    ~CWebBrowser() override;

    void SetEventHandler(IBrowserEventHandler* handler);
    IBrowserEventHandler* GetEventHandler() const { return m_handler; }

    // Set by default: the page's own context menu shows.
    void SetContextMenu(bool allowed);
    bool HasContextMenu() const { return m_contextMenu; }
    // No border and no scroll bars (set before the page loads).
    void SetPlainHost(bool plain);
    bool IsPlainHost() const { return m_plainHost; }

    void Navigate(const QString& url);
    // Posts the body with the header lines ("Name: value", each ended by
    // CR LF) to the address.
    void NavigatePost(const QString& url, const QByteArray& body, const QString& headers);
    // Loads pages in this profile from now on (set before the first page;
    // the profile must outlive the view).
    void UseProfile(QWebEngineProfile* profile);
    // Only documents of these origins ("scheme://host:port") get the
    // external object's script; empty: every document.
    void SetExternalOrigins(const QStringList& origins);
    // Notes the main document's own links from now on (see above); set
    // before the page loads.
    void SetNotesOwnLinks(bool notes);
    // Tells `answered`, later, whether the main document asked for `url`
    // (by a link or form of its own, just before): once per click or
    // submit. Not told when the view goes first.
    void AskWhetherDocumentAsked(const QUrl& url, std::function<void(bool own)> answered);
    // Writes the HTML into an empty document.
    void WriteHtml(const QString& html);
    QString GetLocationURL() const;
    // The address of the document the main frame holds now. While a load
    // the program started is under way, url() already shows its address
    // over the old document; this one changes only when a document commits.
    QUrl GetCommittedURL() const;

    // Whether the page was given an external object (tests and owners).
    bool HasExternal() const { return m_external != nullptr; }

signals:
    // After the handler: the framework's own events.
    void TitleChanged(const QString& title);
    void DocumentCompleted(const QString& url);
    // A person's input is reaching the page (only while the view notes the
    // main document's own links); emitted before the page gets it.
    void PersonInput();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ConnectPage();
    friend class PcpPage;
    // Asks the handler for the external object and publishes it (or none).
    void UpdateExternal();
    // Puts the script that notes the main document's own links into the
    // page (again after a new page).
    void UpdateLinkScript();
    // Watches the view's widgets for a person's input while it notes the
    // main document's own links.
    void WatchPersonInput();
    bool OnNavigationRequest(const QUrl& url, int type, bool isMainFrame);
    void OnNewWindow();

    IBrowserEventHandler* m_handler = nullptr;
    QWebChannel* m_channel = nullptr;
    QObject* m_external = nullptr;
    bool m_contextMenu = true;
    bool m_plainHost = false;
    QStringList m_origins;
    bool m_notesOwnLinks = false;
    // Cleared when the view goes: the page's answers may come later.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace nomi::vekpcp
