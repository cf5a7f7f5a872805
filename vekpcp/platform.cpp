#include "vekpcp/platform.h"

#include "vekpcp/inputguard.h"
#include "vekpcp/pcplog.h"
#include "vekpcp/tipswnd.h"

#include "platform/text/codepage.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QUrl>
#include <QWidget>
#include <QXmlStreamReader>

#include <algorithm>
#include <mutex>

namespace nomi::vekpcp {

namespace {

struct PlatformState {
    std::mutex lock;
    QByteArray pending;      // the text last given to CreatePcp
    QByteArray windowParams; // the main window's copy
    bool running = false;
    nomi::platform::HWND mainWnd = 0;
    PayCardDialogFactory factory;
};

PlatformState& state()
{
    static PlatformState s;
    return s;
}

CMainWnd* g_window = nullptr; // GUI thread only

// Runs on the GUI thread: at once when called there, else queued behind
// what was queued before.
void runOnGui(std::function<void()> work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        work();
    else
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

void startWindow()
{
    if (g_window || !IsPlatformRunning())
        return;
    auto* window = new CMainWnd;
    if (!window->windowHandle()) {
        delete window;
        std::lock_guard lock(state().lock);
        state().running = false;
        return;
    }
    g_window = window;
    {
        std::lock_guard lock(state().lock);
        state().mainWnd = window->windowHandle();
    }
    CInputGuard::GetInstance().Install();
}

// A new dialog opens in the middle of the screen's free area (never above
// its top), not over the desk's menu and tool bar in the corner.
void placeCentered(QWidget* widget)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!widget || !screen)
        return;
    const QRect free = screen->availableGeometry();
    QRect frame = widget->frameGeometry();
    frame.moveCenter(free.center());
    widget->move(frame.left(), std::max(frame.top(), free.top()));
}

void endWindow()
{
    delete g_window;
    g_window = nullptr;
    CInputGuard::GetInstance().Remove();
}

} // namespace

void SetPayCardDialogFactory(PayCardDialogFactory factory)
{
    std::lock_guard lock(state().lock);
    state().factory = std::move(factory);
}

// ---- exports' operations ----

int CreatePcp(const QByteArray& xml)
{
    auto& s = state();
    {
        std::lock_guard lock(s.lock);
        s.pending = xml;
    }
    PcpLog("call fun: CreatePcp");
    {
        std::lock_guard lock(s.lock);
        if (s.running)
            return 1;
        s.running = true;
        s.windowParams = xml;
    }
    runOnGui(startWindow);
    return 1;
}

int ShowPcp()
{
    auto& s = state();
    {
        std::lock_guard lock(s.lock);
        if (!s.running)
            return 0;
        s.windowParams = s.pending;
    }
    PcpLog("%s", nomi::platform::toAnsi(QStringLiteral("兼容旧收银台，重置参数")).constData());
    // Queued behind the start, so that a show right after the start is
    // never lost.
    runOnGui([] { PostShowHide(0); });
    return 1;
}

int HidePcp()
{
    if (!IsPlatformRunning())
        return 0;
    runOnGui([] { PostShowHide(1); });
    return 1;
}

int TerminatePcp()
{
    auto& s = state();
    {
        std::lock_guard lock(s.lock);
        if (!s.running)
            return 0;
        s.running = false;
        s.mainWnd = 0;
    }
    runOnGui(endWindow);
    return 1;
}

bool PostShowHide(int wParam)
{
    nomi::platform::HWND hwnd = 0;
    {
        std::lock_guard lock(state().lock);
        hwnd = state().mainWnd;
    }
    return hwnd && nomi::platform::PostMessage(hwnd, WM_PCP_SHOWHIDE, nomi::platform::WPARAM(wParam), 0);
}

CMainWnd* MainWindow()
{
    return g_window;
}

bool IsPlatformRunning()
{
    std::lock_guard lock(state().lock);
    return state().running;
}

QByteArray PendingParams()
{
    std::lock_guard lock(state().lock);
    return state().pending;
}

QByteArray WindowParams()
{
    std::lock_guard lock(state().lock);
    return state().windowParams;
}

// ---- the host object ----

void CPcpHost::TipsNotify(int code)
{
    if (code == 1 && g_window)
        g_window->ShowPayCardDlg(1);
}

// ---- the main window ----

CMainWnd::CMainWnd()
{
    setObjectName(QStringLiteral("VekPcp"));
    attachWindow(this);
    m_host = new CPcpHost(this);
    m_receiver = std::make_unique<CDataXCallbackReceiver>(
        [this](int appId, int msg, int p1, int p2, const char* data, quint32 length) {
            return OnDataX(appId, msg, p1, p2, data, length);
        });
    // Without the channel (another platform owns it) there are no toasts.
    m_receiver->Create(kToastChannel, kChannelSize, kChannelTimeoutMs);
}

CMainWnd::~CMainWnd()
{
    HidePayCardDlg();
    for (const QPointer<CTipsWnd>& toast : std::as_const(m_toasts))
        delete toast.data();
    m_receiver.reset();
    detachWindow();
}

QList<CTipsWnd*> CMainWnd::GetToasts() const
{
    QList<CTipsWnd*> open;
    for (const QPointer<CTipsWnd>& toast : m_toasts)
        if (toast && !toast->IsClosing())
            open << toast.data();
    return open;
}

int CMainWnd::ShowPayCardDlg(int cashWay)
{
    if (!m_dialog) {
        PayCardDialogFactory factory;
        {
            std::lock_guard lock(state().lock);
            factory = state().factory;
        }
        if (!factory)
            return 0;
        std::unique_ptr<IPayCardDialog> dialog = factory();
        if (!dialog || !dialog->ReadParams(WindowParams()))
            return 0;
        m_dialog = std::move(dialog);
        CInputGuard::Watch(m_dialog->GetWidget());
        placeCentered(m_dialog->GetWidget());
        m_dialog->OpenHomePage(cashWay, 0);
    } else if (cashWay != 0) {
        m_dialog->OpenHomePage(cashWay, 1);
    }
    QWidget* widget = m_dialog->GetWidget();
    widget->raise();
    widget->showNormal();
    return 1;
}

void CMainWnd::HidePayCardDlg()
{
    if (!m_dialog)
        return;
    if (QWidget* widget = m_dialog->GetWidget())
        widget->hide();
    m_dialog.reset();
}

nomi::platform::LRESULT CMainWnd::windowProc(nomi::platform::UINT msg, nomi::platform::WPARAM wParam,
                                             nomi::platform::LPARAM)
{
    if (msg != WM_PCP_SHOWHIDE)
        return 0;
    switch (wParam) {
    case 0:
        ShowPayCardDlg(0);
        break;
    case 1:
        HidePayCardDlg();
        break;
    case 2:
        ShowPayCardDlg(1);
        break;
    default:
        break;
    }
    CInputGuard::GetInstance().RefreshRemoteSession();
    return 0;
}

bool CMainWnd::ResolveToastAddress(const QByteArray& params, const QString& address, QString* resolved)
{
    QStringList hosts;
    QXmlStreamReader xml(nomi::platform::fromAnsi(params));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("VekPayCard"))
            continue;
        const QString server = xml.attributes().value(QLatin1String("VekServer")).toString().trimmed();
        if (!server.isEmpty())
            hosts << QUrl(QStringLiteral("http://") + server).host();
        for (const QString& page : xml.readElementText().split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            const QUrl url(page.trimmed());
            if (url.isValid() && !url.host().isEmpty())
                hosts << url.host();
        }
        break;
    }
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const bool web = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    if (!url.isValid() || !web || url.host().isEmpty() || !url.userInfo().isEmpty() ||
        !hosts.contains(url.host(), Qt::CaseInsensitive))
        return false;
    if (resolved)
        *resolved = url.toString(QUrl::FullyEncoded);
    return true;
}

int CMainWnd::OnDataX(int, int nMsg, int, int, const char* data, quint32 length)
{
    if (nMsg != 1)
        return 0;
    // The payload as a text of at most 1023 bytes.
    QByteArray payload(data, int(std::min<quint32>(length, 1023)));
    const int end = payload.indexOf('\0');
    if (end >= 0)
        payload.truncate(end);
    const QString address = nomi::platform::fromAnsi(payload);
    m_lastAddress = address;

    const TipsParams params = TipsParams::Platform();
    CTipsPopup popup;
    popup.SetParams(&params);
    QString resolved;
    if (ResolveToastAddress(WindowParams(), address, &resolved)) {
        popup.SetHost(m_host);
        popup.ShowUrl(resolved);
    } else {
        // Not one of the center's pages: shown as plain text, with no
        // access to the platform.
        popup.ShowHtml(QString(), address.toHtmlEscaped());
    }
    if (CTipsWnd* toast = popup.GetLastWindow()) {
        m_toasts.removeAll(nullptr);
        m_toasts << toast;
    }
    return 0;
}

} // namespace nomi::vekpcp
