#pragma once
// CSetOfNomiPropertySheet: the cashier settings sheet (caption text 194).
//
// Nine pages in the order of the navigation list (basic settings, state
// colours, monitor settings, shifts, registration, credit and refund,
// store, seat plan, receipts), then the voice page. The sheet's OK runs the
// OK of every page that was shown; the caller then saves the settings file
// and refreshes the terminal views.

#include "ui/dialogs/localizedpropertysheet.h"

class CCashierConfig;
class CNetBarConfig;
class CNomiDAL;
class CTTS;
class CPrintSetPage;
class CSetPageOfCommon;
class CSetPageOfCredit;
class CSetPageOfDuty;
class CSetPageOfJXC;
class CSetPageOfMonitor;
class CSetPageOfMonitor2;
class CSetPageOfRegister;
class CSetPageOfSeat;
class CSetPageOfTTS;

class CSetOfNomiPropertySheet : public CLocalizedPropertySheet {
    Q_OBJECT
public:
    enum { IDS_CAPTION = 194 };

    // Null arguments: the program's settings, net-bar configuration,
    // prompts and database (handed to the pages).
    explicit CSetOfNomiPropertySheet(QWidget* parent = nullptr, CCashierConfig* config = nullptr,
                                     CNetBarConfig* netBar = nullptr, CTTS* tts = nullptr, CNomiDAL* dal = nullptr);
    ~CSetOfNomiPropertySheet() override;

    CSetPageOfCommon* CommonPage() const { return m_common; }
    CSetPageOfMonitor* MonitorPage() const { return m_monitor; }
    CSetPageOfMonitor2* Monitor2Page() const { return m_monitor2; }
    CSetPageOfDuty* DutyPage() const { return m_duty; }
    CSetPageOfRegister* RegisterPage() const { return m_register; }
    CSetPageOfCredit* CreditPage() const { return m_credit; }
    CSetPageOfJXC* JXCPage() const { return m_jxc; }
    CSetPageOfSeat* SeatPage() const { return m_seat; }
    CPrintSetPage* PrintPage() const { return m_print; }
    CSetPageOfTTS* TTSPage() const { return m_tts; }

private:
    CSetPageOfCommon* m_common;
    CSetPageOfMonitor* m_monitor;
    CSetPageOfMonitor2* m_monitor2;
    CSetPageOfDuty* m_duty;
    CSetPageOfRegister* m_register;
    CSetPageOfCredit* m_credit;
    CSetPageOfJXC* m_jxc;
    CSetPageOfSeat* m_seat;
    CPrintSetPage* m_print;
    CSetPageOfTTS* m_tts;
};
