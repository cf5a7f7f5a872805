// The main frame's command handlers: each menu, toolbar and key command
// opens its dialog, view or program here after the rights check; the
// duty command runs the hand-over and the next login; refresh and the seat
// commands go to the active tab.

#include "mainwnd/mainframe.h"

#include "center/dialogs/dlgdutylocal.h"
#include "center/dialogs/nomilogindlg.h"
#include "core/config/cashierconfig.h"
#include "core/log/applog.h"
#include "core/rights/cashierstate.h"
#include "core/rights/operatorrights.h"
#include "core/text/stringcontainer.h"
#include "core/util/textformat.h"
#include "core/util/workfolder.h"
#include "mainwnd/commandids.h"
#include "mainwnd/commandrules.h"
#include "mainwnd/duty/dlgnomiduty.h"
#include "mainwnd/duty/goodswindows.h"
#include "mainwnd/fastlane/dlgnomifastlane.h"
#include "mainwnd/fastlane/fastlanebar.h"
#include "mainwnd/netbarcfg/clientconfigsheet.h"
#include "mainwnd/netbarcfg/dlgnetbarconfig.h"
#include "mainwnd/outputbar/outputbar.h"
#include "realname/realnamefacade.h"
#include "mainwnd/settings/setofnomipropertysheet.h"
#include "mainwnd/taskpane/maintaskpane.h"
#include "members/bundletime/ndbundletime2dlg.h"
#include "members/cardcredit/ndcardcreditdlg.h"
#include "members/checkout/allcheckoutentry.h"
#include "members/creditdirect/ndcreditdirectdlg.h"
#include "members/creditrefund/creditdlg.h"
#include "members/creditreverse/creditreversedlg.h"
#include "members/edit/modifymemberdlg.h"
#include "members/merge/mergememberdlg.h"
#include "members/netid/dlgchangenetid.h"
#include "members/password/modifypwddlg.h"
#include "members/register/registerdlg.h"
#include "members/rooms/netbarroomdlg.h"
#include "members/upgrade/ndpointexchangedlg.h"
#include "members/upgrade/ndupgradedlg.h"
#include "platform/process/process.h"
#include "terminals/views/activememberview.h"
#include "terminals/views/computerlistview.h"
#include "terminals/views/seatlayout.h"
#include "ui/base/appservices.h"

#include <QStatusBar>
#include <QTabWidget>

#include <initializer_list>

namespace nomi::mainwnd {

using nomi::realname::realNameFacade;
using nomi::ui::UINT;

namespace {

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

// The credit and refund dialog on the given account, an empty one
// included (SetNetId would put the member looked up last in its place).
class CreditDlgOnAccount : public CCreditDlg {
public:
    explicit CreditDlgOnAccount(const QString& account) : CCreditDlg(nullptr)
    {
        m_strNetId = account;
        m_bAutoQuery = false;
    }
};

} // namespace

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
        // On the account the identity button shows, and on none while the
        // setting hides it: never on a member the cashier does not see
        // there (the member last told or selected stays the current one).
        CreditDlgOnAccount dialog(m_identity);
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
        // window goes, the member the last cashier looked up is forgotten
        // and the next cashier logs in; without a login the program ends,
        // without the exit question.
        ForgetIdentity();
        if (m_services.startHelperPrograms)
            m_services.startHelperPrograms();
        CloseJXCMainDlg();
        SetStatusText(QString());
        if (runDutyDialog(DutyDialog::Relogin) == nomi::ui::IDOK) {
            // The next cashier's login answer decides the menu anew.
            UpdateLoginMenus();
            SetStatusText(QString());
        } else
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
