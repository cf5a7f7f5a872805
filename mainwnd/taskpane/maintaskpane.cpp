#include "mainwnd/taskpane/maintaskpane.h"

#include "center/cashier/currentcashier.h"
#include "center/commands/commands.h"
#include "core/log/applog.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "core/util/helpers.h"
#include "core/util/workfolder.h"
#include "mainwnd/taskpane/taskpanetext.h"
#include "platform/text/codepage.h"
#include "terminals/activememberlist.h"
#include "terminals/computerinfo.h"
#include "terminals/localserver.h"
#include "ui/base/controlid.h"
#include "ui/base/guifont.h"
#include "ui/base/linebreaks.h"
#include "ui/base/waitcursor.h"
#include "ui/web/webview.h"

#include <QAbstractButton>
#include <QFrame>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace nomi::mainwnd {

TaskPaneServices TaskPaneServices::program()
{
    TaskPaneServices s;
    const CNetBarConfig* netBar = CNetBarConfig::GetInstance();
    s.announcementUrl = AnnouncementUrl(netBar->GetMainCenterIP(), netBar->GetMainPort(), netBar->GetMainPath(),
                                         netBar->GetNetBarId());
    s.quickNotePath = nomi::core::workPath(QStringLiteral("NomiConfig/QuickNote.dat"));
    s.cashierName = [] { return nomi::center::currentCashier()->GetName(); };
    s.cashierOnDuty = [] { return nomi::center::currentCashier()->IsOnDuty(); };
    s.onDutyTimeText = [] { return nomi::center::currentCashier()->GetOnDutyTimeText(); };
    s.findOnlineMember = [](int memberId, CActiveMember& out) {
        return CLocalServer::GetInstance()->GetOnlineMembers().FindByMemberId(memberId, out);
    };
    s.findOnlineAccount = [](const QString& account, CActiveMember& out) {
        return CLocalServer::GetInstance()->GetOnlineMembers().FindByNetId(account, out, true);
    };
    s.consumeList = [](CConsumeListMethod& list) { return nomi::center::currentCashier()->ConsumeList(list); };
    return s;
}

namespace {
void drawCloseButtonIcon(QDockWidget* pane);
} // namespace

CMainTaskPane::CMainTaskPane(QWidget* parent, TaskPaneServices services)
    : QDockWidget(parent), m_services(std::move(services))
{
    setObjectName(QStringLiteral("MainTaskPane"));
    setWindowTitle(LoadTextOr(131, QStringLiteral("标准")));
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    drawCloseButtonIcon(this);
    const QFont font = nomi::ui::CreateGuiFont(13, 500);

    // The pane scrolls up and down, never sideways: its groups take the
    // viewport's width, and the pane is at least as wide as its longest
    // word with room for the vertical scroll bar (fitWidth), so that no
    // group's right border goes under the bar.
    auto* scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    auto* layout = new QVBoxLayout(body);

    // The announcements.
    auto* announcements = new QGroupBox(LoadTextOr(133, QStringLiteral("系统公告")), body);
    m_announcements = announcements;
    auto* announcementsLayout = new QVBoxLayout(announcements);
    // The page's place until the pane is first shown (LoadAnnouncements).
    m_browserPlace = new QWidget(announcements);
    m_browserPlace->setFixedHeight(150);
    announcementsLayout->addWidget(m_browserPlace);
    layout->addWidget(announcements);

    // The member group, highlighted.
    m_memberGroup = new QGroupBox(LoadTextOr(193, QStringLiteral("用户信息")), body);
    m_memberGroup->setObjectName(QStringLiteral("MemberGroup"));
    // The highlighted group: the look's lighter face colour behind it, so
    // that it follows the look (dark under a dark one).
    m_memberGroup->setAutoFillBackground(true);
    m_memberGroup->setBackgroundRole(QPalette::Button);
    // As tall as its lines wrapped at the pane's width; the stretch under
    // it takes the room left.
    m_memberGroup->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_memberLayout = new QVBoxLayout(m_memberGroup);
    layout->addWidget(m_memberGroup);
    layout->addStretch(1);

    // The quick note, at the bottom.
    auto* noteGroup = new QGroupBox(LoadTextOr(134, QStringLiteral("便签")), body);
    auto* noteLayout = new QVBoxLayout(noteGroup);
    m_note = new QPlainTextEdit(noteGroup);
    m_note->setFont(font);
    m_note->setFixedHeight(150);
    m_note->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QString note;
    if (!m_services.quickNotePath.isEmpty() && nomi::core::ReadAnsiFile(m_services.quickNotePath, note))
        m_note->setPlainText(note);
    noteLayout->addWidget(m_note);
    layout->addWidget(noteGroup);

    for (QLabel* label : body->findChildren<QLabel*>())
        label->setFont(font);
    scroll->setWidget(body);
    setWidget(scroll);
    fitWidth();
}

void CMainTaskPane::scheduleFit()
{
    // Widgets added to a pane on the screen are shown by a queued call of
    // their layout; the width is measured after it, with them.
    if (m_fitScheduled)
        return;
    m_fitScheduled = true;
    QMetaObject::invokeMethod(this, [this] {
        m_fitScheduled = false;
        fitWidth();
        if (std::exchange(m_revealMember, false))
            revealMember();
    }, Qt::QueuedConnection);
}

void CMainTaskPane::fitWidth()
{
    // The member group's lines first, then the body that holds the group.
    QWidget* body = m_scroll->widget();
    m_memberLayout->invalidate();
    m_memberLayout->activate();
    body->layout()->invalidate();
    body->layout()->activate();
    const int bar = m_scroll->verticalScrollBar()->sizeHint().width();
    const int needed = body->minimumSizeHint().width() + bar + 2 * m_scroll->frameWidth();
    m_scroll->setMinimumWidth(needed);
    // The dock itself too: its frame and title bar add nothing beside the
    // scroll area.
    setMinimumWidth(std::max(kLeastWidth, needed));
}

void CMainTaskPane::revealMember()
{
    // After the layout requests the fit posted: the scroll area's range
    // follows the body's new size. A pane shorter than the announcements and
    // the member's lines (a 1024x768 screen) scrolls the member's lines, the
    // money the last of them, whole into sight; the announcements give way.
    QMetaObject::invokeMethod(this, [this] {
        if (m_memberLabel)
            m_scroll->ensureWidgetVisible(m_memberGroup, 0, 4);
    }, Qt::QueuedConnection);
}

CMainTaskPane::~CMainTaskPane()
{
    SaveQuickNote();
}

nomi::ui::WebView* CMainTaskPane::LoadAnnouncements()
{
    if (m_browser)
        return m_browser;
    m_browser = nomi::ui::CreateWebView(m_announcements);
    m_browser->setFixedHeight(150);
    m_browser->SetContextMenuAllowed(false);
    delete m_announcements->layout()->replaceWidget(m_browserPlace, m_browser);
    delete m_browserPlace;
    m_browserPlace = nullptr;
    m_browser->show();
    CAppLog::GetInstance()->Write(m_services.announcementUrl);
    m_browser->Navigate(m_services.announcementUrl);
    return m_browser;
}

namespace {

// The close button of the pane's title bar: a cross in the look's text
// colour, which stands out on every look's face (the style's own grey
// cross all but disappears on the dark one).
void drawCloseButtonIcon(QDockWidget* pane)
{
    auto* close = pane->findChild<QAbstractButton*>(QStringLiteral("qt_dockwidget_closebutton"));
    if (close == nullptr)
        return;
    constexpr int kSize = 16;
    QPixmap cross(kSize, kSize);
    cross.fill(Qt::transparent);
    QPainter painter(&cross);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(pane->palette().color(QPalette::WindowText), 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(4, 4), QPointF(kSize - 4, kSize - 4));
    painter.drawLine(QPointF(kSize - 4, 4), QPointF(4, kSize - 4));
    painter.end();
    close->setIcon(QIcon(cross));
}

} // namespace

void CMainTaskPane::changeEvent(QEvent* event)
{
    QDockWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)
        drawCloseButtonIcon(this);
}

void CMainTaskPane::showEvent(QShowEvent* event)
{
    QDockWidget::showEvent(event);
    // The main window shows the pane after the login: the web view (and the
    // library behind it) is made then, not while the login window waits.
    LoadAnnouncements();
}

bool CMainTaskPane::SaveQuickNote()
{
    if (m_services.quickNotePath.isEmpty() || !m_note)
        return false;
    // Written to a new file that replaces the old one, so that a failed
    // write never leaves half a note.
    QSaveFile file(m_services.quickNotePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(nomi::platform::toAnsi(m_note->toPlainText())) < 0 ||
        !file.commit()) {
        CAppLog::GetInstance()->Write(QStringLiteral("quick note not saved: %1").arg(m_services.quickNotePath));
        return false;
    }
    return true;
}

QLabel* CMainTaskPane::addLabel(const QString& text)
{
    auto* label = new QLabel(m_memberGroup);
    // A line longer than the pane is wide wraps between its words (an ID
    // number or a phrase in brackets stays whole: the pane is as wide as
    // the longest of them).
    nomi::ui::SetWrappedText(label, text);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFont(nomi::ui::CreateGuiFont(13, 500));
    m_memberLayout->addWidget(label);
    return label;
}

void CMainTaskPane::addSeparator()
{
    auto* line = new QFrame(m_memberGroup);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    m_memberLayout->addWidget(line);
}

void CMainTaskPane::clearMemberGroup()
{
    while (QLayoutItem* item = m_memberLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_sessionsShown = false;
}

static QString paneText(QString text)
{
    // The texts use Windows line ends.
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

static QString sessionsTaskName(bool shown)
{
    const QString name = LoadTextOr(599, QStringLiteral("上机记录"));
    return shown ? QStringLiteral("<<") + name : name + QStringLiteral(">>");
}

void CMainTaskPane::showMemberText(const QString& text)
{
    if (!m_memberLabel) {
        clearMemberGroup();
        m_memberLabel = addLabel(paneText(text));
        addSeparator();
        m_sessionsTask = new QPushButton(sessionsTaskName(false), m_memberGroup);
        m_sessionsTask->setFlat(true);
        m_sessionsTask->setCursor(Qt::PointingHandCursor);
        m_sessionsTask->setStyleSheet(QStringLiteral("QPushButton { color: #1F4E99; text-align: left; border: none; }"));
        m_sessionsTask->setProperty("commandId", kSessionsTaskCommand);
        connect(m_sessionsTask, &QPushButton::clicked, this, &CMainTaskPane::OnSessionsTask);
        m_memberLayout->addWidget(m_sessionsTask);
        addSeparator();
        m_sessionsLabel = addLabel(QString());
    } else {
        m_memberLabel->setText(paneText(text));
        m_sessionsLabel->clear();
        m_sessionsTask->setText(sessionsTaskName(false));
    }
    m_sessionsShown = false;
    m_revealMember = true;
    scheduleFit();
}

void CMainTaskPane::ShowMember(const CActiveMember& member)
{
    m_member = member;
    showMemberText(MemberPaneText(member));
}

void CMainTaskPane::ShowTerminalMember(const CComputerInfo& terminal)
{
    if (terminal.IsInUse()) {
        CActiveMember member;
        if (m_services.findOnlineMember && m_services.findOnlineMember(terminal.GetMemberId(), member))
            ShowMember(member);
        return;
    }
    clearMemberGroup();
    m_member = CActiveMember();
    const bool onDuty = m_services.cashierOnDuty && m_services.cashierOnDuty();
    addLabel(paneText(CashierPaneText(m_services.cashierName ? m_services.cashierName() : QString(), onDuty,
                                      onDuty && m_services.onDutyTimeText ? m_services.onDutyTimeText() : QString())));
    scheduleFit();
}

void CMainTaskPane::FollowMember()
{
    if (!m_memberLabel || m_member.memberId == 0)
        return;
    CActiveMember now;
    if (!m_services.findOnlineMember || !m_services.findOnlineMember(m_member.memberId, now)) {
        clearMemberGroup();
        m_member = CActiveMember();
        return;
    }
    // A terminal that logged the member in from the desk's check-in notice
    // reports no ID number: the member keeps the one the pane showed.
    if (now.idNumber.isEmpty())
        now.idNumber = m_member.idNumber;
    m_member = now;
    const QString text = paneText(MemberPaneText(now));
    if (m_memberLabel->text() != text) {
        m_memberLabel->setText(text);
        scheduleFit();
    }
}

int CMainTaskPane::ShownMemberId() const
{
    return m_memberLabel.isNull() ? 0 : m_member.memberId;
}

void CMainTaskPane::FollowAccount(const QString& account)
{
    CActiveMember member;
    if (account.isEmpty() || !m_services.findOnlineAccount || !m_services.findOnlineAccount(account, member) ||
        member.memberId == 0 || member.memberId == ShownMemberId())
        return;
    ShowMember(member);
}

void CMainTaskPane::OnSessionsTask()
{
    if (!m_sessionsLabel || !m_sessionsTask)
        return;
    if (m_sessionsShown) {
        m_sessionsLabel->clear();
        m_sessionsTask->setText(sessionsTaskName(false));
    } else {
        CWaitCursor wait;
        m_sessionsLabel->setText(paneText(QuerySessionsText(m_member, m_services.consumeList)));
        m_sessionsTask->setText(sessionsTaskName(true));
    }
    m_sessionsShown = !m_sessionsShown;
    scheduleFit();
}

QStringList CMainTaskPane::MemberGroupTexts() const
{
    QStringList texts;
    for (int i = 0; i < m_memberLayout->count(); ++i) {
        QWidget* w = m_memberLayout->itemAt(i)->widget();
        if (auto* label = qobject_cast<QLabel*>(w))
            texts << nomi::ui::GetWindowText(label);
        else if (auto* button = qobject_cast<QPushButton*>(w))
            texts << button->text();
    }
    return texts;
}

QString CMainTaskPane::SessionsTaskText() const
{
    return m_sessionsTask ? m_sessionsTask->text() : QString();
}

} // namespace nomi::mainwnd
