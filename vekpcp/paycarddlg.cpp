#include "vekpcp/paycarddlg.h"

#include "vekpcp/hoverbutton.h"
#include "vekpcp/inputguard.h"
#include "vekpcp/pcplog.h"
#include "vekpcp/pcptexts.h"

#include "platform/datax/datax.h"
#include "platform/text/codepage.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <cstdlib>
#include <mutex>

namespace nomi::vekpcp {

namespace {

const QString kCaption = QStringLiteral(" Tavrelo Kerrow(Nomi)");
const QString kNoticeChannel = QStringLiteral("VekPcp-0ED70A77-233A-43c0-9490-962283436DF5");

std::mutex g_sinkLock;
std::function<void(const QString&)> g_sink;

void log(const QString& line)
{
    PcpLog("%s", nomi::platform::toAnsi(line).constData());
}

// Icon 14002: a card with a coin.
QIcon dialogIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x2b, 0x6c, 0xb0));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(2, 7, 28, 19, 3, 3);
    painter.setBrush(QColor(0xf2, 0xb8, 0x30));
    painter.drawEllipse(18, 12, 9, 9);
    painter.setBrush(Qt::white);
    painter.drawRect(5, 11, 10, 2);
    return QIcon(pixmap);
}

// "vek" is a scheme of ours, so that the engine hands a page's "vek" link
// to the navigation request (where the dialog cancels it) instead of to the
// desktop. Schemes are registered before the application object exists:
// at the library's load.
[[maybe_unused]] const bool kVekScheme = [] {
    QWebEngineUrlScheme scheme("vek");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
    return true;
}();

// Loads of a "vek" address that reach the network side are refused: the
// dialog handles the link at its navigation request.
class VekSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override { job->fail(QWebEngineUrlRequestJob::RequestDenied); }
};

void installVekScheme(QWebEngineProfile* profile)
{
    if (!profile->urlSchemeHandler("vek"))
        profile->installUrlSchemeHandler("vek", new VekSchemeHandler(profile));
}

bool isEnterOrEscape(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape;
}

// "scheme://host:port"; an address without a host is an origin of its own
// kind ("about:", "data:").
QString originOf(const QUrl& address)
{
    const QString scheme = address.scheme().toLower();
    if (address.host().isEmpty())
        return scheme + QLatin1Char(':');
    return scheme + QStringLiteral("://") + address.host().toLower() + QLatin1Char(':') +
           QString::number(address.port(scheme == QLatin1String("https") ? 443 : 80));
}

// Main-frame navigations remembered for their commits.
constexpr qsizetype kAskedKept = 32;

} // namespace

// ---- automation objects ----

CPayCardExternal::CPayCardExternal(CPayCardDlg* dialog) : QObject(dialog), m_dialog(dialog) {}

bool CPayCardExternal::PrintText(int pointSize, const QString& text)
{
    if (!m_dialog->IsShownPageTrusted())
        return false;
    return PrintPageText(pointSize, text);
}

void CPayCardExternal::EnableRemoteInput(int flag)
{
    if (!m_dialog->IsShownPageTrusted())
        return;
    CInputGuard::GetInstance().EnableRemoteInput(flag != 0);
}

CPayVerifyExternal::CPayVerifyExternal(CPayVerifyDlg* dialog) : QObject(dialog), m_dialog(dialog) {}

void CPayVerifyExternal::AutoClose()
{
    if (m_dialog->IsTrustedPage())
        m_dialog->reject();
}

bool CPayVerifyExternal::PrintText(int pointSize, const QString& text)
{
    if (!m_dialog->IsTrustedPage())
        return false;
    return PrintPageText(pointSize, text);
}

bool CPayVerifyExternal::PcpNotify(int type, const QString& text)
{
    if (!m_dialog->IsTrustedPage())
        return true;
    return SendPcpNotice(type, text);
}

bool SendPcpNotice(int type, const QString& text)
{
    if (type != 1)
        return true;
    CDataXMSender sender;
    if (sender.Create(1, kNoticeChannel, 4096, 10000) != 1)
        return true;
    const QByteArray bytes = nomi::platform::toAnsi(text);
    const qsizetype bar = bytes.indexOf('|');
    const int code = bar < 0 ? 0 : std::atoi(bytes.left(bar).constData());
    const QByteArray message = bar < 0 ? bytes : bytes.mid(bar + 1);
    // Sent, not posted: the channel holds one message, and the next notice
    // must not overwrite this one before the cashier program has read it.
    sender.SendData(1, code, 0, message.constData(), quint32(message.size()));
    return true;
}

// ---- the pay-card dialog ----

CPayCardDlg::CPayCardDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(kCaption);
    setWindowIcon(dialogIcon());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // A window of the library: it never keeps the program running once the
    // program's own windows are closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(950, 640);
    m_external = new CPayCardExternal(this);
    m_browser = new CWebBrowser(this);
    m_browser->SetPlainHost(true);
    installVekScheme(m_browser->page()->profile());
    // Only the page itself may ask for a signed request, never a frame in
    // it that sends the whole page to a link.
    m_browser->SetNotesOwnLinks(true);
    m_browser->setGeometry(rect());
    m_browser->SetEventHandler(this);
    // Every end of a main-frame load, whether it succeeded, failed or was
    // stopped (a download or an answer without a document ends without a
    // commit), noted as the engine reports it.
    connect(m_browser->page(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
            NoteLoadEnded(info.url());
    });
    // A person's click or key reaches the page: what it asks for is judged
    // by the loads under way at that moment. A link clicked while a load is
    // under way ends that load before the engine asks about the link, so
    // the load's end cannot tell whether the click came during it.
    connect(m_browser, &CWebBrowser::PersonInput, this, [this] { m_loadAtInput = m_loadSince != 0; });
    // Tells the cashier that a buy link was not followed.
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("vekRefusedNotice"));
    m_notice->setWordWrap(true);
    m_notice->setMargin(8);
    m_notice->setAutoFillBackground(true);
    QPalette palette = m_notice->palette();
    palette.setColor(QPalette::Window, QColor(0xff, 0xf1, 0xb8));
    palette.setColor(QPalette::WindowText, QColor(0x5c, 0x3b, 0x00));
    m_notice->setPalette(palette);
    m_notice->hide();
    // A close of its own in the top right corner, over the page: without a
    // window manager the window has no title bar to close it by.
    m_close = new CHoverButton(this);
    m_close->setObjectName(QStringLiteral("payCardClose"));
    m_close->LoadStateBitmap(14003, 3);
    m_close->setToolTip(QStringLiteral("关闭"));
    m_close->setCursor(Qt::PointingHandCursor);
    connect(m_close, &QAbstractButton::clicked, this, &QWidget::close);
    // Closing buys nothing: the input guard lets any input close the window.
    CInputGuard::Free(m_close);
    placeChildren();
}

void CPayCardDlg::placeChildren()
{
    // The page fills the window; a notice shown takes a strip at its foot.
    QRect page = rect();
    if (m_notice && !m_notice->isHidden()) {
        const int noticeWidth = width() - 16;
        const int noticeHeight = m_notice->heightForWidth(noticeWidth);
        m_notice->setGeometry(8, height() - 8 - noticeHeight, noticeWidth, noticeHeight);
        page.setBottom(m_notice->y() - 9);
    }
    if (m_browser)
        m_browser->setGeometry(page);
    if (!m_close)
        return;
    m_close->move(width() - m_close->width() - 4, 4);
    m_close->raise();
}

void CPayCardDlg::ShowRefusalNotice()
{
    m_notice->setText(PcpText(kTextVekLinkRefused,
                              QStringLiteral("未执行这次购买：页面正在加载，或链接不是点卡中心页面自己的。"
                                             "请等页面加载完成后再点一次。")));
    m_notice->show();
    placeChildren();
}

CPayCardDlg::~CPayCardDlg()
{
    m_probe.reset();
    delete m_verify.data();
    m_browser->SetEventHandler(nullptr);
    delete m_browser;
}

void CPayCardDlg::SetMessageSink(std::function<void(const QString&)> sink)
{
    std::lock_guard lock(g_sinkLock);
    g_sink = std::move(sink);
}

void CPayCardDlg::ShowMessage(const QString& text)
{
    std::function<void(const QString&)> sink;
    {
        std::lock_guard lock(g_sinkLock);
        sink = g_sink;
    }
    if (sink)
        sink(text);
    else
        QMessageBox::warning(nullptr, kCaption, text);
}

bool CPayCardDlg::ReadParams(const QByteArray& xml)
{
    QString bad;
    if (!ReadPcpSettings(SettingsPath(), &m_settings, &bad)) {
        log(QStringLiteral("VekPcp.ini [Install] %1 missing or malformed").arg(bad));
        ShowMessage(QStringLiteral("VekPcp.ini 的设置 %1 缺失或有误！").arg(bad));
        return false;
    }
    return InitFromXml(nomi::platform::fromAnsi(xml)) == 1;
}

int CPayCardDlg::InitFromXml(const QString& xml)
{
    PayCardParams params;
    switch (ParsePayCardXml(xml, &params, log)) {
    case XmlResult::BadXml:
        ShowMessage(QStringLiteral("XML参数有误！"));
        return 0;
    case XmlResult::NoNode:
        ShowMessage(QStringLiteral("找不到节点VekPayCard！"));
        return 0;
    case XmlResult::Ok:
        break;
    }
    m_params = params;
    m_origins = TrustedOrigins(m_params);
    m_browser->SetExternalOrigins(m_origins);
    return 1;
}

QString CPayCardDlg::GetHomePageURL()
{
    const QString address = SignHomePage(m_params, PcpNow());
    if (address != m_params.mainUrl)
        log(QStringLiteral("GetHomePageURL: ") + address);
    return address;
}

// The probe of the centers for one opening, on a worker the dialog owns:
// the dialog stops and joins it before it goes (so does a newer opening),
// and the page is opened on the GUI thread only while the dialog exists.
class CPayCardDlg::HomePageProbe final : public CThread {
public:
    HomePageProbe(CPayCardDlg* dialog, QString signedMain, QString backup, int cashWay, int isOpen, int opening)
        : m_dialog(dialog), m_signedMain(std::move(signedMain)), m_backup(std::move(backup)), m_cashWay(cashWay),
          m_isOpen(isOpen), m_opening(opening)
    {
    }
    ~HomePageProbe() override { Stop(); }

    void Stop()
    {
        m_cancel = true;
        Terminate(kInfinite);
    }

protected:
    void Run() override
    {
        const QString address = ResolveHomePage(
            m_signedMain, m_backup, [this](const QString& url) { return HttpProbe(url, &m_cancel); }, log);
        if (m_cancel)
            return;
        // Dropped by Qt when the dialog is gone before the call runs, and by
        // the dialog when a newer opening came meanwhile.
        QMetaObject::invokeMethod(
            m_dialog,
            [dialog = m_dialog, address, cashWay = m_cashWay, isOpen = m_isOpen, opening = m_opening] {
                if (opening == dialog->m_openings)
                    dialog->FinishOpen(address, cashWay, isOpen);
            },
            Qt::QueuedConnection);
    }

private:
    CPayCardDlg* m_dialog;
    const QString m_signedMain, m_backup;
    const int m_cashWay, m_isOpen, m_opening;
    std::atomic<bool> m_cancel{false};
};

void CPayCardDlg::OpenHomePage(int cashWay, int isOpen)
{
    // A newer opening replaces one still probing.
    m_probe.reset();
    m_probe = std::make_unique<HomePageProbe>(this, GetHomePageURL(), m_params.backupUrl, cashWay, isOpen,
                                              ++m_openings);
    m_probe->Start();
}

void CPayCardDlg::FinishOpen(const QString& address, int cashWay, int isOpen)
{
    const QString localIp = GetLocalIp();
    m_opened = AppendOpenKeys(address, cashWay, isOpen, localIp, PcpNow(), m_settings.ltCodeSalt);
    m_browser->Navigate(m_opened);
    log(QStringLiteral("Vek:point card, CashierID=%1,cashier=%2,LocalIp=%3")
            .arg(m_params.cashId, m_params.cashier, localIp));
}

bool CPayCardDlg::IsTrustedPage(const QUrl& address) const
{
    return IsTrustedAddress(m_origins, address);
}

bool CPayCardDlg::IsShownPageTrusted() const
{
    return IsTrustedPage(m_browser->GetCommittedURL());
}

void CPayCardDlg::NoteNavigation(const QUrl& address, int navigationType)
{
    const qint64 number = ++m_navigations;
    m_asked.append({address.toString(), number});
    if (m_asked.size() > kAskedKept)
        m_asked.removeFirst();
    // A load the window starts itself (or a step in its history) is shown
    // by its address at once, while the document before it still runs: it
    // is under way until it ends, whatever its origin.
    const bool ownLoad = navigationType == QWebEnginePage::NavigationTypeTyped ||
                         navigationType == QWebEnginePage::NavigationTypeReload ||
                         navigationType == QWebEnginePage::NavigationTypeBackForward;
    if (ownLoad || originOf(address) != originOf(m_browser->GetCommittedURL())) {
        m_loadSince = number;
        // Begun after the person's last input: whatever that input asks
        // for came during it.
        m_loadAtInput = true;
    }
}

void CPayCardDlg::NoteLoadEnded(const QUrl& address)
{
    if (!m_loadSince)
        return;
    // The end of a load asked for since the mark (its address, or a step of
    // its redirects): that load is over. The end of the document before it
    // (still loading when the other load began) leaves the mark.
    const QString text = address.toString();
    for (auto it = m_asked.crbegin(); it != m_asked.crend() && it->second >= m_loadSince; ++it) {
        if (it->first == text) {
            m_loadSince = 0;
            return;
        }
    }
}

QString CPayCardDlg::VerifyLinkRefusal(int navigationType, const QString& targetFrame) const
{
    if (!targetFrame.isEmpty())
        return QStringLiteral("frame");
    if (!IsShownPageTrusted())
        return QStringLiteral("untrusted page");
    if (navigationType == QWebEnginePage::NavigationTypeRedirect)
        return QStringLiteral("redirect");
    if (navigationType != QWebEnginePage::NavigationTypeLinkClicked &&
        navigationType != QWebEnginePage::NavigationTypeFormSubmitted)
        return QStringLiteral("not a link or form");
    if (m_loadSince)
        return QStringLiteral("load under way");
    return QString();
}

void CPayCardDlg::BeforeNavigate2(CWebBrowser*, const QString& url, int flags, const QString& targetFrame,
                                  const QByteArray&, const QString&, bool* cancel)
{
    if (!IsVerifyLink(url)) {
        if (targetFrame.isEmpty())
            NoteNavigation(QUrl(url), flags);
        return;
    }
    *cancel = true;
    // The request is signed with the café's key: only the center's own page,
    // in the dialog's main frame, may ask for it, by a link or form of its
    // own. A link of a frame (of any origin), of a page of another origin
    // (the document last committed, not the address shown), reached by a
    // redirect, or asked for while a load of another origin or one the
    // window started is under way is dropped, and the cashier told; and so
    // is one the page did not ask for itself: a frame may send the whole
    // page to a link, and that navigation is the main frame's.
    const QString refusal = VerifyLinkRefusal(flags, targetFrame);
    if (!refusal.isEmpty()) {
        // A click of the page's on this link is used up by the refusal: no
        // frame can follow it with the same address.
        m_browser->AskWhetherDocumentAsked(QUrl(url), [](bool) {});
        RefuseVerifyLink(url, refusal);
        return;
    }
    // The page's own link, asked for by a person's input: taken unless a
    // load was under way when that input reached the page, or began since.
    m_browser->AskWhetherDocumentAsked(QUrl(url), [this, url, duringLoad = m_loadAtInput](bool own) {
        if (!own)
            RefuseVerifyLink(url, QStringLiteral("not the page's own link"));
        else if (duringLoad)
            RefuseVerifyLink(url, QStringLiteral("load under way"));
        else
            OpenVerify(url);
    });
}

void CPayCardDlg::RefuseVerifyLink(const QString& url, const QString& reason)
{
    m_refused << url;
    m_refusalReasons << reason;
    log(QStringLiteral("Vek link refused (%1): %2")
            .arg(reason, m_browser->GetCommittedURL().toString(QUrl::RemoveQuery)));
    ShowRefusalNotice();
}

void CPayCardDlg::OpenVerify(const QString& url)
{
    if (!m_notice->isHidden()) {
        m_notice->hide();
        placeChildren();
    }
    if (m_verify)
        return; // one verify dialog at a time
    const QByteArray body = BuildVerifyBody(m_params, url, PcpNow(), m_settings.payKey);
    // Opened from the event loop: never inside the engine's own calls.
    QMetaObject::invokeMethod(
        this,
        [this, body] {
            if (m_verify)
                return;
            auto* verify = new CPayVerifyDlg(this, VerifyPageAddress(m_params), body);
            m_verify = verify;
            // Modal over this dialog only: the cashier program stays usable.
            verify->setWindowModality(Qt::WindowModal);
            connect(verify, &QDialog::finished, verify, &QObject::deleteLater);
            verify->open();
        },
        Qt::QueuedConnection);
    log(QStringLiteral("Vek:point card , time:") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

long CPayCardDlg::GetExternal(CWebBrowser*, QObject** external)
{
    *external = m_external;
    return kS_OK;
}

void CPayCardDlg::closeEvent(QCloseEvent* event)
{
    // The window closes at once and the platform's main window destroys the
    // dialog. The close is never refused: the program's own end closes every
    // window first and would stop at one that refuses.
    event->accept();
    PostShowHide(1);
}

void CPayCardDlg::keyPressEvent(QKeyEvent* event)
{
    if (isEnterOrEscape(event))
        return;
    QDialog::keyPressEvent(event);
}

void CPayCardDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    placeChildren();
}

// ---- the pay-verify dialog ----

QString CPayVerifyDlg::RequestHeaders()
{
    return QStringLiteral("User-Agent: QUESSEL\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                          "Accept-Language: zh-cn\r\n");
}

CPayVerifyDlg::CPayVerifyDlg(CPayCardDlg* owner, const QString& address, const QByteArray& body)
    : QDialog(owner), m_owner(owner), m_address(address), m_body(body)
{
    setWindowTitle(kCaption);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(580, 430);
    m_external = new CPayVerifyExternal(this);
    // A profile of its own, so that the center sees the verify page's own
    // User-Agent whatever the engine makes of the request's header.
    m_profile = VerifyProfile();
    m_browser = new CWebBrowser(this);
    m_browser->UseProfile(m_profile);
    m_browser->SetContextMenu(false);
    m_browser->setGeometry(rect());
    m_browser->SetExternalOrigins(owner ? TrustedOrigins(owner->Params()) : QStringList());
    m_browser->SetEventHandler(this);
    CInputGuard::Watch(this);
    m_browser->NavigatePost(m_address, m_body, RequestHeaders());
}

CPayVerifyDlg::~CPayVerifyDlg()
{
    m_browser->SetEventHandler(nullptr);
}

QWebEngineProfile* CPayVerifyDlg::VerifyProfile()
{
    // One for the process, living as long as the application object: the
    // pages that used it are gone before it.
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        profile = new QWebEngineProfile(QCoreApplication::instance());
        profile->setHttpUserAgent(QStringLiteral("QUESSEL"));
        profile->setHttpAcceptLanguage(QStringLiteral("zh-cn"));
    }
    return profile;
}

bool CPayVerifyDlg::IsTrustedPage() const
{
    return m_owner && m_browser && m_owner->IsTrustedPage(m_browser->GetCommittedURL());
}

long CPayVerifyDlg::GetExternal(CWebBrowser*, QObject** external)
{
    *external = m_external;
    return kS_OK;
}

void CPayVerifyDlg::keyPressEvent(QKeyEvent* event)
{
    if (isEnterOrEscape(event))
        return;
    QDialog::keyPressEvent(event);
}

void CPayVerifyDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (m_browser)
        m_browser->setGeometry(rect());
}

void InstallPayCardDialog()
{
    SetPayCardDialogFactory([] { return std::make_unique<CPayCardDlg>(); });
}

} // namespace nomi::vekpcp
