// The main frame's menu bar, main toolbar and identity bar: the command
// texts and key hints, the function keys, the pruning of the menus by the
// café's settings, and the enabling and checking of every command by the
// cashier's state and the active tab.

#include "mainwnd/mainframe.h"

#include "core/log/applog.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "mainwnd/commandids.h"
#include "mainwnd/commandrules.h"
#include "mainwnd/fastlane/dlgnomifastlane.h"
#include "mainwnd/fastlane/fastlanebar.h"
#include "mainwnd/outputbar/outputbar.h"
#include "realname/realnamefacade.h"
#include "mainwnd/taskpane/maintaskpane.h"
#include "terminals/views/seatlayout.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>

namespace nomi::mainwnd {

using nomi::realname::realNameFacade;
using nomi::ui::UINT;

namespace {

// A command and one of its texts.
struct Item {
    UINT id;
    const char16_t* text;
};

// The text of the command in the table; null when it has none there.
template <std::size_t N>
const char16_t* textIn(const Item (&items)[N], UINT id)
{
    for (const Item& i : items)
        if (i.id == id)
            return i.text;
    return nullptr;
}

// The labelled toolbar commands and their function-key hints.
const Item kHints[] = {{ID_DUTY, u""},          {ID_REFRESH, u"(F1)"},    {ID_REGISTER, u"(F2)"},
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
    const char16_t* text = textIn(kTexts, id);
    return text ? QString::fromUtf16(text) : QString::number(id);
}


// A command's text: the loaded container's, else the built-in one. The
// texts are loaded before the frame is built and do not change while the
// program runs, so an item takes its text once, when it is made.
QString commandText(UINT id)
{
    return LoadTextOr(id, resourceText(id));
}

} // namespace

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

    // Pruning: no help document, no portal entry, no real-name settings.
    // Direct credit and the real-name pop-up depend on the login answer:
    // they wait for it (UpdateLoginMenus).
    auto remove = [this](QMenu* menu, UINT id) {
        if (QAction* a = m_actions.value(id))
            menu->removeAction(a);
    };
    m_memberMenu = menus[1];
    remove(menus[1], ID_CREDITDIRECT);
    remove(menus[6], ID_HELPDOC);
    remove(menus[6], ID_PORTAL);
    bar->removeAction(menus[4]->menuAction());
    remove(menus[3], ID_REALNAME_SET);
}

void CMainFrame::UpdateLoginMenus()
{
    // Direct credit stays in 用户管理, after the merge command, while the
    // login answer allows an account below zero.
    if (QAction* direct = m_actions.value(ID_CREDITDIRECT); direct && m_memberMenu) {
        const bool wanted = CNetBarConfig::GetInstance()->GetAllowCreditNegative() == 1;
        const bool present = m_memberMenu->actions().contains(direct);
        if (wanted && !present) {
            QAction* next = m_actions.value(ID_USEPOINT);
            if (next && m_memberMenu->actions().contains(next))
                m_memberMenu->insertAction(next, direct);
            else
                m_memberMenu->addAction(direct);
        } else if (!wanted && present) {
            m_memberMenu->removeAction(direct);
        }
    }
    UpdateRealNameMenu();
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
            m_toolbarSeparators.append(m_toolbar->addSeparator());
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
        // its last "(" and the key hint. The hint stands on a line of its
        // own under the name, so that a button is as wide as its name and
        // every button fits beside the identity on a laptop's screen; the
        // tooltip keeps them on one line.
        auto* button = new QAction(this);
        button->setProperty("commandId", id);
        QString text = commandText(id);
        while (text.startsWith(u'\n'))
            text.remove(0, 1);
        const qsizetype paren = text.lastIndexOf(u'(');
        if (paren > 0)
            text.truncate(paren);
        const QString hint = QString::fromUtf16(textIn(kHints, id) ? textIn(kHints, id) : u"");
        button->setText(hint.isEmpty() ? text : text + u'\n' + hint);
        button->setToolTip(text + hint);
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
    m_identityLabel->setAlignment(Qt::AlignCenter);
    QFont font(QStringLiteral("SimSun"));
    font.setPixelSize(28);
    font.setBold(true);
    m_identityLabel->setFont(font);
    FitIdentityWidth();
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

} // namespace nomi::mainwnd
