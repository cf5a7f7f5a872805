// The main frame's life: it is built hidden with its bars, panes and
// views, shown by StartNomi after the login, and closed with or without the
// exit question. Also here: every private and inter-program message of the
// program, the look (skin), the health check of the real-name interface and
// the watch on the system clock.

#include "mainwnd/mainframe.h"

#include "ui/base/looks.h"

#include "center/cashier/currentcashier.h"
#include "core/log/applog.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "core/util/textformat.h"
#include "mainwnd/commandids.h"
#include "mainwnd/commandrules.h"
#include "mainwnd/databasenotice.h"
#include "mainwnd/duty/goodswindows.h"
#include "mainwnd/fastlane/dlgnomifastlane.h"
#include "mainwnd/fastlane/fastlanebar.h"
#include "mainwnd/fastlane/programfastlanehost.h"
#include "mainwnd/outputbar/outputbar.h"
#include "realname/realnamefacade.h"
#include "mainwnd/smallwindows.h"
#include "mainwnd/taskpane/maintaskpane.h"
#include "members/creditrefund/creditdlgpeers.h"
#include "members/current/currentmember.h"
#include "platform/process/process.h"
#include "platform/registry/keystore.h"
#include "platform/toolkit/clock.h"
#include "terminals/activememberlist.h"
#include "ui/base/appservices.h"
#include "ui/dialogs/balloontip.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <cstdlib>
#include <malloc.h>
#include <mutex>

namespace nomi::mainwnd {

using nomi::platform::LPARAM;
using nomi::platform::LRESULT;
using nomi::platform::WPARAM;
using nomi::ui::UINT;
using nomi::realname::IsAcceptableRealNameBlock;
using nomi::realname::realNameFacade;

namespace {

std::mutex g_identityMutex;
QHash<quintptr, QString> g_identityTexts;
quintptr g_identityKey = 0x4E4F0000; // arbitrary start, never 0

} // namespace

quintptr PutIdentityText(const QString& text)
{
    std::lock_guard lock(g_identityMutex);
    const quintptr key = ++g_identityKey;
    g_identityTexts.insert(key, text);
    return key;
}

std::optional<QString> TakeIdentityText(quintptr key)
{
    std::lock_guard lock(g_identityMutex);
    const auto it = g_identityTexts.find(key);
    if (it == g_identityTexts.end())
        return std::nullopt;
    QString text = *it;
    g_identityTexts.erase(it);
    return text;
}

CMainFrame::CMainFrame(MainFrameServices services, CNomiView::Factories views, nomi::platform::Profile* profile,
                       QWidget* parent)
    : QMainWindow(parent), m_services(std::move(services)), m_profile(profile)
{
    // The views read the host while they are created.
    nomi::terminals::SetViewHost(this);
    setObjectName(QString::fromLatin1(kWindowClass));
    setWindowTitle(QStringLiteral("Nomi"));
    resize(1024, 700);
    buildMenu();
    buildToolbar();
    buildStatusBar();
    // The stored skin, before the views and bars are made.
    SetApplicationLook(StoredApplicationLook(m_profile));
    m_view = new CNomiView(this, std::move(views), profile);
    setCentralWidget(m_view);
    // The fast lane under the main toolbar and the task pane on the left.
    m_fastlaneHost = std::make_unique<ProgramFastlaneHost>(m_services.onlineMembers, [this] {
        if (CDlgNomiFastlane* window = m_fastlane ? m_fastlane->GetFastlaneWindow() : nullptr)
            window->CommandBox()->setFocus();
    });
    m_view->SetMemberOpening(std::make_shared<ProgramMemberOpening>(m_services.onlineMembers));
    addToolBarBreak();
    m_fastlane = new CFastlaneBar(this, m_fastlaneHost.get());
    addToolBar(Qt::TopToolBarArea, m_fastlane);
    TaskPaneServices paneServices = TaskPaneServices::program();
    if (m_services.onlineMembers) {
        paneServices.findOnlineMember = [list = m_services.onlineMembers](int memberId, CActiveMember& out) {
            CActiveMemberList* members = list();
            return members && members->FindByMemberId(memberId, out);
        };
        paneServices.findOnlineAccount = [list = m_services.onlineMembers](const QString& account, CActiveMember& out) {
            CActiveMemberList* members = list();
            return members && members->FindByNetId(account, out, true);
        };
    }
    m_taskPane = new CMainTaskPane(this, std::move(paneServices));
    addDockWidget(Qt::LeftDockWidgetArea, m_taskPane);

    const auto hwnd = attachWindow(this);
    nomi::platform::RegisterWindowClass(hwnd, QString::fromLatin1(kWindowClass));
    nomi::platform::SetActivateHandler(hwnd, [this] { BringToFront(); });

    m_healthTimer = new QTimer(this);
    m_healthTimer->setInterval(m_services.healthPeriodMs);
    connect(m_healthTimer, &QTimer::timeout, this, &CMainFrame::onHealthTimer);
    // Menu items and toolbar buttons follow the cashier's state while idle.
    m_updateTimer = new QTimer(this);
    m_updateTimer->setInterval(500);
    connect(m_updateTimer, &QTimer::timeout, this, &CMainFrame::UpdateCommandUI);
    connect(m_updateTimer, &QTimer::timeout, this, &CMainFrame::FollowMembers);
    // Changes of the system time, seen as jumps of the wall clock.
    m_clock = m_services.clock ? m_services.clock : &nomi::platform::Clock::system();
    m_lastWall = m_clock->now();
    m_lastSteady = m_clock->steadyNow();
    m_clockTimer = new QTimer(this);
    m_clockTimer->setInterval(m_services.clockCheckMs);
    connect(m_clockTimer, &QTimer::timeout, this, &CMainFrame::CheckTimeChange);
    m_clockTimer->start();
    // The balloons of the desk's other windows keep clear of what the
    // cashier reads here.
    BalloonKeepClear::SetDeskPlaces([this] { return DeskReadPlaces(this); });
    // An account the center closed (a refund) leaves the identity button,
    // whichever thread closed it.
    nomi::center::SetAccountClosedHook(this, [this](int memberId) {
        if (QThread::currentThread() == thread())
            AccountClosed(memberId);
        else
            QMetaObject::invokeMethod(this, [this, memberId] { AccountClosed(memberId); }, Qt::QueuedConnection);
    });
}

CMainFrame::~CMainFrame()
{
    BalloonKeepClear::SetDeskPlaces({});
    nomi::center::ClearAccountClosedHook(this);
    // The ticker ends before the frame's parts it reaches.
    if (m_fastlane)
        m_fastlane->StopTicker();
    detachWindow();
    CloseJXCMainDlg();
    // The views outlive this part of the frame by a little: they get the
    // minimal host while they go.
    if (&nomi::terminals::viewHost() == static_cast<nomi::terminals::IViewHost*>(this))
        nomi::terminals::SetViewHost(nullptr);
}

UINT CMainFrame::StoredApplicationLook(nomi::platform::Profile* profile)
{
    return profile ? UINT(profile->getProfileInt(QStringLiteral("BCGUI\\Workspace"), QStringLiteral("ApplicationLook"),
                                                 nomi::ui::kDefaultLook))
                   : nomi::ui::kDefaultLook;
}

void CMainFrame::SetApplicationLook(UINT id)
{
    m_look = id;
    if (m_profile)
        m_profile->writeProfileInt(QStringLiteral("BCGUI\\Workspace"), QStringLiteral("ApplicationLook"), int(id));
    for (UINT skin = ID_LOOK_FIRST; skin <= ID_LOOK_LAST; ++skin)
        if (QAction* a = m_actions.value(skin))
            a->setChecked(skin == id);
    // The program applies the stored skin before the login window, so the
    // frame built afterwards usually finds it in force: nothing to redo.
    if (nomi::ui::IsLookInForce(id))
        return;
    nomi::ui::ApplyLook(id);
    // Qt tells only the windows already on the screen of a new palette:
    // the hidden ones (this frame while it is made) hear it here.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        QEvent change(QEvent::ApplicationPaletteChange);
        QCoreApplication::sendEvent(window, &change);
        window->update();
    }
    RedrawJXCMainDlg();
}

bool CMainFrame::CheckTimeChange()
{
    const QDateTime wall = m_clock->now();
    const auto steady = m_clock->steadyNow();
    // Both in milliseconds; the wall clock's in UTC, so that a change of
    // daylight-saving time is no jump.
    const qint64 wallMs = m_lastWall.msecsTo(wall);
    const qint64 steadyMs = std::chrono::duration_cast<std::chrono::milliseconds>(steady - m_lastSteady).count();
    m_lastWall = wall;
    m_lastSteady = steady;
    if (std::llabs(wallMs - steadyMs) <= 1000)
        return false;
    CAppLog::GetInstance()->Write(QStringLiteral("CMainFrame::OnTimeChange"));
    return true;
}

bool CMainFrame::StartNomi()
{
    CAppLog::GetInstance()->Write(QStringLiteral("StartNomi"));
    m_identityLabel->setText(m_identity);
    CreateOutputBar();
    if (m_services.startTerminalLink)
        m_services.startTerminalLink();
    setWindowTitle(CNetBarConfig::GetInstance()->GetNetBarName() + QStringLiteral(" - ") +
                   LoadTextOr(171, QStringLiteral("Mirrowen收银台")));
    // Without a window manager (a virtual screen) maximising does nothing:
    // the frame takes the screen's work area first.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    showMaximized();
    SetStatusText(QString());
    malloc_trim(0);
    UpdateLoginMenus();
    m_updateTimer->start();
    UpdateCommandUI();
    if (!realNameFacade()->Open()) {
        nomi::ui::appServices().MsgBox(QStringLiteral("初始化实名认证失败"), nomi::ui::MB_ICONINFORMATION, true);
        CloseWithoutConfirmation();
        return false;
    }
    m_healthTimer->start();
    if (m_services.fetchTickerText)
        m_fastlane->StartTicker(m_services.fetchTickerText);
    return true;
}

void CMainFrame::BringToFront()
{
    // The window the cashier works in: the open modal dialog, else the
    // program's active window when that is not the frame (and is on the
    // screen, not minimised).
    QWidget* working = QApplication::activeModalWidget();
    if (!working) {
        QWidget* active = QApplication::activeWindow();
        if (active && active != this && active->isVisible() && !active->isMinimized())
            working = active;
    }
    if (isMinimized())
        showNormal();
    raise();
    // The program's other windows stay above the frame, as windows the frame
    // owns do: the goods window, the notices, the dialogs. Menus and tool
    // tips come and go by themselves; a window the cashier minimised stays
    // so.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window == this || window == working || !window->isVisible() || window->isMinimized())
            continue;
        const Qt::WindowType type = window->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop || type == Qt::SplashScreen)
            continue;
        window->raise();
    }
    if (working) {
        working->raise();
        working->activateWindow();
    } else {
        activateWindow();
    }
}

COutputBar* CMainFrame::CreateOutputBar()
{
    if (m_outputBar)
        return m_outputBar;
    OutputBarServices services = OutputBarServices::program();
    services.openCredit = [this](const QString& netId) { OpenCredit(netId); };
    services.showConsumeList = [this](const QString& netId, int memberId) { m_view->ShowConsumeList(netId, memberId); };
    // The credit dialog's consumption records open the same tab.
    nomi::members::SetConsumeListOpener([](const QString& netId, int memberId) {
        if (CNomiView* view = CNomiView::GetInstance())
            view->ShowConsumeList(netId, memberId);
    });
    services.sendMessageTo = [this](const QString& termId) {
        const int index = m_services.findTerminal ? m_services.findTerminal(termId) : -1;
        if (index >= 0 && m_services.sendMessageDialog)
            m_services.sendMessageDialog(1, index);
    };
    m_outputBar = new COutputBar(this, std::move(services));
    addDockWidget(Qt::BottomDockWidgetArea, m_outputBar);
    resizeDocks({m_outputBar}, {180}, Qt::Vertical);
    m_outputBar->show();
    return m_outputBar;
}

void CMainFrame::onHealthTimer()
{
    if (!realNameFacade()->CheckAlive()) {
        realNameFacade()->Close();
        CloseWithoutConfirmation();
    }
}

void CMainFrame::CloseWithoutConfirmation()
{
    m_confirmClose = false;
    close();
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (m_confirmClose) {
        if (isMinimized())
            showNormal();
        const QString question =
            nomi::util::formatText(LoadFormat(192, QStringLiteral("%s，确定要退出Mirrowen收银台？")), CashierName());
        if (nomi::ui::appServices().MsgBox(question, 0x21, true) != nomi::ui::IDOK) {
            event->ignore();
            return;
        }
        CAppLog::GetInstance()->Write(QStringLiteral("Goodbye, Nomi!"));
        realNameFacade()->Close();
    }
    m_healthTimer->stop();
    m_updateTimer->stop();
    m_fastlane->RequestTickerStop();
    if (m_notice)
        m_notice->close();
    // The goods window goes with the frame.
    CloseJXCMainDlg();
    event->accept();
}

LRESULT CMainFrame::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_REALNAME:
        // Only processes of this user reach the window; which one it was
        // goes to the log.
        CAppLog::GetInstance()->Write(QStringLiteral("Real-name message 0x464 (%1, %2) from %3")
                                          .arg(wParam)
                                          .arg(lParam)
                                          .arg(nomi::platform::DescribeProcess(nomi::platform::MessageSenderProcess())));
        if (lParam != 100 && CNetBarConfig::GetInstance()->GetAuditType() == 2)
            return 0;
        if (!IsOnDuty()) {
            notOnDuty();
            return -1;
        }
        return realNameFacade()->OnRealNameMsg(wParam == 999 ? 999 : 0, QByteArray());
    case WM_CARD_ARRIVED:
        if (!IsOnDuty())
            return -1;
        realNameFacade()->OnCardArrived();
        return 0;
    case nomi::platform::WM_COPYDATA: {
        CAppLog::GetInstance()->Write(QStringLiteral("CMainFrame::OnCopyData"));
        const auto* copy = reinterpret_cast<const nomi::platform::COPYDATASTRUCT*>(lParam);
        if (!copy || copy->dwData != 0)
            return 0;
        CAppLog::GetInstance()->Write(QStringLiteral("Real-name block of %1 bytes from %2")
                                          .arg(copy->cbData)
                                          .arg(nomi::platform::DescribeProcess(nomi::platform::MessageSenderProcess())));
        const QByteArray block = copy->lpData && copy->cbData > 0
                                     ? QByteArray(static_cast<const char*>(copy->lpData), qsizetype(copy->cbData))
                                     : QByteArray();
        if (!IsAcceptableRealNameBlock(block)) {
            CAppLog::GetInstance()->Write(QStringLiteral("CMainFrame::OnCopyData: block refused"));
            return 0;
        }
        if (!IsOnDuty()) {
            notOnDuty();
            return 0;
        }
        realNameFacade()->OnRealNameMsg(0, block);
        return 0;
    }
    case WM_APP_SENDMESSAGE:
        if (m_services.sendMessageDialog)
            m_services.sendMessageDialog(wParam < 10000 ? 1 : 2, int(wParam));
        return 0;
    case WM_APP_TRIMMEMORY:
        malloc_trim(0);
        return 0;
    case WM_APP_DEFERREDUSER:
        return realNameFacade()->OnDeferredUser(int(wParam));
    case WM_APP_SETNETID: {
        const std::optional<QString> text = TakeIdentityText(wParam);
        if (!text)
            return 0;
        // The account told (one just opened or looked up) is the one the
        // member commands open next, such as 充值退款 (F3): not the row of
        // the online list selected before, which an account the desk has
        // just opened does not have yet.
        if (!text->isEmpty())
            CCurrentMember::GetInstance()->SetNetId(*text);
        SetIdentityText(*text, lParam != 0);
        return 0;
    }
    case WM_APP_LOCALMODE:
        // The fast lane shows the state; the status pane the cashier's.
        if (CDlgNomiFastlane* window = m_fastlane->GetFastlaneWindow())
            window->SetModeIndex(int(wParam));
        SetStatusText(QString());
        return 0;
    case WM_APP_PAYCARD:
        if (m_services.showPayCard)
            m_services.showPayCard();
        return 0;
    case nomi::platform::WM_ACTIVATE_REQUEST:
        BringToFront();
        return 0;
    default:
        return 0;
    }
}

} // namespace nomi::mainwnd
