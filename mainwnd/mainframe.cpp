#include "mainwnd/mainframe.h"

#include "ui/base/looks.h"

#include "center/cashier/currentcashier.h"
#include "core/config/cashierconfig.h"
#include "core/log/applog.h"
#include "core/netbar/netbarconfig.h"
#include "core/rights/cashierstate.h"
#include "core/rights/operatorrights.h"
#include "core/util/workfolder.h"
#include "center/dialogs/dlgdutylocal.h"
#include "center/dialogs/nomilogindlg.h"
#include "mainwnd/commandids.h"
#include "mainwnd/commandrules.h"
#include "mainwnd/duty/dlgnomiduty.h"
#include "mainwnd/duty/goodswindows.h"
#include "mainwnd/fastlane/dlgnomifastlane.h"
#include "mainwnd/fastlane/fastlanebar.h"
#include "mainwnd/fastlane/programfastlanehost.h"
#include "mainwnd/taskpane/maintaskpane.h"
#include "mainwnd/outputbar/outputbar.h"
#include "realname/realnamefacade.h"
#include "mainwnd/settings/setofnomipropertysheet.h"
#include "mainwnd/smallwindows.h"
#include "members/bundletime/ndbundletime2dlg.h"
#include "members/cardcredit/ndcardcreditdlg.h"
#include "members/checkout/allcheckoutentry.h"
#include "members/creditdirect/ndcreditdirectdlg.h"
#include "members/register/registerdlg.h"
#include "members/creditreverse/creditreversedlg.h"
#include "members/creditrefund/creditdlg.h"
#include "members/creditrefund/creditdlgpeers.h"
#include "members/edit/modifymemberdlg.h"
#include "members/merge/mergememberdlg.h"
#include "members/netid/dlgchangenetid.h"
#include "members/password/modifypwddlg.h"
#include "members/rooms/netbarroomdlg.h"
#include "members/upgrade/ndpointexchangedlg.h"
#include "members/upgrade/ndupgradedlg.h"
#include "mainwnd/netbarcfg/clientconfigsheet.h"
#include "mainwnd/netbarcfg/dlgnetbarconfig.h"
#include "platform/process/process.h"
#include "platform/registry/keystore.h"
#include "platform/toolkit/clock.h"
#include "terminals/views/activememberview.h"
#include "terminals/views/computerlistview.h"
#include "terminals/views/seatlayout.h"
#include "ui/base/appservices.h"
#include "core/util/textformat.h"
#include "core/text/stringcontainer.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <cstdlib>
#include <initializer_list>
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

struct Item {
    UINT id; // 0: separator
    const char16_t* text;
};

// The labelled toolbar commands and their function-key hints.
struct Hint {
    UINT id;
    const char16_t* hint;
};
const Hint kHints[] = {{ID_DUTY, u""},          {ID_REFRESH, u"(F1)"},    {ID_REGISTER, u"(F2)"},
                       {ID_CREDIT, u"(F3)"},    {ID_CREDITREVERSE, u"(F4)"}, {ID_CARDCREDIT, u"(F5)"},
                       {ID_MODIFYPWD, u"(F7)"}, {ID_BUNDLETIME, u"(F10)"}, {ID_RETAIL, u"(F12)"},
                       {ID_PORTAL, u""},        {ID_POINTCARD, u"(F11)"}};

// Menu texts (also the toolbar's resource texts, without the accelerator).
const Item kTexts[] = {
    {ID_DUTY, u"上下班(&F)"}, {ID_POINTCARD, u"点卡销售"}, {ID_ALLCHECKOUT, u"全场结账(&A)"}, {ID_APP_EXIT, u"退出(&X)"},
    {ID_REGISTER, u"新开账户(&N)"}, {ID_CREDIT, u"充值退款(&C)"}, {ID_CREDITREVERSE, u"充值修正(&R)"},
    {ID_CARDCREDIT, u"充值卡充值(&P)"}, {ID_BUNDLETIME, u"收银台包时(&B)"}, {ID_MODIFYPWD, u"修改密码(&P)"},
    {ID_CHANGESN, u"修改账号(&S)"}, {ID_MODIFYUSER, u"修改资料(&I)"}, {ID_UPGRADE, u"用户升级(&U)"},
    {ID_MERGEMEMBER, u"合并账户(&M)"}, {ID_CREDITDIRECT, u"账户直充(&Z)"}, {ID_USEPOINT, u"礼品兑换(&D)"},
    {ID_BUNDLETIME2, u"闲时包月(&Y)"}, {ID_ROOM, u"包房管理"}, {ID_OPERATIONQUERY, u"收银员操作查询(&P)"},
    {ID_SHIFTCASHQUERY, u"收银员交款查询(&S)"}, {ID_CONSUMELIST, u"用户消费查询(&C)"},
    {ID_TERMCONSUME, u"终端消费查询(&T)"}, {ID_CARDOPENCONSUME, u"开户未消费查询(&N)"},
    {ID_SHORTMSGQUERY, u"客户端消息查询(&M)"}, {ID_NETBARSET, u"门店建设设置(&N)"}, {ID_CLIENTSET, u"客户端设置(&C)"},
    {ID_CONFIG, u"收银台设置(&0)"}, {ID_REALNAME_SET, u"实名设置"}, {ID_SCAN1, u"扫描一代证(&1)"},
    {ID_SCAN2, u"扫描二代证(&2)"}, {ID_SCAN3, u"读取二代证(&3)"}, {ID_CALC, u"计算器(&C)"}, {ID_NOTEPAD, u"记事本(&N)"},
    {ID_SEATLAYOUT, u"场景视图(&D)"}, {ID_SEAT_LOCK, u"锁定座位"}, {ID_SEAT_EDIT, u"添加编辑"}, {ID_SEAT_LOAD, u"载入设置"},
    {ID_SEAT_MENU, u"机器菜单"}, {ID_PRINTTEMPLATES, u"打印模板目录(&P)"}, {ID_VOICETEMPLATE, u"语音模板文件(&H)"},
    {ID_LOGFOLDER, u"打开日志目录(&L)"}, {ID_FULLLOG, u"输出全部日志(&F)"}, {ID_HELPDOC, u"帮助文档"},
    {ID_PORTAL, u"网吧Zantle(&N)"}, {ID_HELPCENTER, u"帮助中心(&C)"}, {ID_APP_ABOUT, u"关于(&A)"},
    {ID_REFRESH, u"刷新"}, {ID_RETAIL, u"商品销售"}, {ID_TOGGLE_FASTLANE, u"便捷通道(&F)"},
    {ID_TOGGLE_TASKPANE, u"侧边栏(&L)"}, {ID_TOGGLE_OUTPUTBAR, u"信息栏(&M)"}, {ID_TOGGLE_STATUSBAR, u"状态栏(&S)"},
    {ID_RN_ISSUECARD, u"发行卡"}, {ID_RN_LOSECARD, u"挂失卡"}, {ID_RN_CHANGEPWD, u"修改密码"},
    {ID_RN_JOINMEMBER, u"加入会员"}, {ID_RN_DEREGISTER, u"注销临时卡"},
    {32835, u"我行我素"}, {32837, u"温文尔雅"}, {32838, u"蓝天白云"}, {32839, u"黑客帝国"}, {32840, u"倾国倾城"},
    {32841, u"白银帝国"},
};

QString resourceText(UINT id)
{
    for (const Item& i : kTexts)
        if (i.id == id)
            return QString::fromUtf16(i.text);
    return QString::number(id);
}

// Starts the first of the programs that is installed (searched in PATH).
void startFirstOf(std::initializer_list<const char*> programs)
{
    QStringList tried;
    for (const char* program : programs) {
        if (nomi::platform::startHiddenProgram(QLatin1String(program)) != -1)
            return;
        tried << QLatin1String(program);
    }
    CAppLog::GetInstance()->Write(QStringLiteral("No program to start among: ") + tried.join(QLatin1String(", ")));
}

// A command's text: the loaded container's, else the built-in one. The
// texts are loaded before the frame is built and do not change while the
// program runs, so an item takes its text once, when it is made.
QString commandText(UINT id)
{
    return LoadTextOr(id, resourceText(id));
}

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
    SetApplicationLook(UINT(m_profile ? m_profile->getProfileInt(QStringLiteral("BCGUI\\Workspace"),
                                                                 QStringLiteral("ApplicationLook"), nomi::ui::kDefaultLook)
                                      : nomi::ui::kDefaultLook));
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
    m_taskPane = new CMainTaskPane(this, TaskPaneServices::program());
    addDockWidget(Qt::LeftDockWidgetArea, m_taskPane);

    const auto hwnd = attachWindow(this);
    nomi::platform::RegisterWindowClass(hwnd, QString::fromLatin1(kWindowClass));
    nomi::platform::SetActivateHandler(hwnd, [this] {
        if (isMinimized())
            showNormal();
        raise();
        activateWindow();
    });

    m_healthTimer = new QTimer(this);
    m_healthTimer->setInterval(m_services.healthPeriodMs);
    connect(m_healthTimer, &QTimer::timeout, this, &CMainFrame::onHealthTimer);
    // Menu items and toolbar buttons follow the cashier's state while idle.
    m_updateTimer = new QTimer(this);
    m_updateTimer->setInterval(500);
    connect(m_updateTimer, &QTimer::timeout, this, &CMainFrame::UpdateCommandUI);
    // Changes of the system time, seen as jumps of the wall clock.
    m_clock = m_services.clock ? m_services.clock : &nomi::platform::Clock::system();
    m_lastWall = m_clock->now();
    m_lastSteady = m_clock->steadyNow();
    m_clockTimer = new QTimer(this);
    m_clockTimer->setInterval(m_services.clockCheckMs);
    connect(m_clockTimer, &QTimer::timeout, this, &CMainFrame::CheckTimeChange);
    m_clockTimer->start();
}

CMainFrame::~CMainFrame()
{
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

void CMainFrame::buildMenu()
{
    QMenuBar* bar = menuBar();
    auto add = [this](QMenu* menu, UINT id) {
        QAction* a = menu->addAction(commandText(id));
        a->setProperty("commandId", id);
        connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
        m_actions.insert(id, a);
        return a;
    };
    const QStringList titles = LoadTextOr(401, QStringLiteral("收银台(&C)|用户管理(&D)|查询统计(&Q)|系统设置(&S)|实名系统(&R)|常用工具(&T)|帮助(&H)"))
                                   .split(u'|');
    QMenu* menus[7];
    for (int i = 0; i < 7; ++i) {
        menus[i] = bar->addMenu(titles.value(i));
        connect(menus[i], &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
    }
    for (UINT id : {ID_DUTY, ID_POINTCARD, ID_ALLCHECKOUT})
        add(menus[0], id);
    menus[0]->addSeparator();
    add(menus[0], ID_APP_EXIT);
    for (UINT id : {ID_REGISTER, ID_CREDIT, ID_CREDITREVERSE, ID_CARDCREDIT, ID_BUNDLETIME, ID_MODIFYPWD, ID_CHANGESN,
                    ID_MODIFYUSER, ID_UPGRADE, ID_MERGEMEMBER, ID_CREDITDIRECT, ID_USEPOINT, ID_BUNDLETIME2, ID_ROOM})
        add(menus[1], id);
    for (UINT id : {ID_OPERATIONQUERY, ID_SHIFTCASHQUERY, ID_CONSUMELIST, ID_TERMCONSUME, ID_CARDOPENCONSUME,
                    ID_SHORTMSGQUERY})
        add(menus[2], id);
    for (UINT id : {ID_NETBARSET, ID_CLIENTSET, ID_CONFIG, ID_REALNAME_SET})
        add(menus[3], id);
    QMenu* layout = menus[3]->addMenu(LoadTextOr(402, QStringLiteral("窗口布局(&V)")));
    for (UINT id : {ID_TOGGLE_FASTLANE, ID_TOGGLE_TASKPANE, ID_TOGGLE_OUTPUTBAR, ID_TOGGLE_STATUSBAR})
        add(layout, id)->setCheckable(true);
    QMenu* skins = menus[3]->addMenu(LoadTextOr(403, QStringLiteral("更换皮肤(&F)")));
    // The radio mark is on the look in force; no item has it for a look
    // without one.
    auto* group = new QActionGroup(this);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (UINT id : {32835u, 32837u, 32838u, 32839u, 32840u, 32841u}) {
        QAction* a = add(skins, id);
        a->setCheckable(true);
        group->addAction(a);
    }
    for (UINT id : {ID_SCAN1, ID_SCAN2, ID_SCAN3})
        add(menus[4], id);
    menus[4]->addSeparator();
    for (UINT id : {ID_RN_ISSUECARD, ID_RN_LOSECARD, ID_RN_CHANGEPWD, ID_RN_JOINMEMBER, ID_RN_DEREGISTER})
        add(menus[4], id);
    m_realNameMenu = menus[4];
    m_realNameMenuNext = menus[5]->menuAction();
    for (UINT id : {ID_CALC, ID_NOTEPAD, ID_SEATLAYOUT})
        add(menus[5], id);
    menus[5]->addSeparator();
    QMenu* seats = menus[5]->addMenu(LoadTextOr(404, QStringLiteral("座位操作(&S)")));
    for (UINT id : {ID_SEAT_LOCK, ID_SEAT_EDIT, ID_SEAT_LOAD, ID_SEAT_MENU})
        add(seats, id);
    m_actions.value(ID_SEAT_MENU)->setCheckable(true);
    m_actions.value(ID_SEAT_MENU)->setChecked(true);
    for (UINT id : {ID_PRINTTEMPLATES, ID_VOICETEMPLATE, ID_LOGFOLDER, ID_FULLLOG, ID_HELPDOC, ID_PORTAL, ID_HELPCENTER,
                    ID_APP_ABOUT})
        add(menus[6], id);
    m_actions.value(ID_FULLLOG)->setCheckable(true);

    // Pruning: direct credit only when the login allowed negative credit;
    // no help document, no portal entry, no real-name settings. The
    // real-name pop-up waits for the login (UpdateRealNameMenu).
    auto remove = [this](QMenu* menu, UINT id) {
        if (QAction* a = m_actions.value(id))
            menu->removeAction(a);
    };
    if (CNetBarConfig::GetInstance()->GetAllowCreditNegative() != 1)
        remove(menus[1], ID_CREDITDIRECT);
    remove(menus[6], ID_HELPDOC);
    remove(menus[6], ID_PORTAL);
    bar->removeAction(menus[4]->menuAction());
    remove(menus[3], ID_REALNAME_SET);
}

void CMainFrame::UpdateRealNameMenu()
{
    if (!m_realNameMenu)
        return;
    // Only vendors with card commands or the de-registration have the menu.
    const bool wanted = realNameFacade()->IsCardMenuEnabled() || realNameFacade()->IsDeregisterEnabled();
    QAction* popup = m_realNameMenu->menuAction();
    const bool present = menuBar()->actions().contains(popup);
    if (wanted && !present)
        menuBar()->insertAction(m_realNameMenuNext, popup);
    else if (!wanted && present)
        menuBar()->removeAction(popup);
}

void CMainFrame::buildToolbar()
{
    m_toolbar = addToolBar(LoadTextOr(131, QStringLiteral("标准")));
    m_toolbar->setObjectName(QStringLiteral("MainToolBar"));
    m_toolbar->setMovable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setIconSize(QSize(32, 32));
    const UINT order[] = {ID_DUTY, ID_REFRESH, 0, ID_REGISTER, ID_CREDIT, 0, ID_CREDITREVERSE, ID_CARDCREDIT, 0,
                          ID_MODIFYPWD, ID_BUNDLETIME, 0, ID_RETAIL, 0, ID_PORTAL, ID_POINTCARD};
    for (UINT id : order) {
        if (id == 0) {
            m_toolbar->addSeparator();
            continue;
        }
        QAction* a = m_actions.value(id);
        if (!a) {
            a = new QAction(commandText(id), this);
            a->setProperty("commandId", id);
            connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
            m_actions.insert(id, a);
        }
        // The toolbar button has its own text: container text cut before
        // its last "(" and the key hint.
        auto* button = new QAction(this);
        button->setProperty("commandId", id);
        QString text = commandText(id);
        while (text.startsWith(u'\n'))
            text.remove(0, 1);
        const qsizetype paren = text.lastIndexOf(u'(');
        if (paren > 0)
            text.truncate(paren);
        for (const Hint& h : kHints)
            if (h.id == id)
                text += QString::fromUtf16(h.hint);
        button->setText(text);
        button->setToolTip(text);
        connect(button, &QAction::triggered, this, [this, id] { OnCommand(id); });
        m_toolbar->addAction(button);
        m_toolbarActions.append(button);
    }
    // The identity button: a large label with the account last looked up,
    // in a bar of its own beside the main toolbar. When the window is too
    // narrow for every button, the main toolbar moves its last buttons into
    // its overflow menu and the identity stays in view.
    m_identityBar = addToolBar(LoadTextOr(131, QStringLiteral("标准")));
    m_identityBar->setObjectName(QStringLiteral("IdentityBar"));
    m_identityBar->setMovable(false);
    m_identityLabel = new QLabel(m_identityBar);
    m_identityLabel->setFixedWidth(280);
    m_identityLabel->setAlignment(Qt::AlignCenter);
    QFont font(QStringLiteral("SimSun"));
    font.setPixelSize(28);
    font.setBold(true);
    m_identityLabel->setFont(font);
    m_identityLabel->setCursor(Qt::PointingHandCursor);
    m_identityLabel->installEventFilter(this);
    auto* identity = m_identityBar->addWidget(m_identityLabel);
    identity->setProperty("commandId", ID_IDENTITY);
    m_identityLabel->setProperty("commandId", ID_IDENTITY);
    connect(m_identityLabel, &QLabel::linkActivated, this, [this] { OnCommand(ID_IDENTITY); });

    // Keys.
    const struct {
        QKeyCombination key;
        UINT id;
    } keys[] = {{QKeyCombination(Qt::Key_F1), ID_REFRESH},      {QKeyCombination(Qt::Key_F2), ID_REGISTER},   {QKeyCombination(Qt::Key_F3), ID_CREDIT},
                {QKeyCombination(Qt::Key_F4), ID_CREDITREVERSE}, {QKeyCombination(Qt::Key_F5), ID_CARDCREDIT}, {QKeyCombination(Qt::Key_F6), ID_MODIFYUSER},
                {QKeyCombination(Qt::Key_F7), ID_MODIFYPWD},    {QKeyCombination(Qt::Key_F8), ID_CHANGESN},   {QKeyCombination(Qt::Key_F9), ID_UPGRADE},
                {QKeyCombination(Qt::Key_F10), ID_BUNDLETIME},  {QKeyCombination(Qt::Key_F11), ID_POINTCARD}, {QKeyCombination(Qt::Key_F12), ID_RETAIL},
                {QKeyCombination(Qt::CTRL, Qt::Key_1), ID_SCAN1}, {QKeyCombination(Qt::CTRL, Qt::Key_2), ID_SCAN2}, {QKeyCombination(Qt::CTRL, Qt::Key_3), ID_SCAN3}};
    for (const auto& k : keys) {
        auto* shortcut = new QAction(this);
        shortcut->setShortcut(QKeySequence(k.key));
        shortcut->setShortcutContext(Qt::WindowShortcut);
        const UINT id = k.id;
        connect(shortcut, &QAction::triggered, this, [this, id] {
            if (IsCommandEnabled(id, CommandContext::program()))
                OnCommand(id);
        });
        addAction(shortcut);
    }
}

void CMainFrame::buildStatusBar()
{
    for (int i = 0; i < 3; ++i) {
        m_panes[i] = new QLabel(this);
        statusBar()->addWidget(m_panes[i], i == 1 ? 1 : 0);
    }
    m_panes[0]->setFixedWidth(0);
    m_panes[2]->setFixedWidth(250);
}

QLabel* CMainFrame::StatusPane(int index) const
{
    return index >= 0 && index < 3 ? m_panes[index] : nullptr;
}

void CMainFrame::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    const int cx = width();
    if (cx - 251 > 0)
        m_panes[1]->setMinimumWidth(0);
}

bool CMainFrame::HasMenuCommand(UINT id) const
{
    QAction* a = m_actions.value(id);
    if (!a)
        return false;
    for (QAction* top : menuBar()->actions()) {
        if (!top->menu())
            continue;
        QList<QMenu*> pending{top->menu()};
        while (!pending.isEmpty()) {
            QMenu* m = pending.takeFirst();
            for (QAction* item : m->actions()) {
                if (item == a)
                    return true;
                if (item->menu())
                    pending << item->menu();
            }
        }
    }
    return false;
}

QStringList CMainFrame::MenuTitles() const
{
    QStringList titles;
    for (QAction* top : menuBar()->actions())
        titles << top->text();
    return titles;
}

QStringList CMainFrame::ToolbarTexts() const
{
    QStringList texts;
    for (QAction* a : m_toolbarActions)
        texts << a->text();
    return texts;
}

void CMainFrame::UpdateCommandUI()
{
    const CommandContext context = CommandContext::program();
    // Refresh belongs to the terminal list and the online members: with
    // another tab in front nothing would take it.
    QWidget* active = m_view->Tabs()->currentWidget();
    const bool refreshTaken = active && (active == m_view->TerminalView() || active == m_view->MemberView());
    auto enabled = [&](UINT id) { return id == ID_REFRESH ? refreshTaken : IsCommandEnabled(id, context); };
    for (auto it = m_actions.begin(); it != m_actions.end(); ++it)
        it.value()->setEnabled(enabled(it.key()));
    // The seat commands belong to the seat layout when it is the active tab.
    auto* seats = qobject_cast<CSeatLayoutView*>(m_view->Tabs()->currentWidget());
    for (UINT id : {ID_SEAT_LOCK, ID_SEAT_EDIT, ID_SEAT_LOAD, ID_SEAT_MENU}) {
        if (QAction* a = m_actions.value(id)) {
            a->setEnabled(seats && seats->IsCommandEnabled(int(id)));
            if (seats && a->isCheckable())
                a->setChecked(seats->IsCommandChecked(int(id)));
        }
    }
    for (QAction* a : m_toolbarActions)
        a->setEnabled(enabled(a->property("commandId").toUInt()));
    if (QAction* log = m_actions.value(ID_FULLLOG))
        log->setChecked(CAppLog::GetInstance()->GetLogOption() == kLogAllOptions);
    if (QAction* status = m_actions.value(ID_TOGGLE_STATUSBAR))
        status->setChecked(statusBar()->isVisible());
    if (QAction* bar = m_actions.value(ID_TOGGLE_OUTPUTBAR))
        bar->setChecked(m_outputBar && m_outputBar->isVisible());
    if (QAction* pane = m_actions.value(ID_TOGGLE_TASKPANE))
        pane->setChecked(m_taskPane && m_taskPane->isVisible());
    if (QAction* lane = m_actions.value(ID_TOGGLE_FASTLANE))
        lane->setChecked(m_fastlane && m_fastlane->isVisible());
}

int CMainFrame::runDutyDialog(DutyDialog which)
{
    if (m_services.runDutyDialog)
        return m_services.runDutyDialog(which);
    switch (which) {
    case DutyDialog::LocalFigures: {
        CDlgDutyLocal figures(this);
        return figures.DoModal();
    }
    case DutyDialog::Duty: {
        CDlgNomiDuty dialog(this);
        return dialog.DoModal();
    }
    case DutyDialog::Relogin: {
        CNomiLoginDlg login(this);
        login.SetReloginMode(1);
        return login.DoModal();
    }
    }
    return nomi::ui::IDCANCEL;
}

void CMainFrame::notOnDuty()
{
    nomi::ui::appServices().MsgBox(nomi::util::formatText(LoadFormat(312, QStringLiteral("%s，您还没上班，请先上班！")), CashierName()),
                                   nomi::ui::MB_ICONINFORMATION, true);
}

void CMainFrame::SetApplicationLook(UINT id)
{
    m_look = id;
    if (m_profile)
        m_profile->writeProfileInt(QStringLiteral("BCGUI\\Workspace"), QStringLiteral("ApplicationLook"), int(id));
    nomi::ui::ApplyLook(id);
    for (UINT skin = ID_LOOK_FIRST; skin <= ID_LOOK_LAST; ++skin)
        if (QAction* a = m_actions.value(skin))
            a->setChecked(skin == id);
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

void CMainFrame::SetStatusText(const QString& text)
{
    if (!text.isEmpty())
        m_panes[1]->setText(text);
    auto cashier = nomi::center::currentCashier();
    if (cashier->IsOnDuty())
        m_panes[2]->setText(nomi::util::formatText(LoadFormat(311, QStringLiteral("%s(上班时间：%s)")), cashier->GetName(),
                                                 cashier->GetOnDutyTimeText()));
    else
        m_panes[2]->setText(nomi::util::formatText(LoadFormat(190, QStringLiteral("%s(未上班)")), cashier->GetName()));
}

void CMainFrame::SetIdentityText(const QString& text, bool highlight)
{
    if (CCashierConfig::GetInstance()->GetShowLastUserNetId() == 0 && !highlight) {
        m_identity.clear();
        m_identityLabel->clear();
    } else {
        m_identity = text;
        m_identityLabel->setText(text);
        // Red when highlighted, else the look's text colour.
        m_identityLabel->setStyleSheet(highlight ? QStringLiteral("color: #FF0000") : QString());
    }
    // Select the member's row. Selecting a row makes its member the current
    // one, which comes back here: that nested call leaves the row alone.
    auto* members = qobject_cast<CActiveMemberView*>(m_view->MemberView());
    if (members && !m_selectingMember) {
        m_selectingMember = true;
        members->SelectRow(members->FindRow(1, text), false);
        m_selectingMember = false;
    }
}

void CMainFrame::ShowNotice(const QString& title, const QString& text, const QString& link, bool mustSign)
{
    if (m_notice) {
        m_notice->SetNotice(title, text, link, mustSign, true);
    } else {
        m_notice = new CDlgNotice(this);
        m_notice->SetNotice(title, text, link, mustSign, false);
        m_notice->adjustSize();
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            m_notice->move(area.right() - m_notice->width() + 1, area.bottom() - m_notice->height() + 1);
        }
    }
    m_notice->show();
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
    UpdateRealNameMenu();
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
        if (text)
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
        raise();
        activateWindow();
        return 0;
    default:
        return 0;
    }
}

bool CMainFrame::routeToActiveView(UINT id)
{
    QWidget* active = m_view->Tabs()->currentWidget();
    if (id == ID_REFRESH) {
        if (auto* terminals = qobject_cast<CComputerListView*>(active)) {
            terminals->OnCommand(CComputerListView::ID_REFRESH);
            return true;
        }
        if (auto* members = qobject_cast<CActiveMemberView*>(active)) {
            members->OnCommand(CActiveMemberView::ID_REFRESH);
            return true;
        }
        return false;
    }
    auto* seats = qobject_cast<CSeatLayoutView*>(active);
    if (!seats || !seats->IsCommandEnabled(int(id)))
        return false;
    seats->OnCommand(int(id));
    return true;
}

void CMainFrame::OnCommand(UINT id)
{
    if (id >= ID_LOOK_FIRST && id <= ID_LOOK_LAST) {
        SetApplicationLook(id);
        return;
    }
    if (!CheckCommandRight(id, *COperatorRights::GetInstance()))
        return;
    auto open = [this](const QString& relative) {
        if (m_services.openPath)
            m_services.openPath(nomi::core::workPath(relative));
    };
    switch (id) {
    case ID_APP_EXIT:
        close();
        return;
    case ID_OPERATIONQUERY: m_view->ShowOperationView(); return;
    case ID_SHIFTCASHQUERY: m_view->ShowShiftCashView(); return;
    case ID_CONSUMELIST: m_view->ShowConsumeListView(); return;
    case ID_TERMCONSUME: m_view->ShowTermConsumeView(); return;
    case ID_CARDOPENCONSUME: m_view->ShowCardopenConsumeView(); return;
    case ID_SHORTMSGQUERY: m_view->ShowShortMsgView(); return;
    case ID_SEATLAYOUT: m_view->ShowSeatLayoutView(); return;
    // The account dialogs: parent none, the current member's account.
    case ID_MODIFYPWD: {
        CModifyPwdDlg dialog;
        dialog.SetNetId(QString(), false);
        dialog.DoModal();
        return;
    }
    case ID_CHANGESN: {
        CDlgChangeNetId dialog;
        dialog.DoModal();
        return;
    }
    case ID_UPGRADE: {
        CNDUpgradeDlg dialog;
        dialog.DoModal();
        return;
    }
    case ID_USEPOINT: {
        CNDPointExchangeDlg dialog;
        dialog.DoModal();
        return;
    }
    case ID_CREDITREVERSE: {
        CCreditReverseDlg dialog;
        dialog.SetNetId(QString(), false);
        dialog.DoModal();
        return;
    }
    case ID_ROOM: {
        CNetbarRoomDlg dialog;
        dialog.SetNetId(QString(), false);
        dialog.DoModal();
        return;
    }
    case ID_BUNDLETIME:
        OpenBundleTime(QString(), false);
        return;
    case ID_BUNDLETIME2: {
        CNDBundleTime2Dlg dialog;
        dialog.DoModal();
        return;
    }
    case ID_ALLCHECKOUT:
        nomi::members::OpenAllCheckOut(this);
        return;
    case ID_POINTCARD:
        if (m_services.showPayCard)
            m_services.showPayCard();
        return;
    case ID_RN_ISSUECARD:
    case ID_RN_LOSECARD:
    case ID_RN_CHANGEPWD:
    case ID_RN_JOINMEMBER:
        realNameFacade()->InvokeRealName(int(id - ID_RN_ISSUECARD) + 1);
        return;
    case ID_RN_DEREGISTER:
        realNameFacade()->OpenDeregisterDialog();
        return;
    case ID_SCAN1:
    case ID_SCAN2:
    case ID_SCAN3:
        if (!realNameFacade()->ScanAndProcess(int(id - ID_SCAN1) + 1))
            nomi::ui::appServices().MsgBox(LoadTextOr(220, QStringLiteral("扫描识别失败，请检查相关设备。")), nomi::ui::MB_ICONINFORMATION, true);
        return;
    // The desktop's calculator and text editor; the packages list installs
    // galculator and mousepad where the desktop has none.
    case ID_CALC:
        startFirstOf({"gnome-calculator", "kcalc", "mate-calc", "galculator", "qalculate-gtk", "xcalc"});
        return;
    case ID_NOTEPAD:
        startFirstOf({"gnome-text-editor", "gedit", "kate", "kwrite", "pluma", "mousepad", "featherpad", "xedit"});
        return;
    case ID_PRINTTEMPLATES: open(QStringLiteral("NomiConfig/PrintTemplate")); return;
    case ID_VOICETEMPLATE: open(QStringLiteral("NomiConfig/NomiTTS.ini")); return;
    case ID_CONFIG: {
        CSetOfNomiPropertySheet sheet(this);
        if (sheet.exec() == QDialog::Accepted) {
            CCashierConfig::GetInstance()->Save();
            if (m_services.settingsSaved)
                m_services.settingsSaved();
        }
        return;
    }
    case ID_NETBARSET: {
        CDlgNetbarConfig dialog;
        dialog.DoModal();
        return;
    }
    case ID_CLIENTSET: {
        CClientConfigPropertySheet sheet(this);
        sheet.exec();
        return;
    }
    case ID_MODIFYUSER: {
        CModifyMemberDlg dialog;
        dialog.DoModal();
        return;
    }
    case ID_MERGEMEMBER: {
        CMergeMemberDlg dialog;
        dialog.DoModal();
        return;
    }
    case ID_LOGFOLDER: open(QStringLiteral("NomiLog")); return;
    case ID_FULLLOG: CAppLog::GetInstance()->ToggleAllOptions(); UpdateCommandUI(); return;
    case ID_HELPCENTER: {
        CDlgNomiAgent dialog(this);
        dialog.DoModal();
        return;
    }
    case ID_APP_ABOUT: {
        CNomiAboutDlg dialog(this);
        dialog.DoModal();
        return;
    }
    case ID_TOGGLE_STATUSBAR:
        statusBar()->setVisible(!statusBar()->isVisible());
        return;
    case ID_TOGGLE_OUTPUTBAR:
        if (m_outputBar)
            m_outputBar->setVisible(!m_outputBar->isVisible());
        UpdateCommandUI();
        return;
    case ID_TOGGLE_TASKPANE:
        m_taskPane->setVisible(!m_taskPane->isVisible());
        UpdateCommandUI();
        return;
    case ID_TOGGLE_FASTLANE:
        m_fastlane->setVisible(!m_fastlane->isVisible());
        UpdateCommandUI();
        return;
    case ID_PORTAL:
        m_view->ShowPortalView();
        return;
    case ID_REFRESH:
    case ID_SEAT_LOCK:
    case ID_SEAT_EDIT:
    case ID_SEAT_LOAD:
    case ID_SEAT_MENU:
        routeToActiveView(id);
        return;
    case ID_CREDITDIRECT: {
        CNDCreditDirectDlg dialog;
        dialog.SetNetId(QString(), false);
        dialog.DoModal();
        return;
    }
    case ID_REGISTER: {
        CRegisterDlg dialog(nullptr);
        dialog.DoModal();
        return;
    }
    case ID_CREDIT: {
        CCreditDlg dialog(nullptr);
        dialog.SetNetId(QString(), false);
        dialog.DoModal();
        return;
    }
    case ID_CARDCREDIT: {
        CNDCardCreditDlg dialog;
        dialog.SetNetId(QString(), false);
        dialog.DoModal();
        return;
    }
    case ID_DUTY: {
        const bool handOver = IsCashierOnDuty();
        const bool possible = m_services.handOverPossible ? m_services.handOverPossible() : IsHandOverPossible();
        if (handOver && !possible) {
            // The shift cannot be closed yet: the figures kept locally.
            runDutyDialog(DutyDialog::LocalFigures);
            return;
        }
        const int result = runDutyDialog(DutyDialog::Duty);
        if (!handOver) {
            SetStatusText(QString());
            return;
        }
        if (result != nomi::ui::IDOK)
            return;
        // After the hand-over: the companion programs again, the goods
        // window goes and the next cashier logs in; without a login the
        // program ends, without the exit question.
        if (m_services.startHelperPrograms)
            m_services.startHelperPrograms();
        CloseJXCMainDlg();
        SetStatusText(QString());
        if (runDutyDialog(DutyDialog::Relogin) == nomi::ui::IDOK)
            SetStatusText(QString());
        else
            CloseWithoutConfirmation();
        return;
    }
    case ID_RETAIL:
        ShowJXCMainDlg();
        return;
    case ID_IDENTITY: {
        const QString text = m_identity;
        SetIdentityText(text, false);
        if (m_services.selectTerminalByAccount)
            m_services.selectTerminalByAccount(text, m_view->IsTerminalListActive());
        return;
    }
    default:
        return;
    }
}

} // namespace nomi::mainwnd
