/*
 * Puts the center's pages on screen and adapts them once they have loaded. A finished load runs
 * PageComplete, which asks the page for its META tags by script; applyMeta turns them into
 * breadcrumbs, counter, rate switch and advert strip, and with the switch on rewritePage collects
 * the table cells, converts them here and sends the differences back by a second script. These
 * steps are asynchronous, so their callbacks share m_alive and test it before they touch the
 * window. Marks on the documents keep repeated passes from converting twice. Work outside the
 * window goes through the hooks, and a close posts the logout before the program is ended.
 */
#include "drosk/frmmain.h"

#include "drosk/browser.h"
#include "drosk/busyguard.h"
#include "drosk/frmlogin.h"
#include "drosk/frmserverconfig.h"
#include "drosk/httppost.h"
#include "drosk/settings.h"
#include "drosk/texts.h"

#include <QCloseEvent>
#include <QCursor>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QShortcut>
#include <QTimer>
#include <QUuid>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <algorithm>

namespace nomi::drosk {

namespace {

// The first crumb of the path line stands clear of the window's left edge.
constexpr int kCrumbLeft = 6;

// Sizes a label to its text with a pixel to spare on either side, so that
// no glyph touches its edge.
void fitText(QLabel* label)
{
    // The label takes its natural size first, which drops the width of an earlier text; a text 40
    // pixels wide then ends up 42 wide however often this runs.
    label->adjustSize();
    label->resize(label->width() + 2, label->height());
}

// The META elements of the page in document order, as [name, content].
const char kMetaScript[] = R"JS((function () {
  var out = [];
  var metas = document.getElementsByTagName('meta');
  for (var i = 0; i < metas.length; i++) {
    var name = metas[i].getAttribute('name');
    if (name !== null) out.push([name, metas[i].getAttribute('content') || '']);
  }
  return out;
})())JS";

// Walks the document and its frames depth first, skipping any frame of
// another origin, and lists each document's table cells with its marks.
const char kWalk[] = R"JS(
  function cellsOf(d) {
    var cells = [];
    var tables = d.getElementsByTagName('table');
    for (var t = 0; t < tables.length; t++) {
      var rows = tables[t].rows;
      for (var r = 0; r < rows.length; r++) {
        var cs = rows[r].cells;
        for (var c = 0; c < cs.length; c++) cells.push([r + t * 100000, cs[c]]);
      }
    }
    return cells;
  }
  // Each document keeps a name of its own in this script world, so that
  // answers reach the document they were worked out for.
  function idOf(d) {
    if (!d.__nomiDoc) d.__nomiDoc = String(Math.random()).slice(2) + '.' + Date.now();
    return d.__nomiDoc;
  }
  function walk(w, visit) {
    var d;
    try { d = w.document; if (!d || !d.body) return; } catch (e) { return; }
    visit(d);
    var n = 0;
    try { n = w.frames.length; } catch (e) { n = 0; }
    for (var f = 0; f < n; f++) { try { walk(w.frames[f], visit); } catch (e) {} }
  }
)JS";

// The first value of a cell is its row key: row 2 of the second table gives 100002. A change of
// key starts a new row, so rows without cells do not appear, and the flat order of the cells is
// the one the write script counts in.
const char kCollectScript[] = R"JS((function () {
%1
  var docs = [];
  walk(window, function (d) {
    var rows = [], last = null;
    var cells = cellsOf(d);
    for (var i = 0; i < cells.length; i++) {
      if (cells[i][0] !== last) { rows.push([]); last = cells[i][0]; }
      rows[rows.length - 1].push(cells[i][1].innerText);
    }
    docs.push({id: idOf(d), money: d.body.getAttribute('hasCalculated') === 'true',
               time: d.body.getAttribute('isTimeChanged') === 'true',
               count: cells.length, rows: rows});
  });
  return docs;
})())JS";

// Writes the new cell texts (text only, never markup) and the marks; a
// document that is gone or whose cells changed in between is left alone and
// unmarked, as is one another pass has marked meanwhile.
const char kWriteScript[] = R"JS((function (answers) {
%1
  var byId = {};
  for (var i = 0; i < answers.length; i++) byId[answers[i].id] = answers[i];
  var written = 0;
  walk(window, function (d) {
    var a = byId[idOf(d)];
    if (!a) return;
    if ((a.money && d.body.getAttribute('hasCalculated') === 'true') ||
        (a.time && d.body.getAttribute('isTimeChanged') === 'true')) return;
    var cells = cellsOf(d);
    if (cells.length !== a.count) return;
    for (var i = 0; i < a.changes.length; i++) cells[a.changes[i][0]][1].textContent = a.changes[i][1];
    if (a.money) d.body.setAttribute('hasCalculated', 'true');
    if (a.time) d.body.setAttribute('isTimeChanged', 'true');
    written++;
  });
  return written;
})(%2))JS";

// Put into every frame of the main window's pages: a frame whose document
// has loaded says so on the console (the top-level page has its own signal).
const char kFrameScript[] = R"JS((function () {
  if (window === window.top) return;
  var say = function () { console.log('%1'); };
  if (document.readyState === 'complete') say(); else window.addEventListener('load', say);
})())JS";

// The center's pages open their windows in plain windows on the same
// profile, so they stay logged in.
class PortalView final : public QWebEngineView {
public:
    using QWebEngineView::QWebEngineView;

protected:
    // The engine loads the requested page into the view returned here, so the page's own
    // window.open calls and new-window links work.
    QWebEngineView* createWindow(QWebEnginePage::WebWindowType) override
    {
        auto* window = new PlainBrowserWindow;
        window->show();
        return window->view();
    }
};

// The main window's page: a frame's completion comes in as a console line
// carrying this page's own word; everything else on the console is dropped.
class PortalPage final : public QWebEnginePage {
public:
    // The word is a member initialised before the body runs, because it is pasted into the script
    // there. A fresh UUID for each page makes it practically impossible for a page's own console
    // output to match by chance.
    PortalPage(QWebEngineProfile* profile, QObject* parent, std::function<void()> frameLoaded)
        : QWebEnginePage(profile, parent),
          m_word(QUuid::createUuid().toString(QUuid::WithoutBraces)),
          m_frameLoaded(std::move(frameLoaded))
    {
        QWebEngineScript script;
        script.setName(QStringLiteral("nomi-frame-loaded"));
        script.setSourceCode(QString::fromLatin1(kFrameScript).arg(m_word));
        // At this point the document is parsed but its images may still be loading, which is why
        // the script either reports at once or waits for the load event.
        script.setInjectionPoint(QWebEngineScript::DocumentReady);
        // A world apart from the page's own scripts: neither side sees the other's variables,
        // while both share the document.
        script.setWorldId(QWebEngineScript::ApplicationWorld);
        // Scripts run in the top-level frame alone unless this is set, and the script itself
        // returns at once there, so without it no frame would report.
        script.setRunsOnSubFrames(true);
        scripts().insert(script);
    }

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                  const QString&) override
    {
        if (message == m_word)
            m_frameLoaded();
    }

private:
    QString m_word;
    std::function<void()> m_frameLoaded;
};

} // namespace

// The object name built from the tag is what frmMain::button searches by. A missing picture file
// leaves its pixmap null, and the later choices between picture and text rest on that.
ImageButton::ImageButton(const QString& tag, const QString& text, const QString& imageDir, QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("img") + tag);
    const QString normal = picturePath(imageDir + QStringLiteral("/image"), tag + QStringLiteral("1.gif"));
    const QString hover = picturePath(imageDir + QStringLiteral("/image"), tag + QStringLiteral("2.gif"));
    if (QFile::exists(normal))
        m_normal = QPixmap(normal);
    if (QFile::exists(hover))
        m_hoverPicture = QPixmap(hover);
    if (m_normal.isNull()) {
        // A missing picture: the button shows its text.
        setText(text);
        setAlignment(Qt::AlignCenter);
        setFrameShape(QFrame::Panel);
        resize(sizeHint().width() + 12, 20);
    } else {
        setPixmap(m_normal);
        // The size is fixed by the normal picture; setHover swaps the pixmap without resizing, so
        // both pictures should have the same dimensions.
        resize(m_normal.size());
    }
    setToolTip(text);
    setCursor(Qt::PointingHandCursor);
}

// Without a hover picture the normal one stays in place, and a button that has neither keeps its
// text.
void ImageButton::setHover(bool hover)
{
    m_hover = hover;
    const QPixmap& picture = hover && !m_hoverPicture.isNull() ? m_hoverPicture : m_normal;
    if (!picture.isNull())
        setPixmap(picture);
}

// The position goes along with the signal because LoginClicked tells the menu part of its button
// from the rest by it.
void ImageButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && isEnabled())
        emit clicked(event->position().toPoint());
    QLabel::mouseReleaseEvent(event);
}

// There is no counterpart for leaving: the window ends the highlight itself, through its hover
// timer or a mouse move over its bare surface.
void ImageButton::enterEvent(QEnterEvent* event)
{
    emit entered();
    QLabel::enterEvent(event);
}

frmMain::frmMain(ILoginPrompt& prompt, const QString& programFolder, QWebEngineProfile* profile,
                 MainWindowHooks hooks, QWidget* parent)
    : QWidget(parent, Qt::Window), m_prompt(prompt), m_imageDir(programFolder), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("frmMain"));
    // A close hides the window but does not delete it, so its object stays valid until its owner
    // destroys it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Without tracking, move events arrive only while a mouse button is held, and mouseMoveEvent
    // could not take the highlight back.
    setMouseTracking(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(236, 236, 236));
    setPalette(pal);
    setAutoFillBackground(true);
    resize(1024, 700);
    m_now = [] { return QDateTime::currentDateTime(); };
    m_cursor = [] { return QCursor::pos(); };

    m_imgTitle = new QLabel(this);
    m_imgTitle->setObjectName(QStringLiteral("imgTitle"));
    m_imgTitle->setScaledContents(true);
    m_imgTitle->setGeometry(0, 0, width(), 77);
    const QString top = picturePath(m_imageDir + QStringLiteral("/image"), QStringLiteral("top.jpg"));
    if (QFile::exists(top))
        m_imgTitle->setPixmap(QPixmap(top));

    // Created after the title picture and therefore stacked above it. It stays hidden until
    // advertLoaded sees a successful load.
    m_web2 = new QWebEngineView(profile, this);
    m_web2->setObjectName(QStringLiteral("web2"));
    m_web2->hide();

    auto make = [this](const QString& tag, const QString& text, int left) {
        auto* b = new ImageButton(tag, text, m_imageDir, this);
        b->move(left, 76);
        m_buttons.append(b);
        connect(b, &ImageButton::entered, this, [this, b] { HoverImage(b); });
        return b;
    };
    m_imgQuessel = make(QStringLiteral("vek"), say(QStringLiteral("帮助论坛"), QStringLiteral("Forum")), 494);
    // This replaces the name "imgvek" given by the constructor, so a search for the tag "vek"
    // needs its own case in button().
    m_imgQuessel->setObjectName(QStringLiteral("ImgQuessel"));
    m_imgMsg = make(QStringLiteral("msg"), say(QStringLiteral("消息"), QStringLiteral("Messages")), 578);
    m_imgHome = make(QStringLiteral("home"), say(QStringLiteral("首页"), QStringLiteral("Home")), 654);
    m_imgLogin = make(QStringLiteral("login"), say(QStringLiteral("登录"), QStringLiteral("Log in")), 717);
    // The width is set by hand because LoginClicked measures the menu part from the right edge: at
    // 85 pixels it covers x from 76 to 84.
    m_imgLogin->resize(85, m_imgLogin->height());
    m_imgPwd = make(QStringLiteral("pwd"), say(QStringLiteral("修改密码"), QStringLiteral("Password")), 810);
    m_imgPrint = make(QStringLiteral("print"), say(QStringLiteral("打印"), QStringLiteral("Print")), 894);
    m_imgExit = make(QStringLiteral("exit"), say(QStringLiteral("退出"), QStringLiteral("Exit")), 953);

    m_lblMsg = new QLabel(QStringLiteral("[0]"), this);
    m_lblMsg->setObjectName(QStringLiteral("lblMsg"));
    m_lblMsg->setStyleSheet(QStringLiteral("color: rgb(0,0,128);"));
    m_lblMsg->setCursor(Qt::PointingHandCursor);
    m_lblMsg->move(631, 80);
    fitText(m_lblMsg);
    // A plain label has no click signal, so eventFilter turns the mouse release into
    // MessageClicked.
    m_lblMsg->installEventFilter(this);

    m_imgShadow = new QLabel(this);
    m_imgShadow->setObjectName(QStringLiteral("imgShadow"));
    m_imgShadow->setScaledContents(true);
    const QString shadow = m_imageDir + QStringLiteral("/image/shadow.gif");
    if (QFile::exists(shadow))
        m_imgShadow->setPixmap(QPixmap(shadow));
    m_imgShadow->setGeometry(0, 96, width(), 6);

    // This label serves as the first breadcrumb of every page and lives as long as the window; the
    // later crumbs and separators are created per page.
    m_lblLink0 = new QLabel(this);
    m_lblLink0->setObjectName(QStringLiteral("lblLink0"));
    m_lblLink0->setStyleSheet(QStringLiteral("color: rgb(0,0,128);"));
    m_lblLink0->setCursor(Qt::PointingHandCursor);
    m_lblLink0->move(kCrumbLeft, 80);
    m_lblLink0->hide();

    m_web1 = new PortalView(profile, this);
    // A view does not own a page set from outside, so the view is also made its parent. The
    // callback may hold this window because the page belongs to one of its children.
    m_web1->setPage(new PortalPage(profile, m_web1, [this] { FrameComplete(); }));
    m_web1->setObjectName(QStringLiteral("Web1"));
    m_web1->setGeometry(0, 97, width(), height() - 97);

    m_timer = new QTimer(this);
    // The timer is started by HoverImage and stopped by CheckHover, so it costs nothing while no
    // button is highlighted.
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, &frmMain::CheckHover);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("mnuMain"));

    // The logout of a close: a busy bar in the breadcrumb row, left of the
    // buttons, and no input meanwhile (Escape gives the logout up).
    m_busy = new CBusyGuard(this, nullptr, QRect(4, 82, 480, 10));

    connect(m_imgLogin, &ImageButton::clicked, this, &frmMain::LoginClicked);
    connect(m_imgPwd, &ImageButton::clicked, this, [this] { PasswordClicked(); });
    connect(m_imgPrint, &ImageButton::clicked, this, [this] { PrintClicked(); });
    connect(m_imgHome, &ImageButton::clicked, this, [this] { GoHome(); });
    connect(m_imgExit, &ImageButton::clicked, this, [this] { close(); });
    connect(m_imgMsg, &ImageButton::clicked, this, [this] { MessageClicked(); });
    connect(m_imgQuessel, &ImageButton::clicked, this, [this] {
        const QUrl url(appSettings().ForumUrl);
        // The address comes from the settings. An empty one has no scheme and does nothing, as
        // does any scheme other than these two.
        if (m_hooks.openUrl && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")))
            m_hooks.openUrl(url);
    });

    connect(m_web1, &QWebEngineView::loadStarted, this, [this] { m_topLoading = true; });
    // The success flag is dropped: a failed load also ends the loading state and goes through
    // PageComplete. The state is cleared first, so that frames finishing from then on are handled
    // by FrameComplete.
    connect(m_web1, &QWebEngineView::loadFinished, this, [this] {
        m_topLoading = false;
        PageComplete();
    });
    connect(m_web2, &QWebEngineView::loadStarted, this, [this] { m_advertFailed = false; });
    connect(m_web2, &QWebEngineView::loadFinished, this, &frmMain::advertLoaded);

    // Ctrl+N opens no window of its own.
    auto* swallow = new QShortcut(QKeySequence(QStringLiteral("Ctrl+N")), this);
    swallow->setContext(Qt::WindowShortcut);
}

// Tags are compared without regard to case, so "LOGIN" finds "imglogin". An unknown tag gives
// null, which the caller has to check.
ImageButton* frmMain::button(const QString& tag) const
{
    for (ImageButton* b : m_buttons)
        if (b->objectName().compare(QStringLiteral("img") + tag, Qt::CaseInsensitive) == 0)
            return b;
    return tag.compare(QStringLiteral("vek"), Qt::CaseInsensitive) == 0 ? m_imgQuessel : nullptr;
}

// The cookies are handed over before the load starts, so that the first request can already carry
// the session. Without a home address the blank page is shown, which PrintClicked treats as
// nothing to print.
void frmMain::GoHome()
{
    const CurrentConnection& c = currentConnection();
    setWindowTitle(appSettings().Title + QStringLiteral("-") + c.ServerText);
    CopyCookiesToBrowser(QUrl(c.HomeUrl));
    navigate(c.HomeUrl.isEmpty() ? QUrl(QStringLiteral("about:blank")) : QUrl(c.HomeUrl));
}

// The flag waits for the next PageComplete, which clears the history and resets it. Links followed
// inside a page do not come through here and keep their history.
void frmMain::navigate(const QUrl& url)
{
    // Fresh from the center (the profile keeps no cache), and no history
    // entry left behind.
    m_freshLoad = true;
    m_web1->load(url);
}

void frmMain::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A minimised or very low window keeps the last layout, since the page's height is what
    // remains below 97 pixels: 603 at a height of 700, but nearly nothing or less for a tiny
    // window.
    if (height() > 200 && !isMinimized()) {
        m_imgTitle->setGeometry(0, 0, width(), 77);
        m_imgShadow->setGeometry(0, 96, width(), 6);
        m_web1->setGeometry(0, 97, width(), height() - 97);
    }
}

// The previous button is reset before the new one lights up, so at most one is highlighted when
// the pointer passes straight from one to the next.
void frmMain::HoverImage(ImageButton* button)
{
    if (m_hovered && m_hovered != button)
        m_hovered->setHover(false);
    button->setHover(true);
    m_hovered = button;
    m_timer->start();
}

void frmMain::UnhoverImage()
{
    if (m_hovered)
        m_hovered->setHover(false);
    m_hovered = nullptr;
}

// The browser view takes the mouse events over itself, so a pointer going from a button onto the
// page gives the window no move event; its position is polled instead. The outermost pixels do not
// count: in a view 1024 wide, x must lie between 1 and 1022.
void frmMain::CheckHover()
{
    const QPoint at = m_web1->mapFromGlobal(m_cursor());
    const QRect inside = m_web1->rect();
    if (at.x() > inside.left() && at.x() < inside.right() && at.y() > inside.top() && at.y() < inside.bottom()) {
        UnhoverImage();
        m_timer->stop();
    }
}

void frmMain::mouseMoveEvent(QMouseEvent* event)
{
    UnhoverImage();
    QWidget::mouseMoveEvent(event);
}

bool frmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == m_lblMsg) {
            MessageClicked();
            return true;
        }
        // Separators stand in m_links too but are disabled and carry no filter, so they do not
        // react. The address is resolved at the click, against the connection current at that
        // moment.
        if (auto* link = qobject_cast<QLabel*>(watched); link && m_links.contains(link) && link->isEnabled()) {
            const QUrl url = ResolvePortalAddress(link->property("address").toString(), currentConnection());
            if (url.isValid())
                navigate(url);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// One button with two functions: the nine pixel columns at its right edge open the server menu
// below it, the rest logs in with 0, the last used server.
void frmMain::LoginClicked(QPoint at)
{
    const int w = m_imgLogin->width();
    const int h = m_imgLogin->height();
    if (at.x() > w - 10 && at.x() < w && at.y() > 0 && at.y() < h) {
        // With no server in the settings file there is nothing to offer.
        if (!m_menu->actions().isEmpty())
            m_menu->popup(m_imgLogin->mapToGlobal(QPoint(0, h)));
        return;
    }
    // Disabled for the time of the hook, so that a second click cannot start another login if the
    // hook keeps events running. The page's load is stopped first.
    m_imgLogin->setEnabled(false);
    m_web1->stop();
    if (m_hooks.login)
        m_hooks.login(0);
    m_imgLogin->setEnabled(true);
}

void frmMain::PasswordClicked()
{
    m_imgPwd->setEnabled(false);
    m_web1->stop();
    if (m_hooks.changePassword)
        m_hooks.changePassword();
    m_imgPwd->setEnabled(true);
}

void frmMain::PrintClicked()
{
    const QUrl url = m_web1->url();
    if (url.isEmpty() || url == QUrl(QStringLiteral("about:blank"))) {
        m_prompt.ShowMessage(say(QStringLiteral("目前没有内容可以打印!"), QStringLiteral("There is nothing to print!")),
                             ILoginPrompt::Icon::Information, say(QStringLiteral("提示"), QStringLiteral("Note")));
        return;
    }
    if (m_hooks.printPreview)
        m_hooks.printPreview(m_web1);
}

// The path must end in a slash, since the rest is joined to it directly. One leading slash is
// taken off, so "/list.jsp" and "list.jsp" lead to the same page. Nothing happens until a page has
// supplied an address.
void frmMain::MessageClicked()
{
    if (m_messageUrl.isEmpty())
        return;
    QString rest = m_messageUrl;
    if (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    const CurrentConnection& c = currentConnection();
    const QUrl url(c.Protocol + QStringLiteral("://") + c.Address + QLatin1Char(':') + QString::number(c.Port) +
                   c.Path + rest);
    if (url.isValid())
        navigate(url);
}

void frmMain::BuildServerMenu(bool clearOnly)
{
    // The namespace is spelled out because the plain name would find this method and not the free
    // function. The number of the chosen entry goes to the same login hook as the button's 0.
    drosk::BuildServerMenu(m_menu, clearOnly, [this](int n) {
        if (m_hooks.login)
            m_hooks.login(n);
    });
}

void frmMain::PageComplete()
{
    if (m_freshLoad) {
        m_freshLoad = false;
        m_web1->history()->clear();
    }
    // The answer comes later, possibly while the window is being destroyed. The copied shared
    // pointer keeps the flag itself readable even then, which a look at a member could not
    // guarantee.
    m_web1->page()->runJavaScript(QString::fromLatin1(kMetaScript), QWebEngineScript::ApplicationWorld,
                                  [self = this, alive = m_alive](const QVariant& result) {
                                      if (!*alive)
                                          return;
                                      QList<MetaTag> tags;
                                      for (const QVariant& v : result.toList()) {
                                          const QVariantList pair = v.toList();
                                          if (pair.size() == 2)
                                              tags.append({pair[0].toString(), pair[1].toString()});
                                      }
                                      // This has to come before the test of the rate switch, as
                                      // the page's own tags may change it. A page that says
                                      // nothing about it inherits the setting of the page before.
                                      self->applyMeta(tags);
                                      if (self->m_useExchangeRate)
                                          self->rewritePage();
                                      else
                                          emit self->pageSettled();
                                  });
}

void frmMain::FrameComplete()
{
    // While the top-level page loads, its own completion handles its frames.
    if (m_topLoading || !m_useExchangeRate)
        return;
    // The pass walks the whole page again, not just the new frame; documents already marked are
    // left as they are.
    rewritePage();
}

// The first crumb's label is kept and merely hidden, since the next page may have no crumbs. The
// others are deleted from the event loop, so none disappears while it is still handling an event.
void frmMain::clearLinks()
{
    for (QLabel* l : m_links)
        if (l != m_lblLink0)
            l->deleteLater();
    m_links.clear();
    m_lblLink0->hide();
}

// Breadcrumbs are rebuilt for every page, while the message, rate switch and advert are optional:
// a page without such a tag leaves the previous state standing.
void frmMain::applyMeta(const QList<MetaTag>& tags)
{
    clearLinks();
    const MetaPass pass = ReadMetaTags(tags);
    auto place = [this](QLabel* label, const QString& text) {
        label->setText(text);
        fitText(label);
        if (m_links.isEmpty()) {
            label->move(kCrumbLeft, 80);
        } else {
            const QLabel* before = m_links.last();
            // Each label starts where the one before it ends: a first crumb 50 pixels wide at x 6
            // puts the separator at 56. The text must be fitted before this, or the next label
            // would be placed by an old width.
            label->move(before->x() + before->width(), 80);
        }
        label->show();
        m_links.append(label);
    };
    for (const Breadcrumb& crumb : pass.crumbs) {
        if (!m_links.isEmpty()) {
            auto* separator = new QLabel(this);
            separator->setStyleSheet(QStringLiteral("color: black;"));
            separator->setEnabled(false);
            place(separator, QStringLiteral(" -> "));
        }
        // The list is empty for the first crumb alone; later ones have a separator in it by now
        // and get a label of their own.
        QLabel* link = m_links.isEmpty() ? m_lblLink0 : new QLabel(this);
        if (link != m_lblLink0) {
            link->setStyleSheet(m_lblLink0->styleSheet());
            link->setCursor(Qt::PointingHandCursor);
        }
        link->setProperty("address", crumb.address);
        // For the reused first label this repeats on every page. Qt then moves the existing filter
        // instead of adding a second, so a click is still handled once.
        link->installEventFilter(this);
        // The text comes from the page, so it is shown literally; the format is set before the
        // text so that nothing in it is taken for markup.
        link->setTextFormat(Qt::PlainText);
        place(link, crumb.text);
    }
    if (pass.message) {
        m_messageUrl = pass.message->url;
        if (pass.message->blank()) {
            m_imgMsg->hide();
            m_lblMsg->hide();
            m_imgQuessel->move(m_imgHome->x() - 2 - m_imgQuessel->width(), m_imgQuessel->y());
        } else {
            m_imgMsg->show();
            m_lblMsg->show();
            m_messageCount = pass.message->count;
            // Once black, the counter stays black for the pages that follow, as the flag is kept
            // in the window and not reset here.
            if (pass.zeroCount)
                m_counterBlack = true;
            if (m_counterBlack)
                m_lblMsg->setStyleSheet(QStringLiteral("color: black;"));
            m_lblMsg->setText(QStringLiteral("[%1]").arg(m_messageCount));
            fitText(m_lblMsg);
            // The row is laid out from right to left, each step using the position just set. With
            // Home at 654, a label 20 wide goes to 628, a message button 60 wide to 575 and a
            // forum button 70 wide to 503.
            m_lblMsg->move(m_imgHome->x() - 6 - m_lblMsg->width(), m_lblMsg->y());
            m_imgMsg->move(m_lblMsg->x() + 7 - m_imgMsg->width(), m_imgMsg->y());
            m_imgQuessel->move(m_imgMsg->x() - 2 - m_imgQuessel->width(), m_imgQuessel->y());
        }
    }
    if (pass.useExchangeRate)
        m_useExchangeRate = *pass.useExchangeRate;
    if (pass.advert) {
        const QUrl url = ResolvePortalAddress(pass.advert->url, currentConnection());
        // The strip lies inside the 77 pixel title band, from 2 to 76. Without a width in the tag
        // it takes the window's width of this moment; resizeEvent does not adjust it.
        m_web2->setGeometry(pass.advert->left, 2, pass.advert->width.value_or(width()), 74);
        m_advertFailed = false;
        if (url.isValid()) {
            m_web2->load(url);
        } else {
            // An address of another kind is not followed: the strip stays hidden.
            m_web2->hide();
            m_advertFailed = true;
            emit advertSettled();
        }
    }
}

void frmMain::advertLoaded(bool ok)
{
    if (!ok) {
        m_web2->hide();
        m_advertFailed = true;
        emit advertSettled();
        return;
    }
    // An earlier advert can still finish after a later page named an address that was refused. The
    // flag set then keeps the strip hidden although this load succeeded.
    if (m_advertFailed || m_web2->url().toString() == QStringLiteral("http:///")) {
        emit advertSettled();
        return;
    }
    if (m_web2->isHidden())
        m_web2->show();
    // The border is removed by script after loading, and the advert counts as settled when the
    // script has answered. A page without a body raises an error that the script swallows.
    m_web2->page()->runJavaScript(QStringLiteral("try { document.body.style.borderStyle = 'none'; } catch (e) {} 0"),
                                  QWebEngineScript::ApplicationWorld,
                                  [self = this, alive = m_alive](const QVariant&) {
                                      if (*alive)
                                          emit self->advertSettled();
                                  });
}

// The settings are read on every pass, so a changed rate or time switch takes effect with the next
// page or frame. With neither conversion active the page is settled without running a script.
void frmMain::rewritePage()
{
    const QString ini = appSettings().IniFile;
    const std::optional<double> divisor =
        ExchangeDivisor(GetIniString(QStringLiteral("common"), QStringLiteral("exchangeRate"), QStringLiteral("0"), ini));
    const bool shift = GetIniInt(QStringLiteral("common"), QStringLiteral("changeTime"), 0, ini) == 1;
    if (!divisor && !shift) {
        emit pageSettled();
        return;
    }
    const QString walk = QString::fromLatin1(kWalk);
    // The callback runs after this method has returned, so the divisor, the switch and the script
    // text are captured as copies.
    m_web1->page()->runJavaScript(
        QString::fromLatin1(kCollectScript).arg(walk), QWebEngineScript::ApplicationWorld,
        [self = this, alive = m_alive, divisor, shift, walk](const QVariant& result) {
            if (!*alive)
                return;
            // One reading of the clock serves all documents of the pass, so their times are
            // shifted against the same moment.
            const QDateTime now = self->m_now();
            QJsonArray answers;
            for (const QVariant& v : result.toList()) {
                const QVariantMap doc = v.toMap();
                // Money and time are marked separately for each document. One whose amounts are
                // done can still have its times shifted, while its amounts are not converted a
                // second time.
                const bool money = divisor && !doc.value(QStringLiteral("money")).toBool();
                const bool time = shift && !doc.value(QStringLiteral("time")).toBool();
                QJsonArray changes;
                // The index runs on across the rows because the write script addresses cells by
                // flat position: after a row of three cells, the next row begins at 3.
                int index = 0;
                for (const QVariant& r : doc.value(QStringLiteral("rows")).toList()) {
                    QStringList row;
                    for (const QVariant& cell : r.toList())
                        row.append(cell.toString().trimmed());
                    QStringList out = row;
                    if (money)
                        for (QString& cell : out)
                            if (const std::optional<QString> amount = ConvertMoneyCell(cell, *divisor))
                                cell = *amount;
                    // Times are shifted by whole rows, after the amounts. The result must be at
                    // least as long as the row, since the comparison below reads it at every
                    // position.
                    if (time)
                        out = ShiftRowTimes(out, now);
                    // The comparison uses the trimmed text, so surrounding blanks alone cause no
                    // change, and untouched cells keep their inner markup.
                    for (qsizetype i = 0; i < row.size(); ++i, ++index)
                        if (out[i] != row[i])
                            changes.append(QJsonArray{index, out[i]});
                }
                // A document without changes gets an answer too, so that it is marked. The count
                // lets the write script notice that cells were added or removed since they were
                // read.
                answers.append(QJsonObject{{QStringLiteral("id"), doc.value(QStringLiteral("id")).toString()},
                                           {QStringLiteral("money"), money},
                                           {QStringLiteral("time"), time},
                                           {QStringLiteral("count"), doc.value(QStringLiteral("count")).toInt()},
                                           {QStringLiteral("changes"), changes}});
            }
            const QString json = QString::fromUtf8(QJsonDocument(answers).toJson(QJsonDocument::Compact));
            // Both arguments go into a single call, which replaces the two markers in one go; a
            // cell text containing "%1" or "%2" is therefore not taken for a marker. The JSON
            // stands in the script directly as an array literal.
            self->m_web1->page()->runJavaScript(QString::fromLatin1(kWriteScript).arg(walk, json),
                                                QWebEngineScript::ApplicationWorld,
                                                [self, alive](const QVariant&) {
                                                    // Frame passes end here as well, so the signal can
                                                    // come more than once for the same top-level page.
                                                    if (*alive)
                                                        emit self->pageSettled();
                                                });
        });
}

frmMain::~frmMain()
{
    // The pages go with the window's children, after this window's own
    // part is gone, and call back the answers they still owe: those find
    // the window gone.
    *m_alive = false;
}

void frmMain::closeEvent(QCloseEvent* event)
{
    // A close while the logout below runs gives the logout up (the busy
    // guard takes it); this is the belt to that.
    if (m_closing) {
        event->ignore();
        return;
    }
    // Set before the logout, because the window goes on handling events while it waits and a
    // second close could otherwise start a second logout.
    m_closing = true;
    // The server menu is emptied first, so that it offers no login while the window is closing.
    BuildServerMenu(true);
    const CurrentConnection& c = currentConnection();
    // Without an address there is no center to log out from, and the close goes straight on.
    if (!c.Address.isEmpty()) {
        // In the background: the window keeps repainting meanwhile, shows
        // that it is busy and takes no input, so that no button starts
        // anything while the program is ending. The program is ending: a
        // center that does not answer holds it up for a short while only.
        HttpPostOptions options = httpPostOptions();
        const int limit = int(m_logoutTimeout.count());
        // The limit only lowers the values: at 5000, a connect timeout of 3000 stays and a total
        // of 30000 becomes 5000.
        options.connectTimeoutMs = std::min(options.connectTimeoutMs, limit);
        options.totalTimeoutMs = std::min(options.totalTimeoutMs, limit);
        // The result is not looked at, so a failed or abandoned logout does not keep the window
        // open.
        HttpPost(c.Protocol, c.Address, c.Port, c.Path + QStringLiteral("clogout.jsp"), QString(), m_busy->Watch(),
                 options);
    }
    // The object outlives the close, so the flag is reset to let a window shown again be closed
    // again.
    m_closing = false;
    event->accept();
    // With the login window open the program goes on, as the user may be switching servers. A
    // missing loginWindowOpen hook counts as no such window.
    if (m_hooks.endProgram && !(m_hooks.loginWindowOpen && m_hooks.loginWindowOpen()))
        m_hooks.endProgram();
}

} // namespace nomi::drosk
