/*
 * Takes a toast from its parameter record to its own deletion. CTipsPopup copies the record, makes
 * a window unless another program is full screen, and hands it the parameters and host before
 * loading, because the load settles whether the page gets window.external. The window stays hidden
 * until a title, a finished document or the show timer calls ShowTips; the count and fade timers
 * then hand over to each other until CloseTips. Page calls arrive through CTipsAutomation, and
 * delays, cursor, work area and full-screen probe come from one shared TipsEnvironment.
 */
#include "vekpcp/tipswnd.h"

#include "vekpcp/fullscreenprobe.h"
#include "vekpcp/hoverbutton.h"
#include "vekpcp/inputguard.h"
#include "vekpcp/platform.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWebEnginePage>
#include <QWindow>

#include <algorithm>
#include <cstring>

namespace nomi::vekpcp {

// What GetHostApp hands to the page: a stand-in of the host that forwards
// TipsNotify. An object returned to a page may be deleted by the page, so
// the page never gets the host itself.
class CHostStandIn : public QObject {
    Q_OBJECT
public:
    CHostStandIn(QObject* host, QObject* parent) : QObject(parent), m_host(host) {}

public slots:
    void TipsNotify(int code)
    {
        // The guarded pointer turns null when the host is destroyed, so a late page call does
        // nothing. The slot is found by name, so the host must keep a slot or invokable
        // TipsNotify(int).
        if (m_host)
            QMetaObject::invokeMethod(m_host, "TipsNotify", Q_ARG(int, code));
    }

private:
    QPointer<QObject> m_host;
};

// Its public slots become the functions of window.external under these exact names, so renaming
// one breaks the pages. The window is its parent and outlives it, which is why a plain pointer is
// enough.
class CTipsAutomation : public QObject {
    Q_OBJECT
public:
    explicit CTipsAutomation(CTipsWnd* window) : QObject(window), m_window(window) {}

public slots:
    void WndClose() { m_window->WndClose(); }
    void WndLooK() { m_window->WndLooK(); }
    void SetAppearTime(int seconds) { m_window->SetAppearTime(seconds); }
    QObject* GetHostApp()
    {
        if (!m_window->GetHost())
            return nullptr;
        if (!m_standIn)
            m_standIn = new CHostStandIn(m_window->GetHost(), this);
        return m_standIn;
    }

private:
    CTipsWnd* m_window;
    QPointer<CHostStandIn> m_standIn;
};

TipsParams TipsParams::Platform()
{
    TipsParams params;
    params.values[Size] = 80;
    params.values[AppearTime] = 10;
    return params;
}

TipsEnvironment& tipsEnvironment()
{
    static TipsEnvironment env;
    return env;
}

namespace {

QPoint cursorPos()
{
    const auto& env = tipsEnvironment();
    return env.cursor ? env.cursor() : QCursor::pos();
}

QRect workArea()
{
    const auto& env = tipsEnvironment();
    if (env.workArea)
        return env.workArea();
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

bool otherAppFullScreen()
{
    auto& env = tipsEnvironment();
    // Without a supplied probe the first check makes one and stores it in the environment for
    // later toasts.
    if (!env.fullScreen)
        env.fullScreen = std::make_shared<EwmhFullScreenProbe>();
    return env.fullScreen->IsOtherAppFullScreen();
}

} // namespace

CTipsWnd::CTipsWnd()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    // Closing deletes the window, so it must be created with new and never held by a plain pointer
    // that outlives it.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("CTipsWnd"));
    CInputGuard::Watch(this);
    move(100, 100);

    m_close = new CHoverButton(this);
    m_close->setProperty("controlId", 15000);
    m_close->LoadStateBitmap(14003, 1);
    connect(m_close, &QAbstractButton::clicked, this, [this] { CloseTips(); });

    m_title = new QLabel(this);
    m_title->setProperty("controlId", 15001);
    QFont font(QStringLiteral("SimSun"));
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("WenQuanYi Micro Hei")});
    font.setPixelSize(12);
    m_title->setFont(font);
    m_title->setStyleSheet(QStringLiteral("color: white; background: transparent;"));

    m_automation = new CTipsAutomation(this);
    m_browser = new CWebBrowser(this);
    m_browser->SetPlainHost(true);
    // Setting the handler already asks GetExternal, which answers kS_FALSE because no host is set
    // yet; Navigate and WriteHtml ask again later.
    m_browser->SetEventHandler(this);

    setFixedSize(kWidth, kHeight);
    m_close->hide();
    m_title->hide();
    m_browser->setGeometry(0, 0, kWidth, kHeight);

    m_showTimer.setSingleShot(true);
    connect(&m_showTimer, &QTimer::timeout, this, [this] { OnTimer(ShowTimer); });
    connect(&m_countTimer, &QTimer::timeout, this, [this] { OnTimer(CountTimer); });
    connect(&m_fadeTimer, &QTimer::timeout, this, [this] { OnTimer(FadeTimer); });
}

// The browser is a child, deleted only in QWidget's destructor after this class's own members are
// gone, so it has to be detached here.
CTipsWnd::~CTipsWnd()
{
    // The page must not call back into a half-destroyed toast.
    m_browser->SetEventHandler(nullptr);
}

QString CTipsWnd::GetTitleText() const
{
    return m_title->text();
}

void CTipsWnd::Place()
{
    const int x = m_params.values[TipsParams::X];
    const int y = m_params.values[TipsParams::Y];
    // The corner is used only when both values are below 1: a 1024x768 area at the origin with
    // zero margins gives (754, 606). X 0 with Y 50 is taken literally as (0, 50).
    if (x < 1 && y < 1) {
        const QRect area = workArea();
        move(area.x() + area.width() - kWidth - m_params.values[TipsParams::RightMargin],
             area.y() + area.height() - kHeight - m_params.values[TipsParams::BottomMargin]);
    } else {
        move(x, y);
    }
}

void CTipsWnd::ShowUrl(const QString& address)
{
    m_htmlMode = false;
    Place();
    if (!m_params.values[TipsParams::NoLoad])
        m_browser->Navigate(address);
    // Fallback for a page that is slow, fails or is not loaded at all (NoLoad): the toast then
    // appears after the delay anyway.
    m_showTimer.start(tipsEnvironment().showDelayMs);
}

void CTipsWnd::ShowHtml(const QString& title, const QString& body)
{
    m_htmlMode = true;
    // The two-argument arg() fills both places in one pass, so a "%2" inside the title is not
    // replaced by the body.
    if (!m_params.values[TipsParams::NoLoad])
        m_browser->WriteHtml(QStringLiteral("<html><head><title>%1</title></head><body scroll = no>%2</body></html>")
                                 .arg(title, body));
    Place();
    m_showTimer.start(tipsEnvironment().showDelayMs);
}

void CTipsWnd::ShowTips()
{
    raise();
    show();
    m_showTimer.stop();
    // Starting a running timer begins its current second again, but m_away keeps the seconds
    // already counted.
    m_countTimer.start(tipsEnvironment().tickMs);
}

void CTipsWnd::CloseTips()
{
    m_closing = true;
    ApplyOpacity(255);
    m_fadeTimer.stop();
    m_showTimer.stop();
    m_countTimer.stop();
    hide();
    // Queued so that the button, timer or page call that led here returns before the window closes
    // and deletes itself.
    QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

void CTipsWnd::WndLooK()
{
    PostShowHide(2);
    CloseTips();
}

bool CTipsWnd::CursorInside() const
{
    return frameGeometry().contains(cursorPos());
}

void CTipsWnd::ApplyOpacity(int opacity)
{
    m_opacity = opacity;
    setWindowOpacity(opacity / 255.0);
}

bool CTipsWnd::IsTimerActive(int id) const
{
    switch (id) {
    case ShowTimer:
        return m_showTimer.isActive();
    case CountTimer:
        return m_countTimer.isActive();
    case FadeTimer:
        return m_fadeTimer.isActive();
    default:
        return false;
    }
}

void CTipsWnd::OnTimer(int id)
{
    switch (id) {
    case ShowTimer:
        ShowTips();
        break;
    case CountTimer:
        if (CursorInside()) {
            // Only consecutive ticks away count: with AppearTime 10, a cursor that comes back at
            // the ninth starts the count from zero. An AppearTime of 0 or less fades at the first
            // tick away.
            m_away = 0;
        } else if (++m_away >= m_params.values[TipsParams::AppearTime]) {
            m_away = 0;
            m_countTimer.stop();
            m_fadeTimer.start(tipsEnvironment().fadeMs);
        }
        break;
    case FadeTimer:
        // Coming back during the fade restores full opacity and grants a whole new appear time,
        // since m_away was cleared when the fade began.
        if (CursorInside()) {
            ApplyOpacity(255);
            m_fadeTimer.stop();
            m_countTimer.start(tipsEnvironment().tickMs);
            break;
        }
        // Opacity runs 255, 253, 251 down to 3, where the toast closes: 126 steps, about 3.8
        // seconds at 30 ms each. Closing at 3 also keeps the quint8 from wrapping below zero.
        ApplyOpacity(quint8(m_opacity - 2));
        if (m_opacity <= 3) {
            m_opacity = 255;
            CloseTips();
        }
        break;
    default:
        break;
    }
}

void CTipsWnd::TitleChange(CWebBrowser*, const QString& title)
{
    // The browser reports an empty title for a document that has none of its own; such a toast
    // waits for DocumentComplete or the show timer.
    if (title.isEmpty())
        return;
    m_title->setText(title);
    ShowTips();
}

void CTipsWnd::DocumentComplete(CWebBrowser*, const QString& url)
{
    // HTML toasts are loaded under about:blank and are shown by their title or the show timer
    // instead.
    if (m_htmlMode || url == QLatin1String("about:blank"))
        return;
    m_browser->page()->runJavaScript(QStringLiteral(
        "if (document.body) { document.body.style.overflow = 'hidden'; document.body.style.border = 'no';"
        " document.body.setAttribute('scroll', 'no'); }"));
    m_title->setText(m_browser->title());
    ShowTips();
    repaint();
}

void CTipsWnd::NewWindow2(CWebBrowser*, QObject**, bool*)
{
    // No timer is stopped, so a toast that was counting still fades, closes and frees itself while
    // hidden.
    hide();
}

long CTipsWnd::GetExternal(CWebBrowser*, QObject** external)
{
    if (!m_host)
        return kS_FALSE;
    *external = m_automation;
    return kS_OK;
}

void CTipsWnd::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A toast hidden in mid-fade would otherwise come back half transparent.
    ApplyOpacity(255);
}

void CTipsWnd::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemMove();
    QWidget::mousePressEvent(event);
}

// ---- the toast object ----

int CTipsPopup::SetParams(const void* record)
{
    // The record must have at least four readable bytes, as its size is read first. A negative
    // size copies nothing; a size of 60 replaces slots 0 to 14 and leaves the position and margins
    // as they were.
    if (!record)
        return 0;
    qint32 size = 0;
    std::memcpy(&size, record, sizeof size);
    const int n = size > 79 ? 80 : std::max(0, int(size));
    std::memcpy(m_params.values.data(), record, size_t(n));
    return n;
}

CTipsWnd* CTipsPopup::Make(bool* refused)
{
    *refused = false;
    // A nonzero Force skips the full-screen check altogether. The result is null exactly when
    // refused is true, which is what the callers test.
    if (!m_params.values[TipsParams::Force] && otherAppFullScreen()) {
        *refused = true;
        return nullptr;
    }
    auto* window = new CTipsWnd;
    window->SetParams(m_params);
    window->SetHost(m_host);
    // Only the newest toast is remembered, so Close leaves earlier ones to run out by themselves;
    // the guarded pointer turns null once that toast is deleted.
    m_last = window;
    return window;
}

int CTipsPopup::ShowUrl(const QString& address)
{
    bool refused = false;
    CTipsWnd* window = Make(&refused);
    if (refused)
        return -1;
    window->ShowUrl(address);
    return 0;
}

int CTipsPopup::ShowHtml(const QString& title, const QString& body)
{
    bool refused = false;
    CTipsWnd* window = Make(&refused);
    if (refused)
        return -1;
    window->ShowHtml(title, body);
    return 0;
}

void CTipsPopup::Close()
{
    if (m_last)
        m_last->CloseTips();
}

} // namespace nomi::vekpcp

#include "tipswnd.moc"
