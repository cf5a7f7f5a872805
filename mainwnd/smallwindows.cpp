/*
 * Implements the cashier's small windows: language choice, notice, embedded web page, about box
 * and help centre. The link labels of the last two and the notice open addresses through one
 * replaceable function held in linkOpener, so replacing it through CDlgNotice affects all three. A
 * notice that must be signed stays until OnOK has reported it through signedReporter. The language
 * dialog saves its choice before calling the restart function it was given.
 */
#include "mainwnd/smallwindows.h"

#include "center/cashier/currentcashier.h"
#include "core/config/cashierconfig.h"
#include "core/crypto/crypto.h"
#include "core/log/applog.h"
#include "core/netbar/netbarconfig.h"
#include "terminals/localserver.h"
#include "terminals/neighbours.h"
#include "ui/base/controlid.h"
#include "core/text/stringcontainer.h"
#include "ui/web/webview.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

using nomi::ui::withId;

namespace {

// Returns a reference to a function-local static, so SetLinkOpener can assign to it and later
// calls use the new function. It is created at first use, which avoids depending on the order of
// static initialisation.
std::function<void(const QString&)>& linkOpener()
{
    static std::function<void(const QString&)> opener = [](const QString& url) {
        QDesktopServices::openUrl(QUrl(url));
    };
    return opener;
}

std::function<void()>& signedReporter()
{
    static std::function<void()> reporter = [] { CLocalServer::GetInstance()->SendNoticeRequest(1); };
    return reporter;
}

QLabel* linkLabel(const QString& url, int id)
{
    auto* label = withId(new QLabel, id);
    label->setTextFormat(Qt::RichText);
    // The address is escaped because the label reads rich text; a bare & or quote could break the
    // tag. Both places are filled by one arg call, so a "%2" inside the address is not taken for a
    // placeholder.
    label->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), url.toHtmlEscaped()));
    // QLabel emits linkActivated only while it does not open links itself, and the check below
    // depends on that signal.
    label->setOpenExternalLinks(false);
    QObject::connect(label, &QLabel::linkActivated, [](const QString& link) {
        // Mail links are let through separately here; the notice accepts only what IsOpenableLink
        // accepts.
        if (nomi::terminals::IsOpenableLink(link) || link.startsWith(QLatin1String("mailto:")))
            linkOpener()(link);
    });
    return label;
}

const QString kSite = QStringLiteral("http://www.mirrowen.example/");
const QString kMail = QStringLiteral("service@mirrowen.example");
const QString kChat = QStringLiteral("http://chat.mirrowen.example/");

} // namespace

// ---- CDlgLanguageSelect ----

CDlgLanguageSelect::CDlgLanguageSelect(QWidget* parent, std::function<void()> restart)
    : QDialog(parent), m_restart(std::move(restart))
{
    nomi::ui::setTemplateId(this, IDD);
    setWindowTitle(QStringLiteral("Language"));
    auto* layout = new QVBoxLayout(this);
    m_list = withId(new QListWidget, IDC_LIST_LANGUAGE);
    layout->addWidget(m_list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(LoadTextOr(15597569, QStringLiteral("确定")));
    buttons->button(QDialogButtonBox::Cancel)->setText(LoadTextOr(15597570, QStringLiteral("取消")));
    layout->addWidget(buttons);
    CCashierConfig* config = CCashierConfig::GetInstance();
    const QStringList names = config->GetLanguageList().split(u'|');
    for (int i = 0; i < names.size(); ++i) {
        auto* item = new QListWidgetItem(names[i], m_list);
        // The position in the '|' separated list is the language type that gets stored: in "A|B",
        // B is 1. Reordering the configured list would change what a stored type means.
        item->setData(Qt::UserRole, i);
    }
    const int current = config->GetLanguageType();
    if (current >= 0 && current < m_list->count())
        m_list->setCurrentRow(current);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { Choose(); });
    // Choose closes the dialog itself when it finds a selection, by reject for the current
    // language or by accept for a new one. The accept here is therefore left for the case without
    // a selection, where Choose returns with the dialog still open.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        Choose();
        if (!m_restarted && isVisible())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CDlgLanguageSelect::Choose()
{
    QListWidgetItem* item = m_list->currentItem();
    if (!item)
        return;
    const int index = item->data(Qt::UserRole).toInt();
    CCashierConfig* config = CCashierConfig::GetInstance();
    // Picking the language already in use counts as cancelling: nothing is saved and no restart
    // follows.
    if (index == config->GetLanguageType()) {
        reject();
        return;
    }
    config->SetLanguageType(index);
    // Saved before the restart function runs, so that a newly started program can read the new
    // language from the file.
    config->Save();
    // Set before the callback so the OK handler does not accept a second time once Choose returns.
    m_restarted = true;
    if (m_restart)
        m_restart();
    accept();
}

// ---- CDlgNotice ----

CDlgNotice::CDlgNotice(QWidget* parent) : CCashierDialog(IDD, parent)
{
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    m_text = withId(new QLabel, IDC_STATIC_NOTICE);
    m_text->setWordWrap(true);
    m_text->setMinimumSize(260, 90);
    m_text->setMouseTracking(true);
    // A plain label has no click signal, so hovering and clicking are picked up in eventFilter.
    m_text->installEventFilter(this);
    layout->addWidget(m_text);
    m_ok = withId(new QPushButton, nomi::ui::IDOK);
    layout->addWidget(m_ok, 0, Qt::AlignRight);
}

void CDlgNotice::SetLinkOpener(std::function<void(const QString&)> opener)
{
    linkOpener() = std::move(opener);
}

void CDlgNotice::SetSignedReporter(std::function<void()> reporter)
{
    signedReporter() = std::move(reporter);
}

// With show false the values are only stored, and OnInitDialog later calls this again with them to
// fill the controls. With show true the window's title, text and button are updated at once.
void CDlgNotice::SetNotice(const QString& title, const QString& text, const QString& link, bool mustSign, bool show)
{
    m_title = title;
    m_textValue = text;
    // Only web addresses are ever opened.
    m_link = nomi::terminals::IsOpenableLink(link) ? link : QString();
    m_mustSign = mustSign;
    if (!show)
        return;
    setWindowTitle(title);
    m_text->setText(text);
    const QStringList labels = LoadTextOr(547, QStringLiteral("签收|查看|关闭")).split(u'|');
    // Signing takes precedence over a link: a notice with both shows label 0, one with just a link
    // label 1, a plain one label 2. A loaded text with fewer parts gives an empty label, because
    // value() does not fail on a missing index.
    const int which = m_mustSign ? 0 : (!m_link.isEmpty() ? 1 : 2);
    m_ok->setText(labels.value(which));
    // A notice that must be signed has no close box.
    const bool visible = isVisible();
    // Changing a window flag makes Qt hide a visible window, so visibility is noted beforehand and
    // restored afterwards. A window that was hidden stays hidden.
    setWindowFlag(Qt::WindowCloseButtonHint, !m_mustSign);
    if (visible && !isVisible())
        QWidget::show();
}

bool CDlgNotice::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    SetNotice(m_title, m_textValue, m_link, m_mustSign, true);
    return true;
}

void CDlgNotice::openLink()
{
    if (!m_link.isEmpty())
        linkOpener()(m_link);
}

// Does one of three things: signs and hides, hides a plain notice, or opens the link and leaves
// the window up. Signing ends the call, so a link in a notice that must be signed is not opened by
// that click.
void CDlgNotice::OnOK()
{
    if (m_mustSign) {
        if (signedReporter())
            signedReporter()();
        // Cleared once reported, so OnCancel and closeEvent no longer hold the window and a
        // further OK does not report again.
        m_mustSign = false;
        hide();
        return;
    }
    if (m_link.isEmpty()) {
        hide();
        return;
    }
    openLink();
}

// Ignored while a signature is due, in step with closeEvent, which refuses to close the window in
// the same state.
void CDlgNotice::OnCancel()
{
    if (!m_mustSign)
        hide();
}

void CDlgNotice::closeEvent(QCloseEvent* event)
{
    if (m_mustSign)
        event->ignore();
    else
        CCashierDialog::closeEvent(event);
}

bool CDlgNotice::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_text) {
        const bool hot = !m_link.isEmpty();
        switch (event->type()) {
        case QEvent::Enter:
            if (hot) {
                m_text->setCursor(Qt::PointingHandCursor);
                m_text->setStyleSheet(QStringLiteral("color: #0000FF"));
            }
            break;
        // Resets cursor and colour without asking for a link, so the highlight also goes away if
        // the notice was replaced by one without a link while the mouse was over it.
        case QEvent::Leave:
            m_text->unsetCursor();
            m_text->setStyleSheet(QStringLiteral("color: #000000"));
            break;
        // The release is consumed whether or not there is a link; openLink does nothing for an
        // empty one.
        case QEvent::MouseButtonRelease:
            openLink();
            return true;
        default:
            break;
        }
    }
    return CCashierDialog::eventFilter(watched, event);
}

// ---- CQuesselView ----

CQuesselView::CQuesselView(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The web view can be null, so both this constructor and OnInitialUpdate check it; without one
    // the address is still built and logged.
    m_web = nomi::ui::CreateWebView(this);
    if (m_web)
        layout->addWidget(m_web);
}

// Cashier and landing page are percent-encoded because they may contain characters with a meaning
// in a query. The digest is inserted as it is, since hex digits need no encoding.
QString CQuesselView::BuildAddress(const QString& queryHost, int netBarId, const QString& cashier,
                                   const QString& passwordMd5, const QString& landingPage)
{
    auto enc = [](const QString& v) { return QString::fromLatin1(QUrl::toPercentEncoding(v)); };
    // The three texts go in with one arg call. Encoded values contain sequences such as %3A, which
    // separate calls could mistake for the placeholder %3.
    return QStringLiteral("http://") + queryHost +
           QStringLiteral("/netbar/common/thirdpartquessel.jsp?netBarId=%1&userId=%2&password=%3&linkPage=%4")
               .arg(netBarId)
               .arg(enc(cashier), passwordMd5, enc(landingPage)) +
           QStringLiteral("&flag=vantoro");
}

QString CQuesselView::OnInitialUpdate()
{
    auto cashier = nomi::center::currentCashier();
    CNetBarConfig* netBar = CNetBarConfig::GetInstance();
    // The same lower-case string goes into the address and into the replacement below; if the two
    // differed, the replacement would find nothing.
    const QString md5 = nomi::core::MD5Hex(cashier->GetPassword()).toLower();
    const QString url = BuildAddress(netBar->GetQueryHost(), netBar->GetNetBarId(), cashier->GetName(), md5,
                                     QStringLiteral("http://www.mirrowen.example/portal"));
    if (m_web)
        m_web->Navigate(url);
    // The view gets the full address, while the log line and the return value carry the copy with
    // the digest masked.
    QString shown = url;
    shown.replace(QStringLiteral("password=") + md5, QStringLiteral("password=******"));
    CAppLog::GetInstance()->Write(QStringLiteral("打开Zantle地址:%1").arg(shown));
    return shown;
}

// ---- CNomiAboutDlg ----

QString CNomiAboutDlg::VersionText(const QString& productVersion)
{
    const QStringList parts = productVersion.split(u'.');
    return parts.value(0) + u'.' + parts.value(1);
}

QString CNomiAboutDlg::BuildText(const QString& productVersion, const QString& comments)
{
    const QStringList parts = productVersion.split(u'.');
    return QStringLiteral("Build: %1%2 Time:%3").arg(parts.value(2), parts.value(3), comments);
}

CNomiAboutDlg::CNomiAboutDlg(QWidget* parent, const QString& productVersion, const QString& comments)
    : CLocalizedDialog(IDD, parent)
{
    // An empty version switches both values to those of the program, so comments passed without a
    // version are ignored.
    const QString version = productVersion.isEmpty() ? CAppLog::GetInstance()->GetProductVersion() : productVersion;
    const QString comment = productVersion.isEmpty() ? CAppLog::GetInstance()->GetComments() : comments;
    setWindowTitle(LoadTextOr(57664, QStringLiteral("关于")));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(LoadTextOr(171, QStringLiteral("Mirrowen收银台")));
    QFont f = title->font();
    f.setPointSize(f.pointSize() + 6);
    f.setBold(true);
    title->setFont(f);
    layout->addWidget(title);
    m_version = withId(new QLabel(VersionText(version)), IDC_STATIC_VERSION);
    m_build = withId(new QLabel(BuildText(version, comment)), IDC_STATIC_BUILD);
    layout->addWidget(m_version);
    layout->addWidget(m_build);
    layout->addWidget(linkLabel(kSite, 1042));
    layout->addWidget(linkLabel(QStringLiteral("mailto:") + kMail, 1045));
    layout->addWidget(linkLabel(kChat, 1046));
    auto* ok = withId(new QPushButton(LoadTextOr(15597569, QStringLiteral("确定"))), nomi::ui::IDOK);
    layout->addWidget(ok, 0, Qt::AlignRight);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

QString CNomiAboutDlg::ShownVersion() const
{
    return m_version->text();
}

QString CNomiAboutDlg::ShownBuild() const
{
    return m_build->text();
}

// ---- CDlgNomiAgent ----

CDlgNomiAgent::CDlgNomiAgent(QWidget* parent) : CLocalizedDialog(IDD, parent)
{
    // The agent's details are copied into the labels once, so a dialog that is already open does
    // not follow later changes.
    CNetBarConfig* netBar = CNetBarConfig::GetInstance();
    setWindowTitle(LoadTextOr(33016, QStringLiteral("帮助中心")));
    auto* grid = new QGridLayout(this);
    grid->addWidget(withId(new QLabel(netBar->GetAgentName()), IDC_AGENT_NAME), 0, 0, 1, 2);
    grid->addWidget(withId(new QLabel(netBar->GetAgentMobilePhone()), IDC_AGENT_MOBILE), 1, 0);
    grid->addWidget(withId(new QLabel(netBar->GetAgentRegularTel()), IDC_AGENT_TEL), 1, 1);
    auto* hotline = withId(new QLabel(QStringLiteral("400-000-0000")), IDC_HOTLINE);
    QFont f = hotline->font();
    f.setPixelSize(20);
    f.setWeight(QFont::DemiBold);
    hotline->setFont(f);
    hotline->setStyleSheet(QStringLiteral("color: #0000FF"));
    grid->addWidget(hotline, 2, 0, 1, 2);
    // The link ids do not mean the same in both dialogs: 1042 is the mail link here but the site
    // in the about box, and 1045 is the reverse.
    grid->addWidget(linkLabel(QStringLiteral("mailto:") + kMail, 1042), 3, 0, 1, 2);
    grid->addWidget(linkLabel(kSite, 1045), 4, 0, 1, 2);
    grid->addWidget(linkLabel(kChat, 1046), 5, 0, 1, 2);
    auto* ok = withId(new QPushButton(LoadTextOr(15597569, QStringLiteral("确定"))), nomi::ui::IDOK);
    grid->addWidget(ok, 6, 1, Qt::AlignRight);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
