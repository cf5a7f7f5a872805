/*
 * Builds the cashier settings sheet: the constructor creates the ten pages, hands each the
 * settings objects it works on, adds them in a fixed order and then initialises the sheet.
 * Loading, checking and storing values is left to the pages.
 */
#include "mainwnd/settings/setofnomipropertysheet.h"

#include "mainwnd/settings/printsetpage.h"
#include "mainwnd/settings/setpageofcommon.h"
#include "mainwnd/settings/setpageofcredit.h"
#include "mainwnd/settings/setpageofduty.h"
#include "mainwnd/settings/setpageofjxc.h"
#include "mainwnd/settings/setpageofmonitor.h"
#include "mainwnd/settings/setpageofregister.h"
#include "mainwnd/settings/setpageofseat.h"
#include "mainwnd/settings/setpageoftts.h"

CSetOfNomiPropertySheet::CSetOfNomiPropertySheet(QWidget* parent, CCashierConfig* config, CNetBarConfig* netBar,
                                                 CTTS* tts, CNomiDAL* dal)
    : CLocalizedPropertySheet(IDS_CAPTION, QStringLiteral(" 收银台设置"), parent)
{
    // The pointers are passed on as they come, null included; the receipts page, for one, then
    // falls back to the program's CCashierConfig instance.
    m_common = new CSetPageOfCommon(config, netBar);
    m_monitor = new CSetPageOfMonitor(config);
    m_monitor2 = new CSetPageOfMonitor2(config, netBar);
    m_duty = new CSetPageOfDuty(config);
    m_register = new CSetPageOfRegister(config, netBar);
    m_credit = new CSetPageOfCredit(config, netBar);
    m_jxc = new CSetPageOfJXC(config, dal);
    m_seat = new CSetPageOfSeat(config);
    m_print = new CPrintSetPage(config);
    m_tts = new CSetPageOfTTS(config, netBar, tts);
    // The order of this list, not that of the creation above, decides the order in which the pages
    // are added.
    for (CLocalizedPropertyPage* page : std::initializer_list<CLocalizedPropertyPage*>{
             m_common, m_monitor, m_monitor2, m_duty, m_register, m_credit, m_jxc, m_seat, m_print, m_tts})
        AddPage(page);
    // Called last, when all ten pages have been added.
    InitSheet();
}

CSetOfNomiPropertySheet::~CSetOfNomiPropertySheet() = default;
