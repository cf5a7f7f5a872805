/*
 * Keeps at most one goods window in a static slot and hands it out through the free functions. The
 * first show builds the window with its pages and centres it, and later shows raise the same one.
 * Each way of closing empties the slot before the object goes, so the next show starts with fresh
 * pages. A timer started in the constructor passes member changes on to the pages that show
 * members.
 */
#include "goods/jxcmaindlg.h"

#include "core/text/stringcontainer.h"
#include "goods/goodslogic.h"
#include "goods/jxcquerydlg.h"
#include "goods/jxcselldlg.h"
#include "goods/store/jxcstoredlg.h"
#include "goods/member/jxcexchangedlg.h"
#include "goods/member/jxcreturndlg.h"
#include "goods/member/jxcretailonlinedlg.h"
#include "ui/base/controlid.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>

using namespace nomi::ui;

namespace {

const QString kBuiltInLabels = QStringLiteral("销  售|在线购物|退  货|赠  送|积分兑换|入  库|查  询");

// The one goods window of the process (UI thread only).
CJXCMainDlg*& theWindow()
{
    // Returned by reference, so callers can fill or empty the slot itself.
    static CJXCMainDlg* window = nullptr;
    return window;
}

// findChildren goes down through all depths, so controls inside the pages are marked too.
// repaint() then paints the window at once instead of waiting for the event loop.
void redraw(QWidget* window)
{
    window->update();
    for (QWidget* child : window->findChildren<QWidget*>())
        child->update();
    window->repaint();
}

} // namespace

// ---- the window ------------------------------------------------------------------------------------------

CJXCMainDlg::CJXCMainDlg(QWidget* parent) : CCashierDialog(IDD, parent)
{
    setWindowTitle(QStringLiteral("商品销售"));
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    setModal(false);
    // The pages are made with the window: a closed window takes everything
    // typed on them with it.
    m_sell = new CJXCSellDlg();
    m_query = new CJXCQueryDlg();
    // In the order of the tabs (Tab).
    m_pages = {m_sell,
               new CJXCRetailOnlineDlg(),
               new CJXCReturnDlg(),
               new CJXCPresentDlg(),
               new CJXCExchangeDlg(),
               new CJXCStoreDlg(),
               m_query};
    // The sale page sets the size for all tabs. The first 10 matches the 5-pixel margin
    // OnInitDialog leaves on each side, and the other 8 and 40 pixels go to the tab widget around
    // the page.
    const QSize page = m_sell->size();
    resize(page.width() + 10 + 8, page.height() + 10 + 40);
    m_followTimer = new QTimer(this);
    m_followTimer->setInterval(500);
    connect(m_followTimer, &QTimer::timeout, this, &CJXCMainDlg::FollowMembers);
    m_followTimer->start();
}

// Pages are found by tab number and cast to their class. If the order of m_pages and the Tab enum
// drift apart, the casts give null and those pages are silently no longer followed.
void CJXCMainDlg::FollowMembers()
{
    m_sell->FollowMember();
    if (auto* online = qobject_cast<CJXCRetailOnlineDlg*>(Page(TabRetailOnline)))
        online->FollowMember();
    for (int tab : {TabPresent, TabExchange})
        if (auto* page = qobject_cast<CJXCExchangeDlg*>(Page(tab)))
            page->FollowMember();
}

CJXCMainDlg::~CJXCMainDlg()
{
    // A closed window is deleted later, when a new one may already fill the slot, so only its own
    // entry is cleared.
    if (theWindow() == this)
        theWindow() = nullptr;
    // Pages never placed on the tabs have no parent to delete them.
    for (QWidget* page : m_pages)
        if (page->parent() == nullptr)
            delete page;
}

QStringList CJXCMainDlg::TabLabels()
{
    return nomi::goods::SplitLabels(LoadTextOr(525, QString()), TabCount, kBuiltInLabels);
}

QWidget* CJXCMainDlg::Page(int tab) const
{
    return tab >= 0 && tab < m_pages.size() ? m_pages[tab] : nullptr;
}

bool CJXCMainDlg::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    setWindowIcon(QApplication::windowIcon());
    m_tabs = withId(new QTabWidget(this), IDC_TAB);
    m_tabs->setMovable(false);
    m_tabs->setTabPosition(QTabWidget::North);
    m_tabs->setTabsClosable(false);
    m_tabs->setGeometry(rect().adjusted(5, 5, -5, -5));
    const QStringList labels = TabLabels();
    // addTab gives each page a parent, so the destructor then leaves it to Qt. A label missing
    // from the list becomes an empty one.
    for (int tab = 0; tab < TabCount; ++tab)
        m_tabs->addTab(m_pages[tab], labels.value(tab));
    m_tabs->show();
    m_sell->GetDlgItem(CJXCSellDlg::IDC_CODE)->setFocus();
    return true;
}

void CJXCMainDlg::SetRetailOnlineMember(const QString& termId, const QString& netId)
{
    m_onlineTermId = termId;
    m_onlineNetId = netId;
    if (auto* page = qobject_cast<CJXCRetailOnlineDlg*>(Page(TabRetailOnline)))
        page->SetTerminalAndAccount(termId, netId);
}

void CJXCMainDlg::OnCancel()
{
    close();
}

void CJXCMainDlg::closeEvent(QCloseEvent* event)
{
    event->accept();
    hide();
    // Emptying the slot first means a second close finds nothing to delete. Deletion is deferred
    // because this object is still handling its event.
    if (theWindow() == this) {
        theWindow() = nullptr;
        deleteLater();
    }
}

// ---- the free functions -------------------------------------------------------------------------------------

CJXCMainDlg* JXCMainDlg()
{
    return theWindow();
}

void ShowJXCMainDlg()
{
    CJXCMainDlg*& window = theWindow();
    if (window == nullptr) {
        window = new CJXCMainDlg(nullptr);
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        // Centred only on creation, so a window the cashier has moved stays where it was.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = window->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
    }
    window->showNormal();
    window->raise();
    window->activateWindow();
    redraw(window);
}

void ShowJXCRetailOnline(const QString& termId, const QString& netId)
{
    ShowJXCMainDlg();
    CJXCMainDlg* window = theWindow();
    // The tabs are null until OnInitDialog has run.
    if (window == nullptr || window->Tabs() == nullptr)
        return;
    window->Tabs()->setCurrentIndex(CJXCMainDlg::TabRetailOnline);
    window->SetRetailOnlineMember(termId, netId);
}

void CloseJXCMainDlg()
{
    CJXCMainDlg*& window = theWindow();
    if (window == nullptr)
        return;
    // The slot is emptied before the delete, so code running during destruction gets null from
    // JXCMainDlg(). The delete is immediate, so the caller must not be inside one of the window's
    // own handlers.
    CJXCMainDlg* closing = window;
    window = nullptr;
    closing->hide();
    delete closing;
}

void RedrawJXCMainDlg()
{
    if (CJXCMainDlg* window = theWindow(); window != nullptr && window->isVisible())
        redraw(window);
}
